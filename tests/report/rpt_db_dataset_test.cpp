// The dataset bridge over the table dataset: fields, values, a report run's
// navigation and ranges, and who closes the table.
#include "report/rpt_db_dataset.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dataset/dbf_table.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own copy of the sample table in a temporary directory, so tests
// that move through, open or close the table cannot affect one another.
class DBDatasetTest : public ::testing::Test {
protected:
  // Points the table at the copied file by directory and name and links the bridge to it. The
  // table is not opened here, so each test starts with it inactive unless the test opens it.
  DBDatasetTest() {
    fs::copy_file(test::SourceDir() / "data" / "test.dbf", dir / "test.dbf");
    table.SetFilePath(dir.Path().string());
    table.SetTableName("test.dbf");
    SetupSampleBridge(bridge);
    bridge.SetDataSet(&table);
  }
  // Unlinks the table from the bridge before the members are destroyed in reverse order: bridge,
  // then table, then the temporary directory.
  ~DBDatasetTest() override { bridge.SetDataSet(nullptr); }

  // Names of the records a run visits.
  std::vector<std::string> Run() {
    std::vector<std::string> names;
    // Initialize comes before First and Finalize after the loop, the same order a report run uses;
    // the close-the-table decision tested below is seen only after Finalize.
    bridge.Initialize();
    for (bridge.First(); !bridge.Eof(); bridge.Next()) {
      names.push_back(bridge.DisplayText("NAME"));
      // The cap stops a navigation that never reaches Eof from hanging the test; the size checks
      // then fail instead.
      if (names.size() > 100) break;
    }
    bridge.Finalize();
    return names;
  }

  test::TempDir dir;
  TDbaseTable table;
  TRptDBDataset bridge;
};

// The table is opened first here. Field names come back in table order, and lookups by "active"
// and "city" show that name matching ignores case.
TEST_F(DBDatasetTest, FieldsOfTheSampleTable) {
  table.Open();
  EXPECT_EQ(bridge.FieldNames(), (std::vector<std::string>{"NAME", "CITY", "AMOUNT", "QTY", "BORN", "ACTIVE"}));
  const std::pair<const char*, TRptFieldType> types[] = {{"NAME", fftString},   {"CITY", fftString},
                                                         {"AMOUNT", fftNumeric}, {"QTY", fftNumeric},
                                                         {"BORN", fftDateTime},  {"active", fftBoolean}};
  for (const auto& [name, type] : types) EXPECT_EQ(bridge.FieldType(name), type) << name;
  EXPECT_TRUE(bridge.HasField("city"));
  EXPECT_FALSE(bridge.HasField("NOPE"));
  try {
    bridge.Value("NOPE");
    FAIL();
  } catch (const Exception& e) {
    // The message quotes both the missing field name and the bridge's name.
    EXPECT_EQ(e.Message(), "Field 'NOPE' not found in dataset 'rptDBDataset1'");
  }
}

TEST_F(DBDatasetTest, ValuesOfTheCurrentRecord) {
  // The table is still closed at this point; Initialize opens it before First is called.
  bridge.Initialize();
  bridge.First();
  EXPECT_EQ(bridge.Value("NAME").AsString(), "Ada Lovelace");
  EXPECT_EQ(bridge.DisplayText("CITY"), "London");
  EXPECT_DOUBLE_EQ(bridge.Value("AMOUNT").AsFloat(), 0.0);
  EXPECT_EQ(bridge.Value("QTY").AsInteger(), 0);
  EXPECT_TRUE(bridge.Value("ACTIVE").AsBoolean());
  bridge.Next();
  EXPECT_EQ(bridge.Value("NAME").AsString(), "Charles Babbage");
  EXPECT_DOUBLE_EQ(bridge.Value("AMOUNT").AsFloat(), 137.25);
  // RecNo counts from zero, so one Next from the first record gives 1.
  EXPECT_EQ(bridge.RecNo(), 1);
  bridge.Finalize();
}

