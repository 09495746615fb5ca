/*
 * Implements the table dataset over a dBase table file: opening and closing, record buffers,
 * fetching through a physical or an index cursor, field access, code-page translation, filters,
 * record numbers, refresh under shared access and switching indexes. Each record buffer is a
 * header of kHeaderSize bytes (the bookmark record number at kRecNoOffset, the flag at
 * kFlagOffset), followed by the file's record image, the calculated fields and a spare tail.
 * OpenCursor creates the TDbaseFile, the field definitions and readers, compiles the filter,
 * discovers the index definitions and installs a cursor. CloseCursor undoes this and closes the
 * file last. SwitchCursor replaces FCursor whenever IndexName changes.
 */
#include "engine/dataset/dbf_table.h"

#include "engine/index/index_cursor.h"
#include "engine/index/table_indexes.h"

#include "engine/dataset/dbf_master_link.h"
#include "engine/dataset/dbf_table_buffer.h"

#include <cassert>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/lang/dbase_globals.h"
#include "platform/code_page.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/system_info.h"

namespace quire {

// The base for relative paths; when it returns an empty string, SetFilePath resolves against the
// current directory instead.
std::string (*TableBasePath)() = &ExecutableDirectory;

using namespace dbf_buffer;

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Examples: "/data/", "C:x" and "\\server\share" are full paths, and "data/" and "\x" are not. A
// drive letter and colon are enough, with no delimiter after them.
bool IsFullTablePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  if (path.size() < 2) return false;
  char c = path[0];
  if (path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
  return path[0] == '\\' && path[1] == '\\';
}

// --- Construction and properties --------------------------------------------------

TDbaseTable::TDbaseTable()
    : FIndexDefs(std::make_unique<TDbaseIndexDefs>(this)), FMasterLink(std::make_unique<TDbaseMasterLink>(this)) {
  // The link is owned by this table, so the captured this lives as long as the callbacks.
  FMasterLink->OnMasterChange = [this] { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
  // A bookmark is the 4-byte physical record number copied from the buffer header.
  SetBookmarkSize(4);
  FLanguageID = EngineGlobals().DefaultCreateLangId();
  // Resolves the empty path at construction, which makes FAbsolutePath the base directory itself.
  SetFilePath(std::string());
}

TDbaseTable::~TDbaseTable() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report a failed write-back; the file is closed.
  }
}

void TDbaseTable::SetTableName(const std::string& value) {
  size_t cut = value.find_last_of("/\\");
  if (cut != std::string::npos) {
    SetFilePath(value.substr(0, cut + 1));
    FTableName = value.substr(cut + 1);
  } else {
    FTableName = value;
  }
  FieldDefs().SetUpdated(false);
}

// Example: base "/app" and "data" give the relative path "data/" and the absolute path
// "/app/data/". A full path is used as it is, with a trailing delimiter added.
void TDbaseTable::SetFilePath(const std::string& value) {
  if (Active()) throw EDatabaseError(kOpenDataset);
  FRelativePath = value;
  if (!FRelativePath.empty() && !IsDelimiter(FRelativePath.back())) FRelativePath += '/';
  if (IsFullTablePath(value)) {
    FAbsolutePath = FRelativePath;
    return;
  }
  std::string base = TableBasePath ? TableBasePath() : std::string();
  std::filesystem::path p;
  if (base.empty())
    p = std::filesystem::absolute(FRelativePath.empty() ? std::filesystem::path(".") : std::filesystem::path(FRelativePath));
  else
    p = std::filesystem::path(base) / FRelativePath;
  std::string full = p.lexically_normal().string();
  if (!full.empty() && !IsDelimiter(full.back())) full += '/';
  FAbsolutePath = full;
}

void TDbaseTable::SetTableLevel(int value) {
  // An equal or invalid level is ignored before the open test, so it never throws.
  if (value == FTableLevel || !IsValidTableLevel(value)) return;
  if (Active()) throw EDatabaseError(kOpenDataset);
  FTableLevel = value;
}

void TDbaseTable::SetShowDeleted(bool value) {
  if (value == FShowDeleted) return;
  FShowDeleted = value;
  // Refresh fetches again, so deleted records appear or vanish at once.
  if (Active()) Refresh();
}

void TDbaseTable::SetLanguageID(uint8_t value) {
  if (Active()) throw EDatabaseError(kOpenDataset);
  FLanguageID = value;
  FLanguageIDSet = true;
}

std::string TDbaseTable::Version() const { return Format("Quire %d.%d", {1, 0}); }

std::string TDbaseTable::LanguageStr() const { return FDbfFile ? FDbfFile->LanguageStr() : std::string(); }

bool TDbaseTable::CanModify() const {
  // A code page without a conversion (tmNoneAvailable) makes the table unmodifiable.
  return Active() && !FReadOnly && FTranslationMode != tmNoneAvailable;
}

// --- Buffers -----------------------------------------------------------------------------

int TDbaseTable::RecordDataSize() const { return FDbfFile ? FDbfFile->RecordSize() : 0; }

int TDbaseTable::BufferSize() const { return kHeaderSize + RecordDataSize() + CalcFieldsSize() + kSpareTail; }

TRecordBuffer TDbaseTable::AllocateRecordBuffer() {
  // The bytes are left uninitialized; a fetch or InitializeRecord fills them.
  return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(BufferSize()));
}

// Chooses the buffer that field access means in the current state: the key, the calculation, the
// record under filter test, or the active record. The result may be null.
uint8_t* TDbaseTable::BufferOfState() const {
  switch (State()) {
    case dsSetKey: return KeyEntryBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return ActiveBuffer();
  }
}

