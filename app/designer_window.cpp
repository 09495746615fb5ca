/*
 * Runs the report designer as a modal dialog. Model and data trees, a page view, a data view and
 * the property editor sit side by side in splitters. Every change goes through
 * TReportDocument::Change as one undoable step. After Changed the selection is rebuilt by tree
 * membership. After Reloaded it is found again by the names that SelectionNames encodes.
 * Switching, opening, creating and closing all pass through MaySwitchReport, which first commits
 * any open property edit. Process-wide hooks, when set, replace the window's message boxes and
 * file dialogs and get a callback once the window is shown.
 */
#include "app/designer_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "app/designer/dataset_text.h"
#include "app/designer/property_rules.h"
#include "app/designer/report_document.h"
#include "app/designer_data_tree.h"
#include "app/designer_data_view.h"
#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/exception_display.h"
#include "app/preview/report_preview.h"
#include "app/rpt_designer.h"
#include "report/rpt_collections.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

// Each hook is a function-local static shared by every designer window. While a hook is empty, the
// standard Qt dialog is used.
TDesignerWindow::TShownHook& ShownHook() {
  static TDesignerWindow::TShownHook hook;
  return hook;
}
TDesignerWindow::TUnsavedChangesPrompt& UnsavedPrompt() {
  static TDesignerWindow::TUnsavedChangesPrompt prompt;
  return prompt;
}
TDesignerWindow::TFileNamePrompt& FileNamePrompt() {
  static TDesignerWindow::TFileNamePrompt prompt;
  return prompt;
}
TDesignerWindow::TConfirmPrompt& ConfirmPrompt() {
  static TDesignerWindow::TConfirmPrompt prompt;
  return prompt;
}

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace

void TDesignerWindow::SetShownHook(TShownHook Hook) { ShownHook() = std::move(Hook); }
void TDesignerWindow::SetUnsavedChangesPrompt(TUnsavedChangesPrompt Prompt) { UnsavedPrompt() = std::move(Prompt); }
void TDesignerWindow::SetFileNamePrompt(TFileNamePrompt Prompt) { FileNamePrompt() = std::move(Prompt); }
void TDesignerWindow::SetConfirmPrompt(TConfirmPrompt Prompt) { ConfirmPrompt() = std::move(Prompt); }

