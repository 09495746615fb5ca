// Copying values between field layouts: a number keeps its exact value in
// another width or number of decimals, or the copy fails; it never becomes
// another number.  Binary integers travel by value between levels that
// store them in other byte orders.
#include "engine/table/field_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/table/dbf_codec.h"
#include "engine/table/dbf_field_defs.h"

namespace quire {
namespace {

struct DecimalCase {
  const char* Old;
  int Size;
  int Decimals;
  const char* Expect;  // nullptr: refused
};

TEST(ConvertDecimalText, ExactOrRefused) {
  const DecimalCase cases[] = {
      // Widening and adding decimals keeps the value (N(5,0) 123 -> N(8,2)).
      {"  123", 8, 2, "  123.00"},
      {"12345.67", 10, 3, " 12345.670"},
      // Narrowing keeps it while it fits, refuses otherwise (N(8,2) 12345.67
      // -> N(5,0) must not become 2345 or 12346).
      {"12345.67", 5, 0, nullptr},
      {"12345.00", 5, 0, "12345"},
      {"12345.00", 4, 0, nullptr},
      {"   -1.50", 4, 1, "-1.5"},
      {"   -1.50", 3, 1, nullptr},
      // Blank stays blank; zero and negative zero are zero.
      {"        ", 6, 2, "      "},
      {"   -0.00", 4, 2, "0.00"},
      {"0", 1, 0, "0"},
      // A leading zero goes when only it does not fit.
      {"0.5", 2, 1, ".5"},
      {"-0.5", 3, 1, "-.5"},
      // Limits of the widest fields, digit for digit (no trip through a
      // double).
      {"99999999999999999999", 20, 0, "99999999999999999999"},
      {"99999999999999999.99", 20, 2, "99999999999999999.99"},
      {"-9999999999999999999", 20, 0, "-9999999999999999999"},
      {"99999999999999999999", 19, 0, nullptr},
      {"0.0000000001", 12, 10, "0.0000000001"},
      {"0.0000000001", 12, 9, nullptr},
      {"1234567890.1234567890", 21, 10, "1234567890.1234567890"},
      // Exponent forms that F fields may hold.
      {"1.5E+3", 8, 1, "  1500.0"},
      {"2.5e-2", 6, 3, " 0.025"},
      {"1E+30", 20, 0, nullptr},
      // Not numbers.
      {"12a", 5, 0, nullptr},
      {"-", 5, 0, nullptr},
      {"1.2.3", 5, 0, nullptr},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(std::string(c.Old) + " -> (" + std::to_string(c.Size) + "," + std::to_string(c.Decimals) + ")");
    std::string out;
    const bool ok = ConvertDecimalText(c.Old, c.Size, c.Decimals, out);
    if (!c.Expect) {
      EXPECT_FALSE(ok) << "gave [" << out << "]";
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(out, c.Expect);
    }
  }
}

TEST(ConvertDecimalText, EverySizeAndDecimalCountAtItsLimits) {
  // The largest and smallest values of N(s,d) for every s up to 20 and d up
  // to 10 go into every wider field exactly and are refused by every field
  // one integer digit or one decimal too small.
  for (int s = 1; s <= 20; ++s)
    for (int d = 0; d <= 10 && (d == 0 || d <= s - 2); ++d) {
      const int intDigits = d == 0 ? s : s - d - 1;
      const std::string max = std::string(static_cast<size_t>(intDigits), '9') +
                              (d > 0 ? "." + std::string(static_cast<size_t>(d), '9') : "");
      const std::string min = intDigits > 1 ? "-" + max.substr(1) : "";
      for (const std::string& value : {max, min}) {
        if (value.empty()) continue;
        SCOPED_TRACE(value);
        std::string out;
        ASSERT_TRUE(ConvertDecimalText(value, s, d, out));
        EXPECT_EQ(out.substr(out.size() - value.size()), value);
        ASSERT_TRUE(ConvertDecimalText(value, s + 2, d + 1, out));
        const std::string widened = value + (d > 0 ? "0" : ".0");
        EXPECT_EQ(out, std::string(static_cast<size_t>(s + 2) - widened.size(), ' ') + widened);
        if (d > 0) EXPECT_FALSE(ConvertDecimalText(value, s, d - 1, out));
        EXPECT_FALSE(ConvertDecimalText(value, static_cast<int>(value.size()) - 1, d, out));
      }
    }
}

TEST(ExactDecimalText, ShortestExactForm) {
  EXPECT_EQ(ExactDecimalText(0.1), "0.1");
  EXPECT_EQ(ExactDecimalText(-2.5), "-2.5");
  EXPECT_EQ(ExactDecimalText(1e15), "1000000000000000");
  EXPECT_EQ(ExactDecimalText(123456.789), "123456.789");
  EXPECT_EQ(ExactDecimalText(-0.0), "0");
  EXPECT_EQ(ExactDecimalText(1.0 / 0.0), "");
}

// A one-field table layout of Version with field Type(Size,Decimals).
struct Layout {
  TDbaseFieldDefs Defs;
  TDbaseFieldCodec Codec;
  std::vector<uint8_t> Record;
  Layout(TXBaseVersion Version, char Type, int Size = 0, int Decimals = 0) {
    Defs.SetDbfVersion(Version);
    TDbaseFieldDef* def = Defs.AddFieldDef();
    def->SetFieldName("F");
    def->SetNativeFieldType(Type);
    if (Size > 0) def->SetSize(Size);
    if (Decimals > 0) def->SetPrecision(Decimals);
    def->SetOffset(1);
    Codec.Setup(Version, nullptr);
    Record.assign(static_cast<size_t>(1 + def->DiskSize()), 0);
    Codec.BuildBlankRecord(Defs, Record.data(), static_cast<int>(Record.size()));
  }
  const TDbaseFieldDef* Def() const { return Defs.Items(0); }
  void SetInt(int32_t V) { Codec.SetFieldData(Def(), ftInteger, &V, Record.data(), false); }
  void SetText(const std::string& T) { std::memcpy(Record.data() + 1, T.data(), T.size()); }
  int32_t Int() const {
    int32_t v = 0;
    EXPECT_TRUE(Codec.GetFieldDataFromDef(Def(), ftInteger, Record.data(), &v, false));
    return v;
  }
  std::string Text() const { return std::string(Record.begin() + 1, Record.end()); }
};

bool Copy(const Layout& From, Layout& To, std::string* Error = nullptr) {
  std::string error;
  const bool ok = CopyFieldValue(From.Codec, From.Def(), From.Record.data(), To.Codec, To.Def(), To.Record.data(), error);
  if (Error) *Error = error;
  return ok;
}

TEST(CopyFieldValue, IntegersTravelByValueBetweenByteOrders) {
  // FoxPro stores "I" little-endian, dBase 7 big-endian with the sign bit
  // flipped: the same bytes are other numbers.
  for (int32_t v : {1, -1, 0, 16777344, 2147483647, -2147483647}) {
    SCOPED_TRACE(v);
    Layout fox(xFoxPro, 'I'), db7(xBaseVII, 'I');
    fox.SetInt(v);
    ASSERT_TRUE(Copy(fox, db7));
    EXPECT_EQ(db7.Int(), v);
    Layout back(xFoxPro, 'I');
    ASSERT_TRUE(Copy(db7, back));
    EXPECT_EQ(back.Int(), v);
  }
}

TEST(CopyFieldValue, NumbersBetweenTextAndBinary) {
  Layout n(xBaseVII, 'N', 10, 2), i(xBaseVII, 'I');
  n.SetText("     12.50");
  ASSERT_TRUE(Copy(n, i));
  EXPECT_EQ(i.Int(), 12);  // to the nearest integer, ties to even
  n.SetText("     13.50");
  ASSERT_TRUE(Copy(n, i));
  EXPECT_EQ(i.Int(), 14);
  n.SetText("9999999.99");
  std::string error;
  Layout i2(xBaseVII, 'I');
  Layout wide(xBaseVII, 'N', 15, 0);
  wide.SetText("    99999999999");
  EXPECT_FALSE(Copy(wide, i2, &error));
  EXPECT_EQ(error, "value 99999999999 does not fit a 32-bit integer field");

  Layout from(xBaseVII, 'I'), to(xBaseVII, 'N', 7, 1);
  from.SetInt(-1234);
  ASSERT_TRUE(Copy(from, to));
  EXPECT_EQ(to.Text(), "-1234.0");
  from.SetInt(123456);
  EXPECT_FALSE(Copy(from, to, &error));
  EXPECT_EQ(error, "value 123456 does not fit N(7,1)");
}

TEST(CopyFieldValue, TextIsNeverCutSilently) {
  Layout wide(xBaseIV, 'C', 10), narrow(xBaseIV, 'C', 3);
  wide.SetText("abc       ");
  ASSERT_TRUE(Copy(wide, narrow));
  EXPECT_EQ(narrow.Text(), "abc");
  wide.SetText("abcd      ");
  std::string error;
  EXPECT_FALSE(Copy(wide, narrow, &error));
  EXPECT_EQ(error, "text longer than 3 characters");
  // Another type leaves the new field blank.
  Layout logical(xBaseIV, 'L');
  ASSERT_TRUE(Copy(wide, logical));
  EXPECT_EQ(logical.Text(), " ");
}

}  // namespace
}  // namespace quire
