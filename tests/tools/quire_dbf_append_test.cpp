// quire-dbf append in runs: a bad record stops the input at its record,
// field and line with every record before it appended (across runs); a kill
// at every file-changing call leaves a prefix of the input that the next
// append continues; records from a pipe are in the table before the tool
// waits for more; CSV appenders running at once beside a reader lose and
// duplicate nothing, and the reader never sees a count ahead of the
// records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

ToolResult Tool(const std::string& args, bool mergeStderr = false) { return RunTool("quire-dbf", args, mergeStderr); }
std::string Q(const fs::path& p) { return ShellQuote(p.string()); }
void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void Create(const fs::path& table) {
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields 'NAME C(12), AMOUNT N(10,2), BORN D'").status, 0);
}

// Rows "r<i>,<i>.5,2001-02-03" for i in [from, to).
std::string CsvRows(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += "r" + std::to_string(i) + "," + std::to_string(i) + ".5,2001-02-03\n";
  return s;
}

std::string DumpLine(int i) {
  return "{\"NAME\":\"r" + std::to_string(i) + "\",\"AMOUNT\":" + std::to_string(i) + ".5,\"BORN\":\"2001-02-03\"}";
}

// The header's record count and the records the file holds.
std::pair<uint32_t, size_t> Counts(const fs::path& table) {
  const auto bytes = ReadFileBytes(table);
  const size_t headerSize = LoadLE16(bytes.data() + 8), recordSize = LoadLE16(bytes.data() + 10);
  return {LoadLE32(bytes.data() + 4), (bytes.size() - headerSize) / recordSize};
}

// Dumps the table and checks that it holds records r0 .. r<n-1> in order.
size_t ExpectPrefix(const fs::path& table) {
  auto r = Tool("dump " + Q(table), true);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
  const auto lines = SplitLines(r.out);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], DumpLine(static_cast<int>(i)));
    if (lines[i] != DumpLine(static_cast<int>(i))) break;
  }
  return lines.size();
}

TEST(QuireDbfAppend, BadRecordStopsAtItsRecordFieldAndLineKeepingTheRecordsBefore) {
  // Longer inputs than one run: the records before the bad one are in the
  // table, whichever run they were waiting in; none after it.
  const std::string header = "NAME,AMOUNT,BORN\n";
  struct Case {
    std::string input;
    size_t kept;
    std::string message;
  };
  const Case cases[] = {
      {header + CsvRows(0, 2999) + "r2999,x,2001-02-03\n" + CsvRows(3000, 5000), 2999,
       "quire-dbf: record 3000, field AMOUNT: not a number: \"x\" (line 3001)\n"},
      {header + CsvRows(0, 4096) + "r4096,1,2001-02-30\n", 4096,
       "quire-dbf: record 4097, field BORN: bad date \"2001-02-30\" (expected YYYY-MM-DD) (line 4098)\n"},
      // Blank lines and a value over two lines: lines are not records.
      {header + CsvRows(0, 2) + "\n\n" + "\"r2\nxxxxxxxxxxxx\",2.5,2001-02-03\n" + CsvRows(3, 5), 2,
       "quire-dbf: record 3, field NAME: text of 15 bytes is too long (the field holds 12) (line 6)\n"},
      {header + CsvRows(0, 3) + "\n\nr3,,2001-02-03,extra\n", 3,
       "quire-dbf: record 4: has 4 values for 3 columns (line 7)\n"},
      {header + CsvRows(0, 3) + "r3,3.5,2001-02-03\r\nr4,\"12\n", 4,
       "quire-dbf: record 5: unterminated quoted value (line 6)\n"},
      {"NAME,WHO\n" + std::string("a,b\n"), 0, "quire-dbf: record 1, field WHO: no such field in the table (line 2)\n"},
      {"NAME,\"AMO\n", 0, "quire-dbf: the header row: unterminated quoted value (line 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    Create(table);
    WriteText(dir / "in.csv", c.input);
    auto r = Tool("append " + Q(table) + " --input " + Q(dir / "in.csv") + " --format csv", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, c.message.size()), c.message);
    EXPECT_EQ(ExpectPrefix(table), c.kept);
    const auto [header, records] = Counts(table);
    EXPECT_EQ(header, c.kept);
    EXPECT_EQ(records, c.kept);
  }
}

