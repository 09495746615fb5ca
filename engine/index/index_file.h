// TIndexFile: reading multi-tag (".mdx") and single-index (".ndx") files.
//
// Byte layouts are in engine/index/index_format.h.  An index file is opened
// over an open table (the table's fields compile the key and FOR
// expressions, its language driver picks the collation, its records back
// positioning by record).  Any extension but ".mdx" (in any case) opens as a
// single-index file.
//
// Use:
//
//   TIndexFile index(&table);
//   index.SetFileName("/data/people.mdx");
//   index.Open();                        // raises EDbaseIndexError, ...
//   if (index.ForceClose()) ... refused (language mismatch, no handler) ...
//   index.SetIndexName("LASTNAME");
//   index.First();
//   while (index.Next()) use(index.PhysicalRecNo(), index.CurrentKey());
//
// Trust.  Nothing read from the file is believed before it is checked: the
// header geometry (block = 512 x pages per block, entry length >= key length
// + entry header, page header + max entries x entry length + 4 <= block),
// every page number (inside the file's page region, never 0 as a child),
// every entry count (<= the maximum), the depth (at most 16 levels, every
// leaf at the depth of the first, no page twice on one path) and the key
// order of every page loaded (under the tag's collation).  A violation
// raises EDbaseIndexError "Invalid MDX file." (single-index files: "Invalid
// NDX file."), or for a character key under a language collation the
// locale-mismatch text below, and ends the operation; the file stays open
// and other tags stay usable.  Short reads at the end of the file read as
// zeros.
//
// Order.  A walk follows the file's own order: equal keys come out as the
// writer stored them.  Searches are binary within pages and tolerate inner
// keys larger than their subtree's highest key (other writers leave them):
// a search that ends past a leaf goes on into the next ones.
//
// Writing.  An object opened with SetWritable(true) maintains the file:
// keys enter and leave tags inside an update bracket (BeginUpdate ...
// CommitUpdate or CancelUpdate; engine/index/index_maintain.cpp).  Changes
// collect in memory and reach the file only at CommitUpdate, children before
// parents before headers, so a refusal or an error drops them all.
// TIndexMaintainer (engine/index/index_maintain.h) is the table's link.
//
// Sharing.  One lock byte per index file (the virtual lock byte of page 0):
// a writer holds it exclusively for its whole bracket, flush included; a
// reader holds it shared around each navigation call and first compares the
// pages it keeps (and the root) with the file, repositioning by key and
// record number when another writer changed them.
//
// Not thread-safe; one thread uses an index file and its table.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/index/collation.h"
#include "engine/index/index_format.h"
#include "engine/index/index_keys.h"
#include "engine/index/index_parser.h"
#include "engine/table/dbf_common.h"
#include "engine/table/dbf_file.h"
#include "engine/table/paged_file.h"
#include "platform/byte_order.h"

namespace quire {

inline constexpr char STRING_INVALID_NDX_FILE[] = "Invalid NDX file.";
inline constexpr char STRING_INDEX_LOCALE_ORDER[] =
    "Index \"%s\" is not in the order of collation %s: it was written under another language "
    "driver, or it is damaged.";
inline constexpr char STRING_INDEX_LOCALE_MISMATCH[] =
    "Index file \"%s\" was written under language driver %d, the table uses %d.";
inline constexpr char STRING_INDEX_KEY_FORM_UNKNOWN[] =
    "Index \"%s\" stores its keys in a form this version cannot read (key form %d).";
inline constexpr char STRING_INDEX_NO_STORED_FORM[] = "A %s value has no key form in index \"%s\" (key type %s).";

enum TIndexUniqueType { iuNormal, iuUnique, iuDistinct };

// One tag as its header describes it.
struct TIndexTagInfo {
  std::string Name;           // tag name (single-index file: the file's base name)
  uint32_t HeaderPage = 0;    // page of the tag header (0 for a single-index file)
  uint32_t RootPage = 0;
  std::string Expression;     // key expression as stored
  std::string ForExpression;  // FOR condition as stored ("" for none)
  char KeyType = 'C';         // "C" "N" "D" "I" "+" "@" "O"
  TIndexKeyForm KeyForm = kfText;
  int KeyLen = 0;
  int EntryLen = 0;
  int MaxEntries = 0;
  bool Descending = false;
  TIndexUniqueType UniqueMode = iuNormal;
};

class TIndexFile : public TPagedFile {
public:
  // ADbfFile: the open table; it must outlive this object.
  explicit TIndexFile(TDbaseFile* ADbfFile);
  ~TIndexFile() override;

