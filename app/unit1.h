// The main window of the desktop tool and its Design action.
//
// TForm1 carries the "Design" button and the form's components, created
// with the form and freed with it, with the settings of the form's stored
// description:
//
//   rptDesigner1   TRptDesigner: the designer's defaults; while it exists
//                  it is the designer DesignReport opens
//   rptReport1     TRptReport: the report the template is loaded into
//   rptDBDataset1  TRptDBDataset "rptDBDataset1" over Table1 (the table is
//                  left open when a report run ends)
//   Table1         TDbaseTable: level 5, normal open mode, shared,
//                  read-write, closed at start
//
// The report and the bridge belong to a component stand-in for the form
// (FormComponent, named "Form1"), so that templates find the bridge by
// name.
//
// The Design action (Button1Click): closes Table1, opens "test.dbf" from
// the executable's directory, loads "test.qrt" from the same directory
// into rptReport1 and opens the designer on it, modal.  Every click
// reopens the table and reloads the template from disk.  A table whose
// header states no header or record size ends the action silently; any
// other error is shown through the default exception display
// (app/exception_display.h) and the window stays usable.  A template that
// does not load (malformed, refused password) has its errors shown by the
// report and the designer is not opened, so that a save from the designer
// cannot overwrite the file with an empty report.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/persistent.h"

namespace quire {

class TDbaseTable;
class TRptDBDataset;
class TRptDesigner;
class TRptReport;

class TForm1 : public QWidget {
  Q_OBJECT

public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1() const { return FButton1; }
  TRptDesigner* rptDesigner1() const { return FrptDesigner1; }
  TRptReport* rptReport1() const { return FrptReport1; }
  TRptDBDataset* rptDBDataset1() const { return FrptDBDataset1; }
  TDbaseTable* Table1() const { return FTable1.get(); }
  TComponent& FormComponent() { return FFormComponent; }

  // The directory the Design action looks in: the executable's directory
  // with a trailing '/'.  Tests point it elsewhere with
  // TEST_SetExecutableDir.
  std::string ExecutableDir() const;
  void TEST_SetExecutableDir(const std::string& dir) { FExecutableDirOverride = dir; }

  // The Design action; raises what the steps raise (EAbort for a table
  // without geometry and for a template that did not load).
  void DesignAction();

public slots:
  void Button1Click();

private:
  QPushButton* FButton1;
  // Owns rptDesigner1, rptReport1 and rptDBDataset1.
  TComponent FFormComponent;
  TRptDesigner* FrptDesigner1 = nullptr;
  TRptReport* FrptReport1 = nullptr;
  TRptDBDataset* FrptDBDataset1 = nullptr;
  std::unique_ptr<TDbaseTable> FTable1;
  std::string FExecutableDirOverride;
};

}  // namespace quire
