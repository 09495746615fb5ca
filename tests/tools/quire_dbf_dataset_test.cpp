// quire-dbf through the table dataset: dump --filter, set, and the tool as
// a second process next to a dataset of this process on one shared table
// (record locks, refreshes, filters following changed records, text in
// OEM code pages).

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

ToolResult Tool(const std::string& args, bool mergeStderr = false) {
  return RunTool("quire-dbf", args, mergeStderr);
}

class QuireDbfDatasetTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string table;

  // NAME C(10), AMOUNT N(8,2), BORN D, OK L, NOTES M at the given level,
  // with the JSON lines appended.
  void Make(const std::string& jsonLines, const std::string& extra = "--level 4") {
    table = (dir / "t.dbf").string();
    ASSERT_EQ(Tool("create " + ShellQuote(table) + " " + extra +
                   " --fields \"NAME C(10), AMOUNT N(8,2), BORN D, OK L, NOTES M\"")
                  .status,
              0);
    fs::path in = dir / "in.jsonl";
    std::vector<uint8_t> bytes(jsonLines.begin(), jsonLines.end());
    WriteFileBytes(in, bytes);
    ASSERT_EQ(Tool("append " + ShellQuote(table) + " --input " + ShellQuote(in.string())).status, 0);
  }
  std::vector<std::string> Dump(const std::string& options = "") {
    ToolResult r = Tool("dump " + ShellQuote(table) + " " + options, true);
    EXPECT_EQ(r.status, 0) << r.out;
    return SplitLines(r.out);
  }
  void OpenShared(TDbaseTable& t) {
    t.SetFilePath(dir.Path().string());
    t.SetTableName("t.dbf");
    t.Open();
  }
};

const char kRows[] =
    "{\"NAME\":\"smith\",\"AMOUNT\":150,\"NOTES\":\"first\"}\n"
    "{\"NAME\":\"Jones\",\"AMOUNT\":500}\n"
    "{\"NAME\":\"SMITH\",\"AMOUNT\":99.5}\n"
    "{\"NAME\":\"Smith\",\"AMOUNT\":101,\"_deleted\":true}\n";

