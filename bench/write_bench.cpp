// Writing: appends through the engine against plain buffered writes of the
// same bytes (fwrite), and memo values written and read back.
//
//   BM_FwriteTable/1000000     header + 1,000,000 record images, fwrite
//   BM_EngineAppendExclusive   the same records through TDbaseFile::Insert,
//                              exclusive, in a batch (write-behind buffer)
//   BM_FwriteTable/100000      header + 100,000 record images, fwrite
//   BM_EngineAppendShared      100,000 records through the shared append
//                              (append lock, size, record lock, record
//                              with end-of-file byte, count per record;
//                              the header is not read again while the
//                              size is where the last append left it)
//   BM_EngineAppendSharedTwo   the same records appended by two openers of
//                              the table in turn, so every append reads
//                              the header again (the other appended since)
//   BM_EngineAppendSharedBatch 1,000,000 records through the shared
//                              InsertBatch, in runs of kAppendRunRecords
//                              (one append lock, header read and count
//                              write per run)
//   BM_EngineAppendExclusiveBatch the same, exclusive
//   BM_FwriteMemos             100,000 values of mixed sizes, fwrite then
//                              fread, as the reference
//   BM_EngineMemos             the same values through TMemoFile::WriteMemo,
//                              then ReadMemo of each
//
// Record images are encoded once before the timed part (a ring of 1,000
// distinct records), so the figures compare the write paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/table/dbf_file.h"
#include "platform/streams.h"

