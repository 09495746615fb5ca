// The Qt side of reports over the 100,000-record sample table: the whole
// report into a PDF file, and opening the preview until its first page is
// painted (the figure that must stay under 0.5 s).  Runs offscreen.
#include <QApplication>
#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

#include "app/preview/preview_window.h"
#include "app/render/rpt_page_painter.h"
#include "bench/report_sample_table.h"
#include "engine/dataset/dbf_table.h"
#include "report/render/rpt_renderer.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_sample.h"

namespace quire::bench {
namespace {

using TSetup = TReportSampleSetup;

void BM_RenderPdf(benchmark::State& state) {
  TSetup s;
  const QString file = QString::fromStdString(ReportSampleDir() + "/out.pdf");
  int64_t records = 0;
  for (auto _ : state) {
    TRptRenderer r(*s.Report);
    ExportReportPdf(r, file);
    records += kReportRecords;
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_RenderPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// From nothing to the first page painted: renderer, window, first paint.
void BM_PreviewFirstPage(benchmark::State& state) {
  TSetup s;
  for (auto _ : state) {
    TRptPreviewWindow w(*s.Report);
    w.show();
    while (w.PageWidget()->PaintCount() == 0) QApplication::processEvents();
    state.PauseTiming();
    w.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quire::bench

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
