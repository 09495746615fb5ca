// The report designer window: a modal dialog over one report.
//
//   top      menus (File, Edit, Insert, Layout, View) and a toolbar
//   left     the report tree (pages, bands, views) and the data tree (the
//            report's datasets and their fields, which drag onto bands),
//            as tabs
//   centre   the page of the selection drawn to scale with rulers, grid
//            and zoom, and below it the records of the selected dataset
//   right    the property editor of the selected object, in groups
//   bottom   a status bar: the selection, its position and size in
//            millimetres, the mouse position, the zoom
//
// Every change of the report runs through the document
// (app/designer/report_document.h) as one undoable step; the report's
// Modified flag follows the undo stack's saved state.  Before any action
// the property value still being typed is committed.  Save writes the
// template back to the report's file with SaveToFile (Save As asks for a
// new name first, and adds the template extension when the name has
// none); nothing is written otherwise.  Closing with unsaved changes asks
// whether to save them (Save, Discard or Cancel); Escape never closes.
//
// The window's work is split by concern: designer_window.cpp (set-up,
// selection, save and close), designer/window_actions.cpp (menus,
// toolbar, status bar, context menu), designer/window_edit.cpp (the
// editing commands: insert, delete, move, resize, align, clipboard,
// field drops).
//
// The window does not own the report or the designer component; both
// outlive it.  Tests: SetShownHook is called once each time a designer
// window has been shown (the modal loop is running then); the prompts
// replace the questions and file dialogs.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/designer/layout_ops.h"
#include "app/designer_commands.h"
#include "app/property_text.h"

class QAction;
class QLabel;
class QMenu;
class QSettings;
class QUndoStack;

namespace quire {

class TRptBand;
class TRptComponent;
class TRptDataSet;
class TRptDesigner;
class TRptReport;
class TRptReportPage;
class TDesignerModelTree;
class TDesignerPageView;
class TDesignerDataTree;
class TDesignerDataView;
class TDesignerPropertyEditor;
class TReportDocument;

class TDesignerWindow : public QDialog {
  Q_OBJECT

public:
  TDesignerWindow(TRptReport& Report, TRptDesigner& Settings, QWidget* Parent = nullptr);
  ~TDesignerWindow() override;

  TRptReport& Report() const { return FReport; }
  TDesignerModelTree* ModelTree() const { return FModelTree; }
  TDesignerPageView* PageView() const { return FPageView; }
  TDesignerDataTree* DataTree() const { return FDataTree; }
  TDesignerDataView* DataView() const { return FDataView; }
  TDesignerPropertyEditor* PropertyEditor() const { return FPropertyEditor; }
  QUndoStack* UndoStack() const;
  // An action by its object name ("Save", "Undo", "Delete", "Preview"...).
  QAction* Action(const QString& Name) const;
  QString StatusText() const;
  // The context menu of an object of the page (a view, a band, the page).
  void FillContextMenu(QMenu& Menu, TRptComponent* Obj);

  // The selection: the primary object (the property editor shows it) and
  // all selected objects, primary first.
  TRptComponent* SelectedObject() const { return FSelected; }
  const std::vector<TRptComponent*>& Selection() const { return FSelection; }
  void SelectObject(TRptComponent* Obj);
  void SelectObjects(const std::vector<TRptComponent*>& Objs);

  // Tree changes (app/designer_commands.h) on the selection; the new
  // object becomes the selection.  Errors (and restrictions) are shown;
  // the result is then null / false.
  TRptReportPage* AddPage();
  TRptComponent* AddObject(TDesignerNewObject Kind);
  // Deletes the selection (a page or a band with objects after asking);
  // nothing is selected afterwards.
  bool DeleteSelected();

