/*
 * Implements the dataset framework's state machine and its window of record buffers on top of a
 * descendant's storage interface. Opening calls OpenCursor, sizes the ring from the links and
 * fills it. Navigation (First, Last, MoveBy, Resync) rotates entries of FBuffers so that [0,
 * FRecordCount) holds consecutive records and the entry at FRecordCount is the spare that each
 * fetch lands in. FCurrentRecord tracks which buffer the storage cursor is on, and
 * SetCurrentRecord repositions the cursor from that buffer's bookmark flag before a relative
 * fetch. Edit, Insert, Append, Post, Cancel and Delete fire the Before/After events around the
 * descendant's editing points and mostly end in Resync; changes to the window are followed by
 * SyncReaderBuffer.
 */
#include "platform/dataset.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/data_link.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

namespace {

// Runs a function when the scope ends, also by an exception ("finally").
template <typename F>
class Finally {
public:
  explicit Finally(F f) : FFunc(std::move(f)) {}
  // A count higher than at construction means the scope is unwinding. The function's own exception
  // is then swallowed so the first one keeps propagating instead of reaching std::terminate. On a
  // normal exit it propagates, hence noexcept(false).
  ~Finally() noexcept(false) {
    if (std::uncaught_exceptions() > FExceptions) {
      try {
        FFunc();
      } catch (...) {
        // The first exception wins.
      }
    } else {
      FFunc();
    }
  }
  // Not copyable, so the function runs once per scope.
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

private:
  F FFunc;
  // Snapshot taken at construction; the destructor compares the current count against it.
  int FExceptions = std::uncaught_exceptions();
};

const char* const kClosed = "Cannot perform this operation on a closed dataset";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kNotSupported = "Capability not supported";

}  // namespace

TDataSet::TDataSet() : FFieldDefs(this), FFields(this) {}

// The swap empties FDataSources before any source is told, so the loop walks a local list.
// FBuffers.clear() frees with the unique_ptr deleter rather than ReleaseRecordBuffer, because
// overrides are not reachable from a base destructor.
TDataSet::~TDataSet() {
  // Descendants close in their own destructor; here only the framework's
  // bookkeeping remains to be undone.
  std::vector<TDataSource*> sources;
  sources.swap(FDataSources);
  for (TDataSource* s : sources) {
    s->FDataSet = nullptr;
    s->UpdateState();  // their links become inactive
  }
  FBuffers.clear();
}

// Unassigned handlers are skipped.
void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

// The window's invariants; checked after each transition in debug builds.
void TDataSet::CheckInvariants() const {
#ifndef NDEBUG
  // The window rules apply only while open and with buffers allocated.
  if (!FActive || FBuffers.empty()) return;
  assert(FBufferCount >= 1);
  assert(static_cast<int>(FBuffers.size()) == FBufferCount + 1);
  assert(FRecordCount >= 0 && FRecordCount <= FBufferCount);
  assert(FRecordCount == 0 ? FActiveRecord == 0 : (FActiveRecord >= 0 && FActiveRecord < FRecordCount));
  // May equal FBufferCount, the spare's index when the window is full.
  assert(FCurrentRecord >= -1 && FCurrentRecord <= FBufferCount);
  assert(FState != dsInsert || FRecordCount > 0);
  assert(FReaderBuffer == ReaderBufferOfState());
#endif
}

