// The report designer window: a modal dialog over one report.
//
//   left     the report tree (pages, bands, views) and the data tree (the
//            report's datasets and their fields), as tabs
//   centre   the page of the selected object drawn to scale, and below it
//            the records of the selected dataset
//   right    the property editor of the selected object
//   top      Save, Save As, New page, Add (bands and views), Delete and
//            Close
//
// The report is edited in place: property edits go through the objects'
// setters and mark the report modified.  Save writes the template back to
// the report's file with SaveToFile (Save As asks for a new name first);
// nothing is written otherwise.  Closing with unsaved changes asks whether
// to save them (Save, Discard or Cancel).  Every action runs through
// RunGuarded, so its errors are shown and the window stays usable.
//
// The window does not own the report or the designer component; both
// outlive it.  Tests: SetShownHook is called once each time a designer
// window has been shown (the modal loop is running then), and
// SetUnsavedChangesPrompt replaces the question on close.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <string>

#include "app/designer_commands.h"

namespace quire {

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

  TRptComponent* SelectedObject() const { return FSelected; }
  void SelectObject(TRptComponent* Obj);

  // Tree changes (app/designer_commands.h) on the selection; the new
  // object becomes the selection.  Errors (and restrictions) are shown;
  // the result is then null / false.
  TRptReportPage* AddPage();
  TRptComponent* AddObject(TDesignerNewObject Kind);
  bool DeleteSelected();

  // Writes the template to the report's file (Save As without one).
  // Returns whether it was written; errors are shown.
  bool Save();
  // Writes the template to FileName and makes it the report's file.
  bool SaveAs(const std::string& FileName);
  // Asks for a file name, then SaveAs.
  bool SaveAsDialog();

  using TShownHook = std::function<void(TDesignerWindow& Window)>;
  static void SetShownHook(TShownHook Hook);
  using TUnsavedChangesPrompt = std::function<QMessageBox::StandardButton(TDesignerWindow& Window)>;
  static void SetUnsavedChangesPrompt(TUnsavedChangesPrompt Prompt);

  void done(int Result) override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void OnPropertyChanged(const QString& Path);
  void TreeChanged(TRptComponent* Select);
  void UpdateTitle();
  TRptReportPage* PageOf(TRptComponent* Obj) const;

  TRptReport& FReport;
  TRptDesigner& FSettings;
  TDesignerModelTree* FModelTree;
  TDesignerPageView* FPageView;
  TDesignerDataTree* FDataTree;
  TDesignerDataView* FDataView;
  TDesignerPropertyEditor* FPropertyEditor;
  TRptComponent* FSelected = nullptr;
  bool FShownReported = false;
};

}  // namespace quire