  // Layout commands on the selection, each one undoable step.
  bool MoveSelection(double Dx, double Dy);
  bool ResizeObject(TRptComponent* Obj, double Left, double Top, double Width, double Height);
  bool ResizeBand(TRptBand* Band, double Height);
  // Puts a band at Top and stacks the bands again: data bands take the
  // order of their tops; the others keep their print order.
  bool MoveBand(TRptBand* Band, double Top);
  bool NudgeSelection(double Dx, double Dy, bool Resize);
  bool AlignSelection(TAlignKind Kind);
  bool SameSizeSelection(TSizeKind Kind);
  bool BringSelectionToFront();
  bool SendSelectionToBack();
  bool CopySelection();
  bool CutSelection();
  bool Paste();
  // A field dropped on a band: a memo bound to it (on a header band a
  // caption with the field's name, and the bound memo in the page's data
  // band).  Returns the bound memo, or the caption when there is no data
  // band.
  TRptComponent* DropField(TRptBand* Band, double Left, double Top, const std::string& DataSetName,
                           const std::string& FieldName);
  // Edits a memo's text in the expression editor.
  void EditMemoText(TRptComponent* Memo);
  void ChooseFont();

  // Writes the template to the report's file (Save As without one).
  // Returns whether it was written; errors are shown.
  bool Save();
  // Writes the template to FileName and makes it the report's file.
  bool SaveAs(const std::string& FileName);
  // Asks for a file name, then SaveAs.
  bool SaveAsDialog();
  // New and Open replace the report (after asking about unsaved changes).
  bool NewReport();
  bool OpenReport(const std::string& FileName);
  bool OpenDialog();
  void Preview();
  // The name a template is saved under: the template extension added
  // when Name has none.
  // The templates saved or opened last, newest first.
  QStringList RecentFiles() const;
  static std::string WithTemplateExtension(const std::string& Name, const std::string& Ext);

  using TShownHook = std::function<void(TDesignerWindow& Window)>;
  static void SetShownHook(TShownHook Hook);
  using TUnsavedChangesPrompt = std::function<QMessageBox::StandardButton(TDesignerWindow& Window)>;
  static void SetUnsavedChangesPrompt(TUnsavedChangesPrompt Prompt);
  // Save As and Open: the file name chosen (empty: cancelled).
  using TFileNamePrompt = std::function<QString(TDesignerWindow& Window, bool Save)>;
  static void SetFileNamePrompt(TFileNamePrompt Prompt);
  // Deleting a page or a band with objects: whether to go on.
  using TConfirmPrompt = std::function<bool(TDesignerWindow& Window, const QString& Question)>;
  static void SetConfirmPrompt(TConfirmPrompt Prompt);

  void done(int Result) override;

protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  // window_actions.cpp
  void CreateActions();
  QAction* AddAction(const QString& Name, const QString& Text, const QKeySequence& Key,
                     const std::function<void()>& Run, const QString& Tip = QString());
  void ShowContextMenu(TRptComponent* Obj, const QPoint& GlobalPos);
  void UpdateActions();
  void UpdateStatus();
  std::unique_ptr<QSettings> DesignerSettings() const;
  void AddRecentFile(const std::string& FileName);
  void FillRecentMenu();

  // designer_window.cpp
  bool Confirm(const QString& Question);
  bool MaySwitchReport();
  void AfterReportReplaced();
  void OnReloaded(const QStringList& Names);
  void OnChanged();
  void ShowSelection();
  void UpdateTitle();
  void FitToScreen();
  TRptReportPage* PageOf(TRptComponent* Obj) const;
  QStringList SelectionNames() const;
  TComponentResolver Resolver() const;
  bool Change(const QString& Text, const std::function<void()>& Apply, int MergeId = -1);
  std::vector<TRptComponent*> SelectedViews() const;

  TRptReport& FReport;
  TRptDesigner& FSettings;
  TReportDocument* FDoc;
  TDesignerModelTree* FModelTree;
  TDesignerPageView* FPageView;
  TDesignerDataTree* FDataTree;
  TDesignerDataView* FDataView;
  TDesignerPropertyEditor* FPropertyEditor;
  QLabel* FStatusSelection = nullptr;
  QLabel* FStatusCursor = nullptr;
  QLabel* FStatusZoom = nullptr;
  QMenu* FRecentMenu = nullptr;
  std::map<QString, QAction*> FActions;
  TRptComponent* FSelected = nullptr;
  std::vector<TRptComponent*> FSelection;
  TRptReportPage* FShownPage = nullptr;
  bool FShownReported = false;
};

}  // namespace quire