namespace quire::bench {
namespace {

constexpr int kRing = 1000;

std::string PathOf(const char* name) { return BenchDir() + "/" + name; }

void DefineFields(TDbaseFieldDefs& defs, bool memo) {
  defs.SetDbfVersion(xBaseV);
  struct F {
    const char* name;
    char type;
    int size, dec;
  };
  const F fields[] = {{"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 12, 2},
                      {"QTY", 'N', 6, 0},   {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0}};
  for (const F& f : fields) {
    TDbaseFieldDef* d = defs.AddFieldDef();
    d->SetFieldName(f.name);
    d->SetNativeFieldType(f.type);
    d->SetSize(f.size);
    d->SetPrecision(f.dec);
  }
  if (memo) {
    TDbaseFieldDef* d = defs.AddFieldDef();
    d->SetFieldName("NOTES");
    d->SetNativeFieldType('M');
  }
}

// Creates the table and leaves it open in Mode (exclusive or shared).
std::unique_ptr<TDbaseFile> NewTable(const std::string& path, bool memo, TPagedFileMode mode) {
  std::filesystem::remove(path);
  {
    TDbaseFile t;
    t.SetFileName(path);
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseV);
    t.Open();
    TDbaseFieldDefs defs;
    DefineFields(defs, memo);
    t.FinishCreate(defs, 0);
    t.Close();
  }
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(path);
  t->SetMode(mode);
  t->Open();
  t->UpdateLock();
  return t;
}

// kRing encoded record images of the table, and its header bytes.
struct Images {
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> header;
};

const Images& RecordImages() {
  static Images images = [] {
    Images im;
    auto t = NewTable(PathOf("images.dbf"), false, pfExclusiveOpen);
    for (int i = 0; i < kRing; ++i) {
      std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
      t->InitRecord(rec.data());
      const std::string name = "Name " + std::to_string(i), city = "City " + std::to_string(i % 97);
      const double amount = i * 1.25;
      const int64_t qty = i % 1000;
      const TDateTime born = 30000 + i;
      const int16_t ok = i & 1;
      t->SetFieldData(0, ftString, name.c_str(), rec.data(), false);
      t->SetFieldData(1, ftString, city.c_str(), rec.data(), false);
      t->SetFieldData(2, ftFloat, &amount, rec.data(), false);
      t->SetFieldData(3, ftLargeint, &qty, rec.data(), false);
      t->SetFieldData(4, ftDate, &born, rec.data(), false);
      t->SetFieldData(5, ftBoolean, &ok, rec.data(), false);
      im.records.push_back(std::move(rec));
    }
    im.header.assign(t->Header(), t->Header() + t->HeaderSize());
    return im;
  }();
  return images;
}

void BM_FwriteTable(benchmark::State& state) {
  const Images& im = RecordImages();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::FILE* f = std::fopen(PathOf("plain.dbf").c_str(), "wb");
    std::fwrite(im.header.data(), 1, im.header.size(), f);
    for (int64_t i = 0; i < n; ++i) {
      const auto& r = im.records[static_cast<size_t>(i % kRing)];
      std::fwrite(r.data(), 1, r.size(), f);
    }
    std::fputc(0x1A, f);
    std::fclose(f);
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_FwriteTable)->Arg(1000000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineAppendExclusive(benchmark::State& state) {
  const Images& im = RecordImages();
  const int64_t n = state.range(0);
  std::vector<uint8_t> rec(im.records[0].size());
  for (auto _ : state) {
    auto t = NewTable(PathOf("excl.dbf"), false, pfExclusiveOpen);
    t->BatchStart();
    for (int64_t i = 0; i < n; ++i) {
      rec = im.records[static_cast<size_t>(i % kRing)];
      t->Insert(rec.data());
    }
    t->BatchFinish();
    t->Close();
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_EngineAppendExclusive)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineAppendShared(benchmark::State& state) {
  const Images& im = RecordImages();
  const int64_t n = state.range(0);
  std::vector<uint8_t> rec(im.records[0].size());
  for (auto _ : state) {
    auto t = NewTable(PathOf("shared.dbf"), false, pfReadWriteOpen);
    for (int64_t i = 0; i < n; ++i) {
      rec = im.records[static_cast<size_t>(i % kRing)];
      t->Insert(rec.data());
    }
    t->Close();
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_EngineAppendShared)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineAppendSharedTwo(benchmark::State& state) {
  const Images& im = RecordImages();
  const int64_t n = state.range(0);
  std::vector<uint8_t> rec(im.records[0].size());
  for (auto _ : state) {
    auto a = NewTable(PathOf("shared2.dbf"), false, pfReadWriteOpen);
    TDbaseFile b;
    b.SetFileName(PathOf("shared2.dbf"));
    b.SetMode(pfReadWriteOpen);
    b.Open();
    b.UpdateLock();
    for (int64_t i = 0; i < n; ++i) {
      rec = im.records[static_cast<size_t>(i % kRing)];
      (i % 2 == 0 ? *a : b).Insert(rec.data());
    }
    b.Close();
    a->Close();
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_EngineAppendSharedTwo)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void AppendInRuns(benchmark::State& state, TPagedFileMode mode, const char* name) {
  const Images& im = RecordImages();
  const int64_t n = state.range(0);
  const size_t size = im.records[0].size();
  const int32_t run = TDbaseFile::kAppendRunRecords;
  std::vector<uint8_t> records(size * static_cast<size_t>(run));
  for (auto _ : state) {
    auto t = NewTable(PathOf(name), false, mode);
    for (int64_t i = 0; i < n;) {
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(run, n - i));
      for (int32_t k = 0; k < count; ++k)
        std::memcpy(records.data() + size * static_cast<size_t>(k), im.records[static_cast<size_t>((i + k) % kRing)].data(), size);
      t->InsertBatch(records.data(), count);
      i += count;
    }
    t->Close();
  }
  state.counters["records"] = static_cast<double>(n);
}

void BM_EngineAppendSharedBatch(benchmark::State& state) { AppendInRuns(state, pfReadWriteOpen, "sharedrun.dbf"); }
BENCHMARK(BM_EngineAppendSharedBatch)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineAppendExclusiveBatch(benchmark::State& state) { AppendInRuns(state, pfExclusiveOpen, "exclrun.dbf"); }
BENCHMARK(BM_EngineAppendExclusiveBatch)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Mixed sizes: mostly short values, some of a few blocks, a few large ones.
const std::vector<std::string>& MemoValues() {
  static std::vector<std::string> values = [] {
    std::vector<std::string> v;
    uint32_t seed = 12345;
    for (int i = 0; i < 100000; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 8) % 100;
      const size_t size = r < 70 ? 10 + r * 3 : r < 97 ? 500 + r * 40 : 20000 + r * 100;
      v.emplace_back(size, static_cast<char>('a' + i % 26));
    }
    return v;
  }();
  return values;
}

void BM_FwriteMemos(benchmark::State& state) {
  const auto& values = MemoValues();
  std::vector<char> back;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(PathOf("plain.memo").c_str(), "w+b");
    for (const auto& v : values) std::fwrite(v.data(), 1, v.size(), f);
    std::fflush(f);
    std::rewind(f);
    for (const auto& v : values) {
      back.resize(v.size());
      bytes += static_cast<int64_t>(std::fread(back.data(), 1, v.size(), f));
    }
    std::fclose(f);
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_FwriteMemos)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineMemos(benchmark::State& state) {
  const auto& values = MemoValues();
  std::vector<int32_t> blocks(values.size());
  int64_t bytes = 0;
  for (auto _ : state) {
    auto t = NewTable(PathOf("memo.dbf"), true, pfExclusiveOpen);
    TMemoFile* memo = t->MemoFile();
    for (size_t i = 0; i < values.size(); ++i) {
      TMemoryStream s;
      s.Write(values[i].data(), static_cast<int64_t>(values[i].size()));
      blocks[i] = 0;
      memo->WriteMemo(blocks[i], 0, s);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      TMemoryStream s;
      memo->ReadMemo(blocks[i], s);
      bytes += s.Size();
      if (s.Size() != static_cast<int64_t>(values[i].size())) state.SkipWithError("memo value changed");
    }
    t->Close();
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_EngineMemos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quire::bench
