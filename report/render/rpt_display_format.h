// Display formats of memo values.
//
// A bracketed reference or expression of a memo may end in a display
// format: a blank, '#', a kind letter and the format text,
//
//   [rptDBDataset1."AMOUNT" #n%10.2f]   numbers, printf style
//   [rptDBDataset1."AMOUNT" #n#,##0.00] numbers, picture style
//   [rptDBDataset1."BORN" #ddd.mm.yyyy] dates and times
//   [rptDBDataset1."ACTIVE" #bYes,No]   logicals: the text for true, a
//                                        comma, the text for false
//
// The kind letter is case-insensitive.  Number pictures know '0' (a digit
// always shown), '#' (a digit shown when significant), ',' (thousands
// grouping anywhere before the point), '.' (the point) and literal text
// before and after the digits; a picture may have a second section after
// ';' for negative values.  printf formats take one conversion of
// d i u x X f F e E g G (d i u x X print the value rounded to a whole
// number).  Date formats know yyyy yy mmmm mmm mm m dd d hh h nn n ss s
// and text in single or double quotes; anything else is copied.
//
// A value the format does not fit (a text under a number format, a
// malformed format) prints as it would without a format: formatting never
// fails a report.  Null values print as empty text.  Pure functions;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace quire {

enum TRptFormatKind : uint8_t { fkNone, fkNumber, fkDateTime, fkBoolean };

struct TRptDisplayFormat {
  TRptFormatKind Kind = fkNone;
  std::string Text;
  bool operator==(const TRptDisplayFormat&) const = default;
};

// Splits "expression #kformat" into the expression and its format.  The
// format starts at the last '#' outside quotes that follows a blank and is
// followed by a kind letter.  Without one, Format is fkNone and the whole
// text is the expression.
void SplitDisplayFormat(std::string_view Text, std::string& Expression, TRptDisplayFormat& Format);

// The number by a picture ("#,##0.00") or printf format ("%8.2f").
std::string FormatNumber(double Value, std::string_view Format);

// Whether a date-time (days since 1899-12-30) lies in the years 1 to 9999,
// the range dates print in; others print as numbers.
bool IsPrintableDateTime(double Value);

// The date-time (days since 1899-12-30) by a date format; a date outside
// the printable range gives its number.
std::string FormatDateTimeText(double Value, std::string_view Format);

// The logical by "TrueText,FalseText".
std::string FormatBoolean(bool Value, std::string_view Format);

// Value formatted by Format.  Fallback is the text printed when the value
// does not suit the format (and when there is no format).
std::string ApplyDisplayFormat(const TVariant& Value, const TRptDisplayFormat& Format, const std::string& Fallback);

}  // namespace quire
