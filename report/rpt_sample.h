// The sample template data/test.qrt: a report over the sample table
// data/test.dbf (NAME C(20), CITY C(15), AMOUNT N(10,2), QTY N(5,0), BORN D,
// ACTIVE L) through the bridge "rptDBDataset1".  The file is written by
// SaveToFile from the report built here (quire-template sample), so it
// reads back and saves again byte for byte.
#pragma once

#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"

namespace quire {

// The sample's field names, in table order.
inline constexpr const char* kSampleFields[] = {"NAME", "CITY", "AMOUNT", "QTY", "BORN", "ACTIVE"};

// Sets up a bridge as the desktop tool's rptDBDataset1: its name and user
// name "rptDBDataset1", CloseDataSource false.
void SetupSampleBridge(TRptDBDataset& Bridge);

// Replaces Report's contents by the sample: the main form's report
// settings, a report title, a page header with a caption per field and a
// master data band over Bridge with a memo per field.  Bridge must be a
// component of Report's owner (so that references to it are written by
// name).
void BuildSampleReport(TRptReport& Report, TRptDBDataset& Bridge);

}  // namespace quire
