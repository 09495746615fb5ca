// TIndexFile: keys entering and leaving tags (the update bracket).
//
// Everything an update changes is collected in FCache, a copy of each page
// it touched, and reaches the file only at CommitUpdate; a refusal, an
// error while evaluating a key or a damaged page met half-way drop the whole
// bracket (CancelUpdate), so a file's tags change together or not at all.
//
// Trees keep the shape readers expect (engine/index/index_format.h):
//
//   * a leaf holds 0..max entries; an inner page n keyed entries and n + 1
//     children with n <= max - 1, so a multi-tag inner page always reads as
//     inner (count below the maximum, entry n's pointer non-zero);
//   * an inner key is at least the highest key of its child's subtree;
//   * every leaf lies at one depth.
//
// Insertion goes to the first entry that sorts after (key, record number),
// equal keys ordered by record number.  A new key never lands behind the
// last entry of a leaf that has a right neighbour, so no inner key has to
// grow; a page that overflows is split in two (bottom-up, the upper page
// receives the left half's highest key), a full root gets a new root above.
// Removal takes the entry of exactly that key and record number; a leaf
// left empty drops out of its upper page, and an upper page left without a
// child drops out of its own, so all leaves stay at one depth (an emptied
// tree is an empty root leaf).  Pages are never freed: emptied ones stay
// unreached in the file until a rebuild.
//
// New pages are allocated at the end of the file as it is under the lock
// (never from a header value alone, which may be stale or damaged); the
// header's next free page follows.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/index/index_file.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

namespace {

constexpr int kHeaderHeight = 1000;      // tag headers are written after every page
constexpr int kFileHeaderHeight = 1001;  // the file header last
constexpr int64_t kStepBudget = int64_t(1) << 40;

constexpr size_t kPageMemoSlots = 8192;  // a power of two

// The cached page PageNo through the memo, a direct map of page numbers to
// cached pages (one hash lookup per page visit costs more than the visit);
// null when not cached.
template <class Cache, class Memo>
auto* FindCachedPage(Cache& Pages, std::vector<Memo>& Recent, uint32_t Epoch, uint32_t PageNo) {
  Memo* slot = Recent.empty() ? nullptr : &Recent[PageNo & (Recent.size() - 1)];
  if (slot && slot->Epoch == Epoch && slot->PageNo == PageNo) return slot->Page;
  auto it = Pages.find(PageNo);
  if (it == Pages.end()) return decltype(slot->Page)(nullptr);
  if (slot) *slot = Memo{PageNo, Epoch, &it->second};
  return &it->second;
}

// The cached page PageNo, added empty when missing.
template <class Cache, class Memo>
auto& KnownPage(Cache& Pages, std::vector<Memo>& Recent, uint32_t Epoch, uint32_t PageNo) {
  if (auto* cached = FindCachedPage(Pages, Recent, Epoch, PageNo)) return *cached;
  auto& page = Pages[PageNo];
  if (!Recent.empty()) Recent[PageNo & (Recent.size() - 1)] = Memo{PageNo, Epoch, &page};
  return page;
}

}  // namespace

// ---- locks --------------------------------------------------------------

bool TIndexFile::WaitForLock(bool Exclusive) {
  if (!NeedLocks()) return true;
  const auto start = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    if (Exclusive ? LockPage(0, false) : LockPageShared(0)) return true;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(FLockTimeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 20 ? 50 : 500));
  }
}

// ---- the bracket ---------------------------------------------------------

