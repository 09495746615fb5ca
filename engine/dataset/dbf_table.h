// TDbaseTable: one dBase table as a dataset of the framework
// (platform/dataset.h).
//
// The dataset owns the table file (TDbaseFile) and one cursor (TDbaseCursor:
// physical order) while open.  Field values are decoded from the raw record
// image on every access, through a reader per column prepared at open from
// the table file's codec (see PrepareFieldReaders); text is converted
// between the table's code page and the system's ANSI code page (Translate),
// and viewed in the record when no conversion applies.
//
// Record buffer (every buffer the framework holds for this dataset, and the
// dataset's scratch buffer), host byte order, never written to disk as such:
//
//   offset            size          field
//   ----------------  ------------  ------------------------------------------
//   0                 4             physical record number (int32); also the
//                                   bookmark: BookmarkSize is 4
//   4                 1             bookmark flag (TBookmarkFlag)
//   5                 8             sequential record number (int64) of the
//                                   cursor when the record was fetched
//   13                RecordSize    the record image exactly as on disk,
//                                   starting with the deletion flag ("*" =
//                                   deleted, " " = live)
//   13 + RecordSize   CalcSize      calculated fields: per field a presence
//                                   byte (0 = no value) and its value buffer
//   ...               25            spare tail
//
// Opening (OpenCursor): resolves FilePath + TableName (creating a missing
// table first with OpenMode omAutoCreate or omTemporary, unless
// BeforeAutoCreate declines; see CreateTable), opens the table file
// read-only when ReadOnly, exclusively when Exclusive, shared read-write
// otherwise; takes TableLevel and LanguageID from the table; builds the field
// definitions (duplicate names become NAME2, NAME3, ...; the lock field is
// hidden, autoincrement fields are read-only); decides the translation mode
// (OnLanguageWarning chooses when the table's code page cannot be
// converted); positions before the first record.  Any failure closes
// everything again and is raised.
//
// Browsing: deleted records are skipped unless ShowDeleted; while Filtered,
// records pass only when the Filter expression (a logical dBase expression
// over the fields, compiled by TDbaseParser) holds and OnFilterRecord
// accepts them.  A Filter text is compiled when assigned to an open table
// (one that does not compile raises the parser's error and the old filter
// stays) and at open (one that does not compile then is dropped).  RecNo is the sequential record number,
// PhysicalRecNo the record's number in the file, RecordCount the table's
// record count (deleted records included; ExactRecordCount counts what the
// dataset shows).
//
// Editing: Edit locks the record in the table file (another opener holding
// it: "Record locked.", the dataset stays browsing); Post writes it and
// releases the lock, Cancel releases it without writing.  New records
// (Insert and Append alike) are added at the end of the table.  Delete
// flags the record deleted ("*") and writes it; Undelete recalls it.  Memo
// values are read and written through blob streams (CreateBlobStream) and
// stored in the memo file at Post; a value not yet posted belongs to its
// record and is never replaced by reading another record's value (a link
// showing several rows), and it ends where its last writer left its stream
// (engine/dbf_blob_stream.h).
//
// Fetching restores the state and the cursor on every way out: a filter
// that raises (a division by an empty field) leaves the dataset browsing
// where it was.
//
// Index order, index definitions, ranges, key entry and key search,
// Locate/Lookup through an index and the master link: see the section
// "Indexes, ranges and key search" below (engine/dataset/dbf_table_index.cpp).
//
// One thread; the table file may be shared with other processes through the
// paged file's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbf_blob_stream.h"
#include "engine/dataset/dbf_index_defs.h"
#include "engine/table/dbf_common.h"
#include "engine/dataset/dbf_cursor.h"
#include "engine/index/index_file.h"
#include "engine/table/dbf_file.h"
#include "engine/expr/expr_dbase_parser.h"
#include "engine/memo/memo_file.h"
#include "platform/dataset.h"

