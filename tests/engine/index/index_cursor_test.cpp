// The index cursor and the dataset's index order: browsing a corpus table by
// tag and by index file, search values converted by key type, and writes
// refused while an index is attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/index/index_check.h"
#include "engine/index/index_cursor.h"
#include "engine/index/table_indexes.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_CORPUS() \
  if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent"

// Copies the table and its production .MDX into a temporary directory, so the tests open copies
// rather than the corpus files.
struct Engineer {
  test::TempDir Dir;
  fs::path Path;
  Engineer() {
    for (const char* f : {"engineer.dbf", "engineer.MDX"})
      fs::copy_file(test::CorpusDir() / "mdx7/dbaseplus" / f, Dir / f);
    Path = Dir / "engineer.dbf";
  }
};

TEST(IndexCursor, VariantToBufferConvertsByKeyType) {
  SKIP_WITHOUT_CORPUS();
  Engineer e;
  TDbaseFile table;
  table.SetFileName(e.Path.string());
  table.SetMode(pfReadOnly);
  table.Open();
  std::unique_ptr<TIndexFile> index = OpenTableIndex(table, ProductionIndexFile(table));
  ASSERT_TRUE(index);
  TIndexCursor cursor(index.get());
  // 101 bytes filled with 0xEE, so the checks below show which bytes VariantToBuffer actually
  // wrote.
  std::vector<uint8_t> key(101, 0xEE);

  // Both "ENGINEER_NO" here and "engineer_no" in the corpus tests select the tag, so tag names
  // match without regard to case.
  ASSERT_TRUE(index->SetIndexName("ENGINEER_NO"));
  EXPECT_EQ(cursor.VariantToBuffer(TVariant(int64_t(3)), key.data()), etInteger);
  ASSERT_TRUE(index->SearchKey(key.data(), stEqual));
  EXPECT_EQ(index->KeyToText(index->CurrentKey()), "3");
  // The text "3" is parsed as a number on this tag, written as a float key, and still found.
  EXPECT_EQ(cursor.VariantToBuffer(TVariant(std::string("3")), key.data()), etFloat);
  EXPECT_TRUE(index->SearchKey(key.data(), stEqual));
  EXPECT_THROW(cursor.VariantToBuffer(TVariant(std::string("three")), key.data()), EDbaseError);

  ASSERT_TRUE(index->SetIndexName("LASTNAME"));
  EXPECT_EQ(cursor.VariantToBuffer(TVariant(std::string("Ab")), key.data()), etString);
  // The LASTNAME key is 20 bytes: "Ab" followed by 18 blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()), 20), "Ab" + std::string(18, ' '));
  char buf[101];
  EXPECT_EQ(std::string(cursor.CheckUserKey("ABC", buf)), "ABC" + std::string(17, ' '));
  // A fractional number on a character tag is refused with an error.
  EXPECT_THROW(cursor.VariantToBuffer(TVariant(2.5), key.data()), EDbaseError);
}

TEST(IndexCursor, DatasetBrowsesInTagOrderAndSwitchesBack) {
  SKIP_WITHOUT_CORPUS();
  Engineer e;
  TDbaseTable table;
  table.SetTableName(e.Path.string());
  table.SetReadOnly(true);
  // Deleted records stay visible, so the physical list below holds every record for comparison
  // with the tag order.
  table.SetShowDeleted(true);
  table.Open();
  std::vector<std::string> physical;
  for (table.First(); !table.Eof(); table.Next()) physical.push_back(table.FieldByName("LASTNAME").AsString());

  table.SetIndexName("lastname");
  std::vector<std::string> ordered;
  for (table.First(); !table.Eof(); table.Next()) ordered.push_back(table.FieldByName("LASTNAME").AsString());
  std::vector<std::string> sorted = physical;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ordered, sorted);
  std::vector<std::string> backwards;
  // Walking from Last() back to Bof and reversing must give the same sorted order as the forward
  // walk.
  for (table.Last(); !table.Bof(); table.Prior()) backwards.push_back(table.FieldByName("LASTNAME").AsString());
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, sorted);

  EXPECT_TRUE(table.Locate("ENGINEER_NO", TVariant(int64_t(3)), {}));
  EXPECT_EQ(table.FieldByName("ENGINEER_NO").AsInteger(), 3);

  // A failed switch throws and leaves the previous tag active, under the name it was set with.
  EXPECT_THROW(table.SetIndexName("NO_SUCH_TAG"), EDbaseError);
  EXPECT_EQ(table.IndexName(), "lastname");
  // The field name matches regardless of case, and IndexName then reports the tag's stored
  // spelling.
  table.SetIndexFieldNames("Engineer_No");
  EXPECT_EQ(table.IndexName(), "ENGINEER_NO");
  std::vector<int64_t> numbers;
  for (table.First(); !table.Eof(); table.Next()) numbers.push_back(table.FieldByName("ENGINEER_NO").AsInteger());
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  // An empty name drops the index order, and records come back in the physical order listed first.
  table.SetIndexName("");
  std::vector<std::string> again;
  for (table.First(); !table.Eof(); table.Next()) again.push_back(table.FieldByName("LASTNAME").AsString());
  EXPECT_EQ(again, physical);
}

// The dataset's index file is kept current by its own edits and appends,
// and its index order (a reader of its own) follows them at once.
TEST(IndexCursor, DatasetEditsThroughAnIndexFileKeepItCurrent) {
  SKIP_WITHOUT_CORPUS();
  test::TempDir dir;
  for (const char* f : {"ndx-char.dbf", "ndx-char.ndx"}) fs::copy_file(test::CorpusDir() / "ndx/dbd-xbase" / f, dir / f);
  TDbaseTable table;
  table.SetTableName((dir / "ndx-char.dbf").string());
  // A file name here attaches the .ndx file itself instead of selecting an MDX tag.
  table.SetIndexName("ndx-char.ndx");
  table.Open();
  auto walk = [&table] {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName("V1").AsString());
    return values;
  };
  std::vector<std::string> values = walk();
  ASSERT_EQ(values.size(), 28u);
  EXPECT_EQ(values.front(), "1");
  EXPECT_EQ(values.back(), "9");

  table.First();
  table.Edit();
  table.FieldByName("V1").SetAsString("zz");
  table.Post();
  EXPECT_EQ(table.FieldByName("V1").AsString(), "zz");
  table.Next();
  // After Post the cursor follows the edited record to its new place, so the next step reaches
  // Eof.
  EXPECT_TRUE(table.Eof()) << "the edited record moved to the end of the order";
  std::vector<std::string> expected(values.begin() + 1, values.end());
  expected.push_back("zz");
  EXPECT_EQ(walk(), expected);

  table.Append();
  table.FieldByName("V1").SetAsString("0");
  table.Post();
  EXPECT_EQ(table.FieldByName("V1").AsString(), "0");
  table.Prior();
  // The appended "0" sorts before "1", so the cursor stands first and Prior reaches Bof.
  EXPECT_TRUE(table.Bof());
  expected.insert(expected.begin(), "0");
  EXPECT_EQ(walk(), expected);
  // The table is closed before the index is checked from a separate read-only file.
  table.Close();

  TDbaseFile file;
  file.SetFileName((dir / "ndx-char.dbf").string());
  file.SetMode(pfReadOnly);
  file.Open();
  std::vector<std::string> problems;
  CheckIndexFile(file, (dir / "ndx-char.ndx").string(), problems);
  // The message, and with it front(), is evaluated only on failure, when problems holds at least
  // one entry.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace quire