  // ---- opening
  // Opens and checks the file and every tag, compiles the key and FOR
  // expressions and picks the collation.  Raises EDbaseIndexError (bad
  // structure; ForceClose() is then set), EDbaseErrorInvalidIndex (an
  // expression that does not compile), what the paged file raises.
  void Open();
  void Close();
  bool ForceClose() const { return FForceClose; }
  bool ForceReadOnly() const { return FForceReadOnly; }
  // Called when the file's language driver differs from the table's; the
  // handler may answer lsNoEdit (read it anyway) or lsBinary (compare bytes).
  // Without a handler such a file is refused (ForceClose).
  void SetOnLocaleError(TDbaseLocaleErrorEvent Value) { FOnLocaleError = std::move(Value); }

  // ---- tags
  // xBaseIII for a single-index file, xBaseIV or xBaseVII for a multi-tag one.
  TXBaseVersion IndexVersion() const { return FIndexVersion; }
  int IndexCount() const { return static_cast<int>(FTags.size()); }
  const TIndexTagInfo& Tag(int Index) const { return FTags[static_cast<size_t>(Index)]->Info; }
  // Position of the tag named AIndexName (ASCII case ignored), or -1.
  int IndexOf(const std::string& AIndexName) const;
  // Selects a tag by name (a single-index file always selects its one
  // index); an unknown name leaves the selection as it is and returns false.
  bool SetIndexName(const std::string& AIndexName);
  void SelectIndex(int Index);
  int SelectedIndex() const { return FSelected; }
  const std::string& IndexName() const;
  const TIndexTagInfo& Selected() const { return Tag(FSelected); }
  int KeyLen() const { return Selected().KeyLen; }
  char KeyType() const { return Selected().KeyType; }
  bool IsDescending() const { return Selected().Descending; }
  TIndexUniqueType UniqueMode() const { return Selected().UniqueMode; }
  const std::string& Expression() const { return Selected().Expression; }
  PCollationTable Collation() const { return FCollation; }
  // The collation's registered name ("" for binary).
  std::string CollationName() const;

  // ---- navigation over the selected tag (within the range, when one is set)
  // Before the first / after the last key; no I/O.
  void First();
  void Last();
  // One key on; false (and before-first / after-last) when there is none.
  bool Next();
  bool Prev();
  // The record number of the current key, -1 before the first or after the
  // last key.
  int32_t PhysicalRecNo() const;
  // Positions on record RecNo's key (built from the record); on the first key
  // not below it when the record is not in the tag.  Nothing for a record
  // the table does not have.
  void SetPhysicalRecNo(int32_t RecNo);
  // The current key (KeyLen bytes), null when not on a key.
  const uint8_t* CurrentKey() const;
  // Approximate positions for scroll bars (exact when every page is full).
  int64_t SequentialRecNo() const;
  void SetSequentialRecNo(int64_t RecNo);
  int64_t SequentialRecordCount();

