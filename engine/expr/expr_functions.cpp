/*
 * Implements the built-in functions of the expression language and registers them by name. Each
 * routine reads its arguments through the TExpressionRec accessors by position. A text result is
 * appended to R->Res; any other result is set with SetInteger, SetFloat or SetBoolean.
 * RegisterFunctions binds each routine to a name, an optional short name, an argument-type string
 * and a minimum count, listing one entry per overload. IsConditionalRoutine lets the caller
 * recognise the IIF routines by their addresses. When the context's ValidatingIndex flag is set,
 * LTRIM, RTRIM and CHR give a fixed-length result instead of doing their usual work.
 */
#include "engine/expr/expr_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/expr/expr_routine_support.h"
#include "engine/expr/expr_words.h"
#include "engine/table/numeric_text.h"
#include "platform/date_time.h"

namespace quire {

namespace {

// True only when a context exists and its ValidatingIndex flag is set.
bool Validating(const TExpressionRec* R) {
  return R->ExpressionContext && R->ExpressionContext->ValidatingIndex;
}

bool IsLetterAscii(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- numbers as text -------------------------------------------------------

void FuncStr(TExpressionRec* R) {
  const TExpressionType type = R->ArgsType[0];
  const int argc = R->ArgCount();
  const bool dbaseNumbers = R->ExpressionContext && R->ExpressionContext->DbaseNumbers;
  // Default widths: 11 for an integer unless DbaseNumbers is set, 20 for a large integer,
  // otherwise 10. So STR(42) on an integer gives 11 characters, right-aligned by the integer
  // formatter.
  int32_t width = argc >= 2 ? R->ArgInteger(1)
                            : (type == etInteger && !dbaseNumbers ? 11 : type == etLargeInt ? 20 : 10);
  int32_t decimals = argc >= 3 ? R->ArgInteger(2) : 0;
  char fill = ' ';
  if (argc >= 4) {
    std::string_view f = R->ArgString(3);
    if (!f.empty()) fill = f[0];
  }
  // The check runs after all arguments are read, so a width of 0 or 256, or decimals of -1, throws
  // before anything is appended.
  if (width < 1 || width > 255 || decimals < 0) throw EInvalidArgument(SInvalidArgument);
  // Only `width` characters can show; more decimals change nothing.
  decimals = std::min(decimals, width);
  // Large enough for the widest field (255) plus a terminator.
  char buf[256];
  double asFloat = type == etInteger ? R->ArgInteger(0)
                   : type == etLargeInt ? static_cast<double>(R->ArgLargeInt(0))
                                        : R->ArgFloat(0);
  // Any non-zero decimal count goes through the float formatter, even for integer types. Only
  // integers without decimals use FormatIntegerField, which is the only path that uses the fill
  // character.
  if (decimals != 0) {
    FormatFloatField(buf, width, decimals, asFloat);
  } else if (type == etInteger || type == etLargeInt) {
    int64_t v = type == etInteger ? R->ArgInteger(0) : R->ArgLargeInt(0);
    FormatIntegerField(buf, width, fill, v);
  } else {
    FormatFloatField(buf, width, 0, asFloat);
  }
  // Exactly width bytes are appended, whatever the formatter wrote after them.
  R->Res->AssureSpace(static_cast<size_t>(width) + 1);
  R->Res->Append(buf, static_cast<size_t>(width));
}

void FuncDtos(TExpressionRec* R) {
  char buf[8];
  // The result is always 8 bytes: the formatted date, or 8 spaces for a null value or when
  // FormatDtos fails.
  if (R->ArgIsNull(0) || !FormatDtos(R->ArgFloat(0), buf)) std::memset(buf, ' ', sizeof buf);
  R->Res->Append(buf, sizeof buf);
}

void FuncVal(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  size_t n = 0;
  // strchr also matches the terminating null of its set, so a '\0' byte would pass the first test;
  // the last test stops the scan there.
  while (n < s.size() && (std::strchr("+,-.", s[n]) != nullptr || (s[n] >= '0' && s[n] <= '9')) &&
         s[n] != '\0')
    ++n;
  double v = 0.0;
  // Only a run of 1 to 19 sign, comma, dot or digit characters is parsed, with 0.0 passed as the
  // default. For example, "  12.5abc" gives the run "12.5" and the value 12.5, while a run of 20
  // or more characters leaves 0.0.
  if (n > 0 && n < 20) ParseFloatField(s.data(), static_cast<int>(n), 0.0, v);
  R->SetFloat(v);
}

// ---- text ----------------------------------------------------------------------

void FuncSubstr(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  const int64_t len = static_cast<int64_t>(s.size());
  const int64_t start = R->ArgInteger(1);
  // A start of 0, a negative start or a start past the end appends nothing.
  if (start < 1 || start > len) return;
  const int64_t remaining = len - (start - 1);
  int64_t count = remaining;
  if (R->ArgCount() >= 3) {
    count = R->ArgInteger(2);
    if (count <= 0) return;
    // Compared with what remains, so a huge count cannot overflow a sum.
    count = std::min(count, remaining);
  }
  // For example, "HELLO" with start 2 and count 10 gives remaining 4, count 4 and the result
  // "ELLO".
  R->Res->Append(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

void FuncLeft(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  int32_t n = R->ArgInteger(1);
  if (n <= 0) return;
  // A count beyond the text gives the whole text; "ABC" with 5 gives "ABC".
  R->Res->Append(s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(n))));
}

void FuncRight(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  int32_t n = R->ArgInteger(1);
  if (n <= 0) return;
  // "ABCDE" with 2 takes 2 and starts at index 3, giving "DE".
  size_t take = std::min<size_t>(s.size(), static_cast<size_t>(n));
  R->Res->Append(s.substr(s.size() - take));
}

template <char (*Convert)(char)>
void FuncConvertCase(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  size_t start = R->Res->Position();
  R->Res->Append(s);
  // The pointer is taken after Append, so it addresses the bytes just written, which are then
  // converted in place.
  char* p = reinterpret_cast<char*>(R->Res->Memory() + start);
  for (size_t i = 0; i < s.size(); ++i) p[i] = Convert(p[i]);
}

void FuncProper(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  size_t start = R->Res->Position();
  R->Res->Append(s);
  char* p = reinterpret_cast<char*>(R->Res->Memory() + start);
  for (size_t i = 0; i < s.size(); ++i) {
    if (p[i] == ' ') continue;
    // Positions count from the start of this result. Every non-space byte after a space or at
    // index 0 is upper-cased and the rest are lower-cased, so "hELLO wORLD" becomes "Hello World".
    p[i] = (i == 0 || p[i - 1] == ' ') ? UpCaseAscii(p[i]) : LowCaseAscii(p[i]);
  }
}

void FuncLTrim(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  // While validating, the text is appended untrimmed, so the result keeps the argument's length.
  if (!Validating(R))
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  R->Res->Append(s);
}

void FuncRTrim(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  if (!Validating(R))
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  R->Res->Append(s);
}

void FuncLen(TExpressionRec* R) { R->SetInteger(static_cast<int32_t>(R->ArgString(0).size())); }

void FuncAsc(TExpressionRec* R) {
  std::string_view s = R->ArgString(0);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Only trailing spaces are removed, so "  A" gives 32, the leading space, while "" and "   "
  // give 0.
  R->SetInteger(s.empty() ? 0 : static_cast<unsigned char>(s.front()));
}

void FuncChr(TExpressionRec* R) {
  // While validating, a single space is appended without reading the argument.
  if (Validating(R)) {
    R->Res->Append(" ", 1);
    return;
  }
  int32_t code = R->ArgInteger(0);
  // Codes outside 0 to 255 give an empty result.
  if (code < 0 || code > 255) return;
  char c = static_cast<char>(code);
  R->Res->Append(&c, 1);
}

void FuncSoundex(TExpressionRec* R) {
  // The table is indexed by the offset of an upper-case letter from 'A'; entries equal to '.' are
  // dropped when the result is copied out.
  static const char kCodes[] = ".123.12..22455.12623.1.2.2";
  // The result starts as four '0' characters, so a text with no leading letter gives "0000" and a
  // single letter X gives "X000".
  char result[4] = {'0', '0', '0', '0'};
  std::string_view s = R->ArgString(0);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && IsLetterAscii(s[i])) {
    // Positions not reached by the letter loop stay '0'.
    std::string work(s.size() - i, '0');
    work[0] = UpCaseAscii(s[i]);
    for (size_t j = 1; j < work.size(); ++j) {
      char c = UpCaseAscii(s[i + j]);
      // Coding stops at the first byte that is not an ASCII letter.
      if (c < 'A' || c > 'Z') break;
      work[j] = kCodes[c - 'A'];
    }
    // Adjacent equal codes from index 1 onward collapse into one, including repeated '.' entries.
    // The first letter is never compared with the code after it.
    for (size_t k = 1; k + 1 < work.size();) {
      if (work[k] == work[k + 1]) work.erase(k + 1, 1);
      else ++k;
    }
    size_t written = 0;
    // Up to four characters that are not '.' are copied; any slots left over keep their '0'.
    for (size_t k = 0; k < work.size() && written < 4; ++k)
      if (work[k] != '.') result[written++] = work[k];
  }
  R->Res->Append(result, sizeof result);
}

// ---- numbers ----------------------------------------------------------------------

void FuncAbsInteger(TExpressionRec* R) {
  // Negating in unsigned arithmetic is defined modulo 2^32, so no signed overflow occurs.
  int32_t v = R->ArgInteger(0);
  // Wraps: the smallest integer stays negative.
  R->SetInteger(v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v);
}
void FuncAbsFloat(TExpressionRec* R) { R->SetFloat(std::fabs(R->ArgFloat(0))); }
void FuncAbsLargeInt(TExpressionRec* R) {
  // The result is a float, matching the etFloat result type registered for the "L" overload.
  R->SetFloat(std::fabs(static_cast<double>(R->ArgLargeInt(0))));
}

void FuncCeiling(TExpressionRec* R) {
  double v = R->ArgFloat(0);
  double t = std::trunc(v);
  // Only a positive fraction moves t up: 2.3 gives 3, while -2.3 truncates to -2 and stays there.
  if (v - t > 0) t += 1;
  // Written as a negated test so that NaN, which fails every comparison, also throws.
  if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()))
    throw EInvalidArgument(SInvalidArgument);
  R->SetInteger(static_cast<int32_t>(t));
}