namespace quire {

class TStream;
class TDataSource;
class TDbaseMasterLink;
class TIndexCursor;

enum TDbaseOpenMode { omNormal, omAutoCreate, omTemporary };
enum TDbaseStorage { stoMemory, stoFile };
enum TDbaseTranslationMode { tmNoneAvailable, tmNoneNeeded, tmSimple, tmAdvanced };
enum TDbaseLanguageAction { laReadOnly, laForceOEM, laForceANSI, laDefault };

enum TDbaseBatchMode { bmAppend, bmUpdate, bmAppendUpdate, bmDelete, bmCopy };
enum TDbaseBatchOption : uint32_t { boUsePhysicalFieldNo = 1 };
using TDbaseBatchOptions = uint32_t;

class TDbaseTable;

using TBeforeAutoCreateEvent = std::function<void(TDbaseTable& Dbf, bool& DoCreate)>;
// Src and Dest are nul-terminated 8-bit texts; the result is the length
// written, -1 for "the length of the text in Dest".
using TTranslateEvent = std::function<int(TDbaseTable& Dbf, const char* Src, char* Dest, bool ToOem)>;
using TLanguageWarningEvent = std::function<void(TDbaseTable& Dbf, TDbaseLanguageAction& Action)>;

// The directory relative table paths are resolved against (with a trailing
// "/"); the executable's directory unless replaced.
extern std::string (*TableBasePath)();

class TDbaseTable : public TDataSet {
public:
  TDbaseTable();
  ~TDbaseTable() override;

  // --- Where the table is ---------------------------------------------------
  const std::string& TableName() const { return FTableName; }
  // Keeps the file-name part; a directory part is applied as FilePath.
  void SetTableName(const std::string& Value);
  // As assigned, with a trailing delimiter when not empty.
  const std::string& FilePath() const { return FRelativePath; }
  // Only while closed ("Cannot perform this operation on an open dataset").
  // A full path ("/x", "C:\x", "\\server\x") is taken as it is; a relative
  // one is completed against TableBasePath().
  void SetFilePath(const std::string& Value);
  const std::string& FilePathFull() const { return FAbsolutePath; }
  void SetFilePathFull(const std::string& Value) { SetFilePath(Value); }
  const std::string& AbsolutePath() const { return FAbsolutePath; }

  // --- Index order ---------------------------------------------------------------
  // The active index: a tag of the production index, or the path of an
  // index file (".ndx", ".mdx"; relative to the table's directory).  Empty:
  // physical order.  Setting it on an open dataset switches the order and
  // moves to the first record; an unknown name raises EDbaseError "Index
  // \"%s\" does not exist." and leaves the order as it was.  Index files
  // are kept current by the table's own writes (engine/index/
  // index_maintain.h); after a post in index order the cursor stands on the
  // record at its new key.  A file that cannot be maintained makes the
  // table refuse record writes (TDbaseFile::CheckIndexesMaintained).
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& Value);
  // Selects the tag whose key expression is exactly the field name Value
  // (ASCII case ignored); empty: physical order.  Raises as SetIndexName.
  void SetIndexFieldNames(const std::string& Value);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  // The index file of the active index, or null in physical order.
  TIndexFile* ActiveIndexFile() const { return FActiveIndex; }

