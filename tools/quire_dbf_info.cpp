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

std::string LanguageName(const TDbaseFile& t) {
  std::string name = t.LanguageStr();
  if (!name.empty()) return name;
  auto id = static_cast<uint8_t>(t.FileLangId());
  if (id == 0) return "";
  return BuildLanguageName(LanguageCodePage(id), LanguageLocale(id), IsFoxProLanguageId(id));
}

std::string BaseName(const std::string& path) {
  return path.empty() ? "" : std::filesystem::path(path).filename().string();
}

// The companion file when it exists, otherwise "" (the header may name one
// that is missing).
std::string ExistingCompanion(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) ? BaseName(path) : "";
}

}  // namespace

int CmdInfo(const Args& argsIn) {
  Args args = argsIn;
  bool json = TakeFlag(args, "--json");
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("info needs exactly one FILE");
  auto table = OpenTableForReading(args[0]);
  const int cp = TextCodePage(*table);
  const auto& defs = table->FieldDefs();
  const std::string memo = BaseName(table->MemoFileName());
  const std::string index = BaseName(table->MdxFileName());
  const std::string lang = LanguageName(*table);
  if (json) {
    std::string out = "{";
    out += "\"version\":" + JsonString(VersionName(table->DbfVersion()));
    out += ",\"level\":" + JsonNumber(int64_t{VersionToTableLevel(table->DbfVersion())});
    out += ",\"language_driver\":" + JsonNumber(int64_t{table->FileLangId()});
    out += ",\"language_name\":" + JsonString(lang);
    out += ",\"codepage\":" + JsonNumber(int64_t{cp});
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
      out += ",\"nullable\":" + std::string(f->NullPosition() >= 0 ? "true" : "false") + "}";
    }
    out += "]";
    out += ",\"memo\":" + (memo.empty() ? std::string("null") : JsonString(memo));
    out += ",\"index\":" + (index.empty() ? std::string("null") : JsonString(index));
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  std::printf("file:            %s\n", args[0].c_str());
  std::printf("version:         %s (level %d)\n", VersionName(table->DbfVersion()),
              VersionToTableLevel(table->DbfVersion()));
  std::printf("language driver: 0x%02X %s\n", table->FileLangId(), lang.c_str());
  std::printf("code page:       %d\n", cp);
  std::printf("records:         %d\n", table->RecordCount());
  std::printf("header size:     %d\n", table->HeaderSize());
  std::printf("record size:     %d\n", table->RecordSize());
  std::printf("memo file:       %s\n", memo.empty() ? "-" : memo.c_str());
  if (!memo.empty() && ExistingCompanion(table->MemoFileName()).empty())
    std::printf("                 (missing)\n");
  std::printf("index file:      %s\n", index.empty() ? "-" : index.c_str());
  std::printf("fields:          %d\n", defs.Count());
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbaseFieldDef* f = defs.Items(i);
    std::printf("  %-12s %c %5d %3d%s\n", ToUtf8(cp, f->FieldName()).c_str(), f->NativeFieldType(),
                f->Size(), f->Precision(), f->NullPosition() >= 0 ? " nullable" : "");
  }
  return 0;
}

}  // namespace quire::tool
