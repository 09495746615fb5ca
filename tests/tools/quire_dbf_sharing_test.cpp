// quire-dbf from several processes at once, and write commands that must
// leave a table alone: eight processes mixing append, set, delete and recall
// on one table at every level with kills in between; failing commands on a
// damaged header; corpus tables with padding after their last record.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

// Checks quire-dbf as several processes use it at once. At four table levels, eight forked workers
// each run ten append, set, delete or recall commands on one table, killing some of them midway.
// After each command a worker checks that the header never counts a record the file lacks, and its
// exit status carries its count of failures. The parent then checks the header against the record
// count, checks autoincrement values for uniqueness, and dumps every record. Two more tests check
// that failing write commands leave a damaged header byte-for-byte alone, and that corpus tables
// with bytes after their last record take an append at the right place.
extern char** environ;

namespace quire::test {
namespace {

namespace fs = std::filesystem;

// The third argument merges stderr into the result, so error text can be checked.
ToolResult Dbf(const std::string& args) { return RunTool("quire-dbf", args, true); }

// Starts quire-dbf with Args, its output going to OutFile.
pid_t Start(const std::vector<std::string>& Args, const std::string& OutFile) {
  std::vector<std::string> argv = {(ToolsDir() / "quire-dbf").string()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> ptrs;
  for (auto& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // The path is argv[0], the full path to quire-dbf, and the child inherits this process's
  // environment.
  posix_spawn(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Counts {
  uint32_t header;    // bytes 4 to 7
  int64_t physical;   // whole records the file size holds
};

Counts CountsOf(const fs::path& path) {
  const auto b = ReadFileBytes(path);
  const int64_t headerSize = LoadLE16(&b[8]), recordSize = LoadLE16(&b[10]);
  // Integer division drops a trailing partial record, so physical counts whole records only. For
  // example, a 225-byte header, 60-byte records and a 2385-byte file give (2385-225)/60 = 36.
  return {LoadLE32(&b[4]), (int64_t(b.size()) - headerSize) / recordSize};
}

TEST(QuireDbfSharing, EightProcessesWithKillsKeepTheTableConsistent) {
  struct Level {
    const char* level;
    const char* fields;
    bool autoInc;
  };
  for (const Level& lv : {Level{"3", "NAME C(10), NOTE M", false}, Level{"4", "NAME C(10), NOTE M", false},
                          Level{"7", "ID +, NAME C(10), NOTE M", true}, Level{"25", "NAME C(10), NOTE M", false}}) {
    SCOPED_TRACE(std::string("level ") + lv.level);
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    ASSERT_EQ(Dbf("create " + ShellQuote(table.string()) + " --level " + lv.level + " --fields " +
                  ShellQuote(lv.fields)).status, 0);
    std::string seed;
    // The 16 seed records give each worker two records of its own to change: numbers 1+w and 9+w.
    for (int i = 0; i < 16; ++i) seed += "{\"NAME\":\"s" + std::to_string(i) + "\",\"NOTE\":\"seed " + std::to_string(i) + "\"}\n";
    WriteFileBytes(dir / "seed.jsonl", std::vector<uint8_t>(seed.begin(), seed.end()));
    ASSERT_EQ(Dbf("append " + ShellQuote(table.string()) + " --input " + ShellQuote((dir / "seed.jsonl").string())).status, 0);

    std::vector<pid_t> workers;
    for (int w = 0; w < 8; ++w) {
      pid_t pid = fork();
      if (pid == 0) {
        // The seed depends only on the worker and the level. Each run therefore picks the same
        // commands, the same records and the same kills; only the timing varies.
        std::mt19937 rng(static_cast<unsigned>(w * 131 + std::atoi(lv.level)));
        const std::string input = (dir / ("in" + std::to_string(w) + ".jsonl")).string();
        const std::string out = (dir / ("out" + std::to_string(w))).string();
        std::string lines;
        for (int i = 0; i < 3; ++i)
          lines += "{\"NAME\":\"w" + std::to_string(w) + "\",\"NOTE\":\"" + std::string(40 + 200 * i, 'a' + char(w)) + "\"}\n";
        WriteFileBytes(input, std::vector<uint8_t>(lines.begin(), lines.end()));
        int failures = 0;
        for (int op = 0; op < 10; ++op) {
          // This worker's own records: 1 + w and 9 + w.
          const std::string rec = std::to_string(1 + w + 8 * int(rng() % 2));
          std::vector<std::string> args;
          switch (rng() % 4) {
            case 0: args = {"append", table.string(), "--input", input}; break;
            // The memo grows by 60 characters with each op, from 30 up to 570 at op 9, so the
            // rewritten memo value sometimes needs more blocks.
            case 1: args = {"set", table.string(), rec, "NAME=x" + std::to_string(op), "NOTE=" + std::string(30 + op * 60, 'n')}; break;
            case 2: args = {"delete", table.string(), rec}; break;
            default: args = {"recall", table.string(), rec}; break;
          }
          pid_t child = Start(args, out);
          // About one command in four is killed, after a random wait of up to 3 ms, so the kill
          // can land at any stage of the command.
          const bool kill9 = rng() % 4 == 0;
          if (kill9) {
            usleep(rng() % 3000);
            kill(child, SIGKILL);
          }
          int status = 0;
          waitpid(child, &status, 0);
          const auto text = ReadFileBytes(out);
          const std::string said(text.begin(), text.end());
          // A command refused because a record is locked counts as a failure even though the
          // workers never share records.
          if (said.find("Record locked.") != std::string::npos) ++failures;
          // A killed command may exit any way. Every other command must exit with status 0.
          if (!kill9 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) ++failures;
          // Never a phantom: the header counts no record the file lacks.
          const Counts c = CountsOf(table);
          // The header's count may lag the file but must never exceed the whole records the file
          // holds.
          if (int64_t(c.header) > c.physical) ++failures;
        }
        // Exit statuses carry only 8 bits, so the count is capped at 100 rather than allowed to
        // wrap to a false 0.
        _exit(failures > 100 ? 100 : failures);
      }
      workers.push_back(pid);
    }
    for (pid_t pid : workers) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Each worker must exit 0, meaning none of its checks failed.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "worker failures: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

    // After the last kill the header may lack the count of one append that
    // was cut between its record and its count; the next append writes it.
    {
      TDbaseFile t;
      t.SetFileName(table.string());
      t.SetMode(pfReadOnly);
      t.Open();
      const uint32_t header = LoadLE32(t.Header() + 4);
      // The count from the file may be at most one above the header's, to allow for one append cut
      // between its record and its count.
      EXPECT_LE(int64_t(header), t.RecordCount());
      EXPECT_GE(int64_t(header) + 1, t.RecordCount());
    }
    const std::string one = "{\"NAME\":\"last\"}\n";
    WriteFileBytes(dir / "one.jsonl", std::vector<uint8_t>(one.begin(), one.end()));
    ASSERT_EQ(Dbf("append " + ShellQuote(table.string()) + " --input " + ShellQuote((dir / "one.jsonl").string())).status, 0);
    TDbaseFile t;
    t.SetFileName(table.string());
    t.SetMode(pfReadOnly);
    t.Open();
    // The final append brings the header count level with the records in the file.
    EXPECT_EQ(int64_t(LoadLE32(t.Header() + 4)), t.RecordCount());
    // At least the 16 seed records and the one just appended.
    EXPECT_GE(t.RecordCount(), 17);
    if (lv.autoInc) {
      std::set<int32_t> ids;
      std::vector<uint8_t> r(static_cast<size_t>(t.RecordSize()));
      for (int32_t n = 1; n <= t.RecordCount(); ++n) {
        ASSERT_EQ(t.ReadRecord(n, r.data()), t.RecordSize());
        int32_t id = 0;
        // Field 0 is ID, since level 7 puts it first.
        t.GetFieldData(0, ftAutoInc, r.data(), &id, false);
        // Two records with the same autoincrement value would show two appends that took a number
        // at the same time.
        EXPECT_TRUE(ids.insert(id).second) << "autoincrement value " << id << " twice";
      }
    }
    // Every record and memo value reads.
    EXPECT_EQ(Dbf("dump " + ShellQuote(table.string()) + " --deleted").status, 0);
  }
}

TEST(QuireDbfSharing, FailingWriteCommandsLeaveADamagedHeaderAlone) {
  // Header size 65535 in a 98-byte file: no record fits, record 1 does not
  // exist.
  std::vector<uint8_t> b(32 + 32 + 1, 0);
  // The header is built by hand. The first field descriptor starts at byte 32, with its type at
  // +11 and its length at +16. The descriptors end at byte 64.
  b[0] = 0x03;
  StoreLE32(&b[4], 1);
  StoreLE16(&b[8], 65535);
  // Record size 33: one deletion-flag byte plus the 32-character NAME field.
  StoreLE16(&b[10], 33);
  std::memcpy(&b[32], "NAME", 4);
  b[32 + 11] = 'C';
  b[32 + 16] = 32;
  b[64] = 0x0D;
  std::string record = " " + std::string(32, 'x');
  // One record follows the header bytes: the blank deletion flag and 32 'x' characters, bringing
  // the file to 98 bytes.
  b.insert(b.end(), record.begin(), record.end());
  TempDir dir;
  WriteFileBytes(dir / "t.dbf", b);
  for (const char* command : {"delete", "recall"}) {
    SCOPED_TRACE(command);
    const auto r = Dbf(std::string(command) + " " + ShellQuote((dir / "t.dbf").string()) + " 1");
    EXPECT_EQ(r.status, 1) << r.out;
    // The check runs after each command, so delete and recall must each leave every byte as it
    // was.
    EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), b);
  }
}

TEST(QuireDbfSharing, CorpusTablesWithPaddingAfterTheLastRecord) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* table;
    const char* memo;
    int records;
  };
  for (const Case& c : {Case{"dbase3/dans-dbase3plus/usage/MYTABLE.DBF", "dbase3/dans-dbase3plus/usage/MYTABLE.DBT", 3},
                        Case{"dbase3/xbasej/b_daten.DBF", "dbase3/xbasej/b_daten.DBt", 400}}) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    const fs::path table = dir / fs::path(c.table).filename();
    fs::copy_file(CorpusDir() / c.table, table);
    fs::copy_file(CorpusDir() / c.memo, dir / fs::path(c.memo).filename());
    const auto before = ReadFileBytes(table);
    // A writable open (recall of a live record) changes nothing.
    EXPECT_EQ(Dbf("recall " + ShellQuote(table.string()) + " 1").status, 0);
    // Opening for writing must not rewrite the header or trim the bytes after the last record.
    EXPECT_EQ(ReadFileBytes(table), before);
    const auto dump = Dbf("dump " + ShellQuote(table.string()) + " --deleted");
    ASSERT_EQ(dump.status, 0);
    // The dump shows only the header's records, not the padding.
    EXPECT_EQ(SplitLines(dump.out).size(), size_t(c.records));
    // An append goes after the last record, and other readers agree.
    const std::string one = "{}\n";
    WriteFileBytes(dir / "one.jsonl", std::vector<uint8_t>(one.begin(), one.end()));
    ASSERT_EQ(Dbf("append " + ShellQuote(table.string()) + " --input " + ShellQuote((dir / "one.jsonl").string())).status, 0);
    // The header count grows by exactly one. The append went after the last counted record rather
    // than after the padding.
    EXPECT_EQ(CountsOf(table).header, uint32_t(c.records + 1));
    // (python3-dbf does not find b_daten's ".DBt" memo file; dbfread reads
    // both.)
    const std::string dbfPeer = "import dbf,sys; t=dbf.Table(sys.argv[1]); t.open(); print(len(t))";
    const std::string dbfreadPeer =
        "import dbfread,sys; t=dbfread.DBF(sys.argv[1], ignore_missing_memofile=True, raw=True, load=True); "
        "print(len(t.records) + len(t.deleted))";
    // MYTABLE is checked by python3-dbf and then dbfread. b_daten is checked by dbfread twice,
    // since python3-dbf cannot find its memo file.
    for (const std::string& py : {c.records == 3 ? dbfPeer : dbfreadPeer, dbfreadPeer}) {
      std::string out;
      // stderr is merged so that a peer's traceback shows in the failure message.
      ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(py) + " " + ShellQuote(table.string()) + " 2>&1", &out), 0)
          << out;
      // Each peer counts the header's records plus the appended one. dbfread adds its deleted
      // records so that its count is the total.
      EXPECT_EQ(out, std::to_string(c.records + 1) + "\n");
    }
  }
}

}  // namespace
}  // namespace quire::test
