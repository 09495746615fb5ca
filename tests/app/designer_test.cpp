// The designer window's parts on the sample report, without the modal
// loop: property edits through the setters and their refusals, selection
// from the page, restrictions, and the data panels' odd cases.
#include <QApplication>
#include <QTest>
#include <QUndoStack>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/designer_data_tree.h"
#include "app/designer_data_view.h"
#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/designer_window.h"
#include "app/exception_display.h"
#include "app/rpt_designer.h"
#include "engine/dataset/dbf_table.h"
#include "report/rpt_collections.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"
#include "tests/app/designer_sample.h"

namespace quire {

// Qt Test suite whose private slots each run as one test case. Qt calls init before every case and
// cleanup after it. FShown collects the messages that the designer would otherwise show to the
// user, so a case can count refusals and read their text.
class DesignerTest : public QObject {
  Q_OBJECT

  std::vector<std::string> FShown;

private slots:
  // Clears the previous case's messages and routes every shown exception into FShown, so no dialog
  // opens during a case.
  void init() {
    FShown.clear();
    SetExceptionDisplay([this](const std::string& m) { FShown.push_back(m); });
  }
  // Clears the handler after each case, because the handler captures this and must not outlive the
  // test object.
  void cleanup() { SetExceptionDisplay(nullptr); }

  // A designer built on its own, with no form, must already carry the form's settings.
  void designerDefaultsAreTheFormsSettings() {
    TRptDesigner d;
    QCOMPARE(d.DefaultScriptLanguage(), std::string("PascalScript"));
    QCOMPARE(d.DefaultFont()->Name(), std::string("Arial"));
    QCOMPARE(d.DefaultFont()->Height(), -13);
    QCOMPARE(d.DefaultFont()->Color(), clWindowText);
    QCOMPARE(d.DefaultLeftMargin(), 10.0);
    QCOMPARE(d.DefaultBottomMargin(), 10.0);
    QCOMPARE(d.DefaultPaperSize(), 9);
    QCOMPARE(d.DefaultOrientation(), poPortrait);
    QCOMPARE(d.GradientStart(), clWindow);
    QCOMPARE(d.GradientEnd(), 11982554);
    QCOMPARE(d.TemplatesExt(), std::string("qrt"));
    QCOMPARE(d.Restrictions(), 0u);
    QVERIFY(!d.RTLLanguage() && !d.MemoParentFont());
    QVERIFY(RptDesignerAvailable());
  }

