// The designer window's menus, toolbar, status bar and context menu.
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <memory>

#include "app/designer_model_tree.h"
#include "app/designer_page_view.h"
#include "app/designer_property_editor.h"
#include "app/designer_window.h"
#include "app/rpt_designer.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Most entries kept in the recent-file list; the oldest drops off first.
constexpr int kMaxRecent = 8;

}  // namespace

// Creates the named action, adds it to the window and to FActions for lookup by Action; an empty
// Tip makes the tooltip from the text without ellipsis and ampersands plus the shortcut, so "Save
// &As..." with Ctrl+Shift+S gives "Save As (Ctrl+Shift+S)" in the platform's notation.
QAction* TDesignerWindow::AddAction(const QString& Name, const QString& Text, const QKeySequence& Key,
                                    const std::function<void()>& Run, const QString& Tip) {
  auto* a = new QAction(Text, this);
  a->setObjectName(Name);
  // An empty key sequence leaves the action without a shortcut and its tooltip without one.
  if (!Key.isEmpty()) {
    a->setShortcut(Key);
    // Window context: the shortcut fires in any widget of this window, not in other windows.
    a->setShortcutContext(Qt::WindowShortcut);
  }
  a->setToolTip(Tip.isEmpty() ? QString(Text).remove("...").remove('&') +
                                    (Key.isEmpty() ? QString() : " (" + Key.toString(QKeySequence::NativeText) + ")")
                              : Tip);
  // The status bar shows the same text as the tooltip.
  a->setStatusTip(a->toolTip());
  // A value still being typed belongs to the report before anything else
  // happens to it.
  connect(a, &QAction::triggered, this, [this, Run] {
    FPropertyEditor->CommitOpenEdit();
    Run();
  });
  addAction(a);  // shortcuts work wherever the focus is in the window
  // A later action with the same name replaces the earlier one in the map.
  FActions[Name] = a;
  return a;
}

// Null for an unknown name; the lookups below dereference the result, so every name they use must
// match one given to AddAction.
QAction* TDesignerWindow::Action(const QString& Name) const {
  auto it = FActions.find(Name);
  return it == FActions.end() ? nullptr : it->second;
}

