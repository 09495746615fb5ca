// Table-bound expressions over tables other programs wrote (the shared
// corpus): field reading, null fields and filters agree with the values the
// source projects document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/table/dbf_file.h"
#include "engine/expr/expr_dbase_parser.h"
#include "support/test_support.h"

namespace quire {
namespace {

class ExprCorpusTest : public ::testing::Test {
protected:
  void Open(const std::string& relative) {
    if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
    std::filesystem::path path = test::CorpusDir() / relative;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << relative;
    table.SetFileName(path.string());
    table.SetMode(pfReadOnly);
    table.Open();
    for (int32_t n = 1; n <= table.RecordCount(); ++n) {
      std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
      ASSERT_EQ(table.ReadRecord(n, rec.data()), table.RecordSize());
      records.push_back(std::move(rec));
    }
  }

  // The text result of Expression on every record, in physical order.
  std::vector<std::string> Texts(TDbaseParser& p, const std::string& expression) {
    p.ParseExpression(expression);
    EXPECT_EQ(p.ResultType(), etString) << expression;
    std::vector<std::string> out;
    for (size_t i = 0; i < records.size(); ++i) {
      bool isNull = false;
      const uint8_t* r = p.ExtractFromBuffer(records[i].data(), static_cast<int32_t>(i + 1), isNull);
      out.emplace_back(reinterpret_cast<const char*>(r));
      if (isNull) out.back() += " null";
    }
    return out;
  }

  // The physical numbers of the records a filter accepts.
  std::vector<int> Accepted(TDbaseParser& p, const std::string& filter) {
    p.ParseExpression(filter);
    EXPECT_EQ(p.ResultType(), etBoolean) << filter;
    std::vector<int> out;
    for (size_t i = 0; i < records.size(); ++i)
      if (p.ExtractFromBuffer(records[i].data(), static_cast<int32_t>(i + 1))[0] != 0)
        out.push_back(static_cast<int>(i + 1));
    return out;
  }

  TDbaseFile table;
  std::vector<std::vector<uint8_t>> records;
};

// Four records, one with a blank name and blank numbers, and PASSAT with a year of 0.
// SetRawStringFields(false) trims trailing spaces from text fields, so EMPTY(NAME) and the name
// comparisons below do not depend on the field width.
TEST_F(ExprCorpusTest, CarsTableNumbersDatesAndNulls) {
  Open("dbase3/dans-dbase3plus/cars/cars.dbf");
  // GTEST_SKIP inside Open only returns from Open, so the test body has to check IsSkipped itself
  // before it touches records.
  if (IsSkipped()) return;
  ASSERT_EQ(records.size(), 4u);
  TDbaseParser p(&table);
  p.SetRawStringFields(false);
  std::vector<std::string> rows =
      Texts(p, "IIF(EMPTY(NAME), '<blank>', NAME) + '/' + STR(YEAR, 4) + '/' + STR(CC, 8, 3)");
  // Sorting makes the check independent of physical record order. STR(CC, 8, 3) pads 999.999 to
  // eight characters, " 999.999". The blank record prints 0 because a null number holds 0.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"<blank>/   0/   0.000", "JETTA/1990/ 999.999",
                                            "PASSAT/   0/   0.000", "POLO/2000/ 333.444"}));
  // The blank record's numbers are null; PASSAT's zeros are not.
  p.ParseExpression("YEAR");
  int nullYears = 0, nullSums = 0;
  for (const auto& rec : records) {
    bool isNull = false;
    // The record number passed here matters only to RECNO(), so 1 serves every record.
    p.ExtractFromBuffer(rec.data(), 1, isNull);
    nullYears += isNull;
  }
  // Arithmetic does not carry the null flag on, so YEAR + 1 on the blank record is reported as not
  // null.
  p.ParseExpression("YEAR + 1");
  for (const auto& rec : records) {
    bool isNull = false;
    p.ExtractFromBuffer(rec.data(), 1, isNull);
    nullSums += isNull;
  }
  EXPECT_EQ(nullYears, 1);
  EXPECT_EQ(nullSums, 0);

  EXPECT_EQ(Accepted(p, "YEAR > 1995").size(), 1u);
  // Only JETTA matches: 999.999 * 1000 = 999999.
  EXPECT_EQ(Accepted(p, "CC * 1000 = 999999.0").size(), 1u);
  // String comparison ignores case by default, so NAME = 'polo' matches POLO. Together with JETTA
  // this gives two records.
  EXPECT_EQ(Accepted(p, "UPPER(NAME) = 'JETTA' OR NAME = 'polo'").size(), 2u);
  EXPECT_EQ(Accepted(p, "EMPTY(NAME)").size(), 1u);
  // EMPTY(YEAR) is true for the blank record (its null year holds 0) and for PASSAT. NOT
  // EMPTY(NAME) then drops the blank record.
  EXPECT_EQ(Accepted(p, "EMPTY(YEAR) AND NOT EMPTY(NAME)").size(), 1u);  // PASSAT holds 0
  p.SetPartialMatch(true);
  // With partial matching on, '*' in the literal is a wildcard, so '*ETT*' accepts JETTA only.
  EXPECT_EQ(Accepted(p, "NAME = '*ETT*'").size(), 1u);
  // Memo fields cannot be bound, so the error comes from parsing rather than from evaluation.
  EXPECT_THROW(p.ParseExpression("DESCR = 'x'"), EParserError);  // a memo field
}

TEST_F(ExprCorpusTest, PeopleTableDatesAndRawText) {
  Open("dbase3/dbfread/people.dbf");
  if (IsSkipped()) return;
  ASSERT_EQ(records.size(), 3u);
  TDbaseParser p(&table);
  std::vector<std::string> dates = Texts(p, "DTOS(BIRTHDATE) + ' ' + CDOW(BIRTHDATE)");
  std::sort(dates.begin(), dates.end());
  // CDOW gives a three-letter day name. DTOS gives the date as YYYYMMDD.
  EXPECT_EQ(dates, (std::vector<std::string>{"19791222 Sat", "19801112 Wed", "19870301 Sun"}));
  // Raw text keeps the field's width.
  std::vector<std::string> names = Texts(p, "NAME + '|'");
  // With raw text the NAME field keeps its full width of 16 characters, plus the '|', giving 17
  // for every record.
  for (const std::string& n : names) EXPECT_EQ(n.size(), 17u) << n;
  p.SetRawStringFields(false);
  EXPECT_EQ(Accepted(p, "NAME = 'ALICE' AND YEAR(BIRTHDATE) = 1987").size(), 1u);
  // 1987-03-01 minus 29 days: February 1987 has 28 days, which leads back to 02-01, and one more
  // day gives 01-31. Only ALICE's birthdate matches.
  EXPECT_EQ(Accepted(p, "DTOS(BIRTHDATE - 29) = '19870131'").size(), 1u);
}

}  // namespace
}  // namespace quire