  // ---- search (keys in stored form, KeyLen bytes)
  // stEqual: the first key equal to Key; stGreaterEqual: the first key not
  // below it; stGreater: the first key above it (all within the range).  On
  // failure stEqual keeps the position it had; the others end on the last
  // key of the range (after the last key when the range is empty).
  bool SearchKey(const uint8_t* Key, TSearchKeyType SearchType);
  // Limits walks and searches to LowKey <= key <= HighKey.  A text high key
  // compares over HighLen bytes only (0: the key length), so a prefix takes
  // in every longer key it begins.  Either key may be null (open end).
  void SetRange(const uint8_t* LowKey, const uint8_t* HighKey, int HighLen = 0);
  void CancelRange();
  bool RangeActive() const { return FRangeActive; }

  // ---- keys
  // Negative, 0 or positive in the selected tag's order (descending tags
  // reversed).
  int CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const;
  // The key of the record image Buffer in stored form (KeyLen bytes, valid
  // until the next call).  Raises what evaluation raises.
  const uint8_t* ExtractKeyFromBuffer(const uint8_t* Buffer, int32_t RecNo);
  // Whether the record belongs to the selected tag by its FOR condition.
  bool RecordInTag(const uint8_t* Buffer, int32_t RecNo);
  // A search value in stored form into Dest (KeyLen bytes).  Raises
  // EDbaseError STRING_INDEX_NO_STORED_FORM when the value's kind has none
  // for the key type (text for a numeric key, ...).
  void TextToKey(const std::string& Text, uint8_t* Dest) const;
  void NumberToKey(double Value, uint8_t* Dest) const;
  void IntegerToKey(int64_t Value, uint8_t* Dest) const;
  // A date as a day count (day 0 = 1899-12-30).
  void DateToKey(double DayCount, uint8_t* Dest) const;
  // Text form of a stored key for display: text as stored (right blanks
  // trimmed), numbers in shortest form, dates as YYYY-MM-DD.
  std::string KeyToText(const uint8_t* Key) const;

  // Exact number of keys of the selected tag within the range (walks it).
  int64_t CountKeys();

  TDbaseFile* DbfFile() const { return FDbfFile; }

