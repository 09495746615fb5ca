// The main window's Design action, driven through the button offscreen:
// the table, the template and the modal designer, with their errors.
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/designer_data_tree.h"
#include "app/designer_data_view.h"
#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/designer_window.h"
#include "app/exception_display.h"
#include "app/unit1.h"
#include "engine/dataset/dbf_table.h"
#include "platform/system_info.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"
#include "support/test_support.h"

namespace quire {

namespace {

// Reads the whole file as raw bytes and keeps them unchanged in a string, so comparisons see line
// endings and encoding exactly as they were written.
std::string Text(const std::filesystem::path& p) {
  auto bytes = test::ReadFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

// Class, name and geometry of every object of a report, in tree order.
std::vector<std::string> ObjectList(TRptComponent& C) {
  std::vector<std::string> out;
  // The walker is a std::function captured by reference so that the lambda can call itself. It
  // visits objects pre-order, so each object's line comes before its children's lines. Two lists
  // are therefore equal only when tree shape, order, names, geometry and memo texts all match.
  std::function<void(TRptComponent&)> walk = [&](TRptComponent& o) {
    std::string line = o.ClassName() + " " + o.Name() + " " + std::to_string(o.Left()) + " " +
                       std::to_string(o.Top()) + " " + std::to_string(o.Width()) + " " + std::to_string(o.Height());
    // Only memo views add their text. Objects of every other class are compared by class, name and
    // geometry alone.
    if (auto* m = dynamic_cast<TRptMemoView*>(&o)) line += " " + m->GetText();
    out.push_back(line);
    for (int i = 0; i < o.ObjectCount(); ++i) walk(*o.Objects(i));
  };
  walk(C);
  return out;
}

}  // namespace

// Each test builds its own TForm1, usually with a fresh temporary directory. init and cleanup
// install and remove the static hooks (exception display, unsaved-changes prompt, shown hook)
// around every test, so one test's answers cannot reach the next.
class FormTest : public QObject {
  Q_OBJECT

  std::vector<std::string> FShown;
  // FDesignerShown counts how many times the shown hook fired during the last ClickDesign. FShown
  // collects every message the form hands to the exception display installed in init.
  int FDesignerShown = 0;

  // Clicks Design; when the designer comes up, Inspect runs on it and the
  // designer is closed again (unsaved changes are discarded unless the
  // test installs another answer).
  void ClickDesign(TForm1& form, std::function<void(TDesignerWindow&)> Inspect = {}) {
    // Both are reset on every click, so a test that clicks twice checks only the second click's
    // outcome.
    FShown.clear();
    FDesignerShown = 0;
    // Inspect must do all its work before reject, because the window closes right after. When
    // Inspect left unsaved edits, reject goes through the unsaved-changes prompt, and its answer
    // decides whether the file is written.
    TDesignerWindow::SetShownHook([this, Inspect](TDesignerWindow& w) {
      ++FDesignerShown;
      if (Inspect) Inspect(w);
      w.reject();
    });
    // The click returns only after the modal designer's loop has ended. By then the hook has run
    // and closed the designer, or the designer never opened.
    QTest::mouseClick(form.Button1(), Qt::LeftButton);
    // The hook is cleared so that a later designer does not call this Inspect, which may capture
    // the caller's locals by reference.
    TDesignerWindow::SetShownHook(nullptr);
  }

  // The trailing slash is needed because file paths are built by appending names directly to this
  // directory string, as in ExecutableDirectory() + "test.qrt".
  static void UseSampleFiles(const test::TempDir& dir, TForm1& form) {
    // copy_file throws if the target already exists, so every caller needs a fresh TempDir.
    std::filesystem::copy_file(test::SourceDir() / "data/test.dbf", dir / "test.dbf");
    std::filesystem::copy_file(test::SourceDir() / "data/test.qrt", dir / "test.qrt");
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
  }

private slots:
  void init() {
    // Messages go into FShown instead of a dialog, so tests can count and read them offscreen.
    SetExceptionDisplay([this](const std::string& m) { FShown.push_back(m); });
    // Discard as the default lets ClickDesign's reject close the designer without writing
    // anything, even after Inspect edited the report.
    TDesignerWindow::SetUnsavedChangesPrompt([](TDesignerWindow&) { return QMessageBox::Discard; });
  }
  void cleanup() {
    SetExceptionDisplay(nullptr);
    TDesignerWindow::SetUnsavedChangesPrompt(nullptr);
    TDesignerWindow::SetShownHook(nullptr);
  }

