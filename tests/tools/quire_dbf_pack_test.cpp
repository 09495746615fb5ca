// quire-dbf pack and zap as a user runs them: the result, the refusal while
// another program has the table, and a crash matrix: the tool killed at each
// of its file-changing calls in turn (write, sync, rename, link, unlink,
// truncate); after the next open the table is exactly the old one or exactly
// the new one, and no temporary file is left.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunCommand;
using test::RunTool;
using test::ShellQuote;
using test::TempDir;

// Checks quire-dbf pack, zap and restructure as they run from the command line. MakeTable builds a
// dBase IV table with a memo field and four deleted records. The tests check the result of each
// command, their refusal while this process holds the table open, and what restructure keeps by
// field name. The crash matrix first runs each command under an LD_PRELOAD crash shim that only
// counts the tool's file-changing calls. It then reruns the command on a fresh copy once for each
// call, with the shim stopping it at that call, and requires that the next open finds exactly the
// old or the new table, with no stray files.
std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// A dBase IV table with a memo field: 12 records, every third flagged
// deleted, memo values of several blocks.
void MakeTable(const fs::path& table) {
  // --level 4 makes a dBase IV table. A quoted field list gives the name, type and size of each
  // field, and an M field adds a .dbt memo file.
  ASSERT_EQ(RunTool("quire-dbf", "create " + Q(table) + " --level 4 --fields \"NAME C(10), N N(5,0), NOTE M\"").status,
            0);
  std::string rows;
  // Record i gets a memo of 200*i copies of one letter, 'a'+i. For example, R4 gets 800 'e'
  // characters, so later records span more memo blocks.
  for (int i = 1; i <= 12; ++i)
    rows += "{\"NAME\":\"R" + std::to_string(i) + "\",\"N\":" + std::to_string(i) + ",\"NOTE\":\"" +
            std::string(static_cast<size_t>(200 * i), static_cast<char>('a' + i)) + "\"}\n";
  const fs::path input = table.parent_path() / "rows.jsonl";
  // The temporary ofstream is flushed and closed at the end of this statement, before append reads
  // the file.
  std::ofstream(input) << rows;
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(input)).status, 0);
  // The input file is removed so that it does not show up in DirEntries listings.
  fs::remove(input);
  // Marks every third record deleted: 4 of the 12.
  ASSERT_EQ(RunTool("quire-dbf", "delete " + Q(table) + " 3 6 9 12").status, 0);
}