  // Values that fit are assigned through the setters; others are refused
  // with a message and the row shows the object's value again.
  void propertyEditsGoThroughTheSetters_data() {
    // path names a property row, with a dot for nested properties; text is what is typed; taken
    // says whether the setter accepts it; shown is what the value column reads afterwards.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");
    QTest::newRow("float") << "Left" << "12.5" << true << "12.5";
    // A decimal comma is accepted, and the row shows the value with a point.
    QTest::newRow("float, comma") << "Width" << "40,25" << true << "40.25";
    // A refused edit shows the object's current value again; Memo1's Left is 0 in the sample, as
    // the restrictions case also checks.
    QTest::newRow("float refused") << "Left" << "abc" << false << "0";
    QTest::newRow("enum") << "HAlign" << "haRight" << true << "haRight";
    QTest::newRow("enum refused") << "HAlign" << "haNowhere" << false << "haCenter";
    QTest::newRow("boolean") << "WordWrap" << "False" << true << "False";
    QTest::newRow("nested string") << "Font.Name" << "Courier New" << true << "Courier New";
    QTest::newRow("nested integer") << "Font.Height" << "-20" << true << "-20";
    // -16 is Memo1's current font height in the sample, shown again after the refusal.
    QTest::newRow("integer refused") << "Font.Height" << "12px" << false << "-16";
    // Names are accepted with spaces and in any order; the row lists them without spaces in
    // declaration order, and the stored mask is 3 (checked below).
    QTest::newRow("set by names") << "Font.Style" << "[fsItalic, fsBold]" << true << "[fsBold,fsItalic]";
    // A plain number is taken as a bit mask: 15 sets four bits, so four names are shown.
    QTest::newRow("set by mask") << "Frame.Typ" << "15" << true << "[ftLeft,ftRight,ftTop,ftBottom]";
    QTest::newRow("set refused") << "Frame.Typ" << "[ftMiddle]" << false << "[]";
    // The typed line break is stored as CR LF in the memo's text, as checked below.
    QTest::newRow("memo text") << "Text" << "two\nlines" << true << "two\nlines";
    QTest::newRow("reference") << "DataSet" << "rptDBDataset1" << true << "rptDBDataset1";
    // Memo1 has no data set before the edit, so after the refusal the row shows empty text.
    QTest::newRow("reference refused") << "DataSet" << "NoSuchData" << false << "";
    QTest::newRow("name refused") << "Name" << "1 bad" << false << "Memo1";
  }
  void propertyEditsGoThroughTheSetters() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    // Each data row builds a fresh setup, so one row's edit never carries into the next row.
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptMemoView* memo = s.Memo("Memo1");
    w.SelectObject(memo);
    // Selecting an object loads its properties into the editor; without this step, RowOf could not
    // find the path.
    QVERIFY(w.PropertyEditor()->Object() == memo);
    QCOMPARE(w.PropertyEditor()->EditProperty(path, text), taken);
    // A refusal shows exactly one message; an accepted edit shows none.
    QCOMPARE(FShown.size(), size_t(taken ? 0 : 1));
    // Column 1 holds the value of the row that RowOf finds for the path.
    QCOMPARE(w.PropertyEditor()->item(w.PropertyEditor()->RowOf(path), 1)->text(), shown);
    // Only an accepted edit marks the report modified.
    QCOMPARE(s.Report->Modified(), taken);
    if (path == "Text" && taken) QCOMPARE(memo->GetText(), std::string("two\r\nlines"));
    if (path == "Font.Style" && taken) QCOMPARE(memo->Font()->Style(), 3u);
    if (path == "DataSet" && taken) QVERIFY(memo->DataSet() == s.Bridge);
    // The message must name the refused value, so the user can see what was rejected.
    if (!taken) QVERIFY(FShown[0].find(path == "DataSet" ? "NoSuchData" : text.toStdString()) != std::string::npos);
  }

