// quire-dbf create FILE --level 3|4|5|7|25 --fields "NAME C(20), ..."
// [--codepage N]: a new empty table, with its memo file when it has memo
// fields.
//
// A field is NAME TYPE or NAME TYPE(SIZE) or NAME TYPE(SIZE,DECIMALS).
// Types per level:
//   3      C N L D M
//   4, 5   C N F L D M B G
//   7      C N F L D M B G I + O @
//   25     C N F L D M B G I Y T
// C needs a size (1..254; at level 25 up to 65535), N and F a size of 1..20 with up to size - 2 decimals (or none);
// the other types have fixed sizes and take none.
#include <cctype>
#include <charconv>
#include <filesystem>
#include <set>

#include "engine/lang/dbase_globals.h"
#include "engine/table/dbf_file.h"
#include "engine/lang/language_drivers.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

// One field entry as written, before any check against the level; size and decimals stay -1 when
// the text gives none, so DefineField can reject a size on a type that takes none and a missing
// size on C.
struct FieldText {
  std::string name;
  char type = 0;
  int size = -1;  // -1: not given
  int decimals = -1;
};

// Cuts whitespace at both ends; an all-blank string gives an empty one.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Accepts only a whole trimmed number: "12a", " " and a value beyond int fail, because from_chars
// must succeed and consume every byte. On failure *out may be left as it was.
bool ParseInt(const std::string& s, int* out) {
  std::string t = Trim(s);
  auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Splits the field list at the commas outside parentheses.
std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : list) {
    // Depth counting keeps the comma of a size and decimals together: "NAME C(20), AMOUNT N(12,2)"
    // splits into "NAME C(20)" and " AMOUNT N(12,2)".
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece is always pushed, so an empty list or a trailing comma yields an empty piece,
  // which ParseField rejects as "empty field".
  out.push_back(cur);
  return out;
}

// The name runs to the first blank and the type is the single character after it, upper-cased;
// anything further must be one parenthesised group. For example "amount n (12, 2)" gives name
// "amount" (case kept), type 'N', size 12 and decimals 2, since ParseInt trims the blanks.
FieldText ParseField(const std::string& textIn) {
  const std::string text = Trim(textIn);
  if (text.empty()) throw UsageError("empty field in --fields");
  const std::string bad = "bad field \"" + text + "\": ";
  size_t sp = 0;
  while (sp < text.size() && !std::isspace(static_cast<unsigned char>(text[sp]))) ++sp;
  FieldText f;
  f.name = text.substr(0, sp);
  std::string rest = Trim(text.substr(sp));
  if (rest.empty()) throw UsageError(bad + "expected NAME TYPE");
  f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  rest = Trim(rest.substr(1));
  if (!rest.empty()) {
    // Because the type is one character, "NAME CHAR(20)" leaves "HAR(20)" here and fails as not
    // starting with '('.
    if (rest.front() != '(' || rest.back() != ')') throw UsageError(bad + "expected TYPE(SIZE) or TYPE(SIZE,DECIMALS)");
    std::string inner = rest.substr(1, rest.size() - 2);
    // Without a comma, find gives npos and substr(0, npos) is the whole text, so only the size is
    // parsed and decimals stays -1.
    size_t comma = inner.find(',');
    if (!ParseInt(inner.substr(0, comma), &f.size)) throw UsageError(bad + "the size is not a number");
    if (comma != std::string::npos && !ParseInt(inner.substr(comma + 1), &f.decimals))
      throw UsageError(bad + "the decimal count is not a number");
  }
  return f;
}

// The default branch serves level 25; CmdCreate validates the level with IsValidTableLevel before
// this is reached.
std::string TypesOfLevel(int level) {
  switch (level) {
    case 3: return "CNLDM";
    case 4:
    case 5: return "CNFLDMBG";
    case 7: return "CNFLDMBGI+O@";
    default: return "CNFLDMBGIYT";
  }
}

void CheckName(const FieldText& f, int level, std::set<std::string>* seen) {
  // Names may have up to 31 characters at level 7 and up to 10 at every other level.
  const size_t maxLen = level == 7 ? 31 : 10;
  const std::string bad = "bad field name \"" + f.name + "\": ";
  if (f.name.empty() || f.name.size() > maxLen)
    throw UsageError(bad + "a name has 1 to " + std::to_string(maxLen) + " characters at level " +
                     std::to_string(level));
  if (!std::isalpha(static_cast<unsigned char>(f.name[0]))) throw UsageError(bad + "a name starts with a letter");
  for (char c : f.name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      throw UsageError(bad + "a name holds letters, digits and '_' only");
  // Duplicates are compared upper-cased, so "Amount" and "AMOUNT" in one list clash.
  std::string upper = f.name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!seen->insert(upper).second) throw UsageError(bad + "the name appears twice");
}

