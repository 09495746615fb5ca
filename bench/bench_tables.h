// Tables the benchmarks work on, generated once per run in a temporary
// directory that is removed at exit.
#pragma once

#include <string>

namespace quire::bench {

// Number of records in the big scan table.
inline constexpr int kScanRecords = 1000000;

// A dBase V table of kScanRecords records and ten fields:
//   NAME C(20), CITY C(15), CODE C(8), AMOUNT N(12,2), PRICE N(10,3),
//   QTY N(6,0), COUNT N(9,0), BORN D, SEEN D, OK L
// written with plain buffered writes.  Returns its path.
const std::string& ScanTablePath();

// The directory the benchmark tables live in.
const std::string& BenchDir();

}  // namespace quire::bench
