// The expression grammar: tokens, binding, checks and messages, constant
// folding, evaluation chains.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/expr/expr_general_parser.h"
#include "expr_test_support.h"

namespace quire {
namespace {

using test::ExprVars;

// Same as the Case in the operator tests, but the expected text is a plain C string.
struct Case {
  const char* expr;
  const char* want;
};

// EXPECT keeps going after a mismatch, and all cases share v, so settings changed before the call
// hold for every case.
void RunCases(ExprVars& v, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(v.Eval(c.expr), c.want) << "expression: " << c.expr;
}

// Subtraction and division group to the left: 10 - 4 - 3 is 3 and 20 / 2 / 5 is 2. AND binds
// tighter than OR, so "1 = 1 OR 1 = 2 AND 1 = 2" is true. Two bare signs in a row are refused, but
// a sign before brackets works. Function names ignore case, and SUBS counts from 1, so subs('xyz',
// 2) gives "yz".
TEST(ExprParserTest, BindingAndGrouping) {
  ExprVars v;
  v.Num = 3;
  RunCases(v, {
                  // Multiplication and division bind tighter than addition.
                  {"2 + 3 * 4", "I:14"},
                  {"2 * 3 + 4", "I:10"},
                  {"(2 + 3) * 4", "I:20"},
                  {"20 - 6 / 2", "I:17"},
                  {"10 - 4 - 3", "I:3"},
                  {"20 / 2 / 5", "I:2"},
                  {"2 * 3 * 4 - 1", "I:23"},
                  {"-5 + 2", "I:-3"},
                  {"NUM * -2", "I:-6"},
                  {"-NUM * 2", "I:-6"},
                  {"+5", "I:5"},
                  {"2 - -3", "I:5"},
                  {"2 + -3", "I:-1"},
                  {"2 - + - 3", "I:5"},
                  {"- -5", "!Argument type mismatch"},
                  {"-(-5)", "I:5"},
                  {"((1))", "I:1"},
                  {"(1)+(2)", "I:3"},
                  {"((1)+(2))*((3))", "I:9"},
                  {"1 < 2 AND 3 > 2", "B:1"},
                  {"NOT 1 = 2", "B:1"},
                  {"1 = 1 OR 1 = 2 AND 1 = 2", "B:1"},
                  {"(1 = 1 OR 1 = 2) AND 1 = 2", "B:0"},
                  {"NOT 1 = 1 OR 2 = 2", "B:1"},
                  {"1+2=3", "B:1"},
                  {"   7   ", "I:7"},
                  {"upper('a') + Lower('B') + subs('xyz', 2)", "S:Abyz"},
              });
}

// An exponent needs a decimal point and a lower-case "e": "15e2" is a bad integer, and in "1.5E3"
// the number stops at "E", so "E3" is read as a name. "$" starts a hex constant: up to 8 digits
// stays an integer and more becomes a large integer, but all 64 bits set gives I:-1. Decimal
// constants above 2147483647 become large integers. A doubled quote stands for one quote, the
// other quote kind is literal, and an unclosed quote leaves the text as written.
TEST(ExprParserTest, Constants) {
  ExprVars v;
  RunCases(v, {
                  {"1.5", "F:1.5"},
                  {"1.5e3", "F:1500"},
                  {"2.5e-1", "F:0.25"},
                  {"1.5e+2", "F:150"},
                  {".5", "F:0.5"},
                  {"15e2", "!'15e2' is not a valid integer value"},
                  {"1.5E3", "!Unknown variable 'E3' found."},
                  {".", "!'.' is not a valid floating point value"},
                  {"1.5e", "!'1.5e' is not a valid floating point value"},
                  {"1.0e999", "!'1.0e999' is not a valid floating point value"},
                  {"$FF", "I:255"},
                  {"$ff + 1", "I:256"},
                  {"$7FFFFFFF", "I:2147483647"},
                  {"$FFFFFFFFFF", "L:1099511627775"},
                  {"$FFFFFFFFFFFFFFFF", "I:-1"},
                  {"$1FFFFFFFFFFFFFFFF", "!'$1FFFFFFFFFFFFFFFF' is not a valid integer value"},
                  {"$1.5", "!'$1.5' is not a valid integer value"},
                  {"$", "!Unknown variable '$' found."},
                  {"$X1", "!Unknown variable '$X1' found."},
                  {"2147483647", "I:2147483647"},
                  {"2147483648", "L:2147483648"},
                  {"3000000000", "L:3000000000"},
                  {"9223372036854775807", "L:9223372036854775807"},
                  {"99999999999999999999", "!'99999999999999999999' is not a valid integer value"},
                  {"'it''s'", "S:it's"},
                  {"\"say \"\"hi\"\"\"", "S:say \"hi\""},
                  {"'a\"b'", "S:a\"b"},
                  {"''", "S:"},
                  {"'abc", "S:'abc"},  // no closing quote: the text as written
              });
}

// The messages come from compiling; "1 / 0" is not among them because constant errors wait for
// evaluation. For overloaded functions such as STR, the reported message belongs to the last
// overload tried.
TEST(ExprParserTest, CompileErrors) {
  ExprVars v;
  RunCases(v, {
                  {"(1 + 2", "!Unequal brackets"},
                  {"1 + 2)", "!Unequal brackets"},
                  {"NUM(", "!Unequal brackets"},
                  {"()", "!Empty parentheses"},
                  {"(()) + 1", "!Empty parentheses"},
                  {"1 + ()", "!Operator/function missing"},
                  {"NUM AMT", "!Missing operator between 'NUM' and 'AMT'"},
                  {"1 2", "!Missing operator between '1' and '2'"},
                  {"NAME 'x'", "!Missing operator between 'NAME' and ''x''"},
                  {"(NUM)(AMT)", "!Missing operator between )("},
                  {"(NUM) 5", "!Missing operator between ) and constant/variable"},
                  {"NUM (5)", "!Missing operator between constant/variable and ("},
                  {")(", "!Missing operator between )("},
                  {"1 + (", "!Unequal brackets"},
                  {"1 +", "!Operator/function missing"},
                  {"* 2", "!Argument type mismatch"},  // no one-argument "*"
                  {"1, 2", "!Operator/function missing"},
                  {",", "!Operator/function missing"},
                  {"LEFT(NAME)", "!Function or operand has too few arguments"},
                  {"LEFT NAME", "!Operator/function missing"},
                  {"LEFT", "!No function with this name, remove brackets for variable"},
                  {"LEFT(NAME, 1) (1)", "!Missing operator between )("},
                  {"LEFT(NAME, 1) NUM", "!Missing operator between ) and constant/variable"},
                  {"LEFT(NAME, 1) LEFT(NAME, 1)", "!Operator/function missing"},
                  // The message is that of the last overload tried (STR of a large integer).
                  {"STR(BIG,2,3,'x','y')", "!Function or operand has too many arguments"},
                  {"STR(BIG,2,3,'x',5,6)", "!Function or operand has too many arguments"},
                  {"STR(1,2,3,4)", "!Argument type mismatch"},  // types are checked before counts
                  {"STR(1,2,3,4,5,6,7)", "!Function or operand has too many arguments"},
                  {"SUBSTR(NAME,,3)", "!Operator/function missing"},
                  {"SUBSTR(NAME,2,)", "!Operator/function missing"},
                  {"FOO", "!Unknown variable 'FOO' found."},
                  {"NUM + FOO", "!Unknown variable 'FOO' found."},
                  {"1 @ 2", "!Unknown variable '@' found."},
                  {"1 == 2", "!Unknown variable '==' found."},
                  {"1 != 2", "!Unknown variable '!=' found."},
                  {"FLAG && FLAG", "!Unknown variable '&&' found."},
                  {"1 ++ 2", "!Operator/function missing"},  // "++" is no word: two "+"
                  {"'a' + 5", "!Argument type mismatch"},
                  {"'a' - 'b'", "!Argument type mismatch"},
                  {"FLAG + 1", "!Argument type mismatch"},
                  {"NOT NUM", "!Argument type mismatch"},
                  {"UPPER(1)", "!Argument type mismatch"},
                  {"DATE(1)", "!Function or operand has too many arguments"},
              });
}

// ErrorPosition: the 1-based place in the text as given of the word an error
// is about; 0 for errors without a place and after a successful compile.
TEST(ExprParserTest, ErrorPositionPointsAtTheWord) {
  // An expression that fails to compile, and where ErrorPosition should point afterwards.
  struct PosCase {
    const char* expr;
    int32_t pos;
  };
  // Worked example: in "NUM + 1.2.3" the characters "1.2" take places 7 to 9, so the second "." is
  // at 10. For a missing operand, the place is that of the operator left without one.
  const PosCase cases[] = {
      {"(1 + 2", 0},  // unequal brackets: no single place
      {"FOO", 1},
      {"NUM + FOO", 7},
      {"  NUM + FOO", 9},  // counted in the text as given, blanks included
      {"1 + 2 * FOO(3)", 9},
      {"1 +", 3},
      {"  1 +", 5},
      {"1 + ()", 3},
      {"NUM AMT", 5},
      {"NUM (5)", 5},
      {"(NUM) 5", 7},
      {"LEFT(NAME, 1) NUM", 15},
      {"UPPER(1)", 1},
      {"NUM + UPPER(1)", 7},
      {"1 + 'a'", 3},
      {"SUBSTR(NAME,,3)", 1},
      {"LEFT", 1},
      {"NUM + 1.2.3", 10},  // "1.2" then ".3" with no operator between
  };
  for (const auto& c : cases) {
    ExprVars v;
    // AddExpression reports a compile failure as EParserError, and the position is read after the
    // throw.
    EXPECT_THROW(v.P.AddExpression(c.expr), EParserError) << c.expr;
    EXPECT_EQ(v.P.ErrorPosition(), c.pos) << c.expr;
    // A successful compile resets the position to 0, so each error case is followed by a good
    // expression.
    v.P.AddExpression("NUM + 1");
    EXPECT_EQ(v.P.ErrorPosition(), 0) << "after " << c.expr;
  }
}

// Text with only blanks and tabs returns -1, leaves no result type and no null result, and Run
// then does nothing.
TEST(ExprParserTest, EmptyTextCompilesNothing) {
  ExprVars v;
  EXPECT_EQ(v.P.AddExpression(""), -1);
  EXPECT_EQ(v.P.AddExpression(" \t "), -1);
  EXPECT_FALSE(v.P.HasExpression());
  EXPECT_EQ(v.P.ResultType(), etUnknown);
  EXPECT_FALSE(v.P.ResultIsNull());
  v.P.Run();  // nothing to run
}

// A failed compile also drops the expression compiled before it, its text and its result type.
TEST(ExprParserTest, FailedCompileLeavesNothingCompiled) {
  ExprVars v;
  v.P.ParseExpression("1 + 2");
  ASSERT_TRUE(v.P.HasExpression());
  EXPECT_THROW(v.P.ParseExpression("1 +"), EParserError);
  EXPECT_FALSE(v.P.HasExpression());
  EXPECT_EQ(v.P.Expression(), "");
  EXPECT_EQ(v.P.ResultType(), etUnknown);
}

// With optimizing on, "1 + 2" folds to a single node whose value is ready before any Run; with it
// off, the chain keeps both constants and the operator. DATE() also folds to one date node when
// compiled.
TEST(ExprParserTest, FoldsConstantSubtrees) {
  ExprVars v;
  v.P.ParseExpression("1 + 2");
  EXPECT_EQ(v.P.ChainLength(), 1);
  // The result of an expression over constants is ready after compiling.
  EXPECT_EQ(v.P.ResultAsInteger(), 3);
  v.P.Run();
  EXPECT_EQ(v.P.ResultAsInteger(), 3);

  v.P.SetOptimize(false);
  v.P.ParseExpression("1 + 2");
  EXPECT_EQ(v.P.ChainLength(), 3);
  v.P.Run();
  EXPECT_EQ(v.P.ResultAsInteger(), 3);
  // Restores folding for the later parses in this test.
  v.P.SetOptimize(true);

  v.P.ParseExpression("NUM + 2 * 3");
  EXPECT_EQ(v.P.ChainLength(), 3);  // NUM, the folded 6, "+"
  v.P.ParseExpression("DATE()");
  EXPECT_EQ(v.P.ChainLength(), 1);
  EXPECT_EQ(v.P.ResultType(), etDateTime);
}

// A constant subtree whose folding would fail stays unfolded, so "1 / 0" keeps its three nodes and
// the error comes from Run; the same holds inside a larger expression and for ROUND with a bad
// argument.
TEST(ExprParserTest, ConstantsThatFailAreLeftForEvaluation) {
  ExprVars v;
  v.P.ParseExpression("1 / 0");  // compiles: the error belongs to evaluating it
  EXPECT_EQ(v.P.ChainLength(), 3);
  EXPECT_THROW(v.P.Run(), EDivByZero);
  v.P.ParseExpression("NUM + 2 * 3 + 1 / 0");
  EXPECT_THROW(v.P.Run(), EDivByZero);
  v.P.ParseExpression("ROUND(1.5, 30)");
  EXPECT_THROW(v.P.Run(), EInvalidArgument);
}

// Several folded string constants sit in one expression, and NAME changes between Runs without a
// new compile, so each folded value must stay intact in both optimize modes.
TEST(ExprParserTest, EveryFoldStartsAtTheResultBufferStart) {
  ExprVars v;
  for (bool optimize : {true, false}) {
    v.P.SetOptimize(optimize);
    v.SetName("ROME");
    EXPECT_EQ(v.Eval("NAME = UPPER('smith') OR NAME = UPPER('rome')"), "B:1") << optimize;
    v.SetName("SMITH");
    v.P.Run();
    EXPECT_EQ(v.Show(), "B:1") << optimize;
    v.SetName("PARIS");
    v.P.Run();
    EXPECT_EQ(v.Show(), "B:0") << optimize;
    EXPECT_EQ(v.Eval("NAME + UPPER('ab') + LOWER('CD') + UPPER('ef')"), "S:PARISABcdEF") << optimize;
  }
}

// Quote characters inside string constants come through folding unchanged.
TEST(ExprParserTest, FoldedStringsKeepTheirQuotes) {
  ExprVars v;
  EXPECT_EQ(v.Eval("UPPER(\"'a'\")"), "S:'A'");
  EXPECT_EQ(v.Eval("'\"' + 'x' + '\"'"), "S:\"x\"");
}

// NAME grows from empty to 49 characters over the Runs, so each Run needs more room than the last
// on the same compiled chain. STR(NUM, 3) is right-aligned in three places: with i = 7 the result
// is "xxxxxxx-  7-xxxxxxx".
TEST(ExprParserTest, ChainIsReusedAcrossEvaluations) {
  ExprVars v;
  v.P.ParseExpression("NAME + '-' + STR(NUM, 3) + '-' + NAME");
  for (int i = 0; i < 50; ++i) {
    v.SetName(std::string(static_cast<size_t>(i), 'x'));
    v.Num = i;
    v.P.Run();
    std::string num = std::to_string(i);
    std::string want = v.NameText + "-" + std::string(3 - num.size(), ' ') + num + "-" + v.NameText;
    ASSERT_EQ(v.P.ResultAsString(), want) << i;
  }
}

// The result type is known right after compiling, with no Run; a comparison is boolean and date
// minus date is float.
TEST(ExprParserTest, ResultTypeTellsFiltersFromOtherExpressions) {
  ExprVars v;
  struct TypeCase {
    const char* expr;
    TExpressionType type;
  } cases[] = {{"NUM", etInteger},      {"BIG", etLargeInt},   {"AMT", etFloat},
               {"BORN", etDateTime},    {"FLAG", etBoolean},   {"NAME", etString},
               {"NUM = 1", etBoolean},  {"NAME + 'x'", etString}, {"BORN - BORN", etFloat}};
  for (const TypeCase& c : cases) {
    v.P.ParseExpression(c.expr);
    EXPECT_EQ(v.P.ResultType(), c.type) << c.expr;
  }
}

// A name with no brackets that matches no variable goes to OnUnknownVariable, which may define it.
// It is called once here because DATE stays defined afterwards. DATE() still calls the function
// while bare DATE reads 45000, and DATE - 1 is a date, so adding DATE fails. YEAR, which the
// handler ignores, gets the message about brackets rather than the unknown-variable one.
TEST(ExprParserTest, NameWithoutBracketsMayBeAVariableBehindAFunction) {
  ExprVars v;
  double dateField = 45000;
  int calls = 0;
  v.P.OnUnknownVariable = [&](TExpressionParser& p, const std::string& name) {
    ++calls;
    if (name == "DATE") p.DefineDateTimeVariable("DATE", &dateField);
  };
  EXPECT_EQ(v.Eval("DATE + 1"), "D:45001");
  EXPECT_EQ(calls, 1);
  // The function still comes first for the name.
  EXPECT_EQ(v.Eval("DATE() - DATE > 0"), "B:1");
  EXPECT_EQ(v.Eval("DATE - 1 + DATE"), "!Argument type mismatch");  // a date plus a date
  EXPECT_EQ(v.Eval("DATE - DATE"), "F:0");
  // Names unknown to the handler still fail.
  EXPECT_EQ(v.Eval("YEAR"), "!No function with this name, remove brackets for variable");
  EXPECT_EQ(v.Eval("ZZZ"), "!Unknown variable 'ZZZ' found.");
}

// The handler receives the name as written ("upper"), and SameTextAscii matches it while ignoring
// case. Once defined, the variable and the UPPER function coexist: UPPER(UPPER) applies the
// function to the variable's "abc".
TEST(ExprParserTest, ShortFunctionNamesMayBeVariablesToo) {
  ExprVars v;
  std::string text = "abc";
  const char* upper = text.c_str();
  std::vector<std::string> asked;
  v.P.OnUnknownVariable = [&](TExpressionParser& p, const std::string& name) {
    asked.push_back(name);
    if (SameTextAscii(name, "UPPER")) p.DefineStringVariable(name, &upper);
  };
  EXPECT_EQ(v.Eval("upper + 'x'"), "S:abcx");
  EXPECT_EQ(asked, (std::vector<std::string>{"upper"}));
  EXPECT_EQ(v.Eval("UPPER(UPPER)"), "S:ABC");
  EXPECT_EQ(v.Eval("UPPER('q')"), "S:Q");
  EXPECT_EQ(v.Eval("CEIL"), "!No function with this name, remove brackets for variable");
}

// The name is matched without regard to case, so "qty" in the text finds the handler's QTY.
TEST(ExprParserTest, UnknownNamesCanBeDefinedOnDemand) {
  ExprVars v;
  int32_t qty = 4;
  v.P.OnUnknownVariable = [&](TExpressionParser& p, const std::string& name) {
    if (SameTextAscii(name, "QTY")) p.DefineIntegerVariable("QTY", &qty);
  };
  EXPECT_EQ(v.Eval("qty * 2"), "I:8");
}

// Changing the pattern or case setting recompiles the current text, which is kept as written, so
// the next Run uses the new rule; once case matters, 'SM*' no longer matches "smith" but 'sm*'
// does. Variables bound earlier stay bound after the rebuild.
TEST(ExprParserTest, CaseAndPatternSettingsRecompileTheCurrentText) {
  ExprVars v;
  v.SetName("smith");
  EXPECT_EQ(v.Eval("NAME = 'SM*'"), "B:0");
  v.P.SetPartialMatch(true);
  EXPECT_EQ(v.P.Expression(), "NAME = 'SM*'");
  v.P.Run();
  EXPECT_EQ(v.Show(), "B:1");
  v.P.SetCaseInsensitive(false);
  v.P.Run();
  EXPECT_EQ(v.Show(), "B:0");
  EXPECT_EQ(v.Eval("NAME = 'sm*'"), "B:1");
  // The caller's variables survive the rebuilt word list.
  v.Num = 9;
  EXPECT_EQ(v.Eval("NUM"), "I:9");
}

// No built-in function appears in the list, and SUM3 is listed before TWICE although it was
// defined after it. GetFunctionDescription finds the function when arguments follow the name. NUM
// is 0 here, so SUM3(1, 2, 1) is 4 and TWICE gives 8.
TEST(ExprParserTest, FunctionNamesListOnlyDescribedWords) {
  ExprVars v;
  std::vector<std::string> names;
  v.P.GetFunctionNames(names);
  EXPECT_TRUE(names.empty());
  v.P.DefineFunction("TWICE", "", "doubles a number", "I", 1, etInteger,
                     [](TExpressionRec* r) { r->SetInteger(r->ArgInteger(0) * 2); });
  v.P.DefineFunction("SUM3", "", "adds three numbers", "III", 3, etInteger,
                     [](TExpressionRec* r) {
                       r->SetInteger(r->ArgInteger(0) + r->ArgInteger(1) + r->ArgInteger(2));
                     });
  v.P.GetFunctionNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"SUM3(,,)", "TWICE(,)"}));
  EXPECT_EQ(v.P.GetFunctionDescription("SUM3(1,2,3)"), "adds three numbers");
  EXPECT_EQ(v.P.GetFunctionDescription("LEFT"), "");
  EXPECT_EQ(v.P.GetFunctionDescription("nothing"), "");
  EXPECT_EQ(v.Eval("TWICE(SUM3(1, 2, NUM + 1))"), "I:8");
}

