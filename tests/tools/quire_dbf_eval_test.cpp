// quire-dbf eval: expressions over the sample table data/test.dbf (NAME
// C(20), CITY C(15), AMOUNT N(10,2), QTY N(5,0), BORN D, ACTIVE L; 36
// records, record 6 deleted; record 3 has an unknown logical, record 11 an
// empty AMOUNT, record 13 an empty BORN and non-ASCII text in code page 1252).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quire::test {
namespace {

// Runs "quire-dbf eval data/test.dbf ARGS"; standard error is merged when
// asked, else dropped.
ToolResult Eval(const std::string& args, bool mergeStderr = false) {
  return RunTool("quire-dbf", "eval " + ShellQuote((SourceDir() / "data/test.dbf").string()) + " " + args,
                 mergeStderr);
}

struct ValueCase {
  int recNo;
  const char* expression;
  const char* json;  // the one line printed
};

TEST(QuireDbfEvalTest, ValuesOfOneRecord) {
  const ValueCase cases[] = {
      // arithmetic and precedence
      {2, "2 + 3 * 4", "14"},
      {2, "(2 + 3) * 4", "20"},
      {2, "10 / 4", "2"},  // integer division truncates
      {2, "10.0 / 4", "2.5"},
      {2, "QTY * 2 + AMOUNT", "151.25"},
      {2, "-QTY", "-7"},
      {2, "VAL('12.5') * 2", "25"},
      // dates are date-times
      {2, "BORN", "\"1903-02-06T00:00:00.000\""},
      {2, "BORN - 30", "\"1903-01-07T00:00:00.000\""},
      {2, "BORN + 1", "\"1903-02-07T00:00:00.000\""},
      {2, "DTOS(BORN)", "\"19030206\""},
      {2, "YEAR(BORN)", "1903"},
      // text functions; fields reach the expression without trailing blanks
      {2, "NAME", "\"Charles Babbage\""},
      {2, "UPPER(NAME)", "\"CHARLES BABBAGE\""},
      {2, "LOWER(CITY)", "\"london\""},
      {2, "SUBSTR(NAME, 9, 3) + '|' + LEFT(CITY, 3)", "\"Bab|Lon\""},
      {2, "NAME + ', ' + CITY", "\"Charles Babbage, London\""},
      {2, "LEN(NAME)", "15"},
      {2, "'a\"b'", "\"a\\\"b\""},
      {2, "'padded   '", "\"padded\""},  // trailing blanks removed on output
      {13, "NAME", "\"J\xc3\xbcrgen M\xc3\xbcller\""},  // code page 1252 to UTF-8
      {14, "CITY + '!'", "\"G\xc3\xb6teborg!\""},
      // comparisons and logicals
      {2, "UPPER(NAME) = 'CHARLES BABBAGE'", "true"},
      {2, "UPPER(NAME) = 'CHARLES*'", "true"},  // patterns as in filters
      {2, "NAME = 'charles*'", "false"},        // case counts
      {2, "NAME = 'Charles'", "false"},
      {1, "ACTIVE", "true"},
      {2, "ACTIVE", "false"},
      {1, "ACTIVE AND QTY = 0", "true"},
      {2, "NOT ACTIVE OR AMOUNT > 1000", "true"},
      {2, "AMOUNT > 100 AND AMOUNT < 200", "true"},
      // IIF
      {1, "IIF(ACTIVE, 'yes', 'no')", "\"yes\""},
      {2, "IIF(ACTIVE, 'yes', 'no')", "\"no\""},
      {2, "IIF(QTY > 5, QTY * 10, 0)", "70"},
      // STR: width 11 for integers and 10 for floats unless given; leading
      // blanks are part of the value
      {2, "STR(AMOUNT, 10, 2)", "\"    137.25\""},
      {2, "STR(QTY)", "\"          7\""},
      {2, "STR(QTY, 5, 0, '0')", "\"00007\""},
      {2, "STR(AMOUNT)", "\"       137\""},
      // empty fields are null; an empty number is 0 in arithmetic
      {3, "ACTIVE", "null"},
      {11, "AMOUNT", "null"},
      {11, "AMOUNT + 1", "1"},
      {13, "BORN", "null"},
      // the record number, also of a deleted record asked for by number
      {7, "RECNO()", "7"},
      {6, "NAME", "\"Niklaus Wirth\""},
  };
  for (const auto& c : cases) {
    auto r = Eval(ShellQuote(c.expression) + " --recno " + std::to_string(c.recNo), true);
    EXPECT_EQ(r.status, 0) << c.expression << "\n" << r.out;
    EXPECT_EQ(r.out, std::string(c.json) + "\n") << c.expression << " on record " << c.recNo;
  }
}

TEST(QuireDbfEvalTest, EveryLiveRecordInPhysicalOrder) {
  auto r = Eval(ShellQuote("RECNO()"));
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> want;
  for (int n = 1; n <= 36; ++n)
    if (n != 6) want.push_back(std::to_string(n));
  EXPECT_EQ(SplitLines(r.out), want);

  auto names = SplitLines(Eval(ShellQuote("UPPER(NAME)")).out);
  ASSERT_EQ(names.size(), 35u);
  EXPECT_EQ(names.front(), "\"ADA LOVELACE\"");
  EXPECT_EQ(names[4], "\"EDSGER DIJKSTRA\"");
  EXPECT_EQ(names[5], "\"DONALD KNUTH\"");  // Niklaus Wirth's record is deleted
  EXPECT_EQ(names.back(), "\"SOPHIE WILSON\"");
}

struct ErrorCase {
  const char* args;
  int status;
  const char* message;  // the first line of standard error
  const char* caret;    // the caret line, or nullptr when there is none
};

TEST(QuireDbfEvalTest, ErrorsAndTheirExitStatus) {
  const ErrorCase cases[] = {
      // expressions that do not compile: the parser's message and the place
      {"'NAME + FOO'", 1, "quire-dbf: Unknown field \"FOO\".", "         ^ at position 8"},
      {"'QTY +'", 1, "quire-dbf: Operator/function missing", "      ^ at position 5"},
      {"'UPPER(QTY)'", 1, "quire-dbf: Argument type mismatch", "  ^ at position 1"},
      {"'NAME CITY'", 1, "quire-dbf: Missing operator between 'NAME' and 'CITY'",
       "       ^ at position 6"},
      {"'AMOUNT * (2 +'", 1, "quire-dbf: Unequal brackets", nullptr},
      {"'  LEFT(NAME)'", 1, "quire-dbf: Function or operand has too few arguments",
       "    ^ at position 3"},
      {"''", 1, "quire-dbf: the expression is empty", nullptr},
      // evaluation errors name the record
      {"'QTY / 0' --recno 2", 1, "quire-dbf: record 2: Division by zero", nullptr},
      // record numbers
      {"'1' --recno 0", 1, "quire-dbf: record 0 is out of range: the table has 36 records", nullptr},
      {"'1' --recno 37", 1, "quire-dbf: record 37 is out of range: the table has 36 records",
       nullptr},
      {"'1' --recno -1", 1, "quire-dbf: record -1 is out of range: the table has 36 records",
       nullptr},
      // usage
      {"'1' --recno x", 2, "quire-dbf: --recno needs a record number, not \"x\"", nullptr},
      {"'1' --recno", 2, nullptr, nullptr},
      {"'1' --bogus 3", 2, nullptr, nullptr},
      {"", 2, "quire-dbf: eval needs a FILE and an EXPR", nullptr},
      {"'1' '2'", 2, "quire-dbf: eval needs a FILE and an EXPR", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Eval(c.args, true);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    auto lines = SplitLines(r.out);
    ASSERT_FALSE(lines.empty()) << c.args;
    if (c.message) {
      EXPECT_EQ(lines[0], c.message) << c.args;
    }
    if (c.caret) {
      ASSERT_GE(lines.size(), 3u) << c.args;
      EXPECT_EQ(lines[2], c.caret) << c.args << "\n" << r.out;
    } else if (c.status == 1) {
      EXPECT_EQ(lines.size(), 1u) << c.args << "\n" << r.out;
    }
  }
}

TEST(QuireDbfEvalTest, MissingTableIsAnError) {
  std::string out;
  int status = RunCommand(ShellQuote((ToolsDir() / "quire-dbf").string()) +
                              " eval /nonexistent/none.dbf 1 2>&1",
                          &out);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("none.dbf"), std::string::npos) << out;
}

}  // namespace
}  // namespace quire::test
