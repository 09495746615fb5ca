#include "engine/table/dbf_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/lang/cpg_file.h"
#include "engine/lang/dbase_globals.h"
#include "engine/lang/language_drivers.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/code_page.h"
#include "platform/date_time.h"

namespace quire {

namespace {

namespace fs = std::filesystem;

bool HasLower(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
bool HasUpper(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string ToCase(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ToCase(a, true) == ToCase(b, true);
}

bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::string CompanionFileName(const std::string& TableFile, const std::string& Extension) {
  fs::path table(TableFile);
  const std::string tableExt = table.extension().string();
  // The extension in the case of the table's own: "DATA.DBF" -> "DATA.DBT".
  const bool upper = HasUpper(tableExt) && !HasLower(tableExt);
  fs::path preferred = table;
  preferred.replace_extension(ToCase(Extension, upper));
  if (TableFile.empty()) return preferred.string();  // a memory table: no files
  for (const fs::path& candidate :
       {preferred, fs::path(table).replace_extension(ToCase(Extension, false)),
        fs::path(table).replace_extension(ToCase(Extension, true))}) {
    if (IsRegularFile(candidate)) return candidate.string();
  }
  // A case-blind match of the whole name: "AGENCIAS.DBT" for "agencias.dbf",
  // "b_daten.DBt" for "b_daten.DBF".
  const std::string wanted = preferred.filename().string();
  fs::path dir = table.parent_path();
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (SameIgnoringCase(name, wanted) && IsRegularFile(it->path()))
      return (dir.empty() ? fs::path(name) : dir / name).string();
  }
  return preferred.string();
}

TDbaseFile::TDbaseFile() : FFieldDefs(this) {
  // Shared openers read ahead too (the rules are at SetSharedReadAhead).
  SetSharedReadAhead(true);
}

TDbaseFile::~TDbaseFile() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report a failed write-back.
  }
}

void TDbaseFile::Open() {
  if (Active()) return;
  // A language driver set for a table about to be created survives the reset.
  const int requestedLangId = FFileLangId;
  ResetOpenState();
  // A pack or zap killed half-way is finished or rolled back before the
  // table is read (engine/table/table_swap.h).
  if (Mode() != pfMemoryCreate && Mode() != pfMemoryOpen && !FileName().empty()) RecoverTableSwap(FileName());
  OpenFile();
  if (FileCreated()) {
    FFileLangId = requestedLangId;
    return;  // the caller writes the header (FinishCreate)
  }
  try {
    OpenExisting();
    if (!FForceClose) OpenMemo();
    if (!FForceClose) AttachIndexesOnOpen();
  } catch (...) {
    // A table that cannot be read is not left half open.
    ResetOpenState();
    try {
      CloseFile();
    } catch (...) {
    }
    throw;
  }
}

void TDbaseFile::OpenExisting() {
  uint8_t fixed[kDbfFixedHeaderSize] = {};
  ReadBlockAt(0, fixed, sizeof fixed);
  FVersionByte = fixed[kDbfVersionOffset];
  FDbfVersion = DetectDbfVersion(fixed[kDbfVersionOffset], fixed[kDbfLanguageIdOffset]);
  if (FDbfVersion == xUnknown) throw EDbaseError(STRING_INVALID_DBF_FILE);
  FFieldDefs.SetDbfVersion(FDbfVersion);

  const int recordSize = LoadLE16(fixed + kDbfRecordSizeOffset);
  const int headerSize = LoadLE16(fixed + kDbfHeaderSizeOffset);
  SetRecordSize(recordSize);
  SetHeaderSize(headerSize);
  if (recordSize == 0 || headerSize == 0) {
    // No geometry: nothing can be read.  The file itself is left as it is
    // (cutting it to zero records would destroy whatever it holds).
    SetHeaderSize(0);
    SetRecordSize(0);
    FForceClose = true;
    return;
  }

  // The descriptor scan refuses headers too small to hold the fixed part
  // and one descriptor, so the header block is safe to read from here on.
  ReadDescriptors();
  DecideLanguage();

  uint8_t* header = Header();
  FHeaderRecordCount = LoadLE32(header + kDbfRecordCountOffset);
  FKnownRecords = 0;

  // Memo file: named when any field lives in it.
  bool hasBlob = false;
  for (int i = 0; i < FFieldDefs.Count(); ++i) hasBlob = hasBlob || FFieldDefs.Items(i)->IsBlob();
  FHasBlobFields = hasBlob;
  if (hasBlob) FMemoFileName = CompanionFileName(FileName(), FDbfVersion == xFoxPro ? ".fpt" : ".dbt");

  // Production index.
  FDropMdxLink = false;
  if (header[kDbfMdxFlagOffset] != 0) {
    FMdxFileName = CompanionFileName(FileName(), ".mdx");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FMdxFileName, ec) && FDbfVersion != xFoxPro) {
      // Only a handler may drop the link: without one the flag stays, so a
      // copy or a share that lacks the index file never loses it unasked.
      // A dropped link stays in memory until a write under the proper lock.
      if (FOnIndexMissing) {
        bool deleteLink = true;
        FOnIndexMissing(deleteLink);
        if (deleteLink)
          FDropMdxLink = true;
        else
          FForceClose = true;
      }
    }
  }

  // The corrections stay in memory: opening never writes.  They reach the
  // file with the next header write made under the append lock (from a
  // header read again under it) or, in exclusive use, at Close after a
  // change.
  FCodec.Setup(FDbfVersion, FNullField);
  FCodec.SetDateTimeHandling(FDateTimeHandling);
  ApplyHeaderCorrections();
}

