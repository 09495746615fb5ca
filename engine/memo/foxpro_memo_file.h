// The FoxPro memo file (".fpt") of FoxPro and Visual FoxPro tables.
//
// Header, block 0 (big-endian; bytes not listed are kept as found and are 0
// in a new file):
//
//   offset  size  field        meaning
//   ------  ----  -----------  ---------------------------------------------
//   0       4     next free    first block past the last value (BE32)
//   6       2     block size   bytes per block (BE16); 0 is damage and is
//                              used as 512
//   (the first 512 bytes are the header area: a new file with block size B
//    hands out blocks from 512 div B on, for B below 512)
//
// Values: an 8-byte block header, then the value; the rest of the last block
// is blanks.
//
//   offset  size  field   meaning
//   ------  ----  ------  ------------------------------------------------
//   0       4     type    BE32; written as 1 (text) for every value, not
//                         checked on reading
//   4       4     length  value length in bytes, block header excluded (BE32)
#pragma once

#include "engine/memo/memo_file.h"

namespace quire {

class TFoxProMemoFile : public TMemoFile {
public:
  explicit TFoxProMemoFile(TPagedFile* ADbfFile);
  ~TFoxProMemoFile() override;

protected:
  uint32_t GetBlockSize() override;
  int64_t GetMemoLength() override;
  uint32_t GetFreeBlock() override;
  void SetFreeBlock(uint32_t BlockNo) override;
  void SetBlockSize(uint32_t BlockSize) override;
  void MakeBlockHeader(uint8_t* Dest, uint32_t Length) override;
  // The first 512 bytes, whatever the block size.
  int64_t HeaderAreaBytes() const override;
};

}  // namespace quire
