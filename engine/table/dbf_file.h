// The table file: a paged file whose header is the table header (layout in
// engine/dbf_header.h) and whose pages are the table records (layout and
// field encodings in engine/dbf_codec.h).
//
// TDbaseFile opens a table of any supported version: it reads the header,
// decides the version, reads the field descriptors into its TDbaseFieldDefs,
// works out the language driver and code page, keeps the header's record
// count equal to the file size, and names the companion memo file (".dbt",
// FoxPro ".fpt") and production index (".mdx") the header calls for.  Field
// values are decoded and encoded through its TDbaseFieldCodec.
//
// Typical read-only use (a tool reading every record once):
//
//   TDbaseFile table;
//   table.SetFileName("/data/people.dbf");
//   table.SetMode(pfReadOnly);            // or pfReadWriteOpen (shared)
//   table.Open();                         // raises EDbaseError / EPagedFile
//   if (table.ForceClose()) { ... the header has no geometry; give up ... }
//   const int32_t count = table.RecordCount();  // shared: a file-size query,
//                                               // so once, not per record
//   const TDbaseFieldDefs& defs = table.FieldDefs();
//   std::vector<uint8_t> scratch(table.RecordSize());
//   TDbaseValue v;
//   for (int32_t n = 1; n <= count; ++n) {
//     const uint8_t* rec = table.RecordPointer(n, scratch.data());  // no copy
//     if (!rec) break;                    // cut short by the end of the file
//     for (int i = 0; i < defs.Count(); ++i)
//       table.Codec().DecodeField(defs.Items(i), rec, v);  // text views rec
//   }
//
// Records are read 64 KiB at a time in every mode (in a shared one under
// the rules at TPagedFile::SetSharedReadAhead: other openers' edits inside
// the buffered stretch show at the next ResyncSharedReadBuffer or record
// lock).
//
// Opening never writes.  It corrects the header block in memory: a stale
// record count, bit 7 of the version byte (memo fields present) outside
// FoxPro, and the production index flag when the index is missing and
// OnIndexMissing agrees.  The corrections reach the file only with a header
// write made under the proper lock: the next append (which reads the header
// again under the append lock and applies them anew), or Close after a
// change in exclusive use.  A header with a zero header or record size
// opens with ForceClose() set and nothing read; the owner abandons the open.
//
// Record count.  The records are what the file size holds past the header,
// except that slots past the header's own count whose deletion flag is
// neither a blank nor "*" end the table: an end-of-file byte followed by
// padding, or zeros, are not records.  A record appended by an opener that
// stopped before it wrote the count is counted (its flag is a blank or
// "*"), and the next append writes the count for it.
//
// The memo file is opened with the table when it has memo-type fields
// (MemoFile(); a stand-in that reads every value as empty when the file is
// missing) and closed with it.  Index files are not opened here yet:
// MdxFileName() tells which production index the header names (an existing
// file of any letter case is found; see CompanionFileName).
//
// Not thread-safe.  The field definitions, codec and buffers belong to the
// object and live until the next Open or destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_codec.h"
#include "engine/table/dbf_common.h"
#include "engine/table/dbf_field_defs.h"
#include "engine/table/dbf_header.h"
#include "engine/table/dbf_index_link.h"
#include "engine/memo/memo_file.h"
#include "engine/table/paged_file.h"

namespace quire {

// The name of a companion file of TableFile with extension Extension (".dbt",
// ".fpt", ".mdx"): the table's last path component with its extension
// replaced.  File names are case-sensitive here, so an existing file is
// looked for as the extension in the table extension's case, in lower case,
// in upper case, and then by a case-blind match of the whole name in the
// table's directory ("TEST.DBT" beside "test.dbf").  When none exists, the
// name with the extension in the table extension's case.
std::string CompanionFileName(const std::string& TableFile, const std::string& Extension);

class TDbaseFile : public TPagedFile {
public:
  TDbaseFile();
  ~TDbaseFile() override;