void TDbaseFile::DecideLanguage() {
  const uint8_t* header = Header();
  if (FDbfVersion == xBaseVII) {
    const std::string name = DbfLanguageName(header, static_cast<size_t>(HeaderSize()));
    FFileCodePage = DbfCodePageFromLanguageName(name);
    FFileLangId = ParseLanguageName(name);
  } else {
    FFileLangId = header[kDbfLanguageIdOffset];
    FFileCodePage = LanguageCodePage(static_cast<uint8_t>(FFileLangId));
  }
  FCpgCodePage = 0;
  if (FFileLangId == 0 && FFileCodePage == 0) {
    // GDAL and the shapefile tools name the code page in a ".cpg" file.
    const int cpg = ReadCpgFile(CompanionFileName(FileName(), ".cpg"));
    if (cpg != 0 && IsCodePageAvailable(cpg)) FFileCodePage = FCpgCodePage = cpg;
  }
  FUseCodePage = FFileCodePage != 0 ? FFileCodePage : EngineGlobals().DefaultOpenCodePage();
}

void TDbaseFile::ReadDescriptors() {
  FLockField = nullptr;
  FNullField = nullptr;
  FAutoIncPresent = false;
  // The scan may look at the byte after the last descriptor the header size
  // allows, which is the first byte of the records.
  const int64_t fileSize = Stream()->Size();
  const int64_t want = std::min<int64_t>(fileSize, int64_t(HeaderSize()) + 1);
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(want, 0)));
  const int64_t got = data.empty() ? 0 : ReadBlockAt(0, data.data(), want);
  TDbaseDescriptorScan scan;
  ReadFieldDescriptors(data.data(), static_cast<size_t>(std::max<int64_t>(got, 0)), FDbfVersion,
                       HeaderSize(), RecordSize(),
                       static_cast<int>(EngineGlobals().UserNameLen()), FFieldDefs, scan);
  FLockField = scan.LockField >= 0 ? FFieldDefs.Items(scan.LockField) : nullptr;
  FNullField = scan.NullField >= 0 ? FFieldDefs.Items(scan.NullField) : nullptr;
  FLockUserLen = scan.LockUserLen;
  FAutoIncPresent = scan.AutoIncPresent;
}

void TDbaseFile::ApplyHeaderCorrections(int32_t Derived) {
  uint8_t* header = Header();
  if (!header || HeaderSize() < kDbfFixedHeaderSize || RecordSize() <= 0) return;
  const uint32_t derived = static_cast<uint32_t>(Derived >= 0 ? Derived : RecordCount());
  if (LoadLE32(header + kDbfRecordCountOffset) != derived) {
    StoreLE32(header + kDbfRecordCountOffset, derived);
    FHeaderChanged = true;
  }
  // Outside FoxPro, bit 7 of the version byte follows the field list, with
  // the memo signature of the table's own kind: 0x80 for dBase III (0x83),
  // 0x88 for the later levels (0x8B, 0x8C), whose memo values carry block
  // headers.  A version byte that already has the bit keeps its kind.
  if (FDbfVersion != xFoxPro) {
    const uint8_t mask = FDbfVersion == xBaseIII ? 0x80 : 0x88;
    const bool memoBit = (header[kDbfVersionOffset] & 0x80) != 0;
    if (FHasBlobFields && !memoBit) {
      header[kDbfVersionOffset] |= mask;
      FHeaderChanged = true;
    } else if (!FHasBlobFields && memoBit) {
      header[kDbfVersionOffset] &= static_cast<uint8_t>(~mask);
      FHeaderChanged = true;
    }
  }
  // Records past the header's count (an append that stopped before its
  // count was written) may carry autoincrement values the header's counters
  // have not passed yet: never hand those out again.
  if (AutoIncInHeader() && derived > FHeaderRecordCount) RaiseAutoIncPastRecords(derived);
  if (FDropMdxLink && header[kDbfMdxFlagOffset] != 0) {
    header[kDbfMdxFlagOffset] = 0;
    FHeaderChanged = true;
  }
}

