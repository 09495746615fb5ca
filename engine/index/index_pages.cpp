// TIndexFile: pages, stepping, searching, ranges and positions.
//
// The selected tag is walked through FPath, one level per tree level from
// the root (FPath[0]) to the leaf (FPath[LeafDepth]); each level holds one
// block and a current entry, and the level below always holds the child of
// the entry above.  On an inner page the entry may be Count (the rightmost
// child).  The leaf's entry is the position when FPosition is psOn.
//
// Read-ahead.  A walk stepping forward onto the next leaf reads a window of
// consecutive pages (kIndexWindowBytes) and takes the following leaves from
// it while they lie inside.  Every descent from the root (a new position, a
// search), every change this process makes and every change of the tag's
// counter (another process wrote) drop the window; a shared reader of a
// single-index file (no counter) drops it at every page load.
#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <map>
#include <filesystem>
#include <atomic>
#include <climits>
#include <cstring>

#include "engine/index/index_file.h"
#include "engine/index/key_forms.h"
#include "platform/byte_order.h"

namespace quire {

bool TIndexFile::PageInRegion(uint32_t PageNo) const { return PageNo >= FFirstPage && PageNo < FPageCount; }

// Files only grow while open (writers allocate at the end; rebuilds replace
// the file): the size is asked again only for a page behind the one known.
bool TIndexFile::PageInFile(uint32_t PageNo) {
  if (PageNo >= FPageCount && PageNo >= FFirstPage) {
    const int64_t size = Stream()->Size();
    FPageCount = static_cast<uint32_t>(std::min<int64_t>((size + kIndexPageSize - 1) / kIndexPageSize, 0x7FFFFFFF));
  }
  return PageInRegion(PageNo);
}

// ---- sharing: what this process changed -------------------------------------------
//
// Every index file this process has open has a change generation, stepped
// by each update bracket that wrote to it (CommitUpdate, through any object
// of the process: the table's maintainer is another object than the
// dataset's reader).  A reader whose table is held exclusively has no other
// writer than this process: while the generation is the one it last
// validated against, what it keeps is the file's and nothing is read or
// locked.  Shared readers still check the file at every page load.

namespace {

std::mutex g_generationsLock;
std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>>& Generations() {
  static std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>> generations;
  return generations;
}

}  // namespace

void TIndexFile::BindGeneration() {
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(FileName()), ec).string();
  if (ec) key = FileName();
  std::lock_guard<std::mutex> guard(g_generationsLock);
  auto& slot = Generations()[key];
  if (!slot) slot = std::make_unique<std::atomic<uint64_t>>(1);
  FGeneration = slot.get();
}

void TIndexFile::StepGeneration() {
  if (FGeneration) FGeneration->fetch_add(1);
}

bool TIndexFile::UnchangedByThisProcess() const {
  return FGeneration && FSelected >= 0 && FTags[static_cast<size_t>(FSelected)]->SeenGeneration == FGeneration->load();
}

bool TIndexFile::OnlyThisProcessWrites() const { return FDbfFile && FDbfFile->Active() && !FDbfFile->NeedLocks(); }

uint64_t TIndexFile::SoleAccessEpoch() const {
  if (OnlyThisProcessWrites()) return FDbfFile->OpenSerial();
  return IsSharedAccess() ? 0 : OpenSerial();
}

void TIndexFile::LockShared() {
  DropRun();
  if (FReadDepth++ > 0) return;
  // Inside this object's own update bracket the exclusive lock covers it.
  if (FUpdateDepth > 0) return;
  if (OnlyThisProcessWrites()) {
    FReadLocked = false;
    // Held exclusively, only this process's changes can move the file; but
    // the path may have been read before the table was taken exclusively,
    // while others could write.
    const uint64_t epoch = SoleAccessEpoch();
    if (!UnchangedByThisProcess() || FValidatedEpoch != epoch) {
      try {
        Revalidate();
      } catch (...) {
        --FReadDepth;
        throw;
      }
      FValidatedEpoch = epoch;
    }
    return;
  }
  if (!WaitForLock(false)) {
    --FReadDepth;
    throw EPagedFile(STRING_READ_ERROR);
  }
  FReadLocked = NeedLocks();
  try {
    Revalidate();
  } catch (...) {
    UnlockShared();
    throw;
  }
}

void TIndexFile::UnlockShared() {
  if (FReadDepth == 0 || --FReadDepth > 0) return;
  if (FReadLocked) UnlockPage(0);
  FReadLocked = false;
}