  // Checks the form as constructed, before any click: the table starts closed and is opened only
  // by Design.
  void windowHasTheDesignButtonWhereTheFormPutsIt() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(form.size(), QSize(624, 441));
    QCOMPARE(form.Button1()->text(), QString("Design"));
    QCOMPARE(form.Button1()->geometry(), QRect(264, 304, 129, 65));
    QVERIFY(!form.Table1()->Active());
    QCOMPARE(form.Table1()->TableLevel(), 5);
    QVERIFY(!form.Table1()->Exclusive() && !form.Table1()->ReadOnly());
    QCOMPARE(form.rptDBDataset1()->UserName(), std::string("rptDBDataset1"));
    QVERIFY(form.rptDBDataset1()->DataSet() == form.Table1());
    QVERIFY(!form.rptDBDataset1()->CloseDataSource());
    QCOMPARE(form.rptReport1()->PageCount(), 1);
  }

  void designOpensTheDesignerOnTheLoadedReport() {
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    ClickDesign(form, [&](TDesignerWindow& w) {
      QVERIFY(&w.Report() == form.rptReport1());
      QCOMPARE(w.Report().FileName(), (dir / "test.qrt").string());
      QVERIFY(w.isModal() && w.isVisible());
      // Report tree.
      QCOMPARE(w.ModelTree()->topLevelItem(0)->text(0), QString("rptReport1: TRptReport"));
      TRptComponent* band = w.Report().FindObject("MasterData1");
      QVERIFY(band != nullptr);
      QVERIFY(w.ModelTree()->ItemOf(band) != nullptr);
      // The first page drawn to scale: 104 x 152 mm at 96 per inch.
      TRptReportPage* page = w.Report().Pages(0);
      QVERIFY(w.PageView()->Page() == page);
      // At 96 pixels per inch, 104 mm is 104 × 96 / 25.4 ≈ 393.07 px wide and 152 mm is ≈ 574.49
      // px tall, each within 0.01.
      QVERIFY(qAbs(w.PageView()->ObjectRect(page).width() - 104 * 96 / 25.4) < 0.01);
      QVERIFY(qAbs(w.PageView()->ObjectRect(page).height() - 152 * 96 / 25.4) < 0.01);
      QCOMPARE(w.PageView()->DrawnObjectCount(), 3 + 13);  // bands and memos
      const QRectF b = w.PageView()->ObjectRect(band);
      // The band's top in the view is a 10 mm offset (≈ 37.80 px) plus band->Top(), which is added
      // as-is in view units.
      QVERIFY(qAbs(b.top() - (10 * 96 / 25.4 + band->Top())) < 0.01);
      // Data tree and data view through the bridge.
      QCOMPARE(w.DataTree()->topLevelItemCount(), 1);
      QTreeWidgetItem* ds = w.DataTree()->topLevelItem(0);
      QCOMPARE(ds->text(0), QString("rptDBDataset1"));
      QCOMPARE(ds->childCount(), 6);
      QCOMPARE(ds->child(0)->text(0), QString("NAME: fftString"));
      QCOMPARE(ds->child(2)->text(0), QString("AMOUNT: fftNumeric"));
      // The grid shows 35 rows while RecordCount later reports 36, so the two counts differ by the
      // one deleted record.
      QCOMPARE(w.DataView()->Grid()->rowCount(), 35);  // the deleted record is not shown
      QCOMPARE(w.DataView()->Grid()->columnCount(), 6);
      // Property editor on the page.
      const int row = w.PropertyEditor()->RowOf("PaperWidth");
      QVERIFY(row >= 0);
      QCOMPARE(w.PropertyEditor()->item(row, 1)->text(), QString("104"));
    });
    QCOMPARE(FDesignerShown, 1);
    QVERIFY(FShown.empty());
    // Design opens the table, and it is still open after the designer closes.
    QVERIFY(form.Table1()->Active());
    QCOMPARE(form.Table1()->RecordCount(), 36);
  }

  // The table opens first and the missing template fails afterwards. The result is a single
  // message that contains the template's full path, no designer, and the table left open.
  void missingTemplateShowsTheFileOpenErrorAndKeepsTheTableOpen() {
    test::TempDir dir;
    std::filesystem::copy_file(test::SourceDir() / "data/test.dbf", dir / "test.dbf");
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QCOMPARE(FDesignerShown, 0);
    QCOMPARE(FShown.size(), size_t(1));
    QVERIFY(FShown[0].find((dir / "test.qrt").string()) != std::string::npos);
    QVERIFY(form.Table1()->Active());
    QVERIFY(form.Button1()->isEnabled());
  }

