/*
 * Checks the text form used for floating-point property values and the enum name tables. Numbers
 * are written with at most 15 significant digits, a point, and an exponent with no plus sign or
 * leading zeros. Reading accepts a comma, surrounding blanks and a leading sign. Enum names map to
 * ordinals ignoring ASCII case only.
 */
#include "platform/type_info.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(FloatPropTextTest, FifteenDigitsPointAndShortExponents) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},           {1, "1"},          {-2.5, "-2.5"},
      {0.1, "0.1"},       {104, "104"},      {45240.339195706, "45240.339195706"},
      {1.0 / 3, "0.333333333333333"},        {1e20, "1E20"},
      {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToPropText(c.v), c.want) << c.v;
  EXPECT_EQ(FloatToPropText(std::nan("")), "NAN");
  EXPECT_EQ(FloatToPropText(-HUGE_VAL), "-INF");
}

TEST(FloatPropTextTest, ReadsWhatItWritesAndCommas) {
  for (double v : {0.0, 1.0, -2.5, 0.1, 45240.339195706, 1e20, 1.5e-7, -1e-300, 1.0 / 3}) {
    double back;
    ASSERT_TRUE(PropTextToFloat(FloatToPropText(v), back)) << v;
    // The tolerance is relative, 1e-14 of the value, so 0 must come back exactly.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
  double v;
  ASSERT_TRUE(PropTextToFloat("10,5", v));
  EXPECT_EQ(v, 10.5);
  ASSERT_TRUE(PropTextToFloat(" +3 ", v));
  EXPECT_EQ(v, 3);
  ASSERT_TRUE(PropTextToFloat("inf", v));
  EXPECT_TRUE(std::isinf(v));
  for (const char* bad : {"", " ", "x", "1..2", "1e", "--1", "0x10"}) EXPECT_FALSE(PropTextToFloat(bad, v)) << bad;
}

TEST(EnumInfoTest, NamesOrdinalsAndSetMask) {
  TEnumInfo e{"TOrientation", {"poPortrait", "poLandscape"}};
  EXPECT_EQ(e.NameOf(1), "poLandscape");
  // Ordinals out of range on either side give an empty name, and an unknown name gives -1.
  EXPECT_EQ(e.NameOf(2), "");
  EXPECT_EQ(e.NameOf(-1), "");
  EXPECT_EQ(e.ValueOf("POLANDSCAPE"), 1);
  EXPECT_EQ(e.ValueOf("poUpsideDown"), -1);
  // Two names set bits 0 and 1, which gives a mask of 3.
  EXPECT_EQ(e.SetMask(), 3u);
  EXPECT_EQ(BooleanEnumInfo().NameOf(1), "True");
  EXPECT_TRUE(SameNameIgnoringCase("Font.Name", "FONT.name"));
  EXPECT_FALSE(SameNameIgnoringCase("\xC3\xA9", "\xC3\x89"));  // only ASCII folds
}

}  // namespace
}  // namespace quire