void TDataSet::CheckActive() const {
  if (!FActive) throw EDatabaseError(kClosed);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

// --- Open and close -------------------------------------------------------------

void TDataSet::SetActive(bool value) {
  // Opening an open dataset or closing a closed one fires no events.
  if (value == FActive) return;
  if (value) {
    Fire(BeforeOpen);
    DoOpen();
    // A declined open (DoOpen returns with FActive still false) fires BeforeOpen only.
    if (FActive) Fire(AfterOpen);
  } else {
    Fire(BeforeClose);
    DoClose();
    Fire(AfterClose);
  }
}

void TDataSet::DoOpen() {
  // Decided before OpenCursor, so the descendant's CreateFields and the cleanup paths below agree
  // on whether the fields belong to this open.
  FDefaultFields = FFields.Count() == 0;
  FBOF = FEOF = true;
  try {
    OpenCursor();
  } catch (...) {
    if (FDefaultFields) DestroyFields();
    throw;
  }
  if (!CursorIsOpen()) {
    // The descendant chose not to open (e.g. a creation that was declined).
    if (FDefaultFields) DestroyFields();
    return;
  }
  // Set before the window is built so that CheckInvariants in SetBufferCount checks it. The state
  // stays dsInactive until SetState below, so SetBufferCount does not fill on its own and the fill
  // happens here.
  FActive = true;
  try {
    UpdateBufferCount();
    if (FBuffers.empty()) SetBufferCount(1);
    ClearBuffers();
    // The first fetch activates the window and the rest fill it up to BufferCount. ActivateBuffers
    // clears FBOF, so it is set again: a freshly opened dataset sits on its first record.
    GetNextRecord();
    GetNextRecords();
    FBOF = true;
  } catch (...) {
    // Undone in reverse order. CloseCursor's own exception is dropped so that the original one is
    // rethrown.
    FActive = false;
    try {
      CloseCursor();
    } catch (...) {
    }
    ReleaseBuffers();
    if (FDefaultFields) DestroyFields();
    throw;
  }
  SetState(dsBrowse);
}

void TDataSet::DoClose() {
  if (FState == dsEdit || FState == dsInsert) {
    try {
      CancelRecord();
    } catch (...) {
      // A pending edit is discarded whatever the storage says.
    }
  }
  // Inactive before CloseCursor runs; in dsInactive ReaderBufferOfState gives null.
  FActive = false;
  SetState(dsInactive);
  // The buffers are released even when CloseCursor throws; its exception propagates after the
  // cleanup.
  Finally cleanup([this] {
    ReleaseBuffers();
    FModified = false;
  });
  CloseCursor();
}

// --- The buffer ring --------------------------------------------------------------

void TDataSet::ReleaseBuffers() {
  // Each buffer goes back through the descendant's ReleaseRecordBuffer. FCurrentRecord -1 marks
  // the cursor position as unknown.
  for (TRecordBuffer& b : FBuffers) ReleaseRecordBuffer(b);
  FBuffers.clear();
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FCalcBuffer = nullptr;
  SyncReaderBuffer();
}

void TDataSet::SetBufferCount(int value) {
  if (value < 1) value = 1;
  // The same size with buffers present is a no-op; with none, allocation follows.
  if (value == FBufferCount && !FBuffers.empty()) return;
  if (FBuffers.empty()) {
    // First allocation: the window plus the spare.
    for (int i = 0; i <= value; ++i) FBuffers.push_back(AllocateRecordBuffer());
    FBufferCount = value;
    SyncReaderBuffer();
    return;
  }
  if (value > FBufferCount) {
    while (static_cast<int>(FBuffers.size()) < value + 1) FBuffers.push_back(AllocateRecordBuffer());
    FBufferCount = value;
    SyncReaderBuffer();
    // During DoOpen the state is still dsInactive, so the caller fills instead.
    if (FActive && FState != dsInactive) {
      // Fill the larger window behind the current record.
      GetNextRecords();
    }
  } else {
    // Shrink: keep the current record inside the window.
    if (FActiveRecord >= value) {
      // Example: value 2, FRecordCount 5, FActiveRecord 3. drop = 2, and the rotate of the first
      // five gives [b2,b3,b4,b0,b1] with FRecordCount 3 and active 1. The cap below keeps b2 and
      // b3, b4 becomes the spare, and b0, b1 are released.
      int drop = FActiveRecord - value + 1;
      std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.begin() + FRecordCount);
      FRecordCount -= drop;
      FActiveRecord -= drop;
    }
    if (FRecordCount > value) FRecordCount = value;
    SyncReaderBuffer();
    while (static_cast<int>(FBuffers.size()) > value + 1) {
      ReleaseRecordBuffer(FBuffers.back());
      FBuffers.pop_back();
    }
    FBufferCount = value;
    // Buffers moved, so the cursor's buffer is unknown; the next fetch repositions it.
    FCurrentRecord = -1;
  }
  CheckInvariants();
}