void TIndexFile::BeginUpdate() {
  DropRun();
  if (FUpdateDepth > 0) {
    ++FUpdateDepth;
    return;
  }
  if (!FOpened) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {std::string()}));
  if (!FWritable || FForceReadOnly) throw EDbaseWriteError(STRING_WRITE_ERROR);
  TPagedFile::ResetError();
  // A table open exclusively has no other writer anywhere: the pages read
  // in earlier brackets are still the file's, and no lock is needed.  Only
  // within the same opening: between two exclusive stretches the table was
  // shared, and others may have written.
  FKeepCache = FDbfFile && FDbfFile->Active() && !FDbfFile->IsSharedAccess();
  const uint64_t epoch = FKeepCache ? FDbfFile->OpenSerial() : 0;
  if (!FKeepCache || FCacheEpoch != epoch) FCacheValid = false;
  const bool fresh = !FCacheValid;
  if (fresh && !FKeepCache && !WaitForLock(true)) throw EPagedFile(STRING_WRITE_ERROR);
  FUpdateLocked = fresh && !FKeepCache && NeedLocks();
  FUpdateDepth = 1;
  try {
    const size_t tags = FTags.size();
    FTagTouched.assign(tags, false);
    FTagChanged.assign(tags, false);
    FTagFilled.assign(tags, false);
    FTagLeafLevel.assign(tags, -1);
    ++FBracketStamp;
    FTouched.clear();
    if (fresh) {
      FCache.clear();
      if (FPageMemo.empty()) FPageMemo.resize(kPageMemoSlots);
      ForgetCachedPages();
      FTagCounterStepped.assign(tags, false);
      FFileSizeAtBegin = Stream()->Size();
      const int64_t pages = (FFileSizeAtBegin + kIndexPageSize - 1) / kIndexPageSize;
      FPageCount = static_cast<uint32_t>(std::min<int64_t>(pages, 0x7FFFFFFF));
      const uint32_t ppb = static_cast<uint32_t>(FPagesPerBlock);
      uint32_t end = std::max(FPageCount, FFirstPage);
      end = (end + ppb - 1) / ppb * ppb;
      FAllocNext = end;
      FCacheValid = FKeepCache;
      FCacheEpoch = epoch;
    }
    FAllocAtBegin = FAllocNext;
    FPageCountAtBegin = FPageCount;
    // Every legitimate walk visits each entry and page at most once.
    FStepBudget = std::min<int64_t>(kStepBudget, int64_t(FPageCount) * 600 + 10000) * 4;
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

void TIndexFile::CancelUpdate() {
  DropRun();
  if (FUpdateDepth == 0) return;
  FUpdateDepth = 0;
  if (FCacheValid) {
    // The pages as the last commit left them (the file's).
    for (uint32_t page : FTouched) {
      auto it = FCache.find(page);
      if (it == FCache.end()) continue;
      TCachedPage& p = it->second;
      if (p.New || p.Original.empty()) {
        if (!FPageMemo.empty()) {
          TPageMemo& slot = FPageMemo[page & (FPageMemo.size() - 1)];
          if (slot.PageNo == page) slot.Epoch = 0;
        }
        FCache.erase(it);
        continue;
      }
      if (p.Dirty) {
        std::fill(p.Block.begin(), p.Block.end(), uint8_t(0));
        std::copy(p.Original.begin(), p.Original.end(), p.Block.begin());
        p.Dirty = false;
      }
    }
    FAllocNext = FAllocAtBegin;
    FPageCount = FPageCountAtBegin;
  } else {
    FCache.clear();
    ForgetCachedPages();
  }
  // What this object believed of the touched tags goes back to the file.
  for (size_t t = 0; t < FTagTouched.size() && t < FTags.size(); ++t) {
    if (!FTagTouched[t]) continue;
    uint8_t root[4] = {};
    try {
      const uint32_t at = FIndexVersion == xBaseIII ? 0 : FTags[t]->Info.HeaderPage;
      if (ReadBlockAt(int64_t(at) * kIndexPageSize, root, 4) == 4) FTags[t]->Info.RootPage = LoadLE32(root);
    } catch (...) {
    }
    FTags[t]->LeafDepth = -1;
  }
  FPath.clear();
  FPosition = psBof;
  if (FUpdateLocked) UnlockPage(0);
  FUpdateLocked = false;
}

void TIndexFile::CommitUpdate() {
  DropRun();
  if (FUpdateDepth == 0) return;
  if (--FUpdateDepth > 0) return;
  // Readers of this process look at the file again, however it ends.
  StepGeneration();
  try {
    WriteUpdate();
  } catch (...) {
    RestoreAfterFailure();
    FCacheValid = false;
    FUpdateDepth = 1;
    CancelUpdate();
    throw;
  }
  if (FCacheValid && FCache.size() <= 8192) {
    // Kept for the next bracket, as the file now holds them.
    for (uint32_t page : FTouched) {
      TCachedPage& cached = KnownPage(FCache, FPageMemo, FPageMemoEpoch, page);
      if (cached.Dirty) cached.Original.assign(cached.Block.begin(), cached.Block.begin() + FBlockSize);
      cached.Dirty = false;
      cached.New = false;
    }
    FFileSizeAtBegin = std::max(FFileSizeAtBegin, int64_t(FAllocNext) * kIndexPageSize);
  } else {
    FCache.clear();
    ForgetCachedPages();
    FCacheValid = false;
  }
  for (size_t t = 0; t < FTagTouched.size() && t < FTags.size(); ++t)
    if (FTagTouched[t]) FTags[t]->LeafDepth = -1;
  FPath.clear();
  FPosition = psBof;
  if (FUpdateLocked) UnlockPage(0);
  FUpdateLocked = false;
}

void TIndexFile::WriteUpdate() {
  bool any = false;
  for (uint32_t page : FTouched) any = any || KnownPage(FCache, FPageMemo, FPageMemoEpoch, page).Dirty;
  if (!any) return;
  const bool ndx = FIndexVersion == xBaseIII;
  if (FTagCounterStepped.size() != FTags.size()) FTagCounterStepped.assign(FTags.size(), false);
  for (size_t t = 0; t < FTags.size(); ++t) {
    if (!FTagChanged[t]) continue;
    TCachedPage& header = TagHeaderPage(static_cast<int>(t));
    uint8_t* h = header.Block.data();
    if (!ndx) {
      // Other openers compare the counter for inequality: it may wrap.  A
      // table held exclusively has no other opener: one step covers every
      // change made while the cache holds the file (this process's readers
      // follow its change generation and compare pages).
      if (!FKeepCache || !FTagCounterStepped[t]) {
        h[20] = static_cast<uint8_t>(h[20] + 1);
        header.Dirty = true;
      }
      FTagCounterStepped[t] = FKeepCache;
      if (FIndexVersion == xBaseIV && FTagFilled[t] && FBlockSize > 246 && h[246] != 1) {
        h[246] = 1;
        header.Dirty = true;
      }
    }
    // Otherwise a header is written when it changed (a new root, which
    // marks it): a single-index file's, without a counter, mostly stays.
  }
  const uint32_t endAtBegin = static_cast<uint32_t>((FFileSizeAtBegin + kIndexPageSize - 1) / kIndexPageSize);
  if (FAllocNext > endAtBegin) {
    TCachedPage* first = nullptr;
    auto it = FCache.find(0);
    if (it != FCache.end()) {
      first = &Touch(0, it->second);
    } else {
      TCachedPage& p = FCache[0];
      p.Block.assign(static_cast<size_t>(FBlockSize) * 3, 0);
      ReadBlockAt(0, p.Block.data(), FBlockSize);
      p.Original.assign(p.Block.begin(), p.Block.begin() + FBlockSize);
      p.Height = ndx ? kHeaderHeight : kFileHeaderHeight;
      first = &Touch(0, p);
    }
    StoreLE32(first->Block.data() + (ndx ? 4 : 32), FAllocNext);
    first->Dirty = true;
  }
  // New pages first (nothing on disk points at them yet), then from the
  // leaves up, then the tag headers, then the file header.
  // (An append touches a leaf and a header or two: no allocation then.)
  using TWrite = std::pair<std::pair<int, uint32_t>, TCachedPage*>;
  TWrite few[16];
  std::vector<TWrite> many;
  TWrite* order = few;
  if (FTouched.size() > std::size(few)) {
    many.resize(FTouched.size());
    order = many.data();
  }
  size_t writes = 0;
  for (uint32_t page : FTouched) {
    TCachedPage& cached = KnownPage(FCache, FPageMemo, FPageMemoEpoch, page);
    if (!cached.Dirty) continue;
    const int rank = cached.New ? -1 : cached.Height;
    order[writes++] = {{rank, page}, &cached};
  }
  std::sort(order, order + writes, [](const TWrite& a, const TWrite& b) { return a.first < b.first; });
  for (size_t w = 0; w < writes; ++w) {
    auto& [rank, cached] = order[w];
    const uint32_t page = rank.second;
    // The multi-tag file header block also holds the tag table: only its
    // first page is written.
    const int64_t size = (page == 0 && !ndx) ? kIndexPageSize : FBlockSize;
    WriteBlockAt(int64_t(page) * kIndexPageSize, cached->Block.data(), size);
  }
}

void TIndexFile::RestoreAfterFailure() {
  // Best effort: the old bytes of every page that existed go back (a
  // rewrite in place needs no new room), the pages added are cut away.
  for (uint32_t page : FTouched) {
    TCachedPage& cached = KnownPage(FCache, FPageMemo, FPageMemoEpoch, page);
    if (!cached.Dirty || cached.New || cached.Original.empty()) continue;
    try {
      const int64_t size = (page == 0 && FIndexVersion != xBaseIII) ? kIndexPageSize : FBlockSize;
      WriteBlockAt(int64_t(page) * kIndexPageSize, cached.Original.data(), size);
    } catch (...) {
    }
  }
  try {
    if (Stream() && Stream()->Size() > FFileSizeAtBegin) Stream()->SetSize(FFileSizeAtBegin);
  } catch (...) {
  }
  TPagedFile::ResetError();
}

// ---- pages --------------------------------------------------------------

// Pages used in this bracket are listed once (FTouched): committing and
// cancelling look at them only, not at every page kept from earlier ones.
TIndexFile::TCachedPage& TIndexFile::Touch(uint32_t PageNo, TCachedPage& Page) {
  if (Page.Stamp != FBracketStamp) {
    Page.Stamp = FBracketStamp;
    FTouched.push_back(PageNo);
  }
  return Page;
}

void TIndexFile::ForgetCachedPages() {
  if (++FPageMemoEpoch != 0) return;
  std::fill(FPageMemo.begin(), FPageMemo.end(), TPageMemo{});
  FPageMemoEpoch = 1;
}

TIndexFile::TCachedPage& TIndexFile::CachedPage(uint32_t PageNo) {
  if (TCachedPage* cached = FindCachedPage(FCache, FPageMemo, FPageMemoEpoch, PageNo)) return Touch(PageNo, *cached);
  if (PageNo < FFirstPage || PageNo >= FPageCount) Corrupt();
  TCachedPage& p = KnownPage(FCache, FPageMemo, FPageMemoEpoch, PageNo);
  // Room behind the block for two entries: an insertion may overflow a
  // full page before it is split.
  p.Block.assign(static_cast<size_t>(FBlockSize) * 3, 0);
  ReadBlockAt(int64_t(PageNo) * kIndexPageSize, p.Block.data(), FBlockSize);
  p.Original.assign(p.Block.begin(), p.Block.begin() + FBlockSize);
  return Touch(PageNo, p);
}

TIndexFile::TCachedPage& TIndexFile::TagHeaderPage(int Tag) {
  const uint32_t page = FIndexVersion == xBaseIII ? 0 : FTags[static_cast<size_t>(Tag)]->Info.HeaderPage;
  if (TCachedPage* cached = FindCachedPage(FCache, FPageMemo, FPageMemoEpoch, page)) return Touch(page, *cached);
  TCachedPage& p = KnownPage(FCache, FPageMemo, FPageMemoEpoch, page);
  p.Block.assign(static_cast<size_t>(FBlockSize) * 3, 0);
  ReadBlockAt(int64_t(page) * kIndexPageSize, p.Block.data(), FBlockSize);
  p.Original.assign(p.Block.begin(), p.Block.begin() + FBlockSize);
  p.Height = (page == 0 && FIndexVersion != xBaseIII) ? kFileHeaderHeight : kHeaderHeight;
  return Touch(page, p);
}

uint32_t TIndexFile::AllocPage() {
  const uint32_t page = FAllocNext;
  if (uint64_t(page) + uint64_t(FPagesPerBlock) > 0x7FFFFFFFull) Corrupt();
  FAllocNext += static_cast<uint32_t>(FPagesPerBlock);
  TCachedPage& p = KnownPage(FCache, FPageMemo, FPageMemoEpoch, page);
  p.Block.assign(static_cast<size_t>(FBlockSize) * 3, 0);
  p.Original.clear();
  p.New = true;
  p.Dirty = true;
  Touch(page, p);
  FPageCount = std::max(FPageCount, FAllocNext);
  return page;
}

void TIndexFile::MarkDirty(uint32_t PageNo) { FCache[PageNo].Dirty = true; }

void TIndexFile::TouchTag(int Tag) {
  if (FUpdateDepth == 0) throw EDbaseError(STRING_WRITE_ERROR);
  if (Tag < 0 || Tag >= IndexCount()) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {std::string()}));
  if (FTagTouched[static_cast<size_t>(Tag)]) return;
  TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  // Splitting needs at least three entries a page.
  if (info.MaxEntries < 3) Corrupt();
  TCachedPage& header = TagHeaderPage(Tag);
  const uint8_t* h = header.Block.data();
  // The tag as it is now: another writer may have grown a new root.  A
  // header whose geometry changed is not this object's tag any more.
  if (LoadLE16(h + kIdxKeyLenOffset) != info.KeyLen || LoadLE16(h + kIdxMaxEntriesOffset) != info.MaxEntries ||
      LoadLE16(h + kIdxEntryLenOffset) != info.EntryLen)
    Corrupt();
  const uint32_t root = LoadLE32(h + kIdxRootOffset);
  if (root < FFirstPage || root >= FPageCount) Corrupt();
  info.RootPage = root;
  FTagTouched[static_cast<size_t>(Tag)] = true;
  FTagLeafLevel[static_cast<size_t>(Tag)] = -1;
}

