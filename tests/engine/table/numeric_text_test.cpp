#include "engine/table/numeric_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace quire {
namespace {

std::string Float(int width, int decimals, double value) {
  std::string s(width, '#');
  FormatFloatField(s.data(), width, decimals, value);
  return s;
}

std::string Integer(int width, char padding, int64_t value) {
  std::string s(width, '#');
  FormatIntegerField(s.data(), width, padding, value);
  return s;
}

struct FloatCase {
  int width, decimals;
  double value;
  const char* expected;
};

TEST(FormatFloatField, WritesRightAlignedText) {
  const FloatCase cases[] = {
      {5, 2, 3.14159, " 3.14"},
      {10, 2, 12.5, "     12.50"},
      {10, 2, -12.5, "    -12.50"},
      {6, 0, 42, "    42"},
      {6, 2, 0, "  0.00"},
      {6, 3, 0.05, " 0.050"},
      {6, 2, 0.004, "  0.00"},
      {6, 2, 0.005, "  0.01"},  // 0.005 is stored as 0.005000000000000000104
      {6, 0, 2.5, "     3"},   // halves round away from zero
      {6, 0, -2.5, "    -3"},
      {6, 2, 0.125, "  0.13"},
      {6, 2, 1.005, "  1.00"},  // 1.00499999999999989...
      {6, 0, 0.5, "     1"},
      {6, 0, 0.4, "     0"},
      {8, 2, 1234.567, " 1234.57"},
      {20, 18, 1.23456789012346, "1.234567890123460000"},
      {4, 0, 123456, " 1E5"},
      {5, 2, 123.456, "123.5"},       // fewer decimals when the width is short
      {5, 1, 12345.6, "12346"},       // no fraction left
      {5, 0, 99999.9, "  1E5"},       // rounding carries past the width
      {8, 0, -1e20, "   -1E20"},
      {12, 0, 1.5e20, "      1.5E20"},
      {3, 4, 0.000123, "   "},        // nothing fits
      {7, 2, 1e-7, "   0.00"},
      {20, 0, 999999999999999, "     999999999999999"},  // 15 integer digits
      {20, 0, 1e15, "                1E15"},             // 16: exponent form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " w" + std::to_string(c.width) + " d" +
                 std::to_string(c.decimals));
    EXPECT_EQ(Float(c.width, c.decimals, c.value), c.expected);
  }
}

TEST(FormatFloatField, NotANumberIsBlankAndFails) {
  std::string s(6, '#');
  EXPECT_FALSE(FormatFloatField(s.data(), 6, 2, std::nan("")));
  EXPECT_EQ(s, "      ");
  EXPECT_FALSE(FormatFloatField(s.data(), 6, 2, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(s, "      ");
}

TEST(FormatFloatField, ZeroWidthWritesNothing) {
  char c = '#';
  EXPECT_FALSE(FormatFloatField(&c, 0, 2, 1.0));
  EXPECT_EQ(c, '#');
}

TEST(FormatIntegerField, PadsOrFallsBack) {
  EXPECT_EQ(Integer(10, '0', 123), "0000000123");
  EXPECT_EQ(Integer(6, ' ', -45), "   -45");
  EXPECT_EQ(Integer(4, ' ', 123456), " 1E5");
  EXPECT_EQ(Integer(3, '0', 123456), "000");
  EXPECT_EQ(Integer(20, ' ', INT64_MIN), "-9223372036854775808");
}

TEST(ParseFloatField, ReadsDecimalText) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12,5", true, 12.5},   {" 3.14 ", true, 3.14},  {"-0.5", true, -0.5},
      {"+7", true, 7},        {"1.5E3", true, 1500},   {".25", true, 0.25},
      {"1,234.5", false, -1}, {"abc", false, -1},      {"inf", false, -1},
      {"nan", false, -1},     {"", false, -1},         {"   ", false, -1},
      {"1e999", false, -1},   {"12 3", false, -1},
      {"123456789012345678901", false, -1},  // 21 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double d = 99;
    EXPECT_EQ(ParseFloatField(c.text, int(std::strlen(c.text)), -1, d), c.ok);
    EXPECT_DOUBLE_EQ(d, c.value);
  }
}