// The largest BufferCount any link asks for, or 1 without links.
void TDataSet::UpdateBufferCount() {
  int wanted = 1;
  for (TDataSource* s : FDataSources)
    for (TDataLink* l : s->FLinks) wanted = std::max(wanted, l->BufferCount());
  SetBufferCount(wanted);
}

// Empties the window but keeps its buffers allocated.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = true;
  SyncReaderBuffer();
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = FEOF = false;
  SyncReaderBuffer();
}

// Takes the buffer at From out of the ring and puts it back at To; the
// buffers between shift by one.
void TDataSet::MoveBuffer(int from, int to) {
  // Example: from 0 to 3 rotates [0,4) left, so buffers 1..3 move down and old 0 lands at 3. From
  // 3 to 0, old 3 goes first and 0..2 move up.
  if (from == to) return;
  auto b = FBuffers.begin();
  if (from + 1 == to || to + 1 == from) {
    // Neighbours (a one-record window and its spare): a swap.
    std::swap(FBuffers[static_cast<size_t>(from)], FBuffers[static_cast<size_t>(to)]);
    SyncReaderBuffer();
    return;
  }
  if (from < to)
    std::rotate(b + from, b + from + 1, b + to + 1);
  else
    std::rotate(b + to, b + from, b + from + 1);
  SyncReaderBuffer();
}

