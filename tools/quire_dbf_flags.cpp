// quire-dbf delete FILE RECNO... and quire-dbf recall FILE RECNO...: flag
// records deleted, or take the flag away, each under its record lock.
//
// The table is opened shared.  Each record is locked (never waited for: a
// record another program is editing fails with "Record locked."), read again
// under the lock, given its new flag and written back, and its lock
// released.  The record numbers are all checked before any is changed.
// Every attached index file is kept current (the production index, the
// ".inf" list, and each --index-file PATH).
#include <charconv>
#include <vector>

#include "engine/table/dbf_file.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

int SetFlags(const Args& argsIn, bool deleted) {
  Args args = argsIn;
  const std::vector<std::string> indexFiles = TakeIndexFiles(args);
  RejectUnknownOptions(args);
  const char* name = deleted ? "delete" : "recall";
  if (args.size() < 2) throw UsageError(std::string(name) + " needs FILE and at least one RECNO");
  std::vector<int32_t> numbers;
  for (size_t i = 1; i < args.size(); ++i) {
    int32_t n = 0;
    const std::string& a = args[i];
    auto r = std::from_chars(a.data(), a.data() + a.size(), n);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size() || n < 1) throw UsageError("bad record number " + a);
    numbers.push_back(n);
  }

  TDbaseFile table;
  table.SetFileName(args[0]);
  table.SetMode(pfReadWriteOpen);
  table.Open();
  if (table.ForceClose()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  AttachIndexFiles(table, indexFiles);
  table.UpdateLock();
  const int32_t count = table.RecordCount();
  for (int32_t n : numbers)
    if (n > count)
      throw Exception("record " + std::to_string(n) + " does not exist (the table has " + std::to_string(count) +
                      " records)");

  std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
  for (int32_t n : numbers) {
    try {
      if (table.ReadRecord(n, record.data()) < table.RecordSize()) throw EDbaseError(STRING_READ_ERROR);
      table.LockRecord(n, record.data(), true);
      try {
        record[0] = deleted ? '*' : ' ';
        if (deleted) table.RecordDeleted(n, record.data());
        else table.RecordRecalled(n, record.data());
        table.UnlockRecord(n, record.data());
      } catch (...) {
        table.CancelRecordLock(n);
        throw;
      }
    } catch (const std::exception& e) {
      throw Exception("record " + std::to_string(n) + ": " + e.what());
    }
  }
  table.Close();
  return 0;
}

}  // namespace

int CmdDelete(const Args& args) { return SetFlags(args, true); }
int CmdRecall(const Args& args) { return SetFlags(args, false); }

}  // namespace quire::tool