void TDesignerWindow::CreateActions() {
  // Restrictions are read once here; UpdateActions never revisits the enabled states set for New,
  // Open, Save, Preview, NewPage and the inserts.
  const TRptDesigner& s = FSettings;
  // File
  AddAction("New", "&New", QKeySequence::New, [this] { NewReport(); })->setEnabled(!s.Restricted(drDontCreateReport));
  AddAction("Open", "&Open...", QKeySequence::Open, [this] { OpenDialog(); })
      ->setEnabled(!s.Restricted(drDontLoadReport));
  AddAction("Save", "&Save", QKeySequence("Ctrl+S"), [this] { Save(); })->setEnabled(!s.Restricted(drDontSaveReport));
  AddAction("SaveAs", "Save &As...", QKeySequence("Ctrl+Shift+S"), [this] { SaveAsDialog(); })
      ->setEnabled(!s.Restricted(drDontSaveReport));
  AddAction("Preview", "Pre&view", QKeySequence(Qt::Key_F5), [this] { Preview(); })
      ->setEnabled(!s.Restricted(drDontPreviewReport));
  AddAction("Close", "&Close", QKeySequence("Ctrl+W"), [this] { reject(); });
  // Edit
  AddAction("Undo", "&Undo", QKeySequence("Ctrl+Z"), [this] { UndoStack()->undo(); });
  auto* redo = AddAction("Redo", "&Redo", QKeySequence("Ctrl+Y"), [this] { UndoStack()->redo(); });
  // setShortcuts replaces the single shortcut, so Ctrl+Y is listed again beside Ctrl+Shift+Z.
  redo->setShortcuts({QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")});
  AddAction("Cut", "Cu&t", QKeySequence("Ctrl+X"), [this] { CutSelection(); });
  AddAction("Copy", "&Copy", QKeySequence("Ctrl+C"), [this] { CopySelection(); });
  AddAction("Paste", "&Paste", QKeySequence("Ctrl+V"), [this] { Paste(); });
  auto* del = AddAction("Delete", "&Delete", QKeySequence(Qt::Key_Delete), [this] { DeleteSelected(); });
  // Delete belongs to the page and the tree; in the property editor it
  // edits text.
  removeAction(del);
  // Once removed from the window, this context lets Delete fire only while the focus is in the
  // page view or the tree, which each get the action.
  del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  FPageView->addAction(del);
  FModelTree->addAction(del);
  AddAction("SelectAll", "Select &all", QKeySequence("Ctrl+A"), [this] {
    std::vector<TRptComponent*> all;
    // The selected band itself, or the band the selected view sits on; with nothing selected, or
    // an object outside a band, nothing changes.
    if (TRptComponent* band = dynamic_cast<TRptBand*>(FSelected) ? FSelected
                              : FSelected != nullptr && dynamic_cast<TRptBand*>(FSelected->Parent()) ? FSelected->Parent()
                                                                                                     : nullptr)
      for (int i = 0; i < band->ObjectCount(); ++i) all.push_back(band->Objects(i));
    // An empty band leaves the selection as it was.
    if (!all.empty()) SelectObjects(all);
  });
  AddAction("EditText", "Edit &text...", QKeySequence("Ctrl+E"), [this] { EditMemoText(FSelected); });
  AddAction("Font", "&Font...", QKeySequence(), [this] { ChooseFont(); });
  // Insert
  AddAction("NewPage", "New &page", QKeySequence(), [this] { AddPage(); })->setEnabled(!s.Restricted(drDontCreatePage));
  const std::pair<const char*, TDesignerNewObject> kinds[] = {
      {"Report title", noReportTitle}, {"Page header", noPageHeader},     {"Master data", noMasterData},
      {"Page footer", noPageFooter},   {"Report summary", noReportSummary}, {"Memo", noMemo},
      {"Line", noLine},                {"Shape", noShape}};
  for (const auto& [text, kind] : kinds) {
    // Copied because a structured binding cannot be captured by a lambda before C++20.
    const TDesignerNewObject k = kind;
    // Names lose their spaces but keep their case: "Report title" gives "AddReporttitle", the
    // spelling the menus below must use.
    AddAction(QString("Add") + QString(text).remove(' '), text, QKeySequence(), [this, k] { AddObject(k); })
        ->setEnabled(!s.Restricted(drDontInsertObject));
  }
  // Layout
  const std::pair<const char*, TAlignKind> aligns[] = {{"Align lefts", akLefts},   {"Align rights", akRights},
                                                       {"Align tops", akTops},     {"Align bottoms", akBottoms},
                                                       {"Align centres", akHCenters}, {"Align middles", akVCenters}};
  for (const auto& [text, kind] : aligns) {
    const TAlignKind k = kind;
    // Names drop spaces as well, e.g. "Alignlefts"; the tooltip says which object is the
    // reference.
    AddAction(QString(text).remove(' '), text, QKeySequence(), [this, k] { AlignSelection(k); },
              QString(text) + " of the selection to the first selected");
  }
  AddAction("SameWidth", "Same width", QKeySequence(), [this] { SameSizeSelection(szWidth); });
  AddAction("SameHeight", "Same height", QKeySequence(), [this] { SameSizeSelection(szHeight); });
  AddAction("SameSize", "Same size", QKeySequence(), [this] { SameSizeSelection(szBoth); });
  AddAction("BringToFront", "Bring to &front", QKeySequence("Ctrl+]"), [this] { BringSelectionToFront(); });
  AddAction("SendToBack", "Send to &back", QKeySequence("Ctrl+["), [this] { SendSelectionToBack(); });
  auto* grid = AddAction("ShowGrid", "Show &grid", QKeySequence(), [this] {
    // triggered comes after Qt toggled the check mark, so the view follows the mark's new state.
    FPageView->SetGridVisible(Action("ShowGrid")->isChecked());
  });
  grid->setCheckable(true);
  // setChecked does not emit triggered, so the page view is not told anything here.
  grid->setChecked(true);
  auto* snap = AddAction("SnapToGrid", "S&nap to grid", QKeySequence(), [this] {
    FPageView->SetSnapToGrid(Action("SnapToGrid")->isChecked());
  });
  snap->setCheckable(true);
  snap->setChecked(true);
  // View
  AddAction("ZoomIn", "Zoom &in", QKeySequence("Ctrl++"), [this] { FPageView->SetZoom(FPageView->Zoom() * 1.25); });
  AddAction("ZoomOut", "Zoom &out", QKeySequence("Ctrl+-"), [this] { FPageView->SetZoom(FPageView->Zoom() * 0.8); });
  AddAction("Zoom100", "&100 %", QKeySequence("Ctrl+0"), [this] { FPageView->SetZoom(1); });
  AddAction("ZoomWidth", "Page &width", QKeySequence(), [this] { FPageView->ZoomToWidth(); });
  AddAction("ZoomPage", "&Whole page", QKeySequence(), [this] { FPageView->ZoomToPage(); });

  // Icons from the style, where it has one that fits.
  const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
      {"New", QStyle::SP_FileIcon},          {"Open", QStyle::SP_DialogOpenButton},
      {"Save", QStyle::SP_DialogSaveButton}, {"Undo", QStyle::SP_ArrowBack},
      {"Redo", QStyle::SP_ArrowForward},     {"Delete", QStyle::SP_TrashIcon},
      {"Preview", QStyle::SP_FileDialogContentsView}, {"Close", QStyle::SP_DialogCloseButton}};
  // Each name here must be one given to AddAction above.
  for (const auto& [n, icon] : icons) Action(n)->setIcon(style()->standardIcon(icon));
  // Short toolbar labels stay fixed while UpdateActions puts the step's name into the menu text.
  Action("Undo")->setIconText("Undo");
  Action("Redo")->setIconText("Redo");

  auto* bar = new QMenuBar(this);
  QMenu* file = bar->addMenu("&File");
  for (const char* n : {"New", "Open"}) file->addAction(Action(n));
  FRecentMenu = file->addMenu("Open &recent");
  FRecentMenu->setObjectName("RecentMenu");
  // The submenu stays in the File menu but is hidden when recent files are restricted.
  FRecentMenu->menuAction()->setVisible(!s.Restricted(drDontShowRecentFiles));
  // Refilled each time it opens, so it shows the settings store as it is then.
  connect(FRecentMenu, &QMenu::aboutToShow, this, &TDesignerWindow::FillRecentMenu);
  for (const char* n : {"Save", "SaveAs"}) file->addAction(Action(n));
  file->addSeparator();
  file->addAction(Action("Preview"));
  file->addSeparator();
  file->addAction(Action("Close"));
  QMenu* edit = bar->addMenu("&Edit");
  // An empty name stands for a separator, here and in the lists below.
  for (const char* n : {"Undo", "Redo", "", "Cut", "Copy", "Paste", "Delete", "SelectAll", "", "EditText", "Font"})
    if (*n == '\0') edit->addSeparator();
    else edit->addAction(Action(n));
  QMenu* insert = bar->addMenu("&Insert");
  insert->addAction(Action("NewPage"));
  insert->addSeparator();
  // The names the insert loop built: spaces removed, case kept.
  for (const char* n : {"AddReporttitle", "AddPageheader", "AddMasterdata", "AddPagefooter", "AddReportsummary"})
    insert->addAction(Action(n));
  insert->addSeparator();
  for (const char* n : {"AddMemo", "AddLine", "AddShape"}) insert->addAction(Action(n));
  QMenu* layoutMenu = bar->addMenu("&Layout");
  for (const char* n : {"Alignlefts", "Alignrights", "Aligncentres", "Aligntops", "Alignbottoms", "Alignmiddles", "",
                        "SameWidth", "SameHeight", "SameSize", "", "BringToFront", "SendToBack", "", "ShowGrid",
                        "SnapToGrid"})
    if (*n == '\0') layoutMenu->addSeparator();
    else layoutMenu->addAction(Action(n));
  QMenu* view = bar->addMenu("&View");
  for (const char* n : {"ZoomIn", "ZoomOut", "Zoom100", "ZoomWidth", "ZoomPage"}) view->addAction(Action(n));

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName("ToolBar");
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setIconSize(QSize(16, 16));
  for (const char* n : {"New", "Open", "Save", "", "Undo", "Redo", "", "Cut", "Copy", "Paste", "Delete", "",
                        "NewPage"})
    if (*n == '\0') toolbar->addSeparator();
    else toolbar->addAction(Action(n));
  auto* add = new QToolButton(toolbar);
  add->setText("Add");
  add->setToolTip("Add a band or a view to the selection's page or band");
  add->setPopupMode(QToolButton::InstantPopup);
  // The Add button pops up the Insert menu itself, so its entries share the same actions and
  // enabled states.
  add->setMenu(insert);
  toolbar->addWidget(add);
  toolbar->addSeparator();
  for (const char* n : {"ZoomOut", "ZoomIn", "ZoomWidth", "", "Preview"})
    if (*n == '\0') toolbar->addSeparator();
    else toolbar->addAction(Action(n));

  // The window's layout must already be a QVBoxLayout; the menu bar goes above everything and the
  // toolbar after what the layout holds.
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  layout->setMenuBar(bar);
  layout->addWidget(toolbar);
  // Undo and Redo states and texts follow the stack as it changes.
  connect(UndoStack(), &QUndoStack::canUndoChanged, this, [this] { UpdateActions(); });
  connect(UndoStack(), &QUndoStack::canRedoChanged, this, [this] { UpdateActions(); });
}

void TDesignerWindow::UpdateActions() {
  const bool editable = !FSettings.Restricted(drDontChangeProperties);
  const size_t views = SelectedViews().size();
  Action("Undo")->setEnabled(UndoStack()->canUndo());
  Action("Redo")->setEnabled(UndoStack()->canRedo());
  // Menu text names the step, e.g. "&Undo Move" for a step pushed as "Move".
  Action("Undo")->setText(UndoStack()->canUndo() ? "&Undo " + UndoStack()->undoText() : "&Undo");
  Action("Redo")->setText(UndoStack()->canRedo() ? "&Redo " + UndoStack()->redoText() : "&Redo");
  // The report itself and data pages cannot be deleted; anything else selected can unless deleting
  // is restricted.
  const bool deletable = FSelected != nullptr && FSelected != &FReport &&
                         dynamic_cast<TRptDataPage*>(FSelected) == nullptr &&
                         !FSettings.Restricted(drDontDeleteObject);
  Action("Delete")->setEnabled(deletable);
  // Cut needs Delete's conditions and at least one view; Copy needs only the view.
  Action("Cut")->setEnabled(deletable && views > 0);
  Action("Copy")->setEnabled(views > 0);
  for (const char* n : {"Alignlefts", "Alignrights", "Aligncentres", "Aligntops", "Alignbottoms", "Alignmiddles",
                        "SameWidth", "SameHeight", "SameSize"})
    Action(n)->setEnabled(editable && views > 1);
  for (const char* n : {"BringToFront", "SendToBack"}) Action(n)->setEnabled(editable && views > 0);
  Action("EditText")->setEnabled(editable && dynamic_cast<TRptMemoView*>(FSelected) != nullptr);
  Action("Font")->setEnabled(editable && dynamic_cast<TRptMemoView*>(FSelected) != nullptr);
}

void TDesignerWindow::UpdateStatus() {
  QString sel;
  // With several objects selected only their count shows.
  if (FSelection.size() > 1) {
    sel = QString("%1 objects selected").arg(FSelection.size());
  } else if (FSelected != nullptr) {
    // An unnamed object shows its class name in both places, e.g. "TRptMemoView (TRptMemoView)".
    sel = Utf8(FSelected->Name().empty() ? FSelected->ClassName() : FSelected->Name()) + " (" +
          Utf8(FSelected->ClassName()) + ")";
    // Geometry shows only for bands and views on bands, converted from pixels to millimetres with
    // one decimal.
    if (dynamic_cast<TRptBand*>(FSelected) != nullptr || dynamic_cast<TRptBand*>(FSelected->Parent()) != nullptr) {
      const double mm = 1 / kPixelsPerMm;
      sel += QString("   left %1  top %2  width %3  height %4 mm")
                 .arg(FSelected->Left() * mm, 0, 'f', 1)
                 .arg(FSelected->Top() * mm, 0, 'f', 1)
                 .arg(FSelected->Width() * mm, 0, 'f', 1)
                 .arg(FSelected->Height() * mm, 0, 'f', 1);
    }
  } else {
    sel = "Nothing selected";
  }
  FStatusSelection->setText(sel);
  // A zoom of 1.25 shows "Zoom 125 %".
  FStatusZoom->setText(QString("Zoom %1 %").arg(qRound(FPageView->Zoom() * 100)));
}

QString TDesignerWindow::StatusText() const {
  return FStatusSelection->text() + " | " + FStatusCursor->text() + " | " + FStatusZoom->text();
}

void TDesignerWindow::ShowContextMenu(TRptComponent* Obj, const QPoint& GlobalPos) {
  QMenu menu(this);
  FillContextMenu(menu, Obj);
  // exec blocks until an entry is chosen or the menu is dismissed; a chosen entry runs through its
  // action's triggered handler.
  menu.exec(GlobalPos);
}

void TDesignerWindow::FillContextMenu(QMenu& menu, TRptComponent* Obj) {
  // A view is an object whose parent is a band; a band gets view inserts; anything else, null
  // included, gets band inserts.
  const bool view = Obj != nullptr && dynamic_cast<TRptBand*>(Obj->Parent()) != nullptr;
  const bool band = dynamic_cast<TRptBand*>(Obj) != nullptr;
  if (view) {
    if (dynamic_cast<TRptMemoView*>(Obj) != nullptr) {
      menu.addAction(Action("EditText"));
      menu.addAction(Action("Font"));
      menu.addSeparator();
    }
    for (const char* n : {"Cut", "Copy", "Paste", "Delete"}) menu.addAction(Action(n));
    menu.addSeparator();
    menu.addAction(Action("BringToFront"));
    menu.addAction(Action("SendToBack"));
    // The Align submenu appears only with two or more views selected.
    if (SelectedViews().size() > 1) {
      QMenu* align = menu.addMenu("Align");
      for (const char* n : {"Alignlefts", "Alignrights", "Aligncentres", "Aligntops", "Alignbottoms", "Alignmiddles",
                            "SameWidth", "SameHeight", "SameSize"})
        align->addAction(Action(n));
    }
  } else if (band) {
    for (const char* n : {"AddMemo", "AddLine", "AddShape"}) menu.addAction(Action(n));
    menu.addSeparator();
    menu.addAction(Action("Paste"));
    menu.addAction(Action("SelectAll"));
    menu.addAction(Action("Delete"));
  } else {
    for (const char* n : {"AddReporttitle", "AddPageheader", "AddMasterdata", "AddPagefooter", "AddReportsummary"})
      menu.addAction(Action(n));
  }
}

// Where the designer keeps its own settings: the report's IniFile, as the
// report pack reads it ("\Software\..." a registry key, which becomes the
// platform's settings store under that name; anything else an ini file);
// without one, nothing outlives the process.
std::unique_ptr<QSettings> TDesignerWindow::DesignerSettings() const {
  const QString ini = QString::fromStdString(FReport.IniFile());
  if (ini.isEmpty()) return nullptr;
  if (ini.startsWith("\\Software\\", Qt::CaseInsensitive)) {
    // "\Software\" is 10 characters, so "\Software\X\Y" becomes the organization "X/Y" with the
    // application "Designer".
    const QString key = ini.mid(10).replace('\\', '/');
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, key, "Designer");
  }
  // Any other text is taken as an ini file's path.
  return std::make_unique<QSettings>(ini, QSettings::IniFormat);
}

