// TDbaseFile::FinishCreate: the header of a new table.
//
// What a new table's header holds (layout in engine/dbf_header.h):
//
//   offset  size  value written
//   0       1     version: dBase III 0x03 (0x83 with memo fields), dBase IV
//                 and V 0x03 (0x8B), dBase 7 0x04 (0x8C), FoxPro 0x30
//   1       3     today's date
//   4       4     0 records
//   8       2     header size: base + fields * descriptor size + 1
//                 (FoxPro: + 263 reserved zero bytes)
//   10      2     record size: 1 + the field sizes
//   29      1     language driver id (0 for dBase III and dBase 7; a new
//                 dBase III table uses the default open code page, as it
//                 will when opened again)
//   32      32    dBase 7: language driver name, at most 31 characters
//   base    ...   one descriptor per field, then 0x0D
//
// Everything else is zero.  Descriptors carry name, type, length and
// decimals; FoxPro adds each field's offset and stores a character field's
// length as low byte (length) and high byte (decimals); dBase 7 stores the
// next autoincrement value of "+" fields (1 for a new field).  A field whose
// native type the table's version would not read back (an autoincrement
// field below dBase 7) is refused before anything is written.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <exception>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "engine/table/dbf_file.h"
#include "engine/lang/language_drivers.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether a descriptor of native type Type reads back as a known field type
// in a table of Version.
bool NativeTypeReadable(char Type, TXBaseVersion Version) {
  TDbaseFieldDefs probe;
  probe.SetDbfVersion(Version);
  TDbaseFieldDef* def = probe.AddFieldDef();
  def->SetNativeFieldType(Type);
  return def->NativeFieldType() != 0 && def->FieldType() != ftUnknown;
}

}  // namespace