// Skips the header, so the pointer is at the record image, whose first byte is the deletion mark.
uint8_t* TDbaseTable::GetCurrentBuffer() const {
  uint8_t* b = BufferOfState();
  return b ? b + kHeaderSize : nullptr;
}

bool TDbaseTable::IsDeleted() const {
  const uint8_t* image = GetCurrentBuffer();
  return image && image[0] == '*';
}

void TDbaseTable::InitializeRecord(uint8_t* buffer) {
  std::memset(buffer, 0, kHeaderSize);
  FDbfFile->InitRecord(buffer + kHeaderSize);
}

void TDbaseTable::ClearCalculatedFields(uint8_t* buffer) {
  if (CalcFieldsSize() > 0)
    std::memset(buffer + kHeaderSize + RecordDataSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TDbaseTable::ReadBookmarkData(const uint8_t* buffer, void* data) const {
  // Exactly 4 bytes, matching SetBookmarkSize(4).
  std::memcpy(data, buffer + kRecNoOffset, 4);
}

void TDbaseTable::WriteBookmarkData(uint8_t* buffer, const void* data) {
  std::memcpy(buffer + kRecNoOffset, data, 4);
}

TBookmarkFlag TDbaseTable::ReadBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[kFlagOffset]);
}

void TDbaseTable::WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) { buffer[kFlagOffset] = value; }

// --- Opening and closing ------------------------------------------------------------------

void TDbaseTable::InitTableFile(TPagedFileMode mode) {
  auto file = std::make_unique<TDbaseFile>();
  file->SetFileSystem(*FFileSystem);
  if (FStorage == stoFile) {
    file->SetFileName(FAbsolutePath + FTableName);
    file->SetMode(mode);
  } else {
    file->SetStream(FUserStream);
    TPagedFileMode m = pfNone;
    // For stream storage, each create mode becomes pfMemoryCreate, pfNone stays, and every other
    // mode becomes pfMemoryOpen.
    switch (mode) {
      case pfExclusiveCreate:
      case pfReadWriteCreate:
      case pfMemoryCreate: m = pfMemoryCreate; break;
      case pfNone: m = pfNone; break;
      default: m = pfMemoryOpen; break;
    }
    file->SetMode(m);
  }
  // Creating a missing table is OpenCursor's job, not the file's.
  file->SetAutoCreate(false);
  file->SetDateTimeHandling(FDateTimeHandling);
  file->SetOnLocaleError(OnLocaleError);
  file->SetOnIndexInvalid(OnIndexInvalid);
  file->SetOnIndexMissing(OnIndexMissing);
  FDbfFile = std::move(file);
}

void TDbaseTable::OpenCursor() {
  FDbfFile.reset();
  try {
    // Missing means no file at the path for file storage, or no user stream for memory storage.
    bool missing = FStorage == stoFile ? !FFileSystem->Exists(FAbsolutePath + FTableName)
                                       : FUserStream == nullptr;
    // Memory storage always creates when the table is missing; file storage does so only in the
    // auto-create and temporary modes. BeforeAutoCreate can refuse, which leaves the dataset
    // closed without an error.
    if (missing && (FStorage == stoMemory || FOpenMode == omAutoCreate || FOpenMode == omTemporary)) {
      bool doCreate = true;
      if (BeforeAutoCreate) BeforeAutoCreate(*this, doCreate);
      if (!doCreate) return;  // nothing opened: the dataset stays closed
      try {
        CreateTable();
      } catch (const EFOpenError&) {
        // Another program created it first: open theirs.
        if (!FFileSystem->Exists(FAbsolutePath + FTableName)) throw;
      }
    }

    TPagedFileMode mode = FReadOnly ? pfReadOnly : (FExclusive ? pfExclusiveOpen : pfReadWriteOpen);
    InitTableFile(mode);
    FDbfFile->Open();

    FDbfFile->UpdateLock();
    // Resync after a post is skipped when no other opener can have changed the file: the access is
    // not shared, or the whole file is locked.
    FDisableResyncOnPost = !FDbfFile->IsSharedAccess() || FDbfFile->FileLocked();

    // Abort raises an abort that the outer catch turns into closing what was opened.
    if (FDbfFile->ForceClose()) Abort();

    int level = VersionToTableLevel(FDbfFile->DbfVersion());
    // A version that maps to no level (0) keeps the configured FTableLevel.
    if (level != 0) FTableLevel = level;

    // A table that names no code page is read in the one new tables get.
    // dBase 7 names its language in the header's language name (byte 29
    // stays 0), and a table may name its code page only in a ".cpg" file
    // beside it: both count as named.
    if (FDbfFile->FileLangId() == 0 && FDbfFile->FileCodePage() == 0)
      FDbfFile->SetUseCodePage(EngineGlobals().DefaultCreateCodePage());
    FLanguageID = FDbfFile->DbfVersion() == xBaseVII ? static_cast<uint8_t>(FDbfFile->FileLangId())
                                                      : FDbfFile->LanguageId();

    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);

    // Starts with one empty slot per field definition; CloseCursor releases whatever the slots
    // hold.
    FBlobStreams.assign(static_cast<size_t>(FieldDefs().Count()), nullptr);
    PrepareFieldReaders();
    DetermineTranslationMode();
    // The scratch buffer for ExactRecordCount's counting scan.
    FTempBuffer = AllocateRecordBuffer();

    // A stored filter that does not compile against this table is dropped,
    // whichever error the parser reports it with.
    try {
      ParseFilterText(Filter());
    } catch (const EAbort&) {
      // An abort still fails the open instead of dropping the filter.
      throw;
    } catch (const Exception&) {
      StoreFilterText(std::string());
    }

    DiscoverIndexDefs();
    auto cursor = std::make_unique<TDbaseCursor>(FDbfFile.get());
    // MoveBeforeFirst below puts the cursor at 0 through First.
    cursor->SetPhysicalRecNo(1);
    FCursor = std::move(cursor);
    // A stored IndexName replaces the physical cursor; an unknown name throws and the open fails.
    if (!FIndexName.empty()) SwitchCursor();
    MoveBeforeFirst();
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
}