  // Opens the table (see the unit comment).  The caller has set FileName,
  // Mode and the events.  Nothing happens when already active.  Raises
  // EPagedFile "Open: file not found: ..." for a missing file (unless the
  // mode creates it), EDbaseError "Invalid DBF file." for an unknown version
  // byte or bad descriptors (see ReadFieldDescriptors) and "Invalid field
  // count: ..."; the file is closed again after a failure.  In a create
  // mode the file is left empty for FinishCreate.
  void Open();
  // Writes back a dirty record count with the end-of-file byte, closes the
  // file and forgets the per-open state.  Nothing happens when closed.
  void Close();

  // The first definition whose name equals FieldName with a-z upper-cased,
  // or null.
  TDbaseFieldDef* GetFieldInfo(const std::string& FieldName) const;

  // ---- field values (engine/dbf_codec.h for buffers and encodings)
  bool GetFieldData(int Column, TFieldType DataType, const uint8_t* Src, void* Dst,
                    bool NativeFormat) const;
  bool GetFieldDataFromDef(const TDbaseFieldDef* AFieldDef, TFieldType DataType,
                           const uint8_t* Src, void* Dst, bool NativeFormat) const {
    return FCodec.GetFieldDataFromDef(AFieldDef, DataType, Src, Dst, NativeFormat);
  }
  void SetFieldData(int Column, TFieldType DataType, const void* Src, uint8_t* Dst,
                    bool NativeFormat) const;
  // Copies the blank record (built on first use) into DestBuf, RecordSize
  // bytes.
  void InitRecord(uint8_t* DestBuf);
  // Stamps the lock field of Record, when the table has one.
  void StampLockField(uint8_t* Record) const;
  const TDbaseFieldCodec& Codec() const { return FCodec; }

  // ---- properties
  TDbaseFieldDefs& FieldDefs() { return FFieldDefs; }
  const TDbaseFieldDefs& FieldDefs() const { return FFieldDefs; }
  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetDbfVersion(TXBaseVersion Value) { FDbfVersion = Value; }
  // The version byte as the file held it when opened (before the memo bit
  // was brought in step with the fields); 0 when closed.
  uint8_t VersionByte() const { return FVersionByte; }
  // The layout of the memo file's values: the table's version, except that a
  // dBase III table with memo (version byte 0x83) keeps dBase III memo values
  // (no block header, 1A 1A terminator) whatever its language byte makes of
  // its level.
  TXBaseVersion MemoVersion() const { return FVersionByte == 0x83 ? xBaseIII : FDbfVersion; }
  // Byte 29 of the header (0 when closed).
  uint8_t LanguageId() const;
  // dBase 7: the language driver name of the header; empty otherwise.
  std::string LanguageStr() const;
  // The language driver id found for the table (dBase 7: from its name).
  int FileLangId() const { return FFileLangId; }
  int FileCodePage() const { return FFileCodePage; }
  // The code page a ".cpg" file beside the table names, when the header
  // names none (then it is the file code page too); 0 otherwise.
  int CpgCodePage() const { return FCpgCodePage; }
  // The file code page, or TDbaseGlobals::DefaultOpenCodePage when it is 0.
  int UseCodePage() const { return FUseCodePage; }
  void SetUseCodePage(int Value) { FUseCodePage = Value; }
  // Byte 28 of the header: a production index belongs to the table.
  bool HasMdxFlag() const;
  // The memo file the table needs (when it has blob fields), else "".
  const std::string& MemoFileName() const { return FMemoFileName; }
  // The production index the header names (byte 28 non-zero), else "".
  const std::string& MdxFileName() const { return FMdxFileName; }
  // Sets or clears byte 28 in the header (written and synced by the caller)
  // and the production index name with it: an index builder that created
  // or removed the production index while the table is open.
  void SetMdxFlag(bool Value);
  bool ForceClose() const { return FForceClose; }
  const TDbaseFieldDef* LockField() const { return FLockField; }
  const TDbaseFieldDef* NullField() const { return FNullField; }
  int LockUserLen() const { return FLockUserLen; }
  bool AutoIncPresent() const { return FAutoIncPresent; }
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling Value);
  bool CopyDateTimeAsString() const { return FCopyDateTimeAsString; }
  void SetCopyDateTimeAsString(bool Value) { FCopyDateTimeAsString = Value; }
  bool RecordCountDirty() const { return FRecordCountDirty; }
  void SetRecordCountDirty(bool Value) { FRecordCountDirty = Value; }
  // The copy of a record taken when it was locked for editing (RecordSize
  // bytes).
  uint8_t* PrevBuffer() { return FPrevBuffer.data(); }
  int CurIndex() const { return FCurIndex; }