  // ---- maintenance (engine/index/index_maintain.cpp)
  // Before Open: open for reading and writing (shared; the lock protocol
  // above keeps other writers and readers apart).
  void SetWritable(bool Value) { FWritable = Value; }
  bool Writable() const { return FWritable; }
  // The update bracket.  Nested brackets only count (locks are not
  // re-entrant).  BeginUpdate waits for the lock byte (EPagedFile "Error
  // while writing occurred. (Disk full?)" when it cannot be had), then reads
  // the file header and, as each tag is touched, its header again.
  // CommitUpdate writes every changed page (new pages first, then from the
  // leaves up), each changed tag header with its change counter stepped,
  // the file header with the next free page, and releases the lock; on a
  // write failure it puts back what it can of the old pages and raises.
  // CancelUpdate drops every change of the bracket and releases the lock.
  void BeginUpdate();
  // How long BeginUpdate and readers wait for the lock byte (60 s).
  void SetLockTimeout(int Milliseconds) { FLockTimeoutMs = Milliseconds; }
  void CommitUpdate();
  void CancelUpdate();
  int UpdateDepth() const { return FUpdateDepth; }
  enum TKeyInsertResult { kiInserted, kiPresent, kiRefused };
  // Adds (Key, RecNo) to tag Tag, among equal keys before the first with a
  // larger record number.  kiPresent: the entry is there already, or a
  // unique tag holds the key (Holder: the record that holds it); kiRefused:
  // a distinct tag holds the key.  Inside a bracket only.  Appending: RecNo
  // lies beyond every record the tag holds (a new record), so among equal
  // keys it goes behind the last one, found without walking them.
  TKeyInsertResult InsertTagKey(int Tag, const uint8_t* Key, int32_t RecNo, int32_t* Holder = nullptr,
                                bool Appending = false);
  // Removes the entry (Key, RecNo) from tag Tag; false when it has none.
  bool RemoveTagKey(int Tag, const uint8_t* Key, int32_t RecNo);
  // Whether tag Tag holds Key (any record); Holder gets the first one.
  bool FindTagKey(int Tag, const uint8_t* Key, int32_t* Holder = nullptr);
  // The stored key of record image Buffer for tag Tag (KeyLen bytes).
  void TagKey(int Tag, const uint8_t* Buffer, int32_t RecNo, uint8_t* Dest);
  // Whether tag Tag's FOR expression accepts the record.
  bool TagAccepts(int Tag, const uint8_t* Buffer, int32_t RecNo);
  int CompareTagKeys(int Tag, const uint8_t* Key1, const uint8_t* Key2) const;

private:
  struct TLevel {
    uint32_t PageNo = 0;
    int Count = 0;
    bool Inner = false;
    int EntryNo = 0;
    int32_t MaxRecNo = 0;  // a leaf's highest record number; -1: one is below 1
    // The page's bytes: Block, or the page's place in the read-ahead window
    // (copied into Block before the window is read over).  Null: none read.
    const uint8_t* Data = nullptr;
    std::vector<uint8_t> Block;
    TLevel() = default;
    TLevel(TLevel&&) noexcept = default;  // Block's bytes stay where they are
    TLevel& operator=(TLevel&&) noexcept = default;
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;
    // A copy that holds the page's bytes itself (BlockSize of them).
    TLevel OwnCopy(size_t BlockSize) const;
  };
  struct TTag {
    TIndexTagInfo Info;
    std::unique_ptr<TDbaseIndexParser> Parser;
    std::unique_ptr<TDbaseIndexParser> ForParser;
    int LeafDepth = -1;  // levels below the root down to the leaves; -1 unknown
    uint8_t Counter = 0;  // the change counter as last read (multi-tag files)
    uint64_t SeenGeneration = 0;  // this process's generation the tag was last validated against
    // Held exclusively: the pages found in order since this process last
    // changed the file (at CheckedGeneration), by page number: a leaf's
    // MaxRecNo, 1 for an inner page, 0 not checked.
    std::vector<int32_t> CheckedPages;
    uint64_t CheckedGeneration = 0;
    uint64_t CheckedEpoch = 0;
  };
  enum TPosition { psBof, psOn, psEof };

  void OpenMdx();
  void OpenNdx();
  void ReadTagHeader(TTag& Tag, const uint8_t* Header, int HeaderLen);
  void CompileTag(TTag& Tag);
  void ChooseCollation();
  [[noreturn]] void Corrupt() const;
  [[noreturn]] void OutOfOrder() const;
  void CheckOpen() const;

  // pages (index_pages.cpp)
  bool PageInRegion(uint32_t PageNo) const;
  bool PageInFile(uint32_t PageNo);
  bool WindowHolds(uint32_t PageNo) const;
  // The block at PageNo in the read-ahead window, which is filled from
  // PageNo on when it does not hold it.  Valid until the next fill.
  const uint8_t* WindowPage(uint32_t PageNo);
  // Points Level at the block of PageNo (zeros past the end of the file):
  // in the window when it holds it (or ReadAhead fills it), else read into
  // the level's own Block.
  void ReadLevel(TLevel& Level, uint32_t PageNo, bool ReadAhead);
  // Reads Count bytes from page PageNo on into Dest, zeros past the end of
  // the file.
  void ReadPagesAt(uint32_t PageNo, uint8_t* Dest, int64_t Count);
  // Takes the entry count and the page's kind from Level's bytes; false
  // when the count is above the maximum of Info (the selected tag's).
  bool ReadPageHead(TLevel& Level, const TIndexTagInfo& Info) const;
  void DropPageWindow();
  void LoadLevel(size_t Depth, uint32_t PageNo);
  const uint8_t* EntryAt(const TLevel& Level, int N) const;
  const uint8_t* KeyAt(const TLevel& Level, int N) const { return EntryAt(Level, N) + FEntryHeaderSize; }
  uint32_t ChildAt(const TLevel& Level, int N) const;
  int32_t RecNoAt(const TLevel& Level, int N) const;
  void DescendFromRoot(bool ToLast);
  void DescendEdge(size_t Depth, bool ToLast);
  bool StepLeaf(bool Forward);
  template <class Before> void Seek(Before IsBefore);
  bool OnKey() const { return FPosition == psOn; }
  bool BelowLow(const uint8_t* Key) const;
  bool AboveHigh(const uint8_t* Key) const;
  bool PositionFirst();
  bool PositionLast();
  void CheckRecNo(int32_t RecNo) const;
  std::vector<int64_t> LevelWeights() const;
  // Shared lock around a navigation call (nesting counted), and the check
  // that what this object keeps of the selected tag is still the file's.
  class TReadBracket {
  public:
    explicit TReadBracket(TIndexFile& File) : FFile(File) { FFile.LockShared(); }
    ~TReadBracket() { FFile.UnlockShared(); }
    TReadBracket(const TReadBracket&) = delete;
    TReadBracket& operator=(const TReadBracket&) = delete;

