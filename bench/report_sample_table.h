// The sample report's table grown to many records, for the report
// benchmarks (bench/render_bench.cpp and, with the desktop tool,
// bench/app/report_app_bench.cpp).
#pragma once

#include <string>

#include "engine/dataset/dbf_table.h"
#include "platform/persistent.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"

namespace quire::bench {

// Records of the big sample table.
inline constexpr int kReportRecords = 100000;

// The directory of a table with the sample's layout (NAME C(20), CITY
// C(15), AMOUNT N(10,2), QTY N(5,0), BORN D, ACTIVE L; dBase V, code page
// 1252) and kReportRecords records, written once per run: "test.dbf" in
// the returned directory, beside a copy of the sample template "test.qrt".
const std::string& ReportSampleDir();

// The sample template over that table, as the desktop tool sets it up: a
// form holding the dataset bridge and the report, the table opened
// read-only and exclusively.
struct TReportSampleSetup {
  TComponent Form;
  TDbaseTable Table;
  TRptDBDataset* Bridge = nullptr;
  TRptReport* Report = nullptr;
  TReportSampleSetup();
  ~TReportSampleSetup();
};

}  // namespace quire::bench