// What this object keeps of the selected tag (its root, the pages of the
// current path) is compared with the file; when another writer (or this
// process's own maintenance object) changed any of it, the path is dropped
// and the position found again by key and record number.  Comparing the
// pages themselves cannot be fooled the way the 8-bit change counter can
// after 256 foreign changes.
void TIndexFile::Revalidate() {
  if (!FOpened || FSelected < 0 || FUpdateDepth > 0) return;
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (FGeneration) {
    // This process changed the file since: pages read ahead may be older.
    const uint64_t now = FGeneration->load();
    if (tag.SeenGeneration != now) DropPageWindow();
    tag.SeenGeneration = now;
  }
  uint8_t head[24] = {};
  const uint32_t headerPage = FIndexVersion == xBaseIII ? 0 : tag.Info.HeaderPage;
  ReadBlockAt(int64_t(headerPage) * kIndexPageSize, head, sizeof head);
  const uint32_t root = LoadLE32(head);
  bool changed = root != tag.Info.RootPage;
  if (FIndexVersion != xBaseIII) {
    // Every writer steps the tag's counter: a changed one drops what was
    // read ahead too.
    changed = changed || head[20] != tag.Counter;
    tag.Counter = head[20];
  } else if (NeedLocks()) {
    // A single-index file has no counter: leaves read ahead may be older
    // than the file, so a shared reader reads them again at each call.
    DropPageWindow();
  }
  if (changed) DropPageWindow();
  if (FPath.empty()) {
    // Nothing kept but the depth of the leaves, which a change may move.
    tag.LeafDepth = -1;
  } else if (!changed) {
    std::vector<uint8_t>& block = FCompareBlock;
    block.resize(static_cast<size_t>(FBlockSize));
    const size_t levels = tag.LeafDepth >= 0 ? std::min(FPath.size(), size_t(tag.LeafDepth) + 1) : FPath.size();
    for (size_t d = 0; d < levels; ++d) {
      const TLevel& level = FPath[d];
      if (!level.Data || level.PageNo == 0) {
        changed = true;
        break;
      }
      ReadPagesAt(level.PageNo, block.data(), FBlockSize);
      if (std::memcmp(block.data(), level.Data, block.size()) != 0) {
        changed = true;
        break;
      }
    }
  }
  if (!changed) return;
  const TPosition position = FPosition;
  std::vector<uint8_t> key;
  int32_t recNo = -1;
  if (position == psOn && !FPath.empty() && tag.LeafDepth >= 0 && static_cast<size_t>(tag.LeafDepth) < FPath.size()) {
    const TLevel& leaf = FPath[static_cast<size_t>(tag.LeafDepth)];
    if (leaf.EntryNo >= 0 && leaf.EntryNo < leaf.Count) {
      key.assign(KeyAt(leaf, leaf.EntryNo), KeyAt(leaf, leaf.EntryNo) + tag.Info.KeyLen);
      recNo = RecNoAt(leaf, leaf.EntryNo);
    }
  }
  if (!PageInFile(root)) Corrupt();
  tag.Info.RootPage = root;
  tag.LeafDepth = -1;
  FPath.clear();
  if (key.empty()) {
    FPosition = position == psOn ? psBof : position;
    return;
  }
  auto before = [this, &key](const uint8_t* K) { return CompareKeys(K, key.data()) < 0; };
  Seek(before);
  while (FPosition == psOn && CompareKeys(CurrentKey(), key.data()) == 0) {
    if (PhysicalRecNo() == recNo) return;
    if (!StepLeaf(true)) FPosition = psEof;
  }
  // The entry is gone: stand just before the first one behind it, so that
  // the next step forward reaches that one.
  Seek(before);
  while (FPosition == psOn && CompareKeys(CurrentKey(), key.data()) == 0 &&
         static_cast<uint32_t>(PhysicalRecNo()) < static_cast<uint32_t>(recNo))
    if (!StepLeaf(true)) FPosition = psEof;
  if (FPosition == psOn && !StepLeaf(false)) FPosition = psBof;
}

const uint8_t* TIndexFile::EntryAt(const TLevel& Level, int N) const {
  return Level.Data + FPageHeaderSize + static_cast<size_t>(N) * static_cast<size_t>(Selected().EntryLen);
}

uint32_t TIndexFile::ChildAt(const TLevel& Level, int N) const { return LoadLE32(EntryAt(Level, N)); }

int32_t TIndexFile::RecNoAt(const TLevel& Level, int N) const {
  const uint8_t* entry = EntryAt(Level, N);
  return static_cast<int32_t>(LoadLE32(entry + RecNoOffset()));
}

void TIndexFile::DropPageWindow() { FWindowPages = 0; }

bool TIndexFile::WindowHolds(uint32_t PageNo) const {
  const uint32_t pagesPerBlock = static_cast<uint32_t>(FPagesPerBlock);
  return FWindowPages > 0 && PageNo >= FWindowFirst && uint64_t(PageNo) + pagesPerBlock <= uint64_t(FWindowFirst) + FWindowPages;
}

