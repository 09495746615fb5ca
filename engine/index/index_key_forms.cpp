/*
 * Converts numbers to and from the 12-byte decimal key form, and orders stored decimal and double
 * keys. Both EncodeBcdKey overloads reduce a value to a digit string and a decimal exponent and
 * pass them to StoreDigits, which packs them. DecodeBcdKey and CompareBcdKeys read that packing
 * back. Both treat a key as zero whenever all its digit bytes are zero, whatever bytes 0 and 1
 * hold.
 */
#include "engine/index/index_key_forms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/byte_order.h"

namespace quire::ixkeys {

namespace {

// Digits d1..dn (no trailing zeros) and E of Value = 0.d1..dn x 10^E.
void StoreDigits(const char* Digits, int Count, int Exponent, bool Negative, uint8_t* Dest) {
  std::memset(Dest, 0, BCD_KEY_SIZE);
  while (Count > 0 && Digits[Count - 1] == '0') --Count;
  if (Count > 20) Count = 20;
  if (Count == 0) {
    Dest[0] = 52;
    Dest[1] = 1;
    return;
  }
  // The exponent is biased by 52, byte 1 holds Count x 4 + 1 with the sign in its top bit, and the
  // digits go two per byte from byte 2, high nibble first; for example, digits 1235 with exponent
  // 3 give byte 0 = 55, byte 1 = 17, then 0x12 0x35.
  Dest[0] = static_cast<uint8_t>((Exponent + 52) & 0xFF);
  Dest[1] = static_cast<uint8_t>(Count * 4 + 1) | (Negative ? 0x80 : 0);
  for (int i = 0; i < Count; ++i) {
    const uint8_t d = static_cast<uint8_t>(Digits[i] - '0');
    Dest[2 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(d << 4) : d;
  }
}

bool DigitsZero(const uint8_t* K) {
  for (int i = 2; i < BCD_KEY_SIZE; ++i)
    if (K[i] != 0) return false;
  return true;
}

}  // namespace

void EncodeBcdKey(double Value, uint8_t* Dest) {
  if (!std::isfinite(Value) || Value == 0) {
    StoreDigits("", 0, 0, false, Dest);
    return;
  }
  char text[64];
  // Fourteen decimals give 15 significant digits, and the loop skips the point: 123.5 yields
  // 123500000000000 and e+02, stored with exponent 3 because the form puts every digit after the
  // point.
  std::snprintf(text, sizeof text, "%.14e", std::fabs(Value));  // d.dddddddddddddde+XX
  char digits[20];
  int n = 0;
  for (const char* p = text; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  const char* e = std::strchr(text, 'e');
  const int exp10 = e ? std::atoi(e + 1) : 0;
  StoreDigits(digits, n, exp10 + 1, Value < 0, Dest);
}

void EncodeBcdKey(int64_t Value, uint8_t* Dest) {
  const bool negative = Value < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN in range; 250 becomes digits "250" with
  // exponent 3, that is 0.25 x 10^3 once the zero is trimmed.
  uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  const std::string digits = magnitude == 0 ? std::string() : std::to_string(magnitude);
  StoreDigits(digits.c_str(), static_cast<int>(digits.size()), static_cast<int>(digits.size()), negative,
              Dest);
}

double DecodeBcdKey(const uint8_t* Src) {
  if (DigitsZero(Src)) return 0;
  double value = 0;
  // All 20 nibbles are read as one integer, so the exponent is shifted by 20: digits 1235 with
  // byte 0 = 55 give 1235e16 x 10^(3 - 20) = 123.5.
  for (int i = 0; i < 20; ++i) {
    const uint8_t b = Src[2 + i / 2];
    value = value * 10 + ((i % 2 == 0) ? (b >> 4) : (b & 0x0F));
  }
  const int exponent = static_cast<int>(Src[0]) - 52;
  value *= std::pow(10.0, exponent - 20);
  return (Src[1] & 0x80) ? -value : value;
}

int CompareBcdKeys(const uint8_t* P, const uint8_t* Q) {
  const bool pZero = DigitsZero(P), qZero = DigitsZero(Q);
  const int pSign = pZero ? 0 : ((P[1] & 0x80) ? -1 : 1);
  const int qSign = qZero ? 0 : ((Q[1] & 0x80) ? -1 : 1);
  // Signs rank first (negative, zero, positive); keys of the same sign compare by exponent byte,
  // then by digit bytes, and the result is reversed for negatives.
  if (pSign != qSign) return pSign < qSign ? -1 : 1;
  if (pSign == 0) return 0;
  int c = 0;
  if (P[0] != Q[0]) {
    c = P[0] < Q[0] ? -1 : 1;
  } else {
    const int m = std::memcmp(P + 2, Q + 2, BCD_KEY_SIZE - 2);
    c = m < 0 ? -1 : (m > 0 ? 1 : 0);
  }
  return pSign < 0 ? -c : c;
}

int CompareDoubleKeys(const uint8_t* P, const uint8_t* Q) {
  const double p = LoadLEDouble(P), q = LoadLEDouble(Q);
  const bool pNan = std::isnan(p), qNan = std::isnan(q);
  // NaN sorts after every number and compares equal to another NaN.
  if (pNan || qNan) return pNan == qNan ? 0 : (pNan ? 1 : -1);
  return p < q ? -1 : (p > q ? 1 : 0);
}

double DateToIndexKey(double DayCount, bool IsNull) { return IsNull ? 1.0e100 : DayCount + 2415019.0; }

}  // namespace quire::ixkeys
