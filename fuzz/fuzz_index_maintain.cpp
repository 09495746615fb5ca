// libFuzzer entry point: index maintenance on an index file made of
// arbitrary bytes over a small table.
//
// The first byte chooses the layout (bit 0: multi-tag ".mdx", else
// single-index ".ndx"), the second seeds the operations; the rest is the
// index file, held in a memory stream and opened for writing.  For every
// tag, update brackets insert the keys of the table's records (half of them
// the way appends do), remove some, look keys up, and are committed or
// cancelled; then the tag is walked both ways and searched (bounded).  Everything must end in results or one of the
// engine's exceptions, never in a crash, a hang or a write beyond a buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "fuzz/index_fuzz_table.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr int kMaxSteps = 20000;

void Maintain(quire::TIndexFile& Index, quire::TDbaseFile& Table, unsigned Seed) {
  using namespace quire;
  std::mt19937 rng(Seed);
  std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
  for (int t = 0; t < Index.IndexCount(); ++t) {
    std::vector<uint8_t> key(static_cast<size_t>(Index.Tag(t).KeyLen));
    for (int round = 0; round < 3; ++round) {
      try {
        Index.BeginUpdate();
        for (int i = 0; i < 30; ++i) {
          const int32_t n = static_cast<int32_t>(rng() % 20) + 1;
          if (Table.ReadRecord(n, record.data()) != Table.RecordSize()) continue;
          if (!Index.TagAccepts(t, record.data(), n)) continue;
          Index.TagKey(t, record.data(), n, key.data());
          switch (rng() % 3) {
            case 0: Index.RemoveTagKey(t, key.data(), n); break;
            case 1: Index.FindTagKey(t, key.data()); break;
            // Every other insertion as an append would make it (the record
            // number need not be beyond the others here: damage is the point).
            default: Index.InsertTagKey(t, key.data(), n, nullptr, i % 2 == 1); break;
          }
        }
        if (rng() % 4 == 0)
          Index.CancelUpdate();
        else
          Index.CommitUpdate();
      } catch (const Exception&) {
        Index.CancelUpdate();
      }
    }
    try {
      Index.SelectIndex(t);
      int steps = 0;
      Index.First();
      std::vector<uint8_t> first;
      while (steps++ < kMaxSteps && Index.Next())
        if (first.empty()) first.assign(Index.CurrentKey(), Index.CurrentKey() + Index.KeyLen());
      steps = 0;
      Index.Last();
      while (steps++ < kMaxSteps && Index.Prev()) {
      }
      if (!first.empty())
        for (TSearchKeyType type : {stEqual, stGreaterEqual, stGreater}) Index.SearchKey(first.data(), type);
    } catch (const Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  if (Size < 2) return 0;
  const uint8_t seed = Data[1];
  fuzz::WithMemoryIndex("quire-fuzz-maintain-", Data[0] & 1, Data + 2, Size - 2, true,
                        [seed](TIndexFile& Index, TDbaseFile& Table) { Maintain(Index, Table, seed); });
  return 0;
}
