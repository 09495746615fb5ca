#include "app/unit1.h"

#include "app/exception_display.h"
#include "app/rpt_designer.h"
#include "engine/dataset/dbf_table.h"
#include "platform/exceptions.h"
#include "platform/system_info.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"

namespace quire {

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  move(0, 0);
  resize(624, 441);
  QFont f("Segoe UI");
  f.setPixelSize(12);
  setFont(f);
  FButton1 = new QPushButton("Design", this);  // owned by the form
  FButton1->setObjectName("Button1");
  FButton1->setGeometry(264, 304, 129, 65);
  connect(FButton1, &QPushButton::clicked, this, &TForm1::Button1Click);

  InstallReportDialogs();
  FFormComponent.SetName("Form1");

  // Table1 first: the bridge refers to it.  The destructor detaches the
  // bridge before the table goes.
  FTable1 = std::make_unique<TDbaseTable>();
  FTable1->SetName("Table1");
  FTable1->SetTableLevel(5);

  FrptDesigner1 = static_cast<TRptDesigner*>(
      FFormComponent.InsertComponent(std::make_unique<TRptDesigner>(&FFormComponent)));
  FrptDesigner1->SetName("rptDesigner1");

  FrptReport1 =
      static_cast<TRptReport*>(FFormComponent.InsertComponent(std::make_unique<TRptReport>(&FFormComponent)));
  FrptReport1->SetName("rptReport1");
  ApplyMainFormReportSettings(*FrptReport1);

  FrptDBDataset1 =
      static_cast<TRptDBDataset*>(FFormComponent.InsertComponent(std::make_unique<TRptDBDataset>(&FFormComponent)));
  FrptDBDataset1->SetName("rptDBDataset1");
  FrptDBDataset1->SetUserName("rptDBDataset1");
  FrptDBDataset1->SetDataSet(FTable1.get());
  FrptDBDataset1->SetCloseDataSource(false);
  FrptDBDataset1->SetBCDToCurrency(false);
  FrptDBDataset1->SetDataSetOptions(0);
}

TForm1::~TForm1() {
  // The bridge must not reach the table once the table is gone.
  if (FrptDBDataset1 != nullptr) FrptDBDataset1->SetDataSet(nullptr);
  if (FTable1) FTable1->Close();
}

std::string TForm1::ExecutableDir() const {
  return FExecutableDirOverride.empty() ? ExecutableDirectory() : FExecutableDirOverride;
}

void TForm1::DesignAction() {
  const std::string dir = ExecutableDir();
  // Steps 1-4: every Design action reopens the table from disk.
  FTable1->Close();
  FTable1->SetFilePath(dir);
  FTable1->SetTableName("test.dbf");
  FTable1->Open();
  if (!FTable1->Active()) Abort();  // the open was abandoned silently
  // Text stays in the table's own code page on its way to the report and
  // the designer, which turn it into UTF-8 at the screen: nothing is lost
  // to the system's ANSI code page in between.
  for (int i = 0; i < FTable1->Fields().Count(); ++i) FTable1->Fields()[i].SetTransliterate(false);

  // Steps 5-7: the template.  A missing file raises the file-open error; a
  // template that did not load has had its errors shown by the report.
  const std::string path = ExecutableDir() + "test.qrt";
  FrptReport1->SetStoreInDFM(true);
  const bool loaded = FrptReport1->LoadFromFile(path, true);
  if (!loaded || FrptReport1->LoadFailed()) Abort();

  // Step 8.
  FrptReport1->DesignReport(true, false);
}

void TForm1::Button1Click() {
  RunGuarded([this] { DesignAction(); });
}

}  // namespace quire