  void SetOnLocaleError(TDbaseLocaleErrorEvent Value) { FOnLocaleError = std::move(Value); }
  void SetOnIndexInvalid(TDbaseIndexInvalidEvent Value) { FOnIndexInvalid = std::move(Value); }
  void SetOnIndexMissing(TDbaseIndexMissingEvent Value) { FOnIndexMissing = std::move(Value); }

  // ---- TPagedFile overrides
  void SetRecordSize(int Value) override;
  int32_t AdjustRecordCount(int32_t Count) override;
  // Stamps today's date into bytes 1 to 3, then writes as the paged file
  // does.  Nothing when there is no header.
  void WriteHeader() override;
  // Writes back the read-ahead buffer and a pending header.
  void Flush() override;
  void TryExclusive() override;
  void EndExclusive() override;

  // ==== Record writing (engine/dbf_file_write.cpp) ========================
  //
  // Locks.  In a shared mode the table coordinates with other openers
  // through the lock bytes of TPagedFile: the append lock (page -1), the
  // guard byte (page 0) and one byte per record.  While this object holds
  // the whole-file lock (LockAllPages), every page, append and record lock
  // succeeds without asking the system and nothing releases it: the file
  // lock's own bytes must stay held until UnlockAllPages.  Outside a shared
  // mode every lock succeeds.
  //
  // Appends the record image Buffer (RecordSize bytes) as a new record and
  // returns its number.  In a shared mode (also under the file lock): waits
  // for the append lock, reads the header again, takes the new record's
  // lock, fills autoincrement fields (unless a batch runs) and writes the
  // advanced counters, inserts the index keys, writes the record and the
  // end-of-file byte, then the header with the new record count (record
  // before count: the header never counts a record the file lacks), and
  // releases the locks whatever happens (protocol in dbf_file_write.cpp).
  // Exclusively the record count is written back later (Close,
  // BatchUpdate); records waiting in the write-behind buffer stay counted
  // when a flush fails.  Buffer receives the autoincrement values and the
  // lock field stamp.
  // Raises EDbaseError "Record locked." when a lock cannot be had; an index's
  // EDbaseIndexError on a key violation; EDbaseWriteError "Error while
  // writing occurred. (Disk full?)" when the record cannot be written (the
  // header count is put back, no index keeps the record) or "...; indexes
  // probably corrupted. (Disk full?)" when an index fails.
  int32_t Insert(uint8_t* Buffer);
  // Appends Count record images (RecordSize bytes each, one after another
  // at Records) as records First .. First+Count-1 and returns First (the
  // next record number when Count is 0: nothing is written).  The run goes
  // all or nothing, under Insert's protocol with each step taken once for
  // the whole run (engine/table/dbf_file_append.cpp): in a shared mode the
  // append lock is taken once and the header read once, the records' locks
  // are taken as one, the autoincrement counters of every record are
  // advanced in the header before any record is written, the records and
  // the end-of-file byte go in one write, and then the count.  Index keys go
  // in record by record as Insert puts them.  Exclusively the records go to
  // the file at once too (the count is written back later, as for Insert).
  // Raises what Insert raises; after any error no record of the run is in
  // the table, in any index, or counted, and the records of earlier calls
  // stay.  The append lock is held for the whole run: callers sharing the
  // table keep runs short (kAppendRunRecords) so other appenders get their
  // turn.
  int32_t InsertBatch(uint8_t* Records, int32_t Count);
  // A run length that keeps the append lock for well under a millisecond.
  static constexpr int32_t kAppendRunRecords = 2048;
  // Takes record RecNo's lock for editing (never waits; raises "Record
  // locked." when another opener holds it or the file lock).  In a shared
  // mode without the file lock the record is then read again into Buffer,
  // so that the edit starts from what the file holds; with Resync the
  // record is read again whenever the read-ahead buffer can be reloaded.
  // Buffer becomes the old image of the next UnlockRecord.  A lock field is
  // stamped and the record written.
  void LockRecord(int32_t RecNo, uint8_t* Buffer, bool Resync);
  // Posts the edited image Buffer of the locked record RecNo: updates the
  // index keys from the old image, writes the record and releases its lock
  // (shared: the record first, then the keys).  A key violation or an
  // index failure takes back the index changes, leaves the record as it
  // was and locked, and raises the index's error (a failure as
  // EDbaseWriteError "...; indexes probably corrupted. (Disk full?)").
  void UnlockRecord(int32_t RecNo, const uint8_t* Buffer);
  // Releases record RecNo's lock without writing (an edit given up).
  void CancelRecordLock(int32_t RecNo);
  // Tell the indexes that record RecNo was flagged deleted or recalled (the
  // caller sets the flag byte itself).
  void RecordDeleted(int32_t RecNo, const uint8_t* Buffer);
  void RecordRecalled(int32_t RecNo, const uint8_t* Buffer);
  // Gives each autoincrement field of DestBuf its next value and advances
  // it in the header (see Insert for the shared case: the caller holds the
  // append lock and has read the header again).
  void ApplyAutoIncToBuffer(uint8_t* DestBuf);
  // Batch copies: no autoincrement values are assigned between BatchStart
  // and BatchFinish; BatchUpdate writes the record count at once in
  // exclusive use.
  void BatchStart() { FInCopyFrom = true; }
  void BatchUpdate();
  void BatchFinish() { FInCopyFrom = false; }
  bool InBatch() const { return FInCopyFrom; }
  // Read-ahead buffering on exactly when access is not shared or the file
  // lock is held.
  void UpdateLock();