void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  // The flag chooses how to reach the buffer's record: by its own data for fetched or inserted
  // records, by moving to an end for placeholders.
  uint8_t* buffer = FBuffers[static_cast<size_t>(index)].get();
  switch (ReadBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: MoveToBufferRecord(buffer); break;
    case bfBOF: MoveBeforeFirst(); break;
    case bfEOF: MoveAfterLast(); break;
  }
  // Recorded only after the reposition succeeded; if it throws, the old index stays.
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  // SetCurrentRecord's and MoveBuffer's common cases are taken here: this
  // is every step of a scan.
  if (FRecordCount > 0 && FCurrentRecord != FRecordCount - 1) SetCurrentRecord(FRecordCount - 1);
  // Fetched into the spare; on failure the window is untouched but the cursor's buffer is
  // forgotten.
  TGetResult r = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)].get(), gmNext, true);
  if (r != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
    SyncReaderBuffer();
  } else if (FRecordCount == 1) {
    std::swap(FBuffers[0], FBuffers[1]);  // a one-record window and its spare
    SyncReaderBuffer();
  } else {
    // Example: FRecordCount 3 gives [r1,r2,new,r0], with r0 as the new spare. FActiveRecord is not
    // adjusted, so the same index now names the following record; MoveBy sets it.
    MoveBuffer(0, FRecordCount);  // the oldest buffer becomes the spare
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // Fetches relative to the first record in the window.
  if (FRecordCount > 0) SetCurrentRecord(0);
  TGetResult r = FetchRecord(FBuffers[static_cast<size_t>(FRecordCount)].get(), gmPrior, true);
  if (r != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // When full, [r0,r1,r2,new] becomes [new,r0,r1,r2] and r2 drops into the spare slot. Only a
    // growing window moves FActiveRecord along with its record.
    MoveBuffer(FRecordCount, 0);  // the fetched record goes in front
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
      SyncReaderBuffer();
    }
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

uint8_t* TDataSet::SpareBuffer() const {
  if (FBuffers.empty()) return nullptr;
  // Index FRecordCount: the last buffer only while the window is full.
  return FBuffers[static_cast<size_t>(FRecordCount)].get();
}

uint8_t* TDataSet::Buffer(int index) const {
  if (index < 0 || index >= static_cast<int>(FBuffers.size())) return nullptr;
  return FBuffers[static_cast<size_t>(index)].get();
}

void TDataSet::SetActiveRecordIndex(int index) {
  if (index >= 0 && index < FRecordCount && index != FActiveRecord) {
    FActiveRecord = index;
    SyncReaderBuffer();
  }
}

// --- Navigation ----------------------------------------------------------------------

void TDataSet::First() {
  // A pending edit is posted or cancelled before BeforeScroll.
  CheckBrowseMode();
  NotifyBeforeScroll();
  {
    // The end flag and deDataSetChange go out even when a fetch throws, so links redraw whatever
    // the window holds.
    Finally done([this] {
      FBOF = true;
      DataEvent(deDataSetChange);
    });
    ClearBuffers();
    // ClearBuffers left FRecordCount 0, so GetNextRecord skips SetCurrentRecord and fetches the
    // first record.
    MoveBeforeFirst();
    GetNextRecord();
    GetNextRecords();
  }
  CheckInvariants();
  NotifyAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  NotifyBeforeScroll();
  {
    Finally done([this] {
      FEOF = true;
      DataEvent(deDataSetChange);
    });
    ClearBuffers();
    MoveAfterLast();
    GetPriorRecord();
    GetPriorRecords();
  }
  CheckInvariants();
  NotifyAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  // Distance 0, or moving towards an end already reached, returns 0 without scroll events.
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    NotifyBeforeScroll();
    FBOF = FEOF = false;
    int scroll = 0;
    // The scroll event goes out however the move ends (a try block rather
    // than a Finally: this runs once per record of a scan).
    try {
      while (distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
          SyncReaderBuffer();
        } else {
          // Only a fetch into a full window shifts buffers. Example: a full 3-record window with
          // active 2 and MoveBy(2) fetches twice, giving scroll -2, which links receive as Info.
          bool full = FRecordCount >= FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (full) --scroll;
          // GetNextRecord leaves FActiveRecord alone; the new last record becomes active.
          FActiveRecord = FRecordCount - 1;
          SyncReaderBuffer();
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
          SyncReaderBuffer();
        } else {
          bool full = FRecordCount >= FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full) ++scroll;
          FActiveRecord = 0;
          SyncReaderBuffer();
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      try {
        DataEvent(deDataSetScroll, scroll);
      } catch (...) {
        // The first exception wins.
      }
      throw;
    }
    DataEvent(deDataSetScroll, scroll);
    CheckInvariants();
    NotifyAfterScroll();
  }
  return moved;
}

bool TDataSet::IsEmpty() const {
  if (!FActive) return true;
  // In dsInsert the window holds the new record, so the dataset is not empty.
  return FRecordCount == 0 && FState != dsInsert;
}

