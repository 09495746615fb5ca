// The dBase memo file (".dbt") of dBase III, IV, V and 7 tables.
//
// Header, block 0 (little-endian; bytes not listed are kept as found and are
// 0 in a new file):
//
//   offset  size  field        meaning
//   ------  ----  -----------  ---------------------------------------------
//   0       4     next free    first block past the last value (LE32)
//   16      1     version      3 in a dBase III memo file (set on every open,
//                              stored with the next header write)
//   20      2     block size   bytes per block (LE16); dBase III files ignore
//                              it and always use 512
//
// Values (see engine/memo_file.h):
//
//   dBase III:      the value's bytes, then 1A 1A; rest of the last block
//                   blanks.  A value ends at the first 1A followed by 1A or
//                   by 0 (also across a block boundary), or at the end of the
//                   file; a lone 1A inside a value is data.
//   dBase IV, V, 7: block header, then the value; rest of the last block
//     offset 0  4  signature FF FF 08 00 (LE32 0x0008FFFF)
//     offset 4  4  value length + 8 (LE32; below 8 is damage: empty value)
//
// Whatever the table version, a block that starts with the signature is read
// as a value with a block header, and any other block as a dBase III value;
// the version decides only how values are written.
#pragma once

#include "engine/memo/memo_file.h"

namespace quire {

class TDbaseMemoFile : public TMemoFile {
public:
  explicit TDbaseMemoFile(TPagedFile* ADbfFile);
  ~TDbaseMemoFile() override;

protected:
  uint32_t GetBlockSize() override;
  int64_t GetMemoLength() override;
  uint32_t GetFreeBlock() override;
  void SetFreeBlock(uint32_t BlockNo) override;
  void SetBlockSize(uint32_t BlockSize) override;
  void MakeBlockHeader(uint8_t* Dest, uint32_t Length) override;
};

}  // namespace quire