// Recent files for reports without an IniFile; shared by every window in the process.
QStringList& SessionRecentFiles() {
  static QStringList files;
  return files;
}

void TDesignerWindow::AddRecentFile(const std::string& FileName) {
  std::unique_ptr<QSettings> settings = DesignerSettings();
  QStringList files = settings ? settings->value("RecentFiles").toStringList() : SessionRecentFiles();
  const QString f = Utf8(FileName);
  // A reopened file moves to the front instead of being listed twice; with 8 entries already, a
  // new ninth file pushes out the oldest.
  files.removeAll(f);
  files.prepend(f);
  while (files.size() > kMaxRecent) files.removeLast();
  // Each call makes its own QSettings, which writes back when it is destroyed at the end of the
  // function.
  if (settings) settings->setValue("RecentFiles", files);
  else SessionRecentFiles() = files;
}

QStringList TDesignerWindow::RecentFiles() const {
  std::unique_ptr<QSettings> settings = DesignerSettings();
  // Read afresh on each call, so changes another window made to the same store show up.
  return settings ? settings->value("RecentFiles").toStringList() : SessionRecentFiles();
}

void TDesignerWindow::FillRecentMenu() {
  FRecentMenu->clear();
  const QStringList files = RecentFiles();
  for (const QString& f : files) {
    QAction* a = FRecentMenu->addAction(f);
    // f is captured by value because the actions outlive this loop.
    connect(a, &QAction::triggered, this, [this, f] {
      // Commits an open property edit first, as AddAction's handlers do, since these actions are
      // not made through AddAction.
      FPropertyEditor->CommitOpenEdit();
      const QByteArray b = f.toUtf8();
      OpenReport(std::string(b.constData(), static_cast<size_t>(b.size())));
    });
  }
  // A disabled placeholder keeps the submenu from opening empty.
  if (files.isEmpty()) FRecentMenu->addAction("(none)")->setEnabled(false);
}

}  // namespace quire