void TIndexFile::SetTagRoot(int Tag, uint32_t Root) {
  FTags[static_cast<size_t>(Tag)]->Info.RootPage = Root;
  TCachedPage& header = TagHeaderPage(Tag);
  uint8_t* h = header.Block.data();
  StoreLE32(h + kIdxRootOffset, Root);
  if (FIndexVersion == xBaseVII && FBlockSize >= 256) {
    StoreLE32(h + 248, Root);
    StoreLE32(h + 252, Root);
  }
  header.Dirty = true;
  FTagChanged[static_cast<size_t>(Tag)] = true;
}

bool TIndexFile::PageInner(int Tag, const uint8_t* Block) const {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const uint8_t* first = Block + FPageHeaderSize;
  if (FIndexVersion == xBaseIII) return LoadLE32(first) != 0;
  const uint32_t n = LoadLE32(Block);
  return n < static_cast<uint32_t>(info.MaxEntries) && LoadLE32(first + size_t(n) * size_t(info.EntryLen)) != 0;
}

// ---- paths --------------------------------------------------------------

namespace {

inline uint8_t* EntryOf(uint8_t* Block, int PageHeader, int EntryLen, int N) {
  return Block + PageHeader + size_t(N) * size_t(EntryLen);
}

// The rightmost entry of an inner page carries only its child pointer: the
// rest (other writers leave old bytes there, and some readers look at
// them) is cleared.
inline void ClearRightmost(uint8_t* Block, int PageHeader, int EntryLen) {
  const int n = static_cast<int>(LoadLE32(Block));
  std::memset(EntryOf(Block, PageHeader, EntryLen, n) + 4, 0, size_t(EntryLen) - 4);
}

}  // namespace

