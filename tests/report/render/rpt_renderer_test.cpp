// The renderer: the sample template over the sample table, page breaks,
// headers and footers, bad templates, empty and very large datasets, and
// pages on demand.
#include "report/render/rpt_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/dataset/dbf_table.h"
#include "render_test_support.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::AddBand;
using test::AddMemo;
using test::AddPage;
using test::TRowsDataSet;

// The desktop tool's form as far as templates see it: the bridge
// rptDBDataset1 over a copy of the sample table, and the report.
class SampleReportTest : public ::testing::Test {
protected:
  SampleReportTest() {
    // Copies the sample table into the temporary directory so the test never changes the source
    // copy. It then builds what the template refers to: the bridge rptDBDataset1 and the report,
    // both inserted into the form, which owns them.
    fs::copy_file(test::SourceDir() / "data" / "test.dbf", dir / "test.dbf");
    form.SetName("Form1");
    bridge = static_cast<TRptDBDataset*>(form.InsertComponent(std::make_unique<TRptDBDataset>(&form)));
    SetupSampleBridge(*bridge);
    report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
    report->SetName("rptReport1");
    // Replaces the error display with a handler that does nothing; the test checks Errors()
    // instead.
    report->OnShowError = [](const std::string&, const std::string&) {};
    // The table is set up here but not opened. ScanTable opens it, and the renderer opens it again
    // after the test closes it.
    table.SetFilePath(dir.Path().string());
    table.SetTableName("test.dbf");
    bridge->SetDataSet(&table);
    EXPECT_TRUE(report->LoadFromFile((test::SourceDir() / "data" / "test.qrt").string(), true));
    EXPECT_TRUE(report->Errors().empty());
  }
  // Detaches the table from the bridge first. The table is declared after the form, so it is
  // destroyed before the form and the bridge the form owns.
  ~SampleReportTest() override { bridge->SetDataSet(nullptr); }

  // Every record's values as a plain scan of the table shows them, UTF-8.
  std::vector<std::vector<std::string>> ScanTable() {
    // Reads every field through the bridge's DisplayText and converts the table's code page with
    // DataTextToUtf8. The scanned rows can then be compared with rendered text. The table is left
    // open, and the caller closes it.
    std::vector<std::vector<std::string>> rows;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<std::string> row;
      for (const char* f : kSampleFields) row.push_back(DataTextToUtf8(bridge->DisplayText(f)));
      rows.push_back(row);
    }
    return rows;
  }

  test::TempDir dir;
  TComponent form;
  TRptDBDataset* bridge = nullptr;
  TRptReport* report = nullptr;
  TDbaseTable table;
};

// The texts of one band placement's memos, in view order.
std::vector<std::string> BandTexts(const TRptRenderedPage& Page, const TRptBandPlacement& Band) {
  // A text item belongs to the band when its top is at or below the band's top, allowing 1e-6 px.
  // Its bottom may also reach at most half a pixel past the band's bottom, which allows for
  // rounding.
  std::vector<std::string> out;
  for (const TRptPrimitive& p : Page.Items)
    if (p.Kind == pkText && p.Box.Top >= Band.Top - 1e-6 && p.Box.Bottom() <= Band.Top + Band.Height + 0.5)
      out.push_back(p.Text);
  return out;
}

