// Whole-table operations through the dataset: packing and emptying an open
// dataset put it on the new records (a post afterwards lands on the right
// record, memo values are read anew), they wait for browse state and for
// the table to be the dataset's alone; restructuring wants the dataset
// closed and below level 7 only the classic field types.
#include "engine/dataset/dbf_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/dbf_file.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

#define EXPECT_ERROR_TEXT(stmt, text)                               \
  do {                                                              \
    try {                                                           \
      (void)(stmt);                                                 \
      ADD_FAILURE() << "no exception from " #stmt;                  \
    } catch (const std::exception& e) {                             \
      EXPECT_EQ(std::string(e.what()), std::string(text)) << #stmt; \
    }                                                               \
  } while (0)

class DbfTableOpsTest : public ::testing::Test {
protected:
  TempDir dir;
  TDbaseTable table;

  void Point(TDbaseTable& t) {
    t.SetFilePath(dir.Path().string());
    t.SetTableName("t.dbf");
  }
  // A dBase IV table NAME C(10), NOTES M: R1..Rn with memo "note i"; the
  // records in Deleted flagged deleted.
  void MakeTable(int Count, const std::vector<int>& Deleted) {
    TDbaseTable maker;
    Point(maker);
    maker.SetTableLevel(4);
    maker.FieldDefs().Add("NAME", ftString, 10);
    maker.FieldDefs().Add("NOTES", ftMemo);
    maker.CreateTable();
    maker.Open();
    for (int i = 1; i <= Count; ++i) {
      maker.Append();
      maker.FieldByName("NAME").SetAsString("R" + std::to_string(i));
      maker.FieldByName("NOTES").SetAsString("note " + std::to_string(i));
      maker.Post();
    }
    for (int n : Deleted) {
      maker.SetPhysicalRecNo(n);
      maker.Delete();
    }
    maker.Close();
    Point(table);
  }
  std::vector<std::string> Rows(TDbaseTable& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      out.push_back(t.FieldByName("NAME").AsString() + "/" + t.FieldByName("NOTES").AsString());
    return out;
  }
};

TEST_F(DbfTableOpsTest, PackPutsTheDatasetOnTheNewRecords) {
  MakeTable(5, {1, 3});
  table.SetExclusive(true);
  table.Open();
  // Stand on the last record and read its memo, so buffers and memo caches
  // hold the old numbering.
  table.Last();
  EXPECT_EQ(table.FieldByName("NOTES").AsString(), "note 5");
  EXPECT_EQ(table.PackTable(), 2);
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "R2");  // the first record
  // A post now writes the record the dataset shows, not the one that had
  // its number before the pack.
  table.Edit();
  table.FieldByName("NAME").SetAsString("FIRST");
  table.Post();
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"FIRST/note 2", "R4/note 4", "R5/note 5"}));
  table.Close();
}

TEST_F(DbfTableOpsTest, EmptyTableLeavesAnEmptyDataset) {
  MakeTable(3, {});
  table.SetExclusive(true);
  table.Open();
  table.Next();
  EXPECT_EQ(table.EmptyTable(), 3);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Eof());
  table.Append();
  table.FieldByName("NAME").SetAsString("NEW");
  table.FieldByName("NOTES").SetAsString("fresh");
  table.Post();
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"NEW/fresh"}));
  table.Close();
}

TEST_F(DbfTableOpsTest, RefusedWhileEditingOrShared) {
  MakeTable(3, {2});
  table.SetExclusive(true);
  table.Open();
  table.Edit();
  table.FieldByName("NAME").SetAsString("PENDING");
  EXPECT_ERROR_TEXT(table.PackTable(),
                    "Post or cancel the record being edited before packing or emptying the table.");
  EXPECT_ERROR_TEXT(table.EmptyTable(),
                    "Post or cancel the record being edited before packing or emptying the table.");
  table.Cancel();
  table.Close();

  TDbaseTable shared;
  Point(shared);
  shared.Open();
  EXPECT_ERROR_TEXT(shared.PackTable(), "Exclusive access is required for this operation.");
  EXPECT_EQ(shared.PhysicalRecordCount(), 3);  // nothing changed
  shared.Close();

  TDbaseTable closed;
  Point(closed);
  EXPECT_ERROR_TEXT(closed.EmptyTable(), "Cannot perform this operation on a closed dataset");
}

TEST_F(DbfTableOpsTest, RestructureOnTheClosedDataset) {
  MakeTable(3, {2});
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  TDbaseFieldDef* name = defs.AddFieldDef();
  name->SetFieldName("NAME");
  name->SetNativeFieldType('C');
  name->SetSize(20);
  name->SetCopyFrom(0);
  TDbaseFieldDef* binary = defs.AddFieldDef();
  binary->SetFieldName("PIC");
  binary->SetNativeFieldType('B');
  table.SetTableLevel(4);
  EXPECT_ERROR_TEXT(table.RestructureTable(&defs, false), "Invalid field type '  \"B\" (#42) ' for field 'PIC'.");
  TDbaseFieldDefs good;
  good.SetDbfVersion(xBaseIV);
  good.AddFieldDef()->Assign(*name);
  good.Items(0)->SetCopyFrom(0);
  table.RestructureTable(&good, true);
  table.Open();
  EXPECT_EQ(table.FieldCount(), 1);
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"R1", "R3"}));
  EXPECT_ERROR_TEXT(table.RestructureTable(&good, false), "Cannot perform this operation on an open dataset");
  table.Close();
}

}  // namespace
}  // namespace quire::test
