// Dates and times, and the process format settings.
//
// TDateTime is a double: the whole part counts days from 1899-12-30 (day 0),
// the fraction is the time of day (0.25 is 06:00).  Before day 0 the whole
// part is negative and the fraction still counts forward from midnight in
// absolute value: -1.25 is 1899-12-29 06:00.
//
// TTimeStamp counts days from 0001-01-01 (which is day 1) and milliseconds of
// the day; 1899-12-30 is day 693594.
//
// Dates use the proleptic Gregorian calendar, years 1 to 9999.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"

namespace quire {

using TDateTime = double;

// A date or time that cannot be encoded.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight, 0..86399999
  int32_t Date = 0;  // days since 0001-01-01 plus 1
};

constexpr int32_t DateDelta = 693594;  // TTimeStamp.Date of 1899-12-30
constexpr int32_t MSecsPerDay = 86400000;

bool IsLeapYear(int Year);
// Days in Month of Year (0 for an invalid month).
int DaysInMonth(int Year, int Month);

// Encode raise EConvertError "Invalid argument to date encode" / "Invalid
// argument to time encode" for impossible values; Try... return false instead.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);

// Decodes the date part (days outside years 1..9999 give 0/0/0).
void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day);
// Decodes the time of day, rounded to the nearest millisecond.
void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime DateTime);

// Rounds to the nearest millisecond.
TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp);

// The local date and time now, to the millisecond; Date() its date part.
TDateTime Now();
TDateTime Date();

// The process format settings.  One process-wide instance; the defaults are
// those of the Linux port (the C locale's conventions).  Not thread-safe.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongTimeFormat = "h:nn:ss";
  // Two-digit years are expanded into the century window that ends this many
  // years after the current year.
  int TwoDigitYearCenturyWindow = 50;
};

TFormatSettings& FormatSettings();

}  // namespace quire