TEST_F(SampleReportTest, EveryRecordOnceInOrderWithHeadersOnEveryPage) {
  const auto expected = ScanTable();
  ASSERT_EQ(expected.size(), 35u);  // 36 records, one deleted
  table.Close();                    // the run opens it again

  TRptRenderer r(*report);
  // 152 mm paper, 10 mm margins: title, header and 23 rows fit on the
  // first page, header and 25 rows on the next.
  ASSERT_EQ(r.PageCount(), 2);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < r.PageCount(); ++i) {
    const TRptRenderedPage& page = r.Page(i);
    EXPECT_DOUBLE_EQ(page.PaperWidthMM, 104);
    EXPECT_DOUBLE_EQ(page.PaperHeightMM, 152);
    ASSERT_FALSE(page.Bands.empty());
    // The title once, on the first page, before the header.
    size_t first = 0;
    if (i == 0) {
      EXPECT_EQ(page.Bands[0].Band, "ReportTitle1");
      // The title starts at the 10 mm top margin.
      EXPECT_NEAR(page.Bands[0].Top, MMToPx(10), 1e-6);
      first = 1;
    }
    EXPECT_EQ(page.Bands[first].Band, "PageHeader1") << "page " << i + 1;
    EXPECT_EQ(BandTexts(page, page.Bands[first]),
              (std::vector<std::string>{"NAME", "CITY", "AMOUNT", "QTY", "BORN", "ACTIVE"}));
    // y tracks where the next band must start, beginning at the top margin. Each band's top is the
    // previous top plus the previous height, with no gaps between them.
    double y = MMToPx(10);
    for (const TRptBandPlacement& b : page.Bands) {
      EXPECT_NEAR(b.Top, y, 1e-6) << b.Band;  // bands follow each other
      y += b.Height;
      // No band crosses the bottom margin.
      EXPECT_LE(b.Top + b.Height, MMToPx(152 - 10) + 1e-6) << b.Band << " on page " << i + 1;
      if (b.Band == "MasterData1") {
        // Each data band carries its record number. Counted from 0 across pages, a skipped or
        // repeated record breaks the match with rows.size().
        EXPECT_EQ(b.Record, static_cast<int>(rows.size()));
        rows.push_back(BandTexts(page, b));
      } else if (i > 0) {
        EXPECT_NE(b.Band, "ReportTitle1");
      }
    }
  }
  // The rendered rows must equal the 35 scanned ones, field by field and in the same order.
  EXPECT_EQ(rows, expected);
  // Text from the 1252 table arrives as UTF-8.
  EXPECT_EQ(rows[11][0], "Jürgen Müller");
  EXPECT_EQ(rows[11][1], "München");
  EXPECT_EQ(rows[12][0], "Zoë Ångström");
  EXPECT_EQ(rows[33][1], "København");
}

TEST_F(SampleReportTest, PrimitivesKeepTheTemplatesLook) {
  TRptRenderer r(*report);
  const TRptRenderedPage& page = r.Page(0);
  const TRptPrimitive* title = nullptr;
  const TRptPrimitive* amount = nullptr;
  for (const TRptPrimitive& p : page.Items) {
    if (p.Source == "Memo1") title = &p;
    // The null check keeps the first Memo10 item found on the page.
    if (p.Source == "Memo10" && amount == nullptr) amount = &p;
  }
  ASSERT_TRUE(title && amount);
  EXPECT_EQ(title->Text, "Sample report over test.dbf");
  EXPECT_EQ(title->HAlign, haCenter);
  EXPECT_DOUBLE_EQ(title->Font.PixelHeight, 16);
  // The font style is a bit set, and bold alone is the single bit at position fsBold.
  EXPECT_EQ(title->Font.Style, 1u << fsBold);
  EXPECT_NEAR(title->Box.Left, MMToPx(10), 1e-6);
  EXPECT_EQ(amount->HAlign, haRight);
  // The amount column starts 28 mm to the right of the left margin. At 96 pixels per inch that is
  // 28 / 25.4 × 96 = 105.83 px.
  EXPECT_NEAR(amount->Box.Left, MMToPx(10) + 105.826771653543, 1e-6);
}

TEST_F(SampleReportTest, RunLeavesTheTableAsItFoundIt) {
  {
    TRptRenderer r(*report);
    // Lays out every page and builds the second one, so the whole run has ended before the
    // renderer is destroyed.
    r.PageCount();
    r.Page(1);
  }
  // The bridge does not close the table (CloseDataSource false).
  EXPECT_TRUE(table.Active());
}

