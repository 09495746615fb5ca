/*
 * Tests the index engine's decimal key form, its little-endian double key form and the mapping
 * from dates to keys. Each decimal case builds a key with EncodeBcdKey from a double or an
 * integer. It then checks the key's bytes as hex text, its order under CompareBcdKeys and under
 * the integer form SortableBcdKey, and its value after DecodeBcdKey. Double keys are checked the
 * same way with CompareDoubleKeys and SortableDoubleKey. The two corpus tests look for our
 * encodings inside files written by other programs and skip when no corpus directory is set.
 */
#include "engine/index/key_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/date_time.h"
#include "support/test_support.h"

namespace quire {
namespace {

using TKey = std::array<uint8_t, BCD_KEY_SIZE>;

// Builds a key from a double through the double overload of EncodeBcdKey.
TKey Bcd(double Value) {
  TKey K;
  // A byte the encoder leaves unwritten keeps 0xEE, which then shows in the Hex text and fails the
  // comparison with the expected string.
  K.fill(0xEE);  // every byte must be written
  EncodeBcdKey(Value, K.data());
  return K;
}

// Builds a key through the int64_t overload, which keeps 16 digits where a double keeps only 15.
TKey BcdInt(int64_t Value) {
  TKey K;
  K.fill(0xEE);
  EncodeBcdKey(Value, K.data());
  return K;
}

// Renders a key as lowercase two-digit hex bytes separated by single spaces, the form the expected
// strings use.
std::string Hex(const TKey& K) {
  std::string S;
  // Holds two hex digits, the space and the terminating null.
  char Buf[4];
  for (uint8_t b : K) {
    std::snprintf(Buf, sizeof Buf, "%02x ", b);
    S += Buf;
  }
  // Drops the space after the last byte; the key is never empty, so there is always one to drop.
  S.pop_back();
  return S;
}

// Lays a double out in little-endian order, as the double key form stores it, so the comparators
// read real key bytes.
std::array<uint8_t, 8> Dbl(double Value) {
  std::array<uint8_t, 8> K;
  StoreLEDouble(K.data(), Value);
  return K;
}

// Maps any int to -1, 0 or 1, the result range of the comparators, so that an index difference i -
// j can stand for the expected order.
int Sign(int v) { return (v > 0) - (v < 0); }

// Keys as the files of other programs hold them (the first rows are read from
// the corpus's multi-tag files next to their table values), then the shapes
// of the decimal form: digit packing, exponent, sign, byte 1.
TEST(BcdKeyTest, EncodesLikeTheFilesOfOtherPrograms) {
  struct Case {
    double Value;
    std::string Bytes;
  };
  // Both 5 and -5 encode as 0x35, and only byte 1 differs (0x05 against 0x85), so its high bit
  // carries the sign. Byte 0 rises by one for each power of ten: 0x34 for 0.5, 0x35 for 5, 0x36
  // for 10.
  const Case Cases[] = {
      {1, "35 05 10 00 00 00 00 00 00 00 00 00"},
      {2, "35 05 20 00 00 00 00 00 00 00 00 00"},
      {5, "35 05 50 00 00 00 00 00 00 00 00 00"},
      {6, "35 05 60 00 00 00 00 00 00 00 00 00"},
      {18761, "39 15 18 76 10 00 00 00 00 00 00 00"},
      {0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {-5, "35 85 50 00 00 00 00 00 00 00 00 00"},
      {1200, "38 09 12 00 00 00 00 00 00 00 00 00"},
      {0.5, "34 05 50 00 00 00 00 00 00 00 00 00"},
      {0.05, "33 05 50 00 00 00 00 00 00 00 00 00"},
      {123.45, "37 15 12 34 50 00 00 00 00 00 00 00"},
      {-123.45, "37 95 12 34 50 00 00 00 00 00 00 00"},
      {10, "36 05 10 00 00 00 00 00 00 00 00 00"},
      {0.1 + 0.2, "34 05 30 00 00 00 00 00 00 00 00 00"},  // 15 digits: 0.3
      {1.0 / 3, "34 3d 33 33 33 33 33 33 33 30 00 00"},    // 15 threes
      {2.0 / 3, "34 3d 66 66 66 66 66 66 66 70 00 00"},    // rounded up
      {123456789012345, "43 3d 12 34 56 78 90 12 34 50 00 00"},
      {-999999999999999, "43 bd 99 99 99 99 99 99 99 90 00 00"},
      {1234567890123456, "44 3d 12 34 56 78 90 12 34 60 00 00"},  // 16 digits: rounded to 15
      {-0.0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {1e100, "99 05 10 00 00 00 00 00 00 00 00 00"},
      {1e-50, "03 05 10 00 00 00 00 00 00 00 00 00"},
      {1e-60, "f9 05 10 00 00 00 00 00 00 00 00 00"},  // E = -59 wraps
  };
  // SCOPED_TRACE adds the value to any failure message, so a failing row can be found among the
  // cases.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(Hex(Bcd(C.Value)), C.Bytes);
  }
}

TEST(BcdKeyTest, IntegersKeepTheirExactDigits) {
  struct Case {
    int64_t Value;
    std::string Bytes;
  };
  const Case Cases[] = {
      {0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {5, "35 05 50 00 00 00 00 00 00 00 00 00"},
      {-5, "35 85 50 00 00 00 00 00 00 00 00 00"},
      {18761, "39 15 18 76 10 00 00 00 00 00 00 00"},
      {1200, "38 09 12 00 00 00 00 00 00 00 00 00"},
      // 16 digits: one more than a double gives.
      {1234567890123456, "44 41 12 34 56 78 90 12 34 56 00 00"},
      {-9999999999999999, "44 c1 99 99 99 99 99 99 99 99 00 00"},
      // More than 16 digits are rounded at the 16th; a carry moves E.
      {12345678901234567, "45 41 12 34 56 78 90 12 34 57 00 00"},
      {12345678901234561, "45 41 12 34 56 78 90 12 34 56 00 00"},
      {99999999999999999, "46 05 10 00 00 00 00 00 00 00 00 00"},
      {std::numeric_limits<int64_t>::max(), "47 41 92 23 37 20 36 85 47 76 00 00"},
      {std::numeric_limits<int64_t>::min(), "47 c1 92 23 37 20 36 85 47 76 00 00"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(Hex(BcdInt(C.Value)), C.Bytes);
  }
  // Exercises the int32_t overload at its most negative value, whose magnitude does not fit in an
  // int32_t.
  TKey K;
  EncodeBcdKey(int32_t{-2147483647 - 1}, K.data());
  EXPECT_EQ(Hex(K), "3e a9 21 47 48 36 48 00 00 00 00 00");
}

// The same value must give byte-identical keys whichever overload builds it, so keys written from
// integer and floating fields mix in one index.
TEST(BcdKeyTest, IntegerAndFloatOfOneValueGiveIdenticalKeys) {
  for (int64_t v : {0LL, 5LL, -5LL, 10LL, 1200LL, 18761LL, -987654321LL, 123456789012345LL}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(BcdInt(v), Bcd(static_cast<double>(v)));
    TKey K;
    // The int32_t overload is tried only for values that fit in it.
    if (v >= INT32_MIN && v <= INT32_MAX) {
      EncodeBcdKey(static_cast<int32_t>(v), K.data());
      EXPECT_EQ(K, BcdInt(v));
    }
  }
}

TEST(BcdKeyTest, NegativeZeroIsZero) {
  EXPECT_EQ(Bcd(-0.0), Bcd(0.0));
  // A zero written with a sign bit or another exponent still equals zero.
  TKey Odd = Bcd(0.0);
  // Byte 1 gets the sign bit and byte 0 another exponent, while every digit stays zero.
  Odd[1] = 0x81;
  Odd[0] = 0x40;
  EXPECT_EQ(CompareBcdKeys(Odd.data(), Bcd(0.0).data()), 0);
  // The odd zero must still fall between the smallest negative and the smallest positive values.
  EXPECT_EQ(CompareBcdKeys(Odd.data(), Bcd(-1e-9).data()), 1);
  EXPECT_EQ(CompareBcdKeys(Odd.data(), Bcd(1e-9).data()), -1);
}

TEST(BcdKeyTest, OrdersSignedValuesAcrossExponents) {
  // Spans both signs and both ends of the exponent range, with infinities at the ends. 1e-60 and
  // 1e-128 are included because their exponent byte wraps, as the 1e-60 row above shows.
  const double Ascending[] = {-std::numeric_limits<double>::infinity(),
                              -1e126, -10, -5, -0.5, -1e-60, -1e-128, 0,
                              1e-128, 1e-100, 1e-60, 1e-52, 0.05, 0.5, 5, 10, 1e6, 1e100, 1e126,
                              std::numeric_limits<double>::infinity()};
  const int N = sizeof Ascending / sizeof Ascending[0];
  // Checks every ordered pair, so any inconsistency between two entries shows up, not only a wrong
  // order between neighbours.
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      EXPECT_EQ(CompareBcdKeys(Bcd(Ascending[i]).data(), Bcd(Ascending[j]).data()), Sign(i - j))
          << Ascending[i] << " vs " << Ascending[j];
    }
  }
}

// Exponents beyond the form's range are clamped to its ends; order between
// any two values never reverses.
TEST(BcdKeyTest, OutOfRangeExponentsClampWithoutReversingOrder) {
  const double Inf = std::numeric_limits<double>::infinity();
  // Everything from 1e128 up encodes exactly as infinity does, and NaN encodes as positive
  // infinity.
  EXPECT_EQ(Bcd(1e128), Bcd(1e300));
  EXPECT_EQ(Bcd(1e300), Bcd(Inf));
  EXPECT_EQ(Bcd(-1e300), Bcd(-Inf));
  EXPECT_EQ(Bcd(std::numeric_limits<double>::quiet_NaN()), Bcd(Inf));
  EXPECT_EQ(Hex(Bcd(Inf)), "b3 41 99 99 99 99 99 99 99 99 00 00");
  EXPECT_EQ(Hex(Bcd(-Inf)), "b3 c1 99 99 99 99 99 99 99 99 00 00");
  // Magnitudes below 1e-129, down to the smallest denormal, clamp to one smallest key that still
  // sorts apart from zero and keeps its sign.
  EXPECT_EQ(Bcd(1e-200), Bcd(1e-129));
  EXPECT_EQ(Bcd(std::numeric_limits<double>::denorm_min()), Bcd(1e-129));
  EXPECT_EQ(Hex(Bcd(1e-200)), "b4 05 10 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(Bcd(-1e-200)), "b4 85 10 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(CompareBcdKeys(Bcd(1e-200).data(), Bcd(0).data()), 1);
  EXPECT_EQ(CompareBcdKeys(Bcd(-1e-200).data(), Bcd(0).data()), -1);
  // Clamping only merges values at the ends of the range; it never puts a smaller value above a
  // larger one.
  EXPECT_EQ(CompareBcdKeys(Bcd(1e-200).data(), Bcd(1e-128).data()), -1);
  EXPECT_EQ(CompareBcdKeys(Bcd(9e126).data(), Bcd(1e200).data()), -1);
}

TEST(BcdKeyTest, ComparisonIgnoresDigitCountBitsAndBytesBeyondSixteenDigits) {
  // Byte 1 keeps the sign in its high bit; its other bits do not take part in comparison.
  TKey A = Bcd(5), B = Bcd(5);
  B[1] = 0x09;  // the digit count as some other writer records it
  EXPECT_EQ(CompareBcdKeys(A.data(), B.data()), 0);
  // With the sign bit set, B reads as -5, so A (5) compares greater.
  B[1] = 0x89;
  EXPECT_EQ(CompareBcdKeys(A.data(), B.data()), 1);
  B = Bcd(5);
  // Bytes 10 and 11 lie past the 16 digits that bytes 2 to 9 hold, and both comparison and
  // decoding skip them.
  B[10] = 0x12;
  B[11] = 0x34;
  EXPECT_EQ(CompareBcdKeys(A.data(), B.data()), 0);
  EXPECT_EQ(DecodeBcdKey(B.data()), 5.0);
  // The integer form of page checks ignores the same bytes, and a key with
  // no digits is zero whatever its sign and exponent.
  auto Same = [](const TKey& X, const TKey& Y) {
    const TSortableBcdKey SX = SortableBcdKey(X.data()), SY = SortableBcdKey(Y.data());
    return !(SX < SY) && !(SY < SX);
  };
  EXPECT_TRUE(Same(A, B));
  B = Bcd(5);
  B[1] = 0x09;
  EXPECT_TRUE(Same(A, B));
  // A key whose digits are all zero sorts as zero even with a stray exponent byte and sign bit.
  TKey Zero = Bcd(0), OddZero = Bcd(0);
  OddZero[0] = 0x7F;
  OddZero[1] = 0x85;
  EXPECT_TRUE(Same(Zero, OddZero));
  EXPECT_TRUE(SortableBcdKey(Bcd(-1e-60).data()) < SortableBcdKey(OddZero.data()));
  EXPECT_TRUE(SortableBcdKey(OddZero.data()) < SortableBcdKey(Bcd(1e-60).data()));
}

TEST(BcdKeyTest, DecodesToTheNearestDouble) {
  for (double v : {0.0, 5.0, -5.0, 0.5, 0.05, 123.45, -123.45, 18761.0, 0.1, 1.0 / 3, 1e-60, 1e100,
                   -2.5e-7, 123456789012345.0, 9.87654321098765e120}) {
    SCOPED_TRACE(v);
    // Any double with at most 15 significant digits survives the round trip.
    char Text[32];
    // Fourteen digits after the point give 15 significant digits; strtod turns that text back into
    // the double that the key should decode to.
    std::snprintf(Text, sizeof Text, "%.14e", v);
    const double Rounded = std::strtod(Text, nullptr);
    EXPECT_EQ(DecodeBcdKey(Bcd(v).data()), Rounded);
  }
  // A 16-digit integer below 2^53 is exact as a double, so the extra digit of the integer form
  // survives decoding.
  EXPECT_EQ(DecodeBcdKey(BcdInt(1234567890123456).data()), 1234567890123456.0);
  EXPECT_EQ(DecodeBcdKey(BcdInt(-42).data()), -42.0);
  EXPECT_EQ(DecodeBcdKey(Bcd(1e-60).data()), 1e-60);
}

// Model: random decimals of at most 15 digits (as doubles) and 16 digits (as
// integers); the order of their keys is the order of their exact values.
TEST(BcdKeyTest, KeyOrderMatchesValueOrderOfRandomValues) {
  struct TValue {
    bool Negative;
    uint64_t Mantissa;  // not zero
    int Scale;          // value = Mantissa x 10^Scale
    TKey Key;
  };
  // A fixed seed makes every run draw the same values, so a failure can be reproduced.
  std::mt19937_64 Random(20261213);
  auto Digits = [](uint64_t M) { return static_cast<int>(std::to_string(M).size()); };
  std::vector<TValue> Values;
  for (int i = 0; i < 3000; ++i) {
    TValue V;
    V.Negative = Random() % 2;
    const bool AsInteger = Random() % 3 == 0;
    // Integers get 1 to 16 digits and doubles 1 to 15, the most each form stores without rounding,
    // so the exact decimal model stays valid.
    const int Width = 1 + static_cast<int>(Random() % (AsInteger ? 16 : 15));
    uint64_t Limit = 1;
    for (int d = 0; d < Width; ++d) Limit *= 10;
    // Draws from 1 to 10^Width - 1; the largest Limit, 10^16, still fits in 64 bits.
    V.Mantissa = 1 + Random() % (Limit - 1);
    if (Random() % 4 == 0) V.Mantissa = 1 + Random() % 20;  // many ties and neighbours
    if (AsInteger) {
      V.Scale = 0;
      EncodeBcdKey(V.Negative ? -static_cast<int64_t>(V.Mantissa) : static_cast<int64_t>(V.Mantissa),
                   V.Key.data());
    } else {
      // Scale runs from -30 to 29, which stays inside the exponent range of the form, so no value
      // clamps.
      V.Scale = static_cast<int>(Random() % 60) - 30;
      const std::string Text = std::to_string(V.Mantissa) + "e" + std::to_string(V.Scale);
      // The double only approximates the decimal, but at 15 digits or fewer the encoder rounds it
      // back to the exact digits.
      const double D = std::strtod(Text.c_str(), nullptr);
      EncodeBcdKey(V.Negative ? -D : D, V.Key.data());
    }
    Values.push_back(V);
  }
  // Exact comparison of two decimals.
  auto CompareExact = [&](const TValue& A, const TValue& B) {
    if (A.Negative != B.Negative) return A.Negative ? -1 : 1;
    // Leading-digit position is digit count plus scale: 12 with scale 0 and 120 with scale -1 both
    // give 2.
    const int MagA = Digits(A.Mantissa) + A.Scale, MagB = Digits(B.Mantissa) + B.Scale;
    int R;
    if (MagA != MagB) {
      R = MagA < MagB ? -1 : 1;
    } else {
      std::string SA = std::to_string(A.Mantissa), SB = std::to_string(B.Mantissa);
      // Padding both digit strings with zeros to the same length makes the text comparison a
      // numeric one: "12" and "120" both become "12000…", so those two values compare equal.
      SA.resize(20, '0');
      SB.resize(20, '0');
      R = Sign(SA.compare(SB));
    }
    return A.Negative ? -R : R;
  };
  for (size_t i = 0; i < Values.size(); ++i) {
    const TValue& A = Values[i];
    // Eight partners per value, picked by strides through the list, stand in for testing all
    // pairs.
    for (size_t k = 0; k < 8; ++k) {
      const TValue& B = Values[(i * 7 + k * 389) % Values.size()];
      ASSERT_EQ(CompareBcdKeys(A.Key.data(), B.Key.data()), CompareExact(A, B))
          << Hex(A.Key) << " vs " << Hex(B.Key);
      // Page checks compare the integer form: it must give the same order.
      const TSortableBcdKey SA = SortableBcdKey(A.Key.data()), SB = SortableBcdKey(B.Key.data());
      ASSERT_EQ(SA < SB ? -1 : (SB < SA ? 1 : 0), CompareExact(A, B)) << Hex(A.Key) << " vs " << Hex(B.Key);
    }
  }
  // And as a whole: sorting by keys sorts by value.
  std::sort(Values.begin(), Values.end(),
            [](const TValue& A, const TValue& B) { return CompareBcdKeys(A.Key.data(), B.Key.data()) < 0; });
  for (size_t i = 1; i < Values.size(); ++i)
    ASSERT_LE(CompareExact(Values[i - 1], Values[i]), 0) << Hex(Values[i - 1].Key) << " / " << Hex(Values[i].Key);
}

TEST(DoubleKeyTest, OrdersInfinitiesAndNaNAtTheEnds) {
  const double Inf = std::numeric_limits<double>::infinity();
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  // Runs from negative infinity through the denormals to infinity, and NaN sorts after infinity.
  // NULL_DATE_KEY sits between an ordinary date number and infinity.
  const double Ascending[] = {-Inf, -1e300, -1, -std::numeric_limits<double>::denorm_min(), 0,
                              std::numeric_limits<double>::denorm_min(), 1, 2415019, NULL_DATE_KEY, Inf, NaN};
  const int N = sizeof Ascending / sizeof Ascending[0];
  // Page checks compare the integer form: it must give the same order.
  auto Sortable = [](double V) { return SortableDoubleKey(Dbl(V).data()); };
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      EXPECT_EQ(CompareDoubleKeys(Dbl(Ascending[i]).data(), Dbl(Ascending[j]).data()), Sign(i - j))
          << Ascending[i] << " vs " << Ascending[j];
      // The integer form must give a strict order: less exactly when the index is lower, which
      // also rules out ties between distinct entries.
      EXPECT_EQ(Sortable(Ascending[i]) < Sortable(Ascending[j]), i < j) << Ascending[i] << " vs " << Ascending[j];
    }
  // Negative zero equals zero, and NaNs of either sign equal each other.
  EXPECT_EQ(CompareDoubleKeys(Dbl(-0.0).data(), Dbl(0.0).data()), 0);
  EXPECT_EQ(CompareDoubleKeys(Dbl(NaN).data(), Dbl(-NaN).data()), 0);
  EXPECT_EQ(Sortable(-0.0), Sortable(0.0));
  EXPECT_EQ(Sortable(-NaN), Sortable(NaN));
  // A NaN with its sign bit set still sorts after positive infinity.
  EXPECT_LT(Sortable(Inf), Sortable(-NaN));
}

TEST(DoubleKeyTest, EncodesLittleEndianWithoutNegativeZero) {
  uint8_t K[DOUBLE_KEY_SIZE];
  EncodeDoubleKey(2450701.0, K);
  const uint8_t Want[] = {0x00, 0x00, 0x00, 0x80, 0x86, 0xB2, 0x42, 0x41};
  EXPECT_EQ(std::memcmp(K, Want, 8), 0);
  EXPECT_EQ(DecodeDoubleKey(K), 2450701.0);
  // An encoded negative zero decodes without its sign bit.
  EncodeDoubleKey(-0.0, K);
  EXPECT_FALSE(std::signbit(DecodeDoubleKey(K)));
}

TEST(DateKeyTest, JulianDayNumbersAndNullAfterEveryDate) {
  EXPECT_EQ(DateToIndexKey(0, false), 2415019.0);                     // 1899-12-30
  EXPECT_EQ(DateToIndexKey(EncodeDate(1997, 9, 9), false), 2450701.0);
  EXPECT_EQ(DateToIndexKey(EncodeDate(1, 1, 1), false), 1721426.0);  // proleptic 0001-01-01
  // The date argument is ignored when the null flag is set; the null key must compare greater than
  // the latest representable date.
  EXPECT_EQ(DateToIndexKey(12345, true), 1.0e100);
  const double Latest = DateToIndexKey(EncodeDate(9999, 12, 31), false);
  EXPECT_EQ(CompareDoubleKeys(Dbl(DateToIndexKey(0, true)).data(), Dbl(Latest).data()), 1);
}

// The date index of another program holds, for every record, the key made
// from the record's date.
TEST(DateKeyTest, MatchesTheKeysOfACorpusDateIndex) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const auto Dir = test::CorpusDir() / "ndx" / "dbd-xbase";
  const auto Table = test::ReadFileBytes(Dir / "ndx-date.dbf");
  const auto Index = test::ReadFileBytes(Dir / "ndx-date.ndx");
  ASSERT_GT(Table.size(), 32u);
  // These are the standard dBase header fields: record count at offset 4, header length at 8 and
  // record length at 10, all little-endian.
  const int HeaderLength = LoadLE16(&Table[8]), RecordLength = LoadLE16(&Table[10]);
  const int Count = static_cast<int>(LoadLE32(&Table[4]));
  ASSERT_EQ(Count, 297);
  int Found = 0;
  for (int r = 0; r < Count; ++r) {
    // The +1 skips the deletion flag byte at the start of each record; the date is read as the
    // first field, eight characters in YYYYMMDD order.
    const size_t Offset = HeaderLength + size_t(r) * RecordLength + 1;
    ASSERT_LE(Offset + 8, Table.size());
    const std::string Text(reinterpret_cast<const char*>(&Table[Offset]), 8);
    const TDateTime Date = EncodeDate(std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(4, 2)),
                                      std::stoi(Text.substr(6, 2)));
    // Leaf entry: child page 0, record number, key.
    uint8_t Entry[16] = {};
    // The first four bytes stay zero for child page 0, and record numbers count from 1.
    StoreLE32(Entry + 4, r + 1);
    EncodeDoubleKey(DateToIndexKey(Date, false), Entry + 8);
    // A raw byte search is enough: finding the 16-byte entry anywhere shows the index holds our
    // key for that record. Each miss is reported and counted against Count.
    if (std::search(Index.begin(), Index.end(), Entry, Entry + 16) != Index.end()) ++Found;
    else ADD_FAILURE() << "record " << r + 1 << " " << Text;
  }
  EXPECT_EQ(Found, Count);
}

// The numeric tags of multi-tag files written by other programs hold our
// encoding of each record's value, behind its record number.
TEST(BcdKeyTest, MatchesTheKeysOfCorpusMultiTagFiles) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    std::string File;
    std::vector<std::pair<uint32_t, int64_t>> RecordValues;
  };
  const Case Cases[] = {
      {"mdx/step7/YDBs/SYMLISTS.MDX", {{1, 18761}}},
      {"mdx/step7/YDBs/18761/SYMLIST.MDX", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"mdx/step7/XUTILS/listen/XR000001.MDX", {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 6}, {6, 5}}},
      {"mdx/step7/ombstx/offline/00000001/BAUSTEIN.MDX", {{1, 1}, {2, 2}}},
      // ENGINEER_NO tag of a dBase 7 file.
      {"mdx7/dbaseplus/qaid.MDX", {{1, 1}, {2, 3}, {3, 2}, {11, 2}, {18, 5}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    const auto Bytes = test::ReadFileBytes(test::CorpusDir() / C.File);
    for (auto [RecNo, Value] : C.RecordValues) {
      // A tag entry is a little-endian record number followed directly by the decimal key.
      uint8_t Entry[4 + BCD_KEY_SIZE];
      StoreLE32(Entry, RecNo);
      EncodeBcdKey(Value, Entry + 4);
      EXPECT_NE(std::search(Bytes.begin(), Bytes.end(), Entry, Entry + sizeof Entry), Bytes.end())
          << "record " << RecNo << " value " << Value;
    }
  }
}

}  // namespace
}  // namespace quire
