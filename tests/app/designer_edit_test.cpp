// The designer as a person uses it: edits left open when an action comes,
// text from the table, dragging across bands, saving, page sizes, deleting,
// single bands, the property editor's checks, hitting bands, the window on
// a small screen; and undo of every editing command.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>
#include <functional>
#include <string>
#include <vector>

#include "app/designer/expression_editor.h"
#include "app/designer/layout_ops.h"
#include "app/designer/object_item.h"
#include "app/designer_data_tree.h"
#include "app/designer_data_view.h"
#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/designer_window.h"
#include "app/exception_display.h"
#include "app/property_text.h"
#include "tests/app/designer_sample.h"

namespace quire {

namespace {

// Drags with the left button from one scene point to another.
void Drag(TDesignerPageView* View, QPointF From, QPointF To, Qt::KeyboardModifiers Mods = {}) {
  // a and b are viewport coordinates. The press and release use them directly, and the moves in
  // between are interpolated.
  const QPoint a = View->mapFromScene(From), b = View->mapFromScene(To);
  QTest::mousePress(View->viewport(), Qt::LeftButton, Mods, a);
  // The four moves land at quarter steps, so a drag from (0,0) to (100,40) passes (25,10),
  // (50,20), (75,30) and (100,40). They are built as QMouseEvent with LeftButton in the buttons
  // state, so the view sees the button held while moving.
  for (int i = 1; i <= 4; ++i) {
    const QPointF p = QPointF(a) + (QPointF(b) - QPointF(a)) * (i / 4.0);
    QMouseEvent move(QEvent::MouseMove, p, View->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Mods);
    QApplication::sendEvent(View->viewport(), &move);
  }
  QTest::mouseRelease(View->viewport(), Qt::LeftButton, Mods, b);
}

// Opens the value cell of a property for typing, as a double click would.
QWidget* OpenCell(TDesignerPropertyEditor* Editor, const QString& Path) {
  const int r = Editor->RowOf(Path);
  // A property with no row gives nullptr, so the caller's QVERIFY fails instead of dereferencing a
  // bad row.
  if (r < 0) return nullptr;
  // Column 1 holds the value. The cell is made current first, so the editor opens on that row.
  Editor->setCurrentCell(r, 1);
  Editor->editItem(Editor->item(r, 1));
  return Editor->OpenEditor();
}

}  // namespace

// Each private slot is a QtTest test, init and cleanup run around every test, and each "_data"
// slot supplies the rows that its test reads with QFETCH. FShown receives every message the
// exception display would show, so tests can check messages without dialogs.
class DesignerEditTest : public QObject {
  Q_OBJECT

  std::vector<std::string> FShown;

private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }  // recent files stay out of the user's settings
  void init() {
    // The list is cleared first, so the size and back() checks only see messages from the current
    // test.
    FShown.clear();
    SetExceptionDisplay([this](const std::string& m) { FShown.push_back(m); });
    // Commands that ask for confirmation go ahead without a dialog.
    TDesignerWindow::SetConfirmPrompt([](TDesignerWindow&, const QString&) { return true; });
  }
  void cleanup() {
    // Tests install prompts whose lambdas capture locals such as asked, prompted and base by
    // reference. Resetting them keeps a later test from calling a lambda whose locals are gone.
    SetExceptionDisplay(nullptr);
    TDesignerWindow::SetConfirmPrompt(nullptr);
    TDesignerWindow::SetFileNamePrompt(nullptr);
    TDesignerWindow::SetUnsavedChangesPrompt(nullptr);
  }