  // Index files attached to the table that cannot be kept current (they
  // would not open for maintenance).  Every record write (Insert,
  // LockRecord, RecordDeleted, RecordRecalled) is refused with EDbaseError
  // STRING_INDEX_NOT_MAINTAINED while such a file is noted, or while the
  // production index file exists and no attached link keeps it current, so
  // no index is ever left stale.
  void NoteUnmaintainedIndex(const std::string& AIndexFile) { FUnmaintainedIndexes.push_back(AIndexFile); }
  void CheckIndexesMaintained() const;
  // Whether an attached link keeps the index file Path current.
  bool IndexMaintained(const std::string& Path) const;

  // The open index files, in the order they are told about changes.  The
  // table owns them.  A table opened for reading and writing has the
  // index room attach its production index and ".inf" files by itself
  // (engine/table/table_index_attach.h); ReattachIndexes drops those links
  // and attaches them again (after the files were rebuilt).
  void AttachIndexFile(std::unique_ptr<TDbaseIndexLink> AIndexFile);
  void ReattachIndexes();
  int IndexFileCount() const { return static_cast<int>(FIndexFiles.size()); }
  TDbaseIndexLink* IndexFile(int Idx) const { return FIndexFiles[static_cast<size_t>(Idx)].get(); }

  // ==== Creation (engine/dbf_create.cpp) ==================================
  //
  // Writes the header of a new table right after Open in a create mode, from
  // AFieldDefs (names are upper-cased and offsets set in the caller's
  // definitions too), at DbfVersion().  The language driver is LanguageId
  // set by SetFileLangId, or TDbaseGlobals::DefaultCreateLangId.  A table
  // with memo-type fields gets its memo file created (block size MemoSize,
  // 0 for 512).  Raises EDbaseError "Invalid field count: ..." for no or too
  // many fields, "Invalid DBF file." when the fields do not fit a record or
  // the header, "Cannot create field ..." for a field this version could
  // not read back (an autoincrement field below dBase 7), before anything
  // is written; what the paged and memo files raise on write failures.
  void FinishCreate(TDbaseFieldDefs& AFieldDefs, int MemoSize);
  // Creates the table named FileName() with AFieldDefs at DbfVersion() (and
  // its memo file when it has memo-type fields), and leaves the object
  // closed.  The table is written and synced under a temporary name beside
  // it, then given its name without replacing anything: when a file of
  // that name exists (another program's table, or one another creator
  // made first) EFOpenError "Cannot create file ... File exists" is raised
  // and the existing file is left as it is.  A memo file that already
  // exists under the memo name is kept (new values go after its contents).
  // Nothing this call did not create is ever deleted; after a failure
  // nothing it created stays behind.  Raises what Open and FinishCreate
  // raise.
  void CreateTableFile(TDbaseFieldDefs& AFieldDefs, int MemoSize);
  // The language driver id a created table gets (0: the default).  May be
  // set before Open in a create mode or between Open and FinishCreate;
  // opening an existing table replaces it with the table's own, and Close
  // clears it.  dBase III tables have no language byte and ignore it.
  void SetFileLangId(int Value) { FFileLangId = Value; }
  // The open memo file, or null when the table has no memo-type fields.
  TMemoFile* MemoFile() const { return FMemoFile.get(); }

