// The page layer of index building: a new file written front to back, key
// gathering from the table, and trees laid out from sorted entries.
//
// Tree shape: leaves hold the maximum entries each, left to right (the last
// may hold fewer; an empty tag is one empty leaf); each inner level groups
// the level below into pages of at most the maximum entries in children
// (so at most maximum - 1 keyed entries), spread evenly so no inner page
// has a single child.  An inner entry's key is the highest key of its
// child's subtree.  Pages are numbered in write order: every leaf, then
// each inner level, the root last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/collation.h"
#include "engine/index/index_file.h"

namespace quire {

// Appends blocks to a new file (created exclusively) through a large
// buffer; patches are written at Finish.  Raises EDbaseWriteError on any
// write failure, EDbaseError when the file exists.
class TIndexPageWriter {
public:
  TIndexPageWriter(const std::string& FileName, int BlockSize, int PagesPerBlock);
  ~TIndexPageWriter();
  TIndexPageWriter(const TIndexPageWriter&) = delete;
  TIndexPageWriter& operator=(const TIndexPageWriter&) = delete;

  uint32_t NextPage() const { return static_cast<uint32_t>(FEnd / 512); }
  // Appends one block; returns its page number.
  uint32_t AppendBlock(const uint8_t* Block);
  void AppendZeros(size_t Count);
  void PatchAt(int64_t Offset, const uint8_t* Data, size_t Count);
  // Writes what is buffered and the patches, and closes the file.
  void Finish();
  int BlockSize() const { return FBlockSize; }

private:
  void FlushBuffer();
  void WriteAll(int64_t Offset, const uint8_t* Data, size_t Count);

  int FHandle = -1;
  int FBlockSize;
  int FPagesPerBlock;
  int64_t FEnd = 0;         // bytes appended
  int64_t FFlushed = 0;     // bytes written
  std::vector<uint8_t> FBuffer;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> FPatches;
};

// Entries of one tag: keys side by side, record numbers, and the order in
// which they go into the tree (indexes into both).
struct TIndexEntries {
  explicit TIndexEntries(int AKeyLen) : KeyLen(AKeyLen) {}
  int KeyLen;
  std::vector<uint8_t> Keys;
  std::vector<uint32_t> RecNos;
  std::vector<uint32_t> Order;
  size_t Count() const { return RecNos.size(); }
  void Add(const uint8_t* Key, uint32_t RecNo) {
    Keys.insert(Keys.end(), Key, Key + KeyLen);
    RecNos.push_back(RecNo);
  }
  const uint8_t* Key(size_t I) const { return Keys.data() + I * size_t(KeyLen); }
};

using TBuildProgress = std::function<void(int Position, int Max, const std::string& Msg)>;

// Reads every record of Table, keeps those Info's FOR expression accepts,
// builds their keys and orders them (stable: equal keys in record order;
// descending tags reversed).  A unique tag keeps the first record of each
// key; a distinct tag over a duplicate raises EDbaseIndexError with the
// key-violation text.
void GatherTableKeys(TDbaseFile& Table, const TIndexTagInfo& Info, PCollationTable Collation,
                     TIndexEntries& Entries, const TBuildProgress& Progress);

// Writes the tree of Entries (in Entries.Order) and returns its root page.
uint32_t WriteIndexTree(TIndexPageWriter& Writer, const TIndexTagInfo& Info, bool Ndx,
                        const TIndexEntries& Entries);

// A key as text for messages (text trimmed, numbers, dates as Julian days).
std::string IndexKeyText(const TIndexTagInfo& Info, const uint8_t* Key);

}  // namespace quire