// Streams, buffers and fields go first, then the index state and the cursor, and the file is
// closed last. The file is moved out of FDbfFile before Close, so FDbfFile is null even if Close
// throws.
void TDbaseTable::CloseCursor() {
  for (std::shared_ptr<TDbaseBlobStream>& s : FBlobStreams) {
    if (!s) continue;
    s->Detach();
    s->Release();
    s.reset();
  }
  FBlobStreams.clear();
  FTempBuffer.reset();
  FParser.reset();
  FFilterBuffer = nullptr;
  BindFields(false);
  FFieldReaders.clear();
  FColumnTexts.clear();
  if (DefaultFields()) DestroyFields();
  ReleaseIndexState();
  FCursor.reset();
  FActiveIndex = nullptr;
  FIndexFiles.clear();
  FEditingRecNo = -1;
  std::unique_ptr<TDbaseFile> file = std::move(FDbfFile);
  if (file) file->Close();
}

// While open, the definitions come from the open file. While closed, a read-only file is opened
// just for this and moved out of FDbfFile at once, so the dataset stays closed.
void TDbaseTable::InitializeFieldDefs() {
  if (FDbfFile) {
    BuildFieldDefs(*FDbfFile);
    return;
  }
  // Closed: read the structure from the table, read-only, for the moment.
  InitTableFile(pfReadOnly);
  std::unique_ptr<TDbaseFile> file = std::move(FDbfFile);
  file->Open();
  BuildFieldDefs(*file);
  file->Close();
}

void TDbaseTable::BuildFieldDefs(TDbaseFile& file) {
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  TDbaseFieldDefs& descriptors = file.FieldDefs();
  for (int i = 0; i < descriptors.Count(); ++i) {
    TDbaseFieldDef* d = descriptors.Items(i);
    const std::string entry = d->FieldName();
    // Duplicate names get a counter starting at 2, and the descriptor in the table file is renamed
    // too. Example: a second NAME becomes NAME2, and a third becomes NAME3, or NAME4 if NAME3
    // already exists.
    for (int counter = 2; defs.IndexOf(d->FieldName()) >= 0; ++counter)
      d->SetFieldName(entry + std::to_string(counter));
    TFieldType type = d->FieldType();
    // Only string, BCD and byte fields carry a size; the others use 0.
    int size = (type == ftString || type == ftBCD || type == ftBytes) ? d->Size() : 0;
    TFieldDef& def = defs.Add(d->FieldName(), type, size, false);
    if (type == ftFloat) def.SetPrecision(d->Precision());
    if (type == ftAutoInc) def.SetAttributes(faReadonly);
    if (d->IsLockField()) def.SetAttributes(faHiddenCol);
  }
}

// Example: a table page equal to the ANSI page needs no translation, the OEM page a simple one,
// and another installed page an advanced one. Otherwise OnLanguageWarning chooses: read-only by
// default, forced OEM or ANSI, or the default open page, which is classified again and may still
// be unavailable.
void TDbaseTable::DetermineTranslationMode() {
  auto decide = [this] {
    int c = FDbfFile->UseCodePage();
    if (c == AnsiCodePage()) return tmNoneNeeded;
    if (c == OemCodePage()) return tmSimple;
    if (EngineGlobals().CodePageInstalled(c)) return tmAdvanced;
    return tmNoneAvailable;
  };
  FTranslationMode = decide();
  if (FTranslationMode != tmNoneAvailable) return;
  TDbaseLanguageAction action = laReadOnly;
  if (OnLanguageWarning) OnLanguageWarning(*this, action);
  switch (action) {
    case laReadOnly: break;
    case laForceOEM:
      FDbfFile->SetUseCodePage(OemCodePage());
      FTranslationMode = tmSimple;
      break;
    case laForceANSI:
      FDbfFile->SetUseCodePage(AnsiCodePage());
      FTranslationMode = tmNoneNeeded;
      break;
    case laDefault:
      FDbfFile->SetUseCodePage(EngineGlobals().DefaultOpenCodePage());
      FTranslationMode = decide();
      break;
  }
}

// --- Fetching --------------------------------------------------------------------------------

TDbaseCursor* TDbaseTable::PhysicalCursor() const {
  // Without an active index the cursor is the physical one (SwitchCursor).
  assert(!FCursor || FActiveIndex || dynamic_cast<TDbaseCursor*>(FCursor.get()));
  return FActiveIndex ? nullptr : static_cast<TDbaseCursor*>(FCursor.get());
}

bool TDbaseTable::ReadCurrentRecord(uint8_t* buffer, bool& acceptable, bool knownPresent) {
  return ReadRecordAt(FCursor->PhysicalRecNo(), buffer, acceptable, knownPresent);
}

