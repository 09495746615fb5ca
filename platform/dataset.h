// TDataSet: the dataset framework's record set.
//
// A dataset presents the records of some storage as a navigable, editable
// set with a current record, field objects (platform/fields.h), data events
// for attached data sources and links (platform/data_link.h), and Before/
// After events.  The framework owns the state machine and a small ring of
// record buffers; a descendant (the storage) fills in the override points in
// the "Storage interface" section below.
//
// States and transitions (the dataset's State()):
//
//                 Open()                      Edit()
//   dsInactive --------------> dsBrowse ------------------> dsEdit
//       ^      <--------------   | ^  ^ <----------------    |
//       |         Close()        | |  |  Post() / Cancel()   | Delete()
//       |                        | |  |                      v
//       |     Insert()/Append()  | |  +-------- Delete ------+
//       |                        v |
//       |                      dsInsert  (Post() adds the record,
//       |                                 Cancel() drops it)
//       +-- Close() from any state (a pending edit is discarded)
//
//   dsSetKey is entered and left by descendants (key entry for searching).
//   dsCalcFields and dsFilter are temporary states, entered around the
//   calculation of calculated fields and around a filter test
//   (SetTempState / RestoreState); they always return to the state before.
//
//   Moving (First, Last, Next, Prior, MoveBy, GotoBookmark, RecNo) and
//   Refresh in dsEdit or dsInsert first post the record when it was modified
//   and cancel it otherwise (CheckBrowseMode).
//
// The buffer ring.  The dataset holds BufferCount record buffers for a window
// of consecutive records (as many as the largest data link asks for, at
// least one), plus one spare buffer after them.  Buffers are allocated by the
// descendant (AllocateRecordBuffer) at open and when the window grows; the
// framework never allocates while navigating.  Each buffer carries a
// bookmark and a bookmark flag the descendant stores in it:
//   bfCurrent   a record fetched from the storage
//   bfBOF/bfEOF a placeholder before the first / after the last record
//               (the buffer of an Append carries bfEOF)
//   bfInserted  a new record not yet posted
// ActiveRecord() is the window index of the current record; ActiveBuffer()
// its buffer.  Invariants (asserted after each transition in debug builds):
//   1. FBuffers holds BufferCount + 1 buffers while open;
//   2. 0 <= records in the window <= BufferCount;
//   3. the active record lies in the window (0 when it is empty);
//   4. in dsInsert the window holds at least the new record;
//   5. the buffer the fields' readers read is the active buffer in dsBrowse,
//      dsEdit and dsInsert, and none in any other state.
// The storage's own cursor is kept on the record of one buffer
// (CurrentRecord); the framework repositions it with MoveToBufferRecord,
// MoveBeforeFirst or MoveAfterLast (by the buffer's flag) before it fetches
// relative to that buffer.
//
// Errors (EDatabaseError, texts exact):
//   "Cannot perform this operation on a closed dataset"  any record operation
//       or field access while inactive
//   "Cannot perform this operation on an open dataset"   structure changes
//       (fields, field kinds) while active
//   "Cannot modify a read-only dataset"   Edit/Insert/Append/Delete when
//       CanModify() is false
//   "Dataset not in edit or insert mode"  Post/UpdateRecord in browse state,
//       or writing a field in browse state
//   "Cannot perform this operation on an empty dataset"  Delete with no record
//   "Field '%s' not found"   FieldByName of an unknown name
//   "Field '%s' must have a value"   Post with a required field null
//   "Record not found"   GotoBookmark to a record that no longer exists
//   "Circular datalinks are not allowed"   linking a dataset to itself
//
// Thread use: one thread.  Events run synchronously inside the calls.
//
// A descendant's destructor must call Close(): the base destructor cannot
// reach the descendant's overrides any more, and only drops the buffers.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/field_defs.h"
#include "platform/field_types.h"
#include "platform/fields.h"
#include "platform/variant.h"

namespace quire {

class TDataSource;
class TStream;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
};

