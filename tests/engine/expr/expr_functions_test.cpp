// The built-in functions, each with a table of cases: results, bounds,
// empty and null operands, dates at month and year ends, and the
// type-mismatch and argument-count errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "expr_test_support.h"
#include "platform/date_time.h"

namespace quire {
namespace {

using test::ExprVars;

struct Case {
  const char* expr;
  std::string want;
};

// Each case's result text is compared with the wanted one. Results carry a type prefix (S:, I:,
// F:, B:), and errors appear as "!" plus the message.
void RunCases(ExprVars& v, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(v.Eval(c.expr), c.want) << "expression: " << c.expr;
}

// Builds the padding in wanted STR and DTOS results.
std::string Spaces(size_t n) { return std::string(n, ' '); }

TEST(ExprFunctionsTest, Str) {
  ExprVars v;
  // NUM holds 5, BIG a value beyond 32 bits and AMT a fraction. The STR cases show how each type
  // is formatted.
  v.Num = 5;
  v.Big = 3000000000;
  v.Amt = 2.4;
  RunCases(v, {
                  {"STR(5)", "S:" + Spaces(10) + "5"},
                  {"STR(-5, 3)", "S: -5"},
                  {"STR(3.14159, 8, 2)", "S:    3.14"},
                  {"STR(7, 5, 0, '0')", "S:00007"},
                  {"STR(7, 5, 0, '0abc')", "S:00007"},
                  {"STR(7, 5, 0, '')", "S:    7"},
                  {"STR(NUM, 8, 2)", "S:    5.00"},
                  {"STR(BIG)", "S:" + Spaces(10) + "3000000000"},
                  {"STR(BIG, 10)", "S:3000000000"},
                  {"STR(AMT)", "S:" + Spaces(9) + "2"},
                  {"STR(AMT, 6, 1)", "S:   2.4"},
                  {"STR(AMT + 1, 6, 2)", "S:  3.40"},
                  {"STR(1.5, 5, 2147483647)", "S:1.500"},
                  {"STR(123456, 6)", "S:123456"},
                  {"STR(123456, 3, 0, '0')", "S:000"},
                  {"STR(5, 255)", "S:" + Spaces(254) + "5"},
                  {"STR(5, 1)", "S:5"},
                  {"STR(5, 0)", "!Invalid argument"},
                  {"STR(5, -3)", "!Invalid argument"},
                  {"STR(5, 256)", "!Invalid argument"},
                  {"STR(5, 100000000)", "!Invalid argument"},
                  {"STR(5, 2147483647)", "!Invalid argument"},
                  {"STR(5, 5, -1)", "!Invalid argument"},
                  {"STR(NUM, NUM - 6)", "!Invalid argument"},
                  {"STR('x')", "!Argument type mismatch"},
                  {"STR()", "!Function or operand has too few arguments"},
              });
  // Values too wide for the width still give exactly width characters.
  struct Wide {
    const char* expr;
    size_t width;
  } wide[] = {{"STR(123456, 3)", 3},     {"STR(1.0e20, 6)", 6},      {"STR(-123456789, 4)", 4},
              {"STR(BIG, 5)", 5},        {"STR(0.000001, 4, 3)", 4}, {"STR(123.456, 1)", 1},
              {"STR(-1.0e300, 7, 2)", 7}, {"STR(123456, 3, 0, '*')", 3}};
  for (const Wide& w : wide) {
    v.P.ParseExpression(w.expr);
    // ResultAsString is read only after Run, which evaluates the compiled text.
    v.P.Run();
    EXPECT_EQ(v.P.ResultAsString().size(), w.width) << w.expr << " -> '" << v.P.ResultAsString() << "'";
  }
}

TEST(ExprFunctionsTest, Dtos) {
  ExprVars v;
  // The 0.75 time fraction is ignored by DTOS, which uses only the day.
  v.Born = EncodeDate(2024, 2, 29) + 0.75;
  RunCases(v, {{"DTOS(BORN)", "S:20240229"},
               {"DTOS(BORN + 1)", "S:20240301"},
               {"DTOS(BORN - 60)", "S:20231231"},
               {"DTOS(BORN + 10000000)", "S:" + Spaces(8)},  // beyond the year 9999
               {"DTOS(BORN + BORN)", "!Argument type mismatch"},
               {"DTOS('20240101')", "!Argument type mismatch"},
               {"DTOS()", "!Function or operand has too few arguments"}});
  v.Born = EncodeDate(1, 1, 1);
  RunCases(v, {{"DTOS(BORN)", "S:00010101"}});
  v.Born = 0;
  // Day 0 of the date serial is 1899-12-30, and DTOS prints it rather than blanks.
  RunCases(v, {{"DTOS(BORN)", "S:18991230"}});
  v.BornNull = true;
  // A null date prints as 8 spaces, the same as an out-of-range date.
  RunCases(v, {{"DTOS(BORN)", "S:" + Spaces(8)}});
}

TEST(ExprFunctionsTest, SubstrLeftRight) {
  ExprVars v;
  v.SetName("ABCDEF");
  RunCases(v, {
                  {"SUBSTR(NAME, 2, 3)", "S:BCD"},
                  {"SUBSTR(NAME, 5, 10)", "S:EF"},
                  {"SUBSTR(NAME, 3)", "S:CDEF"},
                  {"SUBSTR(NAME, 1, 6)", "S:ABCDEF"},
                  {"SUBSTR(NAME, 6, 1)", "S:F"},
                  {"SUBSTR(NAME, 6)", "S:F"},
                  {"SUBSTR(NAME, 7, 1)", "S:"},
                  {"SUBSTR(NAME, 7)", "S:"},
                  {"SUBSTR(NAME, 0, 2)", "S:"},
                  {"SUBSTR(NAME, -1, 2)", "S:"},
                  {"SUBSTR(NAME, 2, 0)", "S:"},
                  {"SUBSTR(NAME, 2, -1)", "S:"},
                  {"SUBSTR(NAME, 2, 2147483647)", "S:BCDEF"},
                  {"SUBSTR(NAME, 2147483647, 2147483647)", "S:"},
                  {"SUBSTR(NAME, -2147483647 - 1)", "S:"},
                  {"SUBS(NAME, 2, 2)", "S:BC"},
                  {"subs(NAME, 2)", "S:BCDEF"},
                  {"SUBSTR('', 1, 1)", "S:"},
                  {"SUBSTR(NAME, 1.5)", "!Argument type mismatch"},
                  {"SUBSTR(NAME)", "!Function or operand has too few arguments"},
                  {"LEFT(NAME, 10)", "S:ABCDEF"},
                  {"LEFT(NAME, 2)", "S:AB"},
                  {"LEFT(NAME, 0)", "S:"},
                  {"LEFT(NAME, -1)", "S:"},
                  {"LEFT(NAME, -2147483647 - 1)", "S:"},
                  {"LEFT('', 3)", "S:"},
                  {"RIGHT(NAME, 2)", "S:EF"},
                  {"RIGHT(NAME, 0)", "S:"},
                  {"RIGHT(NAME, 10)", "S:ABCDEF"},
                  {"RIGHT(NAME, -5)", "S:"},
                  {"RIGHT(NAME, 2147483647)", "S:ABCDEF"},
                  {"RIGHT(NAME)", "!Function or operand has too few arguments"},
                  {"RIGHT(2, NAME)", "!Argument type mismatch"},
              });
}

TEST(ExprFunctionsTest, CaseFunctions) {
  ExprVars v;
  v.SetName("hELLO wORLD");
  RunCases(v, {
                  {"UPPER(NAME)", "S:HELLO WORLD"},
                  {"UPPERCASE('abc\xe9z')", "S:ABC\xe9Z"},
                  {"LOWER(NAME)", "S:hello world"},
                  {"LOWERCASE('ABC\xc9Z')", "S:abc\xc9z"},
                  {"PROPER(NAME)", "S:Hello World"},
                  {"PROPER('  two  spaces')", "S:  Two  Spaces"},
                  {"PROPER('o''NEIL')", "S:O'neil"},
                  {"PROPER('')", "S:"},
                  {"UPPER('')", "S:"},
                  {"UPPER(1)", "!Argument type mismatch"},
                  {"LOWER(NAME, NAME)", "!Function or operand has too many arguments"},
              });
}

TEST(ExprFunctionsTest, TrimFunctions) {
  ExprVars v;
  v.SetName("  ab  ");
  const std::vector<Case> normal = {
      {"LTRIM(NAME)", "S:ab  "},
      {"RTRIM(NAME)", "S:  ab"},
      {"TRIM(NAME)", "S:  ab"},
      {"LTRIM(RTRIM(NAME))", "S:ab"},
      {"RTRIM('\t x\t\x01')", "S:\t x"},
      {"LTRIM('   ')", "S:"},
      {"LEN(TRIM(NAME))", "I:4"},
  };
  RunCases(v, normal);
  // While an index key is measured the trims keep the text whole.
  v.P.ExpressionContext().ValidatingIndex = true;
  RunCases(v, {{"LTRIM(NAME)", "S:  ab  "}, {"RTRIM(NAME)", "S:  ab  "}, {"TRIM(NAME)", "S:  ab  "}});
}

TEST(ExprFunctionsTest, LenAscChr) {
  ExprVars v;
  v.SetName("abc  ");
  RunCases(v, {
                  {"LEN(NAME)", "I:5"},
                  {"LEN('')", "I:0"},
                  {"ASC('ABC')", "I:65"},
                  {"ASC('   ')", "I:0"},
                  {"ASC('')", "I:0"},
                  {"ASC(' A')", "I:32"},
                  {"ASC('\xff')", "I:255"},
                  {"CHR(65)", "S:A"},
                  {"CHR(65) + CHR(66)", "S:AB"},
                  {"CHR(300)", "S:"},
                  {"CHR(-1)", "S:"},
                  {"CHR(255)", "S:\xff"},
                  {"LEN(CHR(0))", "I:0"},
                  {"CHR('A')", "!Argument type mismatch"},
                  {"LEN(5)", "!Argument type mismatch"},
                  {"LEN()", "!Function or operand has too few arguments"},
              });
  v.P.ExpressionContext().ValidatingIndex = true;
  // When an index is validated, CHR always gives one character, whatever the code.
  RunCases(v, {{"CHR(65)", "S: "}, {"CHR(300)", "S: "}});
}

TEST(ExprFunctionsTest, Numbers) {
  ExprVars v;
  v.Big = -3000000000;
  v.Amt = -1.5;
  RunCases(v, {
                  {"ABS(-5)", "I:5"},
                  {"ABS(5)", "I:5"},
                  {"ABS(0)", "I:0"},
                  {"ABS(AMT)", "F:1.5"},
                  {"ABS(BIG)", "F:3e+09"},
                  {"ABS('x')", "!Argument type mismatch"},
                  {"CEILING(1.5)", "I:2"},
                  {"CEILING(-1.5)", "I:-1"},
                  {"CEILING(2.0)", "I:2"},
                  {"CEILING(0.1)", "I:1"},
                  {"CEILING(-0.1)", "I:0"},
                  {"CEIL(1.2)", "I:2"},
                  {"CEILING(2147483646.5)", "I:2147483647"},
                  {"CEILING(2147483647.5)", "!Invalid argument"},
                  {"CEILING(-2147483648.5)", "I:-2147483648"},
                  {"CEILING(-2147483649.5)", "!Invalid argument"},
                  {"CEILING(3)", "!Argument type mismatch"},
                  {"ROUND(2.5, 0)", "F:2"},
                  {"ROUND(3.5, 0)", "F:4"},
                  {"ROUND(-2.5, 0)", "F:-2"},
                  {"ROUND(1234.5678, 2)", "F:1234.57"},
                  {"ROUND(1234.5, -2)", "F:1200"},
                  {"ROUND(1250.0, -2)", "F:1200"},
                  {"ROUND(1350.0, -2)", "F:1400"},
                  {"ROUND(1.5, 2.9)", "F:1.5"},
                  {"ROUND(0.125, 2)", "F:0.12"},
                  {"ROUND(AMT, 0)", "F:-2"},
                  {"ROUND(1.5, 20)", "F:1.5"},
                  {"ROUND(123.0, -20)", "F:0"},
                  {"ROUND(1.5, 21)", "!Invalid argument"},
                  {"ROUND(1.5, -21)", "!Invalid argument"},
                  {"ROUND(1.5, 256)", "!Invalid argument"},
                  {"ROUND(1.5, 1.0e12)", "!Invalid argument"},
                  {"ROUND(1, 2)", "!Argument type mismatch"},
                  {"ROUND(1.5)", "!Function or operand has too few arguments"},
                  {"VAL('  12.5kg')", "F:12.5"},
                  {"VAL('1,5')", "F:1.5"},
                  {"VAL('abc')", "F:0"},
                  {"VAL('')", "F:0"},
                  {"VAL('-3')", "F:-3"},
                  {"VAL('\t+7.25 ')", "F:7.25"},
                  {"VAL('1.2.3')", "F:0"},
                  {"VAL('+')", "F:0"},
                  {"VAL('1234567890123456789')", "F:1234567890123456768"},
                  {"VAL('12345678901234567890')", "F:0"},
                  {"VAL(12)", "!Argument type mismatch"},
              });
}

TEST(ExprFunctionsTest, Soundex) {
  ExprVars v;
  // Cases in the usual four-character Soundex code: the first letter, then digit codes, padded
  // with zeros. Leading spaces are skipped. A non-letter first character gives "0000", and coding
  // stops at the first non-letter after that.
  struct S {
    const char* in;
    const char* code;
  } cases[] = {{"Robert", "R163"}, {"Tymczak", "T522"}, {"Ashcraft", "A226"}, {"Pfister", "P123"},
               {"Lee", "L000"},    {"123", "0000"},     {"", "0000"},         {"  lee", "L000"},
               {"a", "A000"},      {"Washington", "W252"}, {"AB1", "A100"},   {"x y", "X000"},
               {"   ", "0000"},    {"\xe9t\xe9", "0000"}};
  for (const S& c : cases) {
    v.SetName(c.in);
    EXPECT_EQ(v.Eval("SOUNDEX(NAME)"), std::string("S:") + c.code) << c.in;
  }
  EXPECT_EQ(v.Eval("SOUNDEX(1)"), "!Argument type mismatch");
}

TEST(ExprFunctionsTest, DateParts) {
  ExprVars v;
  struct D {
    int y, m, d;
    const char* dow;
  } dates[] = {{2024, 2, 29, "Thu"}, {1999, 12, 31, "Fri"}, {2000, 1, 1, "Sat"},
               {2024, 3, 3, "Sun"},  {1800, 1, 1, "Wed"},   {1899, 12, 29, "Fri"},
               {9999, 12, 31, "Fri"}, {1, 1, 1, "Mon"}};
  for (const D& d : dates) {
    // Noon of the day (before 1899-12-30 the fraction counts away from zero).
    double day = EncodeDate(d.y, d.m, d.d);
    // Noon keeps the fraction well away from a day boundary. Before day 0 the serial is negative,
    // so the half day is subtracted.
    v.Born = day >= 0 ? day + 0.5 : day - 0.5;
    EXPECT_EQ(v.Eval("YEAR(BORN)"), "I:" + std::to_string(d.y)) << d.y;
    EXPECT_EQ(v.Eval("MONTH(BORN)"), "I:" + std::to_string(d.m)) << d.y;
    EXPECT_EQ(v.Eval("DAY(BORN)"), "I:" + std::to_string(d.d)) << d.y;
    EXPECT_EQ(v.Eval("CDOW(BORN)"), std::string("S:") + d.dow) << d.y;
  }
  v.Born = 0;  // the empty date
  // A date serial of 0 counts as the empty date here: every part is 0, and CDOW gives three
  // spaces.
  RunCases(v, {{"YEAR(BORN)", "I:0"}, {"MONTH(BORN)", "I:0"}, {"DAY(BORN)", "I:0"}, {"CDOW(BORN)", "S:   "}});
  v.Born = 1.0e9;  // beyond the year 9999
  RunCases(v, {{"YEAR(BORN)", "I:0"}, {"DAY(BORN)", "I:0"}, {"CDOW(BORN)", "S:   "}});
  RunCases(v, {{"YEAR(1)", "!Argument type mismatch"},
               {"DAY()", "!Function or operand has too few arguments"},
               {"CDOW('x')", "!Argument type mismatch"}});
}

TEST(ExprFunctionsTest, DateIsTheTimeOfCompiling) {
  ExprVars v;
  // DATE() is read while parsing, so its value lies between the clock readings taken around
  // ParseExpression and is available before any Run.
  double before = Now();
  v.P.ParseExpression("DATE()");
  double after = Now();
  EXPECT_EQ(v.P.ResultType(), etDateTime);
  EXPECT_GE(v.P.ResultAsFloat(), before);
  EXPECT_LE(v.P.ResultAsFloat(), after);
  RunCases(v, {{"YEAR(DATE()) > 2000", "B:1"},
               {"DATE() - DATE() = 0.0", "B:1"},
               {"DATE(", "!Unequal brackets"}});
}

TEST(ExprFunctionsTest, Empty) {
  ExprVars v;
  v.SetName("   ");
  RunCases(v, {
                  {"EMPTY(NAME)", "B:1"},
                  {"EMPTY('')", "B:1"},
                  {"EMPTY('0')", "B:0"},
                  {"EMPTY(' x ')", "B:0"},
                  {"EMPTY(0.0)", "B:1"},
                  {"EMPTY(0.5)", "B:0"},
                  {"EMPTY(0)", "B:1"},
                  {"EMPTY(-1)", "B:0"},
                  {"EMPTY(BIG)", "B:1"},
                  {"EMPTY(BORN)", "B:1"},
                  {"EMPTY(BORN + 1)", "B:0"},
                  {"EMPTY(FLAG)", "!Argument type mismatch"},
              });
  v.NumNull = true;  // a null number holds 0
  RunCases(v, {{"EMPTY(NUM)", "B:1"}});
}

TEST(ExprFunctionsTest, Iif) {
  ExprVars v;
  for (bool flag : {true, false}) {
    v.Flag = flag;
    RunCases(v, {
                    {"IIF(FLAG, 'yes', 'no')", flag ? "S:yes" : "S:no"},
                    {"IIF(FLAG, 1.5, 2.5)", flag ? "F:1.5" : "F:2.5"},
                    {"IIF(FLAG, 1, 2)", flag ? "I:1" : "I:2"},
                    {"IIF(NOT FLAG, 'a' + 'b', 'c') + '!'", flag ? "S:c!" : "S:ab!"},
                    {"IIF(FLAG, 1, 2.5)", "!Argument type mismatch"},
                    {"IIF(1, 'a', 'b')", "!Argument type mismatch"},
                    {"IIF(FLAG, 'a')", "!Argument type mismatch"},  // the last overload's message
                    {"IIF(FLAG)", "!Function or operand has too few arguments"},
                });
  }
}

TEST(ExprFunctionsTest, IifEvaluatesOnlyTheBranchItPicks) {
  ExprVars v;
  v.SetName("abc");
  for (int32_t n : {0, 4, -5}) {
    v.Num = n;
    // Each branch is guarded by the condition. With NUM = 0 the division never runs, and the
    // expected ratio comes from integer division (100 / -5 = -20).
    const std::string ratio = n == 0 ? "0" : std::to_string(100 / n);
    RunCases(v, {
                    {"IIF(NUM = 0, 0, 100 / NUM)", "I:" + ratio},
                    {"IIF(NUM <> 0, 100 / NUM, 0)", "I:" + ratio},
                    {"IIF(NUM = 0, -1, IIF(100 / NUM > 10, 1, 2))", n == 0 ? "I:-1" : n == 4 ? "I:1" : "I:2"},
                    {"IIF(NUM = 0, 'none', STR(100 / NUM, 3))",
                     n == 0 ? "S:none" : n == 4 ? "S: 25" : "S:-20"},
                    {"IIF(NUM = 0, 0.0, 1.0 / NUM) * 2", n == 0 ? "F:0" : n == 4 ? "F:0.5" : "F:-0.4"},
                    {"IIF(NUM = 0, NAME, NAME + NAME) + '!'", n == 0 ? "S:abc!" : "S:abcabc!"},
                    // The condition itself is always evaluated.
                    {"IIF(100 / NUM > 0, 1, 2)", n == 0 ? "!Division by zero" : n == 4 ? "I:1" : "I:2"},
                });
  }
  // Folded while compiling, too.
  v.Num = 0;
  // A constant condition selects its branch at compile time, so the division by zero in the other
  // branch never runs. When the condition depends on NUM, the picked branch divides by zero as it
  // runs, which the last case shows.
  RunCases(v, {{"IIF(1 = 1, 1, 1 / (1 - 1))", "I:1"},
               {"IIF(1 = 2, 1 / NUM, 7)", "I:7"},
               {"IIF(NUM = 0, 1, 1 / (1 - 1))", "I:1"},
               {"IIF(NUM = 1, 1, 1 / (1 - 1))", "!Division by zero"}});
}

}  // namespace
}  // namespace quire