bool TDbaseTable::ReadRecordAt(int32_t p, uint8_t* buffer, bool& acceptable, bool knownPresent) {
  acceptable = false;
  // A number of 0 or below is before the first record, so nothing is read.
  if (p <= 0 || (!knownPresent && !FDbfFile->IsRecordPresent(p))) return false;
  // Taken from the table file's buffer where it holds the record (read into
  // the image otherwise); a record cut short by the end of the file is no
  // record.
  uint8_t* image = buffer + kHeaderSize;
  const uint8_t* record = FDbfFile->RecordPointer(p, image);
  if (!record) return false;
  // Copied only when RecordPointer returned the file's own buffer instead of filling the image.
  if (record != image) std::memcpy(image, record, static_cast<size_t>(FDbfFile->RecordSize()));
  // Deleted records are read but not acceptable unless ShowDeleted is on; the return value only
  // tells whether a record was read.
  acceptable = FShowDeleted || image[0] != '*';
  return true;
}

void TDbaseTable::EvaluateFilter(bool& accept) {
  // The first byte of the compiled filter's result decides. OnFilterRecord runs only on records
  // the expression accepted, and it may refuse them too.
  if (!Filter().empty() && FParser)
    accept = FParser->ExtractFromBuffer(FFilterBuffer + kHeaderSize, BufRecNo(FFilterBuffer))[0] != 0;
  if (accept && OnFilterRecord) OnFilterRecord(*this, accept);
}

// On any result but grOK, the cursor is put back. From position 0, restore becomes the first
// record stepped onto, so a failed scan leaves the cursor on that record rather than before it.
TGetResult TDbaseTable::FetchNextPhysical(TDbaseCursor& cursor, uint8_t* buffer) {
  // FetchRecord's loop for this case, step for step.
  int32_t restore = cursor.GetPhysicalRecNo();
  TGetResult result = grEOF;
  try {
    bool acceptable = false;
    while (cursor.Next()) {
      const int32_t p = cursor.GetPhysicalRecNo();
      // knownPresent is true because Next has just found the record present.
      const bool read = ReadRecordAt(p, buffer, acceptable, true);
      if (restore == 0) restore = p;
      if (!read) {
        result = grError;
        break;
      }
      if (acceptable) {
        SetBufRecNo(buffer, p);
        buffer[kFlagOffset] = bfCurrent;
        SetBufSeqNo(buffer, p);
        return grOK;
      }
    }
  } catch (...) {
    if (restore != 0) cursor.SetPhysicalRecNo(restore);
    SetBufRecNo(buffer, -1);
    throw;
  }
  // At the end or on a read error the buffer is marked as holding no record (record number -1).
  if (restore != 0) cursor.SetPhysicalRecNo(restore);
  SetBufRecNo(buffer, -1);
  return result;
}

TGetResult TDbaseTable::FetchRecord(uint8_t* buffer, TGetMode mode, bool) {
  if (!FCursor) return grEOF;
  // The step of a plain scan: forward in physical order, nothing to
  // calculate or filter.
  if (mode == gmNext && !FActiveIndex && !Filtered() && !FFindRecordFilter && CalcFieldsSize() == 0 && !OnCalcFields)
    return FetchNextPhysical(*PhysicalCursor(), buffer);
  return FetchAny(buffer, mode);
}

TGetResult TDbaseTable::FetchAny(uint8_t* buffer, TGetMode mode) {
  // In physical order the cursor is called as what it is: no virtual calls
  // on the way of a scan.  Its sequential number is the physical one.
  TDbaseCursor* const physical = PhysicalCursor();
  auto physicalRecNo = [&]() -> int32_t { return physical ? physical->GetPhysicalRecNo() : FCursor->PhysicalRecNo(); };
  auto sequentialRecNo = [&]() -> int64_t {
    return physical ? physical->GetSequentialRecNo() : FCursor->SequentialRecNo();
  };
  // Saved in the cursor's own order, so SetSequentialRecNo returns to exactly this place, in index
  // order too.
  int64_t restore = sequentialRecNo();
  bool acceptable = false;
  TGetResult result;
  // Whatever leaves early (a filter dividing by an empty field, a failing
  // calculation handler, a read error), the state and the cursor are put
  // back as they were before the call.
  const TDataSetState entryState = State();
  try {
    // Steps until an acceptable record, an end or an error. gmCurrent makes no step; a refused
    // current record gives grError, since there is no other record to try.
    do {
      result = grOK;
      if (mode == gmNext) {
        acceptable = physical ? physical->Next() : FCursor->Next();
        if (!acceptable) result = grEOF;
      } else if (mode == gmPrior) {
        acceptable = FCursor->Prev();
        if (!acceptable) result = grBOF;
      }
      if (result == grOK) {
        // A step forward in physical order has just found the record
        // present.
        const bool knownPresent = mode == gmNext && physical;
        if (!ReadRecordAt(physicalRecNo(), buffer, acceptable, knownPresent)) result = grError;
        if (restore == 0) restore = sequentialRecNo();
      }
      if (result == grOK && acceptable) {
        SetBufRecNo(buffer, physicalRecNo());
        buffer[kFlagOffset] = bfCurrent;
        SetBufSeqNo(buffer, sequentialRecNo());
        if (CalcFieldsSize() > 0 || OnCalcFields) GetCalcFields(buffer);
        if (Filtered() || FFindRecordFilter) {
          FFilterBuffer = buffer;
          // In dsFilter, BufferOfState returns FFilterBuffer, so the filter and the handler read
          // this buffer's fields.
          TDataSetState saved = SetTempState(dsFilter);
          try {
            EvaluateFilter(acceptable);
          } catch (...) {
            RestoreState(saved);
            throw;
          }
          RestoreState(saved);
        }
      }
      if (mode == gmCurrent && !acceptable) result = grError;
    } while (result == grOK && !acceptable);
  } catch (...) {
    if (State() != entryState) RestoreState(entryState);
    if (restore != 0) FCursor->SetSequentialRecNo(restore);
    SetBufRecNo(buffer, -1);
    throw;
  }
  // The same undoing for grEOF, grBOF and grError; on grOK the cursor stays on the record
  // returned.
  if (result != grOK) {
    if (restore != 0) FCursor->SetSequentialRecNo(restore);
    SetBufRecNo(buffer, -1);
  }
  return result;
}