// The type letter is checked against the level before a definition is added. The size rules then
// run on the added definition; a UsageError from them leaves CmdCreate, which catches nothing.
void DefineField(const FieldText& f, int level, TDbaseFieldDefs& defs) {
  const std::string bad = "bad field \"" + f.name + "\": ";
  const std::string types = TypesOfLevel(level);
  if (types.find(f.type) == std::string::npos)
    throw UsageError(bad + "type " + std::string(1, f.type) + " is not available at level " + std::to_string(level) +
                     " (types: " + types + ")");
  TDbaseFieldDef* def = defs.AddFieldDef();
  def->SetFieldName(f.name);
  def->SetNativeFieldType(f.type);
  if (f.type == 'C') {
    const int maxSize = level == 25 ? 65535 : 254;
    // A C field needs a size from 1 to 65535 at level 25 and from 1 to 254 otherwise; any decimal
    // count is refused.
    if (f.size < 1 || f.size > maxSize || f.decimals >= 0)
      throw UsageError(bad + "C needs a size from 1 to " + std::to_string(maxSize) + ", as C(20)");
    def->SetSize(f.size);
  } else if (f.type == 'N' || f.type == 'F') {
    if (f.size < 1 || f.size > 20) throw UsageError(bad + "N and F need a size from 1 to 20, as N(12,2)");
    // Missing decimals count as 0. The test applies only when dec > 0, so N(1) and N(2,0) pass,
    // while N(3,2) fails because 2 > 3 - 2.
    const int dec = f.decimals < 0 ? 0 : f.decimals;
    if (dec < 0 || (dec > 0 && dec > f.size - 2))
      throw UsageError(bad + "at most size - 2 decimals (" + std::to_string(f.size) + " wide)");
    def->SetSize(f.size);
    def->SetPrecision(dec);
  } else {
    if (f.size >= 0 || f.decimals >= 0) throw UsageError(bad + "type " + std::string(1, f.type) + " takes no size");
    // Only B at level 25 gets an explicit size here; every other fixed-size type keeps whatever
    // size the definition reports.
    if (f.type == 'B' && level == 25) def->SetSize(8);  // a FoxPro double
  }
  // The last word rests with the field definition: a letter it did not map to a native and a
  // generic type is refused, even when TypesOfLevel lists it.
  if (def->NativeFieldType() == 0 || def->FieldType() == ftUnknown)
    throw UsageError(bad + "type " + std::string(1, f.type) + " is not available at level " + std::to_string(level));
}

}  // namespace

// Every check runs before anything is written: options, each field, the field count, the record
// size, the code page and whether the files already exist. Only then is the table created.
int CmdCreate(const Args& argsIn) {
  Args args = argsIn;
  std::string levelText, fieldsText, codePageText;
  const bool haveLevel = TakeOption(args, "--level", &levelText);
  const bool haveFields = TakeOption(args, "--fields", &fieldsText);
  TakeOption(args, "--codepage", &codePageText);
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("create needs exactly one FILE");
  if (!haveLevel) throw UsageError("create needs --level 3|4|5|7|25");
  if (!haveFields) throw UsageError("create needs --fields \"NAME C(20), AMOUNT N(12,2), ...\"");
  int level = 0;
  if (!ParseInt(levelText, &level) || !IsValidTableLevel(level))
    throw UsageError("bad level " + levelText + " (3, 4, 5, 7 or 25)");
  const TXBaseVersion version = TableLevelToVersion(level);

  TDbaseFieldDefs defs;
  defs.SetDbfVersion(version);
  std::set<std::string> seen;
  // Starts at 1 for the deletion-flag byte that begins every dBase record.
  int64_t recordSize = 1;
  for (const std::string& text : SplitFields(fieldsText)) {
    FieldText f = ParseField(text);
    CheckName(f, level, &seen);
    DefineField(f, level, defs);
    // The definition just added is the last one; its Size() is the size the definition holds after
    // DefineField, including that of a fixed-size type.
    recordSize += defs.Items(defs.Count() - 1)->Size();
  }
  // The field count is checked against 1024 at level 7 and 255 otherwise, after the whole list is
  // parsed.
  const int maxFields = level == 7 ? 1024 : 255;
  if (defs.Count() > maxFields)
    throw UsageError("too many fields: " + std::to_string(defs.Count()) + " (at most " + std::to_string(maxFields) + ")");
  if (recordSize > 65535) throw UsageError("the fields make a record of " + std::to_string(recordSize) + " bytes (at most 65535)");

  int langId = 0;
  if (!codePageText.empty()) {
    const int cp = ParseCodePageOption(codePageText);
    if (level == 3) throw UsageError("a level 3 table records no code page; leave out --codepage");
    langId = LanguageIdForCodePage(cp, LanguageLocale(EngineGlobals().DefaultCreateLangId()), level == 25);
    // The driver found must use exactly the requested code page; a driver with another code page
    // is refused rather than silently used.
    if (langId == 0 || LanguageCodePage(static_cast<uint8_t>(langId)) != cp)
      throw UsageError("no language driver for code page " + codePageText);
  }

  const std::string& path = args[0];
  std::error_code ec;
  // With the error_code overload, a failed check reports the path as absent instead of throwing.
  if (std::filesystem::exists(path, ec)) throw Exception("\"" + path + "\" already exists");
  bool hasBlob = false;
  // The memo file matters only when some field is a blob; its name depends on the path and the
  // table version.
  for (int i = 0; i < defs.Count(); ++i) hasBlob = hasBlob || defs.Items(i)->IsBlob();
  const std::string memo = MemoFileNameFor(path, version);
  if (hasBlob && std::filesystem::exists(memo, ec)) throw Exception("\"" + memo + "\" already exists");

  // Made under a temporary name and named only when complete, without
  // replacing a file that appeared meanwhile; nothing half made stays.
  TDbaseFile table;
  table.SetFileName(path);
  table.SetMode(pfExclusiveCreate);
  table.SetDbfVersion(version);
  table.SetFileLangId(langId);
  table.CreateTableFile(defs, 0);
  return 0;
}

}  // namespace quire::tool