// Above: to the first entry above Key at every level (else the first not
// below it).
void TIndexFile::DescendTo(int Tag, const uint8_t* Key, std::vector<TStep>& Path, bool Above) {
  TouchTag(Tag);
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  Path.clear();
  uint32_t page = info.RootPage;
  for (size_t d = 0;; ++d) {
    if (d >= static_cast<size_t>(kIndexMaxDepth)) Corrupt();
    for (const TStep& s : Path)
      if (s.Page == page) Corrupt();
    uint8_t* b = CachedPage(page).Block.data();
    const uint32_t n = LoadLE32(b);
    if (n > static_cast<uint32_t>(info.MaxEntries)) Corrupt();
    const bool inner = PageInner(Tag, b);
    int lo = 0, hi = static_cast<int>(n);
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      const int c = CompareTagKeys(Tag, EntryOf(b, FPageHeaderSize, info.EntryLen, mid) + FEntryHeaderSize, Key);
      if (Above ? c <= 0 : c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    Path.push_back({page, lo});
    if (!inner) break;
    page = LoadLE32(EntryOf(b, FPageHeaderSize, info.EntryLen, lo));
    if (page == 0) Corrupt();
  }
  int& leafLevel = FTagLeafLevel[static_cast<size_t>(Tag)];
  const int leaf = static_cast<int>(Path.size()) - 1;
  if (leafLevel < 0) leafLevel = leaf;
  if (leafLevel != leaf) Corrupt();
  for (size_t i = 0; i < Path.size(); ++i) {
    TCachedPage& p = CachedPage(Path[i].Page);
    p.Height = std::max(p.Height, leaf - static_cast<int>(i));
  }
}

void TIndexFile::DescendLeftmost(int Tag, std::vector<TStep>& Path, size_t From) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t leaf = static_cast<size_t>(FTagLeafLevel[static_cast<size_t>(Tag)]);
  Path.resize(From + 1);
  for (size_t d = From; d < leaf; ++d) {
    uint8_t* b = CachedPage(Path[d].Page).Block.data();
    if (!PageInner(Tag, b)) Corrupt();
    const uint32_t child = LoadLE32(EntryOf(b, FPageHeaderSize, info.EntryLen, Path[d].Entry));
    if (child == 0) Corrupt();
    for (const TStep& s : Path)
      if (s.Page == child) Corrupt();
    uint8_t* c = CachedPage(child).Block.data();
    if (LoadLE32(c) > static_cast<uint32_t>(info.MaxEntries)) Corrupt();
    Path.push_back({child, 0});
  }
  if (PageInner(Tag, CachedPage(Path.back().Page).Block.data())) Corrupt();
}

bool TIndexFile::PathValid(const std::vector<TStep>& Path) {
  const TStep& leaf = Path.back();
  return leaf.Entry >= 0 && leaf.Entry < static_cast<int>(LoadLE32(CachedPage(leaf.Page).Block.data()));
}

bool TIndexFile::StepPath(int Tag, std::vector<TStep>& Path) {
  auto count = [this](uint32_t Page) { return static_cast<int>(LoadLE32(CachedPage(Page).Block.data())); };
  for (;;) {
    if (--FStepBudget < 0) Corrupt();
    TStep& leaf = Path.back();
    if (leaf.Entry + 1 < count(leaf.Page)) {
      ++leaf.Entry;
      return true;
    }
    int up = static_cast<int>(Path.size()) - 2;
    while (up >= 0 && Path[static_cast<size_t>(up)].Entry >= count(Path[static_cast<size_t>(up)].Page)) --up;
    if (up < 0) {
      Path.back().Entry = count(Path.back().Page);
      return false;
    }
    ++Path[static_cast<size_t>(up)].Entry;
    DescendLeftmost(Tag, Path, static_cast<size_t>(up));
    if (count(Path.back().Page) > 0) return true;
    Path.back().Entry = -1;  // an empty leaf: on to the next
  }
}

void TIndexFile::SkipBelow(int Tag, const uint8_t* Key, std::vector<TStep>& Path) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  // Inner keys may exceed their subtree (other writers leave them so): the
  // descent can land before the first key that is not below Key.
  for (;;) {
    if (PathValid(Path)) {
      uint8_t* b = CachedPage(Path.back().Page).Block.data();
      const uint8_t* k = EntryOf(b, FPageHeaderSize, info.EntryLen, Path.back().Entry) + FEntryHeaderSize;
      if (CompareTagKeys(Tag, k, Key) >= 0) return;
    }
    if (!StepPath(Tag, Path)) return;
  }
}

// ---- changing pages -------------------------------------------------------

void TIndexFile::InsertAt(int Tag, std::vector<TStep>& Path, const uint8_t* Key, int32_t RecNo) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t el = static_cast<size_t>(info.EntryLen);
  const size_t leafLevel = Path.size() - 1;
  TCachedPage& page = CachedPage(Path[leafLevel].Page);
  uint8_t* b = page.Block.data();
  const int n = static_cast<int>(LoadLE32(b));
  const int at = std::clamp(Path[leafLevel].Entry, 0, n);
  uint8_t* e = EntryOf(b, FPageHeaderSize, info.EntryLen, at);
  std::memmove(e + el, e, size_t(n - at) * el);
  std::memset(e, 0, el);
  if (FIndexVersion == xBaseIII)
    StoreLE32(e + 4, static_cast<uint32_t>(RecNo));
  else
    StoreLE32(e, static_cast<uint32_t>(RecNo));
  std::memcpy(e + FEntryHeaderSize, Key, static_cast<size_t>(info.KeyLen));
  StoreLE32(b, static_cast<uint32_t>(n + 1));
  // Behind the last entry of a leaf nothing may look like a child pointer
  // (the block has room behind it for this).
  std::memset(EntryOf(b, FPageHeaderSize, info.EntryLen, n + 1), 0, el);
  page.Dirty = true;
  if (n + 1 > info.MaxEntries) SplitPage(Tag, Path, leafLevel);
}

