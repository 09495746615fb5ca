/*
 * Implements TVariant's helpers, its conversions and its equality, plus the date-time text used
 * when a date variant is read as a string. The value sits in a std::variant, and FType says how to
 * read it: varDate shares the double alternative with varDouble, and an array holds a shared const
 * vector, so copies of the variant share the same items. Each As... accessor switches on FType and
 * either converts or calls CastError, which throws EVariantError. Number and date text use the
 * process FormatSettings, so ParseFloatText and TextToDateTime read back the separators that
 * FloatText and DateTimeToText write.
 */
#include "platform/variant.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/date_time.h"
#include "platform/format.h"

namespace quire {

namespace {

// %.15g keeps up to 15 significant digits, so 0.1 gives "0.1" rather than its full binary
// expansion. Any '.' in the result is then replaced by the process decimal separator, so
// ParseFloatText can read the text back.
std::string FloatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  char sep = FormatSettings().DecimalSeparator;
  if (sep != '.') {
    for (char& c : s)
      if (c == '.') c = sep;
  }
  return s;
}

// The process decimal separator is mapped to '.' before strtod is called, and spaces and tabs are
// trimmed from both ends. The rest must be consumed completely, so "1.5x" fails. strtod also
// accepts "NAN" and "INF", so FloatText's non-finite texts read back.
bool ParseFloatText(const std::string& text, double& out) {
  std::string s;
  s.reserve(text.size());
  char sep = FormatSettings().DecimalSeparator;
  for (char c : text) s.push_back(c == sep ? '.' : c);
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  // Empty or all-blank text is not a number.
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return false;
  // Overflow to infinity is refused. Underflow also sets ERANGE but gives a tiny finite result,
  // and that result is accepted.
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
}

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  // The length check comes first, so the loop never reads past the end of either string.
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

TVariant TVariant::Null() {
  TVariant v;
  v.FType = varNull;
  return v;
}

TVariant TVariant::FromDateTime(double value) {
  TVariant v(value);
  v.FType = varDate;
  return v;
}

// The items are moved into a shared const vector. Copying the variant copies the pointer, not the
// items.
TVariant TVariant::Array(std::vector<TVariant> items) {
  TVariant v;
  v.FType = varArray;
  v.FValue = std::make_shared<const std::vector<TVariant>>(std::move(items));
  return v;
}

int TVariant::ArrayCount() const {
  if (FType != varArray) return 0;
  return static_cast<int>(std::get<std::shared_ptr<const std::vector<TVariant>>>(FValue)->size());
}

// ArrayCount is 0 for a non-array, so every index raises for one.
const TVariant& TVariant::Item(int index) const {
  if (index < 0 || index >= ArrayCount())
    throw EVariantError(Format("Variant array index out of bounds (%d)", {index}));
  return (*std::get<std::shared_ptr<const std::vector<TVariant>>>(FValue))[static_cast<size_t>(index)];
}

const char* TVariant::TypeName(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInteger: return "Int64";
    case varDouble: return "Double";
    case varDate: return "Date";
    case varString: return "String";
    case varBytes: return "Array Byte";
    case varArray: return "Array Variant";
  }
  return "Unknown";
}

void TVariant::CastError(TVarType target) const {
  throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                             {TypeName(FType), TypeName(target)}));
}

// Null and unassigned both give "". A byte array is copied byte for byte into the string. An array
// raises through CastError, so the last return is reached only for a tag outside the enumeration.
std::string TVariant::AsString() const {
  switch (FType) {
    case varEmpty:
    case varNull: return std::string();
    case varBoolean: return std::get<bool>(FValue) ? "True" : "False";
    case varInteger: return std::to_string(std::get<int64_t>(FValue));
    case varDouble: return FloatText(std::get<double>(FValue));
    case varDate: return DateTimeToText(std::get<double>(FValue), dtpDateTime);
    case varString: return std::get<std::string>(FValue);
    case varBytes: {
      const auto& b = std::get<std::vector<uint8_t>>(FValue);
      return std::string(b.begin(), b.end());
    }
    case varArray: CastError(varString);
  }
  return std::string();
}

