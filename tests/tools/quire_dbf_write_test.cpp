// quire-dbf create, append, delete and recall: tables and memo files it
// writes read back the same in other programs (python3-dbf, dbfread,
// shapelib, GDAL) and theirs read here; processes appending at once lose
// and duplicate nothing; a killed append leaves a readable table; bad input
// is refused per record and field.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

// Runs quire-dbf with the given arguments; the tests below that search the output for an error
// message pass true for mergeStderr.
ToolResult Tool(const std::string& args, bool mergeStderr = false) {
  return RunTool("quire-dbf", args, mergeStderr);
}

// Opens the file in binary mode and writes the text, so the \n line ends in JSONL and CSV input
// reach the tool unchanged.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// True only when /usr/bin/python3 can import the module; its output is discarded. Tests use this
// to skip rather than fail when a peer reader is not installed.
bool HavePython(const std::string& module) {
  return RunCommand("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1") == 0;
}

// Quotes a path for the shell command lines built throughout this file.
std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// The records every interoperability test writes: non-ASCII text, a memo
// longer than one block, empty values.
const std::string kLongMemo = [] {
  // Each of the 120 lines is "line N of a long memo" followed by a JSON \n escape (backslash and n
  // in the C++ string). Once the tool decodes the JSON, the memo is 2,770 bytes: 10 lines of 22,
  // 90 of 23 and 20 of 24.
  std::string s;
  for (int i = 0; i < 120; ++i) s += "line " + std::to_string(i) + " of a long memo\\n";
  return s;
}();

std::string InputRecords() {
  return "{\"NAME\":\"Zo\\u00eb M\\u00fcller\",\"AMOUNT\":12.5,\"BORN\":\"1990-03-04\",\"OK\":true,\"NOTES\":\"short \\u00e9t\\u00e9\"}\n"
         "{\"NAME\":\"Bob\",\"AMOUNT\":-1234567.89,\"BORN\":\"2001-12-31\",\"OK\":false,\"NOTES\":\"" +
         kLongMemo +
         "\"}\n"
         "{\"NAME\":\"Empty\",\"AMOUNT\":null,\"BORN\":null,\"OK\":null,\"NOTES\":null}\n";
}

// What a peer should report for InputRecords, one line per record:
// NAME|AMOUNT|BORN|OK|NOTES with empty values as "".
std::vector<std::string> ExpectedPeerLines(bool withMemo) {
  // Rebuilds the long memo exactly as kLongMemo does. Here the \n stays a literal backslash-n
  // because the peer script prints newlines that way. The first line uses real UTF-8 text, AMOUNT
  // has two decimals to match the script's %.2f, and NOTES is empty when withMemo is false.
  std::string longMemo;
  for (int i = 0; i < 120; ++i) longMemo += "line " + std::to_string(i) + " of a long memo\\n";
  return {std::string("Zo\u00eb M\u00fcller|12.50|1990-03-04|True|") + (withMemo ? "short \u00e9t\u00e9" : ""),
          "Bob|-1234567.89|2001-12-31|False|" + (withMemo ? longMemo : std::string()),
          "Empty||||"};
}

// A Python peer that prints NAME|AMOUNT|BORN|OK|NOTES per record.  Memo
// text has trailing blanks removed (dbfread counts the 8-byte block header
// of dBase IV memos as data and returns the blank padding after the value)
// and newlines shown as \n.
const char kPeerScript[] = R"PY(
import sys
peer, path, memo = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
def fmt(v):
    if v is None: return ''
    if isinstance(v, float): return '%.2f' % v
    if hasattr(v, 'isoformat'): return v.isoformat()
    if isinstance(v, bytes): v = v.decode('cp1252')
    return str(v).rstrip(' ').replace('\n', '\\n')
out = []
if peer == 'dbfread':
    import dbfread
    for r in dbfread.DBF(path, encoding='cp1252'):
        ok = r['OK']
        out.append('|'.join([fmt(r['NAME']), fmt(r['AMOUNT']), fmt(r['BORN']),
                             '' if ok is None else str(ok), fmt(r['NOTES']) if memo else '']))
