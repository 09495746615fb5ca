// TIndexFile: opening, the tag table and tag headers, collation, keys.
// Pages and navigation are in index_pages.cpp.
#include "engine/index/index_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/index/index_key_forms.h"
#include "platform/byte_order.h"
#include "platform/date_time.h"
#include "platform/format.h"

namespace quire {

namespace {

// Only a–z are changed, so the result never depends on the process locale.
char AsciiUpper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Upper case of ASCII letters only, whatever the process locale.
std::string AsciiUpperCase(std::string S) {
  for (char& c : S) c = AsciiUpper(c);
  return S;
}

// Text up to the first NUL within at most Max bytes, right blanks trimmed.
std::string StoredText(const uint8_t* P, size_t Max) {
  // The scan stops at a NUL or at Max bytes, whichever comes first; tabs, CR and LF are also
  // trimmed on the right.
  size_t n = 0;
  while (n < Max && P[n] != 0) ++n;
  std::string s(reinterpret_cast<const char*>(P), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  // On the left, only spaces are removed.
  size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return s.substr(first);
}

// Up to 15 significant digits without trailing zeros: 2.5 gives "2.5", 1e20 gives "1e+20".
std::string FormatNumber(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", V);
  return buf;
}

}  // namespace

// Decided by extension alone, case-insensitively, so "x.mdx" counts as multi-tag.
bool IsMultiTagIndexFile(const std::string& Path) {
  return AsciiUpperCase(std::filesystem::path(Path).extension().string()) == ".MDX";
}

TIndexFile::TIndexFile(TDbaseFile* ADbfFile) : FDbfFile(ADbfFile) {}

// Close may throw (unlocking, closing), and a destructor must not.
TIndexFile::~TIndexFile() {
  try {
    Close();
  } catch (...) {
  }
}

// Pending runs and updates are dropped before the read lock is released, and the lock only while
// the file is still active. Every field is reset so Open can run again; the file is closed last.
void TIndexFile::Close() {
  DropRun();
  CancelUpdate();
  if (FReadLocked && Active()) UnlockPage(0);
  FReadLocked = false;
  FReadDepth = 0;
  FTags.clear();
  FPath.clear();
  DropPageWindow();
  FSelected = -1;
  FOpened = false;
  FPosition = psBof;
  FRangeActive = false;
  if (Active()) CloseFile();
}

// The message depends on which index form is open.
[[noreturn]] void TIndexFile::Corrupt() const {
  throw EDbaseIndexError(FIndexVersion == xBaseIII ? STRING_INVALID_NDX_FILE : STRING_INVALID_MDX_FILE);
}

// For text keys under a non-binary collation, a disorder is reported with the tag and collation
// names; every other case is plain corruption.
[[noreturn]] void TIndexFile::OutOfOrder() const {
  if (Selected().KeyForm == kfText && FCollation != BinaryCollation())
    throw EDbaseIndexError(Format(STRING_INDEX_LOCALE_ORDER, {Selected().Name, CollationName()}));
  Corrupt();
}

// Requires both a successful Open and a selected tag.
void TIndexFile::CheckOpen() const {
  if (!FOpened || FSelected < 0) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {std::string()}));
}

// Falls back to the numeric id when the collation has no name.
std::string TIndexFile::CollationName() const {
  if (FCollation == BinaryCollation() || FCollation == nullptr) return "binary";
  const std::string name = quire::CollationName(FCollationId);
  return name.empty() ? Format("%d", {FCollationId}) : name;
}