void TDbaseTable::MoveBeforeFirst() {
  // A scan starts from what the file holds now: the shared read-ahead
  // buffer is dropped and the record count read again.
  if (FDbfFile) FDbfFile->ResyncSharedReadBuffer();
  if (FCursor) FCursor->First();
}

void TDbaseTable::MoveAfterLast() {
  if (FDbfFile) FDbfFile->ResyncSharedReadBuffer();
  if (FCursor) FCursor->Last();
}

void TDbaseTable::MoveToBookmark(const void* bookmark) {
  int32_t recNo;
  std::memcpy(&recNo, bookmark, 4);
  // 0 goes to the first record and the largest int32_t to the last. Any other number is set
  // without checking, and only when it differs from the cursor's.
  if (recNo == 0)
    First();
  else if (recNo == 2147483647)
    Last();
  else if (FCursor->PhysicalRecNo() != recNo)
    FCursor->SetPhysicalRecNo(recNo);
}

void TDbaseTable::MoveToBufferRecord(const uint8_t* buffer) {
  // An inserted record has no place in the table, so the cursor stays where it is.
  if (ReadBookmarkFlag(buffer) != bfInserted) FCursor->SetSequentialRecNo(BufSeqNo(buffer));
}

bool TDbaseTable::BookmarkValid(const TBookmark& bookmark) {
  if (!FCursor || bookmark.size() != 4) return false;
  int32_t recNo;
  std::memcpy(&recNo, bookmark.data(), 4);
  // Deleted records still count as valid; only presence in the file matters.
  return recNo > 0 && FDbfFile->IsRecordPresent(recNo);
}

int TDbaseTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Empty bookmarks go to the base class. Others are compared as signed record numbers, and a
  // shorter one copies fewer bytes into a zeroed int.
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  int32_t x = 0, y = 0;
  std::memcpy(&x, a.data(), std::min<size_t>(4, a.size()));
  std::memcpy(&y, b.data(), std::min<size_t>(4, b.size()));
  return x < y ? -1 : (x > y ? 1 : 0);
}

// --- Field values ---------------------------------------------------------------------------

void TDbaseTable::PrepareFieldReaders() {
  // Fields are detached from the old readers first, because clearing the vectors frees what their
  // hooks point to.
  for (int i = 0; i < FieldCount(); ++i) SetFieldReader(Fields()[i], TFieldReader());
  FFieldReaders.clear();
  FColumnTexts.clear();
  if (!FDbfFile) return;
  // Both vectors are complete before any field points into them.
  const TDbaseFieldDefs& defs = FDbfFile->FieldDefs();
  // Reserving the full count means push_back never reallocates, so the pointers that FColumnTexts
  // and the hooks keep into FFieldReaders stay valid.
  FFieldReaders.reserve(static_cast<size_t>(defs.Count()));
  FColumnTexts.reserve(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i)
    FFieldReaders.push_back(FDbfFile->Codec().ReaderFor(defs.Items(i), defs.Items(i)->FieldType()));
  for (const TDbaseFieldReader& reader : FFieldReaders) FColumnTexts.push_back({&reader, this});
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields()[i];
    // Only data fields with a column get a hook. ReaderOf also rejects a field whose data type
    // differs from its reader's.
    if (field.FieldKind() != fkData || field.FieldNo() <= 0) continue;
    const TDbaseFieldReader* reader = ReaderOf(&field);
    if (!reader) continue;
    TFieldReader hook;
    hook.Read = reader->Decoder();
    hook.Context = reader;
    if (reader->CanViewText()) {
      hook.ViewText = &ViewColumnText;
      // Indexed by the column (field number - 1), as FFieldReaders is.
      hook.TextContext = &FColumnTexts[static_cast<size_t>(field.FieldNo() - 1)];
    }
    // Readers see the record image past the buffer header.
    hook.Offset = kHeaderSize;
    SetFieldReader(field, hook);
  }
}

bool TDbaseTable::TextShownAsStored() const {
  if (OnTranslate) return false;
  // TranslationPages(false, ...) gives the same page twice: no conversion,
  // or the table's page is the system's.
  return FTranslationMode == tmNoneNeeded || FTranslationMode == tmNoneAvailable || !FDbfFile ||
         FDbfFile->UseCodePage() == AnsiCodePage();
}

int TDbaseTable::ViewColumnText(const void* context, const uint8_t* record, bool transliterate,
                                std::string_view& text) {
  const TColumnText& column = *static_cast<const TColumnText*>(context);
  // Gives -1 when transliteration is asked for and the text is not shown as stored; otherwise 1
  // when there is a value and 0 when there is none.
  if (transliterate && !column.Table->TextShownAsStored()) return -1;
  return column.Reader->ViewText(record, text) ? 1 : 0;
}