void FuncRound(TExpressionRec* R) {
  const double x = R->ArgFloat(0);
  // A float digit count is truncated, so 2.9 acts as 2. The negated range test on the next line
  // also rejects NaN.
  const double digits = R->ArgsType[1] == etInteger ? R->ArgInteger(1) : std::trunc(R->ArgFloat(1));
  if (!(digits >= -20 && digits <= 20)) throw EInvalidArgument(SInvalidArgument);
  const int n = static_cast<int>(digits);
  // Powers of ten up to 10^20 are exact in extended precision.
  const long double scale = std::pow(10.0L, n < 0 ? -n : n);
  long double r;
  // For 2 digits, 1234.5678 scales to 123456.78, which rounds to 123457 and gives 1234.57. For -2
  // digits, 1234 becomes 12.34, then 12, then 1200. In the default rounding mode, ties go to the
  // even neighbour, so 2.5 with 0 digits gives 2.
  if (n >= 0) r = std::nearbyint(static_cast<long double>(x) * scale) / scale;
  else r = std::nearbyint(static_cast<long double>(x) / scale) * scale;
  R->SetFloat(CheckFloatResult(static_cast<double>(r)));
}

template <char T>
void FuncEmpty(TExpressionRec* R) {
  bool empty;
  // The tag is fixed at compile time; 'D' and 'F' both fall to the float test, so a date value of
  // 0 is empty.
  if constexpr (T == 'I') empty = R->ArgInteger(0) == 0;
  else if constexpr (T == 'L') empty = R->ArgLargeInt(0) == 0;
  else if constexpr (T == 'S') {
    std::string_view s = R->ArgString(0);
    // A string is empty when it has no bytes or only spaces.
    empty = s.find_first_not_of(' ') == std::string_view::npos;
  } else empty = R->ArgFloat(0) == 0.0;
  R->SetBoolean(empty);
}

