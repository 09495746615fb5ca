// Full scans of the 1,000,000-record table: the raw reads the others are
// measured against (touching one byte in 64, and every byte), the engine's
// read path alone, the engine's decode of every field, and shapelib reading
// every field through its DBFRead*Attribute calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <shapefil.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/table/dbf_file.h"

namespace quire::bench {
namespace {

// Reads the file from the page cache in 64 KiB blocks, adding up one byte
// in Stride.
template <int Stride>
void RawRead(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  std::vector<unsigned char> buf(65536);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    ssize_t n;
    int64_t total = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      for (ssize_t i = 0; i < n; i += Stride) sum += buf[static_cast<size_t>(i)];
      total += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.bytes_processed() + total);
  }
  state.counters["records"] = kScanRecords;
}

// One byte in 64; and every byte: a reference that looks at all the data, as
// a scan must (the kernel's copy dominates both).
void BM_RawRead64K(benchmark::State& state) { RawRead<64>(state); }
void BM_RawRead64KEveryByte(benchmark::State& state) { RawRead<1>(state); }
BENCHMARK(BM_RawRead64K)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRead64KEveryByte)->Unit(benchmark::kMillisecond)->Iterations(5);

// How a scan gets its records: copied out by ReadRecord, or in place from the
// read-ahead buffer by RecordPointer.
enum class TRecordAccess { Copy, InPlace };

// Walks every record of the scan table through its 64 KiB read-ahead buffer
// and hands each one to Visit.  Nothing is allocated per record.
template <TRecordAccess Access, typename Visit>
void ForEachRecord(TDbaseFile& table, Visit&& visit) {
  std::vector<uint8_t> scratch(static_cast<size_t>(table.RecordSize()));
  const int32_t count = table.RecordCount();
  for (int32_t r = 1; r <= count; ++r) {
    const uint8_t* rec;
    if constexpr (Access == TRecordAccess::Copy) {
      if (table.ReadRecord(r, scratch.data()) < table.RecordSize()) break;
      rec = scratch.data();
    } else {
      rec = table.RecordPointer(r, scratch.data());
      if (!rec) break;
    }
    visit(rec);
  }
}

// Exclusive reading with the read-ahead buffer; or shared, as a tool that
// opens the table and calls UpdateLock gets it (the mode's own choice of
// buffering).
enum class TScanOpen { ReadAhead, Shared, SharedRecordByRecord };

void OpenScanTable(TDbaseFile& table, TScanOpen How = TScanOpen::ReadAhead) {
  table.SetFileName(ScanTablePath());
  table.SetMode(pfReadOnly);
  table.Open();
  if (How == TScanOpen::ReadAhead) {
    table.SetBufferAhead(true);
  } else {
    table.UpdateLock();
    // One read per record, as shared openers read before they read ahead.
    if (How == TScanOpen::SharedRecordByRecord) table.SetSharedReadAhead(false);
  }
}

// The engine's read path alone: every record, no field decoded.
template <TRecordAccess Access>
void EngineReadRecords(benchmark::State& state) {
  for (auto _ : state) {
    TDbaseFile table;
    OpenScanTable(table);
    uint64_t deleted = 0;
    ForEachRecord<Access>(table, [&](const uint8_t* rec) { deleted += rec[0] == '*'; });
    table.Close();
    benchmark::DoNotOptimize(deleted);
  }
  state.counters["records"] = kScanRecords;
}

// The engine: every field of every record decoded by the codec into a typed
// value.  Text values are views into the record.
template <TRecordAccess Access>
void EngineScan(benchmark::State& state, TScanOpen How = TScanOpen::ReadAhead) {
  for (auto _ : state) {
    TDbaseFile table;
    OpenScanTable(table, How);
    const auto& defs = table.FieldDefs();
    std::vector<const TDbaseFieldDef*> fields;
    for (int f = 0; f < defs.Count(); ++f) fields.push_back(defs.Items(f));
    TDbaseValue v;
    double acc = 0;
    size_t chars = 0;
    ForEachRecord<Access>(table, [&](const uint8_t* rec) {
      for (const TDbaseFieldDef* f : fields) {
        table.Codec().DecodeField(f, rec, v);
        acc += v.Float + static_cast<double>(v.Integer) + v.DateTime;
        chars += v.Text.size() + v.Boolean;
      }
    });
    table.Close();
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["records"] = kScanRecords;
}

void BM_EngineReadRecords(benchmark::State& state) { EngineReadRecords<TRecordAccess::Copy>(state); }
void BM_EngineRecordPointers(benchmark::State& state) { EngineReadRecords<TRecordAccess::InPlace>(state); }
void BM_EngineScan(benchmark::State& state) { EngineScan<TRecordAccess::Copy>(state); }
void BM_EngineScanInPlace(benchmark::State& state) { EngineScan<TRecordAccess::InPlace>(state); }
BENCHMARK(BM_EngineReadRecords)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EngineRecordPointers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EngineScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EngineScanInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same decode of every field over a shared open.
void BM_EngineScanShared(benchmark::State& state) { EngineScan<TRecordAccess::InPlace>(state, TScanOpen::Shared); }
BENCHMARK(BM_EngineScanShared)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_EngineScanSharedRecordByRecord(benchmark::State& state) {
  EngineScan<TRecordAccess::InPlace>(state, TScanOpen::SharedRecordByRecord);
}
BENCHMARK(BM_EngineScanSharedRecordByRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

// shapelib, the peer: every field of every record read as a typed value.
void BM_ShapelibScan(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  for (auto _ : state) {
    DBFHandle h = DBFOpen(path.c_str(), "rb");
    int n = DBFGetRecordCount(h);
    int nf = DBFGetFieldCount(h);
    std::vector<char> types(static_cast<size_t>(nf));
    for (int f = 0; f < nf; ++f) types[static_cast<size_t>(f)] = DBFGetNativeFieldType(h, f);
    double acc = 0;
    size_t chars = 0;
    for (int r = 0; r < n; ++r) {
      for (int f = 0; f < nf; ++f) {
        switch (types[static_cast<size_t>(f)]) {
          case 'C': chars += std::strlen(DBFReadStringAttribute(h, r, f)); break;
          case 'N': acc += DBFReadDoubleAttribute(h, r, f); break;
          case 'D': chars += std::strlen(DBFReadStringAttribute(h, r, f)); break;
          case 'L': chars += static_cast<size_t>(DBFReadLogicalAttribute(h, r, f)[0]); break;
        }
      }
    }
    DBFClose(h);
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_ShapelibScan)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quire::bench
