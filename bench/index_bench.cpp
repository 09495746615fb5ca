// Index reading on the same 1,000,000-key single-index file (a numeric key
// over a table of 1,000,000 records), next to the peers that read it:
//   PhysicalScan   every record in file order (the walks' yardstick)
//   IndexKeyWalk   every key and record number in index order
//   IndexKeyWalkMdx  the same keys in a dBase IV multi-tag file
//   IndexWalk      every key in index order with its record
//   IndexSeek      100,000 random equal-key searches, each fetching its record
// Peers: libxbase64's NDX reader (which finds no key on 64-bit machines,
// so its rows report that) and Perl's XBase::Index, timed by its own script
// (bench/peers/xbase_index.pl) on a share of the keys.
// The table and index are generated once into the temp directory (not by
// ctest): keys are a permutation of 0..999,999, so record order and key
// order differ.
#include <benchmark/benchmark.h>

#include <xbase64/xbase64.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/key_forms.h"
#include "engine/table/dbf_file.h"
#include "support/index_writer.h"

namespace quire::bench {
namespace {

constexpr int kKeys = 1000000;
constexpr int kSeeks = 100000;

int KeyOfRecord(int RecNo) { return static_cast<int>((int64_t(RecNo - 1) * 7919) % kKeys); }

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "quire-bench-index";
    std::filesystem::create_directories(d);
    if (!std::filesystem::exists(d / "keys.ndx")) {
      std::vector<std::string> values(kKeys);
      for (int r = 1; r <= kKeys; ++r) values[static_cast<size_t>(r - 1)] = std::to_string(KeyOfRecord(r));
      test::WriteTestTable(d / "keys.dbf", 'N', 10, values);
      std::vector<uint32_t> recOfKey(kKeys);
      for (int r = 1; r <= kKeys; ++r) recOfKey[static_cast<size_t>(KeyOfRecord(r))] = static_cast<uint32_t>(r);
      test::TestIndexTag tag{"KEYS", "K", "", 'N', 8, 0, 0, 0, false, {}};
      tag.Entries.reserve(kKeys);
      for (int k = 0; k < kKeys; ++k) tag.Entries.push_back({test::DoubleKey(k), recOfKey[static_cast<size_t>(k)]});
      test::WriteTestNdx(d / "keys.ndx", tag, 1);
    }
    if (!std::filesystem::exists(d / "keys.mdx")) {
      // The same keys as a dBase IV multi-tag file (decimal keys): a shared
      // reader keeps its read-ahead while the tag's change counter holds.
      std::vector<uint32_t> recOfKey(kKeys);
      for (int r = 1; r <= kKeys; ++r) recOfKey[static_cast<size_t>(KeyOfRecord(r))] = static_cast<uint32_t>(r);
      test::TestIndexTag tag{"KEYS", "K", "", 'N', BCD_KEY_SIZE, 0x10, 0, 0, false, {}};
      tag.Entries.reserve(kKeys);
      for (int k = 0; k < kKeys; ++k) {
        std::vector<uint8_t> key(BCD_KEY_SIZE);
        EncodeBcdKey(static_cast<int32_t>(k), key.data());
        tag.Entries.push_back({std::move(key), recOfKey[static_cast<size_t>(k)]});
      }
      test::WriteTestMdx(d / "keys.mdx", 2, {tag});
    }
    return d;
  }();
  return dir;
}

std::vector<int> SeekKeys() {
  std::mt19937 rng(42);
  std::vector<int> keys(kSeeks);
  for (int& k : keys) k = static_cast<int>(rng() % kKeys);
  return keys;
}

// Shared (pfReadOnly, the default of readers: other programs may write, so
// each page load takes the index file's lock byte and compares the path) or
// with the table held exclusively (no other writer: leaves read ahead).
struct QuireIndex {
  TDbaseFile Table;
  TIndexFile Index{&Table};
  explicit QuireIndex(TPagedFileMode Mode = pfReadOnly, const char* IndexName = "keys.ndx") {
    Table.SetFileName((Dir() / "keys.dbf").string());
    Table.SetMode(Mode);
    Table.Open();
    Table.SetBufferAhead(true);
    Index.SetFileName((Dir() / IndexName).string());
    Index.Open();
    if (Index.IndexCount() > 1 || Index.SelectedIndex() < 0) Index.SelectIndex(0);
  }
};