const TDbaseFieldReader* TDbaseTable::ReaderOf(const TField* field) const {
  // Field numbers are 1-based; a number of 0 or below wraps to a huge size_t and fails the bounds
  // test.
  const size_t column = static_cast<size_t>(field->FieldNo() - 1);
  if (column >= FFieldReaders.size()) return nullptr;
  const TDbaseFieldReader& reader = FFieldReaders[column];
  // The table file's descriptors are the ones the reader was made for.
  assert(reader.Def() == FDbfFile->FieldDefs().Items(static_cast<int>(column)));
  return reader.DataType() == field->DataType() ? &reader : nullptr;
}

bool TDbaseTable::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  uint8_t* b = BufferOfState();
  if (!b || !FDbfFile) return false;
  if (field->FieldNo() > 0) {
    // With nativeFormat the reader is bypassed and the file decodes the value.
    if (const TDbaseFieldReader* reader = nativeFormat ? nullptr : ReaderOf(field))
      return reader->Read(b + kHeaderSize, buffer);
    return FDbfFile->GetFieldData(field->FieldNo() - 1, field->DataType(), b + kHeaderSize, buffer, nativeFormat);
  }
  // A field without a column lives in the calculated area: a non-zero first byte means a value,
  // followed by DataSize() bytes.
  const uint8_t* slot = b + kHeaderSize + RecordDataSize() + field->Offset();
  if (!slot[0]) return false;
  if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

bool TDbaseTable::GetFieldText(TField* field, std::string_view& text, bool& hasValue) {
  // False means no direct view applies and the caller reads the value another way. With no buffer
  // it is true, with an empty view and no value.
  if (field->FieldNo() <= 0 || !FDbfFile) return false;
  const TDbaseFieldReader* reader = ReaderOf(field);
  if (!reader || !reader->CanViewText()) return false;
  if (field->Transliterate() && !TextShownAsStored()) return false;
  const uint8_t* b = BufferOfState();
  if (!b) {
    text = std::string_view();
    hasValue = false;
    return true;
  }
  hasValue = reader->ViewText(b + kHeaderSize, text);
  // The field's value buffer holds Size() characters.
  if (text.size() > static_cast<size_t>(field->Size())) text = text.substr(0, static_cast<size_t>(field->Size()));
  return true;
}

void TDbaseTable::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  TDataSetState st = State();
  if (field->FieldNo() < 0) {
    // The buffer of the state: the one being calculated, filtered, or the
    // active record (a lookup value set while editing).
    uint8_t* b = BufferOfState();
    if (!b) return;
    uint8_t* slot = b + kHeaderSize + RecordDataSize() + field->Offset();
    slot[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    return;
  }
  // A read-only field may still be set in the key and filter states.
  if (field->ReadOnly() && st != dsSetKey && st != dsFilter)
    throw EDatabaseError(Format("Field '%s' cannot be modified", {field->DisplayName()}));
  // Key values go to the key buffer; every other state writes the active buffer.
  uint8_t* dest = st == dsSetKey ? KeyEntryBuffer() : ActiveBuffer();
  if (st == dsSetKey && dest) NoteKeyAssigned();
  if (!dest || !FDbfFile) throw EDatabaseError("Dataset not in edit or insert mode");
  FDbfFile->SetFieldData(field->FieldNo() - 1, field->DataType(), buffer, dest + kHeaderSize, nativeFormat);
  // Calculation, filter and new-value states raise no field-change event.
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

int TDbaseTable::Translate(const char* src, char* dest, bool toOem) {
  if (!src || !dest) return 0;
  if (OnTranslate) {
    int r = OnTranslate(*this, src, dest, toOem);
    // A handler result of -1 means the length is taken from dest's terminator.
    return r == -1 ? static_cast<int>(std::strlen(dest)) : r;
  }
  // Without a stated room the text may not grow.
  return TranslateBuffer(src, dest, std::strlen(src) + 1, toOem);
}

void TDbaseTable::TranslationPages(bool toOem, int& from, int& to) const {
  int ansi = AnsiCodePage();
  int table = FDbfFile ? FDbfFile->UseCodePage() : ansi;
  // Without a conversion for the table's code page the bytes are shown as
  // they are: converting into nothing would hide the data.
  if (FTranslationMode == tmNoneNeeded || FTranslationMode == tmNoneAvailable) table = ansi;
  from = toOem ? ansi : table;
  to = toOem ? table : ansi;
}

int TDbaseTable::TranslateBuffer(const char* src, char* dest, size_t capacity, bool toOem) {
  // Writes at most capacity - 1 bytes plus a terminator. Example: "abcdefg" with capacity 5 and
  // equal pages gives "abcd" and returns 4. A negative conversion result becomes an empty string.
  if (!src || !dest || capacity == 0) return 0;
  if (OnTranslate) return TDataSet::TranslateBuffer(src, dest, capacity, toOem);
  int from, to;
  TranslationPages(toOem, from, to);
  size_t n = std::strlen(src);
  if (from == to) {
    n = std::min(n, capacity - 1);
    if (src != dest) std::memmove(dest, src, n);
    dest[n] = '\0';
    return static_cast<int>(n);
  }
  int written = ConvertCodePageBuffer(from, to, src, static_cast<int>(n), dest, static_cast<int>(capacity - 1));
  if (written < 0) written = 0;
  dest[written] = '\0';
  return written;
}

std::string TDbaseTable::TranslateText(std::string_view text, bool toOem) {
  if (text.empty()) return {};
  if (!OnTranslate) {
    int from, to;
    TranslationPages(toOem, from, to);
    return ConvertCodePageText(from, to, text);
  }
  // The handler sees nul-terminated chunks; it may make them longer.
  std::string out;
  std::vector<char> chunk(512 * 4 + 1);
  // Example: 1200 bytes go to the handler as chunks of 512, 512 and 176. Each chunk gets room for
  // four times its length plus a terminator, and each result is clamped to that room.
  for (size_t at = 0; at < text.size(); at += 512) {
    const size_t n = std::min<size_t>(512, text.size() - at);
    std::vector<char> src(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + n));
    src.push_back('\0');
    // Zeroed, so strlen finds a terminator even when the handler writes none.
    std::fill(chunk.begin(), chunk.end(), '\0');
    int written = Translate(src.data(), chunk.data(), toOem);
    written = std::clamp(written, 0, static_cast<int>(chunk.size()) - 1);
    out.append(chunk.data(), static_cast<size_t>(written));
  }
  return out;
}