// Data events, sent to every attached data source and its links.
enum TDataEvent : uint8_t {
  deFieldChange,      // Info: the TField* whose value changed
  deRecordChange,     // the current record changed in place (Info: TField* or 0)
  deDataSetChange,    // the window of records changed as a whole
  deDataSetScroll,    // the window scrolled; Info: buffers shifted
  deLayoutChange,     // fields or their layout changed
  deUpdateRecord,     // links write pending input into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // the dataset is about to leave the record
  deFocusControl,     // Info: the TField* to focus
};

enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Resync modes (bit set): rmExact requires the current record to be found
// again ("Record not found" otherwise); rmCenter puts it in the middle of
// the window.
enum TResyncModeFlag : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncMode = uint8_t;

enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;

enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

// A bookmark: BookmarkSize bytes copied from a record buffer; empty = none.
using TBookmark = std::vector<uint8_t>;
// A record buffer as the descendant allocates it.
using TRecordBuffer = std::unique_ptr<uint8_t[]>;

class TDataSet {
public:
  using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
  using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }

  // --- Opening and state ----------------------------------------------------
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }
  // Modified: a field was written since Edit/Insert/Append.
  bool Modified() const { return FModified; }
  virtual bool CanModify() const { return true; }
  // Whether RecNo and RecordCount are exact positions (no filter hides
  // records).
  virtual bool IsSequenced() const { return true; }

  // --- Fields ---------------------------------------------------------------
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(const std::string& Name) const { return FFields.FindField(Name); }
  TField& FieldByName(const std::string& Name) const { return FFields.FieldByName(Name); }
  // True while the field objects were created from the field definitions at
  // open (and will be destroyed at close).
  bool DefaultFields() const { return FDefaultFields; }
  // The value of the named field in the current record.
  TVariant FieldValue(const std::string& Name) const { return FieldByName(Name).Value(); }

  // --- Navigation -----------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records (negative: backward); returns how many records
  // were actually moved (negative when backward).
  int MoveBy(int Distance);
  bool Eof() const { return FEOF; }
  bool Bof() const { return FBOF; }
  // No record (and not inserting one); true while closed.
  bool IsEmpty() const;

  // Sequential number of the current record (1-based), or what the storage
  // reports; 0 when there is none.
  virtual int RecNo() const { return -1; }
  virtual void SetRecNo(int Value) {}
  virtual int RecordCount() const { return -1; }

  // --- Bookmarks ------------------------------------------------------------
  bool BookmarkAvailable() const;
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  // An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& Bookmark);
  virtual bool BookmarkValid(const TBookmark& Bookmark) { return false; }
  // -1, 0, 1; an empty bookmark sorts after any set one, two empty ones are
  // equal.  The default compares the bytes.
  virtual int CompareBookmarks(const TBookmark& A, const TBookmark& B) const;
  int BookmarkSize() const { return FBookmarkSize; }

  // --- Editing --------------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  // Descendants with states of their own (key entry) extend these.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  // Append or Insert, then SetFields, then Post.
  void AppendRecord(const std::vector<TVariant>& Values);
  void InsertRecord(const std::vector<TVariant>& Values);
  // Assigns Values to the fields in list order (an unassigned variant
  // leaves its field alone, a null clears it).  In edit or insert state;
  // starts an edit in browse state.
  void SetFields(const std::vector<TVariant>& Values);
  // Writes pending input of the links into the fields (deUpdateRecord).
  void UpdateRecord();
  // Posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();
  // Rebuilds the window around the storage's current position.
  virtual void Resync(TResyncMode Mode);

  // --- Searching (descendants provide these) ----------------------------------
  virtual bool Locate(const std::string& KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  virtual TVariant Lookup(const std::string& KeyFields, const TVariant& KeyValues, const std::string& ResultFields);
  bool FindFirst() { return FFound = SearchRecord(true, true); }
  bool FindLast() { return FFound = SearchRecord(true, false); }
  bool FindNext() { return FFound = SearchRecord(false, true); }
  bool FindPrior() { return FFound = SearchRecord(false, false); }
  bool Found() const { return FFound; }

  // --- Filtering ----------------------------------------------------------------
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilter(const std::string& Value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);

  // --- Data-aware controls ----------------------------------------------------------
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // True when DataSource leads back to this dataset (directly or through
  // masters): linking it would make a cycle.
  bool IsLinkedTo(TDataSource* DataSource) const;
  // The master's data source of a detail dataset; null by default.
  virtual TDataSource* DataSource() const { return nullptr; }

  // --- Storage access used by field objects -------------------------------------------
  // Field value access (value buffer formats in platform/fields.h).  The
  // forms without NativeFormat use the native format.
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) { return false; }
  bool GetFieldData(TField* Field, void* Buffer) { return GetFieldData(Field, Buffer, true); }
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  void SetFieldData(TField* Field, const void* Buffer) { SetFieldData(Field, Buffer, true); }
  // A text field's value where the storage holds it, when that is exactly
  // the text GetFieldData and TranslateBuffer would give (Field's
  // Transliterate honoured): Text views it (valid until the dataset moves
  // or the record changes), HasValue is what GetFieldData would return, and
  // the result is true.  False: the caller reads through GetFieldData.  The
  // default returns false.
  virtual bool GetFieldText(TField* Field, std::string_view& Text, bool& HasValue) { return false; }
  // A stream over a blob field's value; the caller frees it.  The default
  // raises "Capability not supported".
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // Converts nul-terminated text between the storage's code page and the
  // system's (ToOem: towards the storage) from Src into Dest (which may be
  // Src); returns the bytes written.  The default copies.
  virtual int Translate(const char* Src, char* Dest, bool ToOem);
  // Translate with the room of Dest given (DestCapacity bytes, the
  // terminating zero included): a conversion that makes the text longer (a
  // single-byte text into a double-byte code page) may use it, cut at a
  // whole character.  The default calls Translate when the text fits.
  virtual int TranslateBuffer(const char* Src, char* Dest, size_t DestCapacity, bool ToOem);

  // The current record's buffer; null when there is no current record.
  // (Records in the window imply the buffers: invariants 1 and 2.)
  uint8_t* ActiveBuffer() const {
    return FRecordCount == 0 ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)].get();
  }
  // The buffer whose calculated fields are being computed (dsCalcFields).
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  int CalcFieldsSize() const { return FCalcFieldsSize; }

  // --- Events ---------------------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;

  // Sends a data event to the attached data sources (Info: see TDataEvent).
  // Descendants may hook it; they pass the event on.
  virtual void DataEvent(TDataEvent Event, intptr_t Info = 0);

  // Called by TFieldDefs when definitions change outside an update.
  virtual void FieldDefsChanged() {}