  // --- Options ------------------------------------------------------------------
  int TableLevel() const { return FTableLevel; }
  // 3, 4, 5, 7 or 25, only while closed; other values are ignored.
  void SetTableLevel(int Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TDbaseOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TDbaseOpenMode Value) { FOpenMode = Value; }
  TDbaseStorage Storage() const { return FStorage; }
  void SetStorage(TDbaseStorage Value) { FStorage = Value; }
  // The file-and-lock seam the table's files go through (RealFileSystem()
  // by default; tests put doubles here).  Not owned; takes effect at the
  // next open or creation.
  void SetFileSystem(TFileSystem& Value) { FFileSystem = &Value; }
  // The table's data for stoMemory; not owned.
  TStream* UserStream() const { return FUserStream; }
  void SetUserStream(TStream* Value) { FUserStream = Value; }
  bool ShowDeleted() const { return FShowDeleted; }
  // Refreshes an open dataset.
  void SetShowDeleted(bool Value);
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling Value) { FDateTimeHandling = Value; }
  uint8_t LanguageID() const { return FLanguageID; }
  // Only while closed.
  void SetLanguageID(uint8_t Value);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  bool DisableResyncOnPost() const { return FDisableResyncOnPost; }
  void SetDisableResyncOnPost(bool Value) { FDisableResyncOnPost = Value; }
  // "Quire 1.0"; writing is accepted and ignored.
  std::string Version() const;
  void SetVersion(const std::string&) {}

  // --- While open -----------------------------------------------------------------
  TDbaseFile* DbfFile() const { return FDbfFile.get(); }
  // The table's field descriptors, null while closed.
  TDbaseFieldDefs* DbfFieldDefs() const { return FDbfFile ? &FDbfFile->FieldDefs() : nullptr; }
  TDbaseTranslationMode TranslationMode() const { return FTranslationMode; }
  std::string LanguageStr() const;
  // The code page of the table's text, 0 while closed.
  int CodePage() const { return FDbfFile ? FDbfFile->UseCodePage() : 0; }
  // The record image of the current buffer (by state), or null.
  uint8_t* GetCurrentBuffer() const;
  // The current record carries the deletion flag.
  bool IsDeleted() const;
  // Creates the table (FilePath + TableName) with the layout of
  // ADbfFieldDefs, or, when null, of FieldDefs() (derived from the
  // persistent data fields when there are none), at TableLevel with
  // LanguageID; a table with memo fields gets its memo file.  Only while
  // closed; the dataset stays closed.  A failure deletes the half-made file
  // and is raised.  Tables in memory (stoMemory) cannot be created yet.
  void CreateTable() { CreateTableEx(nullptr); }
  void CreateTableEx(TDbaseFieldDefs* ADbfFieldDefs);
  // Recalls the current deleted record: starts an edit when none is
  // running, clears the deletion flag and writes the record at once, as it
  // was when the edit locked it (changes made in the edit are written only
  // by Post); the dataset stays in edit state (post or cancel as usual).
  // Nothing for a live record.
  void Undelete();

  // ---- whole-table operations (engine/dataset/dbf_table_ops.cpp)
  // On the open dataset in browse state (EDbaseError otherwise), with the
  // table to itself (the table file's "Exclusive access is required for
  // this operation." otherwise).  Afterwards the dataset stands on its first
  // record: records are renumbered, so old bookmarks do not hold.  Return
  // the number of records removed.
  int32_t EmptyTable();
  int32_t Zap() { return EmptyTable(); }
  int32_t PackTable();
  // On the closed dataset: the table rebuilt with ADbfFieldDefs (see
  // TDbaseFile::RestructureTable), or only packed when it is null and Pack
  // is set.  Below level 7 only field types C, D, F, L, M and N are taken.
  void RestructureTable(TDbaseFieldDefs* ADbfFieldDefs, bool Pack);
  // Raises "Invalid field type '%s' for field '%s'." for a type a table
  // below level 7 must not get through restructuring.
  void CheckDbfFieldDefs(TDbaseFieldDefs* ADbfFieldDefs) const;
  // Copies every record DataSet shows (its filter, range, order and
  // ShowDeleted apply; a deleted source record stays deleted) into the
  // table FileName, which this dataset points at afterwards (closed):
  //   bmCopy    a new table at TableLevel with DataSet's fields (a table
  //             source's own layout; otherwise from its field definitions)
  //   bmAppend  appended to the existing table
  // FieldMappings lines "SOURCE=DEST" (or "NAME") pair fields by name; else
  // fields pair by position.  From a table source values travel by value
  // and text between code pages exactly (engine/table/dbf_copy.h), failing
  // with record and field named; from any other dataset field by field.
  // Autoincrement counters end above the values copied (when the
  // destination is this process's alone; shared, new values are drawn
  // instead).  A table cannot be its own destination; modes bmUpdate,
  // bmAppendUpdate and bmDelete are not supported.
  void BatchMove(TDataSet& DataSet, const std::string& FileName, bool DateTimeAsString, int Level,
                 TDbaseBatchMode Mode, TDbaseBatchOptions Options = 0,
                 const std::vector<std::string>* FieldMappings = nullptr);
  void CopyFrom(TDataSet& DataSet, const std::string& FileName, bool DateTimeAsString, int Level) {
    BatchMove(DataSet, FileName, DateTimeAsString, Level, bmCopy);
  }
  // Batch mode: no autoincrement values are assigned while it lasts.
  void BatchStart();
  void BatchUpdate();
  void BatchFinish();
  bool InCopyFrom() const { return FInCopyFrom; }
  const TPagedFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TPagedFileProgressEvent Value) { FOnProgress = std::move(Value); }
  // The table's memo file (a stand-in that reads every value as empty when
  // the file is missing); null for a table without memo fields or while
  // closed.
  TMemoFile* MemoFile() const { return FDbfFile ? FDbfFile->MemoFile() : nullptr; }

  int PhysicalRecNo() const;
  void SetPhysicalRecNo(int Value);
  int PhysicalRecordCount() const;
  // Walks the table: the records the dataset shows (ShowDeleted, filter).
  int ExactRecordCount();

  // --- Framework overrides ------------------------------------------------------------
  int RecNo() const override;
  void SetRecNo(int Value) override;
  int RecordCount() const override;
  bool IsSequenced() const override { return !Filtered(); }
  bool CanModify() const override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) const override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  // Data fields read through their column's reader (prepared at open, see
  // PrepareFieldReaders); a field of another type than its column's, and
  // NativeFormat, through the codec's general path.
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
  // Text fields (C) viewed in the record buffer when no translation applies
  // to them (the table's code page is the system's, or Transliterate is
  // off, and no OnTranslate handler).
  bool GetFieldText(TField* Field, std::string_view& Text, bool& HasValue) override;
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) override;
  int Translate(const char* Src, char* Dest, bool ToOem) override;
  int TranslateBuffer(const char* Src, char* Dest, size_t DestCapacity, bool ToOem) override;
  // The whole of Text translated as Translate does, sized by the result (a
  // memo value in a double-byte code page is shorter or longer in the
  // system's).  With OnTranslate, the text goes to the handler in chunks of
  // at most 512 bytes.
  std::string TranslateText(std::string_view Text, bool ToOem);
  // A handle on the field's cached blob stream (engine/dbf_blob_stream.h).
  // Writing modes outside edit and insert state raise "Dataset not in edit
  // or insert mode".
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  // Compiles first: a text that does not compile raises and changes nothing.
  void SetFilter(const std::string& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void Resync(TResyncMode Mode) override;
  void DataEvent(TDataEvent Event, intptr_t Info = 0) override;
  void FieldDefsChanged() override { FStoreDefs = true; }
  // Moves to the first record (from the start, in the cursor's order) whose
  // fields KeyFields (names separated by ";") hold KeyValues (one value, or
  // an array with one value per field); deleted records only with
  // ShowDeleted, and the filter applies while Filtered.  loCaseInsensitive
  // compares text ignoring case, loPartialKey lets the last text value
  // match a field that starts with it.  False (and no move) when none does.
  bool Locate(const std::string& KeyFields, const TVariant& KeyValues, TLocateOptions Options) override;
  // The values of ResultFields (one value, or an array) of the first record
  // Locate would find, without moving; null when there is none.
  TVariant Lookup(const std::string& KeyFields, const TVariant& KeyValues, const std::string& ResultFields) override;

  // --- Indexes, ranges and key search (engine/dataset/dbf_table_index.cpp) ----------------
  //
  // Index definitions: declared ones and, while open, temporary ones for
  // the production index's tags and the index files opened here.
  TDbaseIndexDefs& IndexDefs() const { return *FIndexDefs; }
  // Discovers the open table's index tags again (temporary definitions).
  void UpdateIndexDefs();
  // On the open dataset ("Cannot perform this operation on a closed
  // dataset" otherwise).  AddIndex and DeleteIndex put a dataset whose
  // active index lives in the concerned file into physical order first,
  // let the table level build or drop the index (DbaseCreateIndex,
  // DbaseDeleteIndex in engine/dataset/dbf_index_defs.h), then select the
  // active index again by name, re-apply the range and return to the
  // record it was on.  AIndexName with an extension names a single-index
  // file, otherwise a tag of the production index.  DescFields is unused.
  void AddIndex(const std::string& AIndexName, const std::string& AFields, TIndexOptions Options,
                const std::string& DescFields = std::string());
  void DeleteIndex(const std::string& AIndexName);
  // Rebuild every open index (RegenerateIndexes; check browse mode first)
  // or rewrite one index file (RepageIndexFile, CompactIndexFile: nothing
  // while closed) through the table level (DbaseRegenerateIndexes,
  // DbaseRepageIndex, DbaseCompactIndex); the active index, its range (or
  // the master's) and the record shown are put back afterwards.
  void RegenerateIndexes();
  void RepageIndexFile(const std::string& AIndexFile);
  void CompactIndexFile(const std::string& AIndexFile);
  // Opens an existing index file (".ndx", ".mdx"; relative to the table's
  // directory) for index order and searches; its tags become temporary
  // definitions.  Closing an index file the active index lives in puts the
  // dataset into physical order on the record it was on.
  void OpenIndexFile(const std::string& IndexFile);
  void CloseIndexFile(const std::string& AIndexName);
  // The tags of the production index and the file names of the other open
  // index files.
  void GetIndexNames(TStrings& Strings);
  // The names of the files matching "*.NDX" (any case) in the table's
  // directory, sorted.
  void GetAllIndexFiles(TStrings& Strings);

  // Ranges restrict the walk of the active index to LowRange <= key <=
  // HighRange (values converted by the key type, text blank-padded; with
  // KeyIsANSI text goes from the system's code page to the table's).
  // Nothing without an active index or when either bound is null.  A low
  // bound above the high one gives an empty range.  The dataset moves to its
  // first record.  A range belongs to the active index: choosing another
  // index drops it.
  void SetRange(const TVariant& LowRange, const TVariant& HighRange, bool KeyIsANSI = true);
  void SetRangePChar(const char* LowRange, const char* HighRange, bool KeyIsANSI = true);
  void CancelRange();
  bool RangeActive() const { return FRangeSet; }
  // Key entry for ranges: field assignments after SetRangeStart/SetRangeEnd
  // go into the start/end key buffer (cleared; the Edit forms keep what was
  // assigned before); ApplyRange builds the keys with the index's key
  // expression.  A bound whose buffer got no assignment is open.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  // stEqual: the first key equal to Key (false and no move when there is
  // none); stGreaterEqual / stGreater: the first key not below / above it
  // (true when one is there; otherwise the dataset ends on the last record
  // of the range).  False without an active index or for a null Key.
  bool SearchKey(const TVariant& Key, TSearchKeyType SearchType, bool KeyIsANSI = true);
  bool SearchKeyPChar(const char* Key, TSearchKeyType SearchType, bool KeyIsANSI = true);
  // Key entry for searching: SetKey clears the key buffer (EditKey keeps
  // it) and enters dsSetKey; field assignments go to the key buffer;
  // GotoKey / GotoNearest search for the key built from it (stEqual /
  // stGreaterEqual) and end key entry.  Post ends key entry as well, Cancel
  // leaves it.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  // SetKey, the values assigned to the fields of the active index's key
  // expression in the order they appear in it, GotoKey / GotoNearest.
  bool FindKey(const std::vector<TVariant>& KeyValues);
  void FindNearest(const std::vector<TVariant>& KeyValues);
  // The active index's key length, 0 without one.
  int KeySize() const;
  // The active index's comparison (descending tags reversed); 0 without one.
  int CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const;
  // The current record's key (KeySize bytes and a terminating zero) into
  // KeyBuffer; without an active index or record an empty text.
  void ExtractKey(char* KeyBuffer);
  // A value of expression type BufferType (etString: nul-terminated text in
  // the table's code page; etInteger int32; etLargeInt int64; etFloat and
  // etDateTime double) as a key of the active index, cut or blank-padded to
  // the key length; null without an active index or when no key of the
  // index can equal the value (a text longer than the key, another kind).
  // Valid until the next call.
  const uint8_t* PrepareKey(const uint8_t* Buffer, TExpressionType BufferType, int Length = -1);

  void Post() override;
  void Cancel() override;

  // --- Master/detail (engine/dataset/dbf_master_link.h) ----------------------------------
  // The master's data source; "Circular datalinks are not allowed" when
  // it leads back to this dataset.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& Value);
  TDbaseMasterLink& MasterLink() const { return *FMasterLink; }
  TDataSource* DataSource() const override { return MasterSource(); }
  // Restricts the active index to the master's current key (see
  // engine/dataset/dbf_master_link.h); nothing for a dataset without a
  // master or without an active index.
  void CheckMasterRange();

  // --- Events ---------------------------------------------------------------------------
  TBeforeAutoCreateEvent BeforeAutoCreate;
  TTranslateEvent OnTranslate;
  TLanguageWarningEvent OnLanguageWarning;
  TDbaseLocaleErrorEvent OnLocaleError;
  TDbaseIndexInvalidEvent OnIndexInvalid;
  TDbaseIndexMissingEvent OnIndexMissing;

protected:
  void OpenCursor() override;
  void CloseCursor() override;
  bool CursorIsOpen() const override { return FCursor != nullptr; }
  void InitializeFieldDefs() override;
  TRecordBuffer AllocateRecordBuffer() override;
  TGetResult FetchRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) override;
  void MoveBeforeFirst() override;
  void MoveAfterLast() override;
  void ReadBookmarkData(const uint8_t* Buffer, void* Data) const override;
  void WriteBookmarkData(uint8_t* Buffer, const void* Data) override;
  TBookmarkFlag ReadBookmarkFlag(const uint8_t* Buffer) const override;
  void WriteBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) override;
  void MoveToBookmark(const void* Bookmark) override;
  void MoveToBufferRecord(const uint8_t* Buffer) override;
  void InitializeRecord(uint8_t* Buffer) override;
  void BeginRecordEdit() override;
  void PostRecord() override;
  void CancelRecord() override;
  void DeleteCurrentRecord() override;
  void AddRecordBuffer(uint8_t* Buffer, bool Append) override;
  void ClearCalculatedFields(uint8_t* Buffer) override;
  void RefreshCursor() override;
  void NotifyBeforeScroll() override;
  void NotifyAfterScroll() override;
  bool SearchRecord(bool Restart, bool GoForward) override;

  // The table's record size (what a record image holds).
  int RecordDataSize() const;
  // Opens the table file in Mode (not yet opened: the caller opens it).
  void InitTableFile(TPagedFileMode Mode);
  // Reads the cursor's record into Buffer's image; false when there is none
  // or it is not acceptable (deleted and not ShowDeleted).  KnownPresent:
  // the cursor has just found the record inside the table.
  bool ReadCurrentRecord(uint8_t* Buffer, bool& Acceptable, bool KnownPresent = false);
  // The same for record RecNo (the cursor's physical record number).
  bool ReadRecordAt(int32_t RecNo, uint8_t* Buffer, bool& Acceptable, bool KnownPresent);
  // The cursor when it walks physical order (no active index), else null.
  TDbaseCursor* PhysicalCursor() const;
  // FetchRecord gmNext in physical order without calculated fields or a
  // filter.
  TGetResult FetchNextPhysical(TDbaseCursor& Cursor, uint8_t* Buffer);
  // FetchRecord's general way, for every mode and order.
  [[gnu::noinline]] TGetResult FetchAny(uint8_t* Buffer, TGetMode Mode);
  // Compiles a filter text into FParser (nothing for an empty text or a
  // closed table).  Raises EParserError for a text that does not compile or
  // is not a logical expression.
  void ParseFilterText(const std::string& Text);
  // The filter test on FFilterBuffer: the compiled filter, then
  // OnFilterRecord.
  void EvaluateFilter(bool& Accept);