int64_t TVariant::AsInteger() const {
  switch (FType) {
    case varEmpty: return 0;
    // A true Boolean becomes -1, matching the header's 0/-1 rule.
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInteger: return std::get<int64_t>(FValue);
    case varDouble:
    case varDate: {
      double d = std::nearbyint(std::get<double>(FValue));  // ties to even
      // The negated range test also rejects NaN. So 1e19 or NaN raises instead of reaching an
      // out-of-range cast.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) CastError(varInteger);
      return static_cast<int64_t>(d);
    }
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      errno = 0;
      char* end = nullptr;
      // strtoll skips leading blanks and the loop below skips trailing spaces, so " 42 " gives 42.
      // Text that strtoll cannot finish, or that overflows, falls through to the float parse:
      // "1e3" gives 1000, while "99999999999999999999" becomes 1e20 and then raises at the range
      // check.
      long long v = std::strtoll(s.c_str(), &end, 10);
      while (end && *end == ' ') ++end;
      if (end != s.c_str() && end && *end == '\0' && errno == 0) return v;
      double d;
      if (ParseFloatText(s, d)) return TVariant(d).AsInteger();
      CastError(varInteger);
    }
    // Null, bytes and arrays all raise here.
    default: CastError(varInteger);
  }
}

double TVariant::AsFloat() const {
  switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInteger: return static_cast<double>(std::get<int64_t>(FValue));
    case varDouble:
    case varDate: return std::get<double>(FValue);
    case varString: {
      double d;
      // Text goes through ParseFloatText, so "2,5" is read as 2.5 when ',' is the process decimal
      // separator.
      if (ParseFloatText(std::get<std::string>(FValue), d)) return d;
      CastError(varDouble);
    }
    default: CastError(varDouble);
  }
}

bool TVariant::AsBoolean() const {
  switch (FType) {
    case varEmpty: return false;
    case varBoolean: return std::get<bool>(FValue);
    case varInteger: return std::get<int64_t>(FValue) != 0;
    case varDouble:
    case varDate: return std::get<double>(FValue) != 0;
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      // The words are tested before numbers. So "TRUE" gives true, "0" gives false, "2.5" gives
      // true, and "yes" raises.
      if (EqualNoCase(s, "true")) return true;
      if (EqualNoCase(s, "false")) return false;
      double d;
      if (ParseFloatText(s, d)) return d != 0;
      CastError(varBoolean);
    }
    default: CastError(varBoolean);
  }
}

// A Boolean is not listed, so it raises like null. An integer is read as a whole day count.
double TVariant::AsDateTime() const {
  switch (FType) {
    case varEmpty: return 0;
    case varInteger: return static_cast<double>(std::get<int64_t>(FValue));
    case varDouble:
    case varDate: return std::get<double>(FValue);
    case varString: {
      double d;
      if (TextToDateTime(std::get<std::string>(FValue), d)) return d;
      CastError(varDate);
    }
    default: CastError(varDate);
  }
}

// Only unassigned, byte arrays and strings convert; the string's bytes are copied unchanged.
std::vector<uint8_t> TVariant::AsBytes() const {
  switch (FType) {
    case varEmpty: return {};
    case varBytes: return std::get<std::vector<uint8_t>>(FValue);
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      return std::vector<uint8_t>(s.begin(), s.end());
    }
    default: CastError(varBytes);
  }
}

bool TVariant::operator==(const TVariant& other) const {
  // IsNull covers both null and unassigned, so each of them equals either one and nothing else.
  if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
  if (FType == varArray || other.FType == varArray) {
    // An array equals only another array with the same count, and items are compared recursively
    // with this operator.
    if (FType != other.FType || ArrayCount() != other.ArrayCount()) return false;
    for (int i = 0; i < ArrayCount(); ++i)
      if (Item(i) != other.Item(i)) return false;
    return true;
  }
  // With the same tag, the stored alternatives are compared directly. Two doubles must therefore
  // match exactly, and two strings must match case-sensitively.
  if (FType == other.FType) return FValue == other.FValue;
  auto numeric = [](TVarType t) {
    return t == varBoolean || t == varInteger || t == varDouble || t == varDate;
  };
  // Different numeric tags compare as doubles: TVariant(true) equals TVariant(-1), and TVariant(1)
  // equals TVariant(1.0).
  if (numeric(FType) && numeric(other.FType)) {
    if (FType == varInteger && other.FType == varInteger) return AsInteger() == other.AsInteger();
    return AsFloat() == other.AsFloat();
  }
  // Any other mix compares by text: the string "5" equals the integer 5, and a byte array equals a
  // string with the same bytes.
  return AsString() == other.AsString();
}

// ---------------------------------------------------------------------------
// Date-time text

