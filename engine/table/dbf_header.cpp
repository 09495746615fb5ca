#include "engine/table/dbf_header.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

namespace {

[[noreturn]] void InvalidFile() { throw EDbaseError(STRING_INVALID_DBF_FILE); }

[[noreturn]] void InvalidFieldCount(int count) {
  throw EDbaseError(Format(STRING_INVALID_FIELD_COUNT, {count}));
}

// The decimal value of a text of digits only; 0 otherwise.
int DigitsValue(std::string_view text) {
  if (text.empty()) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Reads the dBase 7 field properties area at P into the definitions.
void ReadFieldProperties(const uint8_t* data, size_t limit, size_t p, TDbaseFieldDefs& defs) {
  if (p + 16 >= limit) return;
  const size_t entryCount = LoadLE16(data + p);
  const size_t entriesAt = p + LoadLE16(data + p + 2);
  constexpr size_t kEntrySize = 15;
  for (size_t k = 0; k < entryCount; ++k) {
    const size_t e = entriesAt + k * kEntrySize;
    if (e + kEntrySize > limit) break;  // the array runs past the header
    const int fieldNo = LoadLE16(data + e + 2);
    const int kind = data[e + 4];
    if (fieldNo < 1 || fieldNo > defs.Count() || kind < 1 || kind > 4) continue;
    TDbaseFieldDef* def = defs.Items(fieldNo - 1);
    if (kind == 1) {
      def->SetRequired(true);
      continue;
    }
    const size_t at = p + LoadLE16(data + e + 11);
    size_t length = LoadLE16(data + e + 13);
    if (at >= limit) continue;
    length = std::min({length, limit - at, static_cast<size_t>(def->Size())});
    def->AllocBuffers();
    uint8_t* dest = kind == 2 ? def->MinBuf() : kind == 3 ? def->MaxBuf() : def->DefaultBuf();
    if (!dest) continue;
    std::memcpy(dest, data + at, length);
    if (kind == 2) def->SetHasMin(true);
    if (kind == 3) def->SetHasMax(true);
    if (kind == 4) def->SetHasDefault(true);
  }
}

}  // namespace

TXBaseVersion DetectDbfVersion(uint8_t VersionByte, uint8_t LanguageByte) {
  switch (VersionByte & 7) {
    case 3:
      return LanguageByte == 0 ? xBaseIII : xBaseV;
    case 4:
      return xBaseVII;
    case 2:
    case 5:
      return xFoxPro;
    default:
      break;
  }
  if ((VersionByte & 0xFE) == 0x30) return xFoxPro;
  return xUnknown;
}

int DbfCodePageFromLanguageName(std::string_view NameIn) {
  // Other programs write the names in lower case too ("db852hdc").
  const std::string upper = UpperAscii(std::string(NameIn));
  const std::string_view Name = upper;
  if (Name.substr(0, 2) == "DB") {
    std::string_view rest = Name.substr(2);
    if (rest.substr(0, 3) == "WIN") return 1252;
    if (rest.substr(0, 6) == "HEBREW") return 1255;
    // Every digit after "DB": the Macintosh pages have five
    // ("DB10007RU0"); the suffixes that follow begin with a letter.
    size_t digits = 0;
    while (digits < rest.size() && digits < 5 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits < 3) return DigitsValue(rest.substr(0, 3));
    return DigitsValue(rest.substr(0, digits));
  }
  if (Name.substr(0, 3) == "FOX") {
    std::string_view cp = Name.size() > 5 ? Name.substr(5, 3) : std::string_view();
    if (cp == "WIN") return 1252;
    return DigitsValue(cp);
  }
  return 0;
}

std::string DbfLanguageName(const uint8_t* Header, size_t HeaderSize) {
  if (!Header || HeaderSize < kDbf7LanguageNameOffset + kDbf7LanguageNameSize) return {};
  const char* name = reinterpret_cast<const char*>(Header + kDbf7LanguageNameOffset);
  return std::string(name, strnlen(name, kDbf7LanguageNameSize));
}

void ReadFieldDescriptors(const uint8_t* Data, size_t Available, TXBaseVersion Version,
                          int HeaderSize, int RecordSize, int UserNameLen, TDbaseFieldDefs& Defs,
                          TDbaseDescriptorScan& Scan) {
  Defs.Clear();
  Defs.SetDbfVersion(Version);
  Scan = TDbaseDescriptorScan();

  const bool dbase7 = Version == xBaseVII;
  const bool fox = Version == xFoxPro;
  const size_t base = static_cast<size_t>(DbfFixedHeaderSize(Version));
  const size_t descSize = static_cast<size_t>(DbfDescriptorSize(Version));
  const size_t nameSize = dbase7 ? 32 : 11;

  // A header without room for one descriptor has no fields at all; the
  // scan would otherwise run on into the records.
  const int declared = HeaderSize > static_cast<int>(base)
                           ? (HeaderSize - static_cast<int>(base)) / static_cast<int>(descSize)
                           : 0;
  if (declared < 1) InvalidFieldCount(0);
  const int count = std::min(declared, kDbfMaxFieldCount + 1);

  // Clipper stores character fields over 255 bytes as FoxPro does, with the
  // decimal byte as the high byte of the length.  Outside FoxPro that
  // reading is taken only when it makes the fields fill the record exactly.
  bool charDecimals = false;
  size_t p = base;  // just after the last byte read
  auto scan = [&](bool longCharacters) {
    Defs.Clear();
    Scan = TDbaseDescriptorScan();
    int runningOffset = 1;
    int nullBit = 0;
    p = base;
    for (int i = 1; i <= count; ++i) {
      const size_t at = base + static_cast<size_t>(i - 1) * descSize;
      if (at + descSize > Available) {
        if (i == 1) InvalidFile();  // not even one descriptor
        break;                      // the file ends: take what was read
      }
      const uint8_t* d = Data + at;
      p = at + descSize;
      const char* rawName = reinterpret_cast<const char*>(d);
      std::string name = UpperAscii(std::string(rawName, strnlen(rawName, nameSize)));
      char type;
      int length, decimals;
      uint32_t autoInc = 0;
      bool nullable = false;
      uint8_t foxFlags = 0;
      if (dbase7) {
        type = static_cast<char>(d[32]);
        length = d[33];
        decimals = d[34];
        autoInc = LoadLE32(d + kDbf7AutoIncOffset);
        if (type == '+') Scan.AutoIncPresent = true;
      } else {
        type = static_cast<char>(d[11]);
        length = d[16];
        decimals = d[17];
        if (fox) {
          foxFlags = d[18];
          nullable = (foxFlags & kFoxFieldNullable) != 0 && name != "_NULLFLAGS";
        }
        if ((type == 'C' || type == 'c') && decimals != 0) {
          charDecimals = true;
          if (longCharacters) {
            length += 256 * decimals;
            decimals = 0;
          }
        }
      }

      TDbaseFieldDef* def = Defs.AddFieldDef();
      def->SetFieldName(name);
      def->SetOffset(runningOffset);
      // The length on disk first: a character field longer than 255 bytes
      // (Clipper) keeps its whole length.
      def->SetDiskSize(length);
      def->SetSize(length);
      def->SetPrecision(decimals);
      def->SetAutoInc(autoInc);
      def->SetNativeFieldType(type);
      def->SetDiskSize(length);
      def->SetNullPosition(nullable ? nullBit++ : -1);
      def->SetFoxFlags(foxFlags);
      if ((foxFlags & kFoxFieldAutoInc) == kFoxFieldAutoInc) def->SetFoxAutoInc(LoadLE32(d + 19), d[23]);

      if (name.empty() || def->FieldType() == ftUnknown) InvalidFile();

      if (name == "_DBASELOCK") {
        Scan.LockField = Defs.Count() - 1;
        Scan.LockUserLen = std::max(0, std::min(length - 8, UserNameLen));
      } else if (name == "_NULLFLAGS") {
        Scan.NullField = Defs.Count() - 1;
      }
      runningOffset += length;

      if (p < Available && Data[p] == kDbfHeaderTerminator) {
        ++p;
        break;
      }
      if (i == count) break;
    }
    return runningOffset;
  };
  const int end = scan(fox);
  if (!fox && !dbase7 && charDecimals && end != RecordSize && scan(true) != RecordSize) scan(false);
  if (Defs.Count() > kDbfMaxFieldCount) InvalidFieldCount(Defs.Count());

  // Every field must lie inside the record, by what the descriptor says and
  // by the size the codec works with.
  for (int i = 0; i < Defs.Count(); ++i) {
    const TDbaseFieldDef* def = Defs.Items(i);
    const int extent = std::max(def->Size(), def->DiskSize());
    if (def->Offset() + extent > RecordSize) InvalidFile();
  }
  if (Scan.LockField >= 0 && Defs.Items(Scan.LockField)->DiskSize() < 8) InvalidFile();
  if (Scan.NullField >= 0) {
    const int flagBytes = Defs.Items(Scan.NullField)->DiskSize();
    for (int i = 0; i < Defs.Count(); ++i) {
      const int bit = Defs.Items(i)->NullPosition();
      if (bit >= 0 && bit / 8 >= flagBytes) InvalidFile();
    }
  }

  if (dbase7) {
    const size_t limit = std::min(Available, static_cast<size_t>(HeaderSize));
    ReadFieldProperties(Data, limit, p, Defs);
  }
}

}  // namespace quire