TEST_F(QuireDbfDatasetTest, DumpFilterShowsMatchingRecords) {
  Make(kRows);
  EXPECT_EQ(Dump("--filter \"UPPER(NAME) = 'SMITH' AND AMOUNT > 100\""),
            (std::vector<std::string>{
                "{\"NAME\":\"smith\",\"AMOUNT\":150,\"BORN\":null,\"OK\":null,\"NOTES\":\"first\"}"}));
  EXPECT_EQ(Dump("--deleted --filter \"UPPER(NAME) = 'SMITH' AND AMOUNT > 100\"").size(), 2u);
  EXPECT_EQ(Dump("--format csv --filter \"AMOUNT < 100\""),
            (std::vector<std::string>{"NAME,AMOUNT,BORN,OK,NOTES", "SMITH,99.5,,,"}));
  EXPECT_TRUE(Dump("--filter \"NAME = 'nobody'\"").empty());

  struct Bad {
    const char* filter;
    const char* message;
  } bad[] = {
      {"NAME =", "quire-dbf: "},
      {"NOSUCH > 1", "quire-dbf: "},
      {"AMOUNT", "quire-dbf: Filter \"AMOUNT\" is not a logical expression.\n"},
      {"10 / (AMOUNT - 500) > 0", "quire-dbf: "},  // raises on record 2
  };
  for (const Bad& b : bad) {
    ToolResult r = Tool("dump " + ShellQuote(table) + " --filter " + ShellQuote(b.filter), true);
    EXPECT_EQ(r.status, 1) << b.filter << ": " << r.out;
    EXPECT_EQ(r.out.rfind(b.message, 0), 0u) << b.filter << ": " << r.out;
    EXPECT_EQ(r.out.find("usage:"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Tool("dump " + ShellQuote(table) + " --filter").status, 2);
}

TEST_F(QuireDbfDatasetTest, SetEditsOneRecord) {
  Make(kRows);
  ToolResult r = Tool("set " + ShellQuote(table) +
                          " 2 NAME=Brown AMOUNT=12.25 BORN=1999-12-31 OK=true 'NOTES=a new memo'",
                      true);
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = Dump();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"NAME\":\"Brown\",\"AMOUNT\":12.25,\"BORN\":\"1999-12-31\",\"OK\":true,\"NOTES\":\"a new memo\"}");
  ASSERT_EQ(Tool("set " + ShellQuote(table) + " 2 AMOUNT=null NOTES=null OK=false").status, 0);
  EXPECT_EQ(Dump()[1], "{\"NAME\":\"Brown\",\"AMOUNT\":null,\"BORN\":\"1999-12-31\",\"OK\":false,\"NOTES\":null}");
  // A deleted record can be set too, and stays deleted.
  ASSERT_EQ(Tool("set " + ShellQuote(table) + " 4 NAME=Gone").status, 0);
  EXPECT_EQ(Dump("--deleted")[3].substr(0, 33), "{\"_deleted\":true,\"NAME\":\"Gone\",\"A");
  EXPECT_EQ(Dump()[0], "{\"NAME\":\"smith\",\"AMOUNT\":150,\"BORN\":null,\"OK\":null,\"NOTES\":\"first\"}");

  struct Bad {
    const char* args;
    int status;
    const char* message;
  } bad[] = {
      {" 9 NAME=x", 1, "quire-dbf: record 9 does not exist (the table has 4 records)\n"},
      {" 1 NAME=waytoolongname", 1,
       "quire-dbf: record 1, field NAME: text of 14 bytes is too long (the field holds 10)\n"},
      {" 1 NOPE=1", 1, "quire-dbf: record 1, field NOPE: no such field in the table\n"},
      {" 1 AMOUNT=abc", 1, "quire-dbf: record 1, field AMOUNT: not a number: \"abc\"\n"},
      {" 1 BORN=1999-02-30", 1, "quire-dbf: record 1, field BORN: bad date \"1999-02-30\" (expected YYYY-MM-DD)\n"},
      {" 1 NAME", 2, "quire-dbf: expected FIELD=VALUE, not NAME\n"},
      {" 0 NAME=x", 2, "quire-dbf: bad record number 0\n"},
      {" 1", 2, "quire-dbf: set needs FILE, RECNO and at least one FIELD=VALUE\n"},
  };
  const std::vector<std::string> before = Dump("--deleted");
  for (const Bad& b : bad) {
    ToolResult r = Tool("set " + ShellQuote(table) + b.args, true);
    EXPECT_EQ(r.status, b.status) << b.args;
    EXPECT_EQ(r.out.substr(0, std::string(b.message).size()), b.message) << b.args;
  }
  EXPECT_EQ(Dump("--deleted"), before);  // nothing was changed
}

// The tool is a second process on the shared table: it cannot set the
// record this process edits, sets another, and each side sees the other's
// posted values after a refresh; a filter follows the changed records.
TEST_F(QuireDbfDatasetTest, SharedTableWithAnotherProcess) {
  Make(kRows);
  TDbaseTable mine;
  OpenShared(mine);
  mine.Edit();  // record 1
  mine.FieldByName("NAME").SetAsString("mine");
  ToolResult r = Tool("set " + ShellQuote(table) + " 1 NAME=theirs", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "quire-dbf: record 1: Record locked.\n");
  r = Tool("set " + ShellQuote(table) + " 2 NAME=theirs AMOUNT=50", true);
  EXPECT_EQ(r.status, 0) << r.out;
  mine.Post();
  EXPECT_EQ(Dump()[0].substr(0, 16), "{\"NAME\":\"mine\",\"");
  mine.Refresh();
  mine.Next();
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "theirs");

  // A filter over the shared table follows what the other process changes.
  TDbaseTable filtered;
  filtered.SetFilter("AMOUNT > 100");
  filtered.SetFiltered(true);
  OpenShared(filtered);
  auto names = [&] {
    std::vector<std::string> v;
    for (filtered.First(); !filtered.Eof(); filtered.Next()) v.push_back(filtered.FieldByName("NAME").AsString());
    return v;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"mine"}));
  ASSERT_EQ(Tool("set " + ShellQuote(table) + " 3 AMOUNT=1000").status, 0);
  ASSERT_EQ(Tool("set " + ShellQuote(table) + " 1 AMOUNT=1").status, 0);
  filtered.Refresh();
  EXPECT_EQ(names(), (std::vector<std::string>{"SMITH"}));
  ASSERT_EQ(Tool("append " + ShellQuote(table) + " --input " + ShellQuote((dir / "in.jsonl").string())).status, 0);
  filtered.Refresh();
  EXPECT_EQ(names(), (std::vector<std::string>{"SMITH", "smith", "Jones"}));
}

// A table in code page 437: the tool shows UTF-8, the dataset the system's
// ANSI text, and each writes the table's own bytes.
TEST_F(QuireDbfDatasetTest, OemTableThroughToolAndDataset) {
  Make("{\"NAME\":\"\xC3\x9C" "ber\",\"NOTES\":\"gr\xC3\xBC\xC3\x9F\"}\n", "--level 4 --codepage 437");
  std::vector<uint8_t> bytes = ReadFileBytes(table);
  std::string file(bytes.begin(), bytes.end());
  EXPECT_NE(file.find("\x9A" "ber"), std::string::npos);  // U-umlaut in 437

  TDbaseTable mine;
  OpenShared(mine);
  EXPECT_EQ(mine.CodePage(), 437);
  EXPECT_EQ(mine.FieldByName("NAME").AsString(), "\xDC" "ber");
  EXPECT_EQ(mine.FieldByName("NOTES").AsString(), "gr\xFC\xDF");
  mine.Edit();
  mine.FieldByName("NAME").SetAsString("caf\xE9");
  mine.FieldByName("NOTES").SetAsString("\xE0 la carte");
  mine.Post();
  EXPECT_EQ(Dump()[0], "{\"NAME\":\"caf\xC3\xA9\",\"AMOUNT\":null,\"BORN\":null,\"OK\":null,\"NOTES\":\"\xC3\xA0 la carte\"}");
  bytes = ReadFileBytes(table);
  file.assign(bytes.begin(), bytes.end());
  EXPECT_NE(file.find("caf\x82"), std::string::npos);
  std::vector<uint8_t> memo = ReadFileBytes(dir / "t.dbt");
  EXPECT_NE(std::string(memo.begin(), memo.end()).find("\x85 la carte"), std::string::npos);
}

}  // namespace
}  // namespace quire::test
