// 100,000 appends to a table with one index tag, side by side with
// libxbase64 on the same records:
//   IndexAppend_Quire         TDbaseFile::Insert, table open exclusively,
//                             its single-index file (listed in the .inf)
//                             kept current by the table itself
//   IndexAppendShared_Quire   the same with the table open shared (record
//                             and index locks, headers read again each time)
//   IndexAppendMdx_Quire      exclusive, a tag of the production index
//   IndexAppend_Xbase64       xbDbf::AppendRecord with an open xbNdx
// Keys 0..999 in scattered order, a hundred records each.
// Each result is checked with check after the timed run; the label says
// whether it passed.
#include <benchmark/benchmark.h>

#include <xbase64/xbase64.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/table/dbf_file.h"

namespace quire::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kAppends = 100000;

fs::path Dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / "quire-bench-index-append";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Keys 0..999, each a hundred times (libxbase64 fails its first append into
// a new single-index file with some key sequences; this one it takes).
std::string Key(int I) { return std::to_string((int64_t(I) * 7919) % 1000); }

// An empty table K N(10,0) with an empty index on K: a single-index file
// listed in its .inf, or a production index tag.
void MakeEmpty(const fs::path& Table, bool Mdx) {
  for (const char* ext : {".dbf", ".ndx", ".mdx", ".inf"}) fs::remove(fs::path(Table).replace_extension(ext));
  TDbaseFile t;
  t.SetFileName(Table.string());
  t.SetMode(pfExclusiveCreate);
  t.SetDbfVersion(xBaseIV);
  t.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  defs.Add("K", ftFloat, 10, false);
  t.FinishCreate(defs, 0);
  t.Close();
  t.SetMode(pfExclusiveOpen);
  t.Open();
  TIndexBuilder builder(t);
  if (Mdx) {
    builder.CreateTag({"K", "K", "", iuNormal, false});
  } else {
    builder.CreateIndexFile(fs::path(Table).replace_extension(".ndx").string(), {"K", "", "", iuNormal, false});
    std::ofstream(fs::path(Table).replace_extension(".inf")) << "[dBase III]\nNDX1=" << Table.stem().string() << ".ndx\n";
  }
  t.Close();
}

std::string CheckLabel(const fs::path& Table, const std::vector<std::string>& Extra = {}) {
  const std::vector<std::string> problems = CheckTable(Table.string(), Extra);
  return problems.empty() ? "check ok" : "check: " + problems.front() + " (" + std::to_string(problems.size()) + ")";
}

void AppendQuire(benchmark::State& state, bool Mdx, TPagedFileMode Mode) {
  const fs::path table = Dir() / (Mdx ? "qmdx.dbf" : "quire.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    MakeEmpty(table, Mdx);
    state.ResumeTiming();
    TDbaseFile t;
    t.SetFileName(table.string());
    t.SetMode(Mode);
    t.Open();
    if (t.IndexFileCount() != 1) {
      state.SkipWithError("the index was not attached");
      return;
    }
    std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
    for (int i = 0; i < kAppends; ++i) {
      t.InitRecord(rec.data());
      const double k = std::stod(Key(i));
      t.SetFieldData(0, ftFloat, &k, rec.data(), false);
      t.Insert(rec.data());
    }
    t.Close();
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
  state.SetLabel(CheckLabel(table));
}

void BM_IndexAppend_Quire(benchmark::State& state) { AppendQuire(state, false, pfExclusiveOpen); }
BENCHMARK(BM_IndexAppend_Quire)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexAppendShared_Quire(benchmark::State& state) { AppendQuire(state, false, pfReadWriteOpen); }
BENCHMARK(BM_IndexAppendShared_Quire)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IndexAppendMdx_Quire(benchmark::State& state) { AppendQuire(state, true, pfExclusiveOpen); }
BENCHMARK(BM_IndexAppendMdx_Quire)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexAppend_Xbase64(benchmark::State& state) {
  const fs::path table = Dir() / "xbase.dbf";
  const fs::path ndx = Dir() / "xbase.ndx";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(table);
    fs::remove(ndx);
    state.ResumeTiming();
    xbXBase x;
    xbDbf dbf(&x);
    xbSchema schema[] = {{"K", XB_NUMERIC_FLD, 10, 0}, {"", 0, 0, 0}};
    xbNdx index(&dbf);
    if (dbf.CreateDatabase(table.c_str(), schema, XB_OVERLAY) != XB_NO_ERROR ||
        index.CreateIndex(ndx.c_str(), "K", XB_NOT_UNIQUE, XB_OVERLAY) != XB_NO_ERROR) {
      state.SkipWithError("xbase64 could not create the table and index");
      return;
    }
    for (int i = 0; i < kAppends; ++i) {
      dbf.BlankRecord();
      dbf.PutField("K", Key(i).c_str());
      if (const xbShort rc = dbf.AppendRecord(); rc != XB_NO_ERROR) {
        state.SkipWithError(("xbase64 append failed: " + std::to_string(rc) + " at " + std::to_string(i)).c_str());
        return;
      }
    }
    index.CloseIndex();
    dbf.CloseDatabase();
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
  state.SetLabel(CheckLabel(table, {ndx.string()}));
}
BENCHMARK(BM_IndexAppend_Xbase64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quire::bench