  // The window is shown and exposed so that the viewport exists and maps scene points before mouse
  // events are sent.
  void clickOnThePageSelectsTheObjectUnderTheMouse() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TRptComponent* memo = s.Report->FindObject("Memo9");
    TRptComponent* band = s.Report->FindObject("ReportTitle1");
    TDesignerPageView* view = w.PageView();
    // Scrolls so that the memo's centre lies inside the viewport; otherwise the mapped click point
    // could fall outside it.
    view->centerOn(view->ObjectRect(memo).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(view->ObjectRect(memo).center()));
    // One click updates three places at once: the window's selection, the model tree and the
    // property editor.
    QVERIFY(w.SelectedObject() == memo);
    QVERIFY(w.ModelTree()->SelectedObject() == memo);
    QVERIFY(w.PropertyEditor()->Object() == memo);
    // Below the title's memo, still in the band.
    const QRectF b = view->ObjectRect(band);
    // A point 4 units right of the band's left edge and 2 above its bottom, in scene coordinates,
    // where no memo covers it.
    const QPointF inBand(b.left() + 4, b.bottom() - 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(inBand));
    QVERIFY(w.SelectedObject() == band);
    // Selecting in the tree shows the page of the selection.
    w.ModelTree()->SelectObject(s.Report->FindObject("Memo2"));
    QVERIFY(w.SelectedObject() == s.Report->FindObject("Memo2"));
    QVERIFY(w.PageView()->Page() == s.Report->Pages(0));
  }

  // A band's lower edge sizes it; what is in it stays where it was, and
  // the bands below follow.
  void draggingABandsLowerEdgeSizesIt() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TRptComponent* band = s.Report->FindObject("ReportTitle1");
    TRptComponent* header = s.Report->FindObject("PageHeader1");
    TRptComponent* memo = s.Report->FindObject("Memo1");
    TDesignerPageView* view = w.PageView();
    const double height = band->Height(), left = band->Left(), memoTop = memo->Top();
    const QRectF b = view->ObjectRect(band);
    // The press lands exactly on the band's lower edge, mapped from scene coordinates to viewport
    // coordinates.
    const QPoint from = view->mapFromScene(QPointF(b.left() + 4, b.bottom()));
    const QPoint to = from + QPoint(0, 30);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // The move is built by hand so that its buttons field holds the left button, making the view
    // treat it as a drag rather than a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    // The 30 viewport pixels are divided by the vertical scale m22 to give scene units. For
    // example, at a scale of 1.5 the drag adds 20, so a height of 100 becomes 120, allowing 1 for
    // rounding.
    QVERIFY(qAbs(band->Height() - std::round(height + 30 / view->transform().m22())) <= 1);
    QCOMPARE(band->Left(), left);
    QCOMPARE(memo->Top(), memoTop);
    // The header below is moved so that it starts one kBandGap under the resized band's new
    // bottom.
    QVERIFY(qAbs(header->Top() - (band->Top() + band->Height() + kBandGap)) < 0.01);
    QVERIFY(w.SelectedObject() == band);
    QVERIFY(s.Report->Modified());
    // The property row is refreshed to show the new height.
    QCOMPARE(w.PropertyEditor()->item(w.PropertyEditor()->RowOf("Height"), 1)->text().toDouble(), band->Height());
    // A click without moving changes nothing.
    const double now = band->Height();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(view->ObjectRect(band).center()));
    QCOMPARE(band->Height(), now);
    s.Report->SetModified(false);
  }

  void renamingUpdatesTheReportTree() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptComponent* memo = s.Report->FindObject("Memo1");
    w.SelectObject(memo);
    QVERIFY(w.PropertyEditor()->EditProperty("Name", "Caption"));
    // Tree items read "name: class", so the rename shows in the tree at once.
    QCOMPARE(w.ModelTree()->ItemOf(memo)->text(0), QString("Caption: TRptMemoView"));
    // The title's " *" marks the report as modified after the rename.
    QVERIFY(w.windowTitle().endsWith(" *"));
  }

  void restrictionsKeepTheTemplateAndTheProperties() {
    TSampleSetup s;
    // Restrictions form a bit mask with one bit for each dr value.
    s.Designer->SetRestrictions((1u << drDontSaveReport) | (1u << drDontChangeProperties));
    // Takes the file's bytes now, to prove afterwards that neither save wrote to it.
    const auto before = test::ReadFileBytes(s.Dir / "test.qrt");
    TDesignerWindow w(*s.Report, *s.Designer);
    w.SelectObject(s.Report->FindObject("Memo1"));
    QVERIFY(!w.PropertyEditor()->EditProperty("Left", "99"));
    QCOMPARE(s.Report->FindObject("Memo1")->Left(), 0.0);
    // Marks the report modified, so the refusals can only come from the restriction and not from
    // there being nothing to save.
    s.Report->SetModified(true);
    QVERIFY(!w.Save());
    QVERIFY(!w.SaveAs((s.Dir / "test.qrt").string()));
    QVERIFY(test::ReadFileBytes(s.Dir / "test.qrt") == before);
    s.Report->SetModified(false);
  }

  void saveErrorsAreShownAndTheReportStaysModified() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    s.Report->SetModified(true);
    // A target under directories that do not exist makes the save fail.
    QVERIFY(!w.SaveAs((s.Dir / "no/such/dir/x.qrt").string()));
    QCOMPARE(FShown.size(), size_t(1));
    QVERIFY(s.Report->Modified());
    // A failed SaveAs keeps the old file name instead of switching to the failed target.
    QCOMPARE(s.Report->FileName(), (s.Dir / "test.qrt").string());
    s.Report->SetModified(false);
  }

  void reportWithoutPagesOpensOnTheReport() {
    TSampleSetup s;
    // Removes every page, so the window has no page to open on.
    s.Report->Clear();
    TDesignerWindow w(*s.Report, *s.Designer);
    // With no page available, the selection falls back to the report itself.
    QVERIFY(w.SelectedObject() == s.Report);
    QVERIFY(w.PageView()->Page() == nullptr);
    QCOMPARE(w.PageView()->DrawnObjectCount(), 0);
    QCOMPARE(w.ModelTree()->topLevelItem(0)->text(0), QString("rptReport1: TRptReport"));
    // The report's own properties: a string list edited as lines.
    QVERIFY(w.PropertyEditor()->EditProperty("ScriptText", "begin\n  // x\nend."));
    QCOMPARE(s.Report->ScriptText()->Count(), 3);
    QCOMPARE(s.Report->ScriptText()->Strings(1), std::string("  // x"));
    // A nested boolean property of the report is set through its dotted path.
    QVERIFY(w.PropertyEditor()->EditProperty("EngineOptions.DoublePass", "True"));
    QVERIFY(s.Report->EngineOptions()->DoublePass());
  }

  void newObjectsTakeTheDesignersDefaultsAndSurviveASave() {
    TSampleSetup s;
    // The defaults are set before the window is built, so objects the window creates afterwards
    // take them.
    s.Designer->SetDefaultOrientation(poLandscape);
    s.Designer->SetDefaultLeftMargin(15);
    s.Designer->DefaultFont()->SetName("Courier New");
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptReportPage* page = w.AddPage();
    QVERIFY(page != nullptr);
    // The sample has one page, so the new page is numbered 2.
    QCOMPARE(page->Name(), std::string("Page2"));
    // Landscape turns A4 (210 by 297) so that width and height swap.
    QCOMPARE(page->PaperWidth(), 297.0);  // A4 turned
    QCOMPARE(page->PaperHeight(), 210.0);
    QCOMPARE(page->LeftMargin(), 15.0);
    QVERIFY(w.SelectedObject() == page);
    // While a page is selected a memo is refused with a message, because a memo needs a band to
    // hold it.
    QVERIFY(w.AddObject(noMemo) == nullptr);  // a page is not a band
    QCOMPARE(FShown.size(), size_t(1));
    QCOMPARE(FShown[0], std::string("Select a band"));
    TRptComponent* title = w.AddObject(noReportTitle);
    // Selects the page again, so the data band goes onto the page and not into the title.
    w.SelectObject(page);
    TRptComponent* data = w.AddObject(noMasterData);
    QVERIFY(title != nullptr && data != nullptr);
    // The new band is placed below the bands already on the page.
    QVERIFY(data->Top() >= title->Top() + title->Height());
    // The width runs between the margins: 297 minus 15 on the left and 10 on the right leaves 272
    // mm, and at 96 per inch that is 272 * 96 / 25.4, about 1028.03.
    QVERIFY(qAbs(data->Width() - (297 - 15 - 10) * 96 / 25.4) < 0.01);
    // The memo goes into the band selected last, the data band.
    auto* memo = dynamic_cast<TRptMemoView*>(w.AddObject(noMemo));
    QVERIFY(memo != nullptr && memo->Parent() == data);
    // The new memo takes the designer's default font.
    QCOMPARE(memo->Font()->Name(), std::string("Courier New"));
    QVERIFY(w.SelectedObject() == memo);
    QVERIFY(w.ModelTree()->ItemOf(memo) != nullptr);
    QCOMPARE(w.PageView()->Page(), page);
    QVERIFY(!w.PageView()->ObjectRect(memo).isEmpty());
    QVERIFY(s.Report->Modified());
    const std::string memoName = memo->Name();
    const std::string file = (s.Dir / "new.qrt").string();
    QVERIFY(w.SaveAs(file));
    QVERIFY(!s.Report->Modified());
    // Loads the saved file into a separate report to prove that the page and memo were written
    // with their parent.
    TRptReport copy;
    copy.LoadFromFile(file, true);
    QVERIFY(!copy.LoadFailed());
    QCOMPARE(copy.PageCount(), 2);
    QVERIFY(dynamic_cast<TRptMemoView*>(copy.FindObject(memoName)) != nullptr);
    QCOMPARE(copy.FindObject(memoName)->Parent()->Name(), data->Name());
  }

  // Deleting asks first for a band or page with objects in it, leaves
  // nothing selected (so a second Delete takes nothing more), and undoes.
  void deletingTakesTheObjectWithEverythingUnderIt() {
    TSampleSetup s;
    QStringList asked;
    bool answer = false;
    // The static prompt hook captures asked and answer by reference; answer decides whether a
    // deletion goes ahead, and the hook is cleared at the end of the case.
    TDesignerWindow::SetConfirmPrompt([&](TDesignerWindow&, const QString& Q) {
      asked << Q;
      return answer;
    });
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptComponent* band = s.Report->FindObject("PageHeader1");
    TRptComponent* page = band->Parent();
    const int bands = page->ObjectCount();
    w.SelectObject(band);
    // The band holds memos, so deleting it asks first; a "no" keeps the band.
    QVERIFY(!w.DeleteSelected());  // said no
    QCOMPARE(asked.size(), 1);
    QVERIFY(s.Report->FindObject("PageHeader1") != nullptr);
    answer = true;
    QVERIFY(w.DeleteSelected());
    QVERIFY(s.Report->FindObject("PageHeader1") == nullptr);
    // The band's memos are removed together with it.
    QVERIFY(s.Report->FindObject("Memo2") == nullptr);
    QVERIFY(s.Report->FindObject("Memo7") == nullptr);
    QCOMPARE(page->ObjectCount(), bands - 1);
    QVERIFY(w.SelectedObject() == nullptr);
    QVERIFY(w.PageView()->Page() == page);
    QCOMPARE(w.PageView()->DrawnObjectCount(), 2 + 7);
    // After a deletion nothing is selected, so a second Delete finds nothing to take.
    QVERIFY(!w.DeleteSelected());  // nothing selected: nothing more goes
    QCOMPARE(s.Report->PageCount(), 1);
    // A whole page; then the report shows no page.
    w.SelectObject(page);
    // Deleting the page leaves the report with no page, and the page view goes empty.
    QVERIFY(w.DeleteSelected());
    QCOMPARE(s.Report->PageCount(), 0);
    QVERIFY(s.Report->FindObject("Memo13") == nullptr);
    QVERIFY(w.PageView()->Page() == nullptr);
    // Both come back.
    w.UndoStack()->undo();
    w.UndoStack()->undo();
    QCOMPARE(s.Report->PageCount(), 1);
    QVERIFY(s.Report->FindObject("Memo2") != nullptr);
    // Undoing back to the opening state also clears the modified flag.
    QVERIFY(!s.Report->Modified());
    // The report and its data page stay.
    w.SelectObject(s.Report);
    // Both refusals show a message: the report's comes first, the data page's second.
    QVERIFY(!w.DeleteSelected());
    w.SelectObject(s.Report->FindObject("Data"));
    QVERIFY(!w.DeleteSelected());
    QCOMPARE(FShown.size(), size_t(2));
    QCOMPARE(FShown[1], std::string("Data cannot be deleted"));
    // Resets the static hook, since the lambda refers to locals that die when the case ends.
    TDesignerWindow::SetConfirmPrompt(nullptr);
  }

  void insertAndDeleteRestrictions() {
    TSampleSetup s;
    s.Designer->SetRestrictions((1u << drDontInsertObject) | (1u << drDontCreatePage) | (1u << drDontDeletePage));
    TDesignerWindow w(*s.Report, *s.Designer);
    QVERIFY(w.AddPage() == nullptr);
    QVERIFY(w.AddObject(noMasterData) == nullptr);
    // On opening, the page is selected, and deleting it is refused.
    QVERIFY(!w.DeleteSelected());  // the page
    QCOMPARE(s.Report->PageCount(), 1);
    w.SelectObject(s.Report->FindObject("Memo1"));
    // Deleting a memo falls under none of these restrictions.
    QVERIFY(w.DeleteSelected());
    // Refusals caused by restrictions show no message.
    QVERIFY(FShown.empty());
  }

  void dataPanelsShowWhatCannotBeRead() {
    TSampleSetup s;
    // Adds a report data set entry that names a data set the form does not have.
    auto* entry = dynamic_cast<TRptReportDataSet*>(s.Report->DataSets().Add());
    QVERIFY(entry != nullptr);
    entry->SetDataSetName("Elsewhere");
    TDesignerWindow w(*s.Report, *s.Designer);
    // The tree lists the bridge first and then the missing entry, marked as not found.
    QCOMPARE(w.DataTree()->topLevelItemCount(), 2);
    QCOMPARE(w.DataTree()->topLevelItem(1)->text(0), QString("Elsewhere (not found)"));
    // The bridge opens the closed table for the view and leaves it open.
    QVERIFY2(w.DataView()->Grid()->rowCount() == 35, qPrintable(w.DataView()->StatusText()));
    QVERIFY(s.Table.Active());
    // A missing table file: the message instead of records.
    s.Table.Close();
    // The table is closed first, so that its file can be removed.
    std::filesystem::remove(s.Dir / "test.dbf");
    w.DataView()->ShowDataSet(s.Bridge);
    QCOMPARE(w.DataView()->Grid()->rowCount(), 0);
    QVERIFY(w.DataView()->StatusText().contains("file not found"));
  }
};

}  // namespace quire

// Creates the application and runs every private slot; the moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(quire::DesignerTest)
#include "designer_test.moc"