void TDbaseTable::ParseFilterText(const std::string& text) {
  // Nothing is compiled while the file is closed; OpenCursor compiles the stored text later.
  if (text.empty() || !FDbfFile || !FDbfFile->Active()) return;
  // Compiled into a parser of its own, so that a text that does not compile
  // leaves the filter in force untouched.
  auto parser = std::make_unique<TDbaseParser>(FDbfFile.get());
  parser->SetRawStringFields(false);
  parser->SetPartialMatch((FilterOptions() & foNoPartialCompare) == 0);
  parser->SetCaseInsensitive((FilterOptions() & foCaseInsensitive) != 0);
  parser->ParseExpression(text);
  // Only a logical result can accept or refuse a record.
  if (parser->ResultType() != etBoolean)
    throw EParserError(Format("Filter \"%s\" is not a logical expression.", {text}));
  FParser = std::move(parser);
}

void TDbaseTable::SetFilter(const std::string& value) {
  if (value == Filter()) return;
  // The text is stored only after it compiles, so a text that fails changes nothing.
  ParseFilterText(value);
  StoreFilterText(value);
  // Refresh matters only while filtering is on.
  if (FCursor && Filtered()) Refresh();
}

void TDbaseTable::SetFilterOptions(TFilterOptions value) {
  if (value == FilterOptions()) return;
  TFilterOptions old = FilterOptions();
  StoreFilterOptions(value);
  if (FCursor && !Filter().empty()) {
    try {
      ParseFilterText(Filter());
    } catch (...) {
      StoreFilterOptions(old);  // the compiled filter is untouched
      throw;
    }
  }
  if (FCursor && Filtered()) Refresh();
}

// --- Record numbers -----------------------------------------------------------------------------

int TDbaseTable::RecNo() const {
  if (!FCursor) return 0;
  const uint8_t* b = BufferOfState();
  if (!b) return 0;
  // Keeps the low 32 bits of the buffer's sequential number.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(BufSeqNo(b))));
}

void TDbaseTable::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  NotifyBeforeScroll();
  // Resync(0) refills the buffers around the new position, between the two scroll notifications.
  FCursor->SetSequentialRecNo(value);
  CursorPosChanged();
  Resync(0);
  NotifyAfterScroll();
}

int TDbaseTable::PhysicalRecNo() const {
  // No physical number while inserting: the new record has none yet.
  if (!FCursor || State() == dsInsert) return -1;
  const uint8_t* b = BufferOfState();
  if (!b) return -1;
  return BufRecNo(b);
}

void TDbaseTable::SetPhysicalRecNo(int value) {
  CheckBrowseMode();
  NotifyBeforeScroll();
  // Unlike SetRecNo, this moves even to the current number, which reads the record again.
  FCursor->SetPhysicalRecNo(value);
  CursorPosChanged();
  Resync(0);
  NotifyAfterScroll();
}

int TDbaseTable::RecordCount() const {
  if (!FCursor) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(FCursor->SequentialRecordCount())));
}

int TDbaseTable::PhysicalRecordCount() const { return FDbfFile ? FDbfFile->RecordCount() : 0; }

int TDbaseTable::ExactRecordCount() {
  if (!FCursor) return 0;
  int64_t saved = FCursor->SequentialRecNo();
  FCursor->First();
  int count = 0;
  // Counts by a full fetch scan from the start, so refused records (deleted, unless shown, or
  // filtered out) are left out. The cursor is put back afterwards, also on error.
  try {
    while (FetchRecord(FTempBuffer.get(), gmNext, false) == grOK) ++count;
  } catch (...) {
    FCursor->SetSequentialRecNo(saved);
    throw;
  }
  FCursor->SetSequentialRecNo(saved);
  return count;
}

// --- Refresh under shared access ------------------------------------------------------------------

void TDbaseTable::Resync(TResyncMode mode) {
  // FPosting is consumed either way, so only the first resync after a post can be skipped.
  bool skip = FDisableResyncOnPost && FPosting;
  FPosting = false;
  if (!skip) TDataSet::Resync(mode);
}

void TDbaseTable::RefreshCursor() {
  if (FDbfFile) FDbfFile->ResyncSharedReadBuffer();
}

void TDbaseTable::DataEvent(TDataEvent event, intptr_t info) {
  if ((event == deDataSetChange || event == deLayoutChange) && !ControlsDisabled() && FDbfFile &&
      FDbfFile->Active())
    FDbfFile->ResyncSharedFlushBuffer();
  TDataSet::DataEvent(event, info);
}

void TDbaseTable::NotifyBeforeScroll() {
  // Marks that the coming AfterScroll follows a real scroll.
  FScrolling = true;
  TDataSet::NotifyBeforeScroll();
}

