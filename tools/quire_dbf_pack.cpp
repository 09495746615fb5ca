// quire-dbf pack FILE and quire-dbf zap FILE: whole-table operations.
//
// The table is opened exclusively; when another program has it open the
// command stops with "Table is in use by another process" and changes
// nothing.  The new table is built beside the old one and swapped in as one
// (a kill at any moment leaves the old table or the new one).  Progress goes
// to standard error when it is a terminal.  Both print what they removed.
#include <unistd.h>

#include <cstdio>

#include "engine/table/dbf_file.h"
#include "platform/exceptions.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

constexpr char kTableInUse[] = "Table is in use by another process";

int Replace(const Args& argsIn, bool pack) {
  Args args = argsIn;
  RejectUnknownOptions(args);
  const char* name = pack ? "pack" : "zap";
  if (args.size() != 1) throw UsageError(std::string(name) + " needs exactly one FILE");

  TDbaseFile table;
  table.SetFileName(args[0]);
  table.SetMode(pfExclusiveOpen);
  try {
    table.Open();
  } catch (const EFOpenError&) {
    throw Exception(args[0] + ": " + kTableInUse);
  }
  if (table.ForceClose()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  if (isatty(STDERR_FILENO)) {
    table.SetOnProgress([](void*, int position, int max, bool&, const std::string& msg) {
      if (max > 0) std::fprintf(stderr, "\r%s: %d%%", msg.c_str(), int(int64_t(position) * 100 / max));
      if (position >= max) std::fputc('\n', stderr);
    });
  }
  const int32_t before = table.RecordCount();
  const int32_t removed = pack ? table.PackTable() : table.Zap();
  const int32_t after = table.RecordCount();
  table.Close();
  std::printf("%s: removed %d of %d records, %d left\n", args[0].c_str(), removed, before, after);
  return 0;
}

}  // namespace

int CmdPack(const Args& args) { return Replace(args, true); }
int CmdZap(const Args& args) { return Replace(args, false); }

}  // namespace quire::tool
