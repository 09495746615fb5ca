// The dataset's Locate through an index next to the linear search it
// replaces, on a table of 100,000 records with a numeric single-index file
// (keys a permutation of the record numbers, so index order and file order
// differ):
//   DatasetLocate_Index    random equal-key Locates with the index active
//                          (each candidate read and checked)
//   DatasetLocate_Linear   the same Locates in physical order without a
//                          usable index: a scan from the first record
//   DatasetSearchKey       SearchKey on the same keys (no record check)
// The peer (libxbase64's key search on a file of this shape) is in
// index_bench.cpp's IndexSeek.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "support/index_writer.h"

namespace quire::bench {
namespace {

constexpr int kRecords = 100000;

int KeyOfRecord(int RecNo) { return static_cast<int>((int64_t(RecNo - 1) * 7919) % kRecords); }

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "quire-bench-locate";
    std::filesystem::create_directories(d);
    if (!std::filesystem::exists(d / "keys.ndx")) {
      std::vector<std::string> values(kRecords);
      for (int r = 1; r <= kRecords; ++r) values[static_cast<size_t>(r - 1)] = std::to_string(KeyOfRecord(r));
      test::WriteTestTable(d / "keys.dbf", 'N', 10, values);
      std::vector<uint32_t> recOfKey(kRecords);
      for (int r = 1; r <= kRecords; ++r) recOfKey[static_cast<size_t>(KeyOfRecord(r))] = static_cast<uint32_t>(r);
      test::TestIndexTag tag{"KEYS", "K", "", 'N', 8, 0, 0, 0, false, {}};
      for (int k = 0; k < kRecords; ++k) tag.Entries.push_back({test::DoubleKey(k), recOfKey[static_cast<size_t>(k)]});
      test::WriteTestNdx(d / "keys.ndx", tag, 1);
    }
    return d;
  }();
  return dir;
}

std::vector<int> Probes(int Count) {
  std::mt19937 rng(42);
  std::vector<int> keys(static_cast<size_t>(Count));
  for (int& k : keys) k = static_cast<int>(rng() % kRecords);
  return keys;
}

void Open(TDbaseTable& T, const char* IndexName) {
  T.SetTableName((Dir() / "keys.dbf").string());
  T.SetReadOnly(true);
  T.SetIndexName(IndexName);
  T.Open();
}

void BM_DatasetLocate_Index(benchmark::State& state) {
  TDbaseTable t;
  Open(t, "keys.ndx");
  const std::vector<int> probes = Probes(1000);
  for (auto _ : state) {
    int found = 0;
    for (int k : probes) found += t.Locate("K", TVariant(k), 0);
    if (found != static_cast<int>(probes.size())) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_DatasetLocate_Index)->Unit(benchmark::kMillisecond);

void BM_DatasetLocate_Linear(benchmark::State& state) {
  TDbaseTable t;
  Open(t, "");
  const std::vector<int> probes = Probes(20);
  for (auto _ : state) {
    int found = 0;
    for (int k : probes) found += t.Locate("K", TVariant(k), 0);
    if (found != static_cast<int>(probes.size())) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_DatasetLocate_Linear)->Unit(benchmark::kMillisecond);

void BM_DatasetSearchKey(benchmark::State& state) {
  TDbaseTable t;
  Open(t, "keys.ndx");
  const std::vector<int> probes = Probes(1000);
  for (auto _ : state) {
    int found = 0;
    for (int k : probes) found += t.SearchKey(TVariant(k), stEqual);
    if (found != static_cast<int>(probes.size())) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_DatasetSearchKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quire::bench
