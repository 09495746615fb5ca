// Stored forms of numeric and date index keys.
//
// Single-index files (.ndx) store numeric and date keys as 8-byte IEEE
// doubles, little-endian.  A date key is the day count from 1899-12-30 plus
// 2415019, i.e. a Julian day number; a null date is 1.0e100, so it sorts after
// every real date.
//
// Multi-tag files (.mdx) store numeric keys ("N", "F") in a 12-byte decimal
// form.  The value is +/- 0.d1 d2 ... dn x 10^E with d1 != 0 and no trailing
// zero digits (n = 0 and E = 0 for zero), n <= 16:
//
//   byte  width  meaning
//   0     1      (E + 52) mod 256; read back as the signed E in -128..127
//   1     1      n * 4 + 1, plus 0x80 when the value is negative
//   2     10     d1 .. dn packed two per byte, first digit in the high nibble,
//                zero-filled
//
//   examples   0 -> 34 01 00..     5 -> 35 05 50 00..    -5 -> 35 85 50 00..
//              18761 -> 39 15 18 76 10 00..    0.5 -> 34 05 50 00..
//
// Byte 1 is what the files of dBase-family programs hold (one digit gives 5,
// five digits 21).  Comparison reads only its sign bit, so keys written with
// another digit-count convention still order correctly.
//
// Range and special values of the decimal form:
//   - E outside -128..127 cannot be stored.  A value too large in magnitude
//     is stored as the largest magnitude (16 nines, E = 127); a non-zero value
//     too small is stored as the smallest (digit 1, E = -128).  Both keep
//     order: the clamped key never passes a neighbouring value.
//   - +infinity and NaN are stored as the largest positive key, -infinity as
//     the largest negative one (the lowest key).  -0.0 is stored as 0.
//
// Order of double keys (CompareDoubleKeys): -infinity lowest, then the finite
// values, then +infinity, then NaN; -0.0 equals 0.0 and all NaNs are equal.
#pragma once

#include <cstdint>

#include "platform/byte_order.h"

namespace quire {

constexpr int BCD_KEY_SIZE = 12;
constexpr int DOUBLE_KEY_SIZE = 8;
// Significant digits the decimal form holds, and those a double contributes.
constexpr int BCD_KEY_DIGITS = 16;
constexpr int BCD_DOUBLE_DIGITS = 15;
// Exponent range of the decimal form (E of 0.d1d2... x 10^E).
constexpr int BCD_MIN_EXPONENT = -128;
constexpr int BCD_MAX_EXPONENT = 127;
constexpr int BCD_EXPONENT_BIAS = 52;
constexpr uint8_t BCD_NEGATIVE = 0x80;

// Day 0 of date keys (1899-12-30) as a Julian day number, and the null date.
constexpr double JULIAN_DAY_OFFSET = 2415019.0;
constexpr double NULL_DATE_KEY = 1.0e100;

// Writes the decimal form of Value into Dest[0..12).  A double contributes its
// 15 significant digits (correctly rounded, independent of the locale); an
// integer its exact digits, rounded to 16 when it has more.  The integer 5 and
// the double 5.0 give identical keys.
void EncodeBcdKey(double Value, uint8_t* Dest);
void EncodeBcdKey(int64_t Value, uint8_t* Dest);
void EncodeBcdKey(int32_t Value, uint8_t* Dest);

// Value of a decimal key (the nearest double).  Digits beyond 16 and the
// digit-count bits of byte 1 are ignored.
double DecodeBcdKey(const uint8_t* Src);

// Orders two decimal keys by value: -1, 0 or 1.  Reads bytes 0, 2..9 and the
// sign bit of byte 1; a key whose digits are all zero is zero whatever its
// sign and exponent bytes say.
int CompareBcdKeys(const uint8_t* P, const uint8_t* Q);

// The order of decimal keys as a pair of unsigned integers (compare High,
// then Low): zero (digits all zero, whatever the other bytes) in the middle,
// positive keys above by exponent then digits, negative ones below in
// reverse.  CompareBcdKeys and the page checks compare these.
struct TSortableBcdKey {
  uint64_t High, Low;
  bool operator<(const TSortableBcdKey& Other) const {
    return High != Other.High ? High < Other.High : Low < Other.Low;
  }
};
inline TSortableBcdKey SortableBcdKey(const uint8_t* P) {
  const uint64_t Digits = LoadBE64(P + 2);
  if (Digits == 0) return {uint64_t(1) << 8, 0};  // zero, whatever its other bytes
  const uint64_t Exponent = static_cast<uint8_t>(P[0] - BCD_EXPONENT_BIAS + 128);  // -128..127 as 0..255
  if (P[1] & BCD_NEGATIVE) return {255 - Exponent, ~Digits};
  return {(uint64_t(2) << 8) | Exponent, Digits};
}

// The order of double keys as one unsigned integer: equal for keys that are
// equal (-0.0 and 0.0, all NaNs), smaller for the lower key.  Negative
// values count down from 0.0 (-0.0 lands on it), positive ones up; every
// NaN is the top.  No branch: page checks run it for every entry.
inline uint64_t SortableDoubleKey(const uint8_t* P) {
  const uint64_t Bits = LoadLE64(P);
  constexpr uint64_t Sign = uint64_t(1) << 63;
  const uint64_t Ordered = (Bits & Sign) ? uint64_t(0) - Bits : (Bits | Sign);
  return (Bits & ~Sign) > 0x7FF0000000000000ull ? ~uint64_t(0) : Ordered;
}

// Orders two 8-byte little-endian double keys: -1, 0 or 1 (order above).
inline int CompareDoubleKeys(const uint8_t* P, const uint8_t* Q) {
  const uint64_t A = SortableDoubleKey(P), B = SortableDoubleKey(Q);
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Writes Value as an 8-byte little-endian double key (-0.0 becomes 0.0).
void EncodeDoubleKey(double Value, uint8_t* Dest);
double DecodeDoubleKey(const uint8_t* Src);

// The date key of a day count from 1899-12-30: DayCount + 2415019, or
// 1.0e100 for a null date.
double DateToIndexKey(double DayCount, bool IsNull);

}  // namespace quire
