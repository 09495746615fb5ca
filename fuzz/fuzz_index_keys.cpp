// Index keys as a damaged or foreign file may hold them: decoding never
// fails, and every comparison is a consistent order (antisymmetric,
// reflexive) whatever the bytes are.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/index/collation.h"
#include "engine/index/key_forms.h"

using namespace quire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t P[BCD_KEY_SIZE] = {}, Q[BCD_KEY_SIZE] = {};
  std::memcpy(P, data, size < sizeof P ? size : sizeof P);
  if (size > sizeof P) std::memcpy(Q, data + sizeof P, size - sizeof P < sizeof Q ? size - sizeof P : sizeof Q);

  // Decimal keys.
  if (CompareBcdKeys(P, P) != 0) std::abort();
  if (CompareBcdKeys(P, Q) != -CompareBcdKeys(Q, P)) std::abort();
  // A well-formed key of at most 15 digits survives decoding and encoding.
  const double V = DecodeBcdKey(P);
  bool WellFormed = (P[2] >> 4) != 0 && (P[9] & 15) == 0;
  for (int i = 2; i < 2 + BCD_KEY_DIGITS / 2; ++i)
    WellFormed = WellFormed && (P[i] >> 4) <= 9 && (P[i] & 15) <= 9;
  uint8_t R[BCD_KEY_SIZE];
  EncodeBcdKey(V, R);
  if (WellFormed && CompareBcdKeys(R, P) != 0) std::abort();

  // Double keys.
  if (CompareDoubleKeys(P, P) != 0) std::abort();
  if (CompareDoubleKeys(P, Q) != -CompareDoubleKeys(Q, P)) std::abort();

  // Character keys under the collation named by the first byte.
  if (size >= 2) {
    const PCollationTable T = CollationFor(data[0]);
    const uint8_t* Key = data + 1;
    const int Len = static_cast<int>(size - 1);
    const int Half = Len / 2;
    const int A = CollatedCompare(T, Key, Half, Len - Half, Key + Half);
    const int B = CollatedCompare(T, Key + Half, Len - Half, Half, Key);
    if (A < 1 || A > 3 || A + B != 4) std::abort();
    if (CollatedCompare(T, Key, Len, Len, Key) != 2) std::abort();
  }
  return 0;
}
