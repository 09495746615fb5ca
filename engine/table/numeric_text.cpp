#include "engine/table/numeric_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/byte_order.h"

namespace quire {

namespace {

constexpr int kMaxSignificant = 15;
// Longest text ParseFloatField accepts.
constexpr int kMaxFloatText = 20;
// Decimal counts beyond this cannot change a double's 15-digit form.
constexpr int kMaxDecimals = 350;

// A double as decimal digits: value = 0.d1d2d3... times 10^exponent, so
// `exponent` is the number of digits before the point.  No trailing zeros;
// zero has no digits and exponent 0.
struct DecimalForm {
  char digits[kMaxSignificant + 2];
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

// The decimal form of `value` with at most `significant` digits, rounded to
// at most `decimals` digits after the point.  Rounding is half away from
// zero on the 17 significant digits that identify the double, as money
// amounts are expected to round (2.5 -> 3, 0.125 -> 0.13 with 2 decimals).
// REQUIRES: value is finite, 1 <= significant <= 15, decimals >= 0.
DecimalForm ToDecimal(double value, int significant, int decimals) {
  constexpr int kExactDigits = 17;
  DecimalForm form;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                         kExactDigits - 1);
  DecimalForm exact;
  char digits[kExactDigits + 1];
  {
    const char* p = buf;
    if (*p == '-') {
      exact.negative = true;
      ++p;
    }
    int n = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
      if (*p != '.') digits[n++] = *p;
    int exp10 = 0;
    if (p < r.ptr) std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exp10);
    exact.count = n;
    exact.exponent = exp10 + 1;
    if (digits[0] == '0') return form;  // zero
  }
  form.negative = exact.negative;
  form.exponent = exact.exponent;
  long keep = std::min<long>(significant, long(exact.exponent) + decimals);
  if (keep < 0) return DecimalForm();
  if (keep == 0) {
    // Only the rounding can leave a digit: 0.006 with 2 decimals is 0.01.
    if (digits[0] < '5') return DecimalForm();
    form.digits[0] = '1';
    form.count = 1;
    form.exponent = exact.exponent + 1;
    return form;
  }
  std::memcpy(form.digits, digits, static_cast<size_t>(keep));
  form.count = static_cast<int>(keep);
  if (keep < exact.count && digits[keep] >= '5') {
    int i = form.count - 1;
    while (i >= 0 && form.digits[i] == '9') form.digits[i--] = '0';
    if (i >= 0) {
      ++form.digits[i];
    } else {  // 9.99 -> 10.0
      std::memmove(form.digits + 1, form.digits, static_cast<size_t>(form.count - 1));
      form.digits[0] = '1';
      ++form.exponent;
    }
  }
  while (form.count > 0 && form.digits[form.count - 1] == '0') --form.count;
  if (form.count == 0) return DecimalForm();
  return form;
}

// Writes the form in fixed notation into `out` (at least 400 bytes), adding
// zeros after the point up to `decimals` fractional digits while the text
// stays within `width`.  Returns the length.
int WriteFixed(const DecimalForm& f, int decimals, int width, char* out) {
  int n = 0;
  if (f.negative) out[n++] = '-';
  if (f.exponent <= 0) {
    out[n++] = '0';
  } else {
    for (int i = 0; i < f.exponent; ++i) out[n++] = i < f.count ? f.digits[i] : '0';
  }
  int fraction = 0;
  if (f.count > f.exponent) {
    out[n++] = '.';
    for (int i = f.exponent; i < 0; ++i, ++fraction) out[n++] = '0';
    for (int i = f.exponent > 0 ? f.exponent : 0; i < f.count; ++i, ++fraction)
      out[n++] = f.digits[i];
  }
  while (fraction < decimals && n + (fraction == 0 ? 2 : 1) <= width) {
    if (fraction == 0) out[n++] = '.';
    out[n++] = '0';
    ++fraction;
  }
  return n;
}

// Writes the form in exponent notation ("-1.25E-7", "3E5", "4.5").
int WriteExponent(const DecimalForm& f, char* out) {
  int n = 0;
  if (f.negative) out[n++] = '-';
  if (f.count == 0) {
    out[n++] = '0';
    return n;
  }
  out[n++] = f.digits[0];
  if (f.count > 1) {
    out[n++] = '.';
    for (int i = 1; i < f.count; ++i) out[n++] = f.digits[i];
  }
  if (f.exponent != 1) {
    out[n++] = 'E';
    auto r = std::to_chars(out + n, out + n + 8, f.exponent - 1);
    n = static_cast<int>(r.ptr - out);
  }
  return n;
}

void RightAlign(char* dest, int width, char padding, const char* text, int length) {
  std::memset(dest, padding, width - length);
  std::memcpy(dest + width - length, text, length);
}

bool IsSpace(char c) { return c == ' '; }

// Eight digits at once: true and their value when the eight bytes at text
// are all '0'..'9' (the first one the most significant).
inline bool EightDigits(const char* text, uint64_t& value) {
  uint64_t chunk = LoadLE64(text);
  // High nibbles all 3, and low nibbles at most 9 (adding 6 keeps them
  // below 0x10; no carries cross bytes once the high nibbles are 3).
  if ((chunk & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
      ((chunk + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull)
    return false;
  chunk -= 0x3030303030303030ull;
  chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
  value = (((chunk & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
           (((chunk >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case of numeric fields: spaces, an optional sign, digits with at
// most one "." or ",", spaces.  When the digits form an integer m of at most
// 2^53, the value is m / 10^k with both operands exact doubles, and IEEE
// division rounds that quotient correctly, which is exactly what the full
// text-to-float conversion produces.  Returns false, without a value, for
// anything else (exponents, stray characters, too many digits), which then
// takes the general road.
bool ParsePlainDecimal(const char* text, int length, double& dest) {
  const char* p = text;
  const char* const end = text + length;
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  // More than 19 digits could wrap; such texts are turned away below.
  uint64_t mantissa = 0;
  const char* const first = p;
  unsigned digit;
  while (p < end && (digit = static_cast<unsigned char>(*p) - unsigned('0')) < 10) {
    mantissa = mantissa * 10 + digit;
    ++p;
  }
  int digits = static_cast<int>(p - first);
  int fraction = 0;
  if (p < end && (*p == '.' || *p == ',')) {
    const char* const point = ++p;
    while (p < end && (digit = static_cast<unsigned char>(*p) - unsigned('0')) < 10) {
      mantissa = mantissa * 10 + digit;
      ++p;
    }
    fraction = static_cast<int>(p - point);
    digits += fraction;
  }
  while (p < end && *p == ' ') ++p;
  if (p != end || digits == 0 || digits > 19 || mantissa > (uint64_t(1) << 53)) return false;
  double value = static_cast<double>(mantissa);
  if (fraction > 0) value /= kExactPowers[fraction];
  dest = negative ? -value : value;
  return true;
}

}  // namespace

bool FormatFloatField(char* dest, int width, int decimals, double value) {
  if (width <= 0) return false;
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (!std::isfinite(value)) {
    std::memset(dest, ' ', width);
    return false;
  }
  char text[512];
  DecimalForm form = ToDecimal(value, kMaxSignificant, decimals);
  if (form.exponent <= kMaxSignificant) {
    for (int digits = form.count > 0 ? form.count : 1; digits >= 1; --digits) {
      DecimalForm f = digits == form.count ? form : ToDecimal(value, digits, decimals);
      int n = WriteFixed(f, decimals, width, text);
      if (n <= width) {
        RightAlign(dest, width, ' ', text, n);
        return true;
      }
      // Fewer significant digits cannot shorten the integer part.
      if (f.exponent + (f.negative ? 1 : 0) > width) break;
    }
  }
  for (int digits = form.count > 0 ? form.count : 1; digits >= 1; --digits) {
    DecimalForm f = digits == form.count ? form : ToDecimal(value, digits, kMaxDecimals);
    int n = WriteExponent(f, text);
    if (n <= width) {
      RightAlign(dest, width, ' ', text, n);
      return true;
    }
  }
  std::memset(dest, ' ', width);
  return false;
}

bool FormatIntegerField(char* dest, int width, char padding, int64_t value) {
  if (width <= 0) return false;
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  int n = static_cast<int>(r.ptr - text);
  if (n > width) {
    if (padding == '0') {
      std::memset(dest, '0', width);
      return false;
    }
    return FormatFloatField(dest, width, 0, static_cast<double>(value));
  }
  RightAlign(dest, width, padding, text, n);
  return true;
}

bool ParseFloatField(const char* text, int length, double defaultValue, double& dest) {
  if (length <= 0 || length > kMaxFloatText) {
    dest = defaultValue;
    return false;
  }
  if (ParsePlainDecimal(text, length, dest)) return true;
  char buf[kMaxFloatText + 1];
  std::memcpy(buf, text, length);
  for (int i = 0; i < length; ++i) {
    if (buf[i] == '.' || buf[i] == ',') {
      buf[i] = '.';
      break;
    }
  }
  int first = 0, last = length;
  while (first < last && IsSpace(buf[first])) ++first;
  while (last > first && IsSpace(buf[last - 1])) --last;
  bool negative = false;
  if (first < last && (buf[first] == '+' || buf[first] == '-')) {
    negative = buf[first] == '-';
    ++first;
  }
  // from_chars would also take "inf" and "nan": require a digit or a point.
  if (first >= last || !((buf[first] >= '0' && buf[first] <= '9') || buf[first] == '.')) {
    dest = defaultValue;
    return false;
  }
  double value = 0;
  auto r = std::from_chars(buf + first, buf + last, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != buf + last || !std::isfinite(value)) {
    dest = defaultValue;
    return false;
  }
  dest = negative ? -value : value;
  return true;
}

bool ParseInt64Field(const char* text, int length, int64_t defaultValue, int64_t& dest) {
  int i = 0;
  while (i < length && IsSpace(text[i])) ++i;
  if (i >= length) return false;
  int start = i;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  {
    // Up to 18 digits cannot overflow: no checks needed on the way.
    uint64_t magnitude = 0;
    int j = i;
    unsigned digit;
    uint64_t eight;
    while (j + 8 <= length && EightDigits(text + j, eight)) {
      magnitude = magnitude * 100000000u + eight;  // wraps past 19 digits: refused below
      j += 8;
    }
    while (j < length && (digit = static_cast<unsigned char>(text[j]) - unsigned('0')) < 10) {
      magnitude = magnitude * 10 + digit;
      ++j;
    }
    if (j == length && j > i && j - i <= 18) {
      dest = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      return true;
    }
  }
  // Accumulate the magnitude unsigned so that the most negative value fits.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t magnitude = 0;
  bool plain = i < length;
  for (; i < length && plain; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') {
      plain = false;
      break;
    }
    unsigned digit = unsigned(c - '0');
    if (magnitude > (limit - digit) / 10) {
      plain = false;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (plain) {
    dest = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
  double f = 0;
  if (!ParseFloatField(text + start, length - start, 0.0, f)) {
    dest = defaultValue;
    return false;
  }
  f = std::nearbyint(f);  // the default rounding mode: ties to even
  // [-2^63, 2^63) holds exactly the doubles that convert without overflow.
  if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) {
    dest = defaultValue;
    return false;
  }
  dest = static_cast<int64_t>(f);
  return true;
}

bool ParseInt32Field(const char* text, int length, int32_t defaultValue, int32_t& dest) {
  int64_t value = 0;
  if (!ParseInt64Field(text, length, 0, value)) return false;
  if (value < INT32_MIN || value > INT32_MAX) {
    dest = defaultValue;
    return false;
  }
  dest = static_cast<int32_t>(value);
  return true;
}

}  // namespace quire
