#include "app/designer_window.h"

#include <QFileDialog>
#include <QMenu>
#include <QToolButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/designer_data_tree.h"
#include "app/designer_data_view.h"
#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/exception_display.h"
#include "app/rpt_designer.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

TDesignerWindow::TShownHook& ShownHook() {
  static TDesignerWindow::TShownHook hook;
  return hook;
}

TDesignerWindow::TUnsavedChangesPrompt& UnsavedPrompt() {
  static TDesignerWindow::TUnsavedChangesPrompt prompt;
  return prompt;
}

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void TDesignerWindow::SetShownHook(TShownHook Hook) { ShownHook() = std::move(Hook); }
void TDesignerWindow::SetUnsavedChangesPrompt(TUnsavedChangesPrompt Prompt) { UnsavedPrompt() = std::move(Prompt); }

TDesignerWindow::TDesignerWindow(TRptReport& Report, TRptDesigner& Settings, QWidget* Parent)
    : QDialog(Parent), FReport(Report), FSettings(Settings) {
  setObjectName("DesignerWindow");
  setModal(true);
  resize(1180, 780);
  if (Settings.RTLLanguage()) setLayoutDirection(Qt::RightToLeft);

  auto* toolbar = new QToolBar(this);
  QAction* save = toolbar->addAction("Save", this, [this] { Save(); });
  save->setShortcut(QKeySequence::Save);
  QAction* saveAs = toolbar->addAction("Save As...", this, [this] { SaveAsDialog(); });
  saveAs->setShortcut(QKeySequence::SaveAs);
  const bool saving = !Settings.Restricted(drDontSaveReport);
  save->setEnabled(saving);
  saveAs->setEnabled(saving);
  toolbar->addSeparator();
  QAction* newPage = toolbar->addAction("New page", this, [this] { AddPage(); });
  newPage->setEnabled(!Settings.Restricted(drDontCreatePage));
  auto* add = new QToolButton(toolbar);
  add->setText("Add");
  add->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(add);
  const std::pair<const char*, TDesignerNewObject> kinds[] = {
      {"Report title", noReportTitle}, {"Page header", noPageHeader},   {"Master data", noMasterData},
      {"Page footer", noPageFooter},   {"Report summary", noReportSummary}, {"Memo", noMemo},
      {"Line", noLine},                {"Shape", noShape}};
  for (const auto& [text, kind] : kinds) {
    if (kind == noMemo) menu->addSeparator();
    const TDesignerNewObject k = kind;
    menu->addAction(text, this, [this, k] { AddObject(k); });
  }
  add->setMenu(menu);
  add->setEnabled(!Settings.Restricted(drDontInsertObject));
  toolbar->addWidget(add);
  QAction* del = toolbar->addAction("Delete", this, [this] { DeleteSelected(); });
  del->setEnabled(!Settings.Restricted(drDontDeleteObject));
  toolbar->addSeparator();
  toolbar->addAction("Close", this, [this] { reject(); });

  FModelTree = new TDesignerModelTree(Report);
  FDataTree = new TDesignerDataTree(Report);
  FPageView = new TDesignerPageView(Settings);
  FDataView = new TDesignerDataView();
  FPropertyEditor = new TDesignerPropertyEditor();
  FPropertyEditor->SetReadOnly(Settings.Restricted(drDontChangeProperties));

  auto* tabs = new QTabWidget;
  tabs->addTab(FModelTree, "Report");
  tabs->addTab(FDataTree, "Data");
  auto* centre = new QSplitter(Qt::Vertical);
  centre->addWidget(FPageView);
  centre->addWidget(FDataView);
  centre->setStretchFactor(0, 3);
  centre->setStretchFactor(1, 1);
  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(tabs);
  main->addWidget(centre);
  main->addWidget(FPropertyEditor);
  main->setSizes({240, 640, 300});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(toolbar);
  layout->addWidget(main, 1);

  connect(FModelTree, &TDesignerModelTree::ObjectSelected, this, [this](TRptComponent* Obj) { SelectObject(Obj); });
  connect(FPageView, &TDesignerPageView::ObjectClicked, this, [this](TRptComponent* Obj) {
    if (Obj != FSelected) SelectObject(Obj);
  });
  connect(FPageView, &TDesignerPageView::ObjectMoved, this, [this](TRptComponent* Obj) {
    FReport.SetModified(true);
    SelectObject(Obj);
    UpdateTitle();
  });
  FPageView->SetMovable(!Settings.Restricted(drDontChangeProperties));
  connect(FDataTree, &TDesignerDataTree::DataSetSelected, this, [this](TRptDataSet* Ds) {
    RunGuarded([&] { FDataView->ShowDataSet(Ds); });
  });
  connect(FPropertyEditor, &TDesignerPropertyEditor::PropertyChanged, this, &TDesignerWindow::OnPropertyChanged);

  // The first page, or the report when it has none.
  TRptComponent* first = FReport.PageCount() > 0 ? static_cast<TRptComponent*>(FReport.Pages(0)) : &FReport;
  SelectObject(first);
  RunGuarded([&] { FDataView->ShowDataSet(FDataTree->SelectedDataSet()); });
  UpdateTitle();
}

TDesignerWindow::~TDesignerWindow() {
  // Drop the pointers into the report before the widgets go.
  FPropertyEditor->SetObject(nullptr);
}