protected:
  // ============ Storage interface: the descendant implements these ============
  // Opens the storage: builds the field definitions (FieldDefs().Update()),
  // creates default fields (CreateFields() when DefaultFields()), binds them
  // (BindFields(true)) and leaves its cursor before the first record.  When
  // it returns without an open cursor (CursorIsOpen() false) the open is
  // abandoned silently and the dataset stays inactive.  On an exception it
  // must release what it opened.
  virtual void OpenCursor() = 0;
  // Closes the storage: unbinds the fields (BindFields(false)) and, when
  // DefaultFields(), destroys them (DestroyFields()).
  virtual void CloseCursor() = 0;
  virtual bool CursorIsOpen() const = 0;
  // Builds FieldDefs() from the storage (called through FieldDefs().Update()).
  virtual void InitializeFieldDefs() = 0;

  // A record buffer of the descendant's layout; uninitialised memory.
  virtual TRecordBuffer AllocateRecordBuffer() = 0;
  virtual void ReleaseRecordBuffer(TRecordBuffer& Buffer) { Buffer.reset(); }

  // Fetches the record at the cursor (gmCurrent), after it (gmNext) or
  // before it (gmPrior) into Buffer, moving the cursor; fills the bookmark
  // and sets the flag bfCurrent, and computes calculated fields
  // (GetCalcFields).  grBOF/grEOF: no record in that direction (the cursor
  // stays where it was); grError: no record at the cursor.
  virtual TGetResult FetchRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void MoveBeforeFirst() = 0;
  virtual void MoveAfterLast() = 0;
  virtual void ReadBookmarkData(const uint8_t* Buffer, void* Data) const = 0;
  virtual void WriteBookmarkData(uint8_t* Buffer, const void* Data) = 0;
  virtual TBookmarkFlag ReadBookmarkFlag(const uint8_t* Buffer) const = 0;
  virtual void WriteBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) = 0;
  // Puts the cursor on the record of a bookmark (FetchRecord gmCurrent then
  // reads it).
  virtual void MoveToBookmark(const void* Bookmark) = 0;
  // Puts the cursor on the record held by Buffer.
  virtual void MoveToBufferRecord(const uint8_t* Buffer) = 0;

  // Editing.  InitializeRecord prepares a new record in Buffer.  PostRecord
  // writes the active buffer (dsEdit: the edited record, dsInsert: a new
  // one; it runs CheckRequiredFields first and leaves the cursor on the
  // record).  BeginRecordEdit locks/prepares the current record for Edit;
  // CancelRecord undoes it (and forgets a new record); DeleteCurrentRecord
  // deletes the record at the cursor.  AddRecordBuffer adds a whole buffer
  // as a new record.  The defaults of the editing points raise "Capability
  // not supported".
  virtual void InitializeRecord(uint8_t* Buffer) {}
  virtual void BeginRecordEdit() {}
  virtual void PostRecord();
  virtual void CancelRecord() {}
  virtual void DeleteCurrentRecord();
  virtual void AddRecordBuffer(uint8_t* Buffer, bool Append);

  // Zeroes the calculated-field area of Buffer.
  virtual void ClearCalculatedFields(uint8_t* Buffer) {}
  // Drops cached storage data before Refresh re-reads.
  virtual void RefreshCursor() {}
  // Runs BeforeScroll / AfterScroll.
  virtual void NotifyBeforeScroll();
  virtual void NotifyAfterScroll();
  // Used by FindFirst/FindNext/FindPrior/FindLast; the default finds nothing.
  virtual bool SearchRecord(bool Restart, bool GoForward) { return false; }

  // ============ Helpers for descendants ============
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  void SetCalcFieldsSize(int Value) { FCalcFieldsSize = Value; }
  // Creates a field object per definition (hidden definitions invisible,
  // read-only ones read-only).
  void CreateFields();
  // Binding: looks up each data field's definition (FieldNo) and checks its
  // type, assigns calculated fields their slot in the calculated-field
  // area (CalcFieldsSize).  Binding false forgets field numbers.
  void BindFields(bool Binding);
  // Gives a bound data field the storage's reader (see TFieldReader); an
  // empty reader takes it away.  Unbinding takes every reader away.
  void SetFieldReader(TField& Field, const TFieldReader& Reader) {
    Field.FReader = Reader;
    Field.FDirectRead = Reader.Read ? Field.DirectReadOfClass() : TField::drNone;
  }
  void DestroyFields();
  // Required data fields that are null raise "Field '%s' must have a value".
  void CheckRequiredFields();
  // Computes the calculated fields of Buffer: switches to dsCalcFields,
  // clears the area, runs OnCalcFields.
  void GetCalcFields(uint8_t* Buffer);
  void SetState(TDataSetState Value);
  // Enters a temporary state (dsCalcFields, dsFilter, dsNewValue) and gives
  // the previous one back for RestoreState.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  // The buffer after the last one in use: scratch a descendant may fetch
  // into without disturbing the window.
  uint8_t* SpareBuffer() const;
  // Window bookkeeping for descendants: forget where the storage cursor is
  // (the next fetch repositions it from a buffer), and put it on the
  // current record now.
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();
  // Window size (buffers for records, without the spare).
  int BufferCount() const { return FBufferCount; }
  // Records held in the window.
  int BufferedRecordCount() const { return FRecordCount; }
  int ActiveRecord() const { return FActiveRecord; }
  uint8_t* Buffer(int Index) const;
  void SetFound(bool Value) { FFound = Value; }
  // Stores Filter/Filtered without the descendant's reaction.
  void StoreFilterText(const std::string& Value) { FFilterText = Value; }
  void StoreFiltered(bool Value) { FFiltered = Value; }
  void StoreFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }

private:
  friend class TFieldDefs;
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;  // ReaderRecord

  std::string FName;
  TDataSetState FState = dsInactive;
  bool FActive = false;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FFound = false;
  TFieldDefs FFieldDefs;
  TFields FFields;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;

  // The ring: FBuffers has FBufferCount + 1 entries (the last is spare);
  // [0, FRecordCount) hold the window's records.
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;  // buffer the storage cursor is on, -1 unknown
  // What the fields' readers read (TField::ReaderRecord): the active buffer
  // in dsBrowse, dsEdit and dsInsert, null otherwise.  Kept by
  // SyncReaderBuffer after every change of the state, the window or the
  // ring, so that a field read costs one load instead of the state test and
  // the ring lookup; debug builds check it against ReaderBufferOfState.
  const uint8_t* FReaderBuffer = nullptr;
  bool FBOF = true;
  bool FEOF = true;
  uint8_t* FCalcBuffer = nullptr;

  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;

  std::vector<TDataSource*> FDataSources;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  bool FPendingLayoutChange = false;
  bool FPendingDataSetChange = false;

  void CheckActive() const;
  void CheckCanModify() const;
  void CheckInvariants() const;
  void DoOpen();
  void DoClose();
  void SetBufferCount(int Value);
  void UpdateBufferCount();
  void ReleaseBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int From, int To);
  void SetCurrentRecord(int Index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void InitRecord(uint8_t* Buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void RecoverWindow();
  void Fire(const TDataSetNotifyEvent& Event);
  void NotifyDataSources(TDataEvent Event, intptr_t Info);
  // DataEvent's work for an event someone may hear.
  [[gnu::noinline]] void DispatchDataEvent(TDataEvent Event, intptr_t Info);
  // Data link support.
  void AddDataSource(TDataSource* Source);
  void RemoveDataSource(TDataSource* Source);
  void SetActiveRecordIndex(int Index);
  const uint8_t* ReaderBufferOfState() const {
    return FState == dsBrowse || FState == dsEdit || FState == dsInsert ? ActiveBuffer() : nullptr;
  }
  void SyncReaderBuffer() { FReaderBuffer = ReaderBufferOfState(); }
};

// --- The field's reader path (declared in platform/fields.h) -----------------

inline const uint8_t* TField::ReaderRecord() const {
  if (!FDataSet) return nullptr;
  const uint8_t* b = FDataSet->FReaderBuffer;
  assert(b == FDataSet->ReaderBufferOfState());
  return b ? b + FReader.Offset : nullptr;
}

inline bool TField::ReadData(void* Buffer) const {
  if (FReader.Read)
    if (const uint8_t* record = ReaderRecord()) return FReader.Read(FReader.Context, record, Buffer);
  return GetData(Buffer);
}

// What TIntegerField::ReadValue, TLargeintField::GetAsLargeInt,
// TFloatField::GetAsFloat, TDateTimeField::GetAsDateTime and
// TBooleanField::GetAsBoolean read (null: zero, false).
inline int64_t TField::DirectInteger() const {
  switch (FDirectRead) {
    case drInt16: {
      int16_t v;
      ReadAs(v);
      return v;
    }
    case drUInt16: {
      uint16_t v;
      ReadAs(v);
      return v;
    }
    case drInt32: {
      int32_t v;
      ReadAs(v);
      return v;
    }
    default: {
      int64_t v;
      ReadAs(v);
      return v;
    }
  }
}

inline double TField::DirectDouble() const {
  double v;
  ReadAs(v);
  return v;
}

inline bool TField::DirectBoolean() const {
  uint16_t w;
  ReadAs(w);
  return w != 0;
}

}  // namespace quire