TEST(ParseFloatField, NeverChangesTheSourceText) {
  char text[] = "12,5";
  double d;
  ASSERT_TRUE(ParseFloatField(text, 4, 0, d));
  EXPECT_STREQ(text, "12,5");
}

TEST(ParseInt64Field, ReadsIntegersAndFallsBackToFloat) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"  42", true, 42},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"12,5", true, 12},  // rounds to even
      {"13.5", true, 14},
      {"1E3", true, 1000},
      {"42  ", true, 42},
      {"99999999999999999999", false, -7},  // beyond the 64-bit range
      {"9223372036854775808", false, -7},   // 2^63 as a float is out of range
      {"x1", false, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 5;
    EXPECT_EQ(ParseInt64Field(c.text, int(std::strlen(c.text)), -7, v), c.ok);
    EXPECT_EQ(v, c.value);
  }
}

// Digits are read eight at a time where they can be: every length and
// every position of a stray byte must give what a digit-by-digit reading
// gives.
TEST(ParseInt64Field, EightDigitChunksMatchDigitByDigitReading) {
  for (int len = 1; len <= 20; ++len) {
    std::string digits;
    for (int i = 0; i < len; ++i) digits += char('1' + (i * 7) % 9);
    for (const std::string& sign : {std::string(), std::string("-")}) {
      const std::string text = sign + digits;
      SCOPED_TRACE(text);
      int64_t v = 5;
      const bool ok = ParseInt64Field(text.data(), int(text.size()), -7, v);
      if (len <= 18) {
        ASSERT_TRUE(ok);
        EXPECT_EQ(v, std::stoll(text));
      }
      // A byte just outside '0'..'9' anywhere in the digits falls back to
      // the general reading, which refuses "1/2" and "1:2" alike.
      for (int at = 0; at < len; ++at)
        for (char bad : {'/', ':', '\x80', '?'}) {
          std::string t = text;
          t[sign.size() + size_t(at)] = bad;
          int64_t w = 5;
          EXPECT_FALSE(ParseInt64Field(t.data(), int(t.size()), -7, w)) << at << bad;
          EXPECT_EQ(w, -7);
        }
    }
  }
}

