// The sample report over a copy of the sample table, as the tool's form
// holds it: shared by the designer's Qt Test suites.
#pragma once

#include <filesystem>
#include <memory>

#include "app/rpt_designer.h"
#include "engine/dataset/dbf_table.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"

namespace quire {

// The sample report over a copy of the sample table, owned as the tool's
// form owns them.
struct TSampleSetup {
  test::TempDir Dir;
  TDbaseTable Table;
  TComponent Form;
  TRptDesigner* Designer;
  TRptReport* Report;
  TRptDBDataset* Bridge;

  TSampleSetup() {
    std::filesystem::copy_file(test::SourceDir() / "data/test.dbf", Dir / "test.dbf");
    std::filesystem::copy_file(test::SourceDir() / "data/test.qrt", Dir / "test.qrt");
    Table.SetFilePath(Dir.Path().string());
    Table.SetTableName("test.dbf");
    Form.SetName("Form1");
    Designer = static_cast<TRptDesigner*>(Form.InsertComponent(std::make_unique<TRptDesigner>(&Form)));
    Report = static_cast<TRptReport*>(Form.InsertComponent(std::make_unique<TRptReport>(&Form)));
    Report->SetName("rptReport1");
    Bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
    SetupSampleBridge(*Bridge);
    Bridge->SetDataSet(&Table);
    Report->LoadFromFile((Dir / "test.qrt").string(), true);
  }
  ~TSampleSetup() { Bridge->SetDataSet(nullptr); }
  TRptMemoView* Memo(const char* Name) { return dynamic_cast<TRptMemoView*>(Report->FindObject(Name)); }
};

}  // namespace quire