TDesignerWindow::TDesignerWindow(TRptReport& Report, TRptDesigner& Settings, QWidget* Parent)
    : QDialog(Parent), FReport(Report), FSettings(Settings), FDoc(new TReportDocument(Report, this)) {
  setObjectName("DesignerWindow");
  setModal(true);
  setSizeGripEnabled(true);
  if (Settings.RTLLanguage()) setLayoutDirection(Qt::RightToLeft);

  FModelTree = new TDesignerModelTree(Report);
  FDataTree = new TDesignerDataTree(Report);
  FPageView = new TDesignerPageView(Settings);
  FDataView = new TDesignerDataView();
  FPropertyEditor = new TDesignerPropertyEditor();
  // One restriction drives both settings, so dragging in the page view is off whenever property
  // editing is.
  FPropertyEditor->SetReadOnly(Settings.Restricted(drDontChangeProperties));
  FPageView->SetMovable(!Settings.Restricted(drDontChangeProperties));

  auto* tabs = new QTabWidget;
  tabs->addTab(FModelTree, "Report");
  tabs->addTab(FDataTree, "Data");
  tabs->setMinimumWidth(120);
  auto* centre = new QSplitter(Qt::Vertical);
  centre->addWidget(FPageView);
  centre->addWidget(FDataView);
  centre->setStretchFactor(0, 4);
  centre->setStretchFactor(1, 1);
  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(tabs);
  main->addWidget(centre);
  main->addWidget(FPropertyEditor);
  main->setStretchFactor(1, 1);
  main->setSizes({210, 620, 320});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(2);
  CreateActions();  // the menu bar and toolbar go first in the layout
  layout->addWidget(main, 1);
  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  status->setSizeGripEnabled(false);
  FStatusSelection = new QLabel;
  FStatusCursor = new QLabel;
  FStatusZoom = new QLabel;
  status->addWidget(FStatusSelection, 1);
  status->addPermanentWidget(FStatusCursor);
  status->addPermanentWidget(FStatusZoom);
  layout->addWidget(status);

  // Gives the document a way to record the selection. The encoding is the same one OnReloaded
  // parses after a reload.
  FDoc->SetSelectionNames([this] { return SelectionNames(); });
  connect(FDoc, &TReportDocument::Reloaded, this, &TDesignerWindow::OnReloaded);
  connect(FDoc, &TReportDocument::Changed, this, &TDesignerWindow::OnChanged);
  connect(FDoc->UndoStack(), &QUndoStack::cleanChanged, this, [this] { UpdateTitle(); });

  connect(FModelTree, &TDesignerModelTree::ObjectSelected, this, [this](TRptComponent* Obj) {
    // Commits a pending edit first, so the typed value reaches the object it was typed for before
    // the selection moves.
    FPropertyEditor->CommitOpenEdit();
    SelectObject(Obj);
  });
  connect(FPageView, &TDesignerPageView::ObjectClicked, this,
          [this](TRptComponent* Obj, Qt::KeyboardModifiers Mods) {
            FPropertyEditor->CommitOpenEdit();
            // A plain click, or a click on an object that does not sit on a band, selects only
            // that object. With a modifier, the clicked view is toggled within the views already
            // selected. Example: with the page selected, Ctrl-clicking Memo1 gives [Memo1].
            if (Mods == Qt::NoModifier || dynamic_cast<TRptBand*>(Obj->Parent()) == nullptr) {
              SelectObject(Obj);
              return;
            }
            std::vector<TRptComponent*> sel = SelectedViews();
            auto it = std::find(sel.begin(), sel.end(), Obj);
            if (it != sel.end()) sel.erase(it);
            else sel.push_back(Obj);
            SelectObjects(sel);
          });
  connect(FPageView, &TDesignerPageView::RubberBandSelected, this,
          [this](const std::vector<TRptComponent*>& Views) {
            if (!Views.empty()) SelectObjects(Views);
          });
  connect(FPageView, &TDesignerPageView::MoveRequested, this, [this](double Dx, double Dy) { MoveSelection(Dx, Dy); });
  connect(FPageView, &TDesignerPageView::ResizeRequested, this, [this](TRptComponent* Obj, const QRectF& R) {
    ResizeObject(Obj, R.left(), R.top(), R.width(), R.height());
  });
  connect(FPageView, &TDesignerPageView::BandResizeRequested, this,
          [this](TRptBand* Band, double Height) { ResizeBand(Band, Height); });
  connect(FPageView, &TDesignerPageView::BandMoveRequested, this,
          [this](TRptBand* Band, double Top) { MoveBand(Band, Top); });
  connect(FPageView, &TDesignerPageView::NudgeRequested, this,
          [this](double Dx, double Dy, bool Resize) { NudgeSelection(Dx, Dy, Resize); });
  connect(FPageView, &TDesignerPageView::FieldDropped, this,
          [this](TRptBand* Band, const QPointF& Pos, const std::string& Ds, const std::string& Field) {
            DropField(Band, Pos.x(), Pos.y(), Ds, Field);
          });
  connect(FPageView, &TDesignerPageView::ContextMenuRequested, this, &TDesignerWindow::ShowContextMenu);
  connect(FPageView, &TDesignerPageView::ObjectDoubleClicked, this, [this](TRptComponent* Obj) { EditMemoText(Obj); });
  connect(FPageView, &TDesignerPageView::EscapePressed, this, [this] {
    if (FShownPage != nullptr) SelectObject(FShownPage);
  });
  connect(FPageView, &TDesignerPageView::CursorMoved, this, [this](const QPointF& Mm) {
    // Shows the cursor in millimetres with one decimal, for example "12.5; 40.0 mm".
    FStatusCursor->setText(QString("%1; %2 mm").arg(Mm.x(), 0, 'f', 1).arg(Mm.y(), 0, 'f', 1));
  });
  connect(FPageView, &TDesignerPageView::ZoomChanged, this, [this](double) { UpdateStatus(); });
  connect(FDataTree, &TDesignerDataTree::DataSetSelected, this, [this](TRptDataSet* Ds) {
    RunGuarded([&] { FDataView->ShowDataSet(Ds); });
  });
  // The object is captured before the change runs. Every follow-up below sits inside the same
  // Change, so undo reverts the property and its effects together. "Orientation" matches both
  // tests, so the paper size is applied and then the bands are stacked.
  FPropertyEditor->SetChangeRunner([this](const QString& Path, const std::function<void()>& Apply) {
    TRptComponent* obj = FSelected;
    return Change("Set " + Path, [&] {
      Apply();
      // What follows from a property: the page's paper, the bands' stack.
      if (auto* page = dynamic_cast<TRptReportPage*>(obj)) {
        if (Path == "PaperSize" || Path == "Orientation") ApplyPaperSize(*page);
        if (Path.startsWith("Paper") || Path.endsWith("Margin") || Path == "Orientation") StackBands(*page);
      }
      // A band's Top or Height: the bands stack again (a Top can reorder
      // data bands; none may lie on another).
      if (auto* band = dynamic_cast<TRptBand*>(obj);
          band != nullptr && (Path == "Height" || Path == "Top" || Path == "Left" || Path == "Width"))
        if (TRptReportPage* page = PageOf(band)) StackBands(*page);
    });
  });
  // Data set rows list the user names of the report's data sets, skipping entries that have no
  // data set. DataField lists the fields of the data set bound to the row's object. If reading the
  // field names fails, the field names already added are all that is listed.
  FPropertyEditor->SetChoices([this](const TPropertyRow& Row) {
    QStringList out;
    if (Row.Path == "DataSet" || Row.Path == "DataSetName") {
      TRptCollection& list = FReport.DataSets();
      for (int i = 0; i < list.Count(); ++i)
        if (auto* e = dynamic_cast<TRptReportDataSet*>(list.Items(i)); e != nullptr && e->DataSet() != nullptr)
          out << Utf8(e->DataSet()->UserName());
    } else if (Row.Path == "DataField") {
      if (TRptDataSet* ds = BoundDataSet(*Row.Object, Resolver())) try {
          for (const std::string& f : ds->FieldNames()) out << DataSetText(ds, f);
        } catch (const std::exception&) {
        }
    }
    return out;
  });

  // The first page, or the report when it has none.
  TRptComponent* first = FReport.PageCount() > 0 ? static_cast<TRptComponent*>(FReport.Pages(0)) : &FReport;
  SelectObject(first);
  RunGuarded([&] { FDataView->ShowDataSet(FDataTree->SelectedDataSet()); });
  // The view opened the table when it was closed: now it has fields to list.
  FDataTree->Rebuild();
  // Opening the designer starts unmodified, whatever the selection and data view did above.
  FDoc->MarkSaved();
  FReport.SetModified(false);
  UpdateTitle();
  FitToScreen();
}