else:
    import dbf
    t = dbf.Table(path, codepage='cp1252')
    t.open()
    for r in t:
        ok = r['ok']
        out.append('|'.join([fmt(r['name']), fmt(r['amount']), fmt(r['born']),
                             '' if ok is None else str(ok), fmt(r['notes']) if memo else '']))
    t.close()
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// One peer check: level goes to --level, memo decides whether NOTES M is declared and passed, and
// peer picks both the Python module and the script's branch.
struct PeerCase {
  int level;
  bool memo;
  const char* peer;
};

TEST(QuireDbfWriteTest, TablesWrittenHereReadTheSameInPeers) {
  TempDir dir;
  WriteText(dir / "peer.py", kPeerScript);
  WriteText(dir / "in.jsonl", InputRecords());
  // python3-dbf reads dBase III tables and FoxPro; a dBase IV table with memo
  // fields (version byte 0x8B) is a type it refuses, so at level 4/5 it reads
  // the table without memo fields (version byte 0x03).
  const PeerCase cases[] = {
      {3, true, "dbfread"}, {4, true, "dbfread"}, {5, true, "dbfread"}, {25, true, "dbfread"},
      {3, true, "dbf"},     {4, false, "dbf"},    {5, false, "dbf"},    {25, true, "dbf"},
  };
  // Each case writes its own table in the shared TempDir, appends InputRecords, and compares the
  // peer's three lines with ExpectedPeerLines.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.peer + (c.memo ? " memo" : ""));
    // GTEST_SKIP returns from the test body, so a missing module also skips every case after this
    // one.
    if (!HavePython(c.peer == std::string("dbf") ? "dbf" : "dbfread")) GTEST_SKIP() << "python peer missing";
    // The level, peer and memo flag all go into the file name, so no two cases share a table, for
    // example t4dbfm.dbf or t4dbf.dbf.
    const fs::path table = dir / ("t" + std::to_string(c.level) + c.peer + (c.memo ? "m" : "") + ".dbf");
    std::string fields = "NAME C(20), AMOUNT N(12,2), BORN D, OK L";
    if (c.memo) fields += ", NOTES M";
    // Level 3 records no code page: its text is in the default one (1252).
    ASSERT_EQ(Tool("create " + Q(table) + " --level " + std::to_string(c.level) + " --fields " + ShellQuote(fields) +
                   (c.level == 3 ? "" : " --codepage 1252"))
                  .status,
              0);
    // The memo-less cases cut each JSON line just before ,"NOTES" and close the object again. This
    // works because NOTES is the last key in every record.
    std::string input = InputRecords();
    if (!c.memo) {
      // The same records without their memo values.
      std::string stripped;
      for (const auto& l : SplitLines(input)) stripped += l.substr(0, l.find(",\"NOTES\"")) + "}\n";
      input = stripped;
    }
    WriteText(dir / "in2.jsonl", input);
    ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in2.jsonl")).status, 0);
    std::string out;
    // The script takes three arguments: the peer name, the table path, and "1" or "0" for whether
    // NOTES is read.
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "peer.py") + " " + c.peer + " " + Q(table) + " " +
                             (c.memo ? "1" : "0") + " 2>&1",
                         &out),
              0)
        << out;
    auto got = SplitLines(out);
    auto want = ExpectedPeerLines(c.memo);
    // Empty values (memo, logical, number, date) read as None or "" in both.
    ASSERT_EQ(got.size(), 3u) << out;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], want[i]);
  }
}