  private:
    TIndexFile& FFile;
  };
  void LockShared();
  void UnlockShared();
  // This process's changes to the file (index_pages.cpp): a generation per
  // file, stepped by every update bracket that wrote.
  void BindGeneration();
  void StepGeneration();
  bool UnchangedByThisProcess() const;
  // The table is held exclusively: no other process writes the file.
  bool OnlyThisProcessWrites() const;
  // Which stretch of sole access this object reads in: the opening of the
  // table (or of the index file) held exclusively; 0 while other processes
  // may write.  What was learnt of the file holds only within one stretch.
  uint64_t SoleAccessEpoch() const;
  // Next/Prev inside the leaf in hand, without a page or a lock: true when
  // it moved (FPosition then tells whether it left the range).
  bool StepInLeaf(bool Forward);
  // The steps that leave the leaf (or find no run): under the read bracket.
  bool NextFromPages();
  bool PrevFromPages();
  // A forward walk's way into the next leaf while this process alone writes
  // the file and has changed nothing since the run was taken: what the way
  // through the pages does there, less its bracket and its stops.  False,
  // with nothing moved, wherever that way has more to do (the parent's last
  // child, an empty or unchecked leaf, the range's end, a record number the
  // table lacks).
  bool NextLeafAlone();
  // The run: the leaf entry Next/Prev ended on, kept for the steps that stay
  // in its leaf and for PhysicalRecNo/CurrentKey.  Only the end of Next/Prev
  // takes it; whatever else may move, reload or free the path drops it
  // first (every read and update bracket, selection, ranges, First/Last,
  // open and close).
  void TakeRun();
  // Where an entry keeps its record number: behind the child pointer in a
  // single-index file, first in a multi-tag one.
  int RecNoOffset() const { return FIndexVersion == xBaseIII ? 4 : 0; }
  // Steps of the run leave the leaf's entry number behind: dropping the run
  // (or asking where it stands) settles it.
  void DropRun() {
    if (FRunEntry) SettleRun();
    FRunEntry = FRunFirst = FRunLast = nullptr;
  }
  void SettleRun() const;
  void CheckRun() const;
  void CheckPageOrder(TLevel& Level) const;
  void CheckLoadedPage(TTag& Tag, TLevel& Level, uint32_t PageNo);
  bool WaitForLock(bool Exclusive);
  void Revalidate();