TDesignerWindow::~TDesignerWindow() {
  // The stack says goodbye while the window is half gone: no more news.
  disconnect(FDoc->UndoStack(), nullptr, this, nullptr);
  disconnect(FDoc, nullptr, this, nullptr);
  // Drop the pointers into the report before the widgets go.
  FPropertyEditor->SetObject(nullptr);
}

QUndoStack* TDesignerWindow::UndoStack() const { return FDoc->UndoStack(); }

// Example: with 1366 by 728 available, the window is 1220 by 656 and placed 16 pixels below the
// top of the available area. Without a screen, a 1280 by 800 area is assumed. The size never drops
// below 400 by 300.
void TDesignerWindow::FitToScreen() {
  // Room for a taskbar and the window frame on the smallest screens.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const int w = std::min(1220, avail.width() - 24);
  const int h = std::min(800, avail.height() - 72);
  resize(std::max(w, 400), std::max(h, 300));
  move(avail.left() + (avail.width() - width()) / 2, avail.top() + std::max(0, (avail.height() - h - 40) / 2));
}

TRptReportPage* TDesignerWindow::PageOf(TRptComponent* Obj) const {
  for (TRptComponent* c = Obj; c != nullptr; c = c->Parent())
    if (auto* page = dynamic_cast<TRptReportPage*>(c)) return page;
  return nullptr;
}