// Only the level 4 table with a memo is checked here. Each block runs only when its program is on
// PATH, so without either program the test writes the table and checks nothing.
TEST(QuireDbfWriteTest, ShapelibAndGdalReadTheSameValues) {
  TempDir dir;
  const fs::path table = dir / "g.dbf";
  WriteText(dir / "in.jsonl", InputRecords());
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields 'NAME C(20), AMOUNT N(12,2), BORN D, OK L, NOTES M'").status, 0);
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  std::string out;
  if (RunCommand("command -v dbfdump >/dev/null") == 0) {
    // dbfdump prints dates as their stored YYYYMMDD digits and logicals as T or F. The test only
    // checks that each expected substring is present.
    ASSERT_EQ(RunCommand("dbfdump -r -m " + Q(table), &out), 0);
    for (const char* want : {"AMOUNT: 12.50", "BORN: 19900304", "OK: T", "AMOUNT: -1234567.89", "NAME: Bob",
                             "BORN: 20011231", "OK: F"})
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
  if (RunCommand("command -v ogrinfo >/dev/null") == 0) {
    // ogrinfo prints each field with its type and dates as YYYY/MM/DD. The substrings include the
    // decoded non-ASCII name.
    ASSERT_EQ(RunCommand("ogrinfo -q -al " + Q(table), &out), 0);
    for (const char* want : {"NAME (String) = Zo\u00eb M\u00fcller", "AMOUNT (Real) = 12.50", "BORN (Date) = 1990/03/04",
                             "AMOUNT (Real) = -1234567.89", "BORN (Date) = 2001/12/31", "NAME (String) = Empty"})
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
}

// Tables and memo files python3-dbf wrote read here with their values.
TEST(QuireDbfWriteTest, MemoFilesWrittenByPythonDbfReadHere) {
  // Skips before the TempDir is made.
  if (!HavePython("dbf")) GTEST_SKIP() << "python3-dbf missing";
  TempDir dir;
  // Writes a dBase III table and a Visual FoxPro table, each with three memos: a short one, a
  // 1,504-byte one, and an empty one.
  const char script[] = R"PY(
import sys, dbf
for kind, name in (('db3', 'p3.dbf'), ('vfp', 'pv.dbf')):
    t = dbf.Table(sys.argv[1] + '/' + name, 'name C(20); notes M', dbf_type=kind, codepage='cp1252')
    t.open(dbf.READ_WRITE)
    t.append(('one', 'first memo'))
    t.append(('two', 'x' * 1500 + ' end'))
    t.append(('three', ''))
    t.close()
)PY";
  WriteText(dir / "w.py", script);
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "w.py") + " " + Q(dir.Path()) + " 2>&1", &out), 0) << out;
  // Both tables must dump as the same three JSONL lines.
  for (const char* name : {"p3.dbf", "pv.dbf"}) {
    SCOPED_TRACE(name);
    auto r = Tool("dump " + Q(dir / name), true);
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "{\"NAME\":\"one\",\"NOTES\":\"first memo\"}");
    EXPECT_EQ(lines[1], "{\"NAME\":\"two\",\"NOTES\":\"" + std::string(1500, 'x') + " end\"}");
    // An empty memo written by python3-dbf reads back here as null, not "".
    EXPECT_EQ(lines[2], "{\"NAME\":\"three\",\"NOTES\":null}");
  }
}

// For each level and format, appends InputRecords to table a, dumps it, appends that dump to an
// empty table b, and requires b's dump to be byte-identical to a's.
TEST(QuireDbfWriteTest, DumpThenAppendRoundTripsEveryLevel) {
  TempDir dir;
  WriteText(dir / "in.jsonl", InputRecords());
  for (int level : {3, 4, 5, 7, 25}) {
    SCOPED_TRACE(level);
    for (const char* format : {"jsonl", "csv"}) {
      const std::string l = std::to_string(level);
      const fs::path a = dir / ("a" + l + format + ".dbf"), b = dir / ("b" + l + format + ".dbf");
      // Already single-quoted, so it goes on the command line as it is.
      const std::string fields = "'NAME C(20), AMOUNT N(12,2), BORN D, OK L, NOTES M'";
      ASSERT_EQ(Tool("create " + Q(a) + " --level " + l + " --fields " + fields).status, 0);
      ASSERT_EQ(Tool("create " + Q(b) + " --level " + l + " --fields " + fields).status, 0);
      ASSERT_EQ(Tool("append " + Q(a) + " --input " + Q(dir / "in.jsonl")).status, 0);
      auto first = Tool(std::string("dump --format ") + format + " " + Q(a));
      WriteText(dir / "dump.txt", first.out);
      // stderr is merged so that any refusal message appears in the assertion output.
      auto r = Tool("append " + Q(b) + " --format " + format + " --input " + Q(dir / "dump.txt"), true);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(Tool(std::string("dump --format ") + format + " " + Q(b)).out, first.out);
      // Lines are counted only for JSONL, where each record is one line.
      if (std::string(format) == "jsonl") EXPECT_EQ(SplitLines(first.out).size(), 3u);
    }
  }
}