void TDbaseFile::FinishCreate(TDbaseFieldDefs& AFieldDefs, int MemoSize) {
  if (!Active()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  const TXBaseVersion version = FDbfVersion == xUnknown || FDbfVersion == xClipper ? xBaseV : FDbfVersion;
  FDbfVersion = version;
  // The null flags are the table's own: a "_NULLFLAGS" definition given is
  // dropped, and a FoxPro table with nullable fields gets one behind them,
  // a bit per nullable field in field order.  Other levels keep no flags.
  std::vector<TDbaseFieldDef*> fields;
  int nullBits = 0;
  bool foxAutoInc = false;
  for (int i = 0; i < AFieldDefs.Count(); ++i) {
    TDbaseFieldDef* src = AFieldDefs.Items(i);
    if (UpperAscii(src->FieldName()) == "_NULLFLAGS") continue;
    if (version != xFoxPro) {
      src->SetFoxFlags(0);
      src->SetFoxAutoInc(0, 0);
    }
    if (src->FoxFlags() & kFoxFieldNullable) ++nullBits;
    if ((src->FoxFlags() & kFoxFieldAutoInc) == kFoxFieldAutoInc) foxAutoInc = true;
    fields.push_back(src);
  }
  TDbaseFieldDefs nullDefs;
  nullDefs.SetDbfVersion(xFoxPro);
  if (nullBits > 0) {
    TDbaseFieldDef* flags = nullDefs.AddFieldDef();
    flags->SetFieldName("_NullFlags");
    flags->SetNativeFieldType('0');
    flags->SetSize((nullBits + 7) / 8);
    flags->SetDiskSize((nullBits + 7) / 8);
    flags->SetFoxFlags(kFoxFieldSystem | kFoxFieldBinary);
    fields.push_back(flags);
  }
  const int count = static_cast<int>(fields.size());
  if (count < 1 || count > kDbfMaxFieldCount) throw EDbaseError(Format(STRING_INVALID_FIELD_COUNT, {count}));

  // Language driver.
  if (FFileLangId == 0) FFileLangId = EngineGlobals().DefaultCreateLangId();
  const uint8_t langId = static_cast<uint8_t>(FFileLangId);
  FFileCodePage = LanguageCodePage(langId);
  if (version == xBaseIII) {
    // dBase III has no language byte: the table reopens with the default
    // code page, so its text is written in that code page from the start.
    FFileLangId = 0;
    FFileCodePage = 0;
  }
  FUseCodePage = FFileCodePage != 0 ? FFileCodePage : EngineGlobals().DefaultOpenCodePage();

  const int base = DbfFixedHeaderSize(version);
  const int descSize = DbfDescriptorSize(version);
  const int64_t headerSize64 = int64_t(base) + int64_t(descSize) * count + 1 + (version == xFoxPro ? 263 : 0);
  if (headerSize64 > 0xFFFF) throw EDbaseError(Format(STRING_INVALID_FIELD_COUNT, {count}));
  std::vector<uint8_t> header(static_cast<size_t>(headerSize64), 0);

  header[kDbfVersionOffset] = version == xFoxPro ? (foxAutoInc ? 0x31 : 0x30) : version == xBaseVII ? 0x04 : 0x03;
  if (version == xBaseVII) {
    const std::string name = BuildLanguageName(FFileCodePage, LanguageLocale(langId), false)
                                 .substr(0, kDbf7LanguageNameSize - 1);
    std::memcpy(header.data() + kDbf7LanguageNameOffset, name.data(), name.size());
  } else if (version != xBaseIII) {
    header[kDbfLanguageIdOffset] = langId;
  }

  FFieldDefs.Clear();
  FFieldDefs.SetDbfVersion(version);
  FLockField = nullptr;
  FNullField = nullptr;
  FAutoIncPresent = false;
  bool hasBlob = false;
  int64_t offset = 1;
  int nullBit = 0;
  for (int i = 0; i < count; ++i) {
    TDbaseFieldDef* src = fields[static_cast<size_t>(i)];
    if (FCopyDateTimeAsString && src->FieldType() == ftDateTime) {
      src->SetFieldType(ftString);
      src->SetSize(22);
    }
    src->SetFieldName(UpperAscii(src->FieldName()));
    src->SetOffset(static_cast<int>(offset));

    TDbaseFieldDef* def = FFieldDefs.AddFieldDef();
    def->Assign(*src);
    def->SetDiskSize(-1);
    def->SetSize(def->Size());  // the size rules of this table's version
    def->SetOffset(static_cast<int>(offset));
    def->SetNullPosition(def->FoxFlags() & kFoxFieldNullable ? nullBit++ : -1);
    const char type = def->NativeFieldType();
    const std::string& name = def->FieldName();
    if (type == 0 || def->FieldType() == ftUnknown || name.empty()) throw EDbaseError(STRING_INVALID_DBF_FILE);
    if (!NativeTypeReadable(type, version))
      // A descriptor this table version cannot read back ("+" outside
      // dBase 7) would leave a table that no longer opens.
      throw EDbaseError(Format(STRING_FIELD_TYPE_NOT_SUPPORTED,
                               {name, static_cast<int>(def->FieldType())}));
    uint32_t autoInc = 0;
    if (type == '+' && version == xBaseVII) {
      // A new counter starts at 1 (0 is no value); the definition follows
      // the header, so that exclusive and shared appends agree.
      autoInc = src->AutoInc() != 0 ? src->AutoInc() : 1;
      FAutoIncPresent = true;
    }
    def->SetAutoInc(autoInc);
    if (def->IsBlob()) hasBlob = true;

    uint8_t* d = header.data() + base + static_cast<size_t>(descSize) * i;
    const size_t maxName = version == xBaseVII ? 31 : 10;
    // FoxPro writes its hidden flags field in mixed case.
    const std::string stored = name == "_NULLFLAGS" ? std::string("_NullFlags") : name;
    std::memcpy(d, stored.data(), std::min(stored.size(), maxName));
    const int size = def->Size();
    if (version == xBaseVII) {
      d[32] = static_cast<uint8_t>(type);
      d[33] = static_cast<uint8_t>(size);
      d[34] = static_cast<uint8_t>(def->Precision());
      StoreLE32(d + kDbf7AutoIncOffset, autoInc);
    } else {
      d[11] = static_cast<uint8_t>(type);
      if (version == xFoxPro) StoreLE32(d + 12, static_cast<uint32_t>(offset));
      if (version == xFoxPro) {
        d[18] = def->FoxFlags();
        if ((def->FoxFlags() & kFoxFieldAutoInc) == kFoxFieldAutoInc) {
          StoreLE32(d + 19, def->FoxAutoIncNext());
          d[23] = def->FoxAutoIncStep();
        }
      }
      if (version == xFoxPro && type == 'C') {
        d[16] = static_cast<uint8_t>(size & 0xFF);
        d[17] = static_cast<uint8_t>((size >> 8) & 0xFF);
      } else {
        d[16] = static_cast<uint8_t>(size);
        d[17] = static_cast<uint8_t>(def->Precision());
      }
    }
    if (name == "_DBASELOCK" && size >= 8) {
      FLockField = def;
      FLockUserLen = std::min(size - 8, static_cast<int>(EngineGlobals().UserNameLen()));
    } else if (name == "_NULLFLAGS") {
      FNullField = def;
    }
    offset += size;
  }
  if (offset > 0xFFFF) throw EDbaseError(STRING_INVALID_DBF_FILE);
  header[static_cast<size_t>(base + descSize * count)] = kDbfHeaderTerminator;
  if (hasBlob && version != xFoxPro) header[kDbfVersionOffset] |= version == xBaseIII ? 0x80 : 0x88;
  StoreLE16(header.data() + kDbfHeaderSizeOffset, static_cast<uint16_t>(headerSize64));
  StoreLE16(header.data() + kDbfRecordSizeOffset, static_cast<uint16_t>(offset));

  // The file holds the header only.
  SetHeaderSize(static_cast<int>(headerSize64));
  SetRecordSize(static_cast<int>(offset));
  SetRecordCount(0);
  std::memcpy(Header(), header.data(), header.size());
  WriteHeader();
  FlushHeader();
  FCodec.Setup(version, FNullField);
  FCodec.SetDateTimeHandling(FDateTimeHandling);
  FDefaultBuffer.clear();

  if (hasBlob && !FMemoFile) {
    FMemoFileName = MemoFileNameFor(FileName(), version);
    FMemoFile = CreateMemoFile(this, FMemoFileName, Mode(), version, MemoSize);
  }
}

namespace {

// Reserves a temporary table name beside Path and the memo name that goes
// with it, both created empty (so that nothing else can be using them).
void ReserveTemporaryNames(TFileSystem& Files, const std::string& Path, TXBaseVersion Version,
                           std::string& TempTable, std::string& TempMemo) {
  size_t nameStart = Path.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = Path.rfind('.');
  const std::string stem = dot != std::string::npos && dot >= nameStart ? Path.substr(0, dot) : Path;
  for (int n = 0;; ++n) {
    TempTable = stem + ".~" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
    TempMemo = MemoFileNameFor(TempTable, Version);
    if (!Files.CreateNew(TempTable)) {
      if (Files.LastError() != EEXIST || n > 1000)
        throw EFOpenError(Format("Cannot create file \"%s\". %s", {TempTable, std::strerror(Files.LastError())}));
      continue;
    }
    if (Files.CreateNew(TempMemo)) return;
    const int err = Files.LastError();
    Files.Remove(TempTable);
    if (err != EEXIST || n > 1000)
      throw EFOpenError(Format("Cannot create file \"%s\". %s", {TempMemo, std::strerror(err)}));
  }
}

}  // namespace

void TDbaseFile::CreateTableFile(TDbaseFieldDefs& AFieldDefs, int MemoSize) {
  if (Active()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  TFileSystem& files = FileSystem();
  const std::string path = FileName();
  const TPagedFileMode mode = Mode();
  const TXBaseVersion version = FDbfVersion == xUnknown || FDbfVersion == xClipper ? xBaseV : FDbfVersion;
  const std::string memoPath = MemoFileNameFor(path, version);
  std::string tempTable, tempMemo;
  ReserveTemporaryNames(files, path, version, tempTable, tempMemo);
  bool placed = false;
  try {
    SetFileName(tempTable);
    SetMode(pfExclusiveCreate);
    Open();
    FinishCreate(AFieldDefs, MemoSize);
    const bool hasMemo = FMemoFile != nullptr;
    // Durable before it gets its name: the table never appears empty.
    SyncFile();
    if (hasMemo) FMemoFile->SyncFile();
    Close();
    // The memo file is named first, so that the table never appears
    // without it; one that exists already is kept (it belongs to no table
    // yet, or to a table another creator is naming at this moment; new
    // values go after its contents).  Then the table's name decides between
    // creators.  A loser leaves a memo file it named in place: the winner
    // may be using it.
    if (files.Exists(path)) throw EFOpenError(Format("Cannot create file \"%s\". %s", {path, std::strerror(EEXIST)}));
    if (!hasMemo || !files.RenameNoReplace(tempMemo, memoPath)) files.Remove(tempMemo);
    if (!files.RenameNoReplace(tempTable, path)) {
      const int err = files.LastError();
      throw EFOpenError(Format("Cannot create file \"%s\". %s", {path, std::strerror(err)}));
    }
    placed = true;
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    if (!placed) {
      files.Remove(tempTable);
      if (files.Exists(tempMemo)) files.Remove(tempMemo);
    }
    SetFileName(path);
    SetMode(mode);
    throw;
  }
  SetFileName(path);
  SetMode(mode);
}

}  // namespace quire