// SUM6 takes any count from none up to six. Its body builds the digits in order (sum * 10 +
// argument), so 1 to 6 give 123456, which also checks that the sixth argument lands in its own
// slot.
TEST(ExprParserTest, SixArgumentsFillEverySlotASeventhIsRefused) {
  ExprVars v;
  v.P.DefineFunction("SUM6", "", "", "IIIIII", 0, etInteger, [](TExpressionRec* r) {
    int32_t sum = 0;
    for (int i = 0; i < r->ArgCount(); ++i) sum = sum * 10 + r->ArgInteger(i);
    r->SetInteger(sum);
  });
  RunCases(v, {
                  {"SUM6()", "I:0"},
                  {"SUM6(1)", "I:1"},
                  {"SUM6(1, 2, 3, 4, 5, 6)", "I:123456"},
                  {"SUM6(1, 2, 3, 4, 5, NUM + 6)", "I:123456"},
                  {"SUM6(1, 2, 3, 4, 5, 6, 7)", "!Function or operand has too many arguments"},
                  {"SUM6(1, 2, 3, 4, 5, 6, 7, 8, 9)", "!Function or operand has too many arguments"},
              });
}

// Brackets do not change the null state, while adding a non-null 1 clears it and adding a null
// float keeps it.
TEST(ExprParserTest, NullStateFollowsTheLastNode) {
  ExprVars v;
  v.NumNull = true;
  EXPECT_EQ(v.Eval("NUM"), "I:0 null");
  EXPECT_EQ(v.Eval("(NUM)"), "I:0 null");
  EXPECT_EQ(v.Eval("NUM + 1"), "I:1");
  v.AmtNull = true;
  EXPECT_EQ(v.Eval("NUM + AMT"), "F:0 null");
}