void TIndexFile::SplitPage(int Tag, std::vector<TStep>& Path, size_t Level) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t el = static_cast<size_t>(info.EntryLen);
  const size_t blockEnd = static_cast<size_t>(FBlockSize) * 3;
  for (;;) {
    if (Path.size() >= static_cast<size_t>(kIndexMaxDepth)) Corrupt();
    const uint32_t oldNo = Path[Level].Page;
    const bool leaf = Level + 1 == Path.size();
    const int height = CachedPage(oldNo).Height;
    const uint32_t newNo = AllocPage();
    TCachedPage& oldPage = CachedPage(oldNo);
    TCachedPage& newPage = CachedPage(newNo);
    newPage.Height = height;
    uint8_t* b = oldPage.Block.data();
    uint8_t* q = newPage.Block.data();
    const int n = static_cast<int>(LoadLE32(b));
    std::vector<uint8_t> separator(static_cast<size_t>(info.KeyLen));
    if (leaf) {
      const int left = n / 2;
      const int right = n - left;
      std::memcpy(EntryOf(q, FPageHeaderSize, info.EntryLen, 0), EntryOf(b, FPageHeaderSize, info.EntryLen, left),
                  size_t(right) * el);
      StoreLE32(q, static_cast<uint32_t>(right));
      std::memcpy(separator.data(), EntryOf(b, FPageHeaderSize, info.EntryLen, left - 1) + FEntryHeaderSize,
                  separator.size());
      uint8_t* cut = EntryOf(b, FPageHeaderSize, info.EntryLen, left);
      std::memset(cut, 0, blockEnd - size_t(cut - b));
      StoreLE32(b, static_cast<uint32_t>(left));
    } else {
      // n keyed entries and n + 1 children: the left page keeps children
      // 0..c-1 (its last one as the rightmost), whose key goes up.
      const int children = n + 1;
      const int c = children / 2;
      std::memcpy(EntryOf(q, FPageHeaderSize, info.EntryLen, 0), EntryOf(b, FPageHeaderSize, info.EntryLen, c),
                  size_t(n - c + 1) * el);
      StoreLE32(q, static_cast<uint32_t>(n - c));
      ClearRightmost(q, FPageHeaderSize, info.EntryLen);
      uint8_t* last = EntryOf(b, FPageHeaderSize, info.EntryLen, c - 1);
      std::memcpy(separator.data(), last + FEntryHeaderSize, separator.size());
      std::memset(last + 4, 0, el - 4);
      uint8_t* cut = EntryOf(b, FPageHeaderSize, info.EntryLen, c);
      std::memset(cut, 0, blockEnd - size_t(cut - b));
      StoreLE32(b, static_cast<uint32_t>(c - 1));
    }
    oldPage.Dirty = true;
    if (Level == 0) {
      // A new root above: no keys yet, the old root its only child.
      const uint32_t rootNo = AllocPage();
      TCachedPage& root = CachedPage(rootNo);
      root.Height = height + 1;
      StoreLE32(EntryOf(root.Block.data(), FPageHeaderSize, info.EntryLen, 0), oldNo);
      Path.insert(Path.begin(), TStep{rootNo, 0});
      ++FTagLeafLevel[static_cast<size_t>(Tag)];
      SetTagRoot(Tag, rootNo);
      ++Level;
    }
    // The upper entry that led to the old page now carries the left half's
    // highest key; the entry behind it (which keeps the old high key) leads
    // to the new page.
    const size_t upLevel = Level - 1;
    TCachedPage& up = CachedPage(Path[upLevel].Page);
    uint8_t* u = up.Block.data();
    const int un = static_cast<int>(LoadLE32(u));
    const int pe = std::clamp(Path[upLevel].Entry, 0, un);
    uint8_t* at = EntryOf(u, FPageHeaderSize, info.EntryLen, pe);
    // The upper page stays in order whatever shape other writers gave the
    // tree: a key above the first keys of the next child (or below those of
    // its own) would otherwise put the new key out of order between its
    // neighbours, and readers refuse such a page.
    if (pe > 0) {
      const uint8_t* before = EntryOf(u, FPageHeaderSize, info.EntryLen, pe - 1) + FEntryHeaderSize;
      if (CompareTagKeys(Tag, separator.data(), before) < 0) std::memcpy(separator.data(), before, separator.size());
    }
    if (pe < un && CompareTagKeys(Tag, separator.data(), at + FEntryHeaderSize) > 0)
      std::memcpy(separator.data(), at + FEntryHeaderSize, separator.size());
    std::memmove(at + el, at, size_t(un - pe + 1) * el);
    std::memset(at, 0, el);
    StoreLE32(at, oldNo);
    std::memcpy(at + FEntryHeaderSize, separator.data(), separator.size());
    StoreLE32(at + el, newNo);
    StoreLE32(u, static_cast<uint32_t>(un + 1));
    ClearRightmost(u, FPageHeaderSize, info.EntryLen);
    up.Dirty = true;
    if (un + 1 < info.MaxEntries) return;
    Level = upLevel;
  }
}

void TIndexFile::RemoveAt(int Tag, std::vector<TStep>& Path) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t el = static_cast<size_t>(info.EntryLen);
  const size_t leafLevel = Path.size() - 1;
  TCachedPage& page = CachedPage(Path[leafLevel].Page);
  uint8_t* b = page.Block.data();
  const int n = static_cast<int>(LoadLE32(b));
  const int at = Path[leafLevel].Entry;
  if (at < 0 || at >= n) return;
  uint8_t* e = EntryOf(b, FPageHeaderSize, info.EntryLen, at);
  std::memmove(e, e + el, size_t(n - at - 1) * el);
  std::memset(EntryOf(b, FPageHeaderSize, info.EntryLen, n - 1), 0, el);
  StoreLE32(b, static_cast<uint32_t>(n - 1));
  page.Dirty = true;
  if (n - 1 == 0 && leafLevel > 0) RemoveChild(Tag, Path, leafLevel - 1);
}

