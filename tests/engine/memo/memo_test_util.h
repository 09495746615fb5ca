// Helpers shared by the memo file tests: value generators, one-call read and
// write, and a fixture that creates and opens memo files in a scratch
// directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/memo/memo_file.h"
#include "platform/streams.h"
#include "support/test_support.h"

namespace quire::memo_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Printable bytes (no 1A, so also a valid dBase III value), varied by seed.
inline Bytes TextValue(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = uint8_t(0x21 + (x >> 16) % 94);
  }
  return b;
}

// Every byte value, 1A 1A and 1A 00 included: only for kinds with a length.
inline Bytes BinaryValue(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = uint8_t(x >> 24);
  }
  return b;
}

inline Bytes Read(TMemoFile& memo, int32_t block) {
  TMemoryStream s;
  s.WriteBuffer("stale", 5);  // ReadMemo must replace, not append
  memo.ReadMemo(block, s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

inline int32_t Write(TMemoFile& memo, const Bytes& value, int32_t block = 0, int64_t readSize = 0) {
  TMemoryStream s;
  if (!value.empty()) s.WriteBuffer(value.data(), int64_t(value.size()));
  memo.WriteMemo(block, readSize, s);
  return block;
}

inline std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

inline int64_t FileSize(const fs::path& p) { return int64_t(fs::file_size(p)); }

class MemoFileTest : public ::testing::Test {
protected:
  test::TempDir Dir;

  std::string Name(const std::string& n) const { return (Dir / n).string(); }

  std::unique_ptr<TMemoFile> Create(const std::string& name, TXBaseVersion v, int32_t blockSize,
                                    TPagedFileMode mode = pfExclusiveCreate) {
    return CreateMemoFile(nullptr, Name(name), mode, v, blockSize);
  }
  std::unique_ptr<TMemoFile> Open(const std::string& name, TXBaseVersion v, TPagedFileMode mode = pfExclusiveOpen) {
    return OpenMemoFile(nullptr, Name(name), mode, v);
  }
};

}  // namespace quire::memo_test
