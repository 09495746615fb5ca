// Every arithmetic and comparison overload over integers, large integers and
// floats, checked against the same operation written in C++ for a grid of
// values that includes zero, negatives and the values at the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/expr/expr_general_parser.h"
#include "expr_test_support.h"

namespace quire {
namespace {

// One grid value tagged by its type letter; only the field that matches the tag carries the value,
// and the other two stay zero.
struct Operand {
  char type;  // 'I', 'L' or 'F'
  int32_t i = 0;
  int64_t l = 0;
  double f = 0;
  // Widens whichever field the tag selects; for 'L' values beyond 2^53 the conversion rounds, so
  // the int64 maximum becomes 9223372036854775808.0 here.
  double AsDouble() const { return type == 'I' ? i : type == 'L' ? static_cast<double>(l) : f; }
  // Any tag other than 'I' reads the 64-bit field, so this is called only when neither side is a
  // float.
  int64_t AsInt64() const { return type == 'I' ? i : l; }
};

// The values for each type include zero, negatives and the extremes: both 32-bit limits for 'I',
// and for 'L' one value below the 32-bit range plus the int64 maximum.
std::vector<Operand> Grid(char type) {
  std::vector<Operand> out;
  if (type == 'I')
    for (int32_t v : {-7, 0, 5, 2147483647, -2147483647 - 1}) out.push_back({'I', v, 0, 0});
  else if (type == 'L')
    for (int64_t v : {int64_t(-3000000000), int64_t(0), int64_t(5), std::numeric_limits<int64_t>::max()})
      out.push_back({'L', 0, v, 0});
  else
    for (double v : {-1.5, 0.0, 5.0, 2.25}) out.push_back({'F', 0, 0, v});
  return out;
}

// The expected text form of A op B, as ExprVars::Show and Eval write it.
std::string Expected(const Operand& a, char op, const Operand& b) {
  // One float operand is enough to make the whole operation float, as in "AI + BF" with 5 and 2.25
  // giving "F:7.25".
  const bool anyFloat = a.type == 'F' || b.type == 'F';
  if (op == '+' || op == '-' || op == '*' || op == '/') {
    if (anyFloat) {
      double x = a.AsDouble(), y = b.AsDouble();
      // Zero divided by zero gets its own message; any other number divided by zero gets the
      // division message.
      if (op == '/' && y == 0) return x == 0 ? "!Invalid floating point operation" : "!Floating point division by zero";
      double r = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
      return "F:" + test::ShowDouble(r);
    }
    if (a.type == 'I' && b.type == 'I') {
      // Unsigned arithmetic wraps without undefined behaviour, e.g. 2147483647 + 1 is 0x80000000,
      // which is read back as -2147483648.
      uint32_t x = static_cast<uint32_t>(a.i), y = static_cast<uint32_t>(b.i);
      int32_t r;
      if (op == '/') {
        if (b.i == 0) return "!Division by zero";
        // The smallest int32 divided by -1 would trap in C++; the expected result is the dividend
        // itself.
        r = (a.i == std::numeric_limits<int32_t>::min() && b.i == -1) ? a.i : a.i / b.i;
      } else {
        r = static_cast<int32_t>(op == '+' ? x + y : op == '-' ? x - y : x * y);
      }
      return "I:" + std::to_string(r);
    }
    // An integer paired with a large integer is widened to 64 bits, and the result is tagged "L".
    int64_t x = a.AsInt64(), y = b.AsInt64();
    int64_t r;
    if (op == '/') {
      if (y == 0) return "!Division by zero";
      r = (x == std::numeric_limits<int64_t>::min() && y == -1) ? x : x / y;
    } else {
      uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
      r = static_cast<int64_t>(op == '+' ? ux + uy : op == '-' ? ux - uy : ux * uy);
    }
    return "L:" + std::to_string(r);
  }
  // Only the four arithmetic operators are passed in, so this return is never compared.
  return "";
}

std::string ExpectedCompare(const Operand& a, const std::string& op, const Operand& b) {
  int c;
  if (a.type == 'F' || b.type == 'F') {
    double x = a.AsDouble(), y = b.AsDouble();
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    int64_t x = a.AsInt64(), y = b.AsInt64();
    c = x < y ? -1 : x > y ? 1 : 0;
  }
  // Any operator that matches none of the five named ones is treated as "<>".
  bool r = op == "=" ? c == 0 : op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : op == ">=" ? c >= 0 : c != 0;
  return r ? "B:1" : "B:0";
}

// The six variables are bound by address to the fields of a and b, so assigning new operands
// before each Run feeds new values without recompiling; the suffix in the expression text selects
// which field is read.
class ExprMatrixTest : public ::testing::Test {
protected:
  ExprMatrixTest() {
    v.P.DefineIntegerVariable("AI", &a.i);
    v.P.DefineLargeIntVariable("AL", &a.l);
    v.P.DefineFloatVariable("AF", &a.f);
    v.P.DefineIntegerVariable("BI", &b.i);
    v.P.DefineLargeIntVariable("BL", &b.l);
    v.P.DefineFloatVariable("BF", &b.f);
  }
  test::ExprVars v;
  Operand a{'I'}, b{'I'};
};

// Pairs of left and right operand types, nine in all, so every combination of the three types is
// covered.
const char* const kPairs[] = {"FF", "FI", "IF", "II", "FL", "IL", "LF", "LL", "LI"};

TEST_F(ExprMatrixTest, ArithmeticOverEveryTypePair) {
  for (const char* pair : kPairs) {
    for (char op : {'+', '-', '*', '/'}) {
      // Builds text such as "AF / BI", whose variables were defined in the fixture.
      std::string text = std::string("A") + pair[0] + " " + op + " B" + pair[1];
      // The expression is compiled once per pair and operator, then run against every combination
      // of grid values.
      v.P.ParseExpression(text);
      for (const Operand& x : Grid(pair[0]))
        for (const Operand& y : Grid(pair[1])) {
          a = x;
          b = y;
          std::string got;
          // Both Run and Show may throw; the message with a leading "!" matches the error strings
          // that Expected returns.
          try {
            v.P.Run();
            got = v.Show();
          } catch (const Exception& e) {
            got = "!" + e.Message();
          }
          ASSERT_EQ(got, Expected(x, op, y))
              << text << " with " << x.AsDouble() << ", " << y.AsDouble();
        }
    }
  }
}

TEST_F(ExprMatrixTest, ComparisonsOverEveryTypePair) {
  for (const char* pair : kPairs) {
    for (const char* op : {"=", "<", ">", "<=", ">=", "<>"}) {
      std::string text = std::string("A") + pair[0] + " " + op + " B" + pair[1];
      v.P.ParseExpression(text);
      for (const Operand& x : Grid(pair[0]))
        for (const Operand& y : Grid(pair[1])) {
          a = x;
          b = y;
          // Comparisons between numbers raise no errors, so this loop has no try block.
          v.P.Run();
          ASSERT_EQ(v.Show(), ExpectedCompare(x, op, y))
              << text << " with " << x.AsDouble() << ", " << y.AsDouble();
        }
    }
  }
}

TEST_F(ExprMatrixTest, UnaryMinusOverEveryNumberType) {
  for (char t : {'I', 'L', 'F'}) {
    std::string text = std::string("-A") + t;
    v.P.ParseExpression(text);
    for (const Operand& x : Grid(t)) {
      a = x;
      v.P.Run();
      // Negation through unsigned arithmetic maps the smallest value of each integer type to
      // itself, which is the wrap-around the engine is expected to perform.
      std::string want = t == 'I'   ? "I:" + std::to_string(static_cast<int32_t>(0u - static_cast<uint32_t>(x.i)))
                         : t == 'L' ? "L:" + std::to_string(static_cast<int64_t>(0ull - static_cast<uint64_t>(x.l)))
                                    : "F:" + test::ShowDouble(-x.f);
      ASSERT_EQ(v.Show(), want) << text << " with " << x.AsDouble();
    }
  }
}

}  // namespace
}  // namespace quire