  // ==== Whole-table operations (engine/table/dbf_pack.cpp) ================
  //
  // Each needs exclusive access (EDbaseError "Exclusive access is required
  // for this operation." otherwise), builds the new table and memo file
  // under temporary names and swaps them in as one (engine/table/
  // table_swap.h), then opens the object again on the new files.  A table
  // whose memo file is missing, or whose memo pointers lie outside it, is
  // refused before anything changes (the pointers are all that is left of
  // the values).  Progress goes to OnProgress ("Packing records"); an
  // EAbort from the handler leaves the old table as it was.
  //
  // Zap: every record removed; the header stays as it was but for the
  // count and the date; the memo file starts empty.  Returns the number of
  // records removed.
  int32_t Zap();
  // Removes the records flagged deleted, keeping the order of the others;
  // the header stays byte for byte but for the count and the date; memo
  // values move to fresh blocks of a new memo file.  Returns the number of
  // records removed.
  int32_t PackTable();
  // Rebuilds the table with the fields DbfFieldDefs (each definition's
  // CopyFrom names the old field it takes its values from, -1 for a new
  // field) at NewVersion (xUnknown: the table's own), keeping the language
  // driver.  Values travel by value (engine/table/field_copy.h): a value
  // that does not fit its new field fails the whole operation before
  // anything is replaced, naming the record and field.  Memo values are
  // copied to the new memo file; new autoincrement fields number the records
  // in order, and every autoincrement counter ends above the largest value
  // copied.  With Pack, deleted records are left out.  The old table and
  // memo file stay as the next free "<name>_<n>" (see NextFreeFileName).
  // Returns the number of records written.
  int32_t RestructureTable(TDbaseFieldDefs& DbfFieldDefs, bool Pack, TXBaseVersion NewVersion = xUnknown);
  // "<dir>/<stem>.quire-new<ext>": where a whole-table operation builds the
  // new version of FileName.
  static std::string TempNameFor(const std::string& FileName);

private:
  // Lock helpers honouring the whole-file lock (see above).
  bool LockTablePage(int32_t PageNo, bool Wait);
  void UnlockTablePage(int32_t PageNo);
  // Under the append lock: reads the header from the file again.
  void RereadHeader();
  // Takes back the index keys inserted for RecNo in the first Count files.
  void RemoveKeys(int32_t RecNo, const uint8_t* Buffer, size_t Count);
  // Drops the links attached on open; attaches them (writable modes).
  void DropAttachedIndexes();
  void AttachIndexesOnOpen();
  // Puts the keys of the first Count files back from New to Old (unwinding
  // an edit).
  void RevertKeys(int32_t RecNo, const uint8_t* Old, const uint8_t* New, size_t Count);
  int32_t InsertLocked(uint8_t* Buffer, int32_t RecNo);
  // A failed append: the file cut back to where record RecNo begins
  // (whatever part of it, or of the run it begins, reached the file).
  void CutBackBefore(int32_t RecNo) noexcept;
  // Inserts record RecNo's keys into every attached index file; a refusal
  // or failure takes back the keys of the earlier files and raises.
  void InsertKeys(int32_t RecNo, const uint8_t* Buffer);
  // ApplyAutoIncToBuffer without writing the header; true when the header's
  // counters moved.
  bool AdvanceAutoInc(uint8_t* DestBuf);
  // The appends of InsertBatch and of a shared Insert (dbf_file_append.cpp).
  int32_t AppendRun(uint8_t* Records, int32_t Count);
  // Under the append lock: the header part an append depends on read again
  // (the fixed part; all of it when autoincrement counters live in it), the
  // records counted again from Size (the file's size, just asked) and the
  // open's corrections applied.  Returns the count the file holds.
  int32_t RereadAppendHeader(int64_t Size);
  // The autoincrement counters live in the field descriptors (dBase 7):
  // appends change the header past its fixed part.
  bool AutoIncInHeader() const { return FAutoIncPresent && FDbfVersion == xBaseVII; }
  // Stamps the date and writes the fixed part of the header.
  void WriteHeaderCount();
  // The records of a run with the end-of-file byte after them.
  std::vector<uint8_t> FRunBuffer;
  // The date stamp of WriteHeaderCount and the clock second it was made in.
  uint8_t FStamp[3] = {};
  int64_t FStampSecond = -1;
  void OpenMemo();
  void CloseMemo();
  // Whole-table operations (engine/table/dbf_pack.cpp).
  // KeepsIndexes: the operation rebuilds unattached index files through
  // TableIndexRebuild() instead of refusing them.
  void CheckWholeTableOperation(bool KeepsIndexes = false);
  std::vector<uint8_t> ReadHeaderFromDisk();
  int32_t RebuildInto(bool KeepRecords, const std::string& TempTable, const std::string& TempMemo);
  int32_t ReplaceTable(bool KeepRecords);
  void ReopenAfterSwap();