void TIndexFile::RemoveChild(int Tag, std::vector<TStep>& Path, size_t Level) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t el = static_cast<size_t>(info.EntryLen);
  for (;;) {
    TCachedPage& page = CachedPage(Path[Level].Page);
    uint8_t* b = page.Block.data();
    const int n = static_cast<int>(LoadLE32(b));
    if (n == 0) {
      // Its only child is gone: the page goes too.
      if (Level > 0) {
        --Level;
        continue;
      }
      // The root: an empty tree is an empty root leaf.
      std::memset(EntryOf(b, FPageHeaderSize, info.EntryLen, 0), 0, el);
      page.Dirty = true;
      FTagLeafLevel[static_cast<size_t>(Tag)] = 0;
      Path.resize(1);
      Path[0].Entry = 0;
      FTagChanged[static_cast<size_t>(Tag)] = true;
      return;
    }
    const int pe = std::clamp(Path[Level].Entry, 0, n);
    if (pe < n) {
      uint8_t* e = EntryOf(b, FPageHeaderSize, info.EntryLen, pe);
      std::memmove(e, e + el, size_t(n - pe) * el);
    }
    // (Removing the rightmost child makes the one before it the rightmost.)
    std::memset(EntryOf(b, FPageHeaderSize, info.EntryLen, n), 0, el);
    StoreLE32(b, static_cast<uint32_t>(n - 1));
    ClearRightmost(b, FPageHeaderSize, info.EntryLen);
    page.Dirty = true;
    if (n - 1 == 0) FixLonePage(Tag, Path, Level);
    return;
  }
}

// An inner page left with a single child (no key): some readers skip such
// pages, so it takes a child from a neighbour or merges into it; a root
// with one child gives way to that child (every leaf one level higher).
void TIndexFile::FixLonePage(int Tag, std::vector<TStep>& Path, size_t Level) {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t el = static_cast<size_t>(info.EntryLen);
  const int ph = FPageHeaderSize;
  const int eh = FEntryHeaderSize;
  const size_t klen = static_cast<size_t>(info.KeyLen);
  for (;;) {
    TCachedPage& lone = CachedPage(Path[Level].Page);
    uint8_t* b = lone.Block.data();
    if (LoadLE32(b) != 0 || !PageInner(Tag, b)) return;
    const uint32_t only = LoadLE32(EntryOf(b, ph, info.EntryLen, 0));
    if (Level == 0) {
      if (only == 0 || Path.size() < 2 || Path[1].Page != only) return;
      SetTagRoot(Tag, only);
      --FTagLeafLevel[static_cast<size_t>(Tag)];
      Path.erase(Path.begin());
      continue;
    }
    TCachedPage& parent = CachedPage(Path[Level - 1].Page);
    uint8_t* u = parent.Block.data();
    const int un = static_cast<int>(LoadLE32(u));
    const int pe = std::clamp(Path[Level - 1].Entry, 0, un);
    if (un == 0) {
      // A parent with this page alone (another writer's chain): it can only
      // give way when it is the root.
      if (Level - 1 == 0) {
        --Level;
        continue;
      }
      return;
    }
    lone.Dirty = true;
    parent.Dirty = true;
    if (pe > 0) {
      // The left neighbour L and the separator between them.
      uint8_t* sepEntry = EntryOf(u, ph, info.EntryLen, pe - 1);
      const uint32_t leftNo = LoadLE32(sepEntry);
      TCachedPage& left = CachedPage(leftNo);
      uint8_t* l = left.Block.data();
      const int ln = static_cast<int>(LoadLE32(l));
      if (ln > info.MaxEntries - 2 && ln < 2) return;  // neither fits (never with three or more a page)
      left.Dirty = true;
      left.Height = std::max(left.Height, lone.Height);
      if (ln <= info.MaxEntries - 2) {
        // Merge: L's rightmost child gets the separator, the lone child
        // becomes L's rightmost; L takes this page's place.
        std::memcpy(EntryOf(l, ph, info.EntryLen, ln) + eh, sepEntry + eh, klen);
        uint8_t* tail = EntryOf(l, ph, info.EntryLen, ln + 1);
        std::memset(tail, 0, el);
        StoreLE32(tail, only);
        StoreLE32(l, static_cast<uint32_t>(ln + 1));
        StoreLE32(EntryOf(u, ph, info.EntryLen, pe), leftNo);
        std::memmove(sepEntry, sepEntry + el, size_t(un - pe + 1) * el);
        std::memset(EntryOf(u, ph, info.EntryLen, un), 0, el);
        StoreLE32(u, static_cast<uint32_t>(un - 1));
        ClearRightmost(u, ph, info.EntryLen);
        if (un - 1 > 0) return;
        Path[Level - 1].Entry = pe - 1;
        --Level;
        continue;
      }
      // Borrow: L's rightmost child moves over with the separator as its
      // key; L's last key becomes the new separator.
      uint8_t* first = EntryOf(b, ph, info.EntryLen, 0);
      std::memset(first, 0, 2 * el);
      StoreLE32(first, LoadLE32(EntryOf(l, ph, info.EntryLen, ln)));
      std::memcpy(first + eh, sepEntry + eh, klen);
      StoreLE32(first + el, only);
      StoreLE32(b, 1);
      std::memcpy(sepEntry + eh, EntryOf(l, ph, info.EntryLen, ln - 1) + eh, klen);
      std::memset(EntryOf(l, ph, info.EntryLen, ln), 0, el);
      StoreLE32(l, static_cast<uint32_t>(ln - 1));
      ClearRightmost(l, ph, info.EntryLen);
      return;
    }
    // The right neighbour R; the separator is this page's own key.
    uint8_t* ownEntry = EntryOf(u, ph, info.EntryLen, 0);
    const uint32_t rightNo = LoadLE32(EntryOf(u, ph, info.EntryLen, 1));
    TCachedPage& right = CachedPage(rightNo);
    uint8_t* r = right.Block.data();
    const int rn = static_cast<int>(LoadLE32(r));
    if (rn > info.MaxEntries - 2 && rn < 2) return;
    right.Dirty = true;
    lone.Height = std::max(lone.Height, right.Height);
    uint8_t* first = EntryOf(b, ph, info.EntryLen, 0);
    if (rn <= info.MaxEntries - 2) {
      // Merge: this page takes its child (keyed by the separator) and all
      // of R; the parent's entry for R leads here.
      std::memset(first, 0, el);
      StoreLE32(first, only);
      std::memcpy(first + eh, ownEntry + eh, klen);
      std::memcpy(first + el, EntryOf(r, ph, info.EntryLen, 0), size_t(rn + 1) * el);
      StoreLE32(b, static_cast<uint32_t>(rn + 1));
      ClearRightmost(b, ph, info.EntryLen);
      StoreLE32(EntryOf(u, ph, info.EntryLen, 1), Path[Level].Page);
      std::memmove(ownEntry, ownEntry + el, size_t(un) * el);
      std::memset(EntryOf(u, ph, info.EntryLen, un), 0, el);
      StoreLE32(u, static_cast<uint32_t>(un - 1));
      ClearRightmost(u, ph, info.EntryLen);
      if (un - 1 > 0) return;
      Path[Level - 1].Entry = 0;
      --Level;
      continue;
    }
    // Borrow: R's first child comes over as this page's rightmost; R's
    // first key becomes this page's separator.
    std::memset(first, 0, 2 * el);
    StoreLE32(first, only);
    std::memcpy(first + eh, ownEntry + eh, klen);
    StoreLE32(first + el, LoadLE32(EntryOf(r, ph, info.EntryLen, 0)));
    StoreLE32(b, 1);
    std::memcpy(ownEntry + eh, EntryOf(r, ph, info.EntryLen, 0) + eh, klen);
    uint8_t* r0 = EntryOf(r, ph, info.EntryLen, 0);
    std::memmove(r0, r0 + el, size_t(rn) * el);
    std::memset(EntryOf(r, ph, info.EntryLen, rn), 0, el);
    StoreLE32(r, static_cast<uint32_t>(rn - 1));
    ClearRightmost(r, ph, info.EntryLen);
    return;
  }
}

