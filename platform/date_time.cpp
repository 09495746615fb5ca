/*
 * Converts between calendar dates, times of day, TDateTime doubles and TTimeStamp day and
 * millisecond pairs, and reads the local clock. Encoding goes through DayNumber, which counts days
 * from 0001-01-01. Decoding goes through DateTimeToTimeStamp, which rounds to whole milliseconds
 * before splitting off the day, so DecodeDate, DecodeTime and DayOfWeek all work from the same
 * rounded value. The only shared state is the settings instance returned by FormatSettings.
 */
#include "platform/date_time.h"

#include <cmath>
#include <ctime>

namespace quire {

namespace {

// Row 0 is for common years and row 1 for leap years, and rows are indexed directly by
// IsLeapYear's bool.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 0001-01-01 (day 1) of a valid date.
int32_t DayNumber(int Year, int Month, int Day) {
  const int* md = kMonthDays[IsLeapYear(Year)];
  int32_t d = Day;
  for (int m = 1; m < Month; ++m) d += md[m - 1];
  int32_t y = Year - 1;
  // Adds the whole days of all earlier years, with the Gregorian leap days. For 1899-12-30, y =
  // 1898 gives 692770 + 474 - 18 + 4, and d = 364, which is 693594, DateDelta.
  return y * 365 + y / 4 - y / 100 + y / 400 + d;
}

// Milliseconds of DateTime, rounded half away from zero.
int64_t TotalMSecs(TDateTime DateTime) {
  return static_cast<int64_t>(std::llround(DateTime * static_cast<double>(MSecsPerDay)));
}

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  if (Month < 1 || Month > 12) return 0;
  return kMonthDays[IsLeapYear(Year)][Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  Result = static_cast<TDateTime>(DayNumber(Year, Month, Day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour >= 24 || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000)
    return false;
  // 06:00 is 21600000 ms, and dividing by MSecsPerDay gives 0.25.
  Result = static_cast<TDateTime>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
  int64_t ms = TotalMSecs(DateTime);
  TTimeStamp ts;
  // For -1.25, ms is -108000000, so Date is DateDelta - 1 and Time is 21600000, the 06:00 the
  // header gives for negative values.
  ts.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);  // truncates towards zero
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp) {
  double days = static_cast<double>(TimeStamp.Date - DateDelta);
  double frac = static_cast<double>(TimeStamp.Time) / MSecsPerDay;
  // A negative day count subtracts the fraction, so the timestamp traced above gives back -1.25.
  return days < 0 ? days - frac : days + frac;
}

void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day) {
  int32_t t = DateTimeToTimeStamp(DateTime).Date;
  if (t <= 0 || t > DayNumber(9999, 12, 31)) {
    Year = Month = Day = 0;
    return;
  }
  constexpr int32_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  // The count is zero-based from here. The steps below remove 400, 100, 4 and 1 year spans in
  // turn.
  --t;
  int y = 1;
  y += (t / D400) * 400;
  t %= D400;
  int32_t i = t / D100;
  t %= D100;
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    t += D100;
  }
  y += i * 100;
  y += (t / D4) * 4;
  t %= D4;
  i = t / D1;
  t %= D1;
  if (i == 4) {  // the last day of a leap cycle
    --i;
    t += D1;
  }
  y += i;
  const int* md = kMonthDays[IsLeapYear(y)];
  int m = 1;
  while (t >= md[m - 1]) {
    t -= md[m - 1];
    ++m;
  }
  Year = y;
  Month = m;
  Day = static_cast<int>(t) + 1;
}

void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec) {
  int32_t ms = DateTimeToTimeStamp(DateTime).Time;
  Hour = ms / 3600000;
  ms %= 3600000;
  Min = ms / 60000;
  ms %= 60000;
  Sec = ms / 1000;
  MSec = ms % 1000;
}

int DayOfWeek(TDateTime DateTime) {
  // 0001-01-01 (day 1) was a Monday.
  return DateTimeToTimeStamp(DateTime).Date % 7 + 1;
}

TDateTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm lt;
  localtime_r(&ts.tv_sec, &lt);
  TDateTime d = EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
  // TryEncodeTime accepts only seconds 0..59, so without this clamp EncodeTime would throw during
  // a leap second.
  int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // a leap second
  TDateTime t = EncodeTime(lt.tm_hour, lt.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000));
  return d + t;
}

// floor removes the time of day and leaves midnight of today.
TDateTime Date() { return std::floor(Now()); }

TFormatSettings& FormatSettings() {
  // Built on the first call and shared after that, so a change made through the returned reference
  // is seen by every later caller.
  static TFormatSettings settings;
  return settings;
}

}  // namespace quire