// Looks a name up among the report's data sets first, then among the components of the report's
// owner, then among the report's own objects.
TComponentResolver TDesignerWindow::Resolver() const {
  TRptReport* report = &FReport;
  return [report](const std::string& Name) -> TPersistent* {
    if (TRptDataSet* ds = report->FindDataSet(Name)) return ds;
    if (TComponent* owner = report->Owner())
      if (TComponent* c = owner->FindComponent(Name)) return c;
    return report->FindObject(Name);
  };
}

void TDesignerWindow::SelectObject(TRptComponent* Obj) {
  std::vector<TRptComponent*> sel;
  if (Obj != nullptr) sel.push_back(Obj);
  SelectObjects(sel);
}

// The first object in the list is the one whose properties the editor shows.
void TDesignerWindow::SelectObjects(const std::vector<TRptComponent*>& Objs) {
  FSelection = Objs;
  FSelected = Objs.empty() ? nullptr : Objs.front();
  ShowSelection();
}

// The blocker keeps the tree's selection signal from coming back here as a new click.
void TDesignerWindow::ShowSelection() {
  {
    const QSignalBlocker block(FModelTree);
    FModelTree->SelectObject(FSelected);
  }
  TRptReportPage* page = PageOf(FSelected);
  // The page shown is the selected object's page, otherwise the page shown before, otherwise the
  // first page.
  if (page == nullptr) page = FShownPage;
  if (page == nullptr && FReport.PageCount() > 0) page = FReport.Pages(0);
  FShownPage = page;
  FPageView->ShowPage(page, FSelection);
  // The same object: new values, the rows stay where the user scrolled.
  if (FSelected != nullptr && FPropertyEditor->Object() == FSelected) FPropertyEditor->RefreshValues();
  else FPropertyEditor->SetObject(FSelected, Resolver());
  UpdateActions();
  UpdateStatus();
}

// The report itself is encoded as an empty name. The shown page comes first with a "page:" prefix,
// for example ["page:Page1", "Memo1"].
QStringList TDesignerWindow::SelectionNames() const {
  QStringList names;
  for (TRptComponent* o : FSelection) names << (o == &FReport ? QString() : Utf8(o->Name()));
  if (FShownPage != nullptr) names.prepend("page:" + Utf8(FShownPage->Name()));
  return names;
}

void TDesignerWindow::OnReloaded(const QStringList& Names) {
  // The report's objects are new: find everything again by name.
  FPropertyEditor->SetObject(nullptr);
  FShownPage = nullptr;
  std::vector<TRptComponent*> sel;
  for (const QString& n : Names) {
    if (n.startsWith("page:")) {
      // mid(5) strips the "page:" prefix. Names that are no longer found are dropped.
      FShownPage = dynamic_cast<TRptReportPage*>(FReport.FindObject(ToUtf8(n.mid(5))));
      continue;
    }
    TRptComponent* o = n.isEmpty() ? &FReport : FReport.FindObject(ToUtf8(n));
    if (o != nullptr) sel.push_back(o);
  }
  FModelTree->Rebuild();
  FDataTree->Rebuild();
  SelectObjects(sel);
  UpdateTitle();
}