  // A template that fails to load must not open the designer: one Save
  // there would overwrite the file with an empty report.
  void templateThatFailsToLoadDoesNotOpenTheDesigner() {
    // Inspect would Save if the designer ever came up. That would rewrite the truncated file, so
    // the unchanged bytes afterwards prove that it never opened.
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    // The XML breaks off inside an attribute, so loading cannot complete.
    const std::string broken = "<?xml version=\"1.0\"?>\n<TRptReport Version=\"1.0.0\"><TRptReportPage Name=";
    test::WriteFileBytes(dir / "test.qrt", std::vector<uint8_t>(broken.begin(), broken.end()));
    ClickDesign(form, [](TDesignerWindow& w) { w.Save(); });
    QCOMPARE(FDesignerShown, 0);
    QCOMPARE(FShown.size(), size_t(1));
    // rfind with position 0 checks for a prefix: the message must start with "Errors:\n".
    QVERIFY(FShown[0].rfind("Errors:\n", 0) == 0);
    QCOMPARE(Text(dir / "test.qrt"), broken);
    QVERIFY(form.Table1()->Active());
  }

  void templateWithErrorsShowsThemAndOpens() {
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    std::string qrt = Text(dir / "test.qrt");
    // If the sample had no <TRptReportTitle, find would return npos and insert would throw
    // std::out_of_range.
    const size_t at = qrt.find("<TRptReportTitle");
    qrt.insert(at, "<TNoSuchBand Name=\"Odd1\"/>\n    ");
    test::WriteFileBytes(dir / "test.qrt", std::vector<uint8_t>(qrt.begin(), qrt.end()));
    ClickDesign(form, [](TDesignerWindow& w) { QVERIFY(w.Report().FindObject("MasterData1") != nullptr); });
    QCOMPARE(FShown.size(), size_t(1));
    QVERIFY(FShown[0].rfind("Errors:\n", 0) == 0);
    QVERIFY(FShown[0].find("TNoSuchBand") != std::string::npos);
    QCOMPARE(FDesignerShown, 1);
  }

  void savedTemplateLoadsBackToTheSameObjects() {
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    std::vector<std::string> before;
    ClickDesign(form, [&](TDesignerWindow& w) {
      // Saved unchanged, the sample comes out byte for byte.
      QVERIFY(w.SaveAs((dir / "copy.qrt").string()));
      QCOMPARE(Text(dir / "copy.qrt"), Text(test::SourceDir() / "data/test.qrt"));
      QVERIFY(w.SaveAs((dir / "test.qrt").string()));
      w.SelectObject(w.Report().FindObject("Memo1"));
      // Property values are entered as strings through the editor. They set the report's Modified
      // flag, and a successful Save clears it.
      QVERIFY(w.PropertyEditor()->EditProperty("Text", "Hello\nWorld"));
      QVERIFY(w.PropertyEditor()->EditProperty("Left", "12.5"));
      QVERIFY(w.Report().Modified());
      QVERIFY(w.Save());
      QVERIFY(!w.Report().Modified());
      // The snapshot is taken after saving, so the second click, which loads from disk again, must
      // rebuild exactly these objects.
      before = ObjectList(w.Report());
    });
    QVERIFY(FShown.empty());
    QVERIFY(!before.empty());
    ClickDesign(form, [&](TDesignerWindow& w) {
      QCOMPARE(ObjectList(w.Report()), before);
      auto* memo = dynamic_cast<TRptMemoView*>(w.Report().FindObject("Memo1"));
      QVERIFY(memo != nullptr);
      // The text was entered with "\n" and comes back with "\r\n" after the save and reload.
      QCOMPARE(memo->GetText(), std::string("Hello\r\nWorld"));
      QCOMPARE(memo->Left(), 12.5);
    });
    QCOMPARE(FDesignerShown, 1);
    QVERIFY(FShown.empty());
  }

  void twoDesignActionsInARowReloadFromDisk() {
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    int opens = 0;
    // AfterOpen counts table opens. Each Design click opens the table again, so one click gives 1
    // and two give 2.
    form.Table1()->AfterOpen = [&](TDataSet&) { ++opens; };
    ClickDesign(form, [&](TDesignerWindow& w) {
      w.SelectObject(w.Report().FindObject("Memo1"));
      QVERIFY(w.PropertyEditor()->EditProperty("Text", "Not saved"));
    });
    QCOMPARE(opens, 1);
    // Unsaved edits are gone; a change on disk is seen.
    std::string qrt = Text(dir / "test.qrt");
    // Exactly 12 characters are replaced, the length of Name="Memo1" (4 + 1 + 1 + 5 + 1).
    qrt.replace(qrt.find("Name=\"Memo1\""), 12, "Name=\"Title\"");
    test::WriteFileBytes(dir / "test.qrt", std::vector<uint8_t>(qrt.begin(), qrt.end()));
    ClickDesign(form, [&](TDesignerWindow& w) {
      QVERIFY(w.Report().FindObject("Memo1") == nullptr);
      auto* memo = dynamic_cast<TRptMemoView*>(w.Report().FindObject("Title"));
      QVERIFY(memo != nullptr);
      QCOMPARE(memo->GetText(), std::string("Sample report over test.dbf"));
    });
    QCOMPARE(FDesignerShown, 1);
    QCOMPARE(opens, 2);
    QVERIFY(FShown.empty());
  }