TRptReportPage* TDesignerWindow::PageOf(TRptComponent* Obj) const {
  for (TRptComponent* c = Obj; c != nullptr; c = c->Parent())
    if (auto* page = dynamic_cast<TRptReportPage*>(c)) return page;
  return nullptr;
}

void TDesignerWindow::SelectObject(TRptComponent* Obj) {
  FSelected = Obj;
  {
    const QSignalBlocker block(FModelTree);
    FModelTree->SelectObject(Obj);
  }
  TRptReportPage* page = PageOf(Obj);
  if (page == nullptr) page = FPageView->Page();
  if (page == nullptr && FReport.PageCount() > 0) page = FReport.Pages(0);
  FPageView->ShowPage(page, Obj);
  TRptReport* report = &FReport;
  FPropertyEditor->SetObject(Obj, [report](const std::string& Name) -> TPersistent* {
    if (TRptDataSet* ds = report->FindDataSet(Name)) return ds;
    if (TComponent* owner = report->Owner())
      if (TComponent* c = owner->FindComponent(Name)) return c;
    return report->FindObject(Name);
  });
}

void TDesignerWindow::OnPropertyChanged(const QString& Path) {
  FReport.SetModified(true);
  if (Path == "Name") FModelTree->UpdateObject(FSelected);
  FPageView->ShowPage(FPageView->Page(), FSelected);
  UpdateTitle();
}

void TDesignerWindow::TreeChanged(TRptComponent* Select) {
  FReport.SetModified(true);
  FModelTree->Rebuild();
  SelectObject(Select);
  UpdateTitle();
}

TRptReportPage* TDesignerWindow::AddPage() {
  TRptReportPage* page = nullptr;
  if (FSettings.Restricted(drDontCreatePage)) return nullptr;
  if (!RunGuarded([&] { page = AddReportPage(FReport, FSettings); })) return nullptr;
  TreeChanged(page);
  return page;
}

TRptComponent* TDesignerWindow::AddObject(TDesignerNewObject Kind) {
  TRptComponent* obj = nullptr;
  if (FSettings.Restricted(drDontInsertObject)) return nullptr;
  if (!RunGuarded([&] { obj = AddReportObject(FReport, FSelected, Kind, FSettings); })) return nullptr;
  TreeChanged(obj);
  return obj;
}

bool TDesignerWindow::DeleteSelected() {
  TRptComponent* obj = FSelected;
  if (obj == nullptr || FSettings.Restricted(drDontDeleteObject)) return false;
  const bool page = dynamic_cast<TRptReportPage*>(obj) != nullptr;
  if (page && FSettings.Restricted(drDontDeletePage)) return false;
  TRptComponent* parent = obj->Parent() != nullptr ? obj->Parent() : &FReport;
  if (obj == &FReport || dynamic_cast<TRptDataPage*>(obj) != nullptr) {
    ShowErrorMessage((obj->Name().empty() ? obj->ClassName() : obj->Name()) + " cannot be deleted");
    return false;
  }
  // Nothing may point into the subtree while it goes.
  FPropertyEditor->SetObject(nullptr);
  FPageView->ShowPage(nullptr, nullptr);
  FSelected = nullptr;
  const bool ok = RunGuarded([&] { DeleteReportObject(FReport, obj); });
  TreeChanged(parent);
  return ok;
}

void TDesignerWindow::UpdateTitle() {
  const std::string& file = FReport.FileName();
  setWindowTitle(QString("Report designer - ") + (file.empty() ? QString("(untitled)") : Utf8(file)) +
                 (FReport.Modified() ? " *" : ""));
}

bool TDesignerWindow::Save() {
  if (FSettings.Restricted(drDontSaveReport)) return false;
  if (FReport.FileName().empty()) return SaveAsDialog();
  return SaveAs(FReport.FileName());
}

bool TDesignerWindow::SaveAs(const std::string& FileName) {
  if (FSettings.Restricted(drDontSaveReport)) return false;
  const bool ok = RunGuarded([&] {
    FReport.SaveToFile(FileName);
    FReport.SetFileName(FileName);
    FReport.SetModified(false);
  });
  UpdateTitle();
  return ok;
}

bool TDesignerWindow::SaveAsDialog() {
  const QString ext = Utf8(FSettings.TemplatesExt());
  const QString name = QFileDialog::getSaveFileName(this, "Save report template", Utf8(FReport.FileName()),
                                                    QString("Report templates (*.%1);;All files (*)").arg(ext));
  if (name.isEmpty()) return false;
  QByteArray utf8 = name.toUtf8();
  return SaveAs(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void TDesignerWindow::done(int Result) {
  if (FReport.Modified()) {
    QMessageBox::StandardButton answer =
        UnsavedPrompt() ? UnsavedPrompt()(*this)
                        : QMessageBox::question(this, "Report designer", "The report has unsaved changes. Save them?",
                                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                                QMessageBox::Save);
    if (answer == QMessageBox::Cancel) return;
    if (answer == QMessageBox::Save && !Save()) return;
  }
  QDialog::done(Result);
}

void TDesignerWindow::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShownReported || !ShownHook()) return;
  FShownReported = true;
  // Once the modal loop runs.
  QTimer::singleShot(0, this, [this] {
    if (ShownHook()) ShownHook()(*this);
  });
}

}  // namespace quire
