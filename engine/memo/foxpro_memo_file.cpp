/*
 * Maps the FoxPro memo layout onto TMemoFile: big-endian header fields, and an 8-byte block header
 * whose length field excludes the header itself. A 512-byte header area is reserved whatever the
 * block size.
 */
#include "engine/memo/foxpro_memo_file.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace quire {

namespace {

constexpr int kFreeBlockOffset = 0;
constexpr int kBlockSizeOffset = 6;
constexpr uint32_t kTextBlockType = 1;
constexpr int64_t kHeaderAreaBytes = 512;

}  // namespace

TFoxProMemoFile::TFoxProMemoFile(TPagedFile* ADbfFile) : TMemoFile(ADbfFile) {}

TFoxProMemoFile::~TFoxProMemoFile() = default;

uint32_t TFoxProMemoFile::GetBlockSize() {
  if (HeaderSize() < kBlockSizeOffset + 2) return 0;
  return LoadBE16(Header() + kBlockSizeOffset);
}

int64_t TFoxProMemoFile::GetMemoLength() {
  // Never returns -1, so ReadMemo reads every FoxPro value by its count; a buffer under 8 bytes
  // gives 0.
  if (FBuffer.size() < 8) return 0;
  return int64_t(LoadBE32(FBuffer.data() + 4));
}

uint32_t TFoxProMemoFile::GetFreeBlock() {
  if (HeaderSize() < kFreeBlockOffset + 4) return 0;
  return LoadBE32(Header() + kFreeBlockOffset);
}

void TFoxProMemoFile::SetFreeBlock(uint32_t BlockNo) {
  if (HeaderSize() < kFreeBlockOffset + 4) return;
  StoreBE32(Header() + kFreeBlockOffset, BlockNo);
}

void TFoxProMemoFile::SetBlockSize(uint32_t BlockSize) {
  if (HeaderSize() < kBlockSizeOffset + 2) return;
  StoreBE16(Header() + kBlockSizeOffset, static_cast<uint16_t>(BlockSize));
}

void TFoxProMemoFile::MakeBlockHeader(uint8_t* Dest, uint32_t Length) {
  StoreBE32(Dest, kTextBlockType);
  StoreBE32(Dest + 4, Length);
}

// With block size 64 this gives 512, and the first data block is 8. With block size 1024, Open
// resizes the header to 1024, so this gives 1024 and the first data block is 1.
int64_t TFoxProMemoFile::HeaderAreaBytes() const { return std::max<int64_t>(kHeaderAreaBytes, HeaderSize()); }

}  // namespace quire
