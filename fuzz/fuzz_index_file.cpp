// libFuzzer entry point: an index file made of arbitrary bytes over a small
// table.
//
// The first byte chooses the layout (bit 0: multi-tag ".mdx", else
// single-index ".ndx"); the rest is the index file, held in a memory stream.
// The table (fields K C(10) and N N(10,0), 20 records) is written once to a
// temporary directory.  Every tag is opened, walked both ways (at most
// kMaxSteps steps each) and searched with the first keys of the walk, a text
// and a number; ranges are set from them.  Everything must end in results or
// one of the engine's exceptions, never in a crash, a hang or a read beyond
// a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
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

void Exercise(quire::TIndexFile& Index) {
  using namespace quire;
  for (int t = 0; t < Index.IndexCount(); ++t) {
    try {
      Index.SelectIndex(t);
      std::vector<std::vector<uint8_t>> keys;
      int steps = 0;
      Index.First();
      while (steps++ < kMaxSteps && Index.Next())
        if (keys.size() < 4) keys.emplace_back(Index.CurrentKey(), Index.CurrentKey() + Index.KeyLen());
      steps = 0;
      Index.Last();
      while (steps++ < kMaxSteps && Index.Prev()) {
      }
      std::vector<uint8_t> key(static_cast<size_t>(Index.KeyLen()));
      try {
        Index.TextToKey("d", key.data());
        keys.push_back(key);
      } catch (const Exception&) {
      }
      try {
        Index.NumberToKey(5, key.data());
        keys.push_back(key);
      } catch (const Exception&) {
      }
      for (const auto& k : keys)
        for (TSearchKeyType type : {stEqual, stGreaterEqual, stGreater}) Index.SearchKey(k.data(), type);
      if (keys.size() >= 2) {
        Index.SetRange(keys.front().data(), keys.back().data());
        steps = 0;
        Index.First();
        while (steps++ < kMaxSteps && Index.Next()) {
        }
        Index.CancelRange();
      }
      Index.SetPhysicalRecNo(3);
      Index.SetSequentialRecNo(7);
      Index.SequentialRecordCount();
    } catch (const Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  if (Size == 0) return 0;
  fuzz::WithMemoryIndex("quire-fuzz-index-", Data[0] & 1, Data + 1, Size - 1, false,
                        [](TIndexFile& Index, TDbaseFile&) { Exercise(Index); });
  return 0;
}