// DropRun runs even when already open, so calling Open again drops a pending run and changes
// nothing else.
void TIndexFile::Open() {
  DropRun();
  if (FOpened) return;
  FForceClose = false;
  FForceReadOnly = false;
  // Only the extension is used here; OpenMdx refines the version from the file's version byte.
  FIndexVersion = IsMultiTagIndexFile(FileName()) ? xBaseIV : xBaseIII;
  // Shared: readers and writers coordinate through the lock byte (a memory
  // stream stays in its mode).
  if (Mode() != pfMemoryOpen && Mode() != pfMemoryCreate) SetMode(FWritable ? pfReadWriteOpen : pfReadOnly);
  // The whole file is addressed as fixed pages of kIndexPageSize, with no header offset.
  SetPageOffsetByHeader(false);
  SetHeaderSize(0);
  SetPageSize(kIndexPageSize);
  SetRecordSize(kIndexPageSize);
  OpenFile();
  BindGeneration();
  try {
    // No writer changes the file while its header and roots are read.
    TReadBracket bracket(*this);
    // Page count rounds a partial page up and is capped so it fits a signed 32-bit value.
    const int64_t size = Stream()->Size();
    FPageCount = static_cast<uint32_t>(std::min<int64_t>((size + kIndexPageSize - 1) / kIndexPageSize, 0x7FFFFFFF));
    if (FIndexVersion == xBaseIII)
      OpenNdx();
    else
      OpenMdx();
    // A collation refusal closes the file without throwing; FOpened stays false and FForceClose
    // tells the caller.
    if (FForceClose) {
      FTags.clear();
      CloseFile();
      return;
    }
    // Compiling before FOpened is set means a bad expression leaves the file closed via the catch
    // below.
    for (auto& tag : FTags) CompileTag(*tag);
    FOpened = true;
    // Every tag's leftmost path is loaded once: it fixes the depth of the
    // leaves and proves the root readable.
    for (int i = 0; i < IndexCount(); ++i) {
      SelectIndex(i);
      FPath.clear();
      DescendFromRoot(false);
    }
    SelectIndex(0);
  } catch (const EDbaseIndexError&) {
    FForceClose = true;
    FOpened = false;
    FTags.clear();
    FPath.clear();
    CloseFile();
    throw;
  } catch (...) {
    FOpened = false;
    FTags.clear();
    FPath.clear();
    CloseFile();
    throw;
  }
}

// NDX geometry is fixed, with one tag named after the upper-cased file stem and binary order.
void TIndexFile::OpenNdx() {
  FEntryHeaderSize = kNdxEntryHeaderSize;
  FPageHeaderSize = kNdxPageHeaderSize;
  FBlockSize = kNdxBlockSize;
  FPagesPerBlock = 1;
  FFirstPage = 1;
  FCollation = BinaryCollation();
  FCollationId = 0;
  std::vector<uint8_t> header(kNdxBlockSize, 0);
  ReadBlockAt(0, header.data(), kNdxBlockSize);
  auto tag = std::make_unique<TTag>();
  tag->Info.Name = AsciiUpperCase(std::filesystem::path(FileName()).stem().string());
  const uint16_t form = LoadLE16(header.data() + kIdxKeyFormOffset);
  switch (form) {
    case kNdxKeyFormText:
      tag->Info.KeyForm = kfText;
      tag->Info.KeyType = 'C';
      break;
    case kNdxKeyFormDouble:
      tag->Info.KeyForm = kfDouble;
      tag->Info.KeyType = 'N';  // or "D": the expression decides (CompileTag)
      break;
    case kNdxKeyFormDoubleBE:
      tag->Info.KeyForm = kfDoubleBE;
      tag->Info.KeyType = 'N';
      break;
    // An unknown key form is refused before any tag is added.
    default:
      FForceClose = true;
      throw EDbaseIndexError(Format(STRING_INDEX_KEY_FORM_UNKNOWN, {tag->Info.Name, int(form)}));
  }
  ReadTagHeader(*tag, header.data(), kNdxBlockSize);
  FTags.push_back(std::move(tag));
}