void TDbaseFile::RaiseAutoIncPastRecords(uint32_t Count) {
  uint8_t* header = Header();
  std::vector<uint8_t> rec(static_cast<size_t>(RecordSize()));
  for (int k = 0; k < FFieldDefs.Count(); ++k) {
    TDbaseFieldDef* def = FFieldDefs.Items(k);
    if (def->NativeFieldType() != '+') continue;
    const int64_t at = int64_t(kDbf7FixedHeaderSize) + int64_t(kDbf7DescriptorSize) * k + kDbf7AutoIncOffset;
    if (at + 4 > HeaderSize()) continue;
    uint32_t next = LoadLE32(header + at);
    for (uint32_t n = FHeaderRecordCount + 1; n <= Count; ++n) {
      if (ReadBlockAt(CalcPageOffset(static_cast<int32_t>(n)), rec.data(), RecordSize()) != RecordSize()) break;
      int32_t value = 0;
      if (FCodec.GetFieldDataFromDef(def, ftAutoInc, rec.data(), &value, false) && value > 0 &&
          static_cast<uint32_t>(value) >= next)
        next = static_cast<uint32_t>(value) + 1;
    }
    if (next != LoadLE32(header + at)) {
      StoreLE32(header + at, next);
      def->SetAutoInc(next);
      FHeaderChanged = true;
    }
  }
}

int32_t TDbaseFile::AdjustRecordCount(int32_t Count) {
  if (Count <= FKnownRecords || RecordSize() <= 0 || HeaderSize() <= 0) return Count;
  // Records up to the header's count, and those this object wrote, are
  // records.  Past them, a slot whose deletion flag is neither a blank nor
  // "*" is what follows the last record (an end-of-file byte and padding,
  // zeros), and so is everything after it.
  int32_t trusted = std::max<int32_t>(FKnownRecords, static_cast<int32_t>(std::min<uint32_t>(FHeaderRecordCount, static_cast<uint32_t>(Count))));
  if (NeedLocks() && Count - trusted > 1) {
    // Others appended since: their count in the file (written after their
    // records) spares a look at each record's flag.
    uint8_t disk[4];
    if (ReadBlockAt(HeaderOffset() + kDbfRecordCountOffset, disk, 4) == 4)
      trusted = std::max<int32_t>(trusted, static_cast<int32_t>(std::min<uint32_t>(LoadLE32(disk), static_cast<uint32_t>(Count))));
  }
  for (int32_t n = trusted + 1; n <= Count; ++n) {
    uint8_t flag = 0;
    if (ReadBlockAt(CalcPageOffset(n), &flag, 1) != 1 || (flag != ' ' && flag != '*')) {
      FKnownRecords = n - 1;
      return n - 1;
    }
  }
  FKnownRecords = Count;
  return Count;
}