  // maintenance (index_maintain.cpp)
  struct TCachedPage {
    std::vector<uint8_t> Block;     // FBlockSize bytes plus room for two entries
    std::vector<uint8_t> Original;  // as read (empty for a new page)
    bool Dirty = false;
    bool New = false;
    int Height = 0;                 // levels above the leaves (write order)
    uint64_t Stamp = 0;             // the bracket that last used it
  };
  struct TStep {
    uint32_t Page;
    int Entry;
  };
  TCachedPage& CachedPage(uint32_t PageNo);
  TCachedPage& Touch(uint32_t PageNo, TCachedPage& Page);
  void ForgetCachedPages();  // FCache was cleared: the memo forgets it
  TCachedPage& TagHeaderPage(int Tag);
  uint32_t AllocPage();
  void TouchTag(int Tag);
  void MarkDirty(uint32_t PageNo);
  bool PageInner(int Tag, const uint8_t* Block) const;
  void DescendTo(int Tag, const uint8_t* Key, std::vector<TStep>& Path, bool Above = false);
  bool PlaceBehindEqualKeys(int Tag, const uint8_t* Key, std::vector<TStep>& Path, int32_t& Before);
  void DescendLeftmost(int Tag, std::vector<TStep>& Path, size_t From);
  bool StepPath(int Tag, std::vector<TStep>& Path);
  bool PathValid(const std::vector<TStep>& Path);
  void SkipBelow(int Tag, const uint8_t* Key, std::vector<TStep>& Path);
  void InsertAt(int Tag, std::vector<TStep>& Path, const uint8_t* Key, int32_t RecNo);
  void SplitPage(int Tag, std::vector<TStep>& Path, size_t Level);
  void RemoveAt(int Tag, std::vector<TStep>& Path);
  void RemoveChild(int Tag, std::vector<TStep>& Path, size_t Level);
  void FixLonePage(int Tag, std::vector<TStep>& Path, size_t Level);
  void SetTagRoot(int Tag, uint32_t Root);
  void WriteUpdate();
  void RestoreAfterFailure();

