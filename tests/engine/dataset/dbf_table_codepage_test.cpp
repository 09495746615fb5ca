// The dataset's code page: which one a table is read in (its language
// byte, a dBase 7 language name, a ".cpg" file), and translation between it
// and the system's, sized by what the conversion produces.
#include "engine/dataset/dbf_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/code_page.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// A table made by quire-dbf with the records given as JSON lines.
fs::path MakeTable(const TempDir& dir, const std::string& name, const std::string& createArgs,
                   const std::string& jsonLines) {
  const fs::path table = dir / name;
  EXPECT_EQ(RunTool("quire-dbf", "create " + Q(table) + " " + createArgs).status, 0);
  std::ofstream(dir / "in.jsonl", std::ios::binary) << jsonLines;
  EXPECT_EQ(RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  return table;
}

std::string ReadAll(TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), s.Size());
  return out;
}

// The bytes of a field of record 1.
std::string RecordBytes(const fs::path& table, int offset, int size) {
  const auto bytes = ReadFileBytes(table);
  const size_t at = LoadLE16(bytes.data() + 8) + static_cast<size_t>(offset);
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), static_cast<size_t>(size));
}

class DbfTableCodePageTest : public ::testing::Test {
protected:
  void SetUp() override { SetSystemCodePages(1252, 437); }
  TempDir dir;
};

// A GBK memo value becomes shorter in 1252 ("中文" is four bytes there, two
// "?" here) and a 1252 text longer in GBK ("é" is A8 A6): neither is cut to
// the other's length, nor padded with what the conversion did not write.
TEST_F(DbfTableCodePageTest, DoubleByteTextIsSizedByItsConversion) {
  const fs::path path = MakeTable(dir, "gbk.dbf", "--level 5 --codepage 936 --fields 'NAME C(10), NOTES M'",
                                  "{\"NAME\":\"\u4e2d\u6587\",\"NOTES\":\"\u4e2d\u6587abc\"}\n");
  TDbaseTable table;
  table.SetTableName(path.string());
  table.Open();
  EXPECT_EQ(table.CodePage(), 936);
  TField& notes = table.FieldByName("NOTES");
  EXPECT_EQ(ReadAll(*table.CreateBlobStream(&notes, bmRead)), "??abc");
  EXPECT_EQ(notes.AsString(), "??abc");
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "??");

  table.Edit();
  table.FieldByName("NAME").SetAsString("caf\xE9");
  notes.SetAsString("caf\xE9 \xFC");
  table.Post();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "caf\xE9");
  EXPECT_EQ(notes.AsString(), "caf\xE9 \xFC");
  table.Close();

  EXPECT_EQ(RecordBytes(path, 1, 10), "caf\xA8\xA6     ");
  const ToolResult dump = RunTool("quire-dbf", "dump " + Q(path));
  EXPECT_EQ(dump.out, "{\"NAME\":\"caf\u00e9\",\"NOTES\":\"caf\u00e9 \u00fc\"}\n");
}

// dBase 7 keeps its language in the header's name, byte 29 stays 0: the
// dataset reads and writes the table in the name's code page.
TEST_F(DbfTableCodePageTest, DBase7TablesAreReadInTheirLanguageNamesCodePage) {
  const fs::path path =
      MakeTable(dir, "d7.dbf", "--level 7 --codepage 850 --fields 'NAME C(10)'", "{\"NAME\":\"\u00e9t\u00e9\"}\n");
  EXPECT_EQ(RecordBytes(path, 1, 3), "\x82t\x82");
  TDbaseTable table;
  table.SetTableName(path.string());
  table.Open();
  EXPECT_EQ(table.CodePage(), 850);
  EXPECT_EQ(table.LanguageID(), 0x37);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "\xE9t\xE9");  // in 1252
  table.Close();
}

// A table whose header names no code page is read in the one its ".cpg"
// file names.
TEST_F(DbfTableCodePageTest, CpgFileNamesTheCodePageOfATableWithoutOne) {
  const fs::path path = MakeTable(dir, "c3.dbf", "--level 3 --codepage 866 --fields 'NAME C(10)'",
                                  "{\"NAME\":\"\u0414\u0430\"}\n");
  EXPECT_EQ(RecordBytes(path, 1, 2), "\x84\xA0");
  TDbaseFile file;
  file.SetFileName(path.string());
  file.SetMode(pfReadOnly);
  file.Open();
  EXPECT_EQ(file.LanguageId(), 0);
  EXPECT_EQ(file.CpgCodePage(), 866);
  EXPECT_EQ(file.UseCodePage(), 866);
  file.Close();
  TDbaseTable table;
  table.SetTableName(path.string());
  table.Open();
  EXPECT_EQ(table.CodePage(), 866);
  table.Close();
}

}  // namespace
}  // namespace quire::test
