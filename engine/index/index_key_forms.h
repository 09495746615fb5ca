// Numeric and date key forms as the index reader uses them.
//
// The index room's shared key-form unit is still on its way; until it lands
// these are private stand-ins with its interface, in their own namespace so
// the two never clash at link time.  Callers write ixkeys::EncodeBcdKey and
// friends; switching over is a change to this header only.
//
// Decimal form of multi-tag numeric keys (12 bytes):
//
//   byte   meaning
//   -----  ---------------------------------------------------------------
//   0      (E + 52) mod 256, value = +-0.d1 d2 ... dn x 10^E, d1 != 0
//   1      significant digits x 4 + 1 as written by other programs (never
//          relied on when reading), + 0x80 for a negative value
//   2..11  packed decimal digits, first digit in the high nibble, zero-filled
//   (0 is byte 0 = 52, byte 1 = 1, no digits)
#pragma once

#include <cstdint>

namespace quire::ixkeys {

constexpr int BCD_KEY_SIZE = 12;

void EncodeBcdKey(double Value, uint8_t* Dest);
void EncodeBcdKey(int64_t Value, uint8_t* Dest);
double DecodeBcdKey(const uint8_t* Src);
// -1/0/1; looks only at the sign bit of byte 1, byte 0 and the digits.
int CompareBcdKeys(const uint8_t* P, const uint8_t* Q);
// Little-endian doubles: -inf < numbers < +inf < NaN; -0 equals 0.
int CompareDoubleKeys(const uint8_t* P, const uint8_t* Q);
// Day count (day 0 = 1899-12-30) to the Julian day number a date key holds;
// a null date is 1.0e100 so it sorts after every date.
double DateToIndexKey(double DayCount, bool IsNull);

}  // namespace quire::ixkeys