TEST(QuireDbfAppend, KilledAtEveryFileChangeLeavesAPrefixTheNextAppendContinues) {
  TempDir dir;
  const fs::path base = dir / "base.dbf";
  Create(base);
  const int kRows = 5000;  // three runs
  WriteText(dir / "in.csv", "NAME,AMOUNT,BORN\n" + CsvRows(0, kRows));
  auto run = [&](const fs::path& table, long crashAt, const fs::path& countFile) {
    std::string env = "LD_PRELOAD=" + Q(CrashShim()) + " ASAN_OPTIONS=verify_asan_link_order=0 ";
    if (crashAt > 0) env += "QUIRE_CRASH_AT=" + std::to_string(crashAt) + " ";
    if (!countFile.empty()) env += "QUIRE_CRASH_COUNT_FILE=" + Q(countFile) + " ";
    return RunCommand(env + Q(ToolsDir() / "quire-dbf") + " append " + Q(table) + " --input " + Q(dir / "in.csv") +
                      " --format csv >/dev/null 2>&1");
  };
  const fs::path probe = dir / "probe.dbf";
  fs::copy_file(base, probe);
  ASSERT_EQ(run(probe, 0, dir / "count"), 0);
  std::ifstream countIn(dir / "count");
  long calls = 0;
  countIn >> calls;
  ASSERT_GT(calls, 3);
  ASSERT_LT(calls, 100) << "records are written in runs, not one by one";
  for (long at = 1; at <= calls; ++at) {
    SCOPED_TRACE(at);
    const fs::path table = dir / ("t" + std::to_string(at) + ".dbf");
    fs::copy_file(base, table);
    EXPECT_EQ(run(table, at, {}), 99);
    const size_t kept = ExpectPrefix(table);
    const auto [header, records] = Counts(table);
    EXPECT_LE(header, records) << "a count ahead of the records";
    EXPECT_EQ(kept, records);
    WriteText(dir / "more.csv", "NAME,AMOUNT,BORN\n" + CsvRows(static_cast<int>(kept), static_cast<int>(kept) + 1));
    ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "more.csv") + " --format csv").status, 0);
    EXPECT_EQ(ExpectPrefix(table), kept + 1);
    EXPECT_EQ(Counts(table), std::make_pair(static_cast<uint32_t>(kept + 1), kept + 1));
    fs::remove(table);
  }
}

TEST(QuireDbfAppend, RecordsFromAPipeAreInTheTableBeforeMoreIsRead) {
  for (const std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    Create(table);
    const std::string command = Q(ToolsDir() / "quire-dbf") + " append " + Q(table) + " --format " + format;
    std::FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    if (format == "csv") std::fputs(("NAME,AMOUNT,BORN\n" + CsvRows(0, 3)).c_str(), pipe);
    else
      for (int i = 0; i < 3; ++i) std::fputs((DumpLine(i) + "\n").c_str(), pipe);
    std::fflush(pipe);
    // The tool now waits for more input: the three records must be there.
    size_t seen = 0;
    for (int tries = 0; tries < 200 && seen < 3; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      seen = Counts(table).first;
    }
    EXPECT_EQ(seen, 3u);
    if (format == "csv") std::fputs(CsvRows(3, 4).c_str(), pipe);
    else std::fputs((DumpLine(3) + "\n").c_str(), pipe);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(ExpectPrefix(table), 4u);
  }
}

TEST(QuireDbfAppend, CsvAppendersAtOnceBesideAReader) {
  // Three appenders of 30,000 rows each (many runs each) and a reader
  // dumping the table again and again: every dump shows whole records, each
  // appender's in its own order; in the end every record is there once.
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 3 --fields 'NAME C(12), N N(8,0)'").status, 0);
  const int kProcs = 3, kEach = 30000;
  std::string script;
  for (int p = 0; p < kProcs; ++p) {
    std::string in = "NAME,N\n";
    for (int i = 0; i < kEach; ++i) in += "p" + std::to_string(p) + "-" + std::to_string(i) + "," + std::to_string(i) + "\n";
    WriteText(dir / ("in" + std::to_string(p)), in);
    script += Q(ToolsDir() / "quire-dbf") + " append " + Q(table) + " --format csv --input " +
              Q(dir / ("in" + std::to_string(p))) + " & ";
  }
  // The reader: dumps until the appenders are done, then once more.
  const fs::path dumps = dir / "dumps";
  fs::create_directory(dumps);
  script += "pids=$(jobs -p); alive() { for p in $pids; do kill -0 $p 2>/dev/null && return 0; done; return 1; }; "
            "n=0; while alive || [ $n -lt 3 ]; do n=$((n+1)); " +
            Q(ToolsDir() / "quire-dbf") + " dump " + Q(table) + " --format csv > " + Q(dumps) +
            "/$n.csv || exit 3; done; wait";
  ASSERT_EQ(RunCommand("bash -c " + ShellQuote(script)), 0);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dumps)) {
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = SplitLines(text);
    std::map<int, int> next;
    for (size_t k = 1; k < lines.size(); ++k) {
      int p = -1, i = -1, n = -1;
      ASSERT_EQ(std::sscanf(lines[k].c_str(), "p%d-%d,%d", &p, &i, &n), 3) << lines[k];
      ASSERT_EQ(i, n) << lines[k];
      ASSERT_EQ(i, next[p]) << "missing or repeated: " << lines[k];
      next[p] = i + 1;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
  auto lines = SplitLines(Tool("dump " + Q(table) + " --format csv").out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcs * kEach) + 1);
  std::set<std::string> seen(lines.begin() + 1, lines.end());
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kEach));
  EXPECT_EQ(Counts(table), std::make_pair(static_cast<uint32_t>(kProcs * kEach), static_cast<size_t>(kProcs * kEach)));
}

}  // namespace
}  // namespace quire::test