TEST_F(SampleReportTest, MissingFieldAndMissingDatasetFailBeforeTheFirstPage) {
  auto* memo = static_cast<TRptMemoView*>(report->FindObject("Memo9"));
  memo->SetText("[rptDBDataset1.\"NOPE\"]");
  try {
    TRptRenderer r(*report);
    FAIL() << "rendered a report with a missing field";
  } catch (const ERptRenderError& e) {
    // The error names both the memo and the missing field in quotes.
    EXPECT_NE(e.Message().find("Memo9"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("'NOPE'"), std::string::npos) << e.Message();
  }
  // Two faults at once now: the memo names a dataset 'other', and the band's dataset is cleared
  // and named 'nosuch'. Neither name is known to the report.
  memo->SetText("[other.\"CITY\"]");
  auto* band = static_cast<TRptMasterData*>(report->FindObject("MasterData1"));
  band->SetDataSet(nullptr);
  band->SetDataSetName("nosuch");
  try {
    TRptRenderer r(*report);
    FAIL();
  } catch (const ERptRenderError& e) {
    // Both problems, one per line.
    EXPECT_NE(e.Message().find("MasterData1: dataset 'nosuch'"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Memo9: dataset 'other'"), std::string::npos) << e.Message();
  }
}

// ---------------------------------------------------------------------------
// Reports built in memory.

class BuiltReportTest : public ::testing::Test {
protected:
  BuiltReportTest() : data("data", {{"N", fftNumeric}, {"S", fftString}}) {
    report.Clear();
    report.AddDataSet(&data);
    // The 100 mm page less two 10 mm margins leaves 80 mm, and 80 / 25.4 × 96 = 302.36 px.
    page = AddPage(report, "Page1", 100, 100);  // 10 mm margins: 302.36 px between
  }
  void AddRows(int N) {
    // Row i holds N = i + 1 and S = "row i+1", so record 0 prints "row 1".
    for (int i = 0; i < N; ++i) data.Rows.push_back({TVariant(i + 1), TVariant("row " + std::to_string(i + 1))});
  }
  TRptMasterData* AddMaster(double Height) {
    // The Top of 200 given here does not decide placement. Rendered data bands start where the
    // previous band ends, and with nothing above them the first starts at the top margin, as the
    // lines-and-shapes test shows.
    auto* band = AddBand<TRptMasterData>(report, page, "MasterData1", 200, Height);
    band->SetDataSet(&data);
    // The memo takes the band's height and prints the S field of each record.
    AddMemo(report, band, "Value", "[data.\"S\"]");
    return band;
  }

  TRowsDataSet data;
  TRptReport report;
  TRptReportPage* page = nullptr;
};

TEST_F(BuiltReportTest, HeaderAndFooterOnEveryPageDataBetween) {
  AddRows(30);
  AddBand<TRptPageHeader>(report, page, "Header", 0, 40);
  auto* footer = AddBand<TRptPageFooter>(report, page, "Footer", 500, 30);
  AddMemo(report, footer, "PageNo", "Page [Page#] of [TotalPages#]");
  AddMaster(25);
  TRptRenderer r(report);
  // 302.36 - 40 - 30 = 232.36 px for data: 9 rows a page.
  ASSERT_EQ(r.PageCount(), 4);
  // The footer sits on the bottom margin, 90 mm from the top of the paper less its own 30 px
  // height.
  const double footerTop = MMToPx(90) - 30;
  // seen counts data bands across all pages, so the records must run from 0 to 29 with no gap or
  // repeat. At 9 rows a page, 30 rows take 4 pages, and the last page holds 3.
  int seen = 0;
  for (int i = 0; i < 4; ++i) {
    const TRptRenderedPage& p = r.Page(i);
    EXPECT_EQ(p.Bands.front().Band, "Header");
    EXPECT_EQ(p.Bands.back().Band, "Footer");
    EXPECT_NEAR(p.Bands.back().Top, footerTop, 1e-6);
    for (const TRptBandPlacement& b : p.Bands)
      if (b.Band == "MasterData1") {
        EXPECT_EQ(b.Record, seen++);
        EXPECT_LE(b.Top + b.Height, footerTop + 1e-6);
      }
    bool found = false;
    for (const TRptPrimitive& prim : p.Items)
      if (prim.Source == "PageNo") {
        // TotalPages# already shows 4 on the first page's footer.
        EXPECT_EQ(prim.Text, "Page " + std::to_string(i + 1) + " of 4");
        found = true;
      }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(seen, 30);
}

TEST_F(BuiltReportTest, SummaryThatDoesNotFitGoesToANewPage) {
  AddRows(12);
  AddMaster(25);  // 12 rows fill 300 of 302.36 px
  auto* summary = AddBand<TRptReportSummary>(report, page, "Summary", 400, 20);
  AddMemo(report, summary, "Total", "end");
  TRptRenderer r(report);
  // After the 12 rows only 2.36 px remain, too little for the 20 px summary. The summary therefore
  // fills page 2 alone, starting at the top margin.
  ASSERT_EQ(r.PageCount(), 2);
  EXPECT_EQ(r.Page(1).Bands.size(), 1u);
  EXPECT_EQ(r.Page(1).Bands[0].Band, "Summary");
  EXPECT_NEAR(r.Page(1).Bands[0].Top, MMToPx(10), 1e-6);
}

TEST_F(BuiltReportTest, EmptyDatasetStillPrintsOnePageWithTitleAndHeader) {
  AddBand<TRptReportTitle>(report, page, "Title", 0, 30);
  AddBand<TRptPageHeader>(report, page, "Header", 40, 20);
  AddMaster(25);
  TRptRenderer r(report);
  // With no rows the data band prints nothing, but one page is still produced with its title and
  // header.
  ASSERT_EQ(r.PageCount(), 1);
  std::vector<std::string> bands;
  for (const TRptBandPlacement& b : r.Page(0).Bands) bands.push_back(b.Band);
  EXPECT_EQ(bands, (std::vector<std::string>{"Title", "Header"}));
  // Asking for a page past the end raises an error rather than returning an empty page. HasPage is
  // the check that avoids that error.
  EXPECT_FALSE(r.HasPage(1));
  EXPECT_THROW(r.Page(1), ERptRenderError);
}

TEST_F(BuiltReportTest, BandTallerThanThePageGetsAPageOfItsOwn) {
  AddRows(3);
  AddMaster(500);
  TRptRenderer r(report);
  // Each 500 px row is taller than the 302.36 px printable height. Every record is still printed,
  // alone on its own page, so 3 rows give 3 pages.
  ASSERT_EQ(r.PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(r.Page(i).Bands.size(), 1u);
    EXPECT_EQ(r.Page(i).Bands[0].Record, i);
  }
}

TEST_F(BuiltReportTest, RowCountWithoutDatasetAndSeveralReportPages) {
  auto* band = AddBand<TRptMasterData>(report, page, "Rows", 0, 100);
  // With RowCount 4 and no dataset the band prints four times, and Line# numbers the rows from 1.
  band->SetRowCount(4);
  AddMemo(report, band, "Line", "line [Line#]");
  TRptReportPage* second = AddPage(report, "Page2", 297, 210);
  second->SetOrientation(poLandscape);
  AddBand<TRptReportTitle>(report, second, "Title2", 0, 20);
  TRptRenderer r(report);
  // 3 rows of 100 px fit in 302 px: pages 1-2 from Page1, page 3 from Page2.
  ASSERT_EQ(r.PageCount(), 3);
  EXPECT_EQ(r.Page(0).Bands.size(), 3u);
  // There is one memo per band and the items follow band order, so item 2 of the first page is the
  // third row.
  EXPECT_EQ(r.Page(0).Items[2].Text, "line 3");
  EXPECT_EQ(r.Page(1).Items[0].Text, "line 4");
  // Each report page keeps its own paper size and orientation in the rendered output.
  EXPECT_DOUBLE_EQ(r.Page(2).PaperWidthMM, 297);
  EXPECT_EQ(r.Page(2).Orientation, poLandscape);
  EXPECT_EQ(r.Page(2).Bands[0].Band, "Title2");
}

TEST_F(BuiltReportTest, InvisibleBandsAndViewsAreLeftOut) {
  AddRows(2);
  auto* band = AddMaster(25);
  AddMemo(report, band, "Hidden", "x")->SetVisible(false);
  auto* title = AddBand<TRptReportTitle>(report, page, "Title", 0, 30);
  title->SetVisible(false);
  TRptRenderer r(report);
  ASSERT_EQ(r.PageCount(), 1);
  // Only the two data bands remain: the hidden title places no band, and the hidden memo places no
  // item.
  EXPECT_EQ(r.Page(0).Bands.size(), 2u);
  for (const TRptPrimitive& p : r.Page(0).Items) EXPECT_NE(p.Source, "Hidden");
}

TEST_F(BuiltReportTest, ExpressionThatDoesNotCompileNamesTheMemo) {
  AddRows(1);
  auto* band = AddMaster(25);
  AddMemo(report, band, "Bad", "[data.\"N\" +* 2]");
  try {
    TRptRenderer r(report);
    FAIL();
  } catch (const ERptRenderError& e) {
    // The message quotes the memo's text as written, so the faulty part can be found in the
    // template.
    EXPECT_NE(e.Message().find("Bad: expression [data.\"N\" +* 2] does not compile"), std::string::npos)
        << e.Message();
  }
}

TEST_F(BuiltReportTest, RunsStartOnceAndEndWithTheRenderer) {
  AddRows(3);
  AddMaster(25);
  {
    TRptRenderer r(report);
    r.Page(0);
    // Once the first page is out, Initialize has run exactly once and Finalize not at all.
    // Finalize runs only when the renderer is destroyed.
    EXPECT_EQ(data.Initialized, 1);
    EXPECT_EQ(data.Finalized, 0);
  }
  EXPECT_EQ(data.Finalized, 1);
}

TEST_F(BuiltReportTest, HeaderBeforeTitleWhenTheTemplateAsksForIt) {
  AddRows(1);
  AddBand<TRptReportTitle>(report, page, "Title", 0, 30);
  AddBand<TRptPageHeader>(report, page, "Header", 40, 20);
  AddMaster(25);
  for (bool titleFirst : {true, false}) {
    // Each pass changes the setting first and then builds a fresh renderer. With false, the header
    // comes before the title on the first page.
    page->SetTitleBeforeHeader(titleFirst);
    TRptRenderer r(report);
    std::vector<std::string> bands;
    for (const TRptBandPlacement& b : r.Page(0).Bands) bands.push_back(b.Band);
    EXPECT_EQ(bands, titleFirst ? (std::vector<std::string>{"Title", "Header", "MasterData1"})
                                : (std::vector<std::string>{"Header", "Title", "MasterData1"}));
  }
}

TEST_F(BuiltReportTest, LinesShapesAndPicturesBecomePrimitives) {
  AddRows(1);
  auto* band = AddMaster(40);
  auto* line = test::AddChild<TRptLineView>(report, band, "Line1");
  line->SetLeft(5), line->SetTop(10), line->SetWidth(100), line->SetHeight(3);
  // A frame width of 2 becomes the line's thickness.
  line->Frame()->SetWidth(2);
  auto* shape = test::AddChild<TRptShapeView>(report, band, "Shape1");
  shape->SetLeft(120), shape->SetWidth(30), shape->SetHeight(30);
  shape->SetShape(skEllipse);
  shape->SetColor(0x0000FF);
  auto* pic = test::AddChild<TRptPictureView>(report, band, "Picture1");
  pic->SetLeft(160), pic->SetWidth(30), pic->SetHeight(30);
  // Four bytes are enough: the picture's bytes reach the primitive unchanged, and only their count
  // is checked below.
  pic->SetPicture({0x89, 'P', 'N', 'G'});
  TRptRenderer r(report);
  const TRptRenderedPage& p = r.Page(0);
  // View positions are relative to the band, and the band starts at the margin corner. So each box
  // is offset by 10 mm on both axes.
  const double left = MMToPx(10), top = MMToPx(10);
  std::map<std::string, const TRptPrimitive*> by;
  for (const TRptPrimitive& prim : p.Items) by[prim.Source] = &prim;
  ASSERT_TRUE(by.count("Line1") && by.count("Shape1") && by.count("Picture1"));
  EXPECT_EQ(by["Line1"]->Kind, pkLine);
  EXPECT_NEAR(by["Line1"]->Box.Left, left + 5, 1e-9);
  EXPECT_NEAR(by["Line1"]->Box.Top, top + 10, 1e-9);
  EXPECT_EQ(by["Line1"]->Box.Height, 0);  // a straight line along its longer side
  EXPECT_EQ(by["Line1"]->FrameWidth, 2);
  EXPECT_EQ(by["Shape1"]->Kind, pkShape);
  EXPECT_EQ(by["Shape1"]->Shape, skEllipse);
  EXPECT_EQ(by["Shape1"]->Fill, 0x0000FF);
  EXPECT_EQ(by["Picture1"]->Kind, pkPicture);
  ASSERT_TRUE(by["Picture1"]->Picture);
  EXPECT_EQ(by["Picture1"]->Picture->size(), 4u);
}

// Pages asked for out of order come out as they do in order.
TEST_F(BuiltReportTest, PagesInAnyOrderMatchPagesInOrder) {
  // The 20 px header leaves 282.36 px for data, room for 11 rows of 25 px a page. So 100 rows take
  // 10 pages, and the last holds 1 row.
  AddRows(100);
  AddBand<TRptPageHeader>(report, page, "Header", 0, 20);
  AddMaster(25);
  std::vector<std::vector<std::string>> inOrder;
  {
    TRptRenderer r(report);
    for (int i = 0; r.HasPage(i); ++i) {
      std::vector<std::string> texts;
      for (const TRptPrimitive& p : r.Page(i).Items) texts.push_back(p.Text);
      inOrder.push_back(texts);
    }
  }
  ASSERT_EQ(inOrder.size(), 10u);  // 11 rows a page
  TRptRenderer r(report);
  // With room for only one page in the cache, most requests below, which jump backward and forward
  // and ask for page 9 twice, cannot be answered from it.
  r.SetCacheSize(1);
  for (int i : {8, 0, 5, 4, 9, 7, 1, 8, 2, 3, 6}) {
    std::vector<std::string> texts;
    for (const TRptPrimitive& p : r.Page(i).Items) texts.push_back(p.Text);
    EXPECT_EQ(texts, inOrder[static_cast<size_t>(i)]) << "page " << i + 1;
  }
}

// 100,000 records: the first page reads only its own records; later pages
// lay out by stepping records without reading them; going back re-reads
// only the page asked for.
TEST_F(BuiltReportTest, PagesOnDemandReadOnlyWhatThePageShows) {
  // Rows are made from their index on demand, so 100,000 records take no storage and every read is
  // counted.
  data.Generator = [](int i) { return std::vector<TVariant>{TVariant(i + 1), TVariant("row " + std::to_string(i + 1))}; };
  data.GeneratedCount = 100000;
  AddMaster(25);  // 12 rows a page
  TRptRenderer r(report);
  const TRptRenderedPage& first = r.Page(0);
  EXPECT_EQ(first.Bands.size(), 12u);
  // Twelve data bands with one memo each read S twelve times. Fewer than 20 moves shows the run
  // did not step through the rest of the records.
  EXPECT_EQ(data.Reads, 12);
  EXPECT_LT(data.Moves, 20);
  // Only the first page has been laid out, so the run is not finished.
  EXPECT_FALSE(r.Finished());

  data.Reads = 0;
  // Page 5000 starts at record 4999 × 12 = 59988, printed as "row 59989". Reaching it costs only
  // that page's own 12 reads.
  const TRptRenderedPage& p5000 = r.Page(4999);
  EXPECT_EQ(p5000.Bands.front().Record, 4999 * 12);
  EXPECT_EQ(p5000.Items.front().Text, "row " + std::to_string(4999 * 12 + 1));
  EXPECT_EQ(data.Reads, 12);

  data.Reads = 0;
  // Going back to page 2 rebuilds it with 12 fresh reads, starting at record 12.
  EXPECT_EQ(r.Page(1).Items.front().Text, "row 13");
  EXPECT_EQ(data.Reads, 12);

  // (100000 + 11) / 12 rounds up to 8334 pages. The last page holds 100000 - 8333 × 12 = 4 rows.
  EXPECT_EQ(r.PageCount(), (100000 + 11) / 12);
  const TRptRenderedPage& last = r.Page(r.PageCount() - 1);
  EXPECT_EQ(last.Items.back().Text, "row 100000");
}

}  // namespace
}  // namespace quire
