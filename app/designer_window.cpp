#include "app/designer_window.h"

#include <QFileDialog>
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
  connect(FPageView, &TDesignerPageView::ObjectClicked, this, [this](TRptComponent* Obj) { SelectObject(Obj); });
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