void TDbaseTable::NotifyAfterScroll() {
  try {
    TDataSet::NotifyAfterScroll();
    // RefreshCurrentRecord's own tests, made here first: a scan held alone
    // never calls it.
    if (FScrolling && BufferCount() == 1 && State() == dsBrowse && FDbfFile && FDbfFile->NeedLocks() &&
        !FDbfFile->FileLocked())
      RefreshCurrentRecord();
  } catch (...) {
    // Cleared on both paths, so no later notification sees a scroll that has ended.
    FScrolling = false;
    throw;
  }
  FScrolling = false;
}

void TDbaseTable::RefreshCurrentRecord() {
  // Without a read-ahead buffer the scroll has just read the record from the
  // file; reading it again would only repeat that.
  if (!FDbfFile || !FDbfFile->BufferAhead()) return;
  // Only a shared opener without the file lock has anything to read again
  // (ResyncSharedReadBuffer's test, made here without the call).
  if (!FDbfFile->NeedLocks() || FDbfFile->FileLocked()) return;
  uint8_t* b = ActiveBuffer();
  if (!FDbfFile->ResyncSharedReadBuffer() || !b) return;
  int32_t p = BufRecNo(b);
  // Only a successful re-read of a real record raises deRecordChange, so controls show what
  // another opener changed.
  if (p > 0 && FDbfFile->ReadRecord(p, b + kHeaderSize) > 0) DataEvent(deRecordChange);
}

}  // namespace quire

namespace quire {

namespace {

// The upper-casing of IndexDefKey without its trimming.
std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TIndexFile* TDbaseTable::FindIndex(const std::string& Name, bool OpenIt) {
  // A name with an extension is a single-index file beside the table; any other name is a tag of
  // the production index. Example: "PEOPLE.NDX" is a file and "NAME" is a tag.
  const bool isFile = std::filesystem::path(Name).has_extension();
  const std::string path =
      isFile ? IndexPathBesideTable(FDbfFile->FileName(), Name) : ProductionIndexFile(*FDbfFile);
  if (path.empty()) return nullptr;
  TIndexFile* file = nullptr;
  for (auto& f : FIndexFiles)
    if (UpperAscii(f->FileName()) == UpperAscii(path)) file = f.get();
  if (!file) {
    // A file is opened only when OpenIt is set and the file exists.
    if (!OpenIt || !std::filesystem::exists(path)) return nullptr;
    std::unique_ptr<TIndexFile> opened = OpenTableIndex(*FDbfFile, path, OnLocaleError);
    if (!opened) return nullptr;
    file = opened.get();
    FIndexFiles.push_back(std::move(opened));
  }
  if (isFile) {
    // A single-index file holds one index, at 0.
    file->SelectIndex(0);
    return file;
  }
  // Null when the production index has no such tag.
  return file->SetIndexName(Name) ? file : nullptr;
}

void TDbaseTable::SwitchCursor() {
  // Cleared on every switch. An empty name installs a physical cursor; an unknown name throws
  // before FActiveIndex or FCursor change.
  ClearRangeState();
  if (FIndexName.empty()) {
    FActiveIndex = nullptr;
    FCursor = std::make_unique<TDbaseCursor>(FDbfFile.get());
    AfterIndexSwitched();
    return;
  }
  TIndexFile* file = FindIndex(FIndexName, true);
  if (!file) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {FIndexName}));
  FActiveIndex = file;
  FCursor = std::make_unique<TIndexCursor>(file);
  AfterIndexSwitched();
}

void TDbaseTable::SetIndexName(const std::string& Value) {
  // While closed, only the name is stored, for OpenCursor. On failure the previous name is
  // switched to again and the error is rethrown.
  const std::string previous = FIndexName;
  FIndexName = Value;
  // Cleared here; SetIndexFieldNames sets it again after calling this.
  FIndexFieldNames.clear();
  if (!Active()) return;
  CheckBrowseMode();
  try {
    SwitchCursor();
  } catch (...) {
    FIndexName = previous;
    SwitchCursor();
    throw;
  }
  // The new order starts from its first record.
  First();
}

// Activates the production index tag whose expression equals Value, compared ASCII
// case-insensitively and without trimming. Example: "name" picks a tag whose expression is NAME.
// While closed, Value is only stored.
void TDbaseTable::SetIndexFieldNames(const std::string& Value) {
  if (Value.empty()) {
    SetIndexName("");
    return;
  }
  if (!Active() || !FDbfFile) {
    FIndexFieldNames = Value;
    return;
  }
  const std::string wanted = UpperAscii(Value);
  std::string tag;
  if (TIndexFile* file = FindIndex(std::string(), false); file || !ProductionIndexFile(*FDbfFile).empty()) {
    // Open the production index (through any of its tags) to read its tags.
    if (!file) {
      std::unique_ptr<TIndexFile> opened = OpenTableIndex(*FDbfFile, ProductionIndexFile(*FDbfFile), OnLocaleError);
      if (opened) {
        file = opened.get();
        FIndexFiles.push_back(std::move(opened));
      }
    }
    for (int i = 0; file && i < file->IndexCount() && tag.empty(); ++i)
      if (UpperAscii(file->Tag(i).Expression) == wanted) tag = file->Tag(i).Name;
  }
  // No production index, or no tag with that expression, raises STRING_INDEX_NOT_EXIST naming
  // Value.
  if (tag.empty()) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Value}));
  SetIndexName(tag);
  FIndexFieldNames = Value;
}

}  // namespace quire
