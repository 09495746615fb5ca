/*
 * Converts numbers to and from the 12-byte decimal key and the 8-byte double key. Doubles and
 * integers are first reduced to a TDecimal (sign, exponent, up to 16 digits with trailing zeros
 * dropped), and Store clamps its exponent into range and packs it. Doubles with a fraction or a
 * magnitude of at least 1e15 go through std::to_chars at 15 significant digits; smaller whole
 * doubles take the integer path so 5 and 5.0 give one key. Decoding builds a decimal string from
 * the 16 nibbles and exponent and lets std::from_chars round it once; comparison uses the sortable
 * forms from the header.
 */
#include "engine/index/key_forms.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/byte_order.h"

namespace quire {

namespace {

// A decimal decomposition: +/- 0.Digits[0] Digits[1] ... x 10^Exponent, digit
// values 0..9, Digits[0] != 0, no trailing zeros; Count = 0 for zero.
struct TDecimal {
  bool Negative = false;
  int Exponent = 0;
  int Count = 0;
  uint8_t Digits[BCD_KEY_DIGITS + 1] = {};
};

// Stored for overflowing exponents, infinities and NaN.
TDecimal LargestMagnitude(bool Negative) {
  TDecimal D;
  D.Negative = Negative;
  D.Exponent = BCD_MAX_EXPONENT;
  D.Count = BCD_KEY_DIGITS;
  for (int i = 0; i < BCD_KEY_DIGITS; ++i) D.Digits[i] = 9;
  return D;
}

// Stored for non-zero values whose exponent falls below the range.
TDecimal SmallestMagnitude(bool Negative) {
  TDecimal D;
  D.Negative = Negative;
  D.Exponent = BCD_MIN_EXPONENT;
  D.Count = 1;
  D.Digits[0] = 1;
  return D;
}

// A value left with no digits is reset to the canonical zero (positive, exponent 0), so every zero
// encodes as 34 01 00...
void DropTrailingZeros(TDecimal& D) {
  while (D.Count > 0 && D.Digits[D.Count - 1] == 0) --D.Count;
  if (D.Count == 0) D = TDecimal{};
}

void Store(TDecimal D, uint8_t* Dest) {
  if (D.Count > 0 && D.Exponent > BCD_MAX_EXPONENT) D = LargestMagnitude(D.Negative);
  if (D.Count > 0 && D.Exponent < BCD_MIN_EXPONENT) D = SmallestMagnitude(D.Negative);
  std::memset(Dest, 0, BCD_KEY_SIZE);
  // The masked bias wraps negative sums: E = -128 gives -76, stored as 0xB4; SignedExponent undoes
  // this.
  Dest[0] = static_cast<uint8_t>((D.Exponent + BCD_EXPONENT_BIAS) & 0xFF);
  // One digit gives 5, five digits 21, zero gives 1.
  Dest[1] = static_cast<uint8_t>(D.Count * 4 + 1);
  if (D.Negative && D.Count > 0) Dest[1] |= BCD_NEGATIVE;
  for (int i = 0; i < D.Count; ++i) {
    // Even positions fill the high nibble: 18761 packs as 18 76 10.
    const int Shift = (i % 2 == 0) ? 4 : 0;
    Dest[2 + i / 2] |= static_cast<uint8_t>(D.Digits[i] << Shift);
  }
}

int SignedExponent(const uint8_t* Key) {
  // Wrapping through uint8_t then int8_t maps 0xB4 - 52 = 128 back to -128.
  return static_cast<int8_t>(static_cast<uint8_t>(Key[0] - BCD_EXPONENT_BIAS));
}

static_assert(BCD_KEY_DIGITS / 2 == 8, "the digits are read as one 64-bit word");

// Only bytes 2 to 9 are read; the last two bytes of the key are not consulted.
bool DigitsAreZero(const uint8_t* Key) { return LoadBE64(Key + 2) == 0; }

}  // namespace

void EncodeBcdKey(double Value, uint8_t* Dest) {
  // NaN becomes the largest positive key, matching the order in which it sits above +infinity.
  if (std::isnan(Value)) return Store(LargestMagnitude(false), Dest);
  if (std::isinf(Value)) return Store(LargestMagnitude(Value < 0), Dest);
  if (Value == 0) return Store(TDecimal{}, Dest);
  // A whole number of at most 15 digits is exact in both forms: its integer
  // digits are the key, without formatting the double.
  if (std::fabs(Value) < 1e15 && Value == std::trunc(Value)) return EncodeBcdKey(static_cast<int64_t>(Value), Dest);

  // "d.dddddddddddddde[+-]x..": 15 significant digits, correctly rounded,
  // independent of the locale.
  char Text[64];
  // Precision 14 in scientific form yields 15 significant digits. Example: 0.5 gives
  // "5.00000000000000e-01"; the loop below collects 15 digits skipping the point, the exponent -1
  // becomes E = 0, trailing zeros leave digit 5, stored as 34 05 50.
  const auto Result = std::to_chars(Text, Text + sizeof Text, std::fabs(Value),
                                    std::chars_format::scientific, BCD_DOUBLE_DIGITS - 1);
  const char* End = Result.ptr;
  TDecimal D;
  D.Negative = Value < 0;
  const char* p = Text;
  for (; p < End && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') D.Digits[D.Count++] = static_cast<uint8_t>(*p - '0');
  int Exponent = 0;
  if (p < End) {
    ++p;  // 'e'
    const bool NegativeExponent = p < End && *p == '-';
    if (p < End && (*p == '-' || *p == '+')) ++p;
    // The sign is skipped above and applied below, so from_chars sees only digits.
    std::from_chars(p, End, Exponent);
    if (NegativeExponent) Exponent = -Exponent;
  }
  // d.ddd x 10^x equals 0.dddd x 10^(x+1).
  D.Exponent = Exponent + 1;
  DropTrailingZeros(D);
  Store(D, Dest);
}

void EncodeBcdKey(int64_t Value, uint8_t* Dest) {
  TDecimal D;
  if (Value == 0) return Store(D, Dest);
  D.Negative = Value < 0;
  // Magnitude without overflow for INT64_MIN.
  const uint64_t Magnitude = D.Negative ? uint64_t(0) - static_cast<uint64_t>(Value)
                                        : static_cast<uint64_t>(Value);
  char Text[24];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Magnitude);
  const int Length = static_cast<int>(Result.ptr - Text);
  // E is the count of integer digits: 18761 has 5, giving 0.18761 x 10^5.
  D.Exponent = Length;
  // Digits past the 16th are cut here and only the 17th decides the rounding below.
  D.Count = Length < BCD_KEY_DIGITS ? Length : BCD_KEY_DIGITS;
  for (int i = 0; i < D.Count; ++i) D.Digits[i] = static_cast<uint8_t>(Text[i] - '0');
  if (Length > BCD_KEY_DIGITS && Text[BCD_KEY_DIGITS] >= '5') {
    // Round half up at 16 digits; a carry out of the first digit adds one
    // to the exponent.
    int i = BCD_KEY_DIGITS - 1;
    while (i >= 0 && D.Digits[i] == 9) D.Digits[i--] = 0;
    if (i >= 0) {
      ++D.Digits[i];
    } else {
      D.Digits[0] = 1;
      // Example: nineteen 9s round to a single digit 1 with E raised from 19 to 20.
      ++D.Exponent;
    }
  }
  DropTrailingZeros(D);
  Store(D, Dest);
}

void EncodeBcdKey(int32_t Value, uint8_t* Dest) { EncodeBcdKey(static_cast<int64_t>(Value), Dest); }

double DecodeBcdKey(const uint8_t* Src) {
  // A zero key decodes to +0.0 whatever its sign and exponent bytes.
  if (DigitsAreZero(Src)) return 0.0;
  // Mantissa of 16 nibbles; a damaged nibble above 9 still gives some value.
  uint64_t Mantissa = 0;
  // All 16 nibbles are read regardless of the count in byte 1; zero fill contributes nothing.
  for (int i = 0; i < BCD_KEY_DIGITS; ++i) {
    const uint8_t Nibble = (i % 2 == 0) ? (Src[2 + i / 2] >> 4) : (Src[2 + i / 2] & 0x0F);
    Mantissa = Mantissa * 10 + Nibble;
  }
  // Mantissa x 10^(E - 16), converted exactly once (correct rounding).
  char Text[48];
  char* const End = Text + sizeof Text;
  // The end is held back 8 bytes so the 'e' and the exponent always fit. Example: 39 15 18 76
  // 10... gives "1876100000000000e-11", read as 18761.
  char* p = std::to_chars(Text, End - 8, Mantissa).ptr;  // at most 17 characters
  *p++ = 'e';
  p = std::to_chars(p, End, SignedExponent(Src) - BCD_KEY_DIGITS).ptr;
  double Value = 0;
  std::from_chars(Text, p, Value);
  return (Src[1] & BCD_NEGATIVE) ? -Value : Value;
}

int CompareBcdKeys(const uint8_t* P, const uint8_t* Q) {
  const TSortableBcdKey A = SortableBcdKey(P), B = SortableBcdKey(Q);
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Comparing -0.0 to 0 is true, so both store as +0.0; NaN is stored unchanged.
void EncodeDoubleKey(double Value, uint8_t* Dest) { StoreLEDouble(Dest, Value == 0 ? 0.0 : Value); }

double DecodeDoubleKey(const uint8_t* Src) { return LoadLEDouble(Src); }

// Day 0 gives 2415019.
double DateToIndexKey(double DayCount, bool IsNull) {
  return IsNull ? NULL_DATE_KEY : DayCount + JULIAN_DAY_OFFSET;
}

}  // namespace quire
