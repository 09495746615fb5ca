// The table-bound parser over a small dBase III table: field binding, single
// field texts, raw and trimmed text fields, null fields, RECNO() and the
// filter settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/table/dbf_file.h"
#include "engine/expr/expr_dbase_parser.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

// One column of the test table. Size and decimals go straight into the field descriptor.
struct FieldSpec {
  const char* name;
  char type;
  uint8_t size;
  uint8_t decimals;
};

// One field of each dBase type the parser is checked against. NOTE is a memo field and is rejected
// when bound. DATE shares its name with the DATE() function.
const FieldSpec kFields[] = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0},   {"QTY", 'N', 9, 0},
                             {"BIG", 'N', 15, 0},  {"PRICE", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                             {"OK", 'L', 1, 0},    {"NOTE", 'M', 10, 0}, {"DATE", 'D', 8, 0}};

// Field texts of each record, in field order.
const std::vector<std::vector<std::string>> kRecords = {
    {"smith", "-5", "100", "3000000000", "1.50", "20240229", "T", "", "20000101"},
    {"", "", "", "", "", "", " ", "", ""},
    {"ROME", "7", "-42", "12", "-0.25", "19991231", "F", "", "19991231"},
};

// Writes a dBase III table with the fields and records above.
std::vector<uint8_t> BuildTable() {
  const size_t nFields = sizeof kFields / sizeof kFields[0];
  // The record starts with the 1-byte deletion flag. The field widths add 72, so each record is 73
  // bytes.
  int recordSize = 1;
  for (const FieldSpec& f : kFields) recordSize += f.size;
  // A 32-byte file header, then one 32-byte descriptor per field, then a 0x0D terminator byte. For
  // 9 fields: 32 + 288 + 1 = 321.
  const int headerSize = 32 + 32 * static_cast<int>(nFields) + 1;
  std::vector<uint8_t> out(static_cast<size_t>(headerSize), 0);
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  // Record count, header size and record size are stored little-endian at offsets 4, 8 and 10.
  StoreLE32(&out[4], static_cast<uint32_t>(kRecords.size()));
  StoreLE16(&out[8], static_cast<uint16_t>(headerSize));
  StoreLE16(&out[10], static_cast<uint16_t>(recordSize));
  for (size_t i = 0; i < nFields; ++i) {
    uint8_t* d = &out[32 + 32 * i];
    // The name is copied without padding. The rest of the 11-byte name area stays zero from the
    // vector's initial fill.
    std::memcpy(d, kFields[i].name, std::strlen(kFields[i].name));
    d[11] = static_cast<uint8_t>(kFields[i].type);
    d[16] = kFields[i].size;
    d[17] = kFields[i].decimals;
  }
  out[static_cast<size_t>(headerSize) - 1] = 0x0D;
  for (const auto& rec : kRecords) {
    // A space in the deletion-flag byte marks the record as not deleted.
    out.push_back(' ');
    for (size_t i = 0; i < nFields; ++i) {
      std::string text = rec[i];
      std::string field(kFields[i].size, ' ');
      // Character fields are left-aligned and padded with spaces. Numbers, dates, logicals and
      // memos are right-aligned, so a blank text leaves the whole field as spaces.
      if (kFields[i].type == 'C') field.replace(0, text.size(), text);
      else field.replace(field.size() - text.size(), text.size(), text);
      out.insert(out.end(), field.begin(), field.end());
    }
  }
  // The end-of-file marker follows the last record.
  out.push_back(0x1A);
  return out;
}

class ExprDbaseParserTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::WriteFileBytes(dir / "people.dbf", BuildTable());
    table.SetFileName((dir / "people.dbf").string());
    table.SetMode(pfReadOnly);
    table.Open();
    ASSERT_EQ(table.RecordCount(), 3);
    // The record images are read once, and every test evaluates against them. ExtractFromBuffer
    // takes the record bytes and the record number as separate arguments.
    records.resize(3);
    for (int n = 1; n <= 3; ++n) {
      records[n - 1].resize(static_cast<size_t>(table.RecordSize()));
      ASSERT_EQ(table.ReadRecord(n, records[n - 1].data()), table.RecordSize());
    }
  }

  const uint8_t* Rec(int n) const { return records[static_cast<size_t>(n - 1)].data(); }

  // Evaluates the parser's text on record n (physical number n) as text.
  std::string Show(TDbaseParser& p, int n) {
    bool isNull = false;
    // The record number is passed with the buffer so that RECNO() can see it.
    const uint8_t* r = p.ExtractFromBuffer(Rec(n), n, isNull);
    std::string out;
    // Each result type is decoded from the raw result bytes. Integers take 4 bytes, large integers
    // 8, and floats and dates an 8-byte double. A boolean is judged by its first byte.
    switch (p.ResultType()) {
      case etInteger: {
        int32_t v;
        std::memcpy(&v, r, 4);
        out = "I:" + std::to_string(v);
        break;
      }
      case etLargeInt: {
        int64_t v;
        std::memcpy(&v, r, 8);
        out = "L:" + std::to_string(v);
        break;
      }
      case etFloat:
      case etDateTime: {
        double v;
        std::memcpy(&v, r, 8);
        char buf[32];
        snprintf(buf, sizeof buf, "%g", v);
        out = (p.ResultType() == etFloat ? "F:" : "D:") + std::string(buf);
        break;
      }
      case etBoolean: out = r[0] ? "B:1" : "B:0"; break;
      case etString:
        // A non-negative ResultLen means the bytes come straight from a record field and carry no
        // terminator. When it is -1, the result is a NUL-terminated text.
        out = "S:" + (p.ResultLen() >= 0 ? std::string(reinterpret_cast<const char*>(r),
                                                       static_cast<size_t>(p.ResultLen()))
                                         : std::string(reinterpret_cast<const char*>(r)));
        break;
      default: out = "?";
    }
    return isNull ? out + " null" : out;
  }

  std::string Eval(TDbaseParser& p, const std::string& text, int n) {
    try {
      p.ParseExpression(text);
      return Show(p, n);
    } catch (const Exception& e) {
      // Parse and evaluation errors become "!" plus the message, so error cases fit in the same
      // case tables as values.
      return "!" + e.Message();
    }
  }

  test::TempDir dir;
  TDbaseFile table;
  std::vector<std::vector<uint8_t>> records;
};