const uint8_t* TIndexFile::WindowPage(uint32_t PageNo) {
  if (!WindowHolds(PageNo)) {
    // The window is about to be read over: levels that show its pages keep
    // a copy, and the run (which may point into one) is settled first.
    DropRun();
    for (TLevel& level : FPath) {
      if (!level.Data || level.Data < FPageWindow.data() || level.Data >= FPageWindow.data() + FPageWindow.size())
        continue;
      level.Block.assign(level.Data, level.Data + FBlockSize);
      level.Data = level.Block.data();
    }
    // Leaves written one after another (as builders lay them out) are read
    // a window at a time while the walk steps on.
    const uint32_t pagesPerBlock = static_cast<uint32_t>(FPagesPerBlock);
    const uint32_t wanted = std::max<uint32_t>(pagesPerBlock, kIndexWindowBytes / kIndexPageSize);
    const uint32_t pages = std::min<uint32_t>(wanted, FPageCount > PageNo ? FPageCount - PageNo : pagesPerBlock);
    const uint32_t whole = std::max<uint32_t>(pagesPerBlock, pages - pages % pagesPerBlock);
    FWindowPages = 0;
    // Sized once for the largest window: a key handed out from it stays
    // readable memory, as one from a level's Block does.
    FPageWindow.reserve(size_t(wanted) * kIndexPageSize);
    FPageWindow.resize(size_t(whole) * kIndexPageSize);
    ReadPagesAt(PageNo, FPageWindow.data(), int64_t(FPageWindow.size()));
    FWindowFirst = PageNo;
    FWindowPages = whole;
  }
  return FPageWindow.data() + size_t(PageNo - FWindowFirst) * kIndexPageSize;
}

void TIndexFile::ReadLevel(TLevel& Level, uint32_t PageNo, bool ReadAhead) {
  if (ReadAhead || WindowHolds(PageNo)) {
    Level.Data = WindowPage(PageNo);
    return;
  }
  Level.Block.resize(static_cast<size_t>(FBlockSize));
  ReadPagesAt(PageNo, Level.Block.data(), FBlockSize);
  Level.Data = Level.Block.data();
}

void TIndexFile::ReadPagesAt(uint32_t PageNo, uint8_t* Dest, int64_t Count) {
  const int64_t got = std::max<int64_t>(0, ReadBlockAt(int64_t(PageNo) * kIndexPageSize, Dest, Count));
  std::memset(Dest + got, 0, static_cast<size_t>(Count - got));  // short: zeros
}

bool TIndexFile::ReadPageHead(TLevel& Level, const TIndexTagInfo& Info) const {
  const uint32_t count = LoadLE32(Level.Data);
  if (count > static_cast<uint32_t>(Info.MaxEntries)) return false;
  Level.Count = static_cast<int>(count);
  // A single-index page's first entry has a child pointer when the page is
  // inner; a multi-tag inner page has one past its last key.
  const uint8_t* entries = Level.Data + FPageHeaderSize;
  Level.Inner = FIndexVersion == xBaseIII
                    ? LoadLE32(entries) != 0
                    : Level.Count < Info.MaxEntries && LoadLE32(entries + size_t(Level.Count) * size_t(Info.EntryLen)) != 0;
  return true;
}

TIndexFile::TLevel TIndexFile::TLevel::OwnCopy(size_t BlockSize) const {
  TLevel copy;
  copy.PageNo = PageNo;
  copy.Count = Count;
  copy.Inner = Inner;
  copy.EntryNo = EntryNo;
  copy.MaxRecNo = MaxRecNo;
  if (Data) {
    copy.Block.assign(Data, Data + BlockSize);
    copy.Data = copy.Block.data();
  }
  return copy;
}

void TIndexFile::LoadLevel(size_t Depth, uint32_t PageNo) {
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (Depth >= static_cast<size_t>(kIndexMaxDepth) || !PageInFile(PageNo)) Corrupt();
  for (size_t d = 0; d < Depth && d < FPath.size(); ++d)
    if (FPath[d].PageNo == PageNo) Corrupt();  // a cycle
  if (FPath.size() <= Depth) FPath.resize(Depth + 1);
  TLevel& level = FPath[Depth];
  level.EntryNo = 0;
  if (level.PageNo == PageNo && level.Data && !IsSharedAccess()) return;
  level.PageNo = 0;
  // A shared reader of a single-index file drops the window at its next
  // call (no counter tells it the leaves are still the file's): reading one
  // ahead would be read for nothing.
  const bool windowKept = FIndexVersion != xBaseIII || !FReadLocked;
  ReadLevel(level, PageNo, FReadingAhead && windowKept && tag.LeafDepth == static_cast<int>(Depth));
  if (!ReadPageHead(level, tag.Info)) Corrupt();
  if (tag.LeafDepth >= 0 && (level.Inner ? static_cast<int>(Depth) >= tag.LeafDepth
                                         : static_cast<int>(Depth) != tag.LeafDepth))
    Corrupt();
  CheckLoadedPage(tag, level, PageNo);
  level.PageNo = PageNo;  // only a page that passed is kept under its number
}