// ---- keys ---------------------------------------------------------------

int TIndexFile::CompareTagKeys(int Tag, const uint8_t* Key1, const uint8_t* Key2) const {
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const int c = CompareIndexKeys(info.KeyForm, FCollation, Key1, Key2, info.KeyLen);
  return info.Descending ? -c : c;
}

void TIndexFile::TagKey(int Tag, const uint8_t* Buffer, int32_t RecNo, uint8_t* Dest) {
  TTag& tag = *FTags[static_cast<size_t>(Tag)];
  MakeIndexKey(tag.Info, *tag.Parser, Buffer, RecNo, Dest);
}

bool TIndexFile::TagAccepts(int Tag, const uint8_t* Buffer, int32_t RecNo) {
  TTag& tag = *FTags[static_cast<size_t>(Tag)];
  if (!tag.ForParser) return true;
  bool isNull = false;
  const uint8_t* value = tag.ForParser->Evaluate(Buffer, RecNo, isNull);
  return !isNull && value[0] != 0;
}

// Where the walk of InsertTagKey over the run of entries equal to Key ends
// for a record number above all of them: the first entry above Key, or the
// end of the leaf before it when the two leaves' separator equals Key (a
// key not above the separator stays in the left leaf).  A descent by
// "above" finds it directly.  False where the tree leaves a doubt the walk
// settles (an empty leaf beside, a next leaf that starts with keys not
// above Key under a larger separator): the caller walks then.  Before gets
// the record number of the entry just before the place when that entry's
// key is Key, else -1.
bool TIndexFile::PlaceBehindEqualKeys(int Tag, const uint8_t* Key, std::vector<TStep>& Path, int32_t& Before) {
  DescendTo(Tag, Key, Path, true);
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  const size_t leafLevel = Path.size() - 1;
  auto block = [this](uint32_t Page) -> const uint8_t* { return CachedPage(Page).Block.data(); };
  auto count = [](const uint8_t* Block) { return static_cast<int>(LoadLE32(Block)); };
  auto entry = [this, &info](const uint8_t* Block, int N) {
    return Block + FPageHeaderSize + size_t(N) * size_t(info.EntryLen);
  };
  auto noteBefore = [&](const uint8_t* Leaf, int At) {
    Before = -1;
    if (At <= 0) return;
    const uint8_t* e = entry(Leaf, At - 1);
    if (CompareTagKeys(Tag, e + FEntryHeaderSize, Key) == 0)
      Before = static_cast<int32_t>(LoadLE32(FIndexVersion == xBaseIII ? e + 4 : e));
  };
  const uint8_t* leaf = block(Path[leafLevel].Page);
  const int n = count(leaf);
  const int at = Path[leafLevel].Entry;
  Before = -1;
  if (n == 0) return leafLevel == 0;  // an empty tree
  if (at > 0 && at < n) {
    noteBefore(leaf, at);
    return true;
  }
  if (at >= n) {
    // Behind the whole leaf.  Unless it is the last one, the next leaf lies
    // under a separator above Key; its first entry must be above Key too.
    bool last = true;
    for (size_t d = leafLevel; d-- > 0;)
      if (Path[d].Entry < count(block(Path[d].Page))) last = false;
    if (!last) {
      std::vector<TStep> next = Path;
      if (StepPath(Tag, next) &&
          CompareTagKeys(Tag, entry(block(next.back().Page), next.back().Entry) + FEntryHeaderSize, Key) <= 0)
        return false;
    }
    Path[leafLevel].Entry = n;
    noteBefore(leaf, n);
    return true;
  }
  // The first entry above Key opens this leaf; the separator between it and
  // the leaf before is the key left of the lowest step that is not a first
  // child (at most Key, by the descent).
  size_t d = leafLevel;
  while (d > 0 && Path[d - 1].Entry == 0) --d;
  if (d == 0) return true;  // the first leaf of the tree
  --d;
  const uint8_t* separator = entry(block(Path[d].Page), Path[d].Entry - 1) + FEntryHeaderSize;
  if (CompareTagKeys(Tag, separator, Key) != 0) return true;
  // Equal: the end of the leaf before, down the rightmost children.
  --Path[d].Entry;
  for (size_t level = d; level < leafLevel; ++level) {
    const uint8_t* b = block(Path[level].Page);
    if (!PageInner(Tag, b)) Corrupt();
    const uint32_t child = LoadLE32(entry(b, Path[level].Entry));
    if (child == 0) Corrupt();
    for (size_t k = 0; k <= level; ++k)
      if (Path[k].Page == child) Corrupt();
    TCachedPage& c = CachedPage(child);
    const int cn = count(c.Block.data());
    if (cn > info.MaxEntries) Corrupt();
    c.Height = std::max(c.Height, static_cast<int>(leafLevel - level - 1));
    Path[level + 1] = TStep{child, cn};
  }
  const uint8_t* previous = block(Path[leafLevel].Page);
  if (PageInner(Tag, previous)) Corrupt();
  if (Path[leafLevel].Entry == 0) return false;
  noteBefore(previous, Path[leafLevel].Entry);
  return true;
}

