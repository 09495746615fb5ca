// Scans of the 1,000,000-record table through the table dataset
// (TDbaseTable): First, Next to Eof, every field read with its typed
// accessor (text by AsString, or by AsStringView, which views the record
// where no translation applies); and the same walk with a filter, against
// the unfiltered one.  BM_EngineScanInPlace (scan_bench.cpp) is the figure
// to compare with, BM_ShapelibScan the peer's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/dataset/dbf_table.h"

namespace quire::bench {
namespace {

enum class TTextAccess { String, View };

// Reads every field of every record the dataset shows with the accessor of
// its type; returns the number of records.
long WalkAllFields(TDbaseTable& t, double& acc, size_t& chars, TTextAccess textAccess) {
  std::vector<TField*> text, floats, integers, dates, logicals;
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField* f = &t.Fields()[i];
    switch (f->DataType()) {
      case ftString: text.push_back(f); break;
      case ftFloat: floats.push_back(f); break;
      case ftSmallint:
      case ftInteger:
      case ftLargeint: integers.push_back(f); break;
      case ftDate:
      case ftDateTime: dates.push_back(f); break;
      case ftBoolean: logicals.push_back(f); break;
      default: break;
    }
  }
  long records = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++records;
    if (textAccess == TTextAccess::View)
      for (TField* f : text) chars += f->AsStringView().size();
    else
      for (TField* f : text) chars += f->AsString().size();
    for (TField* f : floats) acc += f->AsFloat();
    for (TField* f : integers) acc += static_cast<double>(f->AsLargeInt());
    for (TField* f : dates) acc += f->AsDateTime();
    for (TField* f : logicals) chars += f->AsBoolean() ? 1 : 0;
  }
  return records;
}

// Exclusive: the table file reads ahead in 64 KiB blocks, as BM_EngineScan
// does.  A shared open (read-only included) reads ahead too, under the
// sharing rules (TPagedFile::SetSharedReadAhead): BM_DatasetScanShared;
// BM_DatasetScanSharedRecordByRecord reads every record from the file, as
// shared opens did before.
void Scan(benchmark::State& state, const char* filter, bool exclusive = true, bool recordByRecord = false,
          TTextAccess textAccess = TTextAccess::String) {
  const std::string& path = ScanTablePath();
  long records = 0;
  for (auto _ : state) {
    TDbaseTable t;
    t.SetTableName(path);
    t.SetReadOnly(!exclusive);
    t.SetExclusive(exclusive);
    t.Open();
    if (recordByRecord) t.DbfFile()->SetSharedReadAhead(false);
    if (filter) {
      t.SetFilter(filter);
      t.SetFiltered(true);
    }
    double acc = 0;
    size_t chars = 0;
    records = WalkAllFields(t, acc, chars, textAccess);
    t.Close();
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["records"] = kScanRecords;
  state.counters["shown"] = static_cast<double>(records);
}

void BM_DatasetScan(benchmark::State& state) { Scan(state, nullptr); }
BENCHMARK(BM_DatasetScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DatasetScanShared(benchmark::State& state) { Scan(state, nullptr, false); }
BENCHMARK(BM_DatasetScanShared)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DatasetScanSharedRecordByRecord(benchmark::State& state) { Scan(state, nullptr, false, true); }
BENCHMARK(BM_DatasetScanSharedRecordByRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

// Text read as views (AsStringView) instead of strings.
void BM_DatasetScanViews(benchmark::State& state) { Scan(state, nullptr, true, false, TTextAccess::View); }
BENCHMARK(BM_DatasetScanViews)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DatasetScanSharedViews(benchmark::State& state) { Scan(state, nullptr, false, false, TTextAccess::View); }
BENCHMARK(BM_DatasetScanSharedViews)->Unit(benchmark::kMillisecond)->Iterations(3);

// The filter is evaluated on every record; the evaluation allocates nothing
// per record (tests/engine/dataset/dbf_table_test.cpp checks that).
void BM_DatasetFilteredScan(benchmark::State& state) { Scan(state, "UPPER(NAME) = 'SMITH' AND AMOUNT > 100"); }
BENCHMARK(BM_DatasetFilteredScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// The names are "SMITH 123" and the like: "=" matches them with a pattern.
void BM_DatasetFilteredScanMatching(benchmark::State& state) {
  Scan(state, "UPPER(NAME) = 'SMITH*' AND AMOUNT > 100");
}
BENCHMARK(BM_DatasetFilteredScanMatching)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quire::bench