  // A value typed but not confirmed is the report's before Save, Close,
  // Add or Delete act.
  void openEditIsCommittedBeforeAnyAction_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("save") << "Save";
    QTest::newRow("close") << "Close";
    QTest::newRow("add") << "AddMemo";
    QTest::newRow("delete") << "Delete";
  }
  void openEditIsCommittedBeforeAnyAction() {
    QFETCH(QString, action);
    TSampleSetup s;
    int asked = 0;
    TDesignerWindow::SetUnsavedChangesPrompt([&](TDesignerWindow&) {
      ++asked;
      // Cancel refuses the close, which is why the Close row expects the window to stay visible.
      return QMessageBox::Cancel;
    });
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TRptComponent* memo = s.Memo("Memo9");
    w.SelectObject(memo);
    auto* spin = qobject_cast<QAbstractSpinBox*>(OpenCell(w.PropertyEditor(), "Left"));
    QVERIFY(spin != nullptr);
    // The text is typed into the spin box's line edit and not confirmed, so only the open editor
    // holds 12 when the action fires.
    spin->findChild<QLineEdit*>()->setText("12");
    w.Action(action)->trigger();
    if (action == "Delete") {
      QVERIFY(s.Report->FindObject("Memo9") == nullptr);
      // The restored memo has Left 12, which shows the edit was committed before the delete and
      // not lost with it.
      w.UndoStack()->undo();  // the delete, not the edit
      QCOMPARE(s.Report->FindObject("Memo9")->Left(), 12.0);
    } else {
      QCOMPARE(memo->Left(), 12.0);
    }
    if (action == "Save") {
      QVERIFY(!w.windowTitle().endsWith("*"));
      TRptReport copy;
      // Reloading from disk checks the written file and not just the value in memory.
      copy.LoadFromFile((s.Dir / "test.qrt").string(), true);
      QCOMPARE(copy.FindObject("Memo9")->Left(), 12.0);
    } else if (action == "Close") {
      QCOMPARE(asked, 1);  // unsaved: it asks
      QVERIFY(w.isVisible());
    }
    // The report is left unmodified when the window and setup go out of scope, as at the end of
    // most tests here.
    s.Report->SetModified(false);
  }

  // The same with a drop-down left open.
  void openDropDownIsCommittedBeforeSave() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* memo = s.Memo("Memo9");
    w.SelectObject(memo);
    auto* box = qobject_cast<QComboBox*>(OpenCell(w.PropertyEditor(), "HAlign"));
    QVERIFY(box != nullptr);
    // setCurrentText only changes the drop-down, and the property stays unchanged until something
    // commits it.
    box->setCurrentText("haRight");
    w.Action("Save")->trigger();
    QCOMPARE(memo->HAlign(), haRight);
    // Save has both committed the choice and cleared the modified flag.
    QVERIFY(!s.Report->Modified());
    TRptReport copy;
    copy.LoadFromFile((s.Dir / "test.qrt").string(), true);
    QCOMPARE(dynamic_cast<TRptMemoView*>(copy.FindObject("Memo9"))->HAlign(), haRight);
  }

  // Editors by type: fonts from a font list, numbers in spin boxes with
  // the property's limits, sets as check-boxes, colours by name.
  void cellEditorsFollowTheValuesType() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* memo = s.Memo("Memo9");
    w.SelectObject(memo);
    TDesignerPropertyEditor* e = w.PropertyEditor();
    auto* font = qobject_cast<QFontComboBox*>(OpenCell(e, "Font.Name"));
    QVERIFY(font != nullptr);
    font->setEditText("Courier New");
    e->CommitOpenEdit();
    QCOMPARE(memo->Font()->Name(), std::string("Courier New"));
    auto* width = qobject_cast<QDoubleSpinBox*>(OpenCell(e, "Width"));
    QVERIFY(width != nullptr);
    // The spin box takes its lower limit from the property, which matches the refused negative
    // width in propertyEditorRefusesWhatTheReportCannotUse.
    QCOMPARE(width->minimum(), 0.0);
    e->CommitOpenEdit();  // untouched: the value keeps every digit
    QCOMPARE(memo->Width(), 52.9133858267717);
    auto* sides = qobject_cast<QListWidget*>(OpenCell(e, "Frame.Typ"));
    QVERIFY(sides != nullptr);
    QCOMPARE(sides->count(), 4);
    sides->item(3)->setCheckState(Qt::Checked);  // ftBottom
    e->CommitOpenEdit();
    QCOMPARE(memo->Frame()->Typ(), 8u);
    auto* colour = qobject_cast<QComboBox*>(OpenCell(e, "Color"));
    QVERIFY(colour != nullptr && colour->isEditable() && colour->findText("clRed") >= 0);
    colour->setEditText("clYellow");
    e->CommitOpenEdit();
    QCOMPARE(memo->Color(), 0x00FFFF);
    // There were four commits but only three commands, because the untouched width commit pushed
    // nothing.
    QCOMPARE(w.UndoStack()->count(), 3);
    s.Report->SetModified(false);
  }

  // The status bar tells the selection's place in millimetres; the
  // context menu offers what fits the object.
  void statusBarAndContextMenuFollowTheSelection() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    // The window is never shown here, so the status text and context menu are checked without an
    // exposed window.
    TRptComponent* memo = s.Report->FindObject("Memo9");
    w.SelectObject(memo);
    // QVERIFY2 prints the actual status text when the check fails.
    QVERIFY2(w.StatusText().contains("Memo9 (TRptMemoView)   left 14.0  top 0.0  width 14.0  height 5.0 mm"),
             qPrintable(w.StatusText()));
    w.SelectObjects({memo, s.Report->FindObject("Memo10")});
    QVERIFY(w.StatusText().startsWith("2 objects selected"));
    // Only named actions are collected, so separators and other unnamed entries are ignored.
    auto names = [&](TRptComponent* Obj) {
      QMenu menu;
      w.FillContextMenu(menu, Obj);
      QStringList out;
      for (QAction* a : menu.actions())
        if (!a->objectName().isEmpty()) out << a->objectName();
      return out;
    };
    const QStringList onMemo = names(memo);
    QVERIFY(onMemo.contains("EditText") && onMemo.contains("Delete") && onMemo.contains("BringToFront"));
    const QStringList onBand = names(memo->Parent());
    QVERIFY(onBand.contains("AddMemo") && onBand.contains("Paste") && !onBand.contains("EditText"));
    QVERIFY(names(s.Report->Pages(0)).contains("AddMasterdata"));
  }

  // Text from the table goes through the table's code page (1252 here).
  void tableTextReachesTheViewThroughItsCodePage() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    QTableWidget* grid = w.DataView()->Grid();
    // The row count is checked before item(11, ...), so a short table fails with the data view's
    // status text instead of a null item.
    QVERIFY2(grid->rowCount() > 11, qPrintable(w.DataView()->StatusText()));
    QVERIFY(grid->item(11, 0) != nullptr);
    // The umlauts are stored as single code-page bytes and must arrive in the grid as the proper
    // characters.
    QCOMPARE(grid->item(11, 0)->text(), QString::fromUtf8("J\u00fcrgen M\u00fcller"));
    QCOMPARE(grid->item(11, 1)->text(), QString::fromUtf8("M\u00fcnchen"));
  }

  // Dropping a view on another band moves it there; nothing leaves its band
  // or the page.
  void draggingAViewAcrossBandsReparentsIt() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDesignerPageView* view = w.PageView();
    // Zoom 1 makes offsets such as +3 and +2000 fixed scene amounts, and centerOn brings the
    // points into the viewport so that mapFromScene gives positions inside it.
    view->SetZoom(1);
    TRptComponent* memo = s.Report->FindObject("Memo9");  // in the data band
    TRptComponent* header = s.Report->FindObject("PageHeader1");
    const QRectF m = view->ObjectRect(memo);
    const QRectF h = view->ObjectRect(header);
    view->centerOn(m.center());
    w.SelectObject(memo);
    // The drop point lies 3 scene units below the header's top, inside the header.
    Drag(view, m.center(), QPointF(m.center().x(), h.top() + 3));
    QVERIFY(memo->Parent() == header);
    // The 0.01 allows for floating-point rounding of the stored positions.
    QVERIFY(memo->Top() >= 0 && memo->Top() + memo->Height() <= header->Height() + 0.01);
    // Far past the right margin and the page's bottom: kept inside.
    const QRectF m2 = view->ObjectRect(memo);
    view->centerOn(m2.center());
    // 2000 units to the right is far past the band, so only clamping can keep the memo inside.
    Drag(view, m2.center(), m2.center() + QPointF(2000, 0));
    QVERIFY(memo->Left() + memo->Width() <= header->Width() + 0.01);
    QVERIFY(memo->Parent() == header);
    s.Report->SetModified(false);
  }

  // Save As adds the template extension the dialog's filter shows.
  void saveAsAddsTheTemplateExtension() {
    TSampleSetup s;
    const std::string base = (s.Dir / "copy").string();
    // The prompt returns a bare name, as a user typing "copy" would.
    TDesignerWindow::SetFileNamePrompt([&](TDesignerWindow&, bool) { return QString::fromStdString(base); });
    TDesignerWindow w(*s.Report, *s.Designer);
    QVERIFY(w.SaveAsDialog());
    QVERIFY(std::filesystem::exists(base + ".qrt"));
    // No file without the extension is written.
    QVERIFY(!std::filesystem::exists(base));
    QCOMPARE(s.Report->FileName(), base + ".qrt");
    // A name that already has an extension is returned as given; the dot in the directory part
    // does not change that.
    QCOMPARE(TDesignerWindow::WithTemplateExtension("a.b/x.rep", "qrt"), std::string("a.b/x.rep"));
  }

  // Paper size and orientation size the page as New page does; opening
  // keeps the stored sizes.
  void paperSizeAndOrientationSizeThePage() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptReportPage* page = s.Report->Pages(0);
    // The sample page starts at 104 by 152 mm.
    QCOMPARE(page->PaperWidth(), 104.0);
    QCOMPARE(page->PaperHeight(), 152.0);
    w.SelectObject(page);
    QVERIFY(w.PropertyEditor()->EditProperty("PaperSize", "9"));
    QCOMPARE(page->PaperWidth(), 210.0);
    QCOMPARE(page->PaperHeight(), 297.0);
    QVERIFY(w.PropertyEditor()->EditProperty("Orientation", "poLandscape"));
    QCOMPARE(page->PaperWidth(), 297.0);
    QCOMPARE(page->PaperHeight(), 210.0);
    // Scene width is millimetres times kPixelsPerMm at the view's base scale.
    QCOMPARE(w.PageView()->ObjectRect(page).width(), 297 * kPixelsPerMm);
    // Bands follow the printable width.
    QVERIFY(qAbs(s.Report->FindObject("MasterData1")->Width() - PrintableWidth(*page)) < 0.01);
    QVERIFY(w.PropertyEditor()->EditProperty("Orientation", "poPortrait"));
    QCOMPARE(page->PaperWidth(), 210.0);
    s.Report->SetModified(false);
  }

  // A band dragged by its caption changes places with the data bands it
  // passes; title and header keep their place.
  void draggingABandsCaptionReordersDataBands() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDesignerPageView* view = w.PageView();
    view->SetZoom(1);
    TRptComponent* first = s.Report->FindObject("MasterData1");
    w.SelectObject(s.Report->Pages(0));
    TRptComponent* second = w.AddObject(noMasterData);
    QVERIFY(second->Top() > first->Top());
    // The band's caption strip is the ObjectRect extended upward by kBandCaptionHeight. A point 40
    // in and 4 down lies on that strip.
    const QRectF caption = view->ObjectRect(second).adjusted(0, -kBandCaptionHeight, 0, 0);
    const QPointF from(caption.left() + 40, caption.top() + 4);
    view->centerOn(from);
    const double header = s.Report->FindObject("PageHeader1")->Top();
    // The press must hit the new band itself, otherwise the drag would move whatever lies there
    // instead.
    QVERIFY(view->ObjectAt(from) == second);
    // Ten units above the first band's top lands on that band's caption.
    Drag(view, from, QPointF(from.x(), view->ObjectRect(first).top() - 10));  // onto the other's caption
    QVERIFY(second->Top() < first->Top());
    // The header's Top is unchanged, so only the data bands traded places.
    QCOMPARE(s.Report->FindObject("PageHeader1")->Top(), header);
    QVERIFY(w.SelectedObject() == second);
    w.UndoStack()->undo();
    // After the undo, the first data band is above the second again.
    QVERIFY(s.Report->FindObject("MasterData1")->Top() < s.Report->FindObject(second->Name())->Top());
    s.Report->SetModified(false);
  }

  // Paper sizes the designer knows, turned by the orientation; others keep
  // their stored paper, turned to match.
  void paperSizesAndOrientations_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("A4") << 9 << false << 210.0 << 297.0;
    QTest::newRow("A4 turned") << 9 << true << 297.0 << 210.0;
    QTest::newRow("letter") << 1 << false << 215.9 << 279.4;
    QTest::newRow("A3 turned") << 8 << true << 420.0 << 297.0;
    // 256 is the "own size" case. The stored 104 by 152 paper is kept and only turned, so
    // landscape gives 152 by 104.
    QTest::newRow("own size turned") << 256 << true << 152.0 << 104.0;
    QTest::newRow("own size") << 256 << false << 104.0 << 152.0;
  }
  void paperSizesAndOrientations() {
    QFETCH(int, size);
    QFETCH(bool, landscape);
    QFETCH(double, width);
    QFETCH(double, height);
    // A standalone page with no report or window shows that ApplyPaperSize works on the page
    // alone.
    TRptReportPage page;
    // The stored sizes are set first, so the own-size rows have a paper to keep.
    page.SetPaperWidth(104);
    page.SetPaperHeight(152);
    page.SetPaperSize(size);
    page.SetOrientation(landscape ? poLandscape : poPortrait);
    ApplyPaperSize(page);
    QCOMPARE(page.PaperWidth(), width);
    QCOMPARE(page.PaperHeight(), height);
  }

  // Bands stack in print order whatever their stored order.
  void bandsStackInPrintOrder() {
    TSampleSetup s;
    TRptReportPage* page = s.Report->Pages(0);
    TDesignerWindow w(*s.Report, *s.Designer);
    w.SelectObject(page);
    TRptComponent* footer = w.AddObject(noPageFooter);
    // AddObject works on the current selection; newMemoLandsWhereNothingIs adds a memo to the
    // selected band. The page is selected again so the summary goes onto the page and not into the
    // footer.
    w.SelectObject(page);
    TRptComponent* summary = w.AddObject(noReportSummary);
    TRptComponent* title = s.Report->FindObject("ReportTitle1");
    TRptComponent* header = s.Report->FindObject("PageHeader1");
    TRptComponent* data = s.Report->FindObject("MasterData1");
    // The footer was added before the summary, yet it still stacks last.
    QVERIFY(title->Top() < header->Top() && header->Top() < data->Top() && data->Top() < summary->Top() &&
            summary->Top() < footer->Top());
    page->SetTitleBeforeHeader(false);
    // StackBands recomputes the tops after the flag changes, so the header now comes first, at
    // kBandGap.
    StackBands(*page);
    QVERIFY(header->Top() < title->Top() && title->Top() < data->Top());
    QCOMPARE(header->Top(), kBandGap);
    s.Report->SetModified(false);
  }

  // The Delete key deletes the selection in the page view.
  void deleteKeyDeletesAndUndoBringsItBack() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SelectObject(s.Report->FindObject("Memo9"));
    w.PageView()->setFocus();
    QTest::keyClick(w.PageView(), Qt::Key_Delete);
    QVERIFY(s.Report->FindObject("Memo9") == nullptr);
    // Deleting the selected object leaves the selection empty.
    QVERIFY(w.SelectedObject() == nullptr);
    QTest::keyClick(w.PageView(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(s.Report->FindObject("Memo9") != nullptr);
    // Undo also restores the selection to the memo that came back.
    QVERIFY(w.SelectedObject() == s.Report->FindObject("Memo9"));
    QTest::keyClick(w.PageView(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(s.Report->FindObject("Memo9") == nullptr);
    // After Ctrl+Y the redo stack is empty, so Ctrl+Shift+Z has nothing to apply.
    QTest::keyClick(w.PageView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // nothing to redo
    QVERIFY(s.Report->FindObject("Memo9") == nullptr);
    s.Report->SetModified(false);
  }

  // A page has one report title, page header, page footer and summary.
  void bandsThatAppearOnceCannotBeAddedTwice_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("title") << int(noReportTitle) << "The page already has a report title";
    QTest::newRow("header") << int(noPageHeader) << "The page already has a page header";
    QTest::newRow("footer") << int(noPageFooter) << "The page already has a page footer";
    QTest::newRow("summary") << int(noReportSummary) << "The page already has a report summary";
  }
  void bandsThatAppearOnceCannotBeAddedTwice() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.SelectObject(s.Report->Pages(0));
    const auto k = static_cast<TDesignerNewObject>(kind);
    // The sample page already has a title and a header. A footer or summary is added once here, so
    // the next add is the duplicate.
    if (k == noPageFooter || k == noReportSummary) QVERIFY(w.AddObject(k) != nullptr);
    w.SelectObject(s.Report->Pages(0));
    const int before = s.Report->Pages(0)->ObjectCount();
    // A refused add returns nullptr, leaves the object count as it was, and reports its reason
    // through the exception display.
    QVERIFY(w.AddObject(k) == nullptr);
    QCOMPARE(s.Report->Pages(0)->ObjectCount(), before);
    QCOMPARE(QString::fromStdString(FShown.back()), message);
    // Data bands may repeat; all stay stacked in print order.
    w.SelectObject(s.Report->Pages(0));
    QVERIFY(w.AddObject(noMasterData) != nullptr);
    // Each band's top must be at or below the previous band's bottom, so no two bands overlap.
    const std::vector<TRptBand*> bands = BandsInPrintOrder(*s.Report->Pages(0));
    for (size_t i = 1; i < bands.size(); ++i)
      QVERIFY(bands[i]->Top() >= bands[i - 1]->Top() + bands[i - 1]->Height());
    s.Report->SetModified(false);
  }

  // The property editor's checks and conversions.
  void propertyEditorRefusesWhatTheReportCannotUse_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");
    QTest::newRow("colour name") << "Color" << "clRed" << true << "clRed";
    QTest::newRow("colour, any case") << "Font.Color" << "clblue" << true << "clBlue";
    // The #RRGGBB text is shown with its three bytes reversed after "$00", so #102030 becomes
    // $00302010.
    QTest::newRow("colour hex") << "Frame.Color" << "#102030" << true << "$00302010";
    // A refused colour leaves the cell showing the memo's current value, clNone.
    QTest::newRow("colour refused") << "Color" << "clRainbow" << false << "clNone";
    QTest::newRow("negative width") << "Width" << "-5" << false << "52.9133858267717";
    QTest::newRow("negative height") << "Height" << "-1" << false << "18.9";
    QTest::newRow("field of the dataset") << "DataField" << "NAME" << true << "NAME";
    QTest::newRow("not a field") << "DataField" << "NOSUCH" << false << "CITY";
  }
  void propertyEditorRefusesWhatTheReportCannotUse() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    TSampleSetup s;
    // The table is opened so that field names can be checked against the dataset.
    s.Table.Open();  // as the Design action leaves it
    TDesignerWindow w(*s.Report, *s.Designer);
    auto* memo = s.Memo("Memo9");
    QCOMPARE(memo->DataField(), std::string("CITY"));
    w.SelectObject(memo);
    QCOMPARE(w.PropertyEditor()->EditProperty(path, text), taken);
    // Each refusal shows exactly one message, and an accepted edit shows none.
    QCOMPARE(FShown.size(), size_t(taken ? 0 : 1));
    // The check uses the cell text, which is what the user sees after the edit.
    QCOMPARE(w.PropertyEditor()->item(w.PropertyEditor()->RowOf(path), 1)->text(), shown);
    s.Report->SetModified(false);
  }

  // DataSet sets DataSetName: the row shows it at once.
  void dependentValuesShowWithoutReselecting() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.SelectObject(s.Report->FindObject("Memo1"));
    TDesignerPropertyEditor* e = w.PropertyEditor();
    QCOMPARE(e->item(e->RowOf("DataSetName"), 1)->text(), QString());
    // Only DataSet is edited here, yet the DataSetName row already shows the new name.
    QVERIFY(e->EditProperty("DataSet", "rptDBDataset1"));
    QCOMPARE(e->item(e->RowOf("DataSetName"), 1)->text(), QString("rptDBDataset1"));
    s.Report->SetModified(false);
  }

  // Tab leaves the text box instead of landing in the saved text.
  void tabInTheTextEditorMovesOn() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* memo = s.Memo("Memo1");
    w.SelectObject(memo);
    auto* edit = qobject_cast<QPlainTextEdit*>(OpenCell(w.PropertyEditor(), "Text"));
    QVERIFY(edit != nullptr);
    QVERIFY(edit->tabChangesFocus());
    edit->setFocus();
    QTest::keyClicks(edit, "Title");
    // If the editor kept the Tab, a tab character would end up in the memo text.
    QTest::keyClick(edit, Qt::Key_Tab);
    w.PropertyEditor()->CommitOpenEdit();
    QVERIFY(memo->GetText().find('\t') == std::string::npos);
    s.Report->SetModified(false);
  }

  // Every value of the report can be read whole.
  void reportValuesAreNotCutOff() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SelectObject(s.Report);
    TDesignerPropertyEditor* e = w.PropertyEditor();
    const QFontMetrics fm(e->font());
    for (int r = 0; r < e->rowCount(); ++r) {
      // Rows that have no property are skipped.
      if (e->RowAt(r) == nullptr) continue;
      // Only the first line is measured, because the cell shows one line. The tooltip carries the
      // full text.
      const QString text = e->item(r, 1)->text().section('\n', 0, 0);
      QVERIFY2(e->columnWidth(1) >= fm.horizontalAdvance(text), qPrintable(text));
      QCOMPARE(e->item(r, 1)->toolTip(), e->item(r, 1)->text());
    }
  }

  // A band is hit on its caption and on its lower edge; a view's handle
  // resizes it.
  void bandCaptionsAndHandlesAreHit() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDesignerPageView* view = w.PageView();
    view->SetZoom(1);
    TRptComponent* band = s.Report->FindObject("ReportTitle1");
    const QRectF b = view->ObjectRect(band);
    view->centerOn(b.center());
    // Six units above the band's top is on its caption strip, and 20 in from the left edge.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(b.left() + 20, b.top() - 6)));
    QVERIFY(w.SelectedObject() == band);
    // A handle: the lower right corner of a selected memo.
    TRptComponent* memo = s.Report->FindObject("Memo9");
    w.SelectObject(memo);
    const QRectF m = view->ObjectRect(memo);
    view->centerOn(m.center());
    const double width = memo->Width(), left = memo->Left();
    // The drag starts on the lower right handle and moves 30 scene units left at zoom 1.
    Drag(view, m.bottomRight(), m.bottomRight() + QPointF(-30, 0));
    QVERIFY2(memo->Width() < width - 20, qPrintable(QString::number(memo->Width())));
    // An unchanged Left shows the handle resized the memo from its right edge rather than moving
    // it.
    QCOMPARE(memo->Left(), left);
    QVERIFY(w.SelectedObject() == memo);
    s.Report->SetModified(false);
  }

  // A new memo takes a free spot, and an empty one can be seen.
  void newMemoLandsWhereNothingIs() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptComponent* band = s.Report->FindObject("MasterData1");
    w.SelectObject(band);
    TRptComponent* memo = w.AddObject(noMemo);
    QVERIFY(memo != nullptr && memo->Parent() == band);
    for (int i = 0; i < band->ObjectCount(); ++i) {
      TRptComponent* o = band->Objects(i);
      if (o == memo) continue;
      // The comparisons are strict, so memos whose edges only touch do not count as overlapping.
      const bool overlap = memo->Left() < o->Left() + o->Width() && o->Left() < memo->Left() + memo->Width() &&
                           memo->Top() < o->Top() + o->Height() && o->Top() < memo->Top() + memo->Height();
      QVERIFY2(!overlap, o->Name().c_str());
    }
    QVERIFY(memo->Top() + memo->Height() <= band->Height() + 0.01);
    s.Report->SetModified(false);
  }

  // The window fits the screen; the page fits the view; the keys work.
  void windowFitsTheScreenAndKeysWork() {
    TSampleSetup s;
    QString prompted;
    // The prompt records which dialog asked and returns an empty name, so the save is abandoned.
    TDesignerWindow::SetFileNamePrompt([&](TDesignerWindow&, bool Save) {
      prompted = Save ? "save" : "open";
      return QString();
    });
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect avail = w.screen()->availableGeometry();
    // The window frame, including its decorations, lies within the screen's available area.
    QVERIFY(avail.contains(w.frameGeometry()));
    QVERIFY(w.height() <= 800 - 40);
    // An A4 page shows its whole width.
    w.SelectObject(s.Report->Pages(0));
    QVERIFY(w.PropertyEditor()->EditProperty("PaperSize", "9"));
    w.PageView()->ZoomToWidth();
    const QRectF paper = w.PageView()->ObjectRect(s.Report->Pages(0));
    // The page's width at the current zoom must fit within the viewport width.
    QVERIFY(paper.width() * w.PageView()->Zoom() <= w.PageView()->viewport()->width());
    QVERIFY(w.StatusText().contains("Zoom"));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+S reached the file-name prompt in save mode.
    QCOMPARE(prompted, QString("save"));
    QTest::keyClick(&w, Qt::Key_Escape);
    // Escape neither closes the window nor drops the selection.
    QVERIFY(w.isVisible());
    QVERIFY(w.SelectedObject() == s.Report->Pages(0));
    QCOMPARE(w.Action("Preview")->shortcut(), QKeySequence(Qt::Key_F5));
    QVERIFY(w.Action("Preview")->isEnabled());
    QVERIFY(w.findChild<QToolBar*>("ToolBar")->actions().contains(w.Action("Preview")));
    s.Report->SetModified(false);
  }

  // Arrow keys nudge the selection (Shift: a grid step); nudges in a row
  // are one step to undo.
  void arrowKeysNudgeTheSelection() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TRptComponent* memo = s.Report->FindObject("Memo10");
    const double left = memo->Left();
    w.SelectObject(memo);
    w.PageView()->setFocus();
    QTest::keyClick(w.PageView(), Qt::Key_Right);
    QTest::keyClick(w.PageView(), Qt::Key_Right);
    // Each plain arrow press moves the memo by 1, so two presses give +2.
    QCOMPARE(memo->Left(), left + 2);
    QTest::keyClick(w.PageView(), Qt::Key_Right, Qt::ShiftModifier);
    // Shift moves by the grid step. The tolerance absorbs floating-point error in the sum.
    QVERIFY(qAbs(memo->Left() - (left + 2 + w.PageView()->GridStep())) < 1e-6);
    // All three nudges in a row make a single undo command.
    QCOMPARE(w.UndoStack()->count(), 1);
    w.UndoStack()->undo();
    QCOMPARE(s.Report->FindObject("Memo10")->Left(), left);
    // Undoing back to the clean state also clears the modified flag.
    QVERIFY(!s.Report->Modified());
  }

  // Ctrl-click and the rubber band select several views; align and same
  // size work on them.
  void multiSelectionAlignsAndSizes() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDesignerPageView* view = w.PageView();
    view->SetZoom(1);
    TRptComponent* a = s.Report->FindObject("Memo9");
    TRptComponent* b = s.Report->FindObject("Memo10");
    view->centerOn(view->ObjectRect(a).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(view->ObjectRect(a).center()));
    // The plain click selected a, and the Ctrl-click adds b.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->mapFromScene(view->ObjectRect(b).center()));
    QCOMPARE(w.Selection().size(), size_t(2));
    // The first selected object is the reference that the align and same-size commands copy from.
    QVERIFY(w.Selection()[0] == a);
    // b is moved one unit down so that aligning the tops has something to change.
    b->SetTop(a->Top() + 1);
    QVERIFY(w.AlignSelection(akTops));
    QCOMPARE(b->Top(), a->Top());
    QVERIFY(w.SameSizeSelection(szWidth));
    QCOMPARE(b->Width(), a->Width());
    // The rubber band over the whole data band takes all of its views.
    TRptComponent* band = a->Parent();
    const QRectF r = view->ObjectRect(band);
    // The drag starts 5 units left of the band, in the margin, so the press hits no view and
    // starts a rubber band. It ends 1 unit inside the band's lower right corner.
    Drag(view, r.topLeft() + QPointF(-5, 1), r.bottomRight() - QPointF(1, 1));  // from the margin
    QCOMPARE(int(w.Selection().size()), band->ObjectCount());
    s.Report->SetModified(false);
  }

  // A field dragged from the data tree onto a band becomes a memo bound to
  // it; on the header band a caption, with the value in the data band.
  void droppingAFieldCreatesABoundMemo() {
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDesignerPageView* view = w.PageView();
    QVERIFY(w.DataTree()->FieldItem("rptDBDataset1", "CITY") != nullptr);
    // The drag-enter event is sent before the drop, in the same order as a real drag. The lambda
    // returns whether the drop was accepted.
    auto drop = [&](TRptComponent* Band) {
      const QRectF r = view->ObjectRect(Band);
      view->centerOn(r.center());
      // The drop point is 60 units in from the band's right edge and 2 below its top, so it lies
      // inside the band.
      const QPointF at = view->mapFromScene(QPointF(r.right() - 60, r.top() + 2));
      QMimeData* data = TDesignerDataTree::FieldDrag("rptDBDataset1", "CITY");
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &enter);
      QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &dropped);
      // The events only point to the mime data, so the test deletes it.
      delete data;
      return dropped.isAccepted();
    };
    TRptComponent* data = s.Report->FindObject("MasterData1");
    const int before = data->ObjectCount();
    QVERIFY(drop(data));
    QCOMPARE(data->ObjectCount(), before + 1);
    // The new memo becomes the selection.
    auto* memo = dynamic_cast<TRptMemoView*>(w.SelectedObject());
    QVERIFY(memo != nullptr && memo->Parent() == data);
    QCOMPARE(memo->DataField(), std::string("CITY"));
    QVERIFY(memo->DataSet() == s.Bridge);
    QCOMPARE(memo->GetText(), std::string("[rptDBDataset1.\"CITY\"]"));
    // On the header: a caption there and the value below.
    TRptComponent* header = s.Report->FindObject("PageHeader1");
    const int headerBefore = header->ObjectCount();
    QVERIFY(drop(header));
    QCOMPARE(header->ObjectCount(), headerBefore + 1);
    // A drop on the header adds a caption there and a value memo to the data band, so the data
    // band has grown by two in all.
    QCOMPARE(data->ObjectCount(), before + 2);
    QCOMPARE(dynamic_cast<TRptMemoView*>(header->Objects(header->ObjectCount() - 1))->GetText(), std::string("CITY"));
    w.UndoStack()->undo();
    // Two undos remove both drops, so each drop, including the header drop's two memos, is a
    // single undo step.
    w.UndoStack()->undo();
    QCOMPARE(s.Report->FindObject("MasterData1")->ObjectCount(), before);
    QVERIFY(!s.Report->Modified());
  }

  // The memo text editor checks fields, variables and expressions.
  void expressionEditorChecksTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sound");
    QTest::newRow("plain") << "Total" << true;
    QTest::newRow("field") << "[rptDBDataset1.\"NAME\"]" << true;
    QTest::newRow("no such field") << "[rptDBDataset1.\"NOPE\"]" << false;
    QTest::newRow("no such dataset") << "[Other.\"NAME\"]" << false;
    QTest::newRow("variable") << "Page [Page#]" << true;
    QTest::newRow("expression") << "[UPPER(NAME) + 'x']" << true;
    QTest::newRow("bad expression") << "[UPPER(NAME]" << false;
    QTest::newRow("unclosed") << "[Page#" << false;
  }
  void expressionEditorChecksTheText() {
    QFETCH(QString, text);
    QFETCH(bool, sound);
    TSampleSetup s;
    s.Table.Open();
    // An empty result from CheckText means the text is sound; any message means it is not.
    QCOMPARE(TExpressionEditor::CheckText(*s.Report, text.toStdString()).empty(), sound);
  }

  // New and Open replace the report after asking about unsaved changes;
  // they start a fresh undo history.
  void newAndOpenReplaceTheReportAfterAsking() {
    TSampleSetup s;
    int asked = 0;
    TDesignerWindow::SetUnsavedChangesPrompt([&](TDesignerWindow&) {
      ++asked;
      return QMessageBox::Discard;
    });
    const QString file = QString::fromStdString((s.Dir / "test.qrt").string());
    TDesignerWindow::SetFileNamePrompt([&](TDesignerWindow&, bool) { return file; });
    TDesignerWindow w(*s.Report, *s.Designer);
    w.SelectObject(s.Report->FindObject("Memo9"));
    // This edit makes the report modified, so New has something to ask about.
    QVERIFY(w.PropertyEditor()->EditProperty("Left", "5"));
    QVERIFY(w.NewReport());
    QCOMPARE(asked, 1);
    QCOMPARE(s.Report->PageCount(), 1);
    // The new report has one page with A4 width, unlike the sample's 104 mm.
    QCOMPARE(s.Report->Pages(0)->PaperWidth(), 210.0);
    QVERIFY(s.Report->FileName().empty());
    QVERIFY(!s.Report->Modified());
    QVERIFY(!w.UndoStack()->canUndo());
    QVERIFY(w.windowTitle().contains("(untitled)"));
    QVERIFY(w.OpenDialog());
    // The report that New created is unmodified, so Open does not ask again.
    QCOMPARE(asked, 1);  // nothing to lose this time
    QCOMPARE(QString::fromStdString(s.Report->FileName()), file);
    // The file on disk still holds the stored Left, because the edit was discarded.
    QCOMPARE(s.Report->FindObject("Memo9")->Left(), 52.9133858267717);  // the edit was discarded
    QVERIFY(w.SelectedObject() == s.Report->Pages(0));
    // The opened file heads the recent-files list.
    QCOMPARE(w.RecentFiles().value(0), file);
    // Restricted: neither is offered.
    s.Designer->SetRestrictions((1u << drDontCreateReport) | (1u << drDontLoadReport));
    TDesignerWindow r(*s.Report, *s.Designer);
    QVERIFY(!r.Action("New")->isEnabled() && !r.Action("Open")->isEnabled());
    // The commands refuse even when called directly, not just through the disabled actions.
    QVERIFY(!r.NewReport() && !r.OpenDialog());
  }

  // The text editor offers the fields (through the table's code page),
  // the variables and the engine's functions.
  void expressionEditorListsWhatCanBeInserted() {
    TSampleSetup s;
    s.Table.Open();
    TExpressionEditor editor(*s.Report);
    QStringList items;
    for (int i = 0; i < editor.Insertables()->count(); ++i) items << editor.Insertables()->item(i)->text();
    QVERIFY(items.contains("[rptDBDataset1.\"CITY\"]"));
    QVERIFY(items.contains("[Page#]"));
    QVERIFY(items.contains("[UPPERCASE()]"));
    QVERIFY(!items.contains("[+()]"));
    editor.SetText("a\r\nb");
    QCOMPARE(editor.Text(), std::string("a\r\nb"));
  }

  // Without the right to change properties nothing moves or resizes.
  void layoutCommandsKeepToTheRestrictions() {
    TSampleSetup s;
    // Only the right to change properties is withdrawn.
    s.Designer->SetRestrictions(1u << drDontChangeProperties);
    TDesignerWindow w(*s.Report, *s.Designer);
    TRptComponent* a = s.Report->FindObject("Memo9");
    TRptComponent* b = s.Report->FindObject("Memo10");
    w.SelectObjects({a, b});
    QVERIFY(!w.MoveSelection(10, 10));
    QVERIFY(!w.NudgeSelection(1, 0, false));
    QVERIFY(!w.AlignSelection(akTops));
    QVERIFY(!w.SameSizeSelection(szBoth));
    QVERIFY(!w.BringSelectionToFront());
    QVERIFY(!w.ResizeObject(a, 0, 0, 10, 10));
    QVERIFY(!w.ResizeBand(dynamic_cast<TRptBand*>(a->Parent()), 90));
    // None of the commands changed the report, and none left an undo step.
    QVERIFY(!s.Report->Modified());
    QVERIFY(!w.UndoStack()->canUndo());
  }

  // Each editing command, undone, leaves a report that saves to the very
  // bytes of the saved file.
  void undoOfEveryCommandRestoresTheSavedFile_data() {
    QTest::addColumn<QString>("command");
    for (const char* c : {"property", "paper", "move", "resize", "band", "nudge", "align", "size", "front", "back",
                          "cut", "paste", "delete", "add band", "add memo", "page", "field", "font-free text"})
      QTest::newRow(c) << c;
  }
  void undoOfEveryCommandRestoresTheSavedFile() {
    QFETCH(QString, command);
    TSampleSetup s;
    TDesignerWindow w(*s.Report, *s.Designer);
    const std::string file = (s.Dir / "test.qrt").string();
    // Saving first gives both the baseline bytes and the clean state that the undos must return
    // to.
    QVERIFY(w.SaveAs(file));
    const auto saved = test::ReadFileBytes(s.Dir / "test.qrt");
    auto* m9 = s.Report->FindObject("Memo9");
    auto* m10 = s.Report->FindObject("Memo10");
    auto* band = dynamic_cast<TRptBand*>(s.Report->FindObject("MasterData1"));
    // Both memos are selected for the commands that act on the selection as it stands: move,
    // nudge, align, size, back, cut and paste.
    w.SelectObjects({m9, m10});
    bool done = false;
    if (command == "property") {
      w.SelectObject(m9);
      done = w.PropertyEditor()->EditProperty("Font.Name", "Courier New");
    } else if (command == "paper") {
      w.SelectObject(s.Report->Pages(0));
      done = w.PropertyEditor()->EditProperty("Orientation", "poLandscape");
    } else if (command == "move") {
      done = w.MoveSelection(0, -60);
    } else if (command == "resize") {
      done = w.ResizeObject(m9, 3, 2, 40, 10);
    } else if (command == "band") {
      done = w.ResizeBand(band, 80);
    } else if (command == "nudge") {
      done = w.NudgeSelection(1, 1, false) && w.NudgeSelection(0, 1, true);
    } else if (command == "align") {
      done = w.AlignSelection(akRights);
    } else if (command == "size") {
      done = w.SameSizeSelection(szBoth);
    } else if (command == "front") {
      w.SelectObject(band->Objects(0));
      done = w.BringSelectionToFront();
    } else if (command == "back") {
      done = w.SendSelectionToBack();
    } else if (command == "cut") {
      done = w.CutSelection();
    } else if (command == "paste") {
      done = w.CopySelection() && w.Paste();
    } else if (command == "delete") {
      // Selecting the band deletes it together with its views.
      w.SelectObject(band);
      done = w.DeleteSelected();
    } else if (command == "add band") {
      w.SelectObject(s.Report->Pages(0));
      done = w.AddObject(noPageFooter) != nullptr;
    } else if (command == "add memo") {
      w.SelectObject(band);
      done = w.AddObject(noMemo) != nullptr;
    } else if (command == "page") {
      done = w.AddPage() != nullptr;
    } else if (command == "field") {
      done = w.DropField(band, 10, 0, "rptDBDataset1", "QTY") != nullptr;
    } else {
      w.SelectObject(m9);
      done = w.PropertyEditor()->EditProperty("Text", "a\nb");
    }
    QVERIFY(done);
    QVERIFY(s.Report->Modified());
    QVERIFY(w.windowTitle().endsWith("*"));
    while (w.UndoStack()->canUndo()) w.UndoStack()->undo();
    QVERIFY(!s.Report->Modified());
    QVERIFY(!w.windowTitle().endsWith("*"));
    QVERIFY(w.SaveAs(file));
    // A byte-for-byte match with the baseline means undo restored every value, the object order
    // and the text exactly.
    QVERIFY(test::ReadFileBytes(s.Dir / "test.qrt") == saved);
    // And redo brings the change back.
    while (w.UndoStack()->canRedo()) w.UndoStack()->redo();
    // Redoing every step marks the report modified again.
    QVERIFY(s.Report->Modified());
    s.Report->SetModified(false);
  }
};

}  // namespace quire

// QTEST_MAIN creates the application object and runs the private slots. The moc include supplies
// the Q_OBJECT code for the class defined in this file.
QTEST_MAIN(quire::DesignerEditTest)
#include "designer_edit_test.moc"