TIndexFile::TKeyInsertResult TIndexFile::InsertTagKey(int Tag, const uint8_t* Key, int32_t RecNo, int32_t* Holder,
                                                      bool Appending) {
  TouchTag(Tag);
  std::vector<TStep>& path = FWorkPath;
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  if (Appending && info.UniqueMode == iuNormal) {
    int32_t before = -1;
    if (PlaceBehindEqualKeys(Tag, Key, path, before)) {
      if (before == RecNo) {
        if (Holder) *Holder = before;
        return kiPresent;
      }
      InsertAt(Tag, path, Key, RecNo);
      FTagChanged[static_cast<size_t>(Tag)] = true;
      FTagFilled[static_cast<size_t>(Tag)] = true;
      return kiInserted;
    }
  }
  DescendTo(Tag, Key, path);
  auto count = [this](const std::vector<TStep>& P) { return static_cast<int>(LoadLE32(CachedPage(P.back().Page).Block.data())); };
  auto entry = [this, &info](const std::vector<TStep>& P) {
    return EntryOf(CachedPage(P.back().Page).Block.data(), FPageHeaderSize, info.EntryLen, P.back().Entry);
  };
  // The walk remembers, after a step into the next leaf, the end of the leaf
  // it left: a key may have to go there (see below).
  std::vector<TStep> endOfPrevious;
  auto advance = [&]() {
    const int n = count(path);
    if (path.back().Entry + 1 < n) {
      // Inside the leaf: no page, and nothing to remember.
      if (--FStepBudget < 0) Corrupt();
      ++path.back().Entry;
      endOfPrevious.clear();
      return true;
    }
    std::vector<TStep> before = path;
    if (!StepPath(Tag, path)) {
      endOfPrevious.clear();
      return false;
    }
    endOfPrevious = std::move(before);
    endOfPrevious.back().Entry = n;
    return true;
  };
  // Past the keys below Key (inner keys may exceed their subtree).
  while (!PathValid(path) || CompareTagKeys(Tag, entry(path) + FEntryHeaderSize, Key) < 0)
    if (!advance()) break;
  std::vector<TStep> at, atPrevious;
  bool haveAt = false;
  int32_t first = -1;
  // The run of equal keys: is the record there already, where does it go.
  // Within a leaf the entries are read straight from its block.
  uint32_t leafPage = 0;
  const uint8_t* leaf = nullptr;
  for (;;) {
    if (!leaf || path.back().Page != leafPage) {
      leafPage = path.back().Page;
      leaf = CachedPage(leafPage).Block.data();
    }
    const int n = static_cast<int>(LoadLE32(leaf));
    const int at0 = path.back().Entry;
    if (at0 < 0 || at0 >= n) break;
    const uint8_t* e = leaf + FPageHeaderSize + size_t(at0) * size_t(info.EntryLen);
    if (CompareTagKeys(Tag, e + FEntryHeaderSize, Key) != 0) break;
    const int32_t r = static_cast<int32_t>(LoadLE32(FIndexVersion == xBaseIII ? e + 4 : e));
    if (first < 0) first = r;
    if (r == RecNo) {
      if (Holder) *Holder = r;
      return kiPresent;
    }
    if (info.UniqueMode != iuNormal) break;
    if (!haveAt && static_cast<uint32_t>(r) > static_cast<uint32_t>(RecNo)) {
      at = path;
      atPrevious = endOfPrevious;
      haveAt = true;
    }
    if (at0 + 1 < n) {
      ++path.back().Entry;
      endOfPrevious.clear();
      continue;
    }
    if (!advance()) break;
  }
  if (info.UniqueMode != iuNormal && first >= 0) {
    if (Holder) *Holder = first;
    return info.UniqueMode == iuDistinct ? kiRefused : kiPresent;
  }
  if (!haveAt) {
    at = path;
    atPrevious = endOfPrevious;
  }
  // At the first entry of a leaf reached from the one before, the key may go
  // to either.  The new leaf holds only keys not below the separator of the
  // two (the key of the lowest upper entry that is not a rightmost child);
  // the old one only keys up to it.  Stale, larger separators are common.
  if (!atPrevious.empty()) {
    const uint8_t* bound = nullptr;
    for (size_t d = atPrevious.size() - 1; d-- > 0;) {
      uint8_t* b = CachedPage(atPrevious[d].Page).Block.data();
      if (atPrevious[d].Entry < static_cast<int>(LoadLE32(b))) {
        bound = EntryOf(b, FPageHeaderSize, info.EntryLen, atPrevious[d].Entry) + FEntryHeaderSize;
        break;
      }
    }
    if (!bound || CompareTagKeys(Tag, Key, bound) <= 0) at = std::move(atPrevious);
  }
  InsertAt(Tag, at, Key, RecNo);
  FTagChanged[static_cast<size_t>(Tag)] = true;
  FTagFilled[static_cast<size_t>(Tag)] = true;
  return kiInserted;
}

bool TIndexFile::RemoveTagKey(int Tag, const uint8_t* Key, int32_t RecNo) {
  std::vector<TStep> path;
  DescendTo(Tag, Key, path);
  SkipBelow(Tag, Key, path);
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  while (PathValid(path)) {
    uint8_t* b = CachedPage(path.back().Page).Block.data();
    const uint8_t* e = EntryOf(b, FPageHeaderSize, info.EntryLen, path.back().Entry);
    if (CompareTagKeys(Tag, e + FEntryHeaderSize, Key) != 0) return false;
    const int32_t r = static_cast<int32_t>(LoadLE32(FIndexVersion == xBaseIII ? e + 4 : e));
    if (r == RecNo) {
      RemoveAt(Tag, path);
      FTagChanged[static_cast<size_t>(Tag)] = true;
      return true;
    }
    if (!StepPath(Tag, path)) return false;
  }
  return false;
}

bool TIndexFile::FindTagKey(int Tag, const uint8_t* Key, int32_t* Holder) {
  std::vector<TStep> path;
  DescendTo(Tag, Key, path);
  SkipBelow(Tag, Key, path);
  if (!PathValid(path)) return false;
  const TIndexTagInfo& info = FTags[static_cast<size_t>(Tag)]->Info;
  uint8_t* b = CachedPage(path.back().Page).Block.data();
  const uint8_t* e = EntryOf(b, FPageHeaderSize, info.EntryLen, path.back().Entry);
  if (CompareTagKeys(Tag, e + FEntryHeaderSize, Key) != 0) return false;
  if (Holder) *Holder = static_cast<int32_t>(LoadLE32(FIndexVersion == xBaseIII ? e + 4 : e));
  return true;
}

}  // namespace quire
