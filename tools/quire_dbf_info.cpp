// quire-dbf info FILE [--json]: what the header says about a table.
#include <cstdio>
#include <filesystem>

#include "engine/table/dbf_file.h"
#include "engine/lang/language_drivers.h"
#include "platform/code_page.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

namespace {

// Maps the engine's version enum to the name printed under "version"; any value without a case
// reads "unknown".
const char* VersionName(TXBaseVersion v) {
  switch (v) {
    case xBaseIII: return "dBase III";
    case xBaseIV: return "dBase IV";
    case xBaseV: return "dBase V";
    case xFoxPro: return "FoxPro";
    case xBaseVII: return "dBase 7";
    case xClipper: return "Clipper";
    default: return "unknown";
  }
}

// What the version byte says, as other programs name it.
std::string VersionByteMeaning(uint8_t b) {
  // Looks at the raw version byte, not the engine's enum, so the output can show both side by
  // side. Bytes without a case give "unknown".
  switch (b) {
    case 0x02: return "FoxBase";
    case 0x03: return "dBase III without memo";
    case 0x04: return "dBase 7 without memo";
    case 0x05: return "dBase 5 without memo";
    case 0x07: return "Visual Objects without memo";
    case 0x30: return "Visual FoxPro";
    case 0x31: return "Visual FoxPro with autoincrement";
    case 0x32: return "Visual FoxPro with varchar/varbinary";
    case 0x43: return "dBase IV SQL table without memo";
    case 0x63: return "dBase IV SQL system file without memo";
    case 0x7B: return "dBase IV with memo";
    case 0x83: return "dBase III with memo";
    case 0x87: return "Visual Objects with memo";
    case 0x8B: return "dBase IV with memo";
    case 0x8C: return "dBase 7 with memo";
    case 0x8E: return "dBase IV with SQL table";
    case 0xCB: return "dBase IV SQL table with memo";
    case 0xE5: return "Clipper SIX with SMT memo";
    case 0xF5: return "FoxPro 2 with memo";
    case 0xFB: return "FoxBase with memo";
    default: return "unknown";
  }
}

// Formats the low byte of v as "0x" and two upper-case hex digits, for example 3 gives "0x03". The
// mask keeps the result at four characters, inside the buffer.
std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

std::string LanguageName(const TDbaseFile& t) {
  // A language name stored in the table wins. Otherwise the name is built from the header's
  // language driver id.
  std::string name = t.LanguageStr();
  if (!name.empty()) return name;
  auto id = static_cast<uint8_t>(t.FileLangId());
  // Id 0 gives an empty name, so the text output shows nothing after the hex id and JSON shows "".
  if (id == 0) return "";
  return BuildLanguageName(LanguageCodePage(id), LanguageLocale(id), IsFoxProLanguageId(id));
}

std::string BaseName(const std::string& path) {
  // An empty path, as when the header names no memo or index file, stays empty so that callers can
  // print "-" or null.
  return path.empty() ? "" : std::filesystem::path(path).filename().string();
}

// The companion file when it exists, otherwise "" (the header may name one
// that is missing).
std::string ExistingCompanion(const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing; such a file simply counts as
  // missing.
  return !path.empty() && std::filesystem::exists(path, ec) ? BaseName(path) : "";
}

}  // namespace