// A page read while the file is held exclusively is the page as this
// process last left it: once found in order it is not checked again until
// this process changes the file.  A shared reader checks every page it
// reads, since another process may have written it.
void TIndexFile::CheckLoadedPage(TTag& Tag, TLevel& Level, uint32_t PageNo) {
  constexpr uint32_t kMaxCheckedPages = 4u << 20;  // 16 MiB of memo at most
  const uint64_t epoch = FGeneration && PageNo < kMaxCheckedPages ? SoleAccessEpoch() : 0;
  if (epoch == 0) {
    CheckPageOrder(Level);
    return;
  }
  const uint64_t now = FGeneration->load();
  if (Tag.CheckedGeneration != now || Tag.CheckedEpoch != epoch) {
    Tag.CheckedPages.clear();
    Tag.CheckedGeneration = now;
    Tag.CheckedEpoch = epoch;
  }
  if (PageNo < Tag.CheckedPages.size() && Tag.CheckedPages[PageNo] != 0) {
    Level.MaxRecNo = Tag.CheckedPages[PageNo];
    return;
  }
  CheckPageOrder(Level);
  if (Tag.CheckedPages.size() <= PageNo)
    Tag.CheckedPages.resize(std::max<size_t>(PageNo + 1, std::min<size_t>(FPageCount, kMaxCheckedPages)));
  Tag.CheckedPages[PageNo] = Level.Inner ? 1 : Level.MaxRecNo;
}


namespace {

// Whether Count keys Stride bytes apart, from Key on, are in order by the
// integer form ToSortable gives them (reversed for a descending tag).  No
// branch per key: the loop runs over every entry of every page loaded.
template <bool Descending, class Sortable>
bool SortedBy(const uint8_t* Key, size_t Stride, int Count, Sortable ToSortable) {
  auto previous = ToSortable(Key);
  bool disorder = false;
  for (int i = 1; i < Count; ++i) {
    Key += Stride;
    const auto current = ToSortable(Key);
    disorder |= Descending ? previous < current : current < previous;
    previous = current;
  }
  return !disorder;
}

template <class Sortable>
bool SortedBy(const uint8_t* Key, size_t Stride, int Count, bool Descending, Sortable ToSortable) {
  return Descending ? SortedBy<true>(Key, Stride, Count, ToSortable) : SortedBy<false>(Key, Stride, Count, ToSortable);
}

}  // namespace

// Every page loaded is checked against the tag's order: a page out of order
// is damaged or was built under another collation.  Numeric keys (the
// common case of long walks) compare as integers of the same order.  A
// leaf's record numbers are bounded on the way, so that steps along it
// need not look at each.
void TIndexFile::CheckPageOrder(TLevel& Level) const {
  const TIndexTagInfo& info = Selected();
  const size_t stride = static_cast<size_t>(info.EntryLen);
  if (!Level.Inner) {
    uint32_t low = UINT32_MAX, high = 0;
    const uint8_t* entry = EntryAt(Level, 0) + RecNoOffset();
    for (int i = 0; i < Level.Count; ++i, entry += stride) {
      const uint32_t recNo = LoadLE32(entry);
      low = std::min(low, recNo);
      high = std::max(high, recNo);
    }
    Level.MaxRecNo = low >= 1 && high <= uint32_t(INT32_MAX) ? static_cast<int32_t>(high) : -1;
  }
  if (Level.Count < 2) return;
  const uint8_t* key = KeyAt(Level, 0);
  if (info.KeyForm == kfDouble || info.KeyForm == kfBcd) {
    const bool sorted =
        info.KeyForm == kfDouble
            ? SortedBy(key, stride, Level.Count, info.Descending, [](const uint8_t* K) { return SortableDoubleKey(K); })
            : SortedBy(key, stride, Level.Count, info.Descending, [](const uint8_t* K) { return SortableBcdKey(K); });
    if (!sorted) OutOfOrder();
    return;
  }
  for (int i = 1; i < Level.Count; ++i, key += stride)
    if (CompareKeys(key, key + stride) > 0) OutOfOrder();
}

// From FPath[Depth] (loaded, entry set), loads the children down to the
// leaf, each on its first (or last) entry.
void TIndexFile::DescendFromRoot(bool ToLast) {
  DropPageWindow();
  LoadLevel(0, Selected().RootPage);
  FPath[0].EntryNo = ToLast ? (FPath[0].Inner ? FPath[0].Count : FPath[0].Count - 1) : 0;
  DescendEdge(0, ToLast);
}

void TIndexFile::DescendEdge(size_t Depth, bool ToLast) {
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  for (size_t d = Depth;; ++d) {
    TLevel& level = FPath[d];
    if (!level.Inner) {
      if (tag.LeafDepth < 0) tag.LeafDepth = static_cast<int>(d);
      return;
    }
    const uint32_t child = ChildAt(level, level.EntryNo);
    if (child == 0) Corrupt();
    LoadLevel(d + 1, child);
    TLevel& lower = FPath[d + 1];
    lower.EntryNo = ToLast ? (lower.Inner ? lower.Count : lower.Count - 1) : 0;
  }
}