TEST(ParseInt64Field, OnlySpacesLeaveTheTargetUnchanged) {
  int64_t v = 5;
  EXPECT_FALSE(ParseInt64Field("   ", 3, -7, v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(ParseInt64Field("", 0, -7, v));
  EXPECT_EQ(v, 5);
}

TEST(ParseInt32Field, RangeChecks) {
  int32_t v = 5;
  EXPECT_TRUE(ParseInt32Field("-2147483648", 11, -7, v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(ParseInt32Field("2147483648", 10, -7, v));
  EXPECT_EQ(v, -7);
  v = 5;
  EXPECT_FALSE(ParseInt32Field("zz", 2, -7, v));  // failure below: unchanged
  EXPECT_EQ(v, 5);
}

// What the general conversion makes of a text: the first "." or "," as the
// point, blanks around, then the standard text-to-float conversion.  The
// plain-decimal shortcut must give exactly this, bit for bit.
bool ReferenceFloat(const std::string& text, double& out) {
  if (text.empty() || text.size() > 20) return false;
  std::string t = text;
  for (char& c : t)
    if (c == '.' || c == ',') {
      c = '.';
      break;
    }
  size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return false;
  size_t b = t.find_last_not_of(' ') + 1;
  bool negative = false;
  if (t[a] == '+' || t[a] == '-') negative = t[a++] == '-';
  if (a >= b || !((t[a] >= '0' && t[a] <= '9') || t[a] == '.')) return false;
  double v = 0;
  auto r = std::from_chars(t.data() + a, t.data() + b, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != t.data() + b || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

TEST(ParseFloatField, PlainDecimalsMatchTheGeneralConversion) {
  const char* texts[] = {
      "0", "-0", "+0", "1", "-1", "+1", "  42", "42  ", "  -42  ", ".5", "-.5", "5.", "5,", ",5",
      "12,5", "-12,50", "  1234.567", "0.1", "0.3", "2.675", "1.005", "0.000000000000001",
      // 15, 16 and 17 significant digits; 2^53 and its neighbours
      "123456789012345", "1234567890123456", "12345678901234567", "9007199254740992",
      "9007199254740993", "9007199254740991", "900719925474099.3", "90071992547409.93",
      "0.9007199254740993", "1.7976931348623157",
      // decimals beyond 15 digits
      "0.1234567890123456", "3.14159265358979323", "0.00000000000000000001",
      // 19 and 20 digits: too many for the shortcut, still read
      "1234567890123456789", "12345678901234567890", "-1234567890.123456789",
      // exponents and other forms for the general road
      "1E3", "1e-3", "-2.5E+10", "1e", "e1", "1.5.", "1,5.0", "1.2,3", "--1", "+-1", "- 1", "1 2",
      "0x10", "inf", "nan", ".", ",", "-", "", " ", "1\t", "123456789012345678901",
      // bytes next to the digits inside runs of eight, read eight at a time
      "1234567/", "1234567:", "12345678:9", "/2345678", "1.2345678:", "1.234567/8", "12345678.12345678",
      "-87654321.1234567", "12345678\x80", "1234\x80" "5678",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string t(text);
    double expected = -7;
    const bool ok = ReferenceFloat(t, expected);
    double got = 99;
    EXPECT_EQ(ParseFloatField(t.data(), int(t.size()), -7, got), ok);
    if (!ok) expected = -7;
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
  }
}

// Random digit strings of every length with a point anywhere: the
// shortcut and the general conversion agree bit for bit.
TEST(ParseFloatField, RandomDecimalsMatchTheGeneralConversion) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    const int len = 1 + int(next() % 20);
    char t0[24];
    for (int k = 0; k < len; ++k) t0[k] = char('0' + next() % 10);
    const int point = int(next() % (len + 2));
    if (point < len) t0[point] = (next() & 1) ? '.' : ',';
    if (next() % 4 == 0) t0[0] = '-';
    const int blank = next() % 4 == 0 && len < 20 ? 1 : 0;
    std::string t(size_t(blank), ' ');
    t.append(t0, size_t(len));
    double expected = -7, got = 99;
    const bool ok = ReferenceFloat(t, expected);
    if (!ok) expected = -7;
    const bool gotOk = ParseFloatField(t.data(), int(t.size()), -7, got);
    if (gotOk != ok || std::memcmp(&got, &expected, sizeof got) != 0) {
      if (++mismatches < 10) ADD_FAILURE() << "'" << t << "': " << got << " vs " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ParseInt64Field, DigitCountsAroundTheUncheckedRun) {
  // 18 digits are summed without overflow checks; 19 and more are checked.
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"999999999999999999", true, 999999999999999999},
      {"-999999999999999999", true, -999999999999999999},
      {"000000000000000000000000000042", true, 42},  // leading zeros never overflow
      {"0000000000000000042", true, 42},             // 19 digits
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775807", true, -INT64_MAX},
      {"1000000000000000000", true, 1000000000000000000},
      {"+5", true, 5},
      {"+", false, -7},
      {"-", false, -7},
      {"5-", false, -7},
      {" 12 ", true, 12},
      {"1,5", true, 2},
      {"-2.5", true, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 5;
    EXPECT_EQ(ParseInt64Field(c.text, int(std::strlen(c.text)), -7, v), c.ok);
    EXPECT_EQ(v, c.value);
  }
}

TEST(NumericText, FormatThenParseRoundTrips) {
  const double values[] = {0, 1, -1, 0.1, 123.45, -98765.4321, 1e10, 3.0e-3};
  for (double v : values) {
    std::string s = Float(20, 4, v);
    double back = 0;
    ASSERT_TRUE(ParseFloatField(s.data(), int(s.size()), 0, back)) << s;
    EXPECT_NEAR(back, v, 1e-4) << s;
  }
}

}  // namespace
}  // namespace quire