void TIndexFile::OpenMdx() {
  FEntryHeaderSize = kMdxEntryHeaderSize;
  FPageHeaderSize = kMdxPageHeaderSize;
  uint8_t fixed[kMdxTagTableOffset] = {};
  ReadBlockAt(0, fixed, sizeof fixed);
  // A version byte of 3 selects the newer form, with its longer tag entries.
  FIndexVersion = fixed[kMdxVersionOffset] == 3 ? xBaseVII : xBaseIV;
  const int entrySize = fixed[kMdxTagEntrySizeOffset];
  FPagesPerBlock = LoadLE16(fixed + kMdxPagesPerBlockOffset);
  FBlockSize = LoadLE16(fixed + kMdxBlockSizeOffset);
  const int tagCount = LoadLE16(fixed + kMdxTagCountOffset);
  const int minEntry = FIndexVersion == xBaseVII ? kMdx7TagEntrySize : kMdx4TagEntrySize;
  // The block size must be exactly PagesPerBlock pages, tag entries must be at least the form's
  // size, and the tag count must leave room below the slot count.
  if (FPagesPerBlock < 1 || FBlockSize != kIndexPageSize * FPagesPerBlock || entrySize < minEntry ||
      tagCount >= kMdxTagSlots)
    Corrupt();
  // The tag table is rounded up to whole blocks: a table ending at byte 1000 with 1024-byte blocks
  // gives a 1024-byte region. FirstPage is the first page after it.
  const int tableEnd = kMdxTagTableOffset + kMdxTagSlots * entrySize;
  const int regionSize = (tableEnd + FBlockSize - 1) / FBlockSize * FBlockSize;
  FFirstPage = static_cast<uint32_t>(regionSize / kIndexPageSize);
  std::vector<uint8_t> region(static_cast<size_t>(regionSize), 0);
  const int64_t got = ReadBlockAt(0, region.data(), regionSize);
  // Slot 0 of the table is skipped (tags start at slot 1), so the read must cover tagCount + 1
  // entries.
  if (got < kMdxTagTableOffset + (tagCount + 1) * entrySize) Corrupt();
  // May force a close, after which no tags are read.
  ChooseCollation();
  if (FForceClose) return;

  // Name length and the key-type offset within a tag entry differ between the two forms.
  const int nameLen = FIndexVersion == xBaseVII ? 33 : 11;
  const int keyTypeAt = FIndexVersion == xBaseVII ? 42 : 20;
  std::vector<uint8_t> header(static_cast<size_t>(FBlockSize));
  for (int i = 0; i < tagCount; ++i) {
    const uint8_t* entry = region.data() + kMdxTagTableOffset + (i + 1) * entrySize;
    auto tag = std::make_unique<TTag>();
    tag->Info.HeaderPage = LoadLE32(entry);
    tag->Info.Name = AsciiUpperCase(StoredText(entry + 4, static_cast<size_t>(nameLen)));
    // A header page that PageInRegion refuses marks the file corrupt before it is read.
    if (!PageInRegion(tag->Info.HeaderPage)) Corrupt();
    std::fill(header.begin(), header.end(), 0);
    ReadBlockAt(int64_t(tag->Info.HeaderPage) * kIndexPageSize, header.data(), FBlockSize);
    char keyType = AsciiUpper(static_cast<char>(entry[keyTypeAt]));
    // A zero key type in the tag entry falls back to the byte in the tag header.
    if (keyType == 0) keyType = AsciiUpper(static_cast<char>(header[kIdxKeyTypeOffset]));
    switch (keyType) {
      case 'C': tag->Info.KeyForm = kfText; break;
      case 'N':
      // "F" is stored and reported as "N", both in BCD form.
      case 'F': tag->Info.KeyForm = kfBcd; keyType = 'N'; break;
      case 'D': tag->Info.KeyForm = kfDouble; break;
      case 'I':
      case '+':
      case '@':
      case 'O': tag->Info.KeyForm = kfRaw; break;
      default: Corrupt();
    }
    tag->Info.KeyType = keyType;
    ReadTagHeader(*tag, header.data(), FBlockSize);
    // A FOR expression is read only for xBaseIV files whose flag byte is exactly 1.
    if (FIndexVersion == xBaseIV && header[kIdxHasForOffset] == 1 && FBlockSize > kIdxForOffset)
      tag->Info.ForExpression = StoredText(header.data() + kIdxForOffset, size_t(FBlockSize - kIdxForOffset));
    FTags.push_back(std::move(tag));
  }
}