void TDbaseFile::Close() {
  if (!Active()) return;
  // The files are closed even when a write-back fails (a full disk); the
  // first failure is raised afterwards.
  std::exception_ptr failure;
  try {
    CloseMemo();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (FRecordCountDirty && HeaderSize() > 0 && RecordSize() > 0) {
      // Records still in the write-behind buffer count: write them first so
      // that the count below is what the file holds.
      FlushBuffer();
      const int32_t count = RecordCount();
      const uint8_t eof = kDbfEndOfFile;
      WriteBlockAt(HeaderOffset() + HeaderSize() + int64_t(count) * RecordSize(), &eof, 1);
      // Advanced autoincrement counters go first, under the old count: a
      // header write cut short (a header longer than a disk sector) must
      // never leave the new count with old counters, which would hand out
      // the new records' values again.
      if (FAutoIncPresent) FlushHeader();
      StoreLE32(Header() + kDbfRecordCountOffset, static_cast<uint32_t>(count));
      WriteHeader();
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FRecordCountDirty = false;
  DropAttachedIndexes();
  try {
    CloseFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  ResetOpenState();
  if (failure) std::rethrow_exception(failure);
}

void TDbaseFile::OpenMemo() {
  if (FMemoFileName.empty()) return;
  FMemoFile = OpenMemoFile(this, FMemoFileName, Mode(), MemoVersion());
}

void TDbaseFile::CloseMemo() {
  std::unique_ptr<TMemoFile> memo = std::move(FMemoFile);
  if (memo) memo->Close();
}

void TDbaseFile::ResetOpenState() {
  FDefaultBuffer.clear();
  FDefaultBuffer.shrink_to_fit();
  FForceClose = false;
  FHeaderChanged = false;
  FHasBlobFields = false;
  FDropMdxLink = false;
  FHeaderRecordCount = 0;
  FKnownRecords = 0;
  FAppendMark = -1;
  FRecordCountDirty = false;
  FMemoFileName.clear();
  FMdxFileName.clear();
  FUnmaintainedIndexes.clear();
  FFileLangId = 0;
  FVersionByte = 0;
  FCurIndex = -1;
  FLockField = nullptr;
  FNullField = nullptr;
  FCodec.Setup(FDbfVersion, nullptr);
}

TDbaseFieldDef* TDbaseFile::GetFieldInfo(const std::string& FieldName) const {
  std::string wanted = FieldName;
  for (char& c : wanted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < FFieldDefs.Count(); ++i)
    if (FFieldDefs.Items(i)->FieldName() == wanted) return FFieldDefs.Items(i);
  return nullptr;
}

bool TDbaseFile::GetFieldData(int Column, TFieldType DataType, const uint8_t* Src, void* Dst,
                              bool NativeFormat) const {
  if (Column < 0 || Column >= FFieldDefs.Count()) return false;
  return FCodec.GetFieldDataFromDef(FFieldDefs.Items(Column), DataType, Src, Dst, NativeFormat);
}

void TDbaseFile::SetFieldData(int Column, TFieldType DataType, const void* Src, uint8_t* Dst,
                              bool NativeFormat) const {
  if (Column < 0 || Column >= FFieldDefs.Count()) return;
  FCodec.SetFieldData(FFieldDefs.Items(Column), DataType, Src, Dst, NativeFormat);
}

void TDbaseFile::InitRecord(uint8_t* DestBuf) {
  const int size = RecordSize();
  if (size <= 0 || !DestBuf) return;
  if (static_cast<int>(FDefaultBuffer.size()) != size + 1) {
    FDefaultBuffer.assign(static_cast<size_t>(size) + 1, 0);
    FCodec.BuildBlankRecord(FFieldDefs, FDefaultBuffer.data(), size);
  }
  std::memcpy(DestBuf, FDefaultBuffer.data(), static_cast<size_t>(size));
}

void TDbaseFile::StampLockField(uint8_t* Record) const {
  if (!FLockField || !Record) return;
  TDbaseFieldCodec::StampLockField(FLockField, Record, EngineGlobals().UserName(), FLockUserLen,
                                   Now());
}

uint8_t TDbaseFile::LanguageId() const {
  const uint8_t* header = Header();
  return header && HeaderSize() > kDbfLanguageIdOffset ? header[kDbfLanguageIdOffset] : 0;
}

std::string TDbaseFile::LanguageStr() const {
  if (FDbfVersion != xBaseVII) return {};
  return DbfLanguageName(Header(), static_cast<size_t>(HeaderSize()));
}

void TDbaseFile::SetMdxFlag(bool Value) {
  if (!Header() || HeaderSize() <= kDbfMdxFlagOffset) return;
  Header()[kDbfMdxFlagOffset] = Value ? 1 : 0;
  FMdxFileName = Value ? CompanionFileName(FileName(), ".mdx") : std::string();
  FDropMdxLink = false;
}

bool TDbaseFile::HasMdxFlag() const {
  const uint8_t* header = Header();
  return header && HeaderSize() > kDbfMdxFlagOffset && header[kDbfMdxFlagOffset] != 0;
}

void TDbaseFile::SetDateTimeHandling(TDateTimeHandling Value) {
  FDateTimeHandling = Value;
  FCodec.SetDateTimeHandling(Value);
}

void TDbaseFile::SetRecordSize(int Value) {
  TPagedFile::SetRecordSize(Value);
  FPrevBuffer.assign(static_cast<size_t>(std::max(RecordSize(), 0)), 0);
}

void TDbaseFile::WriteHeader() {
  uint8_t* header = Header();
  if (!header || HeaderSize() < kDbfFixedHeaderSize) return;
  int year, month, day;
  DecodeDate(Date(), year, month, day);
  header[kDbfDateOffset] = static_cast<uint8_t>((year - 1900) & 0xFF);
  header[kDbfDateOffset + 1] = static_cast<uint8_t>(month);
  header[kDbfDateOffset + 2] = static_cast<uint8_t>(day);
  TPagedFile::WriteHeader();
}

void TDbaseFile::Flush() {
  FlushBuffer();
  FlushHeader();
}

void TDbaseFile::TryExclusive() {
  FAppendMark = -1;
  // The memo file follows the table; index files will too once attached.
  TPagedFile::TryExclusive();
  if (FMemoFile && !IsSharedAccess()) FMemoFile->TryExclusive();
}

void TDbaseFile::EndExclusive() {
  FAppendMark = -1;
  if (FMemoFile) FMemoFile->EndExclusive();
  TPagedFile::EndExclusive();
}

}  // namespace quire