// Moves the leaf entry one step; false (leaf entry just outside its page)
// when there is no key in that direction.  Empty leaves are passed over.
bool TIndexFile::StepLeaf(bool Forward) {
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  const size_t leafDepth = static_cast<size_t>(tag.LeafDepth);
  for (;;) {
    TLevel& leaf = FPath[leafDepth];
    if (Forward && leaf.EntryNo + 1 < leaf.Count) {
      ++leaf.EntryNo;
      return true;
    }
    if (!Forward && leaf.EntryNo - 1 >= 0 && leaf.Count > 0) {
      leaf.EntryNo = std::min(leaf.EntryNo, leaf.Count) - 1;
      return true;
    }
    // The nearest ancestor with a sibling in that direction.
    int up = static_cast<int>(leafDepth) - 1;
    while (up >= 0 && (Forward ? FPath[up].EntryNo >= FPath[up].Count : FPath[up].EntryNo <= 0)) --up;
    if (up < 0) {
      leaf.EntryNo = Forward ? leaf.Count : -1;
      return false;
    }
    FPath[up].EntryNo += Forward ? 1 : -1;
    FReadingAhead = Forward;
    try {
      DescendEdge(static_cast<size_t>(up), !Forward);
    } catch (...) {
      FReadingAhead = false;
      throw;
    }
    FReadingAhead = false;
    TLevel& reached = FPath[leafDepth];
    if (reached.Count > 0) return true;
    // An empty leaf: keep going.
  }
}

template <class Before>
void TIndexFile::Seek(Before IsBefore) {
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  DropPageWindow();
  LoadLevel(0, tag.Info.RootPage);
  for (size_t d = 0;; ++d) {
    TLevel& level = FPath[d];
    int lo = 0, hi = level.Count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (IsBefore(KeyAt(level, mid)))
        lo = mid + 1;
      else
        hi = mid;
    }
    level.EntryNo = lo;
    if (!level.Inner) {
      if (FTags[static_cast<size_t>(FSelected)]->LeafDepth < 0)
        FTags[static_cast<size_t>(FSelected)]->LeafDepth = static_cast<int>(d);
      break;
    }
    const uint32_t child = ChildAt(level, lo);
    if (child == 0) Corrupt();
    LoadLevel(d + 1, child);
  }
  const TLevel& leaf = FPath[static_cast<size_t>(tag.LeafDepth)];
  if (leaf.EntryNo >= leaf.Count && !StepLeaf(true)) {
    FPosition = psEof;
    return;
  }
  // Inner keys may exceed their subtree's keys: the search then lands early
  // and walks on to the first key that is not before.
  FPosition = psOn;
  while (IsBefore(CurrentKey())) {
    if (!StepLeaf(true)) {
      FPosition = psEof;
      return;
    }
  }
}

const uint8_t* TIndexFile::CurrentKey() const {
  if (FPosition != psOn) return nullptr;
  if (FRunEntry) return FRunEntry + FEntryHeaderSize;
  const TLevel& leaf = FPath[static_cast<size_t>(FTags[static_cast<size_t>(FSelected)]->LeafDepth)];
  return KeyAt(leaf, leaf.EntryNo);
}

void TIndexFile::CheckRecNo(int32_t RecNo) const {
  if (RecNo < 1) Corrupt();
  // The table's count is asked again only when a record number exceeds the
  // one known (the table may have grown); asking on every step costs a
  // system call per key.
  if (FDbfFile && RecNo > FKnownRecordCount) {
    FKnownRecordCount = FDbfFile->RecordCount();
    if (RecNo > FKnownRecordCount) Corrupt();
  }
}

bool TIndexFile::BelowLow(const uint8_t* Key) const { return FHasLow && CompareKeys(Key, FLowKey.data()) < 0; }

bool TIndexFile::AboveHigh(const uint8_t* Key) const {
  if (!FHasHigh) return false;
  const TIndexTagInfo& info = Selected();
  if (info.KeyForm == kfText && FHighLen > 0 && FHighLen < info.KeyLen) {
    const int c = CompareIndexKeys(kfText, FCollation, Key, FHighKey.data(), FHighLen);
    return (info.Descending ? -c : c) > 0;
  }
  return CompareKeys(Key, FHighKey.data()) > 0;
}

void TIndexFile::First() {
  CheckOpen();
  DropRun();
  FPosition = psBof;
}

void TIndexFile::Last() {
  CheckOpen();
  DropRun();
  FPosition = psEof;
}

bool TIndexFile::PositionFirst() {
  if (FHasLow) {
    Seek([this](const uint8_t* K) { return CompareKeys(K, FLowKey.data()) < 0; });
  } else {
    DescendFromRoot(false);
    FPosition = psOn;
    const TLevel& leaf = FPath[static_cast<size_t>(FTags[static_cast<size_t>(FSelected)]->LeafDepth)];
    if (leaf.Count == 0 && !StepLeaf(true)) FPosition = psEof;
  }
  return FPosition == psOn && !AboveHigh(CurrentKey());
}

