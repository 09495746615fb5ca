/*
 * Checks the date-time conversions against fixed serial numbers. A TDateTime counts days from
 * 1899-12-30, and the time of day is its fraction. Dates must encode and decode both ways across
 * the leap-year rules, and invalid parts must fail or throw. Negative serials keep a fraction that
 * counts forward. Time stamps split a value into a whole day number and milliseconds, and the
 * clock and the process format settings get sanity checks.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quire {
namespace {

struct DateCase {
  int y, m, d;
  double serial;
};

TEST(DateTime, KnownSerials) {
  // Serial 0 is 1899-12-30, so 1900-01-01 is 2 and the day before the epoch is -1; the table also
  // spans the first and last accepted years, 1 and 9999.
  const DateCase cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},      {1900, 1, 1, 2},       {1899, 12, 29, -1},
      {2000, 2, 29, 36585},  {2000, 1, 1, 36526},    {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
      {1900, 3, 1, 61},      {2024, 12, 31, 45657},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y, m, d;
    // Decoding each expected serial must give the same date back, so every row tests both
    // directions.
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateTime, EveryDayRoundTripsAcrossLeapRules) {
  // Each leap rule is covered: divisible by 4 (4), by 100 but not 400 (100, 1700, 1900, 2100), by
  // 400 (400, 1600, 2000), plus the range ends 1 and 9999.
  for (int y : {1, 4, 100, 400, 1600, 1700, 1899, 1900, 2000, 2100, 9999}) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInMonth(y, m); ++d) {
        int yy, mm, dd;
        DecodeDate(EncodeDate(y, m, d), yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == d) << y << "-" << m << "-" << d;
      }
    }
  }
}

TEST(DateTime, InvalidDatesAndTimes) {
  // r starts at 123 so the test can see that a failing TryEncodeDate leaves its output untouched.
  TDateTime r = 123;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(2001, 13, 1, r));
  // Years 0 and 10000 lie just outside 1..9999.
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(2001, 4, 31, r));
  EXPECT_EQ(r, 123);
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  // Hour 24 and millisecond 1000 are each one past their range; EncodeTime throws where
  // TryEncodeTime returns false.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, r));
}

TEST(DateTime, TimeOfDay) {
  // Six hours are a quarter of a day, so the fraction is 0.25.
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  TDateTime t = EncodeDate(2020, 5, 17) + EncodeTime(13, 45, 30, 250);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(n, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(ms, 250);
}

TEST(DateTime, NegativeSerialsCountTheFractionForward) {
  // -1.25 is 1899-12-29 06:00.
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  // The whole part -1 picks the day and the 0.25 counts forward from that day's midnight, so the
  // stamp is one day before DateDelta plus a quarter of MSecsPerDay, and it converts back to
  // exactly -1.25.
  TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, MSecsPerDay / 4);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), -1.25);
}

TEST(DateTime, TimeStamps) {
  // Time-stamp days count 0001-01-01 as day 1, so serial 0 lands on day 693594.
  TTimeStamp ts = DateTimeToTimeStamp(0);
  EXPECT_EQ(ts.Date, 693594);
  EXPECT_EQ(ts.Time, 0);
  ts = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
  EXPECT_EQ(ts.Date, 1);
  TDateTime t = EncodeDate(2023, 7, 1) + EncodeTime(23, 59, 59, 999);
  ts = DateTimeToTimeStamp(t);
  // The last millisecond of a day gives MSecsPerDay - 1; the way back is compared within 1e-9 days
  // because the date-plus-time sum need not survive exactly.
  EXPECT_EQ(ts.Time, MSecsPerDay - 1);
  EXPECT_NEAR(TimeStampToDateTime(ts), t, 1e-9);
}

TEST(DateTime, DayOfWeek) {
  // Days of the week run from Sunday as 1 to Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);   // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // Saturday
}

TEST(DateTime, NowIsAPlausibleLocalTime) {
  TDateTime n = Now();
  EXPECT_GT(n, EncodeDate(2020, 1, 1));
  EXPECT_LT(n, EncodeDate(2200, 1, 1));
  // Date() must carry no time fraction.
  EXPECT_EQ(Date(), std::floor(Date()));
}

TEST(DateTime, ProcessFormatSettingsDefaults) {
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(FormatSettings().TwoDigitYearCenturyWindow, 50);
}

}  // namespace
}  // namespace quire