  void closingWithUnsavedChangesCanSaveOrStay() {
    test::TempDir dir;
    TForm1 form;
    UseSampleFiles(dir, form);
    // The answers form a queue: the first close attempt gets Cancel, the second gets Save.
    std::vector<QMessageBox::StandardButton> answers = {QMessageBox::Cancel, QMessageBox::Save};
    // Each prompt takes the front answer. An empty queue at the end shows that the prompt ran
    // exactly twice.
    TDesignerWindow::SetUnsavedChangesPrompt([&](TDesignerWindow&) {
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    bool stayed = false;
    ClickDesign(form, [&](TDesignerWindow& w) {
      w.SelectObject(w.Report().FindObject("Memo1"));
      QVERIFY(w.PropertyEditor()->EditProperty("Text", "Kept"));
      // This first close gets Cancel and the window stays up. ClickDesign's own reject afterwards
      // gets Save and writes the edit to disk.
      w.reject();  // Cancel: the window stays
      stayed = w.isVisible();
    });  // then Save
    QVERIFY(stayed);
    QVERIFY(answers.empty());
    QVERIFY(Text(dir / "test.qrt").find("Text=\"Kept\"") != std::string::npos);
  }

  void executableStartedFromAnotherDirectoryFindsItsFiles() {
    // A working directory with a table that is not one: it must not be used.
    test::TempDir cwd;
    // The fake table is 100 bytes of 'x'. If the form looked up files in the working directory, it
    // would fail on this table and show an error instead of the designer.
    test::WriteFileBytes(cwd / "test.dbf", std::vector<uint8_t>(100, 'x'));
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    TForm1 form;  // no override: the directory of /proc/self/exe
    ClickDesign(form, [&](TDesignerWindow& w) {
      QCOMPARE(w.Report().FileName(), ExecutableDirectory() + "test.qrt");
    });
    std::filesystem::current_path(old);
    QVERIFY(FShown.empty());
    QCOMPARE(FDesignerShown, 1);
    // The table's full path is the executable's directory, not the working directory set above.
    QCOMPARE(form.Table1()->FilePathFull(), ExecutableDirectory());
    form.Table1()->Close();
  }

  void missingTableShowsTheEngineMessageAndKeepsTheWindowUsable() {
    test::TempDir dir;
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QCOMPARE(FShown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(FShown[0]),
             QString::fromStdString("Open: file not found: \"" + (dir / "test.dbf").string() + "\"."));
    QVERIFY(!form.Table1()->Active());
    QVERIFY(form.Button1()->isEnabled());
    QCOMPARE(FDesignerShown, 0);
  }

  void notATableShowsInvalidDbfFile() {
    test::TempDir dir;
    test::WriteFileBytes(dir / "test.dbf", std::vector<uint8_t>(100, 'x'));
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QCOMPARE(FShown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(FShown[0]), QString("Invalid DBF file."));
  }

  void zeroRecordSizeEndsSilently() {
    test::TempDir dir;
    auto bytes = test::ReadFileBytes(test::SourceDir() / "data/test.dbf");
    // Zeroing the record size makes Design end without any message, an open table or a designer.
    bytes[10] = bytes[11] = 0;  // record size 0
    test::WriteFileBytes(dir / "test.dbf", bytes);
    std::filesystem::copy_file(test::SourceDir() / "data/test.qrt", dir / "test.qrt");
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QVERIFY(FShown.empty());
    QVERIFY(!form.Table1()->Active());
    QCOMPARE(FDesignerShown, 0);
  }

  void executableDirectoryEndsWithADelimiter() {
    TForm1 form;
    std::string dir = form.ExecutableDir();
    QVERIFY(!dir.empty());
    QCOMPARE(dir.back(), '/');
    // The test binary itself lies in this directory, which shows the path is the executable's and
    // not the working directory.
    QVERIFY(std::filesystem::exists(dir + "test_app_form_test"));
  }
};

}  // namespace quire

QTEST_MAIN(quire::FormTest)
#include "form_test.moc"