namespace {

// Writes one date or time format ("M/d/yyyy", "h:nn:ss") for the value.
// Letters: y (yy two digits, yyyy four), M or m (month, MM/mm two digits),
// d (dd two digits), h (hh), n (nn: minutes), s (ss); anything else is
// copied, "/" becomes the date separator and ":" the time separator.
std::string FormatPattern(const std::string& pattern, int y, int mo, int d, int h, int mi, int s) {
  // Each run of the same letter, ignoring case, is handled as one unit. For 2023-03-05, "M/d/yyyy"
  // gives "3/5/2023", with '/' replaced by the date separator. 'm' is always the month and 'n' the
  // minutes.
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lc)
      ++run;
    auto put = [&](int value, bool two) {
      char buf[16];
      std::snprintf(buf, sizeof buf, two ? "%02d" : "%d", value);
      out += buf;
    };
    switch (lc) {
      case 'y':
        // "y" and "yy" both give two digits; three or more y's give the year padded to four
        // digits.
        if (run <= 2) put(y % 100, true);
        else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d", y);
          out += buf;
        }
        break;
      case 'm': put(mo, run >= 2); break;
      case 'd': put(d, run >= 2); break;
      case 'h': put(h, run >= 2); break;
      case 'n': put(mi, run >= 2); break;
      case 's': put(s, run >= 2); break;
      case '/': out.append(run, fs.DateSeparator); break;
      case ':': out.append(run, fs.TimeSeparator); break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace

// dtpDateTime adds the time only when hours, minutes or seconds are non-zero, and milliseconds are
// ignored. So 45000.5 prints a date and a time, while 45000.0 prints the date alone. dtpTime
// always prints the time.
std::string DateTimeToText(double value, TDateTimeTextPart parts) {
  const TFormatSettings& fs = FormatSettings();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  std::string out;
  bool hasTime = h != 0 || mi != 0 || s != 0;
  if (parts & dtpDate) out = FormatPattern(fs.ShortDateFormat, y, mo, d, h, mi, s);
  if ((parts == dtpTime) || (parts == dtpDateTime && hasTime)) {
    if (!out.empty()) out += ' ';
    out += FormatPattern(fs.LongTimeFormat, y, mo, d, h, mi, s);
  }
  return out;
}

bool TextToDateTime(const std::string& text, double& value) {
  const TFormatSettings& fs = FormatSettings();
  // Split into a date part and a time part: a part holding the time
  // separator is the time.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t b = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > b) words.push_back(text.substr(b, i - b));
  }
  // At most two blank-separated words are accepted: one date and one time.
  if (words.empty() || words.size() > 2) return false;
  auto numbers = [](const std::string& w, std::vector<int>& out) {
    out.clear();
    size_t k = 0;
    while (k < w.size()) {
      // A word is groups of one to four digits, each followed by one separator character. A group
      // must start with a digit, so "12//31" or "-5" fails.
      if (!std::isdigit(static_cast<unsigned char>(w[k]))) return false;
      int v = 0;
      size_t digits = 0;
      while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k]))) {
        if (++digits > 4) return false;
        v = v * 10 + (w[k] - '0');
        ++k;
      }
      out.push_back(v);
      if (k < w.size()) ++k;  // one separator
    }
    return !out.empty();
  };
  double date = 0, time = 0;
  bool haveDate = false, haveTime = false;
  for (const std::string& w : words) {
    std::vector<int> n;
    if (!numbers(w, n)) return false;
    // A word holding the time separator is the time, read as hours, minutes and optional seconds.
    // Any other word is the date and needs exactly three numbers.
    if (w.find(fs.TimeSeparator) != std::string::npos) {
      if (haveTime || n.size() < 2 || n.size() > 3) return false;
      if (!TryEncodeTime(n[0], n[1], n.size() > 2 ? n[2] : 0, 0, time)) return false;
      haveTime = true;
    } else {
      if (haveDate || n.size() != 3) return false;
      // Order of year, month and day as in the short date format.
      int y = 0, m = 0, d = 0, slot = 0;
      std::string order;
      // The order comes from the first y, m and d letters in the short date format. For example,
      // "d.M.yyyy" gives "dmy". If the format lacks one of the three, the order falls back to
      // month, day, year.
      for (char c : fs.ShortDateFormat) {
        char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((lc == 'y' || lc == 'm' || lc == 'd') && order.find(lc) == std::string::npos) order += lc;
      }
      if (order.size() != 3) order = "mdy";
      for (char c : order) {
        int v = n[slot++];
        if (c == 'y') y = v;
        else if (c == 'm') m = v;
        else d = v;
      }
      // A year below 100 is placed in the century window. With the current year 2024 and a window
      // of 50, the limit is 2074: 30 becomes 2030, and 80 becomes 2080, which passes 2074, so it
      // becomes 1980.
      if (y < 100) {
        int thisYear = 0, dm = 0, dd = 0;
        DecodeDate(Date(), thisYear, dm, dd);
        int window = thisYear + fs.TwoDigitYearCenturyWindow;
        y += (window / 100) * 100;
        if (y > window) y -= 100;
      }
      if (!TryEncodeDate(y, m, d, date)) return false;
      haveDate = true;
    }
  }
  // For a negative day number, the time is subtracted so its fraction keeps its size. Date -1 with
  // time 0.25 gives -1.25.
  value = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace quire