// One bad second record, and the text its refusal must contain.
struct BadInput {
  const char* record;
  const char* message;  // part of the error after "record 2"
};

// Each input is a good record 1 with a memo, the bad record 2, and a record 3 that must never be
// written. The tool must exit 1 with record 2 named, keep record 1, and store nothing after it.
TEST(QuireDbfWriteTest, ValueThatDoesNotFitStopsAtItsRecordAndField) {
  const BadInput cases[] = {
      {"{\"NAME\":\"this text is longer than twenty\"}", "record 2, field NAME: text of 31 bytes is too long"},
      {"{\"AMOUNT\":123456789012.5}", "record 2, field AMOUNT: number 123456789012.5 does not fit N(12,2)"},
      {"{\"BORN\":\"2021-02-29\"}", "record 2, field BORN: bad date"},
      {"{\"BORN\":\"yesterday\"}", "record 2, field BORN: bad date"},
      {"{\"OK\":\"maybe\"}", "record 2, field OK: expected true or false"},
      {"{\"WHO\":1}", "record 2, field WHO: no such field"},
      {"{\"NAME\":\"\\u4e2d\"}", "record 2, field NAME: text not representable"},
      {"{\"NAME\":\"a\",}", "record 2: "},
      {"[1,2]", "record 2: a record must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // A fresh directory per case keeps the memo-file size baseline independent of earlier cases.
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    ASSERT_EQ(Tool("create " + Q(table) + " --level 5 --fields 'NAME C(20), AMOUNT N(12,2), BORN D, OK L, NOTES M' --codepage 1252").status, 0);
    // Size of the memo file just after create; level 5 with an M field creates t.dbt alongside the
    // table.
    const auto memoSize = fs::file_size(dir / "t.dbt");
    WriteText(dir / "in.jsonl", std::string("{\"NAME\":\"ok\",\"NOTES\":\"kept\"}\n") + c.record +
                                     "\n{\"NAME\":\"never\"}\n");
    auto r = Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl"), true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // With --deleted, a record flagged as deleted would still be listed. The single line therefore
    // shows that nothing of record 2 or 3 was written, not even a deleted record.
    auto lines = SplitLines(Tool("dump --deleted " + Q(table)).out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"_deleted\":false,\"NAME\":\"ok\",\"AMOUNT\":null,\"BORN\":null,\"OK\":null,\"NOTES\":\"kept\"}");
    // The memo file grew because record 1's "kept" was written before record 2 was refused.
    EXPECT_GT(fs::file_size(dir / "t.dbt"), memoSize);
  }
}

// Every bad list must exit 2 with usage text and leave no table behind. Examples: C(300) is
// refused at level 4 but accepted at level 25 below, "+" is refused at level 4 but accepted at
// level 7, VERYLONGNAME1 has 13 characters, and "A" and "a" count as the same name.
TEST(QuireDbfWriteTest, CreateRefusesBadFieldListsAsUsageErrors) {
  const char* bad[] = {"NAME C",        "NAME C(0)",     "NAME C(300)",  "AMOUNT N(25,2)", "AMOUNT N(5,4)",
                       "ID +",          "NAME Q(3)",     "1ST C(2)",     "A C(2), a N(3)", "VERYLONGNAME1 C(2)",
                       "BORN D(8)",     "NAME C(x)",     "",             "NAME"};
  TempDir dir;
  for (const char* fields : bad) {
    SCOPED_TRACE(fields);
    auto r = Tool("create " + Q(dir / "t.dbf") + " --level 4 --fields " + ShellQuote(fields), true);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("usage:"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "t.dbf"));
  }
  // These exit 2 as well: an unknown level 6, a missing --level, and a code page at level 3.
  EXPECT_EQ(Tool("create " + Q(dir / "t.dbf") + " --level 6 --fields 'A C(2)'").status, 2);
  EXPECT_EQ(Tool("create " + Q(dir / "t.dbf") + " --fields 'A C(2)'").status, 2);
  EXPECT_EQ(Tool("create " + Q(dir / "t.dbf") + " --level 3 --fields 'A C(2)' --codepage 1252").status, 2);
  // Level-specific types, and an existing table is never overwritten.
  EXPECT_EQ(Tool("create " + Q(dir / "t.dbf") + " --level 7 --fields 'ID +, T @, NAME C(40)'").status, 0);
  // The table made on the line above already exists, so this create exits 1 rather than 2.
  EXPECT_EQ(Tool("create " + Q(dir / "t.dbf") + " --level 7 --fields 'A C(2)'", true).status, 1);
  EXPECT_EQ(Tool("create " + Q(dir / "f.dbf") + " --level 25 --fields 'P Y, W T, I I, D B, TEXT C(300)'").status, 0);
}