std::string Dump(const fs::path& table) {
  // --deleted includes deleted records with a _deleted key, so pack's removals and the deleted
  // flags both show in the text compared.
  const test::ToolResult r = RunTool("quire-dbf", "dump " + Q(table) + " --deleted", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

std::vector<std::string> DirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so the listing can be compared with a sorted expected vector, whatever order the
  // directory yields.
  std::sort(names.begin(), names.end());
  return names;
}

// True when the header's record count (bytes 4 to 7) equals the number of whole records that fit
// after the header. The header and record sizes are read from bytes 8 and 10, all little-endian.
bool CountMatchesFile(const fs::path& table) {
  const std::vector<uint8_t> b = ReadFileBytes(table);
  // At least 12 bytes are needed to read the count and both sizes.
  if (b.size() < 12) return false;
  const uint32_t count = LoadLE32(b.data() + 4);
  const uint16_t headerSize = LoadLE16(b.data() + 8), recordSize = LoadLE16(b.data() + 10);
  // Integer division drops a trailing partial record. A file one byte short of a whole record
  // therefore counts one record fewer.
  return count == (b.size() - headerSize) / recordSize;
}

// Runs quire-dbf ARGS with the crash shim; returns the exit status.
int RunWithShim(const std::string& args, long crashAt, const fs::path& countFile) {
  // verify_asan_link_order=0 lets a sanitizer build run even though the preloaded shim is loaded
  // ahead of the ASan runtime.
  std::string env = "LD_PRELOAD=" + Q(test::CrashShim()) + " ASAN_OPTIONS=verify_asan_link_order=0 ";
  // crashAt 0 sets no crash point, so the shim lets the run finish.
  if (crashAt > 0) env += "QUIRE_CRASH_AT=" + std::to_string(crashAt) + " ";
  // With a count file, the shim records how many file-changing calls the run made. The crash
  // matrix reads that number.
  if (!countFile.empty()) env += "QUIRE_CRASH_COUNT_FILE=" + Q(countFile) + " ";
  // The tool's output is discarded; only the exit status is returned.
  return RunCommand(env + Q(test::ToolsDir() / "quire-dbf") + " " + args + " >/dev/null 2>&1");
}

TEST(QuireDbfPack, PacksAndZaps) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  test::ToolResult r = RunTool("quire-dbf", "pack " + Q(table));
  EXPECT_EQ(r.status, 0);
  // 12 records, 4 of them deleted by MakeTable, so 8 remain.
  EXPECT_EQ(r.out, table.string() + ": removed 4 of 12 records, 8 left\n");
  const std::vector<std::string> lines = test::SplitLines(Dump(table));
  ASSERT_EQ(lines.size(), 8u);
  // After R1 and R2, the third line is R4, since R3 was removed.
  EXPECT_NE(lines[2].find("\"NAME\":\"R4\""), std::string::npos);
  // R4's 800-character memo survives the rewrite of the memo file.
  EXPECT_NE(lines[2].find(std::string(800, 'e')), std::string::npos);
  r = RunTool("quire-dbf", "zap " + Q(table));
  EXPECT_EQ(r.out, table.string() + ": removed 8 of 8 records, 0 left\n");
  EXPECT_EQ(Dump(table), "");
  // Neither pack nor zap leaves a temporary or backup file behind.
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(QuireDbfPack, PeersReadThePackedTable) {
  // dbfread reads a dBase IV memo value on for the 8 bytes of its block
  // header (the rest of the block is blanks), so lengths are taken trimmed.
  if (RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "dbfread absent";
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  ASSERT_EQ(RunTool("quire-dbf", "pack " + Q(table)).status, 0);
  std::string out;
  // The peer prints the record count, the names and the trimmed memo lengths in one line, so a
  // single comparison checks all of them.
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
                       "print(len(t.records), [r['NAME'] for r in t], [len(r['NOTE'].rstrip()) for r in t])\" " +
                           Q(table),
                       &out),
            0);
  // The kept records are R1, R2, R4, R5, R7, R8, R10 and R11, each with a memo length of 200 times
  // its number.
  EXPECT_EQ(out,
            "8 ['R1', 'R2', 'R4', 'R5', 'R7', 'R8', 'R10', 'R11'] [200, 400, 800, 1000, 1400, 1600, 2000, 2200]\n");
}

TEST(QuireDbfPack, RefusedWhileAnotherProgramHasTheTable) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  const std::vector<uint8_t> before = ReadFileBytes(table);
  TDbaseFile other;
  other.SetFileName(table.string());
  other.SetMode(pfReadOnly);
  // Holding this read-only open is what makes the tool see the table as in use.
  other.Open();
  for (const char* command : {"pack", "zap"}) {
    const test::ToolResult r = RunTool("quire-dbf", std::string(command) + " " + Q(table), true);
    // Status 1: the command is refused, not rejected as a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "quire-dbf: " + table.string() + ": Table is in use by another process\n");
  }
  other.Close();
  // After the refusals the table bytes are unchanged.
  EXPECT_EQ(ReadFileBytes(table), before);
}

TEST(QuireDbfPack, CrashAtEveryFileChangeLeavesOldOrNewTable) {
  TempDir work;
  const fs::path original = work / "orig";
  fs::create_directory(original);
  MakeTable(original / "t.dbf");
  const std::string oldDump = Dump(original / "t.dbf");

  const std::vector<std::string> commands = {"pack", "zap",
                                             "restructure --fields \"NAME C(12), N N(9,2), NOTE M, ID N(4,0)\""};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Only restructure keeps the old table, as t_1.dbf and t_1.dbt.
    const bool keepsBackup = command.rfind("restructure", 0) == 0;
    // The clean run: the new table, and how many calls it makes.
    const fs::path clean = work / ("clean-" + command.substr(0, 3));
    fs::copy(original, clean);
    const fs::path countFile = work / "count";
    // Crash point 0 with a count file: a full run that records how many file-changing calls it
    // made.
    ASSERT_EQ(RunWithShim(command + " " + Q(clean / "t.dbf"), 0, countFile), 0);
    const std::string newDump = Dump(clean / "t.dbf");
    ASSERT_NE(newDump, oldDump);
    std::ifstream in(countFile);
    long calls = 0;
    in >> calls;
    // Needs more than 5 calls, so the matrix stops the command at several distinct steps.
    ASSERT_GT(calls, 5);

    int sawOld = 0, sawNew = 0;
    // Stops the tool at each call number from 1 to the clean run's count in turn, each time on a
    // fresh copy of the original.
    for (long at = 1; at <= calls; ++at) {
      SCOPED_TRACE("killed at call " + std::to_string(at));
      const fs::path run = work / "run";
      // Clears the previous iteration's leftovers so that DirEntries sees only what this run left.
      fs::remove_all(run);
      fs::copy(original, run);
      // Exit status 99 is what the shim gives when it stops the tool at call at. Any other status
      // means the crash point was never reached.
      EXPECT_EQ(RunWithShim(command + " " + Q(run / "t.dbf"), at, ""), 99);
      // The next open settles what the killed run left.
      const std::string dump = Dump(run / "t.dbf");
      const std::vector<std::string> oldFiles{"t.dbf", "t.dbt"};
      const std::vector<std::string> newFiles =
          keepsBackup ? std::vector<std::string>{"t.dbf", "t.dbt", "t_1.dbf", "t_1.dbt"} : oldFiles;
      if (dump == oldDump) {
        ++sawOld;
        EXPECT_EQ(DirEntries(run), oldFiles);
      } else if (dump == newDump) {
        ++sawNew;
        EXPECT_EQ(DirEntries(run), newFiles);
        // When the new table won, the backup must hold exactly the old contents.
        if (keepsBackup) EXPECT_EQ(Dump(run / "t_1.dbf"), oldDump);
      } else {
        ADD_FAILURE() << "neither the old nor the new table:\n" << dump;
      }
      // Whichever table won, its header count matches its file size.
      EXPECT_TRUE(CountMatchesFile(run / "t.dbf"));
    }
    // Both outcomes must occur somewhere in the matrix: early stops keep the old table and late
    // ones the new.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

}  // namespace
}  // namespace quire

