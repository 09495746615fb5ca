// Building an index over 1,000,000 keys, side by side with libxbase64's
// single-index build (CreateIndex + ReIndex) over the same table:
//   IndexBuildNdx_Quire    a single-index file on the numeric key
//   IndexBuildMdx_Quire    a tag of a new production index on it
//   IndexBuildNdx_Xbase64  libxbase64's single-index file on it
// Each result is checked with check after the timed run; the label says
// whether it passed ("check ok" or the first problem).  The table is
// generated once into the temp directory: keys are a permutation of
// 0..999,999, so record order and key order differ.
#include <benchmark/benchmark.h>

#include <xbase64/xbase64.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/table/dbf_file.h"
#include "support/index_writer.h"

namespace quire::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 1000000;

const fs::path& Dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / "quire-bench-index-build";
    fs::create_directories(d);
    if (!fs::exists(d / "keys.dbf")) {
      std::vector<std::string> values(kKeys);
      for (int r = 1; r <= kKeys; ++r)
        values[static_cast<size_t>(r - 1)] = std::to_string((int64_t(r - 1) * 7919) % kKeys);
      test::WriteTestTable(d / "keys.dbf", 'N', 10, values);
    }
    return d;
  }();
  return dir;
}

std::string CheckLabel(const std::vector<std::string>& Extra) {
  const std::vector<std::string> problems = CheckTable((Dir() / "keys.dbf").string(), Extra);
  return problems.empty() ? "check ok" : "check: " + problems.front() + " (" + std::to_string(problems.size()) + ")";
}

void BM_IndexBuildNdx_Quire(benchmark::State& state) {
  const fs::path ndx = Dir() / "quire.ndx";
  for (auto _ : state) {
    fs::remove(ndx);
    TDbaseFile table;
    table.SetFileName((Dir() / "keys.dbf").string());
    table.SetMode(pfExclusiveOpen);
    table.Open();
    TIndexBuilder builder(table);
    builder.CreateIndexFile(ndx.string(), {"K", "", "", iuNormal, false});
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel(CheckLabel({ndx.string()}));
}
BENCHMARK(BM_IndexBuildNdx_Quire)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexBuildMdx_Quire(benchmark::State& state) {
  const fs::path copy = Dir() / "mdxkeys.dbf";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Dir() / "mdxkeys.mdx");
    fs::copy_file(Dir() / "keys.dbf", copy, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    TDbaseFile table;
    table.SetFileName(copy.string());
    table.SetMode(pfExclusiveOpen);
    table.Open();
    TIndexBuilder builder(table);
    builder.CreateTag({"K", "K", "", iuNormal, false});
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  const std::vector<std::string> problems = CheckTable(copy.string());
  state.SetLabel(problems.empty() ? "check ok" : "check: " + problems.front());
}
BENCHMARK(BM_IndexBuildMdx_Quire)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexBuildNdx_Xbase64(benchmark::State& state) {
  const fs::path ndx = Dir() / "xbase.ndx";
  for (auto _ : state) {
    fs::remove(ndx);
    xbXBase x;
    xbDbf dbf(&x);
    xbNdx index(&dbf);
    if (dbf.OpenDatabase((Dir() / "keys.dbf").c_str()) != XB_NO_ERROR ||
        index.CreateIndex(ndx.c_str(), "K", XB_NOT_UNIQUE, XB_OVERLAY) != XB_NO_ERROR ||
        index.ReIndex() != XB_NO_ERROR) {
      state.SkipWithError("xbase64 could not build the index");
      return;
    }
    index.CloseIndex();
    dbf.CloseDatabase();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel(CheckLabel({ndx.string()}));
}
BENCHMARK(BM_IndexBuildNdx_Xbase64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quire::bench