// Long flat chains such as 1500 additions or 1000 ORs compile. Nesting is refused at some depth
// between 1500 and 2500 brackets, and the same limit holds for nested function calls and signed
// brackets.
TEST(ExprParserTest, DeepNestingIsRefusedLongChainsCompile) {
  ExprVars v;
  std::string chain = "1";
  for (int i = 1; i < 1500; ++i) chain += "+1";
  EXPECT_EQ(v.Eval(chain), "I:1500");
  std::string orChain = "NUM = 0";
  for (int i = 1; i < 1000; ++i) orChain += " OR NUM = " + std::to_string(i);
  v.Num = 999;
  EXPECT_EQ(v.Eval(orChain), "B:1");

  std::string brackets = std::string(1500, '(') + "7" + std::string(1500, ')');
  EXPECT_EQ(v.Eval(brackets), "I:7");
  brackets = std::string(2500, '(') + "7" + std::string(2500, ')');
  EXPECT_EQ(v.Eval(brackets), "!Expression is nested too deeply");
  std::string shallow, deep;
  for (int i = 0; i < 100; ++i) shallow += "ABS(";
  shallow += "-3" + std::string(100, ')');
  EXPECT_EQ(v.Eval(shallow), "I:3");
  for (int i = 0; i < 3000; ++i) deep += "ABS(";
  deep += "-3" + std::string(3000, ')');
  EXPECT_EQ(v.Eval(deep), "!Expression is nested too deeply");
  std::string signs;
  for (int i = 0; i < 3000; ++i) signs += "-(";
  signs += "1" + std::string(3000, ')');
  EXPECT_EQ(v.Eval(signs), "!Expression is nested too deeply");
}