void TDesignerWindow::OnChanged() {
  // Objects may have come or gone: the tree again, the selection without
  // what is gone (their pointers are stale: compare by tree membership).
  FModelTree->Rebuild();
  std::vector<TRptComponent*> sel;
  for (TRptComponent* o : FSelection)
    if (FModelTree->ItemOf(o) != nullptr) sel.push_back(o);
  if (FShownPage != nullptr && FModelTree->ItemOf(FShownPage) == nullptr) FShownPage = nullptr;
  SelectObjects(sel);
  UpdateTitle();
}

bool TDesignerWindow::Change(const QString& Text, const std::function<void()>& Apply, int MergeId) {
  return FDoc->Change(Text, Apply, MergeId);
}

// Only objects whose parent is a band count as views, so pages, bands and the report are left out.
std::vector<TRptComponent*> TDesignerWindow::SelectedViews() const {
  std::vector<TRptComponent*> out;
  for (TRptComponent* o : FSelection)
    if (dynamic_cast<TRptBand*>(o->Parent()) != nullptr) out.push_back(o);
  return out;
}

// Uses the confirm hook when set, otherwise a Yes/No box that defaults to No.
bool TDesignerWindow::Confirm(const QString& Question) {
  if (ConfirmPrompt()) return ConfirmPrompt()(*this, Question);
  return QMessageBox::question(this, "Report designer", Question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TDesignerWindow::UpdateTitle() {
  const std::string& file = FReport.FileName();
  setWindowTitle(QString("Report designer - ") + (file.empty() ? QString("(untitled)") : Utf8(file)) +
                 (FReport.Modified() ? " *" : ""));
}

// Returns false when saving is restricted. A report without a file name goes through the dialog.
bool TDesignerWindow::Save() {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontSaveReport)) return false;
  if (FReport.FileName().empty()) return SaveAsDialog();
  return SaveAs(FReport.FileName());
}

// SetFileName and MarkSaved run only when SaveToFile does not throw. The title is refreshed either
// way.
bool TDesignerWindow::SaveAs(const std::string& FileName) {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontSaveReport)) return false;
  const bool ok = RunGuarded([&] {
    FReport.SaveToFile(FileName);
    FReport.SetFileName(FileName);
    FDoc->MarkSaved();
  });
  if (ok) AddRecentFile(FileName);
  UpdateTitle();
  return ok;
}

// Adds Ext only when Name has no suffix. Example: "Orders" with "tpl" gives "Orders.tpl", while
// "Orders.xml" is left unchanged.
std::string TDesignerWindow::WithTemplateExtension(const std::string& Name, const std::string& Ext) {
  if (Name.empty() || Ext.empty() || !QFileInfo(Utf8(Name)).suffix().isEmpty()) return Name;
  return Name + "." + Ext;
}

bool TDesignerWindow::SaveAsDialog() {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontSaveReport)) return false;
  const QString ext = Utf8(FSettings.TemplatesExt());
  const QString name =
      FileNamePrompt() ? FileNamePrompt()(*this, true)
                       : QFileDialog::getSaveFileName(this, "Save report template", Utf8(FReport.FileName()),
                                                      QString("Report templates (*.%1);;All files (*)").arg(ext));
  // An empty name means the dialog was cancelled.
  if (name.isEmpty()) return false;
  return SaveAs(WithTemplateExtension(ToUtf8(name), FSettings.TemplatesExt()));
}

bool TDesignerWindow::MaySwitchReport() {
  FPropertyEditor->CommitOpenEdit();
  if (!FReport.Modified()) return true;
  const QMessageBox::StandardButton answer =
      UnsavedPrompt() ? UnsavedPrompt()(*this)
                      : QMessageBox::question(this, "Report designer", "The report has unsaved changes. Save them?",
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
  // Cancel, or a Save that fails, keeps the current report.
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Save && !Save()) return false;
  return true;
}

// The undo history does not carry over to a report that was cleared or loaded. The trees and
// selection are rebuilt from scratch.
void TDesignerWindow::AfterReportReplaced() {
  FDoc->UndoStack()->clear();
  FDoc->MarkSaved();
  FShownPage = nullptr;
  FModelTree->Rebuild();
  FDataTree->Rebuild();
  SelectObject(FReport.PageCount() > 0 ? static_cast<TRptComponent*>(FReport.Pages(0)) : &FReport);
  UpdateTitle();
}

