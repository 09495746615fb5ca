// The table the index fuzz targets open their index files over: K C(10)
// and N N(10,0), twenty records (every fifth flagged deleted), written into a
// scratch directory named after Prefix and opened read-only once per process.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace quire::fuzz {

inline std::string WriteIndexFuzzTable(const char* Prefix) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string(Prefix) + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> file(32 + 64 + 1, 0);
  file[0] = 3;
  file[1] = 124;
  file[2] = 1;
  file[3] = 1;
  StoreLE32(file.data() + 4, 20);
  StoreLE16(file.data() + 8, 97);
  StoreLE16(file.data() + 10, 21);
  file[32] = 'K';
  file[43] = 'C';
  file[48] = 10;
  file[64] = 'N';
  file[75] = 'N';
  file[80] = 10;
  file[96] = 0x0D;
  for (int r = 0; r < 20; ++r) {
    char rec[32];
    std::snprintf(rec, sizeof rec, "%c%-10c%10d", r % 5 == 0 ? '*' : ' ', 'a' + r % 7, r * 3 - 10);
    file.insert(file.end(), rec, rec + 21);
  }
  file.push_back(0x1A);
  const auto table = dir / "t.dbf";
  std::ofstream(table, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return table.string();
}

// The table, open; the same object for every input of the process.
inline TDbaseFile& IndexFuzzTable(const char* Prefix) {
  static TDbaseFile* table = [Prefix] {
    auto* t = new TDbaseFile;
    t->SetFileName(WriteIndexFuzzTable(Prefix));
    t->SetMode(pfReadOnly);
    t->Open();
    return t;
  }();
  return *table;
}

// Opens Size bytes at Bytes as an index file in memory over the table of
// Prefix (a multi-tag file when Multi, writable when asked) and hands it to
// Use unless opening refused it.  What the engine raises ends the input.
template <class Use>
void WithMemoryIndex(const char* Prefix, bool Multi, const uint8_t* Bytes, size_t Size, bool Writable, Use&& Run) {
  TDbaseFile& table = IndexFuzzTable(Prefix);
  TMemoryStream file;
  if (Size > 0) file.WriteBuffer(Bytes, int64_t(Size));
  file.SetPosition(0);
  TIndexFile index(&table);
  index.SetFileName(Multi ? "fuzz.mdx" : "fuzz.ndx");
  index.SetMode(pfMemoryOpen);
  index.SetStream(&file);
  index.SetWritable(Writable);
  try {
    index.Open();
    if (!index.ForceClose()) Run(index, table);
  } catch (const Exception&) {
  }
}

}  // namespace quire::fuzz
