// The preview window offscreen: pages, navigation, zoom, PDF export, bad
// reports, and a 100,000-record report that opens without rendering all
// pages.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/preview/preview_window.h"
#include "app/preview/report_preview.h"
#include "app/render/rpt_page_painter.h"
#include "engine/dataset/dbf_table.h"
#include "report/render/render_test_support.h"
#include "report/render/rpt_renderer.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"

namespace quire {

namespace fs = std::filesystem;

// Each test builds its data itself: either the sample template over a temporary copy of the sample
// table, or a report assembled in code over generated rows.
class PreviewTest : public QObject {
  Q_OBJECT

  // The sample template over the sample table, as the desktop tool has it.
  struct TSample {
    // Members are destroyed in reverse order, so Table goes before Form, which owns Bridge and
    // Report. The destructor detaches Bridge from Table first, so the bridge never holds the table
    // after it is gone.
    test::TempDir Dir;
    TComponent Form;
    TDbaseTable Table;
    TRptDBDataset* Bridge = nullptr;
    TRptReport* Report = nullptr;
    TSample() {
      fs::copy_file(test::SourceDir() / "data" / "test.dbf", Dir / "test.dbf");
      Form.SetName("Form1");
      // InsertComponent takes ownership of the unique_ptr and returns a base pointer, which is
      // cast back to the type just created.
      Bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
      SetupSampleBridge(*Bridge);
      Report = static_cast<TRptReport*>(Form.InsertComponent(std::make_unique<TRptReport>(&Form)));
      // Load errors are discarded so the template loads without a dialog.
      Report->OnShowError = [](const std::string&, const std::string&) {};
      Table.SetFilePath(Dir.Path().string());
      Table.SetTableName("test.dbf");
      Bridge->SetDataSet(&Table);
      Report->LoadFromFile((test::SourceDir() / "data" / "test.qrt").string(), true);
    }
    ~TSample() { Bridge->SetDataSet(nullptr); }
  };

  // Closes the next message box that comes up, remembering its text.
  QString FMessage;
  void CloseNextMessageBox() {
    FMessage.clear();
    // A zero-delay timer fires on the next event-loop pass, which happens inside the message box's
    // modal loop. That is why this must be called before the blocking call.
    QTimer::singleShot(0, this, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          FMessage = box->text();
          box->accept();
          return;
        }
    });
  }

