// Numbers given to quire-dbf as text, kept exact.
//
// An "N" or "F" field is decimal text on disk, so a number the user typed is
// stored digit for digit whenever the field can hold it, whatever its
// magnitude (N(20,0) takes 99999999999999999999, which no 64-bit integer
// and no double holds).  A FoxPro currency is a 64-bit count of
// ten-thousandths, reached from the text without a detour through a double.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire::tool {

// A decimal number: value = digits x 10^(pointAt - digits.size()), negated
// when negative.  digits has no leading zeros; zero has no digits.
struct DecimalText {
  bool negative = false;
  std::string digits;
  long pointAt = 0;
};

// Reads "[+-]digits[.digits][(e|E)[+-]digits]" (also ".5" and "5."), with
// blanks around it; false for anything else, or an exponent beyond
// +-100000.
bool ParseDecimalText(std::string_view text, DecimalText* out);

// The text of an N or F field of `width` characters with `decimals`
// decimals: rounded half away from zero to `decimals` places, the decimals
// written out in full ("12.50"), trailing zero decimals dropped while the
// text is wider than the field ("12.5" in N(4,2)), right-aligned with
// spaces.  False when the rounded value still does not fit.
bool FormatDecimalField(const DecimalText& value, int width, int decimals, std::string* out);

// The value as a JSON number in plain notation ("-12.5", "0.001",
// "99999999999999999999").
std::string DecimalJson(const DecimalText& value);

// The value times 10^scale, rounded half away from zero, as a 64-bit
// integer; false when it lies outside the 64-bit range.
bool DecimalToScaled(const DecimalText& value, int scale, int64_t* out);

}  // namespace quire::tool
