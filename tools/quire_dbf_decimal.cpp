/*
 * Decimal numbers are kept as text digits so that no binary rounding creeps in: a DecimalText is a
 * sign, the significant digits with no leading or trailing zeros, and pointAt, so that its value
 * is 0.digits × 10^pointAt. ParseDecimalText builds one from user text. FormatDecimalField,
 * DecimalToScaled and DecimalJson write it out as a fixed-width field, a scaled int64 and a JSON
 * number. The first two round through Rounded, half away from zero on the magnitude.
 */
#include "tools/quire_dbf_decimal.h"

#include <algorithm>
#include <limits>

namespace quire::tool {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds value to `places` decimal places, half away from zero.
DecimalText Rounded(DecimalText value, long places) {
  // For 12.5 (digits "125", pointAt 2) at 0 places, keep is 2 and digit '5' rounds up to "13".
  const long keep = value.pointAt + places;  // digits that stay
  if (keep >= static_cast<long>(value.digits.size())) return value;
  // A negative keep means the value is below half the last kept place, so it rounds to zero: 0.004
  // (digits "4", pointAt -2) at 1 place gives zero.
  if (keep < 0) return DecimalText{};
  const bool up = value.digits[static_cast<size_t>(keep)] >= '5';
  value.digits.resize(static_cast<size_t>(keep));
  if (up) {
    long i = keep - 1;
    // The carry runs through nines; if it runs off the front, a '1' is prepended and the point
    // moves. For example 9.96 at 1 place gives "100" with pointAt 2, trimmed to "1", which is 10.
    for (; i >= 0 && value.digits[static_cast<size_t>(i)] == '9'; --i) value.digits[static_cast<size_t>(i)] = '0';
    if (i >= 0) {
      ++value.digits[static_cast<size_t>(i)];
    } else {
      value.digits.insert(value.digits.begin(), '1');
      ++value.pointAt;
    }
  }
  while (!value.digits.empty() && value.digits.back() == '0') value.digits.pop_back();
  // A zero result is returned as the default value, so rounding never yields a negative zero.
  if (value.digits.empty()) return DecimalText{};
  return value;
}

// The digit at a decimal place (0 units, 1 tens, -1 tenths): digit k of
// the digits stands at place pointAt - 1 - k; every other place is 0.
char DigitAtPlace(const DecimalText& v, long place) {
  // For 12.5, place 1 gives '1' (k 0) and place -1 gives '5' (k 2).
  const long k = v.pointAt - 1 - place;
  if (k < 0 || k >= static_cast<long>(v.digits.size())) return '0';
  return v.digits[static_cast<size_t>(k)];
}

}  // namespace

bool ParseDecimalText(std::string_view text, DecimalText* out) {
  *out = DecimalText{};
  // Blanks around the number (a CSV value "  12") do not matter.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  // The sign is optional; a lone "-" fails later because no digit follows.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  long pointAt = 0;
  bool any = false, seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      any = true;
      // Leading zeros are skipped; after the point each one moves pointAt down. "0.05" gives
      // digits "5" with pointAt -1.
      if (digits.empty() && c == '0') {
        if (seenPoint) --pointAt;  // a leading zero after the point
        continue;
      }
      digits += c;
      if (!seenPoint) ++pointAt;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  // Only an exponent may follow the digits: "1.5e3" gives pointAt 1 + 3 = 4, which is 1500.
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i >= text.size()) return false;
    long exponent = 0;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return false;
      exponent = exponent * 10 + (text[i] - '0');
      // The exponent is capped at 100000, which keeps pointAt and the later digit loops bounded.
      if (exponent > 100000) return false;
    }
    pointAt += expNegative ? -exponent : exponent;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Every zero spelling ("-0.00", "0e9") gives the default value, without a sign.
  if (digits.empty()) return *out = DecimalText{}, true;
  out->negative = negative;
  out->digits = std::move(digits);
  out->pointAt = pointAt;
  return true;
}

// 12.345 at width 6 with 2 decimals rounds to 12.35 and is padded to " 12.35". When the text is
// too wide, trailing zero decimals are dropped first: 5 at width 3 with 2 decimals gives "5.0"; a
// row of dropped decimals also drops the point.
bool FormatDecimalField(const DecimalText& value, int width, int decimals, std::string* out) {
  if (width <= 0 || decimals < 0) return false;
  const DecimalText v = Rounded(value, decimals);
  // When the integer digits alone exceed the width, no trimming of decimals can help.
  if (v.pointAt > width) return false;  // more integer digits than the field
  std::string integer;
  // At least one integer digit is written, so 0.05 starts with "0".
  for (long place = std::max(v.pointAt, 1L) - 1; place >= 0; --place) integer += DigitAtPlace(v, place);
  std::string fraction;
  for (long place = -1; place >= -decimals; --place) fraction += DigitAtPlace(v, place);
  // A value that rounds to zero prints without a sign: -0.001 with 2 decimals gives "0.00".
  const bool negative = v.negative && !v.digits.empty();
  auto compose = [&] {
    std::string t = negative ? "-" : "";
    t += integer;
    if (!fraction.empty()) t += "." + fraction;
    return t;
  };
  std::string text = compose();
  while (static_cast<int>(text.size()) > width && !fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
    text = compose();
  }
  if (static_cast<int>(text.size()) > width) return false;
  *out = std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
  return true;
}

// All significant digits are written without rounding, down to the lowest place, pointAt -
// digits.size(). For 0.05 (digits "5", pointAt -1) that place is -2, giving "0.05"; 1.5e3 gives
// "1500".
std::string DecimalJson(const DecimalText& value) {
  if (value.digits.empty()) return "0";
  std::string integer;
  for (long place = std::max(value.pointAt, 1L) - 1; place >= 0; --place) integer += DigitAtPlace(value, place);
  std::string fraction;
  const long lowest = value.pointAt - static_cast<long>(value.digits.size());
  for (long place = -1; place >= lowest; --place) fraction += DigitAtPlace(value, place);
  return (value.negative ? "-" : "") + integer + (fraction.empty() ? "" : "." + fraction);
}

// 12.345 at scale 2 rounds to 12.35 and yields 1235; the loop walks scaled places 3 down to 0,
// which are places 1 to -2 of the value.
bool DecimalToScaled(const DecimalText& value, int scale, int64_t* out) {
  const DecimalText v = Rounded(value, scale);
  // pointAt + scale is the digit count of the scaled integer. Nineteen digits can still exceed
  // int64, so the limit below catches that.
  if (v.pointAt + scale > 19) return false;  // more than 19 digits
  // Accumulate the magnitude as unsigned, which holds 2^63 for the minimum.
  uint64_t magnitude = 0;
  for (long place = v.pointAt - 1 + scale; place >= 0; --place) {
    const uint64_t digit = static_cast<uint64_t>(DigitAtPlace(v, place - scale) - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // A negative value may reach 2^63, since -2^63 fits in int64. It is negated in unsigned
  // arithmetic before the cast.
  const uint64_t limit = v.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *out = v.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace quire::tool