int CmdInfo(const Args& argsIn) {
  Args args = argsIn;
  // --json is taken out of args before RejectUnknownOptions runs, so the order of these calls
  // matters, and what remains must be exactly one FILE.
  bool json = TakeFlag(args, "--json");
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("info needs exactly one FILE");
  auto table = OpenTableForReading(args[0]);
  // This code page drives the conversion of field names to UTF-8 in both outputs.
  const int cp = TextCodePage(*table);
  const auto& defs = table->FieldDefs();
  const std::string memo = BaseName(table->MemoFileName());
  const std::string index = BaseName(table->MdxFileName());
  const std::string lang = LanguageName(*table);
  if (json) {
    std::string out = "{";
    out += "\"version\":" + JsonString(VersionName(table->DbfVersion()));
    out += ",\"version_byte\":" + JsonString(Hex2(table->VersionByte()));
    out += ",\"version_byte_meaning\":" + JsonString(VersionByteMeaning(table->VersionByte()));
    out += ",\"level\":" + JsonNumber(int64_t{VersionToTableLevel(table->DbfVersion())});
    out += ",\"language_driver\":" + JsonNumber(int64_t{table->FileLangId()});
    out += ",\"language_name\":" + JsonString(lang);
    out += ",\"codepage\":" + JsonNumber(int64_t{cp});
    // A CpgCodePage of zero means no companion code page file and is written as null rather than
    // 0.
    out += ",\"cpg_codepage\":" + (table->CpgCodePage() ? JsonNumber(int64_t{table->CpgCodePage()}) : std::string("null"));
    out += ",\"records\":" + JsonNumber(int64_t{table->RecordCount()});
    out += ",\"header_size\":" + JsonNumber(int64_t{table->HeaderSize()});
    out += ",\"record_size\":" + JsonNumber(int64_t{table->RecordSize()});
    out += ",\"fields\":[";
    for (int i = 0; i < defs.Count(); ++i) {
      const TDbaseFieldDef* f = defs.Items(i);
      if (i) out += ",";
      out += "{\"name\":" + JsonString(ToUtf8(cp, f->FieldName()));
      out += ",\"type\":" + JsonString(std::string(1, f->NativeFieldType()));
      out += ",\"size\":" + JsonNumber(int64_t{f->Size()});
      out += ",\"decimals\":" + JsonNumber(int64_t{f->Precision()});
      // A field is nullable when NullPosition is 0 or more; a negative value means it has no null
      // flag.
      out += ",\"nullable\":" + std::string(f->NullPosition() >= 0 ? "true" : "false") + "}";
    }
    out += "]";
    // memo and index are the header's companion names cut to their last path part, or null when
    // the header names none.
    out += ",\"memo\":" + (memo.empty() ? std::string("null") : JsonString(memo));
    out += ",\"index\":" + (index.empty() ? std::string("null") : JsonString(index));
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  std::printf("file:            %s\n", args[0].c_str());
  std::printf("version:         %s (level %d)\n", VersionName(table->DbfVersion()),
              VersionToTableLevel(table->DbfVersion()));
  std::printf("version byte:    %s: %s\n", Hex2(table->VersionByte()).c_str(),
              VersionByteMeaning(table->VersionByte()).c_str());
  std::printf("language driver: 0x%02X %s\n", table->FileLangId(), lang.c_str());
  // With a companion code page, the line also names the ".cpg" file beside the table that it came
  // from.
  if (table->CpgCodePage() != 0)
    std::printf("code page:       %d (from %s)\n", cp,
                BaseName(CompanionFileName(table->FileName(), ".cpg")).c_str());
  else
    std::printf("code page:       %d\n", cp);
  std::printf("records:         %d\n", table->RecordCount());
  std::printf("header size:     %d\n", table->HeaderSize());
  std::printf("record size:     %d\n", table->RecordSize());
  std::printf("memo file:       %s\n", memo.empty() ? "-" : memo.c_str());
  // Only the memo file gets an existence check: when the header names one whose file is absent, an
  // extra "(missing)" line is printed.
  if (!memo.empty() && ExistingCompanion(table->MemoFileName()).empty())
    std::printf("                 (missing)\n");
  std::printf("index file:      %s\n", index.empty() ? "-" : index.c_str());
  std::printf("fields:          %d\n", defs.Count());
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbaseFieldDef* f = defs.Items(i);
    // Each field line holds the name padded to 12, the type letter, the size right-aligned in 5
    // and the decimals in 3, e.g. "  NAME         C    20   0".
    std::printf("  %-12s %c %5d %3d%s\n", ToUtf8(cp, f->FieldName()).c_str(), f->NativeFieldType(),
                f->Size(), f->Precision(), f->NullPosition() >= 0 ? " nullable" : "");
  }
  return 0;
}

}  // namespace quire::tool