// Shared by both forms; the checks at the end guard every later page read.
void TIndexFile::ReadTagHeader(TTag& Tag, const uint8_t* Header, int HeaderLen) {
  TIndexTagInfo& info = Tag.Info;
  info.RootPage = LoadLE32(Header + kIdxRootOffset);
  Tag.Counter = Header[20];
  const uint8_t flags = Header[kIdxFlagsOffset];
  info.Descending = (flags & kIdxFlagDescending) != 0;
  // When both flags are set, distinct wins over unique.
  info.UniqueMode = (flags & kIdxFlagDistinct) ? iuDistinct : ((flags & kIdxFlagUnique) ? iuUnique : iuNormal);
  info.KeyLen = LoadLE16(Header + kIdxKeyLenOffset);
  info.MaxEntries = LoadLE16(Header + kIdxMaxEntriesOffset);
  info.EntryLen = LoadLE16(Header + kIdxEntryLenOffset);
  info.Expression = StoredText(Header + kIdxExpressionOffset, kIdxExpressionSize);
  const int width = KeyFormWidth(info.KeyForm, info.KeyType);
  // Fixed-width forms (width not 0) must match KeyLen exactly, and a full page plus 4 bytes must
  // fit the block. For example, with a 512-byte block, an 8-byte page header and 24-byte entries,
  // 20 entries need 492 bytes and pass, while 21 need 516 and fail.
  if (info.KeyLen < 1 || info.KeyLen > kIndexMaxKeyLen || (width != 0 && info.KeyLen != width) ||
      info.EntryLen < info.KeyLen + FEntryHeaderSize || info.MaxEntries < 1 ||
      FPageHeaderSize + int64_t(info.MaxEntries) * info.EntryLen + 4 > FBlockSize || !PageInRegion(info.RootPage))
    Corrupt();
}

// Each tag gets its own parser over the table; an expression that does not parse throws from here.
void TIndexFile::CompileTag(TTag& Tag) {
  Tag.Parser = std::make_unique<TDbaseIndexParser>(FDbfFile);
  Tag.Parser->ParseExpression(Tag.Info.Expression);
  // For NDX numeric forms, the expression's result decides between "D" and "N"; a text result is
  // refused.
  if (FIndexVersion == xBaseIII && Tag.Info.KeyForm != kfText) {
    const char type = Tag.Parser->KeyType();
    if (type == 'C') throw EDbaseError(Format(STRING_INDEX_KEY_FORM_UNKNOWN, {Tag.Info.Name, 1}));
    Tag.Info.KeyType = type == 'D' ? 'D' : 'N';
  }
  // A FOR expression must evaluate to a boolean.
  if (!Tag.Info.ForExpression.empty()) {
    Tag.ForParser = std::make_unique<TDbaseIndexParser>(FDbfFile);
    Tag.ForParser->ParseExpression(Tag.Info.ForExpression);
    if (Tag.ForParser->ResultType() != etBoolean) throw EDbaseErrorInvalidIndex(STRING_INVALID_INDEX_TYPE);
  }
}

// The table's language id (low byte) is weighed against the file's byte. A table id of 0 takes the
// file's id, and a file id of 0 or an equal id takes the table's. A conflict goes to
// FOnLocaleError; without a handler, the solution stays lsNotOpen and the file is force-closed.
void TIndexFile::ChooseCollation() {
  const int table = FDbfFile ? FDbfFile->FileLangId() & 0xFF : 0;
  uint8_t byte31 = 0;
  ReadBlockAt(kMdxLanguageIdOffset, &byte31, 1);
  const int file = byte31;
  if (table == 0) {
    FCollationId = file;
  } else if (file == 0 || file == table) {
    FCollationId = table;
  } else {
    TLocaleError error = leNotAvailable;
    TLocaleSolution solution = lsNotOpen;
    if (FOnLocaleError) FOnLocaleError(error, solution);
    switch (solution) {
      case lsNotOpen: FForceClose = true; return;
      case lsNoEdit:
        // Read in the order the file was written in; never maintained.
        FForceReadOnly = true;
        FCollationId = file;
        break;
      case lsBinary: FCollationId = 0; break;
    }
  }
  FCollation = FCollationId == 0 ? BinaryCollation() : CollationFor(FCollationId);
  // An id with no known collation falls back to binary order.
  if (!FCollation) FCollation = BinaryCollation();
}