private:
  // The code pages Translate converts between.
  void TranslationPages(bool ToOem, int& From, int& To) const;
  // One reader per column of the table file, for the column's own type,
  // handed to the data fields of that type (TDataSet::SetFieldReader);
  // built at open and again when the table file re-read its descriptors
  // (pack, zap).
  void PrepareFieldReaders();
  // The reader of Field's column when it reads Field's type, else null.
  const TDbaseFieldReader* ReaderOf(const TField* Field) const;
  // Text is shown as stored: no OnTranslate, and the table's code page is
  // the one Translate converts to.
  bool TextShownAsStored() const;
  struct TColumnText {
    const TDbaseFieldReader* Reader;
    const TDbaseTable* Table;
  };
  // TFieldReader::ViewText of a text column (Context: its TColumnText).
  static int ViewColumnText(const void* Context, const uint8_t* Record, bool Transliterate, std::string_view& Text);
  std::unique_ptr<TDbaseFile> FDbfFile;
  std::vector<TDbaseFieldReader> FFieldReaders;
  std::vector<TColumnText> FColumnTexts;
  std::unique_ptr<TVirtualCursor> FCursor;
  std::vector<std::unique_ptr<TIndexFile>> FIndexFiles;  // opened for the index order
  TIndexFile* FActiveIndex = nullptr;
  std::string FIndexName;
  std::string FIndexFieldNames;
  std::unique_ptr<TDbaseParser> FParser;
  std::vector<std::shared_ptr<TDbaseBlobStream>> FBlobStreams;
  TDbaseOpenMode FOpenMode = omNormal;
  TDbaseStorage FStorage = stoFile;
  TStream* FUserStream = nullptr;
  std::string FTableName;
  std::string FRelativePath;
  std::string FAbsolutePath;
  bool FReadOnly = false;
  uint8_t* FFilterBuffer = nullptr;
  TRecordBuffer FTempBuffer;
  int32_t FEditingRecNo = -1;
  uint8_t FLanguageID = 0;
  int32_t FTableLevel = 5;
  bool FExclusive = false;
  bool FShowDeleted = false;
  bool FPosting = false;
  bool FDisableResyncOnPost = false;
  bool FStoreDefs = false;
  bool FFindRecordFilter = false;
  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
  TDbaseTranslationMode FTranslationMode = tmNoneAvailable;
  bool FScrolling = false;
  // The edited record as it was when locked (what Undelete writes back,
  // with only the deletion flag cleared).
  std::vector<uint8_t> FLockedImage;
  // Undelete wrote the recalled flag of the locked record; Cancel writes
  // FLockedImage back.
  bool FRecalledOnDisk = false;
  TFileSystem* FFileSystem = &RealFileSystem();

  int BufferSize() const;
  uint8_t* BufferOfState() const;
  void BuildFieldDefs(TDbaseFile& File);
  bool LocateRecord(const std::string& KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  bool LocateLinear(const std::string& KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  std::vector<TField*> FieldList(const std::string& Names) const;
  TVariant FieldValues(const std::string& Names) const;
  void DetermineTranslationMode();
  void RefreshCurrentRecord();
  // PostRecord's work; a deletion posts without the required-field check.
  void WriteActiveRecord(bool CheckRequired);
  void CancelBlobStreams();
  void CheckWholeTableOperation();
  void AfterWholeTableOperation();
  bool FInCopyFrom = false;
  bool FCopyDateTimeAsString = false;
  // LanguageID was given by the user (a batch copy keeps the source's
  // code page otherwise).
  bool FLanguageIDSet = false;
  TPagedFileProgressEvent FOnProgress;
  // Puts the cursor on FIndexName (physical order when empty).
  void SwitchCursor();
  TIndexFile* FindIndex(const std::string& Name, bool OpenIt);

  // ---- index side (engine/dataset/dbf_table_index.cpp)
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCount };
  std::unique_ptr<TDbaseIndexDefs> FIndexDefs;
  std::unique_ptr<TDbaseMasterLink> FMasterLink;
  TRecordBuffer FKeyBuffers[kiCount];
  bool FKeyAssigned[kiCount] = {false, false, false};
  TKeyIndex FKeyIndex = kiLookup;
  // The active range as set (empty vector: open end), kept so that it can
  // be put back after the index file was reopened.
  bool FRangeSet = false;
  std::vector<uint8_t> FRangeLow, FRangeHigh;
  bool FMasterRangeSet = false;
  std::vector<uint8_t> FPreparedKey;
  int32_t FLocateRecNo = -1;
  // The key buffer of the key being entered (dsSetKey), or null.
  uint8_t* KeyEntryBuffer() const;
  void NoteKeyAssigned() { FKeyAssigned[FKeyIndex] = true; }
  void BeginKeyEntry(TKeyIndex Which, bool Clear);
  void EndKeyEntry();
  bool GotoCommon(TSearchKeyType SearchType);
  bool SearchKeyBuffer(const uint8_t* Key, TSearchKeyType SearchType);
  TIndexCursor* ActiveIndexCursor() const;
  void CheckOpenForIndexes() const;
  // Sets the active index's range (null: open end) and moves to the first
  // record when the dataset is open.
  void SetRangeKeys(const uint8_t* Low, const uint8_t* High);
  // A range no key lies in (the higher of two keys as the low bound).
  void ApplyEmptyRange();
  void ClearRangeState();
  // Called when the cursor was switched: the old index's range is gone,
  // the master range is applied to the new one.
  void AfterIndexSwitched();
  // Discovery of the production index's tags at open; what close removes.
  void DiscoverIndexDefs();
  void ReleaseIndexState();
  void MasterChanged();
  void MasterDisabled();
  // The concerned file is closed before AddIndex/DeleteIndex/CloseIndexFile
  // touch it: physical order first, the old state given back afterwards.
  struct TIndexSwitchState;
  TIndexSwitchState LeaveIndexFile(const std::string& Path);
  void ReturnToIndex(const TIndexSwitchState& State);
  void ForgetIndexFile(const std::string& Path);
  // An index file this dataset has open (ASCII case of the path ignored),
  // opened when OpenIt; null when there is none or it refused to open.
  TIndexFile* IndexFileByPath(const std::string& Path, bool OpenIt);
  std::string IndexFilePathOf(const std::string& AIndexName, std::string& TagName) const;
  // Walks the keys of Index that can belong to a match, each record checked
  // as the linear search checks it; FLocateRecNo is the one found.
  bool LocateIndexed(TIndexFile& Index, const std::string& KeyFields, const TVariant& KeyValues,
                     TLocateOptions Options);
  // Runs Hook on the index file Path ("" every file) with this dataset's
  // view of it closed, then puts the active index, range and record back.
  void RewriteIndexFile(const TDbaseIndexHook& Hook, const std::string& Path, const std::string& TagName);
  // Runs Action with the dataset's index file Path (every one when empty)
  // closed, the active index left for physical order; afterwards the files
  // are opened again by name and the active index, its range and (with
  // KeepRecord) the record come back, also when Action raised.  Action gets
  // the names of the files that were open.
  void RunWithIndexFilesClosed(const std::string& Path, bool KeepRecord,
                               const std::function<void(const std::vector<std::string>&)>& Action);
  bool CandidateMatches(const std::vector<TField*>& Fields, const TVariant& KeyValues, TLocateOptions Options);
  bool RecordMatches(const std::vector<TField*>& Fields, const TVariant& KeyValues, TLocateOptions Options);
};

// Full-path test of the file-name rules: "/x", a drive letter and ":", or
// two leading backslashes.
bool IsFullTablePath(const std::string& Path);

}  // namespace quire