// Deleted records drop out of a plain dump and come back on recall.
TEST(QuireDbfWriteTest, DeleteAndRecallFlagRecords) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 3 --fields 'NAME C(10)'").status, 0);
  WriteText(dir / "in.jsonl", "{\"NAME\":\"a\"}\n{\"NAME\":\"b\"}\n{\"NAME\":\"c\"}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  ASSERT_EQ(Tool("delete " + Q(table) + " 1 3").status, 0);
  EXPECT_EQ(SplitLines(Tool("dump " + Q(table)).out), std::vector<std::string>{"{\"NAME\":\"b\"}"});
  ASSERT_EQ(Tool("recall " + Q(table) + " 3").status, 0);
  EXPECT_EQ(SplitLines(Tool("dump " + Q(table)).out), (std::vector<std::string>{"{\"NAME\":\"b\"}", "{\"NAME\":\"c\"}"}));
  // Record 4 does not exist, and record 2 is not flagged either. The next check still sees two
  // records.
  auto r = Tool("delete " + Q(table) + " 2 4", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 4 does not exist"), std::string::npos) << r.out;
  EXPECT_EQ(SplitLines(Tool("dump " + Q(table)).out).size(), 2u);  // record 2 untouched
  // A record number that is not a number is a usage error (status 2), not a runtime failure.
  EXPECT_EQ(Tool("delete " + Q(table) + " x").status, 2);
}

// Writes to a table keep its production index current (another writer's
// dBase 7 file here: check passes after every command); a production index
// that cannot be opened for maintenance makes the table refuse writes
// instead of leaving the index stale; a table whose index file is missing
// keeps its flag.
TEST(QuireDbfWriteTest, WritesToATableWithAnAttachedIndexKeepItCurrentOrAreRefused) {
  // Skips when no corpus directory is configured; the table and its index come from a dBase 7
  // corpus file.
  if (CorpusDir().empty()) GTEST_SKIP() << "corpus absent";
  TempDir dir;
  const fs::path table = dir / "engineer.dbf";
  fs::copy_file(CorpusDir() / "mdx7/dbaseplus/engineer.dbf", table);
  fs::copy_file(CorpusDir() / "mdx7/dbaseplus/engineer.MDX", dir / "engineer.MDX");
  WriteText(dir / "in.jsonl", "{\"LASTNAME\":\"Zed\"}\n");
  // Each of these four writes must succeed, and check must pass right after it.
  const std::vector<std::string> commands = {"append " + Q(table) + " --input " + Q(dir / "in.jsonl"),
                                             "delete " + Q(table) + " 1", "recall " + Q(table) + " 1",
                                             "set " + Q(table) + " 1 LASTNAME=Zed"};
  for (const std::string& command : commands) {
    auto r = Tool(command, true);
    EXPECT_EQ(r.status, 0) << command << ": " << r.out;
    auto c = Tool("check " + Q(table), true);
    EXPECT_EQ(c.status, 0) << "after " << command << ": " << c.out;
  }

  // A header the maintenance cannot use (block size 0): refused, untouched.
  std::vector<uint8_t> mdx = ReadFileBytes(dir / "engineer.MDX");
  // Zeroes the two header bytes that the maintenance reads, as the comment above describes.
  mdx[22] = 0;
  mdx[23] = 0;
  WriteFileBytes(dir / "engineer.MDX", mdx);
  // The snapshot is taken after the first loop, so every refused command below must leave the
  // table byte-identical to this.
  const std::vector<uint8_t> before = ReadFileBytes(table);
  for (const std::string& command : commands) {
    auto r = Tool(command, true);
    EXPECT_NE(r.status, 0) << command;
    EXPECT_NE(r.out.find("cannot be updated"), std::string::npos) << command << ": " << r.out;
  }
  // Neither the table nor the damaged index changed.
  EXPECT_EQ(ReadFileBytes(table), before);
  EXPECT_EQ(ReadFileBytes(dir / "engineer.MDX"), mdx);

  // With the index file gone, a write succeeds and does not clear the index flag in the table
  // header.
  fs::remove(dir / "engineer.MDX");
  ASSERT_EQ(Tool("delete " + Q(table) + " 1").status, 0);
  EXPECT_EQ(ReadFileBytes(table)[28], 1);  // the index flag stays
}

// Four processes append 2,000 records each, with memo values, at once.
TEST(QuireDbfWriteTest, ConcurrentAppendsKeepEveryRecordOnce) {
  TempDir dir;
  const fs::path table = dir / "c.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields 'NAME C(12), N N(8,0), NOTES M'").status, 0);
  // 4 × 2,000 = 8,000 records in total. N is p × 2000 + i, so every value is distinct.
  const int kProcs = 4, kEach = 2000;
  std::string script;
  for (int p = 0; p < kProcs; ++p) {
    std::string in;
    // Each NOTES value gets i % 700 dots, so memo lengths range from 13 to over 700 bytes and take
    // different numbers of blocks.
    for (int i = 0; i < kEach; ++i) {
      const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
      in += "{\"NAME\":\"" + name + "\",\"N\":" + std::to_string(p * kEach + i) + ",\"NOTES\":\"memo of " + name +
            std::string(static_cast<size_t>(i % 700), '.') + "\"}\n";
    }
    WriteText(dir / ("in" + std::to_string(p)), in);
    // Each append runs in the background with &, and the closing wait lets all four finish before
    // the checks.
    script += ShellQuote((ToolsDir() / "quire-dbf").string()) + " append " + Q(table) + " --input " +
              Q(dir / ("in" + std::to_string(p))) + " & ";
  }
  script += "wait";
  ASSERT_EQ(RunCommand("bash -c " + ShellQuote(script)), 0);
  // Each process exits 0 only when all its records went in.
  auto lines = SplitLines(Tool("dump " + Q(table)).out);
  // All 8,000 records must be present once the processes finish.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcs * kEach));
  std::set<std::string> seen;
  std::map<int, int> lastOfProc;
  for (const auto& l : lines) {
    // Inserting into a set fails on a repeated line, which catches a record written twice.
    ASSERT_TRUE(seen.insert(l).second) << "twice: " << l;
    // {"NAME":"p1-17","N":2017,"NOTES":"memo of p1-17...."}
    const size_t a = l.find("\"NAME\":\"p") + 9;
    const int p = std::stoi(l.substr(a));
    const int i = std::stoi(l.substr(l.find('-', a) + 1));
    EXPECT_EQ(l, "{\"NAME\":\"p" + std::to_string(p) + "-" + std::to_string(i) + "\",\"N\":" +
                     std::to_string(p * kEach + i) + ",\"NOTES\":\"memo of p" + std::to_string(p) + "-" +
                     std::to_string(i) + std::string(static_cast<size_t>(i % 700), '.') + "\"}");
    // Each process's records appear in its own order.
    auto it = lastOfProc.find(p);
    // Within one process, i must rise from line to line, even though the four processes' records
    // interleave.
    if (it != lastOfProc.end()) EXPECT_GT(i, it->second);
    lastOfProc[p] = i;
  }
  auto bytes = ReadFileBytes(table);
  // Header size is read at offset 8 and record size at 10, both little-endian 16-bit.
  const uint32_t headerSize = LoadLE16(bytes.data() + 8), recordSize = LoadLE16(bytes.data() + 10);
  EXPECT_EQ(LoadLE32(bytes.data() + 4), static_cast<uint32_t>(kProcs * kEach));
  // The file holds the header, 8,000 records and one trailing 0x1A end-of-file byte, and nothing
  // else.
  EXPECT_EQ(bytes.size(), headerSize + static_cast<size_t>(kProcs * kEach) * recordSize + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// kill -9 in the middle of a long append: the table opens, every record
// that reached the file is whole, and the count comes from the file size.
TEST(QuireDbfWriteTest, KilledAppendLeavesReadableTable) {
  TempDir dir;
  const fs::path table = dir / "k.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 5 --fields 'NAME C(12), N N(8,0), NOTES M'").status, 0);
  std::string in;
  // 400,000 records, with about 50 bytes reserved for each line, so the append runs long enough to
  // be killed partway.
  const int kTotal = 400000;
  in.reserve(static_cast<size_t>(kTotal) * 50);
  for (int i = 0; i < kTotal; ++i)
    in += "{\"NAME\":\"r" + std::to_string(i) + "\",\"N\":" + std::to_string(i) + ",\"NOTES\":\"m" +
          std::to_string(i) + "\"}\n";
  WriteText(dir / "in", in);
  // Starts the append in the background, polls the table's size every 0.05 s until it reaches
  // 200,000 bytes, then kills it with SIGKILL. The exit 0 keeps the killed process's status out of
  // the result.
  const std::string script = ShellQuote((ToolsDir() / "quire-dbf").string()) + " append " + Q(table) +
                             " --input " + Q(dir / "in") +
                             " & pid=$!; "
                             "while [ $(stat -c %s " + Q(table) + ") -lt 200000 ]; do sleep 0.05; done; "
                             "kill -9 $pid; wait $pid; exit 0";
  ASSERT_EQ(RunCommand("bash -c " + ShellQuote(script)), 0);
  auto bytes = ReadFileBytes(table);
  const size_t headerSize = LoadLE16(bytes.data() + 8), recordSize = LoadLE16(bytes.data() + 10);
  // Integer division counts whole records only; a partly written last record or a trailing byte
  // does not count.
  const size_t onDisk = (bytes.size() - headerSize) / recordSize;
  // The kill must land after some records reached the file and before all 400,000 did.
  ASSERT_GT(onDisk, 0u);
  ASSERT_LT(onDisk, static_cast<size_t>(kTotal));
  auto r = Tool("dump " + Q(table), true);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  auto lines = SplitLines(r.out);
  // dump must return exactly the whole records on disk, in order from r0.
  ASSERT_EQ(lines.size(), onDisk);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(lines[i], "{\"NAME\":\"r" + n + "\",\"N\":" + n + ",\"NOTES\":\"m" + n + "\"}");
  }
  auto info = Tool("info --json " + Q(table)).out;
  // info must report the count derived from the file size, not an older count left in the header
  // by the killed process.
  EXPECT_NE(info.find("\"records\":" + std::to_string(onDisk)), std::string::npos) << info;
  // And appending goes on from there.
  WriteText(dir / "more", "{\"NAME\":\"after\",\"N\":1}\n");
  // A later append must continue after the last whole record, giving onDisk + 1 records.
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "more")).status, 0);
  EXPECT_EQ(SplitLines(Tool("dump " + Q(table)).out).size(), onDisk + 1);
}

}  // namespace
}  // namespace quire::test
