/*
 * Maps the dBase memo layout onto TMemoFile: the header's little-endian next-free and block-size
 * fields, and the signed block header of dBase IV and later values. GetMemoLength reads that block
 * header and MakeBlockHeader writes it.
 */
#include "engine/memo/dbase_memo_file.h"

#include "platform/byte_order.h"

namespace quire {

namespace {

constexpr uint32_t kBlockSignature = 0x0008FFFF;
constexpr int kFreeBlockOffset = 0;
constexpr int kBlockSizeOffset = 20;

}  // namespace

TDbaseMemoFile::TDbaseMemoFile(TPagedFile* ADbfFile) : TMemoFile(ADbfFile) {}

TDbaseMemoFile::~TDbaseMemoFile() = default;

uint32_t TDbaseMemoFile::GetBlockSize() {
  if (DbfVersion() == xBaseIII) return 512;
  // A header too short for the field gives 0, which Open replaces with 512.
  if (HeaderSize() < kBlockSizeOffset + 2) return 0;
  return LoadLE16(Header() + kBlockSizeOffset);
}

int64_t TDbaseMemoFile::GetMemoLength() {
  // A result of -1 tells ReadMemo the block has no block header, so it reads a 1A-terminated value
  // instead.
  if (FBuffer.size() < 8 || LoadLE32(FBuffer.data()) != kBlockSignature) return -1;
  // The stored length counts the block header; less than that is damage.
  uint32_t stored = LoadLE32(FBuffer.data() + 4);
  // Example: a stored 108 gives a 100-byte value.
  return stored < 8 ? 0 : int64_t(stored) - 8;
}

uint32_t TDbaseMemoFile::GetFreeBlock() {
  if (HeaderSize() < kFreeBlockOffset + 4) return 0;
  return LoadLE32(Header() + kFreeBlockOffset);
}

void TDbaseMemoFile::SetFreeBlock(uint32_t BlockNo) {
  if (HeaderSize() < kFreeBlockOffset + 4) return;
  StoreLE32(Header() + kFreeBlockOffset, BlockNo);
}

void TDbaseMemoFile::SetBlockSize(uint32_t BlockSize) {
  if (HeaderSize() < kBlockSizeOffset + 2) return;
  StoreLE16(Header() + kBlockSizeOffset, static_cast<uint16_t>(BlockSize));
}

void TDbaseMemoFile::MakeBlockHeader(uint8_t* Dest, uint32_t Length) {
  StoreLE32(Dest, kBlockSignature);
  // The stored length is Length + 8, which GetMemoLength undoes.
  StoreLE32(Dest + 4, Length + 8);
}

}  // namespace quire
