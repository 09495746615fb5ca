// Report templates of 10,000 objects: saving, loading, and the XML reading
// alone next to libxml2's tree parser on the same bytes.
//
// The template: a report page with 100 master data bands of 99 memo views
// each (10,000 bands and views, about 2.5 MB of XML), every memo with a
// field reference, a font, a frame and a data binding.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <memory>
#include <string>

#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "report/xml_document.h"

namespace quire::bench {
namespace {

// With 100 bands of 99 memos each, the template holds 100 × (99 + 1) = 10,000 objects, which is
// the "objects" counter reported by the save and load benchmarks.
constexpr int kBands = 100;
constexpr int kMemosPerBand = 99;

// Builds the large report once. Text keeps the XML saved from it, and the load and parse
// benchmarks all read those same bytes.
struct TTemplateFixture {
  TComponent Form;
  TRptReport* Report = nullptr;
  TRptDBDataset* Bridge = nullptr;
  std::string Text;

  TTemplateFixture() {
    Form.SetName("Form1");
    Bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
    SetupSampleBridge(*Bridge);
    Report = static_cast<TRptReport*>(Form.InsertComponent(std::make_unique<TRptReport>(&Form)));
    // An empty handler means errors are not shown. BM_TemplateLoad reads Errors() instead.
    Report->OnShowError = [](const std::string&, const std::string&) {};
    ApplyMainFormReportSettings(*Report);
    // The bridge has to be set up and added to the report before the loop, because every band and
    // memo below binds to it.
    Report->AddDataSet(Bridge);
    TRptReportPage* page = Report->Pages(0);
    // n counts memos across all bands, so names run Memo1 to Memo9900 and stay unique in the
    // report.
    int n = 0;
    for (int b = 0; b < kBands; ++b) {
      auto band = std::make_unique<TRptMasterData>(page);
      TRptMasterData* md = band.get();
      // The report owns each object through InsertComponent, and the page or band is only its
      // parent. The raw pointer is taken before the unique_ptr is moved.
      Report->InsertComponent(std::move(band));
      md->SetParent(page);
      md->SetName("MasterData" + std::to_string(b + 1));
      md->SetTop(20.0 * b);
      md->SetHeight(18.9);
      md->SetDataSet(Bridge);
      for (int m = 0; m < kMemosPerBand; ++m) {
        auto memo = std::make_unique<TRptMemoView>(md);
        TRptMemoView* v = memo.get();
        Report->InsertComponent(std::move(memo));
        v->SetParent(md);
        v->SetName("Memo" + std::to_string(++n));
        v->SetLeft(3.5 * m);
        v->SetWidth(52.9133858267717);
        v->SetHeight(18.9);
        v->SetDataSet(Bridge);
        // Fields cycle through the six sample fields, so memo m = 7 uses kSampleFields[1]. Font
        // style alternates with m % 2 and frame type cycles with m % 16.
        v->SetDataField(kSampleFields[m % 6]);
        v->SetText(FieldReferenceText("rptDBDataset1", kSampleFields[m % 6]));
        v->Font()->SetStyle(m % 2);
        v->Frame()->SetTyp(m % 16);
      }
    }
    // Saved once, these bytes are the input every load and parse iteration uses. Their length also
    // sets the bytes-processed figure.
    TMemoryStream s;
    Report->SaveToStream(s);
    Text.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  }
};

// Built on first call, before any timed loop, so the 10,000-object build never counts in a
// measurement.
TTemplateFixture& Fixture() {
  static TTemplateFixture f;
  return f;
}

// Clearing, writing and rewinding gives every iteration a fresh copy that is read from position 0.
void FillStream(TMemoryStream& S, const std::string& Text) {
  S.Clear();
  S.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  S.SetPosition(0);
}

void BM_TemplateSave(benchmark::State& state) {
  TTemplateFixture& f = Fixture();
  for (auto _ : state) {
    TMemoryStream s;
    f.Report->SaveToStream(s);
    benchmark::DoNotOptimize(s.Size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.Text.size()));
  state.counters["objects"] = kBands * (kMemosPerBand + 1);
}
BENCHMARK(BM_TemplateSave)->Unit(benchmark::kMillisecond);

void BM_TemplateLoad(benchmark::State& state) {
  TTemplateFixture& f = Fixture();
  // A separate form and report receive the load, so the fixture's report, which BM_TemplateSave
  // saves, is never touched.
  TComponent form;
  auto* bridge = static_cast<TRptDBDataset*>(form.InsertComponent(std::make_unique<TRptDBDataset>(&form)));
  SetupSampleBridge(*bridge);
  auto* report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
  report->OnShowError = [](const std::string&, const std::string&) {};
  TMemoryStream s;
  for (auto _ : state) {
    FillStream(s, f.Text);
    report->LoadFromStream(s);
    // Marks the run as failed with the first error the load recorded.
    if (!report->Errors().empty()) state.SkipWithError(report->Errors().begin()->c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.Text.size()));
  state.counters["objects"] = kBands * (kMemosPerBand + 1);
}
BENCHMARK(BM_TemplateLoad)->Unit(benchmark::kMillisecond);

// The element tree alone (no objects).
void BM_TemplateXMLRead(benchmark::State& state) {
  TTemplateFixture& f = Fixture();
  TMemoryStream s;
  for (auto _ : state) {
    FillStream(s, f.Text);
    TRptXMLDocument doc;
    doc.LoadFromStream(s);
    benchmark::DoNotOptimize(doc.Root()->Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.Text.size()));
}
BENCHMARK(BM_TemplateXMLRead)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadMemory(benchmark::State& state) {
  TTemplateFixture& f = Fixture();
  for (auto _ : state) {
    // XML_PARSE_NONET stops libxml2 from fetching anything over the network. "t.qrt" serves only
    // as the document's base name.
    xmlDocPtr doc = xmlReadMemory(f.Text.data(), static_cast<int>(f.Text.size()), "t.qrt", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("libxml2 refused the template");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.Text.size()));
}
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);

// Both parsers on the same bytes in each iteration; "ratio" is our time over
// libxml2's (below 1: faster than libxml2).
void BM_TemplateXMLReadVsLibxml2(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  TTemplateFixture& f = Fixture();
  TMemoryStream s;
  // Seconds are summed over all iterations, then divided by the iteration count to give
  // milliseconds per parse.
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    FillStream(s, f.Text);
    auto t0 = Clock::now();
    {
      TRptXMLDocument doc;
      doc.LoadFromStream(s);
      benchmark::DoNotOptimize(doc.Root()->Count());
    }
    auto t1 = Clock::now();
    xmlDocPtr doc = xmlReadMemory(f.Text.data(), static_cast<int>(f.Text.size()), "t.qrt", nullptr, XML_PARSE_NONET);
    xmlFreeDoc(doc);
    auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["quire_ms"] = ours * 1000 / static_cast<double>(state.iterations());
  state.counters["libxml2_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
  // For example, 0.8 s against 1.0 s gives a ratio of 0.8. A zero libxml2 total yields 0 rather
  // than a division by zero.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_TemplateXMLReadVsLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quire::bench