void BM_IndexWalk_Quire(benchmark::State& state) {
  QuireIndex q(state.range(0) ? pfExclusiveOpen : pfReadOnly);
  std::vector<uint8_t> scratch(static_cast<size_t>(q.Table.RecordSize()));
  for (auto _ : state) {
    int64_t n = 0, sum = 0;
    q.Index.First();
    while (q.Index.Next()) {
      const uint8_t* rec = q.Table.RecordPointer(q.Index.PhysicalRecNo(), scratch.data());
      sum += rec[10];
      ++n;
    }
    if (n != kKeys) state.SkipWithError("walk lost keys");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// The index alone: every key and record number in index order, in the
// single-index file or (IndexKeyWalkMdx) the dBase IV multi-tag one.
void KeyWalk(benchmark::State& state, const char* IndexName) {
  QuireIndex q(state.range(0) ? pfExclusiveOpen : pfReadOnly, IndexName);
  for (auto _ : state) {
    int64_t n = 0, sum = 0;
    q.Index.First();
    while (q.Index.Next()) {
      sum += q.Index.PhysicalRecNo();
      ++n;
    }
    if (n != kKeys) state.SkipWithError("walk lost keys");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IndexKeyWalk_Quire(benchmark::State& state) { KeyWalk(state, "keys.ndx"); }
void BM_IndexKeyWalkMdx_Quire(benchmark::State& state) { KeyWalk(state, "keys.mdx"); }

void BM_PhysicalScan_Quire(benchmark::State& state) {
  QuireIndex q;
  std::vector<uint8_t> scratch(static_cast<size_t>(q.Table.RecordSize()));
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t r = 1; r <= kKeys; ++r) sum += q.Table.RecordPointer(r, scratch.data())[10];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IndexSeek_Quire(benchmark::State& state) {
  QuireIndex q(state.range(0) ? pfExclusiveOpen : pfReadOnly);
  const std::vector<int> keys = SeekKeys();
  std::vector<uint8_t> key(8), scratch(static_cast<size_t>(q.Table.RecordSize()));
  for (auto _ : state) {
    int64_t found = 0;
    for (int k : keys) {
      q.Index.NumberToKey(k, key.data());
      if (q.Index.SearchKey(key.data(), stEqual)) {
        found += q.Table.RecordPointer(q.Index.PhysicalRecNo(), scratch.data())[10] != 0;
      }
    }
    if (found != kSeeks) state.SkipWithError("seek missed");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

struct XbaseIndex {
  xbXBase X;
  xbDbf Dbf{&X};
  xbNdx Ndx{&Dbf};
  bool Ok = false;
  XbaseIndex() {
    Ok = Dbf.OpenDatabase((Dir() / "keys.dbf").c_str()) == XB_NO_ERROR &&
         Ndx.OpenIndex((Dir() / "keys.ndx").c_str()) == XB_NO_ERROR;
  }
};

void BM_IndexWalk_Xbase64(benchmark::State& state) {
  XbaseIndex x;
  if (!x.Ok) {
    state.SkipWithError("xbase64 cannot open the files");
    return;
  }
  for (auto _ : state) {
    int64_t n = 0;
    for (xbShort rc = x.Ndx.GetFirstKey(); rc == XB_NO_ERROR; rc = x.Ndx.GetNextKey()) ++n;
    if (n != kKeys) {
      state.SkipWithError(("xbase64 walked " + std::to_string(n) + " keys").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_IndexSeek_Xbase64(benchmark::State& state) {
  XbaseIndex x;
  if (!x.Ok) {
    state.SkipWithError("xbase64 cannot open the files");
    return;
  }
  const std::vector<int> keys = SeekKeys();
  for (auto _ : state) {
    int64_t found = 0;
    for (int k : keys) found += x.Ndx.FindKey(static_cast<xbDouble>(k)) == XB_FOUND;
    if (found != kSeeks) {
      state.SkipWithError(("xbase64 found " + std::to_string(found) + " keys").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

// Perl's XBase::Index (libdbd-xbase-perl) on the same file: the one peer on
// this platform that reads it (libxbase64 reads no single-index file on
// 64-bit machines).  Far slower, so it takes a share of the keys; the
// time is what the script measured of its loop, per key comparable with
// the others through items_per_second.
void PerlIndexPeer(benchmark::State& state, const char* What, int Keys) {
  const std::string command = std::string("perl ") + QUIRE_SOURCE_DIR + "/bench/peers/xbase_index.pl " + What + " " +
                              (Dir() / "keys.ndx").string() + " " + std::to_string(Keys) + " 2>&1";
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    long got = 0;
    double seconds = 0;
    const bool read = pipe && std::fscanf(pipe, "%ld %lf", &got, &seconds) == 2;
    if (pipe) pclose(pipe);
    if (!read || got != Keys) {
      state.SkipWithError("perl XBase::Index is not available or missed keys");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * Keys);
}

void BM_IndexKeyWalk_PerlXBase(benchmark::State& state) { PerlIndexPeer(state, "walk", 100000); }
void BM_IndexSeek_PerlXBase(benchmark::State& state) { PerlIndexPeer(state, "seek", 5000); }

BENCHMARK(BM_PhysicalScan_Quire)->Unit(benchmark::kMillisecond);
// Argument 0: shared, 1: the table held exclusively.
BENCHMARK(BM_IndexKeyWalk_Quire)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexKeyWalkMdx_Quire)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWalk_Quire)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWalk_Xbase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSeek_Quire)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSeek_Xbase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexKeyWalk_PerlXBase)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexSeek_PerlXBase)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quire::bench