// Only the argument the condition picks is read.
void FuncIifString(TExpressionRec* R) { R->Res->Append(R->ArgBoolean(0) ? R->ArgString(1) : R->ArgString(2)); }
void FuncIifFloat(TExpressionRec* R) { R->SetFloat(R->ArgBoolean(0) ? R->ArgFloat(1) : R->ArgFloat(2)); }
void FuncIifInteger(TExpressionRec* R) {
  R->SetInteger(R->ArgBoolean(0) ? R->ArgInteger(1) : R->ArgInteger(2));
}

// ---- dates --------------------------------------------------------------------------

void FuncDate(TExpressionRec* R) { R->SetFloat(Now()); }

// Year, month or day; 0 for the value 0 and for dates outside years 1..9999.
template <int Part>
void FuncDatePart(TExpressionRec* R) {
  double v = R->ArgFloat(0);
  int y = 0, m = 0, d = 0;
  // The value 0 and dates outside the accepted range leave all three parts at 0.
  if (v != 0.0 && DateTimeInRange(v)) DecodeDate(v, y, m, d);
  // Part 0 is the year, 1 the month and 2 the day, as used by YEAR, MONTH and DAY.
  R->SetInteger(Part == 0 ? y : Part == 1 ? m : d);
}

void FuncCdow(TExpressionRec* R) {
  static const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  double v = R->ArgFloat(0);
  if (v == 0.0 || !DateTimeInRange(v)) {
    R->Res->Append("   ", 3);
    return;
  }
  // Day 0 (1899-12-30) was a Saturday; before it the whole part counts the
  // day and the fraction the time, so the day is the truncated value.
  int64_t day = static_cast<int64_t>(std::trunc(v));
  // C++ % keeps the sign of the dividend, so the second "+ 7, % 7" maps negative days into 0 to 6.
  // Day 0 gives 6 ("Sat"), day -1 gives 5 ("Fri"), and day -8 gives -2, then 5 ("Fri").
  int index = static_cast<int>(((day + 6) % 7 + 7) % 7);
  R->Res->Append(kDayNames[index], std::strlen(kDayNames[index]));
}

