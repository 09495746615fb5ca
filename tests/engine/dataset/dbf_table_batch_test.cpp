// BatchMove and CopyFrom: records carried between tables of other levels
// and code pages value for value, deleted records as the source shows
// them, autoincrement counters past the values copied, a table never moved
// into itself, and a plain (non-table) dataset as the source.
#include "engine/dataset/dbf_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/platform/mem_dataset.h"

namespace quire::test {
namespace {

// Quotes the path for the tool's command line, so paths with spaces survive.
std::string Q(const std::filesystem::path& p) { return ShellQuote(p.string()); }

std::string Dump(const std::filesystem::path& table) {
  // --deleted makes the dump include deleted records with their flag. The tests compare tables by
  // this text.
  const ToolResult r = RunTool("quire-dbf", "dump " + Q(table) + " --deleted", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// The JSON rows go through a temporary file in the table's folder, removed afterwards. An ASSERT
// failure here returns only from Make, not from the calling test.
void Make(const std::filesystem::path& table, const std::string& create, const std::string& rows) {
  ASSERT_EQ(RunTool("quire-dbf", "create " + Q(table) + " " + create).status, 0) << create;
  const auto input = table.parent_path() / "rows.jsonl";
  std::ofstream(input) << rows;
  const ToolResult r = RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(input), true);
  ASSERT_EQ(r.status, 0) << r.out;
  std::filesystem::remove(input);
}

void OpenOn(TDbaseTable& t, const std::filesystem::path& table) {
  // The folder and the file name are set separately, unlike the other test files, which pass a
  // full path.
  t.SetFilePath(table.parent_path().string());
  t.SetTableName(table.filename().string());
  t.Open();
}

TEST(DbfTableBatch, CopyKeepsTextAcrossCodePagesAndLevels) {
  TempDir dir;
  Make(dir / "src.dbf", "--level 4 --codepage 1251 --fields \"NAME C(10), N N(6,2), NOTE M\"",
       "{\"NAME\":\"Привет\",\"N\":-1.25,\"NOTE\":\"Мир\"}\n{\"NAME\":\"two\",\"N\":2,\"NOTE\":null}\n");
  // Deletes record 2 of the source, "two".
  ASSERT_EQ(RunTool("quire-dbf", "delete " + Q(dir / "src.dbf") + " 2").status, 0);
  TDbaseTable source;
  // With ShowDeleted on, the deleted record is part of what the source shows, so it is copied as
  // deleted.
  source.SetShowDeleted(true);
  OpenOn(source, dir / "src.dbf");

  TDbaseTable dest;
  dest.SetLanguageID(0x65);  // FoxPro cp866
  // Level 25 with language byte 0x65. Equal dumps mean every value, and each record's deleted
  // flag, came through unchanged despite the different level and code page.
  dest.CopyFrom(source, (dir / "fox.dbf").string(), false, 25);
  // CopyFrom leaves the destination dataset closed.
  EXPECT_FALSE(dest.Active());
  EXPECT_EQ(Dump(dir / "fox.dbf"), Dump(dir / "src.dbf"));

  // Without ShowDeleted the deleted record is not part of what the source
  // shows, so it is not copied.
  source.SetShowDeleted(false);
  TDbaseTable plain;
  plain.CopyFrom(source, (dir / "live.dbf").string(), false, 4);
  EXPECT_EQ(Dump(dir / "live.dbf"), "{\"_deleted\":false,\"NAME\":\"Привет\",\"N\":-1.25,\"NOTE\":\"Мир\"}\n");
  source.Close();
}

TEST(DbfTableBatch, AppendCarriesIntegersByValueAndRaisesCounters) {
  TempDir dir;
  // The source is a level 25 table with an integer field N.
  Make(dir / "fox.dbf", "--level 25 --fields \"N I\"", "{\"N\":1}\n{\"N\":-2}\n{\"N\":16777344}\n");
  Make(dir / "db7.dbf", "--level 7 --fields \"ID +, N I\"", "{\"N\":100}\n");
  TDbaseTable source;
  OpenOn(source, dir / "fox.dbf");
  TDbaseTable dest;
  dest.SetExclusive(true);
  const std::vector<std::string> mapping{"N=N"};
  // The mapping carries only N. The destination's existing row keeps ID 1, and the appended rows
  // get a null ID.
  dest.BatchMove(source, (dir / "db7.dbf").string(), false, 7, bmAppend, 0, &mapping);
  source.Close();
  EXPECT_EQ(Dump(dir / "db7.dbf"),
            "{\"_deleted\":false,\"ID\":1,\"N\":100}\n{\"_deleted\":false,\"ID\":null,\"N\":1}\n"
            "{\"_deleted\":false,\"ID\":null,\"N\":-2}\n{\"_deleted\":false,\"ID\":null,\"N\":16777344}\n");

  // A copy of a level 7 table keeps its IDs and counts on from the largest.
  TDbaseTable again;
  OpenOn(again, dir / "db7.dbf");
  TDbaseTable copy;
  copy.CopyFrom(again, (dir / "copy.dbf").string(), false, 7);
  again.Close();
  std::ofstream(dir / "one.jsonl") << "{\"N\":5}\n";
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(dir / "copy.dbf") + " --input " + Q(dir / "one.jsonl")).status, 0);
  EXPECT_NE(Dump(dir / "copy.dbf").find("{\"_deleted\":false,\"ID\":2,\"N\":5}"), std::string::npos);
}

TEST(DbfTableBatch, NeverIntoItself) {
  TempDir dir;
  Make(dir / "t.dbf", "--level 4 --fields \"NAME C(5)\"", "{\"NAME\":\"a\"}\n");
  TDbaseTable source;
  OpenOn(source, dir / "t.dbf");
  TDbaseTable dest;
  try {
    // The destination path names the source's own file. The error is raised and the table is left
    // with its single record.
    dest.BatchMove(source, (dir / "t.dbf").string(), false, 4, bmAppend);
    ADD_FAILURE() << "appended into itself";
  } catch (const EDbaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Table \"" + (dir / "t.dbf").string() + "\" cannot be copied or appended into itself.");
  }
  source.Close();
  EXPECT_EQ(Dump(dir / "t.dbf"), "{\"_deleted\":false,\"NAME\":\"a\"}\n");
}

TEST(DbfTableBatch, FromAPlainDataset) {
  TempDir dir;
  // Columns ID, NAME and AMOUNT, as read back below by name.
  TMemDataSet mem;
  mem.AddRow(1, "alpha", 1.5);
  mem.AddRow(2, "beta", -3);
  mem.Open();
  TDbaseTable dest;
  dest.CopyFrom(mem, (dir / "m.dbf").string(), false, 4);
  TDbaseTable check;
  OpenOn(check, dir / "m.dbf");
  std::vector<std::string> rows;
  // Values are compared as the destination table's field strings.
  for (check.First(); !check.Eof(); check.Next())
    rows.push_back(check.FieldByName("ID").AsString() + "/" + check.FieldByName("NAME").AsString() + "/" +
                   check.FieldByName("AMOUNT").AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"1/alpha/1.5", "2/beta/-3"}));
  check.Close();
}

}  // namespace
}  // namespace quire::test