bool TIndexFile::PositionLast() {
  if (FHasHigh) {
    Seek([this](const uint8_t* K) { return !AboveHigh(K); });
    if (FPosition == psEof) {
      DescendFromRoot(true);
      FPosition = psOn;
      const TLevel& leaf = FPath[static_cast<size_t>(FTags[static_cast<size_t>(FSelected)]->LeafDepth)];
      if (leaf.Count == 0 && !StepLeaf(false)) FPosition = psBof;
    } else if (!StepLeaf(false)) {
      FPosition = psBof;
    }
  } else {
    DescendFromRoot(true);
    FPosition = psOn;
    const TLevel& leaf = FPath[static_cast<size_t>(FTags[static_cast<size_t>(FSelected)]->LeafDepth)];
    if (leaf.Count == 0 && !StepLeaf(false)) FPosition = psBof;
  }
  return FPosition == psOn && !BelowLow(CurrentKey());
}

void TIndexFile::TakeRun() {
  DropRun();
  if (FPosition != psOn || !FGeneration || FSelected < 0) return;
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (tag.LeafDepth < 0 || static_cast<size_t>(tag.LeafDepth) >= FPath.size()) return;
  TLevel& leaf = FPath[static_cast<size_t>(tag.LeafDepth)];
  if (leaf.EntryNo < 0 || leaf.EntryNo >= leaf.Count) return;
  // The run reaches the whole leaf when every record number in it is one
  // the table holds, else only the entry in hand (the steps from it then
  // take the way through the pages, which checks each one).
  if (FDbfFile && leaf.MaxRecNo > FKnownRecordCount) FKnownRecordCount = FDbfFile->RecordCount();
  const bool whole = leaf.MaxRecNo >= 1 && (!FDbfFile || leaf.MaxRecNo <= FKnownRecordCount);
  int first = whole ? 0 : leaf.EntryNo, last = whole ? leaf.Count - 1 : leaf.EntryNo;
  // With a range, steps stay inside it: the entries past its ends are left
  // to the way through the pages, which ends the walk there.
  if (FHasHigh && last > leaf.EntryNo && AboveHigh(KeyAt(leaf, last))) {
    int lo = leaf.EntryNo, hi = last;  // lo is in the range, hi is not
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      (AboveHigh(KeyAt(leaf, mid)) ? hi : lo) = mid;
    }
    last = lo;
  }
  if (FHasLow && first < leaf.EntryNo && BelowLow(KeyAt(leaf, first))) {
    int lo = first, hi = leaf.EntryNo;  // hi is in the range, lo is not
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      (BelowLow(KeyAt(leaf, mid)) ? lo : hi) = mid;
    }
    first = hi;
  }
  const uint8_t* entries = EntryAt(leaf, 0);
  const size_t stride = static_cast<size_t>(tag.Info.EntryLen);
  FRunLeaf = &leaf;
  FRunEntry = entries + static_cast<size_t>(leaf.EntryNo) * stride;
  FRunFirst = entries + static_cast<size_t>(first) * stride;
  FRunLast = entries + static_cast<size_t>(last) * stride;
  FRunStride = tag.Info.EntryLen;
  FRunRecNoOffset = RecNoOffset();
  FRunGeneration = tag.SeenGeneration;
}

// The run was checked against the path at each step in the checked build.
void TIndexFile::CheckRun() const {
  assert(!FRunEntry || (FPosition == psOn && FSelected >= 0 && FTags[static_cast<size_t>(FSelected)]->LeafDepth >= 0 &&
                        FRunLeaf == &FPath[static_cast<size_t>(FTags[static_cast<size_t>(FSelected)]->LeafDepth)] &&
                        (FRunEntry - EntryAt(*FRunLeaf, 0)) % FRunStride == 0 &&
                        FRunFirst <= FRunEntry && FRunEntry <= FRunLast));
}

void TIndexFile::SettleRun() const {
  CheckRun();
  // The leaf is FPath's while the run is held (every change of the path
  // drops the run first); the check keeps a lapse from writing elsewhere.
  const auto at = reinterpret_cast<uintptr_t>(FRunLeaf);
  if (at < reinterpret_cast<uintptr_t>(FPath.data()) || at >= reinterpret_cast<uintptr_t>(FPath.data() + FPath.size()))
    return;
  FRunLeaf->EntryNo = static_cast<int>((FRunEntry - EntryAt(*FRunLeaf, 0)) / FRunStride);
}