// Any text either compiles or fails with a parser or evaluation message.
TEST(ExprParserTest, ArbitraryTextNeverCrashes) {
  // The fixed seed makes every run test the same 20000 texts of up to 11 pieces. Each piece is a
  // single character or a word from the list. Any Exception counts as an acceptable outcome, and
  // at least one text must compile and run.
  ExprVars v;
  v.SetName("abc");
  const std::string alphabet =
      "()(),,+-*/<>=!:&|$.'\"_ eE0123456789AFaf\t\x01\xff"
      "NUMBIGAMTBORNFLAGNAME";
  const char* words[] = {"NUM", "AMT", "NAME", "BORN", "BIG", "FLAG", "STR(", "SUBSTR(",
                         "IIF(", "DATE()", "AND", "OR", "NOT", "UPPER(", "ROUND(", "1.5", "'x'"};
  std::mt19937 rng(12345);
  int compiled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) {
      // One piece in three is a whole word, so the texts often contain valid names and functions
      // among the random characters.
      if (rng() % 3 == 0) text += words[rng() % (sizeof words / sizeof words[0])];
      else text += alphabet[rng() % alphabet.size()];
    }
    try {
      v.P.ParseExpression(text);
      v.P.Run();
      ++compiled;
    } catch (const Exception&) {
    }
  }
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace quire