void TDataSet::NotifyBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::NotifyAfterScroll() { Fire(AfterScroll); }

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();
  if (FBuffers.empty()) return;
  // Fetched into the spare; the window changes only once a record is found.
  uint8_t* spare = FBuffers[static_cast<size_t>(FRecordCount)].get();
  // rmExact needs the record at the cursor. Otherwise current, next and prior are tried in turn,
  // and finding none means there are no records left to show.
  if (mode & rmExact) {
    CursorPosChanged();
    if (FetchRecord(spare, gmCurrent, true) != grOK) throw EDatabaseError("Record not found");
  } else if (FetchRecord(spare, gmCurrent, false) != grOK && FetchRecord(spare, gmNext, false) != grOK &&
             FetchRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The number of records to place before the current one. With rmCenter and 5 buffers that is 2,
  // with 4 buffers 1; otherwise it keeps its old index.
  int count = (mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  // The found record moves from the spare to index 0 as the window's only record.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  Finally done([this] { DataEvent(deDataSetChange); });
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
  CheckInvariants();
}

// --- Bookmarks -------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  // Only fetched records (bfCurrent) carry a bookmark; placeholders and unposted records do not,
  // nor does a storage with BookmarkSize 0.
  return FActive && (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && FRecordCount > 0 &&
         FBookmarkSize > 0 && ReadBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark b(static_cast<size_t>(FBookmarkSize));
  ReadBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // Checked before CheckBrowseMode, so an empty bookmark does not post or cancel an edit.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // The descendant reads FBookmarkSize bytes from it.
  if (static_cast<int>(bookmark.size()) != FBookmarkSize)
    throw EDatabaseError("Invalid bookmark");
  NotifyBeforeScroll();
  MoveToBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  NotifyAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  // With equal common bytes the shorter sorts first: {1,2} against {1,2,0} gives -1.
  if (c == 0) c = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// --- Editing ----------------------------------------------------------------------------

void TDataSet::InitRecord(uint8_t* buffer) {
  InitializeRecord(buffer);
  ClearCalculatedFields(buffer);
  // Insert and Append may replace this flag afterwards.
  WriteBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckActive();
  // Editing an empty dataset starts an insert instead.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // The cursor is put on the record before BeginRecordEdit, so the descendant prepares that
  // record.
  UpdateCursorPos();
  BeginRecordEdit();
  FModified = false;
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  NotifyBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    Fire(OnNewRecord);
  } catch (...) {
    // The new record is dropped; the window shows what it showed before.
    UpdateCursorPos();
    try {
      CancelRecord();
    } catch (...) {
    }
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Reset after OnNewRecord, so defaults written there do not count as changes; CheckBrowseMode
  // then cancels an untouched new record.
  FModified = false;
  CheckInvariants();
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  NotifyAfterScroll();
}

void TDataSet::Insert() {
  CheckActive();
  BeginInsertAppend();
  // The storage cursor stays on the record the new one is inserted before;
  // Cancel comes back to it.
  UpdateCursorPos();
  // Empty when there is no fetched current record.
  TBookmark oldCurrent = GetBookmark();
  // Example: FRecordCount 3, active 1: [r0,r1,r2,s] becomes [r0,s,r1,r2]. With BufferCount 3, r2
  // now sits in the spare slot.
  MoveBuffer(FRecordCount, FActiveRecord);
  CursorPosChanged();
  try {
    uint8_t* buffer = FBuffers[static_cast<size_t>(FActiveRecord)].get();
    InitRecord(buffer);
    if (FRecordCount == 0)
      WriteBookmarkFlag(buffer, bfBOF);  // nothing to come back to but the start
    else if (!oldCurrent.empty())
      WriteBookmarkData(buffer, oldCurrent.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
    SyncReaderBuffer();
    FBOF = FEOF = false;
  } catch (...) {
    RecoverWindow();
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  CheckActive();
  BeginInsertAppend();
  ClearBuffers();
  try {
    uint8_t* buffer = FBuffers[0].get();
    InitRecord(buffer);
    // bfEOF makes a reposition to this buffer move after the last record.
    WriteBookmarkFlag(buffer, bfEOF);
    FRecordCount = 1;
    SyncReaderBuffer();
    FBOF = false;
    FEOF = false;
    // ClearBuffers forgot the cursor, so the first prior fetch repositions after the last record.
    // Each fetch puts an earlier record in front and moves FActiveRecord along, leaving the new
    // record last.
    GetPriorRecords();
    // The prior fetches left the cursor on a stored record; it goes back after the last one.
    MoveAfterLast();
    FCurrentRecord = FActiveRecord;  // the cursor is after the last record: the append buffer's place
  } catch (...) {
    RecoverWindow();
    throw;
  }
  EndInsertAppend();
}

// After a failure half-way through building a new record: show the records
// around the storage cursor again.
void TDataSet::RecoverWindow() {
  try {
    ClearBuffers();
    // If rebuilding fails as well, an empty window is left.
    Resync(0);
  } catch (...) {
    ClearBuffers();
  }
}

void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
  Append();
  // If SetFields throws, the record stays in dsInsert unposted.
  SetFields(values);
  Post();
}

void TDataSet::InsertRecord(const std::vector<TVariant>& values) {
  Insert();
  SetFields(values);
  Post();
}

void TDataSet::SetFields(const std::vector<TVariant>& values) {
  if (FState != dsEdit && FState != dsInsert) Edit();
  // Extra values are ignored; fields beyond the values keep theirs.
  size_t n = std::min(values.size(), static_cast<size_t>(FFields.Count()));
  for (size_t i = 0; i < n; ++i)
    if (!values[i].IsEmpty()) FFields[static_cast<int>(i)].SetValue(values[i]);
}

void TDataSet::UpdateRecord() {
  CheckActive();
  // dsSetKey is accepted here, but the base Post below returns for it after this event.
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) throw EDatabaseError(kNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  // If it throws, the state and FModified stay as they were.
  PostRecord();
  FModified = false;
  SetState(dsBrowse);
  // PostRecord left the cursor on the record, so the window is rebuilt around it.
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // For an inserted record this is the record it was inserted before, so Resync shows it again
  // after CancelRecord.
  UpdateCursorPos();
  CancelRecord();
  FModified = false;
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted new record or key entry just cancels it.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  if (FState == dsEdit) Cancel();  // the pending changes go with the record
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  NotifyBeforeScroll();
  UpdateCursorPos();
  DeleteCurrentRecord();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  NotifyAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // The cursor is set on the current record before the cache drop, so Resync finds it or a
  // neighbour.
  UpdateCursorPos();
  RefreshCursor();
  Resync(0);
  Fire(AfterRefresh);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

// The defaults raise errors, so a storage without these capabilities need not override them.
void TDataSet::PostRecord() { throw EDatabaseError(kNotSupported); }
void TDataSet::DeleteCurrentRecord() { throw EDatabaseError(kNotSupported); }
void TDataSet::AddRecordBuffer(uint8_t*, bool) { throw EDatabaseError(kNotSupported); }

void TDataSet::SetFieldData(TField*, const void*, bool) { throw EDatabaseError(kNotSupported); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  throw EDatabaseError(kNotSupported);
}

int TDataSet::Translate(const char* src, char* dest, bool) {
  if (!src || !dest) return 0;
  size_t n = std::strlen(src);
  // memmove copies the terminator too and allows overlap; the same pointer copies nothing but
  // still returns the length.
  if (src != dest) std::memmove(dest, src, n + 1);
  return static_cast<int>(n);
}

int TDataSet::TranslateBuffer(const char* src, char* dest, size_t capacity, bool toOem) {
  if (!src || !dest || capacity == 0) return 0;
  // Example: capacity 4 takes "abc" (3 bytes plus the zero) but not "abcd", which yields an empty
  // dest and 0.
  if (std::strlen(src) < capacity) return Translate(src, dest, toOem);
  dest[0] = '\0';
  return 0;
}

bool TDataSet::Locate(const std::string&, const TVariant&, TLocateOptions) {
  throw EDatabaseError(kNotSupported);
}

TVariant TDataSet::Lookup(const std::string&, const TVariant&, const std::string&) {
  throw EDatabaseError(kNotSupported);
}

// --- Filter --------------------------------------------------------------------------------

void TDataSet::SetFilter(const std::string& value) {
  if (value == FFilterText) return;
  FFilterText = value;
  // A filter text matters only while filtering is on.
  if (FActive && FFiltered) Refresh();
}

void TDataSet::SetFiltered(bool value) {
  if (value == FFiltered) return;
  FFiltered = value;
  if (FActive) Refresh();
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  if (value == FFilterOptions) return;
  FFilterOptions = value;
  if (FActive && FFiltered) Refresh();
}

}  // namespace quire
