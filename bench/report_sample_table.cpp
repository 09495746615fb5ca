/*
 * Builds a sample report setup on a hand-written dBase table. On first use, ReportSampleDir
 * creates a private temp directory and fills it with kReportRecords records and a copy of the
 * test.qrt template; the directory is deleted at program exit. TReportSampleSetup then adds a
 * dataset bridge and a report to a form, points the table at that directory, binds the bridge to
 * the table, and loads the template.
 */
#include "bench/report_sample_table.h"

#include "report/rpt_sample.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace quire::bench {

namespace {

// Creates a unique directory on construction and throws if mkdtemp fails; the destructor removes
// the tree and ignores errors through error_code.
struct TDir {
  std::string Path;
  TDir() {
    char templ[] = "/tmp/quire-report-bench-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
    Path = templ;
  }
  ~TDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

// Cuts s to width, then pads with spaces to the left (right) or right (left); "12.50" at width 10
// right becomes five spaces and "12.50".
void Put(std::vector<uint8_t>& b, const std::string& s, size_t width, bool right) {
  std::string v = s.substr(0, width);
  std::string pad(width - v.size(), ' ');
  const std::string f = right ? pad + v : v + pad;
  b.insert(b.end(), f.begin(), f.end());
}

void Write(const std::string& Dir) {
  struct F {
    const char* name;
    char type;
    uint8_t size, dec;
  };
  const F fields[] = {{"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 10, 2},
                      {"QTY", 'N', 5, 0},   {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}};
  const char* names[] = {"Ada Lovelace", "J\xFCrgen M\xFCller", "Grace Hopper", "Zo\xEB \xC5ngstr\xF6m",
                         "Alan Turing",  "Fran\xE7ois C\xF4t\xE9"};
  const char* cities[] = {"London", "M\xFCnchen", "New York", "G\xF6teborg", "Manchester", "Montr\xE9" "al"};
  // One flag byte plus the six field widths gives 60; the header is 32 bytes, 6 descriptors of 32,
  // and 1 terminator byte, 225 in all.
  const uint16_t recordSize = 1 + 20 + 15 + 10 + 5 + 8 + 1;
  const uint16_t headerSize = 32 + 32 * 6 + 1;
  std::vector<uint8_t> b(32, 0);
  b[0] = 0x03;
  b[1] = 126, b[2] = 12, b[3] = 12;
  const uint32_t n = kReportRecords;
  std::memcpy(&b[4], &n, 4);
  std::memcpy(&b[8], &headerSize, 2);
  std::memcpy(&b[10], &recordSize, 2);
  b[29] = 0x57;
  for (const F& f : fields) {
    uint8_t d[32] = {};
    std::strncpy(reinterpret_cast<char*>(d), f.name, 11);
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = f.size;
    d[17] = f.dec;
    b.insert(b.end(), d, d + 32);
  }
  b.push_back(0x0D);
  b.reserve(b.size() + static_cast<size_t>(n) * recordSize + 1);
  char buf[64];
  for (uint32_t i = 0; i < n; ++i) {
    b.push_back(' ');
    Put(b, std::string(names[i % 6]) + " " + std::to_string(i), 20, false);
    Put(b, cities[i % 6], 15, false);
    // AMOUNT wraps below 9000: i=100 gives 13725 − 9000 = 4725.00.
    std::snprintf(buf, sizeof buf, "%.2f", (i * 137.25) - static_cast<double>(static_cast<int>(i * 137.25 / 9000)) * 9000);
    Put(b, buf, 10, true);
    Put(b, std::to_string((i * 7) % 400), 5, true);
    // BORN as YYYYMMDD; i=100 gives 19000525, and days stop at 28, so every date is valid.
    std::snprintf(buf, sizeof buf, "%04u%02u%02u", 1900 + (i * 3) % 100, 1 + i % 12, 1 + (i * 5) % 28);
    Put(b, buf, 8, false);
    b.push_back("TF?"[i % 3]);
  }
  b.push_back(0x1A);
  std::ofstream(Dir + "/test.dbf", std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                           static_cast<std::streamsize>(b.size()));
  std::filesystem::copy_file(std::string(QUIRE_SOURCE_DIR) + "/data/test.qrt", Dir + "/test.qrt");
}

}  // namespace

const std::string& ReportSampleDir() {
  static TDir dir;
  // Write runs on the first call only, after dir exists.
  static const bool written = (Write(dir.Path), true);
  (void)written;
  return dir.Path;
}

TReportSampleSetup::TReportSampleSetup() {
  Form.SetName("Form1");
  // Form takes ownership; the cast recovers the typed pointer.
  Bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
  SetupSampleBridge(*Bridge);
  Report = static_cast<TRptReport*>(Form.InsertComponent(std::make_unique<TRptReport>(&Form)));
  Report->OnShowError = [](const std::string&, const std::string&) {};
  Table.SetFilePath(ReportSampleDir());
  Table.SetTableName("test.dbf");
  Table.SetReadOnly(true);
  Table.SetExclusive(true);
  Bridge->SetDataSet(&Table);
  Report->LoadFromFile(ReportSampleDir() + "/test.qrt", true);
}

// Clears the bridge's pointer to Table.
TReportSampleSetup::~TReportSampleSetup() { Bridge->SetDataSet(nullptr); }

}  // namespace quire::bench
