/*
 * Writes an index file front to back into a new file, gathers and orders keys from the table's
 * records, and builds each tag's tree from the leaves up. TIndexPageWriter buffers appended blocks
 * and flushes them in order. PatchAt holds back header bytes that are known only after the trees
 * are written, and Finish writes them over the zeros reserved earlier. GatherTableKeys fills a
 * TIndexEntries and sets its Order, which WriteIndexTree then turns into pages. A caller
 * constructs the writer, appends, patches, and calls Finish once.
 */
#include "engine/index/index_build_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/index/index_key_forms.h"
#include "engine/table/dbf_common.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

namespace {
// Appends gather in memory until the buffer holds at least this many bytes (1 MiB), then go to
// disk in one sequential run.
constexpr size_t kWriteBuffer = size_t(1) << 20;
}

TIndexPageWriter::TIndexPageWriter(const std::string& FileName, int BlockSize, int PagesPerBlock)
    : FBlockSize(BlockSize), FPagesPerBlock(PagesPerBlock) {
  // O_EXCL makes the open fail rather than reuse a leftover file at this name, so an existing file
  // is reported as in the way.
  FHandle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (FHandle < 0) {
    if (errno == EEXIST)
      throw EDbaseError(Format("A file named \"%s\" is in the way; remove it and try again.", {FileName}));
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  FBuffer.reserve(kWriteBuffer);
}

TIndexPageWriter::~TIndexPageWriter() {
  // Reached without Finish when a build throws; the handle is closed and the partly written file
  // stays on disk.
  if (FHandle >= 0) ::close(FHandle);
}

uint32_t TIndexPageWriter::AppendBlock(const uint8_t* Block) {
  // The page number is read before FEnd moves past the block, so it is the page the block starts
  // on.
  const uint32_t page = NextPage();
  FBuffer.insert(FBuffer.end(), Block, Block + FBlockSize);
  FEnd += FBlockSize;
  if (FBuffer.size() >= kWriteBuffer) FlushBuffer();
  return page;
}

void TIndexPageWriter::AppendZeros(size_t Count) {
  FBuffer.insert(FBuffer.end(), Count, uint8_t(0));
  FEnd += static_cast<int64_t>(Count);
  if (FBuffer.size() >= kWriteBuffer) FlushBuffer();
}

void TIndexPageWriter::PatchAt(int64_t Offset, const uint8_t* Data, size_t Count) {
  // The bytes are copied now, so the caller may reuse its buffer; nothing reaches the file until
  // Finish.
  FPatches.emplace_back(Offset, std::vector<uint8_t>(Data, Data + Count));
}

void TIndexPageWriter::FlushBuffer() {
  if (FBuffer.empty()) return;
  // Buffered bytes always continue the file at FFlushed, so each flush writes one contiguous
  // range.
  WriteAll(FFlushed, FBuffer.data(), FBuffer.size());
  FFlushed += static_cast<int64_t>(FBuffer.size());
  FBuffer.clear();
}

void TIndexPageWriter::WriteAll(int64_t Offset, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    // pwrite may write fewer bytes than asked; the loop advances and retries, repeats on EINTR,
    // and treats a zero-byte write as a failure.
    const ssize_t n = ::pwrite(FHandle, Data, Count, Offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EDbaseWriteError(STRING_WRITE_ERROR);
    Data += n;
    Count -= static_cast<size_t>(n);
    Offset += n;
  }
}

void TIndexPageWriter::Finish() {
  FlushBuffer();
  // Patches run after the last flush, so each lands on bytes already written and overwrites the
  // zeros reserved for headers.
  for (auto& [offset, bytes] : FPatches) WriteAll(offset, bytes.data(), bytes.size());
  FPatches.clear();
  const int fd = FHandle;
  // The handle is cleared before close, so the destructor never closes it a second time, even when
  // close fails.
  FHandle = -1;
  if (::close(fd) != 0) throw EDbaseWriteError(STRING_WRITE_ERROR);
}

// Renders a key readably for messages. Text drops trailing spaces and NULs, numbers are decoded
// from their stored form, and raw keys become two lowercase hex digits per byte, so 0x3A gives
// "3a".
std::string IndexKeyText(const TIndexTagInfo& Info, const uint8_t* Key) {
  switch (Info.KeyForm) {
    case kfText: {
      std::string s(reinterpret_cast<const char*>(Key), static_cast<size_t>(Info.KeyLen));
      while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
      return s;
    }
    case kfBcd: return Format("%s", {std::to_string(ixkeys::DecodeBcdKey(Key))});
    case kfDouble:
    case kfDoubleBE: return std::to_string(LoadKeyDouble(Info.KeyForm, Key));
    case kfRaw: {
      std::string hex;
      static const char digits[] = "0123456789abcdef";
      for (int i = 0; i < Info.KeyLen; ++i) {
        hex += digits[Key[i] >> 4];
        hex += digits[Key[i] & 15];
      }
      return hex;
    }
  }
  return {};
}

void GatherTableKeys(TDbaseFile& Table, const TIndexTagInfo& Info, PCollationTable Collation,
                     TIndexEntries& Entries, const TBuildProgress& Progress) {
  TDbaseIndexParser parser(&Table);
  parser.ParseExpression(Info.Expression);
  std::unique_ptr<TDbaseIndexParser> forParser;
  if (!Info.ForExpression.empty()) {
    forParser = std::make_unique<TDbaseIndexParser>(&Table);
    forParser->ParseExpression(Info.ForExpression);
  }
  const int32_t count = Table.RecordCount();
  Entries.Keys.reserve(size_t(count) * size_t(Info.KeyLen));
  Entries.RecNos.reserve(size_t(count));
  std::vector<uint8_t> scratch(static_cast<size_t>(Table.RecordSize()));
  std::vector<uint8_t> key(static_cast<size_t>(Info.KeyLen));
  if (Progress) Progress(0, count, STRING_PROGRESS_READINGRECORDS);
  // Record numbers run from 1. A null record pointer ends the scan early, leaving only the records
  // read so far.
  for (int32_t n = 1; n <= count; ++n) {
    const uint8_t* record = Table.RecordPointer(n, scratch.data());
    if (!record) break;
    if (forParser) {
      bool isNull = false;
      const uint8_t* v = forParser->Evaluate(record, n, isNull);
      // A FOR result that is null, or whose first byte is zero, leaves the record out.
      if (isNull || v[0] == 0) continue;
    }
    MakeIndexKey(Info, parser, record, n, key.data());
    Entries.Add(key.data(), static_cast<uint32_t>(n));
    // Reports only once every 65536 records, when the low 16 bits of n are zero.
    if (Progress && (n & 0xFFFF) == 0) Progress(n, count, STRING_PROGRESS_READINGRECORDS);
  }
  if (Progress) Progress(count, count, STRING_PROGRESS_READINGRECORDS);

  const size_t total = Entries.Count();
  std::vector<uint32_t> order(total);
  for (uint32_t i = 0; i < total; ++i) order[i] = i;
  if (Progress) Progress(0, -1, STRING_PROGRESS_SORTINGRECORDS);
  const TIndexKeyForm form = Info.KeyForm;
  const int len = Info.KeyLen;
  const bool desc = Info.Descending;
  const uint8_t* keys = Entries.Keys.data();
  // Sorts positions instead of moving the keys. Because the sort is stable, equal keys keep record
  // order, in descending tags as well.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = CompareIndexKeys(form, Collation, keys + size_t(a) * size_t(len), keys + size_t(b) * size_t(len), len);
    return desc ? c > 0 : c < 0;
  });
  // Each key is compared with the last one kept. For keys A, A, B, unique mode keeps positions 0
  // and 2, so the first record of each key survives; distinct mode throws at the second A and
  // names its record number.
  if (Info.UniqueMode != iuNormal && total > 1) {
    size_t kept = 1;
    for (size_t i = 1; i < total; ++i) {
      const uint8_t* prev = Entries.Key(order[kept - 1]);
      const uint8_t* cur = Entries.Key(order[i]);
      if (CompareIndexKeys(form, Collation, prev, cur, len) == 0) {
        if (Info.UniqueMode == iuDistinct)
          throw EDbaseIndexError(Format(STRING_KEY_VIOLATION, {Info.Name, static_cast<int>(Entries.RecNos[order[i]]),
                                                               IndexKeyText(Info, cur)}));
        continue;
      }
      order[kept++] = order[i];
    }
    order.resize(kept);
  }
  Entries.Order = std::move(order);
}

