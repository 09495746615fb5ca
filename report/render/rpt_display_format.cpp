/*
 * Splits a report field's text into an expression and a trailing "#n", "#d" or "#b" display
 * format, and renders a variant in that format. SplitDisplayFormat fills a TRptDisplayFormat.
 * ApplyDisplayFormat then uses its Kind to choose FormatNumber, FormatDateTimeText or
 * FormatBoolean, and returns the caller's fallback text for strings, for values that will not
 * convert and for number formats that give nothing. A number format is either a single printf
 * conversion, checked before use, or a picture: literal text around a run of '0', '#', '.' and
 * ',', with an optional negative section after ';'. Separators come from the process
 * FormatSettings.
 */
#include "report/render/rpt_display_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/date_time.h"

namespace quire {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only these three letters after '#' mark a display format.
bool IsKindLetter(char c) {
  c = Lower(c);
  return c == 'n' || c == 'd' || c == 'b';
}

// The printf conversion of Format when it has exactly one, with the conversion
// rebuilt safely; empty when the format is not usable.
bool CheckPrintfFormat(std::string_view Format, char& Conversion) {
  // "%%" is skipped. Each conversion may have flags, a width of at most three digits and a
  // precision of at most two, and no length modifier, then one of diuxXfFeEgG. Exactly one
  // conversion must be found, so "%8.2f" sets 'f', while "%d of %d" and "%ld" are refused.
  int conversions = 0;
  for (size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] != '%') continue;
    if (i + 1 < Format.size() && Format[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < Format.size() && std::string_view("-+ 0#").find(Format[j]) != std::string_view::npos) ++j;
    size_t digits = 0;
    while (j < Format.size() && std::isdigit(static_cast<unsigned char>(Format[j]))) ++j, ++digits;
    if (digits > 3) return false;
    if (j < Format.size() && Format[j] == '.') {
      ++j;
      digits = 0;
      while (j < Format.size() && std::isdigit(static_cast<unsigned char>(Format[j]))) ++j, ++digits;
      if (digits > 2) return false;
    }
    if (j >= Format.size() || std::string_view("diuxXfFeEgG").find(Format[j]) == std::string_view::npos) return false;
    Conversion = Format[j];
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

std::string FormatPrintf(double Value, std::string_view Format, char Conversion) {
  std::string fmt(Format);
  char buf[512];
  int n;
  if (std::string_view("diuxX").find(Conversion) != std::string_view::npos) {
    // Whole-number conversions take a long long.
    size_t at = fmt.find_last_of("diuxX");
    fmt.insert(at, "ll");
    // Whole-number conversions get the value rounded to nearest. Magnitudes of 9.2e18 or more are
    // passed as 0 instead of being cast.
    const double r = std::round(Value);
    const long long v = std::fabs(r) < 9.2e18 ? static_cast<long long>(r) : 0;
    n = std::snprintf(buf, sizeof buf, fmt.c_str(), v);
  } else {
    n = std::snprintf(buf, sizeof buf, fmt.c_str(), Value);
  }
  if (n < 0) return std::string();
  // snprintf returns the length it wanted, so the copy is clipped to the characters that actually
  // fit in buf.
  return std::string(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// One section of a picture: literal text, digits, literal text.
std::string FormatPicture(double Value, std::string_view Picture, bool WithSign) {
  const std::string_view digitChars = "0#.,";
  size_t start = Picture.find_first_of(digitChars);
  // A picture without digit characters is printed as it stands, and the value is ignored.
  if (start == std::string_view::npos) return std::string(Picture);
  size_t end = start;
  while (end < Picture.size() && digitChars.find(Picture[end]) != std::string_view::npos) ++end;
  const std::string_view prefix = Picture.substr(0, start);
  const std::string_view number = Picture.substr(start, end - start);
  const std::string_view suffix = Picture.substr(end);

  const size_t point = number.find('.');
  const std::string_view intPart = number.substr(0, point);
  const std::string_view fracPart = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  int intMin = 0;
  for (char c : intPart) intMin += c == '0';
  const bool grouping = intPart.find(',') != std::string_view::npos;
  int decMin = 0, decMax = 0;
  for (char c : fracPart) {
    if (c == '0') ++decMin, ++decMax;
    else if (c == '#') ++decMax;
  }
  // With at most 30 decimals and values below 1e300, the %.*f text stays well within the 400-byte
  // buffer.
  decMax = std::min(decMax, 30);
  decMin = std::min(decMin, decMax);

  char buf[400];
  const double a = std::fabs(Value);
  if (!std::isfinite(a) || a >= 1e300) return std::to_string(Value);
  std::snprintf(buf, sizeof buf, "%.*f", decMax, a);
  std::string digits(buf);
  std::string intDigits = digits, fracDigits;
  if (size_t p = digits.find('.'); p != std::string::npos) {
    intDigits = digits.substr(0, p);
    fracDigits = digits.substr(p + 1);
  }
  // Trailing zeros beyond the '0' places are dropped. With "#.##", 2.5 gives "2.5", and 2.0 gives
  // "2" with no decimal separator.
  while (static_cast<int>(fracDigits.size()) > decMin && !fracDigits.empty() && fracDigits.back() == '0')
    fracDigits.pop_back();
  // With no '0' before the point, a zero integer part is left out: "#.##" prints 0.5 as ".5".
  if (intDigits == "0" && intMin == 0) intDigits.clear();
  while (static_cast<int>(intDigits.size()) < intMin) intDigits.insert(intDigits.begin(), '0');
  const TFormatSettings& fs = FormatSettings();
  if (grouping && intDigits.size() > 3) {
    std::string grouped;
    const size_t n = intDigits.size();
    for (size_t i = 0; i < n; ++i) {
      // The separator goes before each digit whose count from the right is a multiple of three, so
      // 1234567 gives "1,234,567".
      if (i > 0 && (n - i) % 3 == 0) grouped += fs.ThousandSeparator;
      grouped += intDigits[i];
    }
    intDigits = grouped;
  }
  std::string out(prefix);
  const bool zero = intDigits.find_first_not_of("0,") == std::string::npos &&
                    fracDigits.find_first_not_of('0') == std::string::npos;
  // No minus sign is printed when rounding leaves only zeros, so -0.001 with "0.00" gives "0.00".
  if (WithSign && Value < 0 && !zero) out += '-';
  out += intDigits;
  if (!fracDigits.empty()) {
    out += fs.DecimalSeparator;
    out += fracDigits;
  }
  out += suffix;
  return out;
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string TwoDigits(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

// The marker is the last '#' that lies outside quotes, follows a space or tab and precedes n, d or
// b. For example, `Amount #n#,##0.00` gives the expression "Amount", fkNumber and the format
// "#,##0.00". An unclosed quote hides the rest of the text. With no marker, the whole text is the
// expression and Format stays at its reset value.
void SplitDisplayFormat(std::string_view Text, std::string& Expression, TRptDisplayFormat& Format) {
  Format = TRptDisplayFormat();
  size_t at = std::string_view::npos;
  char quote = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '#' && i > 0 && (Text[i - 1] == ' ' || Text[i - 1] == '\t') && i + 1 < Text.size() &&
             IsKindLetter(Text[i + 1]))
      at = i;
  }
  if (at == std::string_view::npos) {
    Expression = std::string(Text);
    return;
  }
  std::string_view expr = Text.substr(0, at);
  while (!expr.empty() && (expr.back() == ' ' || expr.back() == '\t')) expr.remove_suffix(1);
  Expression = std::string(expr);
  const char kind = Lower(Text[at + 1]);
  Format.Kind = kind == 'n' ? fkNumber : kind == 'd' ? fkDateTime : fkBoolean;
  Format.Text = std::string(Text.substr(at + 2));
}

std::string FormatNumber(double Value, std::string_view Format) {
  char conversion = 0;
  // Any '%' selects printf. A refused format gives "", and ApplyDisplayFormat turns that into the
  // fallback.
  if (Format.find('%') != std::string_view::npos) {
    if (CheckPrintfFormat(Format, conversion)) return FormatPrintf(Value, Format, conversion);
    return std::string();
  }
  // Pictures: a second section is for negative values.
  size_t semi = Format.find(';');
  // The negative section gets the magnitude and no sign: "#,##0;(#,##0)" prints -5 as "(5)".
  // Without a section, FormatPicture adds the minus itself.
  if (semi != std::string_view::npos && Value < 0) return FormatPicture(-Value, Format.substr(semi + 1), false);
  return FormatPicture(Value, Format.substr(0, semi), true);
}

bool IsPrintableDateTime(double Value) { return std::isfinite(Value) && Value > -693594.0 && Value < 2958466.0; }

std::string FormatDateTimeText(double Value, std::string_view Format) {
  // Values outside this open range, including non-finite ones, are printed as plain numbers
  // instead of being decoded.
  if (!IsPrintableDateTime(Value)) return TVariant(Value).AsString();
  int year, month, day, hour, minute, second, msec;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, minute, second, msec);
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < Format.size() && Lower(Format[i + n]) == c) ++n;
    return n;
  };
  while (i < Format.size()) {
    const char c = Lower(Format[i]);
    // Quoted text is copied without the quotes. An unclosed quote copies to the end, and i then
    // passes the size, which ends the loop.
    if (Format[i] == '"' || Format[i] == '\'') {
      const char q = Format[i];
      size_t close = Format.find(q, i + 1);
      if (close == std::string_view::npos) close = Format.size();
      out.append(Format.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t n = 0;
    switch (c) {
      case 'y':
        n = run('y');
        // Three or more y's give the full year. "mmm" gives a three-letter English month and
        // "mmmm" the full name, so "dd mmm yyyy" prints 2023-03-05 as "05 Mar 2023".
        out += n >= 3 ? std::to_string(year) : TwoDigits(year % 100);
        break;
      case 'm':
        n = run('m');
        if (n >= 4) out += kMonthNames[(month - 1) % 12];
        else if (n == 3) out += std::string(kMonthNames[(month - 1) % 12]).substr(0, 3);
        else out += n == 2 ? TwoDigits(month) : std::to_string(month);
        break;
      case 'd':
        n = run('d');
        out += n >= 2 ? TwoDigits(day) : std::to_string(day);
        break;
      case 'h':
        n = run('h');
        out += n >= 2 ? TwoDigits(hour) : std::to_string(hour);
        break;
      case 'n':
        n = run('n');
        out += n >= 2 ? TwoDigits(minute) : std::to_string(minute);
        break;
      case 's':
        n = run('s');
        out += n >= 2 ? TwoDigits(second) : std::to_string(second);
        break;
      default:
        n = 1;
        out += Format[i];
        break;
    }
    i += n;
  }
  return out;
}

// "Yes,No" gives "Yes" or "No", split at the first comma. Without a comma, false prints nothing.
std::string FormatBoolean(bool Value, std::string_view Format) {
  size_t comma = Format.find(',');
  if (comma == std::string_view::npos) return Value ? std::string(Format) : std::string();
  return std::string(Value ? Format.substr(0, comma) : Format.substr(comma + 1));
}

std::string ApplyDisplayFormat(const TVariant& Value, const TRptDisplayFormat& Format, const std::string& Fallback) {
  // Null and unassigned print empty for every kind, including fkNone.
  if (Value.IsNull()) return std::string();
  try {
    switch (Format.Kind) {
      case fkNone:
        return Fallback;
      case fkNumber: {
        const TVarType t = Value.VarType();
        if (t == varString) return Fallback;
        std::string s = FormatNumber(Value.AsFloat(), Format.Text);
        // An empty result from a non-empty format, such as a refused printf format, prints the
        // fallback.
        return s.empty() && !Format.Text.empty() ? Fallback : s;
      }
      case fkDateTime:
        if (Value.VarType() == varString) return Fallback;
        return FormatDateTimeText(Value.AsDateTime(), Format.Text);
      case fkBoolean:
        if (Value.VarType() == varString) return Fallback;
        return FormatBoolean(Value.AsBoolean(), Format.Text);
    }
  } catch (const Exception&) {
    // A value that cannot be read as the format's kind prints as it is.
  }
  return Fallback;
}

}  // namespace quire
