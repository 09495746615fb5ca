// Transports and the report's transport road: custom transports, streams a
// transport handles itself, deferred filter loads, the file transport's
// names, and what a load does with dialog components and dataset lists.
#include "report/rpt_transport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Each template below is this header plus a body; a document whose first tag is not the header
// does not load.
const char kDoc[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n";

// Serves one template from memory and records the calls it gets.
class TMemoryTransport : public TRptCustomIOTransport {
public:
  std::string Text;
  // Makes OpenFilter fail, which the report treats as failure before it asks for any stream.
  bool Refuse = false;
  bool NoStream = false;
  // Returned from DoFilterProcessStream; true means the transport has consumed the stream, so the
  // report neither parses it on load nor writes into it on save.
  bool HandleItself = false;
  // Log and Written are pointers so that copies made by CreateCopy record into the same fixture
  // vector and string as the original.
  std::vector<std::string>* Log = nullptr;
  std::string* Written = nullptr;

  // A copy carries the text, the log and the write target but not Refuse, NoStream or
  // HandleItself, so a copy acts with those flags at their defaults.
  std::unique_ptr<TRptCustomIOTransport> CreateCopy() const override {
    auto c = std::make_unique<TMemoryTransport>();
    c->AssignShared(*this);
    c->Text = Text;
    c->Log = Log;
    c->Written = Written;
    return c;
  }
  bool OpenFilter() override {
    Log->push_back("open");
    return !Refuse;
  }
  std::unique_ptr<TStream> GetStream(const std::string& FileName) override {
    Log->push_back("get " + FileName);
    if (NoStream) return nullptr;
    auto s = std::make_unique<TMemoryStream>();
    // Only a read stream is filled and rewound to 0; a write stream starts empty, so FreeStream
    // captures only what the report wrote.
    if (FilterAccess() == faRead) {
      s->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
      s->SetPosition(0);
    }
    return s;
  }
  bool DoFilterProcessStream(TStream&, TRptReport* Report) override {
    Log->push_back(Report != nullptr ? "process" : "process without report");
    return HandleItself;
  }
  void FreeStream(std::unique_ptr<TStream> Stream) override {
    Log->push_back("free");
    // The cast holds because every stream this transport hands out is the TMemoryStream made in
    // GetStream.
    if (Written != nullptr && FilterAccess() == faWrite) {
      auto* m = static_cast<TMemoryStream*>(Stream.get());
      Written->assign(reinterpret_cast<const char*>(m->Memory()), static_cast<size_t>(m->Size()));
    }
  }
  void CloseFilter() override { Log->push_back("close"); }
};

class TransportTest : public ::testing::Test {
protected:
  TransportTest() {
    // The form owns the report, so the fixture keeps a raw pointer that lives as long as the form.
    report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
    report->OnShowError = [this](const std::string& t, const std::string&) { shown.push_back(t); };
    t.Log = &log;
  }
  TComponent form;
  TRptReport* report = nullptr;
  std::vector<std::string> shown;
  std::vector<std::string> log;
  TMemoryTransport t;
};

TEST_F(TransportTest, ReadRoadCallsTheTransportInOrder) {
  t.Text = std::string(kDoc) + "<TRptReport><TRptReportPage Name=\"P\"/></TRptReport>";
  EXPECT_TRUE(report->LoadFromFilter(&t, "x.qrt"));
  EXPECT_EQ(log, (std::vector<std::string>{"open", "get x.qrt", "process", "free", "close"}));
  EXPECT_NE(report->FindObject("P"), nullptr);
  EXPECT_EQ(t.Report(), nullptr);  // detached afterwards
}

TEST_F(TransportTest, RefusalsAndMissingStreamsAreNotSuccesses) {
  EXPECT_FALSE(report->ProcessIOTransport(nullptr, "x", faRead));
  t.Refuse = true;
  EXPECT_FALSE(report->LoadFromFilter(&t, "x.qrt"));
  // A refused open ends the road at once: no stream is requested, processed or freed, yet
  // CloseFilter still runs.
  EXPECT_EQ(log, (std::vector<std::string>{"open", "close"}));
  t.Refuse = false;
  t.NoStream = true;
  log.clear();
  EXPECT_FALSE(report->SaveToFilter(&t, "x.qrt"));
  // A null stream stops the save before processing and freeing, and the filter is still closed.
  EXPECT_EQ(log, (std::vector<std::string>{"open", "get x.qrt", "close"}));
}

TEST_F(TransportTest, AStreamTheTransportHandlesIsNeitherLoadedNorSaved) {
  t.HandleItself = true;
  // Text that could never parse, so success with no errors shows the report did not read it.
  t.Text = "not a template at all";
  EXPECT_TRUE(report->LoadFromFilter(&t, "x.qrt"));
  EXPECT_TRUE(report->Errors().empty());
  std::string written = "untouched";
  t.Written = &written;
  EXPECT_TRUE(report->SaveToFilter(&t, "y.qrt"));
  // FreeStream still copies the write stream, and the copy is empty: the report wrote nothing into
  // a stream the transport handled.
  EXPECT_EQ(written, "");
}

TEST_F(TransportTest, SaveRoadWritesTheTemplateIntoTheTransportStream) {
  std::string written;
  t.Written = &written;
  t.SetFileName("named.qrt");
  // With an empty name the transport's own FileName is used, and the report takes it as its own
  // name.
  EXPECT_TRUE(report->SaveToFilter(&t, ""));
  EXPECT_EQ(written.rfind("<?xml", 0), 0u);
  EXPECT_NE(written.find("<TRptReport"), std::string::npos);
  EXPECT_EQ(report->FileName(), "named.qrt");
}

TEST_F(TransportTest, DeferredFilterLoadUsesItsOwnCopyOfTheTransport) {
  auto first = std::make_unique<TMemoryTransport>();
  first->Log = &log;
  first->Text = std::string(kDoc) + "<TRptReport><TRptReportPage Name=\"Deferred\"/></TRptReport>";
  // While a script runs the load only gets scheduled and returns false; the original transport is
  // destroyed before FinishPreparing, so the page can only come from a copy taken when the load
  // was scheduled.
  report->SetScriptRunning(true);
  EXPECT_FALSE(report->LoadFromFilter(first.get(), "d.qrt"));
  first.reset();
  report->SetScriptRunning(false);
  report->FinishPreparing();
  EXPECT_NE(report->FindObject("Deferred"), nullptr);
}

TEST_F(TransportTest, ExceptionsPassAfterTheTransportIsClosed) {
  t.Text = std::string(kDoc) + "<TRptReport/>";
  report->OnSaveCustomData = [](TRptXMLItem&) { throw EStreamError("Stream write error"); };
  EXPECT_THROW(report->SaveToFilter(&t, "x.qrt"), EStreamError);
  // Close is the last call logged and the report is detached, even though the exception escapes
  // SaveToFilter.
  EXPECT_EQ(log.back(), "close");
  EXPECT_EQ(t.Report(), nullptr);
}

TEST_F(TransportTest, LoadMovesDialogComponentsOntoTheNewDataPage) {
  t.Text = std::string(kDoc) +
           "<TRptReport><TRptReportPage Name=\"Page1\">"
           "<TRptDBDataset Name=\"Q1\" UserName=\"Q1\"/><TRptDBDataset Name=\"Q2\" UserName=\"Q2\"/>"
           "</TRptReportPage></TRptReport>";
  // The datasets sit on a report page; after the load they are expected on a data page that has
  // become the report's first object.
  ASSERT_TRUE(report->LoadFromFilter(&t, "x"));
  TRptComponent* data = report->Objects(0);
  ASSERT_TRUE(data->Is<TRptDataPage>());
  ASSERT_EQ(data->ObjectCount(), 2);
  EXPECT_EQ(data->Objects(0)->Name(), "Q1");
  EXPECT_EQ(data->Objects(0)->Left(), 60);
  // The expected layout puts the second dataset 64 units right of the first (124 against 60), at
  // Top 20.
  EXPECT_EQ(data->Objects(1)->Left(), 124);
  EXPECT_EQ(data->Objects(1)->Top(), 20);
}

TEST_F(TransportTest, WithoutTheGlobalListOnlyTheReportsOwnDatasetsStay) {
  auto* outside = static_cast<TRptDBDataset*>(form.InsertComponent(std::make_unique<TRptDBDataset>(&form)));
  outside->SetName("Outside");
  outside->SetUserName("Outside");
  // With the global list off, the Datasets list keeps only datasets the report owns: Outside
  // belongs to the form and Nowhere names nothing.
  report->EngineOptions()->SetUseGlobalDataSetList(false);
  t.Text = std::string(kDoc) +
           "<TRptReport><Datasets><item DataSet=\"Outside\"/><item DataSet=\"Inside\"/>"
           "<item DataSetName=\"Nowhere\"/></Datasets>"
           "<TRptDataPage Name=\"Data\"><TRptDBDataset Name=\"Inside\" UserName=\"Inside\"/></TRptDataPage>"
           "</TRptReport>";
  ASSERT_TRUE(report->LoadFromFilter(&t, "x"));
  ASSERT_EQ(report->DataSets().Count(), 1);
  EXPECT_EQ(report->FindDataSet("Inside"), report->FindObject("Inside"));
  EXPECT_EQ(report->FindDataSet("Outside"), nullptr);

  report->EngineOptions()->SetUseGlobalDataSetList(true);
  ASSERT_TRUE(report->LoadFromFilter(&t, "x"));
  // With the global list on, all three entries stay, including the one given by DataSetName, and
  // Outside resolves to the form's dataset.
  EXPECT_EQ(report->DataSets().Count(), 3);
  EXPECT_EQ(report->FindDataSet("Outside"), outside);
}

TEST(FileTransport, NamesAndPaths) {
  // Both separators count, a drive prefix alone is kept as the path, and a bare name gives an
  // empty path.
  EXPECT_EQ(RptExtractFilePath("/a/b/c.qrt"), "/a/b/");
  EXPECT_EQ(RptExtractFilePath("C:\\x\\c.qrt"), "C:\\x\\");
  EXPECT_EQ(RptExtractFilePath("C:c.qrt"), "C:");
  EXPECT_EQ(RptExtractFilePath("c.qrt"), "");
  EXPECT_EQ(RptExtractFileName("/a/b/c.qrt"), "c.qrt");

  test::TempDir dir;
  std::ofstream(dir / "in.qrt") << "x";
  TRptIOTransportFile t;
  t.SetBasePath(dir.Path().string());
  auto s = t.GetStream("in.qrt");  // a bare name is taken from the base path
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Size(), 1);
  // A missing file throws rather than returning a null stream.
  EXPECT_THROW(t.GetStream("missing.qrt"), EFOpenError);
}

TEST(FileTransport, AnUncommittedWriteLeavesNothingBehind) {
  test::TempDir dir;
  {
    TRptIOTransportFile t;
    t.SetFilterAccess(faWrite);
    // A write stream goes to a temporary file first; the target name stays absent until the write
    // is committed.
    auto s = t.GetStream((dir / "out.qrt").string());
    s->WriteBuffer("abc", 3);
    EXPECT_FALSE(t.TempFileName().empty());
    EXPECT_TRUE(fs::exists(t.TempFileName()));
    EXPECT_FALSE(fs::exists(dir / "out.qrt"));
  }  // dropped without FreeStream or CloseFilter
  // Destroying the transport without committing removes the temporary file as well, leaving the
  // directory empty.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace quire