// Returns the root page. An empty tag gets one zeroed block as its root.
uint32_t WriteIndexTree(TIndexPageWriter& Writer, const TIndexTagInfo& Info, bool Ndx, const TIndexEntries& Entries) {
  const int max = std::max(2, Info.MaxEntries);
  const size_t el = static_cast<size_t>(Info.EntryLen);
  // Entry and page header sizes. A single-index entry puts the child page at +0, the record number
  // at +4 and the key at +8; a multi-tag entry puts the record number (or child page) at +0 and
  // the key at +4.
  const size_t eh = Ndx ? 8 : 4;
  const size_t ph = Ndx ? 4 : 8;
  const size_t klen = static_cast<size_t>(Info.KeyLen);
  std::vector<uint8_t> block(static_cast<size_t>(Writer.BlockSize()));
  const size_t n = Entries.Order.size();
  if (n == 0) {
    std::fill(block.begin(), block.end(), uint8_t(0));
    return Writer.AppendBlock(block.data());
  }
  struct Node {
    uint32_t Page;
    size_t Last;  // position in Order of the subtree's highest entry
  };
  std::vector<Node> level;
  level.reserve(n / size_t(Info.MaxEntries) + 1);
  // Leaves are filled completely in sorted order, MaxEntries at a time; only the last leaf may be
  // shorter.
  for (size_t start = 0; start < n; start += size_t(Info.MaxEntries)) {
    const size_t cnt = std::min(size_t(Info.MaxEntries), n - start);
    std::fill(block.begin(), block.end(), uint8_t(0));
    StoreLE32(block.data(), static_cast<uint32_t>(cnt));
    for (size_t k = 0; k < cnt; ++k) {
      uint8_t* e = block.data() + ph + k * el;
      const uint32_t i = Entries.Order[start + k];
      StoreLE32(e + (Ndx ? 4 : 0), Entries.RecNos[i]);
      std::memcpy(e + eh, Entries.Key(i), klen);
    }
    // Last remembers the leaf's highest entry, so the level above can reuse its key as a
    // separator.
    level.push_back({Writer.AppendBlock(block.data()), start + cnt - 1});
  }
  while (level.size() > 1) {
    const size_t c = level.size();
    // Children are spread evenly over the fewest pages that fit. For 7 children with max 3, that
    // gives pages = 3, base = 2 and extra = 1, so the groups hold 3, 2 and 2.
    const size_t pages = (c + size_t(max) - 1) / size_t(max);
    const size_t base = c / pages, extra = c % pages;
    std::vector<Node> upper;
    upper.reserve(pages);
    size_t at = 0;
    for (size_t p = 0; p < pages; ++p) {
      const size_t g = base + (p < extra ? 1 : 0);
      std::fill(block.begin(), block.end(), uint8_t(0));
      // An inner page counts one key fewer than its children. Each child except the last carries
      // its subtree's highest key, and the last one is bounded by the parent.
      StoreLE32(block.data(), static_cast<uint32_t>(g - 1));
      for (size_t k = 0; k < g; ++k) {
        uint8_t* e = block.data() + ph + k * el;
        StoreLE32(e, level[at + k].Page);
        if (k + 1 < g) std::memcpy(e + eh, Entries.Key(Entries.Order[level[at + k].Last]), klen);
      }
      upper.push_back({Writer.AppendBlock(block.data()), level[at + g - 1].Last});
      at += g;
    }
    level.swap(upper);
  }
  return level[0].Page;
}

}  // namespace quire