bool TIndexFile::NextFromPages() {
  CheckRun();
  if (NextLeafAlone()) return true;
  CheckOpen();
  TReadBracket bracket(*this);
  bool ok = false;
  switch (FPosition) {
    case psBof: ok = PositionFirst(); break;
    case psOn: ok = StepLeaf(true) && !AboveHigh(CurrentKey()); break;
    case psEof: return false;
  }
  FPosition = ok ? psOn : psEof;
  if (ok) {
    CheckRecNo(PhysicalRecNo());
    TakeRun();
  }
  return ok;
}

bool TIndexFile::NextLeafAlone() {
  // The run stands on its leaf's last entry, and the leaf is as this process
  // last validated it.
  if (!FRunEntry || FRunEntry != FRunLast || FReadDepth > 0 || FUpdateDepth > 0) return false;
  if (FRunLast != EntryAt(*FRunLeaf, FRunLeaf->Count - 1)) return false;
  if (FGeneration->load(std::memory_order_relaxed) != FRunGeneration) return false;
  const uint64_t epoch = SoleAccessEpoch();
  if (epoch == 0 || epoch != FValidatedEpoch) return false;
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (tag.LeafDepth < 1) return false;
  TLevel& parent = FPath[static_cast<size_t>(tag.LeafDepth) - 1];
  if (parent.EntryNo >= parent.Count) return false;
  const uint32_t child = ChildAt(parent, parent.EntryNo + 1);
  if (child == 0 || !PageInFile(child)) return false;
  // The run may point into the window that the next leaf is read into: it
  // ends here, on the leaf's last entry.
  FRunLeaf->EntryNo = FRunLeaf->Count - 1;
  FRunEntry = FRunFirst = FRunLast = nullptr;
  // The leaf is looked at in a level of its own: checks that fail (or
  // raise) leave the path as it was.
  TLevel next;
  next.Data = WindowPage(child);
  if (!ReadPageHead(next, tag.Info) || next.Count == 0 || next.Inner) return false;
  CheckLoadedPage(tag, next, child);
  if (next.MaxRecNo < 1) return false;
  if (FDbfFile && next.MaxRecNo > FKnownRecordCount) {
    FKnownRecordCount = FDbfFile->RecordCount();
    if (next.MaxRecNo > FKnownRecordCount) return false;
  }
  if (FHasHigh && AboveHigh(KeyAt(next, 0))) return false;
  ++parent.EntryNo;
  TLevel& reached = FPath[static_cast<size_t>(tag.LeafDepth)];
  reached.Data = next.Data;
  reached.PageNo = child;
  reached.Count = next.Count;
  reached.Inner = false;
  reached.MaxRecNo = next.MaxRecNo;
  reached.EntryNo = 0;
  TakeRun();
  return true;
}

bool TIndexFile::PrevFromPages() {
  CheckRun();
  CheckOpen();
  TReadBracket bracket(*this);
  bool ok = false;
  switch (FPosition) {
    case psEof: ok = PositionLast(); break;
    case psOn: ok = StepLeaf(false) && !BelowLow(CurrentKey()); break;
    case psBof: return false;
  }
  FPosition = ok ? psOn : psBof;
  if (ok) {
    CheckRecNo(PhysicalRecNo());
    TakeRun();
  }
  return ok;
}

bool TIndexFile::SearchKey(const uint8_t* Key, TSearchKeyType SearchType) {
  CheckOpen();
  TReadBracket bracket(*this);
  std::vector<TLevel> savedPath;
  const TPosition savedPosition = FPosition;
  if (SearchType == stEqual) {
    // Kept with bytes of its own: the search may read the window over.
    savedPath.reserve(FPath.size());
    for (const TLevel& level : FPath) savedPath.push_back(level.OwnCopy(static_cast<size_t>(FBlockSize)));
  }
  if (SearchType == stGreater)
    Seek([this, Key](const uint8_t* K) { return CompareKeys(K, Key) <= 0 || BelowLow(K); });
  else
    Seek([this, Key](const uint8_t* K) { return CompareKeys(K, Key) < 0 || BelowLow(K); });
  bool found = FPosition == psOn && !AboveHigh(CurrentKey());
  if (found && SearchType == stEqual) found = CompareKeys(CurrentKey(), Key) == 0;
  if (found) {
    CheckRecNo(PhysicalRecNo());
    return true;
  }
  if (SearchType == stEqual) {
    FPath = std::move(savedPath);
    FPosition = savedPosition;
  } else {
    FPosition = PositionLast() ? psOn : psEof;
  }
  return false;
}

void TIndexFile::SetRange(const uint8_t* LowKey, const uint8_t* HighKey, int HighLen) {
  DropRun();
  CheckOpen();
  const size_t len = static_cast<size_t>(KeyLen());
  FHasLow = LowKey != nullptr;
  FHasHigh = HighKey != nullptr;
  if (FHasLow) FLowKey.assign(LowKey, LowKey + len);
  if (FHasHigh) FHighKey.assign(HighKey, HighKey + len);
  FHighLen = HighLen > 0 ? std::min<int>(HighLen, KeyLen()) : KeyLen();
  FRangeActive = FHasLow || FHasHigh;
  FPosition = psBof;
}