bool TDesignerWindow::NewReport() {
  if (FSettings.Restricted(drDontCreateReport) || !MaySwitchReport()) return false;
  // The editor and the page view let go of the report's objects before Clear runs.
  // AfterReportReplaced runs even when the guarded block failed.
  FPropertyEditor->SetObject(nullptr);
  FPageView->ShowPage(nullptr, nullptr);
  FSelection.clear();
  FSelected = nullptr;
  const bool ok = RunGuarded([&] {
    FReport.Clear();
    FReport.SetFileName(std::string());
    AddReportPage(FReport, FSettings);
  });
  AfterReportReplaced();
  return ok;
}

bool TDesignerWindow::OpenReport(const std::string& FileName) {
  if (FSettings.Restricted(drDontLoadReport) || !MaySwitchReport()) return false;
  FPropertyEditor->SetObject(nullptr);
  FPageView->ShowPage(nullptr, nullptr);
  FSelection.clear();
  FSelected = nullptr;
  bool loaded = false;
  // A load counts only when LoadFromFile returns true and LoadFailed is false. Only then is the
  // file added to the recent files.
  const bool ok = RunGuarded([&] { loaded = FReport.LoadFromFile(FileName, true) && !FReport.LoadFailed(); });
  if (ok && loaded) AddRecentFile(FileName);
  AfterReportReplaced();
  return ok && loaded;
}

bool TDesignerWindow::OpenDialog() {
  if (FSettings.Restricted(drDontLoadReport) || !MaySwitchReport()) return false;
  const QString ext = Utf8(FSettings.TemplatesExt());
  const QString name =
      FileNamePrompt() ? FileNamePrompt()(*this, false)
                       : QFileDialog::getOpenFileName(this, "Open report template", Utf8(FReport.FileName()),
                                                      QString("Report templates (*.%1);;All files (*)").arg(ext));
  if (name.isEmpty()) return false;
  return OpenReport(ToUtf8(name));
}

void TDesignerWindow::Preview() {
  FPropertyEditor->CommitOpenEdit();
  if (FSettings.Restricted(drDontPreviewReport)) return;
  RunGuarded([&] { ShowReportPreview(FReport, this); });
}

// Accept, reject and closing all reach done, and a cancelled or failed save keeps the window open.
void TDesignerWindow::done(int Result) {
  if (!MaySwitchReport()) return;
  QDialog::done(Result);
}

void TDesignerWindow::keyPressEvent(QKeyEvent* Event) {
  // Escape is for dropping a selection or a drag, never for closing the
  // window with a day's work in it.
  if (Event->key() == Qt::Key_Escape) {
    FPropertyEditor->CommitOpenEdit();
    if (FShownPage != nullptr) SelectObject(FShownPage);
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TDesignerWindow::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // After the layout has run, a page wider than the viewport is zoomed out to fit with 40 pixels
  // to spare. Example: a 600-pixel viewport and an 800-pixel page give 0.7. The page is never
  // zoomed in.
  if (!FShownReported) {
    // A whole page width in view at the start.
    QTimer::singleShot(0, this, [this] {
      const double fit = (FPageView->viewport()->width() - 40.0) /
                         std::max(1.0, FPageView->ObjectRect(reinterpret_cast<TRptComponent*>(FShownPage)).width());
      if (FShownPage != nullptr && fit < 1) FPageView->SetZoom(fit);
    });
  }
  // The flag is set even without a hook, so later shows skip both the zoom and the hook.
  if (FShownReported || !ShownHook()) {
    FShownReported = true;
    return;
  }
  FShownReported = true;
  // Once the modal loop runs.
  QTimer::singleShot(0, this, [this] {
    if (ShownHook()) ShownHook()(*this);
  });
}

}  // namespace quire