  std::unique_ptr<TMemoFile> FMemoFile;
  std::vector<std::unique_ptr<TDbaseIndexLink>> FIndexFiles;
  std::vector<std::string> FUnmaintainedIndexes;

  void OpenExisting();
  void ReadDescriptors();
  void DecideLanguage();
  // Puts the open's corrections into the header block: the record count
  // the file holds (Derived when given, RecordCount() otherwise), bit 7 of
  // the version byte, a dropped index link.
  void ApplyHeaderCorrections(int32_t Derived = -1);
  // Raises the header's autoincrement counters past the values held by
  // records FHeaderRecordCount+1 .. Count.
  void RaiseAutoIncPastRecords(uint32_t Count);
  void ResetOpenState();

  // The production index object of the index layer joins FIndexFiles once
  // that layer exists.
  TDbaseFieldDefs FFieldDefs;
  TXBaseVersion FDbfVersion = xUnknown;
  uint8_t FVersionByte = 0;
  std::vector<uint8_t> FPrevBuffer;
  std::vector<uint8_t> FDefaultBuffer;
  int FLockUserLen = 0;
  int FFileCodePage = 0;
  int FCpgCodePage = 0;
  int FUseCodePage = 0;
  int FFileLangId = 0;
  int FCurIndex = -1;
  bool FForceClose = false;
  const TDbaseFieldDef* FLockField = nullptr;
  const TDbaseFieldDef* FNullField = nullptr;
  bool FAutoIncPresent = false;
  bool FCopyDateTimeAsString = false;
  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
  bool FInCopyFrom = false;
  TDbaseLocaleErrorEvent FOnLocaleError;
  TDbaseIndexInvalidEvent FOnIndexInvalid;
  TDbaseIndexMissingEvent FOnIndexMissing;
  bool FRecordCountDirty = false;
  bool FHeaderChanged = false;
  bool FHasBlobFields = false;
  bool FDropMdxLink = false;
  // The record count the header held when last read from the file.
  uint32_t FHeaderRecordCount = 0;
  // Records known to be real: checked, or written by this object.
  int32_t FKnownRecords = 0;
  // The file's size right after this object's last shared append, when that
  // append's end-of-file byte was the file's last byte, and the count it
  // wrote; -1 otherwise (and after anything else that may have changed
  // the header, counters included, behind a size that stayed).  Every other
  // append writes at least one record over that byte and so moves the size:
  // while the size is the mark, the header in memory is the file's.
  int64_t FAppendMark = -1;
  int32_t FAppendMarkCount = 0;
  std::string FMemoFileName;
  std::string FMdxFileName;
  TDbaseFieldCodec FCodec;
};

}  // namespace quire
