// The numeric text codec: numbers written as right-aligned decimal text into
// fixed-width fields, and read back from such text.
//
// Used by the field codec for numeric ("N", "F"), date and memo-pointer text,
// and by the expression engine.  Nothing here depends on the process locale:
// conversions go through std::to_chars / std::from_chars with "." as the
// decimal separator.  None of the functions allocates or throws.
//
// Formatting writes exactly `width` bytes at `dest` (nothing when width <= 0);
// no terminating zero is added.  Parsing reads exactly `length` bytes of
// `text` (which need not be zero-terminated) and never modifies them.
#pragma once

#include <cstdint>

namespace quire {

// Writes `value` as decimal digits, preceded by "-" when negative,
// right-aligned in `width` bytes with the left filled by `padding` ('0' or
// ' ').  When the digits do not fit: with '0' padding the field becomes all
// '0' characters; with any other padding the value is written by
// FormatFloatField with 0 decimals (exponent notation when needed).
// Returns false when nothing that represents the value could be written (the
// field then holds all '0' or all spaces).
bool FormatIntegerField(char* dest, int width, char padding, int64_t value);

// Writes `value` with at most 15 significant digits and at most `decimals`
// digits after the point (halves round away from zero: 2.5 -> "3"),
// right-aligned in `width` bytes:
//   - fixed notation when the value has at most 15 integer digits: "-" for
//     negatives, "0" before the point when the integer part is empty, the
//     fractional digits, then "0" characters up to `decimals` fractional
//     digits while room remains ("12.50" for 12.5 with 2 decimals);
//   - when the text is too long, the value is rounded to fewer significant
//     digits until it fits;
//   - otherwise exponent notation, also shortened to fit: "1.5E12", "1E5",
//     "2.5E-7" (no "E" part when the exponent is 0);
//   - when no form fits, or the value is not a finite number, the field is
//     all spaces and the result is false.
bool FormatFloatField(char* dest, int width, int decimals, double value);

// Reads a signed 64-bit integer: leading spaces are skipped, then one "+" or
// "-" and decimal digits.  Text that is not a plain integer (a point, an
// exponent, trailing spaces) or overflows is read by ParseFloatField and
// rounded to the nearest integer, ties to even.
//   - only spaces (or length <= 0): false, `dest` unchanged;
//   - the number is not readable, or the float is outside the 64-bit range:
//     `dest` = defaultValue, false;
//   - otherwise `dest` = the value, true.
bool ParseInt64Field(const char* text, int length, int64_t defaultValue, int64_t& dest);

// As ParseInt64Field, then range-checked: a failure of ParseInt64Field leaves
// `dest` unchanged; a value outside the 32-bit range stores defaultValue and
// fails.
bool ParseInt32Field(const char* text, int length, int32_t defaultValue, int32_t& dest);

// Reads a decimal float.  Texts of 21 or more bytes fail.  The first "." or
// "," is the decimal separator (the text is converted on a private copy);
// leading and trailing spaces are allowed, a leading "+" or "-", digits with
// an optional fraction and an optional exponent ("1.5E3").  Anything else,
// an empty text, or a result that is not a finite double fails: `dest` =
// defaultValue, false.
bool ParseFloatField(const char* text, int length, double defaultValue, double& dest);

}  // namespace quire