// Both names are upper-cased, so the lookup ignores ASCII case.
int TIndexFile::IndexOf(const std::string& AIndexName) const {
  const std::string wanted = AsciiUpperCase(AIndexName);
  for (size_t i = 0; i < FTags.size(); ++i)
    if (FTags[i]->Info.Name == wanted) return static_cast<int>(i);
  return -1;
}

bool TIndexFile::SetIndexName(const std::string& AIndexName) {
  // An NDX file has one tag, so any name selects it.
  if (FIndexVersion == xBaseIII && !FTags.empty()) {
    SelectIndex(0);
    return true;
  }
  const int i = IndexOf(AIndexName);
  if (i < 0) return false;
  SelectIndex(i);
  return true;
}

// An index out of range deselects. Switching tags clears the path and range, while reselecting the
// same tag keeps its range. The position is always reset to before the first key.
void TIndexFile::SelectIndex(int Index) {
  DropRun();
  if (Index < 0 || Index >= IndexCount()) {
    FSelected = -1;
    FPath.clear();
    return;
  }
  if (Index != FSelected) {
    FSelected = Index;
    FPath.clear();
    CancelRange();
  }
  FPosition = psBof;
}

const std::string& TIndexFile::IndexName() const {
  static const std::string none;
  // A static empty string gives a stable reference when no tag is selected.
  return FSelected >= 0 ? Tag(FSelected).Name : none;
}

// ---- keys -------------------------------------------------------------------

int TIndexFile::CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const {
  const TIndexTagInfo& info = Selected();
  const int c = CompareIndexKeys(info.KeyForm, FCollation, Key1, Key2, info.KeyLen);
  return info.Descending ? -c : c;
}

// The returned pointer is into FKeyWork and is overwritten by the next call.
const uint8_t* TIndexFile::ExtractKeyFromBuffer(const uint8_t* Buffer, int32_t RecNo) {
  CheckOpen();
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  FKeyWork.assign(static_cast<size_t>(tag.Info.KeyLen), 0);
  MakeIndexKey(tag.Info, *tag.Parser, Buffer, RecNo, FKeyWork.data());
  return FKeyWork.data();
}

