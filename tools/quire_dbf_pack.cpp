// quire-dbf pack FILE, zap FILE and restructure FILE --fields "..."
// [--level N]: whole-table operations.
//
// restructure takes the new field list in the syntax of create; a field
// keeps the values of the old field of the same name (letter case aside),
// converted by value: a value that does not fit its new field stops the
// command before anything changes, naming record and field.  The old table
// stays as "<name>_<n>" beside the new one.
//
// The table is opened exclusively; when another program has it open the
// command stops with "Table is in use by another process" and changes
// nothing.  The new table is built beside the old one and swapped in as one
// (a kill at any moment leaves the old table or the new one).  Progress goes
// to standard error when it is a terminal.  Both print what they removed.
#include <unistd.h>

#include <cstdio>

#include <set>

#include "engine/table/dbf_file.h"
#include "platform/exceptions.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

constexpr char kTableInUse[] = "Table is in use by another process";

// Opens the table exclusively for a whole-table operation.
void OpenExclusive(TDbaseFile& table, const std::string& path) {
  table.SetFileName(path);
  table.SetMode(pfExclusiveOpen);
  try {
    table.Open();
  } catch (const EFOpenError&) {
    throw Exception(path + ": " + kTableInUse);
  }
  if (table.ForceClose()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  if (isatty(STDERR_FILENO)) {
    table.SetOnProgress([](void*, int position, int max, bool&, const std::string& msg) {
      if (max > 0) std::fprintf(stderr, "\r%s: %d%%", msg.c_str(), int(int64_t(position) * 100 / max));
      if (position >= max) std::fputc('\n', stderr);
    });
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

int Replace(const Args& argsIn, bool pack) {
  Args args = argsIn;
  RejectUnknownOptions(args);
  const char* name = pack ? "pack" : "zap";
  if (args.size() != 1) throw UsageError(std::string(name) + " needs exactly one FILE");
  TDbaseFile table;
  OpenExclusive(table, args[0]);
  const int32_t before = table.RecordCount();
  const int32_t removed = pack ? table.PackTable() : table.Zap();
  const int32_t after = table.RecordCount();
  table.Close();
  std::printf("%s: removed %d of %d records, %d left\n", args[0].c_str(), removed, before, after);
  return 0;
}

}  // namespace

int CmdRestructure(const Args& argsIn) {
  Args args = argsIn;
  std::string fieldsText, levelText;
  const bool haveFields = TakeOption(args, "--fields", &fieldsText);
  const bool haveLevel = TakeOption(args, "--level", &levelText);
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("restructure needs exactly one FILE");
  if (!haveFields) throw UsageError("restructure needs --fields \"NAME C(20), AMOUNT N(12,2), ...\"");

  TDbaseFile table;
  OpenExclusive(table, args[0]);
  const int level = haveLevel ? ParseLevelOption(levelText) : VersionToTableLevel(table.DbfVersion());
  TDbaseFieldDefs defs;
  ParseFieldList(fieldsText, level, defs);
  std::set<std::string> kept;
  for (int i = 0; i < defs.Count(); ++i) {
    TDbaseFieldDef* def = defs.Items(i);
    def->SetCopyFrom(-1);
    for (int k = 0; k < table.FieldDefs().Count(); ++k)
      if (Upper(table.FieldDefs().Items(k)->FieldName()) == Upper(def->FieldName())) {
        def->SetCopyFrom(k);
        kept.insert(Upper(def->FieldName()));
      }
  }
  const int32_t written = table.RestructureTable(defs, false, TableLevelToVersion(level));
  table.Close();
  std::printf("%s: %d records in %d fields (%d kept their values)\n", args[0].c_str(), written, defs.Count(),
              static_cast<int>(kept.size()));
  return 0;
}

int CmdPack(const Args& args) { return Replace(args, true); }
int CmdZap(const Args& args) { return Replace(args, false); }

}  // namespace quire::tool
