// Key comparisons as an index search makes them, over 4096 keys compared
// pairwise in a fixed shuffled order:
//   - character keys: the DB437DE0 table collation, plain memcmp (what the
//     binary collation amounts to) and ICU's German collator on the same
//     text (the peer a table-free design would use);
//   - numeric keys: the 12-byte decimal form against 8-byte doubles;
//   - building a decimal key from a double against the printf decomposition
//     it replaces.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/index/collation.h"
#include "engine/index/key_forms.h"
#include "platform/byte_order.h"
#include "platform/code_page.h"

namespace quire::bench {
namespace {

constexpr int kKeys = 4096;
constexpr int kKeyLen = 24;

struct TTextKeys {
  std::vector<std::string> Bytes;      // code page 437, space-padded
  std::vector<std::u16string> Utf16;   // the same text for ICU
};

const TTextKeys& TextKeys() {
  static const TTextKeys Keys = [] {
    TTextKeys K;
    std::mt19937 Random(7);
    const char* Syllables[] = {"Mü", "ller", "Schm", "idt", "Ä", "rz", "te", "Ba", "ch", "ö", "Zi", "mmer"};
    for (int i = 0; i < kKeys; ++i) {
      std::string Utf8;
      while (Utf8.size() < 14) Utf8 += Syllables[Random() % 12];
      std::string B = FromUtf8(437, Utf8);
      B.resize(kKeyLen, ' ');
      std::u16string U;
      MultiByteToUtf16(437, B.data(), B.size(), U);
      K.Bytes.push_back(B);
      K.Utf16.push_back(U);
    }
    return K;
  }();
  return Keys;
}

void CharCollated(benchmark::State& State) {
  const auto& K = TextKeys().Bytes;
  const PCollationTable T = CollationFor(CollationIdOf("DB437DE0"));
  int i = 0;
  for (auto _ : State) {
    const auto* A = reinterpret_cast<const uint8_t*>(K[i].data());
    const auto* B = reinterpret_cast<const uint8_t*>(K[(i * 7 + 1) % kKeys].data());
    benchmark::DoNotOptimize(CollatedCompare(T, A, kKeyLen, kKeyLen, B));
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(CharCollated);

void CharMemcmp(benchmark::State& State) {
  const auto& K = TextKeys().Bytes;
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::memcmp(K[i].data(), K[(i * 7 + 1) % kKeys].data(), kKeyLen));
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(CharMemcmp);

void CharIcuCollator(benchmark::State& State) {
  const auto& K = TextKeys().Utf16;
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open("de", &Err);
  int i = 0;
  for (auto _ : State) {
    const auto& A = K[i];
    const auto& B = K[(i * 7 + 1) % kKeys];
    benchmark::DoNotOptimize(ucol_strcoll(C, A.data(), int32_t(A.size()), B.data(), int32_t(B.size())));
    i = (i + 1) % kKeys;
  }
  ucol_close(C);
}
BENCHMARK(CharIcuCollator);

const std::vector<double>& Values() {
  static const std::vector<double> V = [] {
    std::vector<double> Out;
    std::mt19937_64 Random(11);
    std::uniform_real_distribution<double> D(-1e6, 1e6);
    for (int i = 0; i < kKeys; ++i) Out.push_back(i % 3 ? D(Random) : double(int64_t(D(Random))));
    return Out;
  }();
  return V;
}

void NumericBcdCompare(benchmark::State& State) {
  std::vector<uint8_t> Keys(size_t(kKeys) * BCD_KEY_SIZE);
  for (int i = 0; i < kKeys; ++i) EncodeBcdKey(Values()[i], &Keys[size_t(i) * BCD_KEY_SIZE]);
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(CompareBcdKeys(&Keys[size_t(i) * BCD_KEY_SIZE],
                                            &Keys[size_t((i * 7 + 1) % kKeys) * BCD_KEY_SIZE]));
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(NumericBcdCompare);

void NumericDoubleCompare(benchmark::State& State) {
  std::vector<uint8_t> Keys(size_t(kKeys) * DOUBLE_KEY_SIZE);
  for (int i = 0; i < kKeys; ++i) EncodeDoubleKey(Values()[i], &Keys[size_t(i) * DOUBLE_KEY_SIZE]);
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(CompareDoubleKeys(&Keys[size_t(i) * DOUBLE_KEY_SIZE],
                                               &Keys[size_t((i * 7 + 1) % kKeys) * DOUBLE_KEY_SIZE]));
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(NumericDoubleCompare);

void EncodeBcdFromDouble(benchmark::State& State) {
  uint8_t Key[BCD_KEY_SIZE];
  int i = 0;
  for (auto _ : State) {
    EncodeBcdKey(Values()[i], Key);
    benchmark::DoNotOptimize(Key);
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(EncodeBcdFromDouble);

// The printf decomposition alone (locale-dependent, no packing).
void PrintfDecomposition(benchmark::State& State) {
  char Text[32];
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::snprintf(Text, sizeof Text, "%.14e", Values()[i]));
    i = (i + 1) % kKeys;
  }
}
BENCHMARK(PrintfDecomposition);

}  // namespace
}  // namespace quire::bench