TEST_F(DBDatasetTest, NullValuesAreNullAndPrintEmpty) {
  bridge.Initialize();
  bridge.First();
  // Nine Next calls from the first record land on the tenth live record; the Eof check stops early
  // on a shorter table.
  for (int i = 0; i < 9 && !bridge.Eof(); ++i) bridge.Next();  // the 10th live record has no amount
  EXPECT_TRUE(bridge.Value("AMOUNT").IsNull());
  EXPECT_EQ(bridge.DisplayText("AMOUNT"), "");
  bridge.Finalize();
}

// The table holds 36 records, one of them deleted, so a full run yields 35 names and skips
// "Niklaus Wirth".
TEST_F(DBDatasetTest, RunVisitsEveryLiveRecordOnce) {
  std::vector<std::string> names = Run();
  ASSERT_EQ(names.size(), 35u);  // 36 records, one deleted
  EXPECT_EQ(names.front(), "Ada Lovelace");
  EXPECT_EQ(names.back(), "Sophie Wilson");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Niklaus Wirth"), 0);  // the deleted one
}

// By default the run leaves the table open. With SetCloseDataSource(true), a table the bridge
// opened itself is closed by the run, while a table already open before the run stays open.
TEST_F(DBDatasetTest, CloseDataSourceDecidesOnlyForATableTheBridgeOpened) {
  // The tool's bridge leaves the table open after a run.
  Run();
  EXPECT_TRUE(table.Active());
  table.Close();
  bridge.SetCloseDataSource(true);
  Run();
  EXPECT_FALSE(table.Active());
  // A table that was open before the run stays open.
  table.Open();
  Run();
  EXPECT_TRUE(table.Active());
}

TEST_F(DBDatasetTest, Ranges) {
  // reCount with a count of 3 stops after the first three records.
  bridge.SetRangeEnd(reCount);
  bridge.SetRangeEndCount(3);
  EXPECT_EQ(Run(), (std::vector<std::string>{"Ada Lovelace", "Charles Babbage", "Grace Hopper"}));

  // From the current record to the end.
  bridge.SetRangeEnd(reLast);
  bridge.SetRangeBegin(rbCurrent);
  // The earlier run left the table open. First followed by MoveBy(33) lands on the 34th of the 35
  // live records, so rbCurrent with reLast yields exactly the last two.
  table.Open();  // the bridge left it open on the fourth record
  table.First();
  table.MoveBy(33);
  ASSERT_EQ(table.FieldValue("NAME").AsString(), "Anders Hejlsberg");
  EXPECT_EQ(Run(), (std::vector<std::string>{"Anders Hejlsberg", "Sophie Wilson"}));

  // Only the current record.
  bridge.SetRangeEnd(reCurrent);
  // With reCurrent, only the record the table is on is visited: First then Next gives the second
  // record.
  table.First();
  table.Next();
  EXPECT_EQ(Run(), (std::vector<std::string>{"Charles Babbage"}));
}

// Once the table is unlinked, Initialize, FieldNames and Eof each throw instead of acting on a
// null table.
TEST_F(DBDatasetTest, WithoutADataSetEveryOperationSaysSo) {
  bridge.SetDataSet(nullptr);
  EXPECT_THROW(bridge.Initialize(), Exception);
  EXPECT_THROW(bridge.FieldNames(), Exception);
  EXPECT_THROW(bridge.Eof(), Exception);
}

// Once the form frees the bridge, the band's pointer reads as null, but it keeps the dataset name,
// and the report can no longer find a dataset by that name.
TEST(RptDataSetRef, AFreedBridgeReadsAsNull) {
  TComponent form;
  TRptReport* report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
  auto* bridge = static_cast<TRptDBDataset*>(form.InsertComponent(std::make_unique<TRptDBDataset>(&form)));
  bridge->SetName("rptDBDataset1");
  bridge->SetUserName("rptDBDataset1");
  ApplyMainFormReportSettings(*report);
  BuildSampleReport(*report, *bridge);
  auto* data = dynamic_cast<TRptMasterData*>(report->FindObject("MasterData1"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->DataSet(), bridge);
  form.RemoveComponent(bridge);  // frees it
  EXPECT_EQ(data->DataSet(), nullptr);
  EXPECT_EQ(data->DataSetName(), "rptDBDataset1");
  EXPECT_EQ(report->FindDataSet("rptDBDataset1"), nullptr);
}

}  // namespace
}  // namespace quire