// The key is zero-filled first, so the forms below need not clear unused bytes.
void MakeIndexKey(const TIndexTagInfo& info, TDbaseIndexParser& parser, const uint8_t* Buffer, int32_t RecNo,
                  uint8_t* dest) {
  std::memset(dest, 0, static_cast<size_t>(info.KeyLen));
  // Raw keys copy the field's bytes directly; the tag's expression must be a single field of
  // matching native type that is at least KeyLen bytes long.
  if (info.KeyForm == kfRaw) {
    const TDbaseFieldDef* def = parser.IsExpression() ? nullptr : parser.DbfFieldDef();
    if (!def || def->NativeFieldType() != info.KeyType || def->Size() < info.KeyLen)
      throw EDbaseError(STRING_INVALID_INDEX_TYPE);
    std::memcpy(dest, Buffer + def->Offset(), static_cast<size_t>(info.KeyLen));
    return;
  }
  bool isNull = false;
  const uint8_t* value = parser.Evaluate(Buffer, RecNo, isNull);
  const TExpressionType type = parser.ResultType();
  switch (info.KeyForm) {
    case kfText: {
      if (type != etString) throw EDbaseError(STRING_INVALID_INDEX_TYPE);
      // A negative ResultLen means NUL-terminated text, measured within ExpResultSize. Text is cut
      // to KeyLen, blank-padded, and embedded NULs turn into blanks: "AB\0C" with KeyLen 6 gives
      // "AB C" followed by two blanks.
      size_t len = static_cast<size_t>(parser.ResultLen());
      if (parser.ResultLen() < 0)
        len = strnlen(reinterpret_cast<const char*>(value), parser.ExpResultSize());
      len = std::min(len, static_cast<size_t>(info.KeyLen));
      std::memcpy(dest, value, len);
      std::fill(dest + len, dest + info.KeyLen, uint8_t(' '));
      for (size_t i = 0; i < size_t(info.KeyLen); ++i)
        if (dest[i] == 0) dest[i] = ' ';
      return;
    }
    case kfBcd:
    case kfDouble:
    case kfDoubleBE: {
      double number = 0;
      switch (type) {
        case etInteger: {
          int32_t v;
          std::memcpy(&v, value, sizeof v);
          // For BCD keys, integers are encoded exactly, without passing through a double.
          if (info.KeyForm == kfBcd) {
            ixkeys::EncodeBcdKey(int64_t(v), dest);
            return;
          }
          number = v;
          break;
        }
        case etLargeInt: {
          int64_t v;
          std::memcpy(&v, value, sizeof v);
          if (info.KeyForm == kfBcd) {
            ixkeys::EncodeBcdKey(v, dest);
            return;
          }
          number = static_cast<double>(v);
          break;
        }
        case etFloat: std::memcpy(&number, value, sizeof number); break;
        case etDateTime: {
          double days;
          std::memcpy(&days, value, sizeof days);
          // Dates are accepted only for "D" tags; floor drops any time of day, and a null date is
          // passed on as isNull.
          if (info.KeyType != 'D') throw EDbaseError(STRING_INVALID_INDEX_TYPE);
          number = ixkeys::DateToIndexKey(std::floor(days), isNull);
          break;
        }
        default: throw EDbaseError(STRING_INVALID_INDEX_TYPE);
      }
      if (info.KeyForm == kfBcd)
        ixkeys::EncodeBcdKey(number, dest);
      else
        StoreKeyDouble(info.KeyForm, number, dest);
      return;
    }
    case kfRaw: break;
  }
  throw EDbaseError(STRING_INVALID_INDEX_TYPE);
}

// Without a FOR expression every record belongs to the tag; a null result or a zero first byte
// excludes it.
bool TIndexFile::RecordInTag(const uint8_t* Buffer, int32_t RecNo) {
  CheckOpen();
  TTag& tag = *FTags[static_cast<size_t>(FSelected)];
  if (!tag.ForParser) return true;
  bool isNull = false;
  const uint8_t* value = tag.ForParser->Evaluate(Buffer, RecNo, isNull);
  return !isNull && value[0] != 0;
}

namespace {

[[noreturn]] void NoStoredForm(const char* What, const TIndexTagInfo& Info) {
  throw EDbaseError(Format(STRING_INDEX_NO_STORED_FORM, {What, Info.Name, std::string(1, Info.KeyType)}));
}

void StoreRawNumber(const TIndexTagInfo& Info, double Value, uint8_t* Dest) {
  switch (Info.KeyType) {
    case 'I':
    case '+': {
      // Only integral values in the int32 range pass (NaN fails the range test). Flipping the sign
      // bit and storing big-endian makes byte order match numeric order: -1 becomes 7FFFFFFF, 0
      // becomes 80000000, 1 becomes 80000001.
      if (!(Value >= -2147483648.0 && Value <= 2147483647.0) || Value != std::floor(Value))
        NoStoredForm("number", Info);
      StoreBE32(Dest, static_cast<uint32_t>(static_cast<int32_t>(Value)) ^ 0x80000000u);
      return;
    }
    case 'O': {
      uint64_t bits;
      std::memcpy(&bits, &Value, sizeof bits);
      // Values of zero or more get the sign bit set; negatives have every bit inverted, so larger
      // negatives sort lower. Big-endian storage then gives bytewise numeric order.
      bits = Value >= 0 ? (bits | 0x8000000000000000ull) : ~bits;
      StoreBE64(Dest, bits);
      return;
    }
    default: NoStoredForm("number", Info);
  }
}

}  // namespace

