// Rendering the sample template over a 100,000-record table to primitives,
// next to plain scans of the same table: through the table dataset alone,
// and through the report's dataset bridge reading each field's text as a
// report prints it.  Figures are records per second; the render's share of
// the bridge scan's speed is the cost of layout and memo text.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/report_sample_table.h"
#include "engine/dataset/dbf_table.h"
#include "report/render/rpt_renderer.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_sample.h"

namespace quire::bench {
namespace {

const char* const kFields[] = {"NAME", "CITY", "AMOUNT", "QTY", "BORN", "ACTIVE"};

using TSetup = TReportSampleSetup;

void BM_ReportTableScan(benchmark::State& state) {
  TSetup s;
  s.Table.Open();
  int64_t records = 0;
  size_t chars = 0;
  for (auto _ : state) {
    for (s.Table.First(); !s.Table.Eof(); s.Table.Next()) {
      ++records;
      for (int i = 0; i < s.Table.FieldCount(); ++i) chars += s.Table.Fields()[i].AsString().size();
    }
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_ReportTableScan)->Unit(benchmark::kMillisecond);

void BM_ReportBridgeScan(benchmark::State& state) {
  TSetup s;
  int64_t records = 0;
  size_t chars = 0;
  for (auto _ : state) {
    s.Bridge->Initialize();
    for (s.Bridge->First(); !s.Bridge->Eof(); s.Bridge->Next()) {
      ++records;
      for (const char* f : kFields) chars += DataTextToUtf8(s.Bridge->DisplayText(f)).size();
    }
    s.Bridge->Finalize();
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_ReportBridgeScan)->Unit(benchmark::kMillisecond);

// Every page filled, in order.
void BM_RenderPrimitives(benchmark::State& state) {
  TSetup s;
  int64_t records = 0;
  size_t items = 0;
  int pages = 0;
  for (auto _ : state) {
    TRptRenderer r(*s.Report);
    for (int i = 0; r.HasPage(i); ++i) {
      const TRptRenderedPage& p = r.Page(i);
      items += p.Items.size();
      pages = i + 1;
    }
    records += kReportRecords;
  }
  benchmark::DoNotOptimize(items);
  state.SetItemsProcessed(records);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_RenderPrimitives)->Unit(benchmark::kMillisecond);

// Page count only: the layout steps through records without filling pages.
void BM_RenderLayoutOnly(benchmark::State& state) {
  TSetup s;
  int64_t records = 0;
  for (auto _ : state) {
    TRptRenderer r(*s.Report);
    benchmark::DoNotOptimize(r.PageCount());
    records += kReportRecords;
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_RenderLayoutOnly)->Unit(benchmark::kMillisecond);

// The first page of a fresh renderer (what a preview shows first).
void BM_RenderFirstPage(benchmark::State& state) {
  TSetup s;
  for (auto _ : state) {
    TRptRenderer r(*s.Report);
    benchmark::DoNotOptimize(r.Page(0).Items.size());
  }
}
BENCHMARK(BM_RenderFirstPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quire::bench