// ---- registration -----------------------------------------------------------------------

void Fn(TExpressList& L, const char* Name, const char* Short, const char* ArgTypes, int Min,
        TExpressionType Result, TExprFunc Func) {
  L.Add(std::make_shared<TFunction>(Name, Short, ArgTypes, Min, Result, Func, ""));
}

}  // namespace

bool IsConditionalRoutine(TExprFunc Func) {
  // Identifies the IIF routines by comparing function addresses.
  return Func == FuncIifString || Func == FuncIifFloat || Func == FuncIifInteger;
}

void RegisterFunctions(TExpressList& L) {
  // STR is listed with a minimum of 1 out of four argument types, which FuncStr matches by reading
  // width, decimals and fill only when they are present. One entry is registered per
  // first-argument type.
  Fn(L, "STR", "", "FIIS", 1, etString, FuncStr);
  Fn(L, "STR", "", "IIIS", 1, etString, FuncStr);
  Fn(L, "STR", "", "LIIS", 1, etString, FuncStr);
  Fn(L, "DTOS", "", "D", 1, etString, FuncDtos);
  Fn(L, "SUBSTR", "SUBS", "SII", 3, etString, FuncSubstr);
  Fn(L, "SUBSTR", "SUBS", "SI", 2, etString, FuncSubstr);
  Fn(L, "LEFT", "LEFT", "SI", 2, etString, FuncLeft);
  Fn(L, "UPPERCASE", "UPPER", "S", 1, etString, FuncConvertCase<UpCaseAscii>);
  Fn(L, "LOWERCASE", "LOWER", "S", 1, etString, FuncConvertCase<LowCaseAscii>);
  Fn(L, "ABS", "", "I", 1, etInteger, FuncAbsInteger);
  Fn(L, "ABS", "", "F", 1, etFloat, FuncAbsFloat);
  Fn(L, "ABS", "", "L", 1, etFloat, FuncAbsLargeInt);
  Fn(L, "ASC", "", "S", 1, etInteger, FuncAsc);
  Fn(L, "CDOW", "", "D", 1, etString, FuncCdow);
  Fn(L, "CEILING", "CEIL", "F", 1, etInteger, FuncCeiling);
  Fn(L, "CHR", "", "I", 1, etString, FuncChr);
  Fn(L, "DATE", "", "", 0, etDateTime, FuncDate);
  Fn(L, "DAY", "", "D", 1, etInteger, FuncDatePart<2>);
  Fn(L, "EMPTY", "", "D", 1, etBoolean, FuncEmpty<'D'>);
  Fn(L, "EMPTY", "", "F", 1, etBoolean, FuncEmpty<'F'>);
  Fn(L, "EMPTY", "", "I", 1, etBoolean, FuncEmpty<'I'>);
  Fn(L, "EMPTY", "", "L", 1, etBoolean, FuncEmpty<'L'>);
  Fn(L, "EMPTY", "", "S", 1, etBoolean, FuncEmpty<'S'>);
  Fn(L, "IIF", "", "BSS", 3, etString, FuncIifString);
  Fn(L, "IIF", "", "BFF", 3, etFloat, FuncIifFloat);
  Fn(L, "IIF", "", "BII", 3, etInteger, FuncIifInteger);
  Fn(L, "LEN", "", "S", 1, etInteger, FuncLen);
  Fn(L, "LTRIM", "", "S", 1, etString, FuncLTrim);
  Fn(L, "MONTH", "", "D", 1, etInteger, FuncDatePart<1>);
  Fn(L, "PROPER", "", "S", 1, etString, FuncProper);
  Fn(L, "RIGHT", "", "SI", 2, etString, FuncRight);
  Fn(L, "ROUND", "", "FI", 2, etFloat, FuncRound);
  Fn(L, "ROUND", "", "FF", 2, etFloat, FuncRound);
  Fn(L, "RTRIM", "", "S", 1, etString, FuncRTrim);
  Fn(L, "SOUNDEX", "", "S", 1, etString, FuncSoundex);
  // TRIM uses the same routine as RTRIM.
  Fn(L, "TRIM", "", "S", 1, etString, FuncRTrim);
  Fn(L, "VAL", "", "S", 1, etFloat, FuncVal);
  Fn(L, "YEAR", "", "D", 1, etInteger, FuncDatePart<0>);
}

}  // namespace quire
