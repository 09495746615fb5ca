// The built-in operators: arithmetic with its widths, wrap-around and
// division errors, dates with days, comparisons, logic, string comparison
// and patterns, and the concatenations.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "expr_test_support.h"
#include "platform/date_time.h"

namespace quire {
namespace {

using test::ExprVars;

// One expression and the text Eval is expected to give for it: a type letter, a colon and the
// value, with " null" appended for null results, or "!" and the error message.
struct Case {
  const char* expr;
  std::string want;
};

// EXPECT rather than ASSERT lets every case run after a failure; the cases share one ExprVars, so
// its settings and values apply to all of them.
void RunCases(ExprVars& v, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(v.Eval(c.expr), c.want) << "expression: " << c.expr;
}

// With integers, 7 / 2 truncates toward zero, so -7 / 2 is -3; 65536 * 65536 is 2^32 and wraps to
// 0. An integer mixed with a large integer gives "L", and any float gives "F".
TEST(ExprOperatorsTest, Arithmetic) {
  ExprVars v;
  v.Num = 5;
  v.Big = 3000000000;
  v.Amt = 1.5;
  RunCases(v, {
                  {"7 / 2", "I:3"},
                  {"-7 / 2", "I:-3"},
                  {"7 / -2", "I:-3"},
                  {"7.0 / 2", "F:3.5"},
                  {"7 / 2.0", "F:3.5"},
                  {"NUM + 1", "I:6"},
                  {"NUM - 7", "I:-2"},
                  {"NUM * 3", "I:15"},
                  {"2147483647 + 1", "I:-2147483648"},
                  {"-2147483647 - 2", "I:2147483647"},
                  {"65536 * 65536", "I:0"},
                  {"BIG + 1", "L:3000000001"},
                  {"1 + BIG", "L:3000000001"},
                  {"BIG + BIG", "L:6000000000"},
                  {"BIG - NUM", "L:2999999995"},
                  {"NUM - BIG", "L:-2999999995"},
                  {"BIG * 2", "L:6000000000"},
                  {"2 * BIG", "L:6000000000"},
                  {"BIG / 7", "L:428571428"},
                  {"-BIG / 7", "L:-428571428"},
                  {"NUM / BIG", "L:0"},
                  {"BIG - 1.5", "F:2999999998.5"},
                  {"1.5 + BIG", "F:3000000001.5"},
                  {"BIG / 2.0", "F:1.5e+09"},
                  {"AMT + 1", "F:2.5"},
                  {"1 + AMT", "F:2.5"},
                  {"AMT * 2", "F:3"},
                  {"AMT - AMT", "F:0"},
                  {"AMT / 4", "F:0.375"},
                  {"-AMT", "F:-1.5"},
                  {"-NUM", "I:-5"},
                  {"-BIG", "L:-3000000000"},
                  {"+AMT", "F:1.5"},
                  {"+NAME", "S:"},
                  {"+BORN", "D:0"},
                  {"+BIG", "L:3000000000"},
                  {"NUM / 0", "!Division by zero"},
                  {"BIG / 0", "!Division by zero"},
                  {"NUM / (NUM - 5)", "!Division by zero"},
                  {"1 / 0", "!Division by zero"},  // constants alike
                  {"AMT / 0", "!Floating point division by zero"},
                  {"NUM / 0.0", "!Floating point division by zero"},
                  {"0.0 / 0", "!Invalid floating point operation"},
                  {"1.0e308 * 10", "!Floating point overflow"},
                  {"-1.0e308 - 1.0e308", "!Floating point overflow"},
                  {"FLAG + 1", "!Argument type mismatch"},
                  {"FLAG * FLAG", "!Argument type mismatch"},
                  {"NAME * 2", "!Argument type mismatch"},
                  {"BORN * 2", "!Argument type mismatch"},
              });
}

// Each case would overflow in C++ signed arithmetic; the engine wraps instead, so the smallest
// int32 minus 1 gives the largest int32.
TEST(ExprOperatorsTest, SmallestIntegersWrapWhereCppWouldTrap) {
  ExprVars v;
  v.Num = std::numeric_limits<int32_t>::min();
  v.Big = std::numeric_limits<int64_t>::min();
  RunCases(v, {
                  {"NUM / -1", "I:-2147483648"},
                  {"-NUM", "I:-2147483648"},
                  {"NUM - 1", "I:2147483647"},
                  {"NUM * -1", "I:-2147483648"},
                  {"BIG / -1", "L:-9223372036854775808"},
                  {"-BIG", "L:-9223372036854775808"},
                  {"BIG - 1", "L:9223372036854775807"},
                  {"BIG * -1", "L:-9223372036854775808"},
                  {"ABS(NUM)", "I:-2147483648"},
              });
}

// A null number reads as 0. The expectations show that a sum or difference is null only when both
// sides are null, while products, unary minus and a comparison never are.
TEST(ExprOperatorsTest, NullOperands) {
  ExprVars v;
  v.NumNull = true;
  v.AmtNull = true;
  v.BornNull = true;
  v.Big = 2;
  RunCases(v, {
                  {"NUM + 1", "I:1"},
                  {"NUM + NUM", "I:0 null"},
                  {"NUM - NUM", "I:0 null"},
                  {"NUM + AMT", "F:0 null"},
                  {"NUM * 2", "I:0"},
                  {"NUM * NUM", "I:0"},
                  {"BIG + NUM", "L:2"},
                  {"BORN + NUM", "D:0 null"},
                  {"BORN - BORN", "F:0 null"},
                  {"BORN + 1", "D:1"},
                  {"-NUM", "I:0"},
                  {"NUM = 0", "B:1"},
              });
}

// 2024 is a leap year, so one day after 28 February is the 29th and two days after is 1 March.
// Fractional days move the date value, but DTOS shows only whole days, so +0.5 still prints the
// 28th. Date minus date is a float count of days. Dates cannot be compared directly, so the last
// case compares their DTOS strings.
TEST(ExprOperatorsTest, DatesWithDays) {
  ExprVars v;
  v.Born = EncodeDate(2024, 2, 28);
  v.Num = 30;
  v.Big = 2;
  RunCases(v, {
                  {"DTOS(BORN + 1)", "S:20240229"},
                  {"DTOS(BORN + 2)", "S:20240301"},
                  {"DTOS(1 + BORN)", "S:20240229"},
                  {"DTOS(BORN + 0.5)", "S:20240228"},
                  {"DTOS(BORN + 1.5)", "S:20240229"},
                  {"DTOS(1.5 + BORN)", "S:20240229"},
                  {"DTOS(BORN + BIG)", "S:20240301"},
                  {"DTOS(BIG + BORN)", "S:20240301"},
                  {"DTOS(BORN - 30)", "S:20240129"},
                  {"DTOS(BORN - NUM)", "S:20240129"},
                  {"DTOS(BORN - 59.0)", "S:20231231"},
                  {"DTOS(BORN - BIG)", "S:20240226"},
                  {"DTOS(BORN + 366)", "S:20250228"},
                  {"BORN - BORN", "F:0"},
                  {"(BORN + 10) - BORN", "F:10"},
                  {"(BORN + 0.25) - BORN", "F:0.25"},
                  {"BORN + BORN", "!Argument type mismatch"},
                  {"30 - BORN", "!Argument type mismatch"},
                  {"BORN = BORN", "!Argument type mismatch"},
                  {"BORN < BORN + 1", "!Argument type mismatch"},
                  {"DTOS(BORN) < DTOS(BORN + 1)", "B:1"},
              });
  // The second start date crosses the year boundary: 2023-12-31 + 1 is 2024-01-01, and 365 days
  // earlier is 2022-12-31.
  v.Born = EncodeDate(2023, 12, 31);
  RunCases(v, {{"DTOS(BORN + 1)", "S:20240101"}, {"DTOS(BORN - 365)", "S:20221231"}});
}

TEST(ExprOperatorsTest, NumericComparisons) {
  ExprVars v;
  v.Num = 5;
  v.Big = 3000000000;
  v.Amt = 1.5;
  RunCases(v, {
                  {"1 < 2", "B:1"},
                  {"2 <= 2", "B:1"},
                  {"2 >= 3", "B:0"},
                  {"2 > 1", "B:1"},
                  {"2 = 2", "B:1"},
                  {"2 <> 2", "B:0"},
                  {"-1 < 0", "B:1"},
                  {"1.5 > 1", "B:1"},       // FI
                  {"1 = 1.0", "B:1"},       // IF
                  {"AMT = 1.5", "B:1"},     // FF
                  {"AMT <> 1.5", "B:0"},
                  {"BIG > NUM", "B:1"},     // LI
                  {"NUM < BIG", "B:1"},     // IL
                  {"BIG = 3000000000", "B:1"},  // LL
                  {"BIG >= 3000000001", "B:0"},
                  {"BIG > 1.5", "B:1"},     // LF
                  {"1.5 < BIG", "B:1"},     // FL
                  {"2147483647 < 2147483648", "B:1"},
                  {"-2147483648 > -2147483649", "B:1"},
                  {"NUM = 5 AND NOT NUM = 6", "B:1"},
                  {"FLAG = FLAG", "!Argument type mismatch"},
                  {"NUM = 'x'", "!Argument type mismatch"},
                  {"NUM < BORN", "!Argument type mismatch"},
              });
}

// Each case set runs with FLAG false and then true; t and f are what FLAG and NOT FLAG give for
// the current value. "NOT FLAG OR FLAG" is always true, which shows that NOT binds tighter than
// OR.
TEST(ExprOperatorsTest, Logic) {
  ExprVars v;
  for (bool flag : {false, true}) {
    v.Flag = flag;
    const std::string t = flag ? "B:1" : "B:0";
    const std::string f = flag ? "B:0" : "B:1";
    RunCases(v, {
                    {"FLAG", t},
                    {"NOT FLAG", f},
                    {"FLAG AND 1 = 1", t},
                    {"FLAG AND 1 = 2", "B:0"},
                    {"FLAG OR 1 = 1", "B:1"},
                    {"FLAG OR 1 = 2", t},
                    {"NOT FLAG OR FLAG", "B:1"},
                    {"NOT (FLAG OR FLAG)", f},
                    {"FLAG AND NOT FLAG", "B:0"},
                }) ;
  }
  // AND and NOT accept only booleans, so integer or string operands are refused.
  RunCases(v, {{"1 AND 2", "!Argument type mismatch"}, {"NOT 'x'", "!Argument type mismatch"}});
}

// "<" compares byte by byte, and a shorter string that is a prefix of the other sorts first, so ''
// < 'a' and 'ab' < 'abc'. Under the default setting 'abc' < 'ABD' because 'c' < 'd' once case is
// ignored.
TEST(ExprOperatorsTest, StringComparisonIgnoringCase) {
  ExprVars v;  // case-insensitive, exact "=" by default
  RunCases(v, {
                  {"'abc' < 'ABD'", "B:1"},
                  {"'abc' = 'ABC'", "B:1"},
                  {"'abc' <> 'ABC'", "B:0"},
                  {"'ab' < 'abc'", "B:1"},
                  {"'b' > 'abc'", "B:1"},
                  {"'a' >= 'A'", "B:1"},
                  {"'a' <= 'A'", "B:1"},
                  {"'' < 'a'", "B:1"},
                  {"'ab ' = 'ab'", "B:0"},  // trailing spaces count
                  {"'\xe9' > 'z'", "B:1"},    // bytes compare as unsigned
                  {"'\xe9' = '\xc9'", "B:0"}, // only ASCII letters fold
                  {"'AB*' = 'ABC'", "B:0"},
              });
}

// Without case folding, 'A' (0x41) sorts before 'a' (0x61), so 'ABC' < 'abc' and 'abc' is not
// below 'ABD'.
TEST(ExprOperatorsTest, StringComparisonByBytes) {
  ExprVars v;
  v.P.SetCaseInsensitive(false);
  RunCases(v, {
                  {"'abc' < 'ABD'", "B:0"},
                  {"'ABC' < 'abc'", "B:1"},
                  {"'abc' = 'ABC'", "B:0"},
                  {"'abc' = 'abc'", "B:1"},
                  {"'abc' <> 'ABC'", "B:1"},
                  {"'abc' > 'ABC'", "B:1"},
                  {"'abc' >= 'abc'", "B:1"},
              });
}

// Each row gives a pattern and its expected match against NAME "ABC", first ignoring case and then
// by bytes. In this table a star at the start or the end acts as a wildcard, while a star in the
// middle ("A*C"), a star alone ("*", "**") and the empty pattern do not match.
TEST(ExprOperatorsTest, PartialMatchPatterns) {
  struct PatternCase {
    const char* pattern;
    bool insensitive;
    bool sensitive;
  } cases[] = {
      {"AB*", true, true},   {"*BC", true, true},   {"*B*", true, true},   {"ABC", true, true},
      {"*ABC*", true, true}, {"*ABC", true, true},  {"ABC*", true, true},  {"B*", false, false},
      {"*", false, false},   {"**", false, false},  {"ab*", true, false},  {"*bc", true, false},
      {"*b*", true, false},  {"abc", true, false},  {"ABCD*", false, false}, {"*XABC", false, false},
      {"A*C", false, false}, {"", false, false},    {"*C*", true, true},   {"*D*", false, false},
  };
  for (bool insensitive : {true, false}) {
    ExprVars v;
    v.P.SetPartialMatch(true);
    v.P.SetCaseInsensitive(insensitive);
    // NAME stays "ABC" for every pattern while only the case setting changes between the two
    // passes.
    v.SetName("ABC");
    for (const PatternCase& c : cases) {
      bool want = insensitive ? c.insensitive : c.sensitive;
      EXPECT_EQ(v.Eval(std::string("NAME = '") + c.pattern + "'"), want ? "B:1" : "B:0")
          << c.pattern << (insensitive ? " insensitive" : " sensitive");
    }
    // Only the right operand is a pattern.
    EXPECT_EQ(v.Eval("'AB*' = NAME"), "B:0");
    // Other comparisons ignore patterns.
    EXPECT_EQ(v.Eval("NAME <> 'AB*'"), "B:1");
  }
}

// "+" keeps the trailing blanks of NAME ("ab  "), so three copies give "ab  ab  ab  ".
TEST(ExprOperatorsTest, Concatenation) {
  ExprVars v;
  v.SetName("ab  ");
  RunCases(v, {
                  {"NAME + 'x'", "S:ab  x"},
                  {"'x' + NAME", "S:xab  "},
                  {"NAME + NAME + NAME", "S:ab  ab  ab  "},
                  {"('(' + NAME) + (')' + NAME)", "S:(ab  )ab  "},
                  {"'' + ''", "S:"},
                  {"NAME - 'x'", "!Argument type mismatch"},
                  {"NAME + 1", "!Argument type mismatch"},
              });
}

// With mixed operands allowed, "+" pads integers to 11 characters and floats to 20 with four
// decimals ("1.5000" after 14 blanks); BIG has ten digits, so it gets one leading blank. Dates
// become their eight digits.
TEST(ExprOperatorsTest, MixedConcatenationWhereAllowed) {
  ExprVars v;
  v.P.SetMixedStringOperands(true);
  v.Num = 5;
  v.Big = 3000000000;
  v.Amt = 1.5;
  v.Born = EncodeDate(2024, 2, 29);
  v.SetName("A  ");
  double price = 1.5;
  // The 8 and 2 appear as the width and the decimals of PRICE's padded text, "    1.50".
  TVariableFieldInfo priceInfo{nullptr, 'N', 8, 2};
  v.P.DefineFloatVariable("PRICE", &price, nullptr, &priceInfo);
  double wide = 2.25;
  // A width of 30 makes WIDE fall back to the default 20 places and four decimals.
  TVariableFieldInfo wideInfo{nullptr, 'N', 30, 2};  // too wide for its own size
  v.P.DefineFloatVariable("WIDE", &wide, nullptr, &wideInfo);
  RunCases(v, {
                  // "+" pads numbers and dates to fixed widths.
                  {"'A' + 5", "S:A" + std::string(10, ' ') + "5"},
                  {"5 + 'A'", "S:" + std::string(10, ' ') + "5A"},
                  {"'A' + -5", "S:A" + std::string(9, ' ') + "-5"},
                  {"NAME + NUM", "S:A  " + std::string(10, ' ') + "5"},
                  {"'A' + BIG", "S:A 3000000000"},
                  {"'A' + AMT", "S:A" + std::string(14, ' ') + "1.5000"},
                  {"'A' + PRICE", "S:A    1.50"},
                  {"'A' + WIDE", "S:A" + std::string(14, ' ') + "2.2500"},
                  {"'A' + BORN", "S:A20240229"},
                  {"BORN + 'A'", "S:20240229A"},
                  // "-" joins without padding and without trailing spaces.
                  {"'A' - 5", "S:A5"},
                  {"5 - 'A'", "S:5A"},
                  {"NAME - NUM", "S:A5"},
                  {"NAME - 'B  '", "S:AB"},
                  {"NAME - NAME - NAME", "S:AAA"},
                  {"'A' - AMT", "S:A1.5000"},
                  {"'A' - PRICE", "S:A1.50"},
                  {"'A' - BIG", "S:A3000000000"},
                  {"'A' - 12345678901234", "S:A12345678901234"},
                  {"'A' - BORN", "S:A20240229"},
                  {"'A' + FLAG", "!Argument type mismatch"},
              });
  // A value too wide for 11 places still fills exactly 11.
  std::string wideKey = v.Eval("'A' + 12345678901234");
  // A 14-digit constant still takes exactly 11 characters after "A", so this checks only the
  // length and not the digits.
  EXPECT_EQ(wideKey.size(), std::string("S:A").size() + 11) << wideKey;
  // While an index key is measured, "-" pads like "+".
  v.P.ExpressionContext().ValidatingIndex = true;
  RunCases(v, {
                  {"'A' - 5", "S:A" + std::string(10, ' ') + "5"},
                  {"NAME - 'B  '", "S:A  B  "},
                  {"'A' - BORN", "S:A20240229"},
              });
}

// Under "+" null operands become blanks of the full width (11 for an integer, 20 for a float, 8
// for a date), and the null NAME still gives its text "N "; under "-" null operands give nothing,
// so NAME - 'B' is just "B".
TEST(ExprOperatorsTest, MixedConcatenationOfNullOperands) {
  ExprVars v;
  v.P.SetMixedStringOperands(true);
  v.NumNull = v.AmtNull = v.BornNull = v.NameNull = true;
  v.SetName("N ");
  RunCases(v, {
                  {"'A' + NUM", "S:A" + std::string(11, ' ')},
                  {"'A' + AMT", "S:A" + std::string(20, ' ')},
                  {"'A' + BORN", "S:A" + std::string(8, ' ')},
                  {"NAME + NUM", "S:N " + std::string(11, ' ')},
                  {"'A' - NUM", "S:A"},
                  {"'A' - BORN", "S:A"},
                  {"NAME - 'B'", "S:B"},
              });
}

}  // namespace
}  // namespace quire
