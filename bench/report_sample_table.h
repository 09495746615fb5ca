// The sample report's table grown to many records, for the report
// benchmarks (bench/render_bench.cpp and, with the desktop tool,
// bench/app/report_app_bench.cpp).
#pragma once

#include <string>

namespace quire::bench {

// Records of the big sample table.
inline constexpr int kReportRecords = 100000;

// The directory of a table with the sample's layout (NAME C(20), CITY
// C(15), AMOUNT N(10,2), QTY N(5,0), BORN D, ACTIVE L; dBase V, code page
// 1252) and kReportRecords records, written once per run: "test.dbf" in
// the returned directory, beside a copy of the sample template "test.qrt".
const std::string& ReportSampleDir();

}  // namespace quire::bench
