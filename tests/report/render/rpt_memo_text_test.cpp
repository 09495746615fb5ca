// Memo text over a record: field references, system variables, expressions
// of the engine's language and display formats, as tables of cases.
#include "report/render/rpt_memo_text.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "render_test_support.h"
#include "report/render/rpt_display_format.h"

namespace quire {
namespace {

using test::TRowsDataSet;

// One row of the display-format table. Kind is the letter written after '#' in memo text, Format
// is the text that follows it, and Expected is the printed result for Value.
struct FormatCase {
  const char* Kind;  // n, d, b
  TVariant Value;
  const char* Format;
  const char* Expected;
};

TEST(DisplayFormat, TableOfCases) {
  // A fixed moment, 9 March 1987 at 14:05:07, whose day, month, year and clock fields all differ,
  // so a swapped field shows in the output.
  const double born = EncodeDate(1987, 3, 9) + EncodeTime(14, 5, 7, 0);
  const FormatCase cases[] = {
      {"n", TVariant(1234.5), "%.2f", "1234.50"},
      {"n", TVariant(1234.5), "%10.1f", "    1234.5"},
      {"n", TVariant(-7.6), "%d", "-8"},
      {"n", TVariant(255), "%x", "ff"},
      {"n", TVariant(3.0), "%5.2f%%", " 3.00%"},
      {"n", TVariant(1234567.891), "#,##0.00", "1,234,567.89"},
      {"n", TVariant(0.5), "#,##0.00", "0.50"},
      {"n", TVariant(0.5), "#.##", ".5"},
      {"n", TVariant(42), "000000", "000042"},
      {"n", TVariant(-1234.5), "#,##0.0", "-1,234.5"},
      {"n", TVariant(-1234.5), "#,##0.0;(#,##0.0)", "(1,234.5)"},
      {"n", TVariant(12.0), "$ 0.00 net", "$ 12.00 net"},
      {"n", TVariant(-0.001), "0.00", "0.00"},  // no "-0.00"
      {"n", TVariant(5), "%s", "5"},            // not a number format: as it is
      {"n", TVariant(5), "%f %f", "5"},         // two conversions: as it is
      {"n", TVariant("abc"), "0.00", "abc"},    // text under a number format
      {"d", TVariant::FromDateTime(born), "dd.mm.yyyy", "09.03.1987"},
      {"d", TVariant::FromDateTime(born), "d/m/yy", "9/3/87"},
      {"d", TVariant::FromDateTime(born), "mmmm d, yyyy", "March 9, 1987"},
      {"d", TVariant::FromDateTime(born), "DD-MMM-YYYY", "09-Mar-1987"},
      {"d", TVariant::FromDateTime(born), "yyyy-mm-dd hh:nn:ss", "1987-03-09 14:05:07"},
      {"d", TVariant::FromDateTime(born), "'day' d", "day 9"},
      {"b", TVariant(true), "Yes,No", "Yes"},
      {"b", TVariant(false), "Yes,No", "No"},
      {"b", TVariant(false), "X", ""},
      {"n", TVariant::Null(), "0.00", ""},
      {"d", TVariant::Null(), "dd.mm.yyyy", ""},
  };
  for (const FormatCase& c : cases) {
    std::string expr;
    TRptDisplayFormat format;
    // Builds texts such as "x #n%.2f". The split must leave "x" as the expression and parse the
    // kind letter and the pattern into the format.
    SplitDisplayFormat(std::string("x #") + c.Kind + c.Format, expr, format);
    EXPECT_EQ(expr, "x");
    // The value's plain text is passed as the third argument, and it is empty for a null value.
    EXPECT_EQ(ApplyDisplayFormat(c.Value, format, c.Value.IsNull() ? "" : c.Value.AsString()), c.Expected)
        << c.Kind << c.Format;
  }
}

TEST(DisplayFormat, SplitFindsTheFormatOnlyAfterABlankAndOutsideQuotes) {
  // "Page#" has no blank before '#', the "#n0" and "#d" inside quotes belong to the text, and "#x"
  // is no known kind, so these stay whole. The kind letter is read in either case, as "#N" shows.
  const std::pair<const char*, const char*> cases[] = {
      {"a #n0.00", "a"},       {"Page#", "Page#"},         {"'x #n0' + a", "'x #n0' + a"},
      {"\"#d\" #bY,N", "\"#d\""}, {"a #x", "a #x"},         {"a #N%.1f", "a"},
  };
  for (const auto& [text, expr] : cases) {
    std::string e;
    TRptDisplayFormat f;
    SplitDisplayFormat(text, e, f);
    EXPECT_EQ(e, expr) << text;
  }
}

class MemoTextTest : public ::testing::Test {
protected:
  MemoTextTest()
      : data("data", {{"NAME", fftString}, {"AMOUNT", fftNumeric}, {"QTY", fftNumeric}, {"BORN", fftDateTime},
                      {"ACTIVE", fftBoolean}}) {
    // Makes 1252 the ANSI code page, the one the rows' text is read in. The byte 0xFC then becomes
    // ü in the UTF-8 results expected below.
    SetSystemCodePages(1252, 437);
    // "Jürgen" in code page 1252, as a dataset hands it out.
    data.Rows.push_back({TVariant(std::string("J\xFCrgen")), TVariant(1234.5), TVariant(7),
                         TVariant::FromDateTime(EncodeDate(1987, 3, 9)), TVariant(true)});
    // The second row is null except QTY 0 and ACTIVE false; it serves the test of null printing.
    data.Rows.push_back({TVariant::Null(), TVariant::Null(), TVariant(0), TVariant::Null(), TVariant(false)});
    // Places the dataset on row 0, the row every TableOfCases expectation is computed from.
    data.First();
  }
  std::string Eval(const std::string& Text, TRptEvalContext Ctx = {}) {
    TRptMemoText t;
    // The resolver knows only the name "data" and returns null for any other, so unknown dataset
    // names fail when the text compiles. The dataset passed last is the band's own, which lets
    // bare names like QTY resolve.
    t.Compile(Text, "Memo1", [this](const std::string& n) { return n == "data" ? &data : nullptr; }, &data);
    return t.Evaluate(Ctx);
  }
  TRowsDataSet data;
};

TEST_F(MemoTextTest, TableOfCases) {
  // Row 0 has AMOUNT 1234.5 and QTY 7. So QTY * 2 + 1 gives 15, AMOUNT / 2 gives 617.25, and BORN
  // + 1 gives 10 March 1987, printed as 3/10/1987. Page, TotalPages and Line come from the context
  // set below: 3, 9 and 4.
  const std::pair<const char*, const char*> cases[] = {
      {"plain text", "plain text"},
      {"[data.\"NAME\"]", "Jürgen"},
      {"Name: [ data.\"NAME\" ]!", "Name: Jürgen!"},
      {"[data.\"AMOUNT\" #n#,##0.00]", "1,234.50"},
      {"[data.\"AMOUNT\" #n%.1f] / [data.\"QTY\"]", "1234.5 / 7"},
      {"[data.\"BORN\" #ddd.mm.yyyy]", "09.03.1987"},
      {"[data.\"ACTIVE\" #bYes,No]", "Yes"},
      {"[data.\"QTY\" * 2 + 1]", "15"},
      {"[QTY * 2 + 1]", "15"},  // bare names of the band's dataset
      {"[data.\"name\"] [qty * 2]", "Jürgen 14"},  // field names ignore case
      {"[UPPER(\"abc\") + data.\"NAME\"]", "ABCJürgen"},
      {"[LEFT(data.\"NAME\", 2) + \"-\"]", "Jü-"},
      {"[data.\"NAME\" + \"!\"]", "Jürgen!"},
      {"[AMOUNT / 2 #n0.000]", "617.250"},
      {"[IIF(ACTIVE, 'on', 'off')]", "on"},
      {"[QTY > 5]", "True"},
      {"[BORN + 1]", "3/10/1987"},
      {"[BORN + 9999999999]", "10000031844"},  // beyond the year 9999: a number
      {"[BORN + 9999999999 #ddd.mm.yyyy]", "10000031844"},
      {"Page [Page#] of [TotalPages#], line [Line]", "Page 3 of 9, line 4"},
      {"[Page + 1]", "4"},
      {"[] and [ ] stay", "[] and [ ] stay"},
      {"unclosed [data.\"NAME\"", "unclosed [data.\"NAME\""},
      {"a [[data.\"QTY\"]] b", "a [7] b"},
  };
  for (const auto& [text, expected] : cases) {
    TRptEvalContext ctx;
    ctx.Page = 3;
    ctx.TotalPages = 9;
    ctx.Line = 4;
    // Catching the engine's exception turns one failing case into a reported failure, and the
    // remaining cases still run.
    try {
      EXPECT_EQ(Eval(text, ctx), expected) << text;
    } catch (const Exception& e) {
      ADD_FAILURE() << text << ": " << e.Message();
    }
  }
}

TEST_F(MemoTextTest, NullValuesPrintEmpty) {
  // Moves to row 1, where NAME, AMOUNT and BORN are null. Each one prints as empty, even when a
  // format is attached.
  data.Next();
  EXPECT_EQ(Eval("<[data.\"NAME\"]|[data.\"AMOUNT\" #n0.00]|[data.\"BORN\" #ddd.mm.yyyy]>"), "<||>");
}

TEST_F(MemoTextTest, ErrorsNameTheMemoAndThePart) {
  const std::pair<const char*, const char*> cases[] = {
      {"[nosuch.\"NAME\"]", "Memo1: dataset 'nosuch' of [nosuch.\"NAME\"] is not a dataset of the report"},
      {"[data.\"NOPE\"]", "Memo1: field 'NOPE' of [data.\"NOPE\"] not found in dataset 'data'"},
      {"[UPPER(data.\"NOPE\")]", "Memo1: field 'NOPE' of [UPPER(data.\"NOPE\")] not found in dataset 'data'"},
      {"[QTY +]", "Memo1: expression [QTY +] does not compile: "},
      {"[NOSUCHNAME]", "Memo1: expression [NOSUCHNAME] does not compile: Unknown variable 'NOSUCHNAME' found."},
  };
  for (const auto& [text, expected] : cases) {
    try {
      Eval(text);
      ADD_FAILURE() << text << " compiled";
    } catch (const ERptRenderError& e) {
      // Only the start of the message is compared, because the expression compiler's own text may
      // follow the colon.
      EXPECT_EQ(e.Message().substr(0, std::string(expected).size()), expected) << text;
    }
  }
}

TEST_F(MemoTextTest, ConstantTextIsKnownAsConstant) {
  TRptMemoText t;
  auto resolve = [this](const std::string& n) { return n == "data" ? &data : nullptr; };
  // Text with no bracketed part is constant. A page number makes it vary. Only a reference to
  // TotalPages# sets UsesTotalPages, and that holds even with a format after the reference.
  t.Compile("just text", "Memo1", resolve, &data);
  EXPECT_TRUE(t.IsConstant());
  t.Compile("[Page#]", "Memo1", resolve, &data);
  EXPECT_FALSE(t.IsConstant());
  EXPECT_FALSE(t.UsesTotalPages());
  t.Compile("[TotalPages# #n0]", "Memo1", resolve, &data);
  EXPECT_TRUE(t.UsesTotalPages());
}

}  // namespace
}  // namespace quire