TEST_F(ExprDbaseParserTest, FieldsOfEveryTypeBindAndRead) {
  TDbaseParser p(&table);
  struct Case {
    const char* expr;
    int rec;
    const char* want;
  } cases[] = {
      {"AGE", 1, "I:-5"},
      {"AGE + 1", 1, "I:-4"},
      {"AGE", 2, "I:0 null"},
      {"AGE + 1", 2, "I:1"},
      {"AGE + AGE", 2, "I:0 null"},
      {"QTY * 2", 3, "I:-84"},
      {"BIG + 1", 1, "L:3000000001"},
      {"PRICE * 2", 1, "F:3"},
      {"PRICE", 3, "F:-0.25"},
      {"PRICE", 2, "F:0 null"},
      {"DTOS(BORN)", 1, "S:20240229"},
      {"YEAR(BORN) + MONTH(BORN)", 3, "I:2011"},
      {"DTOS(BORN)", 2, "S:        "},
      {"DTOS(BORN + 1)", 1, "S:20240301"},
      {"OK", 1, "B:1"},
      {"NOT OK", 3, "B:1"},
      {"OK", 2, "B:0 null"},
      {"UPPER(NAME)", 1, "S:SMITH     "},
      {"age > 0 and upper(name) = 'ROME      '", 3, "B:1"},
      {"FOO = 1", 1, "!Unknown field \"FOO\"."},
      {"NOTE", 1, "!Invalid field type for field 'NOTE'."},
      {"NOTE + 'x'", 1, "!Invalid field type for field 'NOTE'."},
      {"RECNO", 1, "!Unknown field \"RECNO\"."},
      {"NAME + 5", 1, "!Argument type mismatch"},
      // A field named like a function is reached without brackets.
      {"DTOS(DATE)", 1, "S:20000101"},
      {"DATE() - DATE > 0", 1, "B:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(p, c.expr, c.rec), c.want) << c.expr << " on " << c.rec;
}

TEST_F(ExprDbaseParserTest, SingleFieldIsNotCompiled) {
  TDbaseParser p(&table);
  // A bare field name is bound directly: the result is the field's own bytes and its width, not a
  // compiled expression.
  p.ParseExpression("NAME");
  EXPECT_FALSE(p.IsExpression());
  EXPECT_EQ(p.ResultType(), etString);
  EXPECT_EQ(p.ResultLen(), 10);
  EXPECT_EQ(p.ResultBufferSize(), 10);
  const TDbaseFieldDef* name = table.GetFieldInfo("NAME");
  EXPECT_EQ(p.DbfFieldDef(), name);
  const uint8_t* r = p.ExtractFromBuffer(Rec(1), 1);
  // The pointer returned is the field's place in the caller's record buffer, so it stays valid
  // only as long as that buffer does.
  EXPECT_EQ(r, Rec(1) + name->Offset());  // straight into the record image
  EXPECT_EQ(Show(p, 1), "S:smith     ");

  // In brackets it is compiled, and still knows its field.
  p.ParseExpression("(NAME)");
  EXPECT_TRUE(p.IsExpression());
  // Once compiled, a text result is NUL-terminated, shown by ResultLen -1, yet DbfFieldDef still
  // reports the field.
  EXPECT_EQ(p.ResultLen(), -1);
  EXPECT_EQ(p.DbfFieldDef(), name);
  r = p.ExtractFromBuffer(Rec(1), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(r), "smith     ");
  p.ParseExpression("NAME + 'x'");
  EXPECT_EQ(p.DbfFieldDef(), nullptr);

  p.ParseExpression("AGE");
  // A bound numeric field yields its 4-byte integer, not the field's width.
  EXPECT_EQ(p.ResultLen(), 4);
  p.ParseExpression("BIG");
  EXPECT_EQ(p.ResultType(), etLargeInt);
  // A large-integer field reports no fixed length, and its buffer is the parser's general result
  // size.
  EXPECT_EQ(p.ResultLen(), -1);
  EXPECT_EQ(p.ResultBufferSize(), static_cast<int32_t>(p.ExpResultSize()));
  p.ParseExpression("OK");
  EXPECT_EQ(p.ResultLen(), 1);
  p.ParseExpression("BORN");
  // Dates are 8-byte doubles, matching the etDateTime decoding in Show.
  EXPECT_EQ(p.ResultLen(), 8);
}

TEST_F(ExprDbaseParserTest, RawAndTrimmedTextFields) {
  TDbaseParser p(&table);
  EXPECT_TRUE(p.RawStringFields());
  // With raw text 'smith     ' is compared against 'SMITH' and does not match, because of the
  // padding, not the case.
  EXPECT_EQ(Eval(p, "NAME = 'SMITH'", 1), "B:0");  // raw: trailing spaces kept
  EXPECT_EQ(Eval(p, "NAME + '|'", 1), "S:smith     |");
  // Show runs the expression already compiled from "NAME + '|'", so the trimmed output proves the
  // setting reaches the bound field in place.
  p.SetRawStringFields(false);  // switches the bound field without recompiling
  EXPECT_EQ(Show(p, 1), "S:smith|");
  EXPECT_EQ(Eval(p, "NAME = 'SMITH'", 1), "B:1");
  EXPECT_EQ(Eval(p, "NAME", 1), "S:smith");
  EXPECT_EQ(p.ResultLen(), -1);
  EXPECT_EQ(Eval(p, "LEN(NAME)", 2), "I:0");
  p.SetRawStringFields(true);
  // The blank record's NAME is 10 spaces: trimmed length 0, raw length 10.
  EXPECT_EQ(Eval(p, "LEN(NAME)", 2), "I:10");
}

TEST_F(ExprDbaseParserTest, FilterSettings) {
  TDbaseParser p(&table);
  p.SetRawStringFields(false);
  p.SetPartialMatch(true);
  // Partial matching treats '*' as a wildcard. Matching ignores case by default, so 'SM*' accepts
  // smith but not ROME.
  EXPECT_EQ(Eval(p, "NAME = 'SM*'", 1), "B:1");
  EXPECT_EQ(Eval(p, "NAME = 'SM*'", 3), "B:0");
  // Changing the pattern setting recompiles the current text.
  p.SetPartialMatch(false);
  EXPECT_EQ(p.Expression(), "NAME = 'SM*'");
  // Without partial matching '*' is a literal character, so the recompiled text no longer matches.
  EXPECT_EQ(Show(p, 1), "B:0");
  p.SetPartialMatch(true);
  p.SetCaseInsensitive(false);
  // Case-sensitive matching now takes effect on the current text: 'SM*' no longer matches the
  // lowercase smith.
  EXPECT_EQ(Show(p, 1), "B:0");
  EXPECT_EQ(Eval(p, "NAME = 'sm*'", 1), "B:1");
  p.SetPartialMatch(true);  // unchanged: nothing happens
  EXPECT_EQ(p.Expression(), "NAME = 'sm*'");
}

TEST_F(ExprDbaseParserTest, RecNoIsThePhysicalRecordNumber) {
  TDbaseParser p(&table);
  p.ParseExpression("RECNO() = 7");
  EXPECT_EQ(p.ResultType(), etBoolean);
  for (int n : {1, 6, 7, 8}) {
    // Only the number argument changes; the record bytes are the same. Record numbers 6 to 8 lie
    // beyond the table, which RECNO() does not check.
    const uint8_t* r = p.ExtractFromBuffer(Rec(1), n);
    EXPECT_EQ(r[0] != 0, n == 7) << n;
  }
  p.ParseExpression("RECNO() * 10 + AGE");
  // Record 3: 3 * 10 + AGE 7 = 37.
  EXPECT_EQ(Show(p, 3), "I:37");
  // Without folding RECNO() is not bound and yields -1.
  p.SetOptimize(false);
  p.ParseExpression("RECNO()");
  EXPECT_EQ(Show(p, 3), "I:-1");
  p.ParseExpression("RECNO() = 7");
  // Unbound RECNO() is -1 whatever record number is passed, so the comparison is false even for 7.
  EXPECT_EQ(p.ExtractFromBuffer(Rec(1), 7)[0], 0);
}

TEST_F(ExprDbaseParserTest, FailedParseLeavesNothing) {
  TDbaseParser p(&table);
  p.ParseExpression("AGE > 1");
  EXPECT_EQ(p.Expression(), "AGE > 1");
  EXPECT_THROW(p.ParseExpression("AGE > FOO"), EParserError);
  // The error position is 1-based: F in "AGE > FOO" is the seventh character.
  EXPECT_EQ(p.ErrorPosition(), 7);  // the unknown field
  EXPECT_EQ(p.Expression(), "");
  EXPECT_EQ(p.ResultType(), etUnknown);
  EXPECT_EQ(p.DbfFieldDef(), nullptr);
  bool isNull = true;
  // After a failed parse the parser is left empty but still callable, and it clears the null flag.
  p.ExtractFromBuffer(Rec(1), 1, isNull);
  EXPECT_FALSE(isNull);
  // The fields bound by the failed text are gone: a new text binds afresh.
  EXPECT_EQ(Eval(p, "AGE + QTY", 1), "I:95");
  EXPECT_EQ(p.ErrorPosition(), 0);
}

TEST_F(ExprDbaseParserTest, WithoutATableEveryNameIsUnknown) {
  // A null table is allowed. Literals still evaluate, and a table can be attached later with
  // SetDbfFile.
  TDbaseParser p(nullptr);
  EXPECT_EQ(Eval(p, "NAME", 1), "!Unknown field \"NAME\".");
  EXPECT_EQ(Eval(p, "1 + 2", 1), "I:3");
  p.SetDbfFile(&table);
  // Record 3: AGE 7 * 2 = 14.
  EXPECT_EQ(Eval(p, "AGE * 2", 3), "I:14");
}

}  // namespace
}  // namespace quire
