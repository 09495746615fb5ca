// Memo reads: 100,000 values of mixed sizes (about 54 MB) stored once in a
// dBase III (.dbt without lengths), a dBase IV (.dbt with block headers) and
// a FoxPro (.fpt) memo file, then read back value by value in record order,
// by the engine and by Debian's libxbase64 on the same files.
//
//   BM_MemoRead<kind>          TDbaseFile scan, TMemoFile::ReadMemo into one
//                              reused stream
//   BM_XbaseMemoRead<kind>     xbDbf::GetRecord, then GetMemoFieldLen and
//                              GetMemoField into one reused buffer
//
// Debian's libxbase64 does not open the memo file of a FoxPro table (it
// reads its values as empty), so the FoxPro figure compares with its dBase IV
// one: the same values, the same block size.  The goals: the engine at
// least twice as fast as libxbase64, and dBase III memos (found by their
// terminator) within 1.5 times the dBase IV figure.
#include <benchmark/benchmark.h>
#include <xbase64/xbase64.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/table/dbf_file.h"
#include "platform/streams.h"

namespace quire::bench {
namespace {

constexpr int kMemoValues = 100000;

// Mostly short values, a quarter of a block or two, a few of several KiB:
// 540 bytes on average.
const std::vector<std::string>& ReadValues() {
  static std::vector<std::string> values = [] {
    std::vector<std::string> v;
    uint32_t seed = 4711;
    for (int i = 0; i < kMemoValues; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 8) % 100;
      const size_t size = r < 70 ? 20 + r * 4 : r < 97 ? 300 + (r - 70) * 40 : 6000 + r * 10;
      v.emplace_back(size, static_cast<char>('a' + i % 26));
    }
    return v;
  }();
  return values;
}

struct TMemoTable {
  const char* Name;
  TXBaseVersion Version;
};

constexpr TMemoTable kTables[] = {{"memo3.dbf", xBaseIII}, {"memo4.dbf", xBaseV}, {"memofox.dbf", xFoxPro}};

// Writes the table of Kind once per run: NAME C(10) and NOTES M, one value
// per record.
const std::string& MemoTablePath(int Kind) {
  static std::string paths[3];
  std::string& path = paths[Kind];
  if (!path.empty()) return path;
  path = BenchDir() + "/" + kTables[Kind].Name;
  std::filesystem::remove(path);
  {
    TDbaseFile t;
    t.SetFileName(path);
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(kTables[Kind].Version);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(kTables[Kind].Version);
    TDbaseFieldDef* name = defs.AddFieldDef();
    name->SetFieldName("NAME");
    name->SetNativeFieldType('C');
    name->SetSize(10);
    TDbaseFieldDef* notes = defs.AddFieldDef();
    notes->SetFieldName("NOTES");
    notes->SetNativeFieldType('M');
    t.FinishCreate(defs, 0);
    t.Close();
  }
  TDbaseFile t;
  t.SetFileName(path);
  t.SetMode(pfExclusiveOpen);
  t.Open();
  const TDbaseFieldDef* notes = t.FieldDefs().Items(1);
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  TMemoryStream s;
  for (const std::string& v : ReadValues()) {
    s.SetSize(0);
    s.SetPosition(0);
    s.Write(v.data(), static_cast<int64_t>(v.size()));
    int32_t block = 0;
    t.MemoFile()->WriteMemo(block, 0, s);
    t.InitRecord(rec.data());
    t.Codec().SetFieldData(notes, ftInteger, &block, rec.data(), true);
    t.Insert(rec.data());
  }
  t.Close();
  return path;
}

void EngineMemoRead(benchmark::State& state, int Kind) {
  const std::string& path = MemoTablePath(Kind);
  const auto& values = ReadValues();
  int64_t bytes = 0;
  for (auto _ : state) {
    TDbaseFile t;
    t.SetFileName(path);
    t.SetMode(pfReadOnly);
    t.Open();
    t.SetBufferAhead(true);
    const TDbaseFieldDef* notes = t.FieldDefs().Items(1);
    TMemoFile* memo = t.MemoFile();
    std::vector<uint8_t> scratch(static_cast<size_t>(t.RecordSize()));
    TMemoryStream s;
    const int32_t count = t.RecordCount();
    for (int32_t r = 1; r <= count; ++r) {
      const uint8_t* rec = t.RecordPointer(r, scratch.data());
      int32_t block = 0;
      t.Codec().GetFieldDataFromDef(notes, ftInteger, rec, &block, true);
      memo->ReadMemo(block, s);
      if (s.Size() != static_cast<int64_t>(values[static_cast<size_t>(r - 1)].size())) {
        state.SkipWithError("memo value changed");
        break;
      }
      bytes += s.Size();
    }
    t.Close();
  }
  state.SetBytesProcessed(bytes);
  state.counters["values"] = kMemoValues;
}

void XbaseMemoRead(benchmark::State& state, int Kind) {
  const std::string& path = MemoTablePath(Kind);
  const auto& values = ReadValues();
  int64_t bytes = 0;
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    xbXBase x;
    xbDbf d(&x);
    if (d.OpenDatabase(path.c_str()) != XB_NO_ERROR) {
      state.SkipWithError("libxbase64 cannot open the table");
      break;
    }
    d.AutoLockOff();
    const xbShort field = d.GetFieldNo("NOTES");
    // The Debian build returns its long results in 32 bits; the upper half of
    // the register is noise.
    const int32_t count = static_cast<int32_t>(d.NoOfRecords());
    for (int32_t r = 1; r <= count; ++r) {
      d.GetRecord(static_cast<xbULong>(r));
      const int32_t len = static_cast<int32_t>(d.GetMemoFieldLen(field));
      if (static_cast<size_t>(len) + 1 > buf.size()) buf.resize(static_cast<size_t>(len) + 1);
      d.GetMemoField(field, len, buf.data(), 0);
      if (len != static_cast<int32_t>(values[static_cast<size_t>(r - 1)].size())) {
        state.SkipWithError("libxbase64 read another length");
        break;
      }
      bytes += len;
    }
    d.CloseDatabase();
  }
  state.SetBytesProcessed(bytes);
  state.counters["values"] = kMemoValues;
}

// Engine and peer alternate per kind, so both see the same machine load.
void BM_MemoReadDbase3(benchmark::State& state) { EngineMemoRead(state, 0); }
void BM_MemoReadDbase4(benchmark::State& state) { EngineMemoRead(state, 1); }
void BM_XbaseMemoReadDbase4(benchmark::State& state) { XbaseMemoRead(state, 1); }
void BM_MemoReadFoxPro(benchmark::State& state) { EngineMemoRead(state, 2); }
BENCHMARK(BM_MemoReadDbase3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoReadDbase4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XbaseMemoReadDbase4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoReadFoxPro)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quire::bench