  TDbaseFile* FDbfFile;
  TDbaseLocaleErrorEvent FOnLocaleError;
  TXBaseVersion FIndexVersion = xUnknown;
  std::vector<std::unique_ptr<TTag>> FTags;
  int FSelected = -1;
  int FEntryHeaderSize = kMdxEntryHeaderSize;
  int FPageHeaderSize = 0;
  int FBlockSize = 0;
  int FPagesPerBlock = 1;
  uint32_t FFirstPage = 0;   // first page behind the header region
  uint32_t FPageCount = 0;   // pages the file holds (a partial last page counts)
  PCollationTable FCollation = nullptr;
  int FCollationId = 0;
  bool FForceClose = false;
  bool FForceReadOnly = false;
  bool FOpened = false;
  std::vector<TLevel> FPath;
  TLevel* FRunLeaf = nullptr;          // FPath's leaf level while a run is held
  const uint8_t* FRunEntry = nullptr;  // its current entry; null: no run
  const uint8_t* FRunFirst = nullptr;  // the first and last entries its steps may reach
  const uint8_t* FRunLast = nullptr;
  uint64_t FRunGeneration = 0;         // this process's generation when taken
  int FRunStride = 0;                  // entry length
  int FRunRecNoOffset = 0;             // of the record number in an entry
  static constexpr uint32_t kIndexWindowBytes = 64 * 1024;
  std::vector<uint8_t> FPageWindow;  // consecutive pages read ahead
  std::vector<uint8_t> FCompareBlock;  // a kept page read again to compare (Revalidate)
  uint32_t FWindowFirst = 0;         // first page in the window
  uint32_t FWindowPages = 0;         // 0: no window
  bool FReadingAhead = false;        // a forward step is loading the next leaf
  TPosition FPosition = psBof;
  bool FRangeActive = false;
  bool FHasLow = false, FHasHigh = false;
  std::vector<uint8_t> FLowKey, FHighKey;
  int FHighLen = 0;
  std::vector<uint8_t> FKeyWork;      // ExtractKeyFromBuffer's result
  std::vector<uint8_t> FRecordWork;   // a record read for positioning
  mutable int32_t FKnownRecordCount = 0;  // the table's record count as last asked
  bool FWritable = false;
  int FLockTimeoutMs = 60000;
  std::atomic<uint64_t>* FGeneration = nullptr;  // shared by the process's objects of the file
  int FReadDepth = 0;
  bool FReadLocked = false;
  uint64_t FValidatedEpoch = 0;  // the sole-access stretch the path was last compared in
  // the update bracket
  int FUpdateDepth = 0;
  bool FUpdateLocked = false;
  std::unordered_map<uint32_t, TCachedPage> FCache;
  struct TPageMemo { uint32_t PageNo = 0; uint32_t Epoch = 0; TCachedPage* Page = nullptr; };
  std::vector<TPageMemo> FPageMemo;  // FCache's pages by number modulo its size (sized by the first bracket)
  uint32_t FPageMemoEpoch = 1;       // slots of an earlier epoch are empty
  std::vector<bool> FTagTouched, FTagChanged, FTagFilled;
  std::vector<bool> FTagCounterStepped;  // held exclusively: stepped since the cache was read
  std::vector<int> FTagLeafLevel;
  uint32_t FAllocNext = 0;
  uint32_t FAllocAtBegin = 0;
  uint32_t FPageCountAtBegin = 0;
  int64_t FFileSizeAtBegin = 0;
  uint64_t FBracketStamp = 0;
  std::vector<uint32_t> FTouched;  // pages used in this bracket
  std::vector<TStep> FWorkPath;    // where InsertTagKey places a key
  bool FKeepCache = false;   // the table is open exclusively: no other writer
  bool FCacheValid = false;  // FCache holds what the file holds (between brackets)
  uint64_t FCacheEpoch = 0;  // the table's opening FCache was read in
  int64_t FStepBudget = 0;
};

// Inline, as PhysicalRecNo: walks take these at every key.
inline bool TIndexFile::Next() { return StepInLeaf(true) || NextFromPages(); }
inline bool TIndexFile::Prev() { return StepInLeaf(false) || PrevFromPages(); }

inline bool TIndexFile::StepInLeaf(bool Forward) {
  // One step inside the leaf in hand needs no page: the leaf is as it was
  // read, which is what reading it a moment earlier would have given.  Only
  // a change by this process since (its own edit, through any object) makes
  // it look again.  The run's bounds stop it at the leaf's ends, at the
  // range's ends and before a record number that needs a look at the table.
  if (Forward ? FRunEntry >= FRunLast : FRunEntry <= FRunFirst) return false;
  if (FGeneration->load(std::memory_order_relaxed) != FRunGeneration) return false;
#ifndef NDEBUG
  CheckRun();
#endif
  FRunEntry += Forward ? FRunStride : -FRunStride;
  return true;
}

// Inline: walks ask for it at every key.
inline int32_t TIndexFile::PhysicalRecNo() const {
  if (FRunEntry) return static_cast<int32_t>(LoadLE32(FRunEntry + FRunRecNoOffset));
  if (FPosition != psOn) return -1;
  const TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  const TLevel& leaf = FPath[static_cast<size_t>(tag.LeafDepth)];
  const uint8_t* entry =
      leaf.Data + FPageHeaderSize + static_cast<size_t>(leaf.EntryNo) * static_cast<size_t>(tag.Info.EntryLen);
  return static_cast<int32_t>(LoadLE32(entry + RecNoOffset()));
}

// Whether Path names a multi-tag file: the ".mdx" extension in any letter
// case.  Any other name opens as a single-index file.
bool IsMultiTagIndexFile(const std::string& Path);

// ---- building (engine/index/index_build*.cpp, index_check.cpp)
// The stored key of the record image Buffer for a tag described by Info
// whose key expression Parser compiled: Info.KeyLen bytes into Dest.
// ExtractKeyFromBuffer uses the same, so built and maintained keys agree.
// Raises what evaluation raises, EDbaseError for a result of another type.
void MakeIndexKey(const TIndexTagInfo& Info, TDbaseIndexParser& Parser, const uint8_t* Buffer, int32_t RecNo,
                  uint8_t* Dest);

}  // namespace quire