void TIndexFile::CancelRange() {
  DropRun();
  FRangeActive = FHasLow = FHasHigh = false;
  FLowKey.clear();
  FHighKey.clear();
}

void TIndexFile::SetPhysicalRecNo(int32_t RecNo) {
  CheckOpen();
  TReadBracket bracket(*this);
  if (!FDbfFile || RecNo < 1 || RecNo > FDbfFile->RecordCount()) return;
  FRecordWork.assign(static_cast<size_t>(FDbfFile->RecordSize()), 0);
  if (FDbfFile->ReadRecord(RecNo, FRecordWork.data()) < FDbfFile->RecordSize()) return;
  const std::vector<uint8_t> key(ExtractKeyFromBuffer(FRecordWork.data(), RecNo),
                                 ExtractKeyFromBuffer(FRecordWork.data(), RecNo) + KeyLen());
  auto before = [this, &key](const uint8_t* K) { return CompareKeys(K, key.data()) < 0; };
  Seek(before);
  while (FPosition == psOn && CompareKeys(CurrentKey(), key.data()) == 0) {
    if (PhysicalRecNo() == RecNo) return;
    if (!StepLeaf(true)) FPosition = psEof;
  }
  // Not in the tag (its FOR condition, or a stale index): the nearest key.
  Seek(before);
}

namespace {

int64_t SaturatingMul(int64_t A, int64_t B) {
  if (A != 0 && B > INT64_MAX / A) return INT64_MAX;
  return A * B;
}

}  // namespace

// Leaf entries one entry of each level stands for, counting every page as
// full: a leaf holds MaxEntries keys, an inner page MaxEntries children
// (single-index files: one more, the rightmost).
std::vector<int64_t> TIndexFile::LevelWeights() const {
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  const int leafDepth = std::max(tag.LeafDepth, 0);
  std::vector<int64_t> weights(static_cast<size_t>(leafDepth) + 1, 1);
  const int64_t innerFanOut = tag.Info.MaxEntries + (FIndexVersion == xBaseIII ? 1 : 0);
  for (int d = leafDepth - 1; d >= 0; --d) {
    const int64_t below = weights[static_cast<size_t>(d) + 1];
    weights[static_cast<size_t>(d)] = SaturatingMul(below, d + 1 == leafDepth ? tag.Info.MaxEntries : innerFanOut);
  }
  return weights;
}

int64_t TIndexFile::SequentialRecNo() const {
  if (FPosition == psBof) return 0;
  if (FPosition == psEof) return INT32_MAX;
  const std::vector<int64_t> weights = LevelWeights();
  int64_t result = 1;
  if (FRunEntry) SettleRun();
  for (size_t d = 0; d < weights.size(); ++d) result += SaturatingMul(FPath[d].EntryNo, weights[d]);
  return result;
}

int64_t TIndexFile::SequentialRecordCount() {
  if (FSelected < 0) return 0;
  TReadBracket bracket(*this);
  if (FPath.empty()) {
    const TPosition position = FPosition;
    DescendFromRoot(false);
    FPosition = position == psOn ? psBof : position;
  }
  const TLevel& root = FPath[0];
  return SaturatingMul(LevelWeights()[0], root.Inner ? root.Count + 1 : root.Count);
}

void TIndexFile::SetSequentialRecNo(int64_t RecNo) {
  CheckOpen();
  DropRun();
  if (RecNo <= 0) {
    FPosition = psBof;
    return;
  }
  TReadBracket bracket(*this);
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (tag.LeafDepth < 0) DescendFromRoot(false);
  const std::vector<int64_t> weights = LevelWeights();
  int64_t n = RecNo - 1;
  LoadLevel(0, tag.Info.RootPage);
  for (size_t d = 0;; ++d) {
    TLevel& level = FPath[d];
    const int64_t last = level.Inner ? level.Count : level.Count - 1;
    int64_t entry = n / weights[d];
    n %= weights[d];
    if (entry > last) {
      level.EntryNo = static_cast<int>(std::max<int64_t>(last, 0));
      if (level.Inner) DescendEdge(d, true);
      break;
    }
    level.EntryNo = static_cast<int>(entry);
    if (!level.Inner) break;
    const uint32_t child = ChildAt(level, level.EntryNo);
    if (child == 0) Corrupt();
    LoadLevel(d + 1, child);
  }
  const TLevel& leaf = FPath[static_cast<size_t>(tag.LeafDepth)];
  FPosition = leaf.Count > 0 ? psOn : psEof;
  if (FPosition == psOn && leaf.EntryNo >= leaf.Count) FPosition = psEof;
}

int64_t TIndexFile::CountKeys() {
  CheckOpen();
  TReadBracket bracket(*this);
  int64_t count = 0;
  First();
  while (Next()) ++count;
  First();
  return count;
}

}  // namespace quire