void TIndexFile::TextToKey(const std::string& Text, uint8_t* Dest) const {
  const TIndexTagInfo& info = Selected();
  if (info.KeyForm != kfText) NoStoredForm("text", info);
  // Text longer than KeyLen is cut; shorter text is blank-padded, and no NUL is written.
  const size_t n = std::min(Text.size(), static_cast<size_t>(info.KeyLen));
  std::memcpy(Dest, Text.data(), n);
  std::fill(Dest + n, Dest + info.KeyLen, uint8_t(' '));
}

void TIndexFile::NumberToKey(double Value, uint8_t* Dest) const {
  const TIndexTagInfo& info = Selected();
  std::memset(Dest, 0, static_cast<size_t>(info.KeyLen));
  switch (info.KeyForm) {
    case kfBcd: ixkeys::EncodeBcdKey(Value, Dest); return;
    case kfDouble:
    case kfDoubleBE:
      // A date tag refuses plain numbers; dates go through DateToKey.
      if (info.KeyType == 'D') NoStoredForm("number", info);
      StoreKeyDouble(info.KeyForm, Value, Dest);
      return;
    case kfRaw: StoreRawNumber(info, Value, Dest); return;
    case kfText: NoStoredForm("number", info);
  }
}

void TIndexFile::IntegerToKey(int64_t Value, uint8_t* Dest) const {
  const TIndexTagInfo& info = Selected();
  // BCD keys take the full 64-bit value exactly; other forms go through a double, so very large
  // values may lose precision.
  if (info.KeyForm == kfBcd) {
    ixkeys::EncodeBcdKey(Value, Dest);
    return;
  }
  NumberToKey(static_cast<double>(Value), Dest);
}

void TIndexFile::DateToKey(double DayCount, uint8_t* Dest) const {
  const TIndexTagInfo& info = Selected();
  if ((info.KeyForm != kfDouble && info.KeyForm != kfDoubleBE) || info.KeyType != 'D') NoStoredForm("date", info);
  // Fractions of a day are dropped before encoding.
  StoreKeyDouble(info.KeyForm, ixkeys::DateToIndexKey(std::floor(DayCount), false), Dest);
}

std::string TIndexFile::KeyToText(const uint8_t* Key) const {
  const TIndexTagInfo& info = Selected();
  switch (info.KeyForm) {
    case kfText: {
      std::string s(reinterpret_cast<const char*>(Key), static_cast<size_t>(info.KeyLen));
      while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
      return s;
    }
    case kfBcd: return FormatNumber(ixkeys::DecodeBcdKey(Key));
    case kfDouble:
    case kfDoubleBE: {
      const double v = LoadKeyDouble(info.KeyForm, Key);
      if (info.KeyType != 'D') return FormatNumber(v);
      // Date keys outside a fixed window around 2415019 give empty text; inside it, the difference
      // from 2415019 is decoded as a day count.
      if (!(v > 2415019.0 - 700000 && v < 2415019.0 + 3000000)) return "";
      int y, m, d;
      DecodeDate(v - 2415019.0, y, m, d);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      return buf;
    }
    case kfRaw:
      // Undoes the sign-bit flip of StoreRawNumber.
      if (info.KeyType == 'I' || info.KeyType == '+')
        return std::to_string(static_cast<int32_t>(LoadBE32(Key) ^ 0x80000000u));
      if (info.KeyType == 'O') {
        uint64_t bits = LoadBE64(Key);
        // Undoes the "O" encoding: a set sign bit is cleared, otherwise all bits are inverted
        // back.
        bits = (bits & 0x8000000000000000ull) ? (bits & ~0x8000000000000000ull) : ~bits;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return FormatNumber(v);
      }
      {
        // Other raw types are shown as lower-case hex, two digits per byte.
        std::string hex;
        char b[4];
        for (int i = 0; i < info.KeyLen; ++i) {
          std::snprintf(b, sizeof b, "%02x", Key[i]);
          hex += b;
        }
        return hex;
      }
  }
  return "";
}

}  // namespace quire
