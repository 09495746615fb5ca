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
#include "engine/dbf_file.h"

namespace quire::bench {
namespace {

// Reads the file from the page cache in 64 KiB blocks and touches every byte.
void BM_RawRead64K(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    ssize_t n;
    int64_t total = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      for (ssize_t i = 0; i < n; i += 64) sum += static_cast<unsigned char>(buf[static_cast<size_t>(i)]);
      total += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.bytes_processed() + total);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_RawRead64K)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same read, adding up every byte: a reference that looks at all the
// data, as a scan must (the kernel's copy dominates both).
void BM_RawRead64KEveryByte(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  std::vector<unsigned char> buf(65536);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    ssize_t n;
    int64_t total = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      for (ssize_t i = 0; i < n; ++i) sum += buf[static_cast<size_t>(i)];
      total += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.bytes_processed() + total);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_RawRead64KEveryByte)->Unit(benchmark::kMillisecond)->Iterations(5);

// The engine's read path alone: every record through ReadRecord and its
// read-ahead buffer, no field decoded.
void BM_EngineReadRecords(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  for (auto _ : state) {
    TDbaseFile table;
    table.SetFileName(path);
    table.SetMode(pfReadOnly);
    table.Open();
    table.SetBufferAhead(true);
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    const int32_t count = table.RecordCount();
    uint64_t deleted = 0;
    for (int32_t r = 1; r <= count; ++r) {
      if (table.ReadRecord(r, rec.data()) < table.RecordSize()) break;
      deleted += rec[0] == '*';
    }
    table.Close();
    benchmark::DoNotOptimize(deleted);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_EngineReadRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same read path taking each record in place (RecordPointer) instead of
// copying it out.
void BM_EngineRecordPointers(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  for (auto _ : state) {
    TDbaseFile table;
    table.SetFileName(path);
    table.SetMode(pfReadOnly);
    table.Open();
    table.SetBufferAhead(true);
    std::vector<uint8_t> scratch(static_cast<size_t>(table.RecordSize()));
    const int32_t count = table.RecordCount();
    uint64_t deleted = 0;
    for (int32_t r = 1; r <= count; ++r) {
      const uint8_t* rec = table.RecordPointer(r, scratch.data());
      if (!rec) break;
      deleted += rec[0] == '*';
    }
    table.Close();
    benchmark::DoNotOptimize(deleted);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_EngineRecordPointers)->Unit(benchmark::kMillisecond)->Iterations(5);

// The engine: TDbaseFile reads each record through its 64 KiB read-ahead
// buffer and the codec decodes every field into a typed value.  Text values
// are views into the record; nothing is allocated per record.
void BM_EngineScan(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  for (auto _ : state) {
    TDbaseFile table;
    table.SetFileName(path);
    table.SetMode(pfReadOnly);
    table.Open();
    table.SetBufferAhead(true);
    const auto& defs = table.FieldDefs();
    const int nf = defs.Count();
    std::vector<const TDbaseFieldDef*> fields;
    for (int f = 0; f < nf; ++f) fields.push_back(defs.Items(f));
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    const int32_t count = table.RecordCount();
    TDbaseValue v;
    double acc = 0;
    size_t chars = 0;
    for (int32_t r = 1; r <= count; ++r) {
      if (table.ReadRecord(r, rec.data()) < table.RecordSize()) break;
      for (const TDbaseFieldDef* f : fields) {
        table.Codec().DecodeField(f, rec.data(), v);
        acc += v.Float + static_cast<double>(v.Integer) + v.DateTime;
        chars += v.Text.size() + v.Boolean;
      }
    }
    table.Close();
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_EngineScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// As BM_EngineScan, the records taken in place from the read-ahead buffer
// through RecordPointer instead of copied out by ReadRecord.
void BM_EngineScanInPlace(benchmark::State& state) {
  const std::string& path = ScanTablePath();
  for (auto _ : state) {
    TDbaseFile table;
    table.SetFileName(path);
    table.SetMode(pfReadOnly);
    table.Open();
    table.SetBufferAhead(true);
    const auto& defs = table.FieldDefs();
    const int nf = defs.Count();
    std::vector<const TDbaseFieldDef*> fields;
    for (int f = 0; f < nf; ++f) fields.push_back(defs.Items(f));
    std::vector<uint8_t> scratch(static_cast<size_t>(table.RecordSize()));
    const int32_t count = table.RecordCount();
    TDbaseValue v;
    double acc = 0;
    size_t chars = 0;
    for (int32_t r = 1; r <= count; ++r) {
      const uint8_t* rec = table.RecordPointer(r, scratch.data());
      if (!rec) break;
      for (const TDbaseFieldDef* f : fields) {
        table.Codec().DecodeField(f, rec, v);
        acc += v.Float + static_cast<double>(v.Integer) + v.DateTime;
        chars += v.Text.size() + v.Boolean;
      }
    }
    table.Close();
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(chars);
  }
  state.counters["records"] = kScanRecords;
}
BENCHMARK(BM_EngineScanInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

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