namespace quire {
namespace {

TEST(QuireDbfRestructure, KeepsValuesByNameAndTheOldTable) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  const std::string oldDump = Dump(table);
  test::ToolResult r =
      RunTool("quire-dbf", "restructure " + Q(table) + " --fields \"note M, NAME C(10), N N(8,3), EXTRA L\"", true);
  ASSERT_EQ(r.status, 0) << r.out;
  // NOTE, NAME and N exist in both layouts and keep their values. EXTRA is new, and the deleted
  // records are kept, so all 12 remain.
  EXPECT_EQ(r.out, table.string() + ": 12 records in 4 fields (3 kept their values)\n");
  const std::vector<std::string> lines = test::SplitLines(Dump(table));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1].substr(0, 47), "{\"_deleted\":false,\"NOTE\":\"" + std::string(21, 'c'));
  // N keeps the value 2 under its new size. The new field EXTRA is null.
  EXPECT_NE(lines[1].find("\"NAME\":\"R2\",\"N\":2,\"EXTRA\":null}"), std::string::npos) << lines[1];
  EXPECT_EQ(Dump(dir / "t_1.dbf"), oldDump);
}

TEST(QuireDbfRestructure, AValueThatDoesNotFitChangesNothing) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  const std::vector<uint8_t> before = ReadFileBytes(table);
  // R1 to R9 fit in two characters, so record 10 (R10) is the first value too long for NAME C(2).
  const test::ToolResult r = RunTool("quire-dbf", "restructure " + Q(table) + " --fields \"NAME C(2), N N(5,0)\"", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "quire-dbf: Record 10, field NAME: text longer than 2 characters; nothing was changed.\n");
  EXPECT_EQ(ReadFileBytes(table), before);
  // A failed restructure leaves no t_1 backup and no temporary files.
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(QuireDbfRestructure, NewAutoincrementFieldNumbersRecordsAndCountsOn) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  // Level 7 is used here because the later field list adds an autoincrement field written as "ID
  // +".
  ASSERT_EQ(RunTool("quire-dbf", "create " + Q(table) + " --level 7 --fields \"NAME C(5)\"").status, 0);
  std::ofstream(dir / "in.jsonl") << "{\"NAME\":\"a\"}\n{\"NAME\":\"b\"}\n";
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  // Adding the autoincrement field numbers the two existing records 1 and 2.
  ASSERT_EQ(RunTool("quire-dbf", "restructure " + Q(table) + " --fields \"NAME C(5), ID +\"").status, 0);
  std::ofstream(dir / "in2.jsonl") << "{\"NAME\":\"c\"}\n";
  // The next append continues the numbering from where restructure left it, at 3.
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(dir / "in2.jsonl")).status, 0);
  EXPECT_EQ(Dump(table),
            "{\"_deleted\":false,\"NAME\":\"a\",\"ID\":1}\n{\"_deleted\":false,\"NAME\":\"b\",\"ID\":2}\n"
            "{\"_deleted\":false,\"NAME\":\"c\",\"ID\":3}\n");
}

}  // namespace
}  // namespace quire