private slots:
  void PagesNavigationAndZoom() {
    TSample s;
    TRptPreviewWindow w(*s.Report);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.CurrentPage(), 0);
    // Fit width from the start: the page fills the viewport's width.
    QTRY_VERIFY(std::abs(w.PageWidget()->width() - w.findChild<QScrollArea*>()->viewport()->width()) <= 2);
    QTRY_VERIFY(w.Renderer().Finished());
    QTRY_COMPARE(w.PageCountLabel()->text(), QString(" of 2 "));
    QVERIFY(w.PageWidget()->Page() != nullptr);
    QCOMPARE(w.PageWidget()->Page()->Bands[0].Band, std::string("ReportTitle1"));
    QTRY_VERIFY(w.PageWidget()->PaintCount() > 0);

    w.NextPage();
    QCOMPARE(w.CurrentPage(), 1);
    // NextPage on the last page leaves the current page unchanged.
    w.NextPage();  // no page 3
    QCOMPARE(w.CurrentPage(), 1);
    QCOMPARE(w.PageWidget()->Page()->Bands[0].Band, std::string("PageHeader1"));
    w.PriorPage();
    QCOMPARE(w.CurrentPage(), 0);
    w.LastPage();
    QCOMPARE(w.CurrentPage(), 1);
    w.FirstPage();
    QCOMPARE(w.CurrentPage(), 0);

    w.SetZoomPercent(100);
    const int at100 = w.PageWidget()->width();
    w.SetZoomPercent(200);
    // The widget width has a constant 24 px part that does not scale. For example, 400 px at 100%
    // becomes 24 + 2 × 376 = 776 px at 200%.
    QVERIFY(std::abs(w.PageWidget()->width() - 24 - 2 * (at100 - 24)) <= 2);
    w.ZoomBox()->setCurrentIndex(0);  // fit page
    const QSize view = w.findChild<QScrollArea*>()->viewport()->size();
    QVERIFY(w.PageWidget()->height() <= view.height() + 1);
    w.ZoomBox()->setCurrentIndex(1);  // fit width
    QVERIFY(std::abs(w.PageWidget()->width() - view.width()) <= 2);
  }

  void ExportsPdf() {
    TSample s;
    TRptPreviewWindow w(*s.Report);
    const fs::path pdf = s.Dir / "preview.pdf";
    QVERIFY(w.ExportPdf(QString::fromStdString(pdf.string())));
    QVERIFY(fs::file_size(pdf) > 1000);
    const auto bytes = test::ReadFileBytes(pdf);
    QCOMPARE(std::string(bytes.begin(), bytes.begin() + 5), std::string("%PDF-"));
  }

  void BadReportShowsTheProblemInsteadOfAPreview() {
    TSample s;
    // The unknown field makes the preview window's constructor throw. ShowReportPreview instead
    // shows the error in a message box, which CloseNextMessageBox accepts and records.
    static_cast<TRptMemoView*>(s.Report->FindObject("Memo9"))->SetText("[rptDBDataset1.\"NOPE\"]");
    QVERIFY_THROWS_EXCEPTION(ERptRenderError, TRptPreviewWindow(*s.Report));
    CloseNextMessageBox();
    ShowReportPreview(*s.Report, nullptr);  // returns once the message is closed
    QVERIFY2(FMessage.contains("Memo9: field 'NOPE'"), qPrintable(FMessage));

    // A malformed expression also fails while the window is being constructed.
    static_cast<TRptMemoView*>(s.Report->FindObject("Memo9"))->SetText("[QTY +* 1]");
    QVERIFY_THROWS_EXCEPTION(ERptRenderError, TRptPreviewWindow(*s.Report));
  }

  // Printing through QPrinter, with the PDF printer standing in for paper:
  // every page, or the dialog's page range, on paper of the page's size.
  void PrintsAllPagesOrARange() {
    if (test::RunCommand("command -v pdfinfo >/dev/null") != 0) QSKIP("pdfinfo (poppler-utils) is not installed");
    TSample s;
    TRptPreviewWindow w(*s.Report);
    auto pages = [](const fs::path& pdf) {
      std::string info;
      test::RunCommand("pdfinfo " + test::ShellQuote(pdf.string()), &info);
      int n = -1;
      std::string size;
      for (const std::string& line : test::SplitLines(info)) {
        // substr(6) skips "Pages:", and stoi ignores the leading spaces.
        if (line.rfind("Pages:", 0) == 0) n = std::stoi(line.substr(6));
        if (line.rfind("Page size:", 0) == 0) size = line;
      }
      return std::make_pair(n, size);
    };
    {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString((s.Dir / "all.pdf").string()));
      // The inner scope destroys the printer before pdfinfo reads the file. PrintReport returns
      // the number of pages printed.
      QCOMPARE(PrintReport(w.Renderer(), printer), 2);
    }
    const auto all = pages(s.Dir / "all.pdf");
    QCOMPARE(all.first, 2);
    // 104 x 152 mm
    QVERIFY2(all.second.find("295 x 431 pts") != std::string::npos, all.second.c_str());
    {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString((s.Dir / "second.pdf").string()));
      printer.setPrintRange(QPrinter::PageRange);
      // The page range is 1-based, so 2 to 2 prints only the second page.
      printer.setFromTo(2, 2);
      QCOMPARE(PrintReport(w.Renderer(), printer), 1);
    }
    QCOMPARE(pages(s.Dir / "second.pdf").first, 1);
  }

  void EmptyTableAndMissingDataset() {
    test::TRowsDataSet data("data", {{"S", fftString}});
    TRptReport report;
    report.Clear();
    report.AddDataSet(&data);
    TRptReportPage* page = test::AddPage(report, "Page1");
    auto* header = test::AddBand<TRptPageHeader>(report, page, "Header", 0, 20);
    test::AddMemo(report, header, "Caption", "Names");
    auto* band = test::AddBand<TRptMasterData>(report, page, "MasterData1", 50, 20);
    band->SetDataSet(&data);
    test::AddMemo(report, band, "Value", "[data.\"S\"]");
    {
      TRptPreviewWindow w(report);
      QTRY_VERIFY(w.Renderer().Finished());
      QTRY_COMPARE(w.PageCountLabel()->text(), QString(" of 1 "));
      // With no rows, the page holds only the header's memo.
      QCOMPARE(w.PageWidget()->Page()->Items.size(), size_t(1));
      QCOMPARE(w.PageWidget()->Page()->Items[0].Text, std::string("Names"));
    }
    // Once the band is unlinked and names a dataset the report does not have, the constructor
    // throws. The message names both the band and the dataset.
    band->SetDataSet(nullptr);
    band->SetDataSetName("gone");
    try {
      TRptPreviewWindow w(report);
      QFAIL("a preview over a missing dataset");
    } catch (const ERptRenderError& e) {
      QVERIFY2(e.Message().find("MasterData1: dataset 'gone'") != std::string::npos, e.Message().c_str());
    }
  }

  // 100,000 records: the window shows page 1 having read page 1's records
  // only; the page count is learnt afterwards while idle.
  void HundredThousandRecordsOpenAtOnce() {
    test::TRowsDataSet data("data", {{"N", fftNumeric}, {"S", fftString}});
    // Row i is generated on demand as the number i + 1 and the string "row i+1". Reads counts
    // field reads.
    data.Generator = [](int i) { return std::vector<TVariant>{TVariant(i + 1), TVariant("row " + std::to_string(i + 1))}; };
    data.GeneratedCount = 100000;
    TRptReport report;
    report.Clear();
    report.AddDataSet(&data);
    TRptReportPage* page = test::AddPage(report, "Page1");
    test::AddBand<TRptPageHeader>(report, page, "Header", 0, 20);
    auto* band = test::AddBand<TRptMasterData>(report, page, "MasterData1", 50, 20);
    band->SetDataSet(&data);
    test::AddMemo(report, band, "Value", "[data.\"S\"] [data.\"N\" #n#,##0]");

    TRptPreviewWindow w(report);
    QVERIFY(!w.Renderer().Finished());
    QVERIFY(w.Renderer().KnownPageCount() <= 2);  // page 1 and where page 2 starts
    // 51 rows on the first page with two fields each gives 102 reads.
    QCOMPARE(data.Reads, int64_t(2 * 51));  // 51 rows on an A4 page, two fields each
    QVERIFY(w.PageCountLabel()->text().endsWith("+ "));
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.Renderer().Finished(), 20000);
    // (100000 + 50) / 51 rounds up 100000 / 51 ≈ 1960.8 to 1961 pages.
    QTRY_COMPARE(w.PageCountLabel()->text(), QString(" of %1 ").arg((100000 + 50) / 51));
    QCOMPARE(data.Reads, int64_t(2 * 51));  // counting pages fills none
    w.LastPage();
    // The last row's number, formatted with #n#,##0, reads "100,000".
    QCOMPARE(w.PageWidget()->Page()->Items.back().Text, std::string("row 100000 100,000"));
  }
};

}  // namespace quire

QTEST_MAIN(quire::PreviewTest)
#include "preview_test.moc"
