/*
 * Converts between the bytes of a dBase or FoxPro record and the framework's value buffers, and
 * builds blank records. GetFieldDataFromDef and SetFieldData first handle the null-flags bit, then
 * let BinaryKindOf pick a binary layout; a field with no binary layout falls through to the text
 * coder (GetTextField or SetTextField). ReaderFor builds a TDbaseFieldReader that holds
 * precomputed offsets, null mask and a decoder function pointer, so that common text pairings skip
 * the per-call type tests. DecodeField fills a TDbaseValue with fast text paths and otherwise
 * reuses the same two decoders. Every path reads FNullField, FDbfVersion and FDateTimeHandling
 * from the codec.
 */
#include "engine/table/dbf_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/table/numeric_text.h"
#include "platform/byte_order.h"

namespace quire {

namespace {

// Subtracted from a binary "T" field's stored day number to get the TTimeStamp day count, and
// added back when writing.
constexpr uint32_t kJulianDayOffset = 1721425;
// TDateTime range of years 1..9999, both exclusive: -693594 is the day
// before 0001-01-01 (-693593, whose times run down to -693593.99...), and
// 2958466 is 10000-01-01.
constexpr double kMinDateTime = -693594.0;
constexpr double kMaxDateTime = 2958466.0;

// How a field is stored when it is not text.
enum BinaryKind {
  // Stored as text, or a letter with no binary layout in this version; callers then use the text
  // coder.
  bkNone,
  bkInt32BE,     // I, + outside FoxPro
  bkInt32LE,     // I of FoxPro
  bkDoubleO,     // O
  bkTimeStamp,   // @
  bkJulian,      // T of FoxPro
  bkCurrency,    // Y
  bkDoubleLE,    // B of FoxPro
  bkBlock32,     // M, G of size 4
};

BinaryKind BinaryKindOf(const TDbaseFieldDef* def, TXBaseVersion version) {
  const bool fox = version == xFoxPro;
  switch (def->NativeFieldType()) {
    case 'I':
      return fox ? bkInt32LE : bkInt32BE;
    case '+':
      return fox ? bkInt32LE : bkInt32BE;
    case 'O':
      return bkDoubleO;
    case '@':
      return bkTimeStamp;
    case 'T':
      return fox || def->Size() == 8 ? bkJulian : bkNone;
    case 'Y':
      return bkCurrency;
    case 'B':
      return fox ? bkDoubleLE : bkNone;
    case 'M':
    case 'G':
      return def->Size() == 4 ? bkBlock32 : bkNone;
    default:
      return bkNone;
  }
}

// Bytes a binary kind occupies: 4 for the 32-bit integers and block numbers, 8 for the double,
// time stamp, Julian pair and currency kinds, and 0 for text. A field whose DiskSize is smaller
// counts as holding no value.
int BinaryWidth(BinaryKind kind) {
  switch (kind) {
    case bkInt32BE:
    case bkInt32LE:
    case bkBlock32:
      return 4;
    case bkNone:
      return 0;
    default:
      return 8;
  }
}

// The value buffer types that hold text: a fixed-width string field reads
// and writes a "C" field as a string field does.
bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar; }

// A logical's true: "T" or "Y" in either case, as dBase writes and reads
// them.
bool IsTrueLetter(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

// All-zero bytes are how the kinds that call this (BE int, O double, @ time stamp) mark an empty
// field; SetBinaryField writes zeros for a null value.
bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Copying through memcpy reinterprets the bits without the undefined behaviour of a pointer cast.
uint64_t DoubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double BitsDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A date-time from damaged data: anything outside years 1..9999 (or not a
// number) becomes the zero date rather than reaching integer conversions.
TDateTime SaneDateTime(double d) {
  // Both bounds are exclusive, so -693594 itself gives 0, and NaN or infinity fail isfinite and
  // give 0.
  return std::isfinite(d) && d > kMinDateTime && d < kMaxDateTime ? d : 0.0;
}

// Hands a date-time over in the framework's form for DataType.
void StoreDate(TFieldType dataType, TDateTime value, void* dst, bool nativeFormat) {
  value = SaneDateTime(value);
  if (nativeFormat && dataType != ftDateTime) {
    // In native format a date buffer takes only the TTimeStamp day number, so any time of day is
    // dropped.
    int32_t day = DateTimeToTimeStamp(value).Date;
    std::memcpy(dst, &day, sizeof day);
  } else {
    std::memcpy(dst, &value, sizeof value);
  }
}

// Reads a date-time handed over in the framework's form.
TDateTime LoadDate(TFieldType dataType, const void* src, bool nativeFormat) {
  if (nativeFormat && dataType != ftDateTime) {
    int32_t day;
    std::memcpy(&day, src, sizeof day);
    // Day numbers outside 1..3652059 read as the zero date instead of reaching
    // TimeStampToDateTime.
    if (day <= 0 || day > 3652059) return 0;
    TTimeStamp ts;
    ts.Date = day;
    ts.Time = 0;
    return TimeStampToDateTime(ts);
  }
  double d;
  std::memcpy(&d, src, sizeof d);
  return SaneDateTime(d);
}

// memcpy places no alignment demand on dst, so a value buffer can be written at any address.
template <typename T>
void Put(void* dst, T value) {
  std::memcpy(dst, &value, sizeof value);
}

template <typename T>
T Get(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

// Stores an integer in the value buffer layout of DataType.
void StoreInteger(TFieldType dataType, int64_t value, void* dst) {
  // Boolean is 16-bit; ftBCD carries the int64 that the currency paths use as a value scaled by
  // 10000. Narrowing wraps: 70000 stored as ftSmallint becomes 4464.
  switch (dataType) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      Put(dst, static_cast<int16_t>(value));
      break;
    case ftLargeint:
    case ftBCD:
      Put(dst, value);
      break;
    case ftFloat:
    case ftCurrency:
      Put(dst, static_cast<double>(value));
      break;
    default:
      Put(dst, static_cast<int32_t>(value));
      break;
  }
}

// Converts a double to an integer, clamping to [lo, hi]; not-a-number is 0.
int64_t ClampToInt(double d, int64_t lo, int64_t hi) {
  // NaN is the only value not equal to itself.
  if (!(d == d)) return 0;
  // Under the default rounding mode ties go to even, so 2.5 gives 2 and 3.5 gives 4.
  d = std::nearbyint(d);
  // The clamps come before the cast because converting an out-of-range double to int64 is
  // undefined; INT64_MAX as a double is 2^63, which the second test catches.
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(d);
}

// Reads an integer from the value buffer layout of DataType.
int64_t LoadInteger(TFieldType dataType, const void* src) {
  switch (dataType) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return Get<int16_t>(src);
    case ftLargeint:
    case ftBCD:
      return Get<int64_t>(src);
    case ftFloat:
    case ftCurrency:
      return ClampToInt(Get<double>(src), INT64_MIN, INT64_MAX);
    default:
      return Get<int32_t>(src);
  }
}

// Integer buffer types are widened to double through LoadInteger.
double LoadFloat(TFieldType dataType, const void* src) {
  switch (dataType) {
    case ftFloat:
    case ftCurrency:
      return Get<double>(src);
    default:
      return static_cast<double>(LoadInteger(dataType, src));
  }
}

// Saturates rather than wraps: 5000000000 becomes 2147483647.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The text of a text-encoded field: trailing spaces and NULs dropped, and
// leading spaces too unless the value is wanted as a string.
struct TextSpan {
  // Points into the record buffer; nothing is copied or owned.
  const char* p;
  int n;
};

// Eight spaces, used to test or clear eight bytes at once.
constexpr uint64_t kSpaces8 = 0x2020202020202020ull;

inline TextSpan TrimmedText(const uint8_t* field, int size, bool keepLeading) {
  const char* p = reinterpret_cast<const char*>(field);
  int n = size;
  // Trailing spaces and NULs, eight bytes at a time: a byte b is one of the
  // two exactly when b | 0x20 == 0x20, so the marks below are the bytes
  // that stay, and the highest mark ends the text.
  while (n >= 8) {
    // Bytes come in little-endian order, so byte 0 of marks is p[n-8] and the highest nonzero byte
    // is the last kept character.
    const uint64_t marks = (LoadLE64(p + n - 8) | kSpaces8) ^ kSpaces8;
    if (marks != 0) {
      // Example: the last eight bytes are "AB" and six spaces. Marks are nonzero in bytes 0 and 1,
      // bit_width is 15, (15 + 7) / 8 is 2, and n drops by 6.
      n -= 8 - (std::bit_width(marks) + 7) / 8;
      break;
    }
    n -= 8;
  }
  // This also runs after a break that left n below 8; the byte at n-1 is then a kept byte, so the
  // loop stops at once.
  if (n < 8)
    while (n > 0 && (p[n - 1] | 0x20) == 0x20) --n;
  if (!keepLeading) {
    // Leading spaces: the lowest byte that is not a space starts the text.
    while (n >= 8) {
      // Only spaces count as leading blanks here; a leading NUL is kept as text.
      const uint64_t marks = LoadLE64(p) ^ kSpaces8;
      if (marks != 0) {
        // Example: "   12345" has its first marked bit in byte 3, so countr_zero is 24 and skip is
        // 3.
        const int skip = std::countr_zero(marks) / 8;
        p += skip;
        n -= skip;
        break;
      }
      p += 8;
      n -= 8;
    }
    // Any n below 8 ends up here, including after the block loop found the first non-space; that
    // byte stops the loop at once.
    if (n < 8)
      while (n > 0 && *p == ' ') {
        ++p;
        --n;
      }
  }
  return {p, n};
}

// Parses two or four digits of a date text; an unreadable part stays 0.
int DatePart(const char* p, int available, int from, int count) {
  int32_t value = 0;
  // A part that lies beyond the text gives n <= 0 and stays 0, which EncodeDateFast then rejects
  // as a month or day.
  int n = std::min(count, available - from);
  if (n > 0) ParseInt32Field(p + from, n, 1, value);
  return value;
}

// TryEncodeDate by arithmetic instead of month tables: the day count of a
// year that starts in March, so that the leap day comes last.
inline bool EncodeDateFast(int year, int month, int day, TDateTime& result) {
  // Rejects out-of-range parts, so DateOfText yields 0 for them.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year & 3) == 0 && (year % 100 != 0 || year % 400 == 0);
  // Months of 31 days: odd ones up to July, even ones from August.
  const int monthDays = month == 2 ? 28 + leap : 30 + ((month ^ (month >> 3)) & 1);
  if (day > monthDays) return false;
  // January and February belong to the previous March-based year.
  const int y = year - (month <= 2);  // >= 0
  // March is day 0 of the shifted year and January is (153 * 10 + 2) / 5 = 306, so the leap day
  // needs no table.
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // Days since 0000-03-01; day 719468 of that count is 1970-01-01, which
  // is day 25569 of TDateTime.
  const int days = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear;
  result = static_cast<TDateTime>(days - 719468 + 25569);
  return true;
}

// The date of the text of a "D" field (YYYYMMDD), or 0 when it is not a
// valid date.  Eight digits are read at once; anything else part by part.
inline TDateTime DateOfText(const char* p, int n) {
  if (n >= 8) {
    const uint64_t w = LoadLE64(p);
    // Every byte a digit: none below '0' (w - 0x30.. borrows into its top
    // bit) and none above '9' (w + 0x46.. carries into its top bit).
    if ((((w + 0x4646464646464646ull) | (w - 0x3030303030303030ull)) & 0x8080808080808080ull) ==
        0) {
      // Subtracting '0' from each byte turns it into its digit; digit(i) is character i, because
      // the word was loaded little-endian.
      const uint64_t d = w - 0x3030303030303030ull;
      auto digit = [d](int i) { return static_cast<int>((d >> (8 * i)) & 0xFF); };
      const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
      const int month = digit(4) * 10 + digit(5);
      const int day = digit(6) * 10 + digit(7);
      TDateTime value = 0;
      // Eight digits with an impossible month or day (say month 13) give 0.
      return EncodeDateFast(year, month, day, value) ? value : 0;
    }
  }
  // A fallback for text shorter than 8 characters or holding a non-digit in the first eight.
  const int year = DatePart(p, n, 0, 4);
  const int month = DatePart(p, n, 4, 2);
  const int day = DatePart(p, n, 6, 2);
  TDateTime value = 0;
  return EncodeDateFast(year, month, day, value) ? value : 0;
}

}  // namespace

// Bit NullPosition of the null-flags field, least significant bit first: position 10 is byte 1,
// mask 0x04. A field without a position, or whose bit lies past the flags field, never counts as
// null.
bool TDbaseFieldCodec::IsNullBitSet(const TDbaseFieldDef* Def, const uint8_t* Record) const {
  if (!FNullField || Def->NullPosition() < 0) return false;
  const int bit = Def->NullPosition();
  if (bit / 8 >= FNullField->DiskSize()) return false;
  return (Record[FNullField->Offset() + bit / 8] >> (bit % 8)) & 1;
}

// The same bit addressing as IsNullBitSet; out-of-range positions are ignored without error.
void TDbaseFieldCodec::SetNullBit(const TDbaseFieldDef* Def, uint8_t* Record, bool Null) const {
  if (!FNullField || Def->NullPosition() < 0) return;
  const int bit = Def->NullPosition();
  if (bit / 8 >= FNullField->DiskSize()) return;
  uint8_t& byte = Record[FNullField->Offset() + bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  byte = Null ? (byte | mask) : (byte & ~mask);
}

// Returns whether the field holds a value; Dst may be null to test only that. A string buffer is
// set to "" when the field is null or blank.
bool TDbaseFieldCodec::GetFieldDataFromDef(const TDbaseFieldDef* Def, TFieldType DataType,
                                           const uint8_t* Src, void* Dst,
                                           bool NativeFormat) const {
  if (!Src || !Def) return false;
  // A null field is empty whether or not a value buffer was given, so that
  // its value and its null test agree.
  if (IsNullBitSet(Def, Src)) {
    if (Dst && IsStringType(DataType)) *static_cast<char*>(Dst) = '\0';
    return false;
  }
  const uint8_t* field = Src + Def->Offset();
  bool handled = false;
  // Handled stays false only for bkNone; a binary field that is too narrow comes back handled and
  // false, so it is never read as text.
  bool result = GetBinaryField(Def, DataType, field, Dst, NativeFormat, handled);
  if (handled) return result;
  return GetTextField(Def, DataType, field, Dst, NativeFormat);
}

bool TDbaseFieldCodec::GetBinaryField(const TDbaseFieldDef* Def, TFieldType DataType,
                                      const uint8_t* Field, void* Dst, bool NativeFormat,
                                      bool& Handled) const {
  const BinaryKind kind = BinaryKindOf(Def, FDbfVersion);
  if (kind == bkNone) return false;
  Handled = true;
  const int width = BinaryWidth(kind);
  // A field narrower than its binary kind holds no value.
  if (Def->DiskSize() < width) return false;
  switch (kind) {
    case bkInt32LE:
      // The FoxPro layout has no empty marker: zero bytes read as the value 0 and count as
      // present.
      if (Dst) StoreInteger(DataType, static_cast<int32_t>(LoadLE32(Field)), Dst);
      return true;
    case bkInt32BE:
      if (AllZero(Field, 4)) return false;
      // The flipped sign bit makes the bytes sort like the numbers: 80 00 00 05 reads as 5, and 7F
      // FF FF FF reads as -1.
      if (Dst) StoreInteger(DataType, static_cast<int32_t>(LoadBE32(Field) ^ 0x80000000u), Dst);
      return true;
    case bkDoubleO: {
      if (AllZero(Field, 8)) return false;
      uint64_t bits = LoadBE64(Field);
      // The undo of SetBinaryField's order-preserving form. A clear top bit marks a negative
      // stored fully inverted, so inverting again restores it; a set top bit marks a positive,
      // which BitsDouble reads as its negative. Example: 1.0 is stored as BF F0 00..., which reads
      // as -(-1.0) = 1.0.
      double value = static_cast<int64_t>(bits) > 0 ? BitsDouble(~bits) : -BitsDouble(bits);
      if (Dst) {
        if (DataType == ftFloat || DataType == ftCurrency)
          Put(Dst, value);
        else
          StoreInteger(DataType, ClampToInt(value, INT64_MIN, INT64_MAX), Dst);
      }
      return true;
    }
    case bkTimeStamp: {
      if (AllZero(Field, 8)) return false;
      double raw = BitsDouble(LoadBE64(Field));
      // Under dtBDETimeStamp the stored double is a millisecond stamp; otherwise it is the
      // TDateTime itself.
      TDateTime value = FDateTimeHandling == dtBDETimeStamp ? MsecStampToDateTime(raw) : raw;
      if (Dst) StoreDate(DataType, value, Dst, NativeFormat);
      return true;
    }
    case bkJulian: {
      const uint32_t julian = LoadLE32(Field);
      const uint32_t msecs = LoadLE32(Field + 4);
      // Both words zero is the empty marker written for null.
      if (julian == 0 && msecs == 0) return false;
      TDateTime value = 0;
      // Damaged numbers give the zero date.
      if (julian > kJulianDayOffset && julian - kJulianDayOffset <= 3652059 &&
          msecs < static_cast<uint32_t>(MSecsPerDay)) {
        TTimeStamp ts;
        ts.Date = static_cast<int32_t>(julian - kJulianDayOffset);
        ts.Time = static_cast<int32_t>(msecs);
        value = TimeStampToDateTime(ts);
      }
      if (Dst) StoreDate(DataType, value, Dst, NativeFormat);
      return true;
    }
    case bkCurrency: {
      // Stored as an int64 scaled by 10000. ftCurrency receives the double (199900 gives 19.99),
      // and any other type receives the raw scaled int64, which DecodeField asks for as ftBCD.
      const int64_t scaled = static_cast<int64_t>(LoadLE64(Field));
      if (Dst) {
        if (DataType == ftCurrency)
          Put(Dst, static_cast<double>(scaled) / 10000.0);
        else
          Put(Dst, scaled);
      }
      return true;
    }
    // There is no empty marker; zero bytes read as 0.0 and count as present.
    case bkDoubleLE:
      if (Dst) {
        double value = LoadLEDouble(Field);
        if (DataType == ftFloat || DataType == ftCurrency)
          Put(Dst, value);
        else
          StoreInteger(DataType, ClampToInt(value, INT64_MIN, INT64_MAX), Dst);
      }
      return true;
    case bkBlock32: {
      const uint32_t block = LoadLE32(Field);
      // Block 0 means the field has no memo value.
      if (block == 0) return false;
      if (Dst) StoreInteger(DataType, static_cast<int64_t>(block), Dst);
      return true;
    }
    case bkNone:
      break;
  }
  return false;
}

bool TDbaseFieldCodec::GetTextField(const TDbaseFieldDef* Def, TFieldType DataType,
                                    const uint8_t* Field, void* Dst, bool NativeFormat) const {
  // Leading spaces are kept only when the value is wanted as a string.
  const bool asString = IsStringType(DataType);
  TextSpan text = TrimmedText(Field, Def->DiskSize(), asString);
  // dBase IV marks a logical that was never set with "?": empty, like a
  // blank.
  if (text.n == 1 && text.p[0] == '?' && Def->NativeFieldType() == 'L') text.n = 0;
  if (text.n == 0) {
    if (Dst && asString) *static_cast<char*>(Dst) = '\0';
    return false;
  }
  if (!Dst) return true;
  switch (DataType) {
    case ftString:
    case ftFixedChar: {
      // The value buffer holds Size() characters and the terminator.
      const int n = std::min(text.n, Def->Size());
      std::memcpy(Dst, text.p, n);
      static_cast<char*>(Dst)[n] = '\0';
      return true;
    }
    case ftSmallint: {
      int32_t value = 0;
      // Text out of range, such as "40000", stores 0 and returns false.
      bool ok = ParseInt32Field(text.p, text.n, 0, value) && value >= -32768 && value <= 32767;
      Put(Dst, static_cast<int16_t>(ok ? value : 0));
      return ok;
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t value = 0;
      bool ok = ParseInt32Field(text.p, text.n, 0, value);
      Put(Dst, value);
      return ok;
    }
    case ftLargeint: {
      int64_t value = 0;
      bool ok = ParseInt64Field(text.p, text.n, 0, value);
      Put(Dst, value);
      return ok;
    }
    case ftBoolean:
      // Any first letter other than T, t, Y or y, such as "F" or "N", is false.
      Put(Dst, static_cast<int16_t>(IsTrueLetter(text.p[0]) ? 1 : 0));
      return true;
    case ftFloat:
    case ftCurrency: {
      double value = 0;
      bool ok = ParseFloatField(text.p, text.n, 0, value);
      Put(Dst, value);
      return ok;
    }
    case ftDate:
    case ftDateTime: {
      TDateTime value = DateOfText(text.p, text.n);
      // Only a field defined as date-time and read as date-time parses HHMMSS at offsets 8, 10 and
      // 12; missing parts read as 0.
      if (Def->FieldType() == ftDateTime && DataType == ftDateTime) {
        const int hour = DatePart(text.p, text.n, 8, 2);
        const int minute = DatePart(text.p, text.n, 10, 2);
        const int second = DatePart(text.p, text.n, 12, 2);
        TDateTime time = 0;
        // An impossible time makes the whole value 0, not just its time.
        if (!TryEncodeTime(hour, minute, second, 0, time))
          value = 0;
        else
          value = value >= 0 ? value + time : value - time;
      }
      StoreDate(DataType, value, Dst, NativeFormat);
      return true;
    }
    // Other buffer types are reported present but nothing is written to Dst.
    default:
      return true;
  }
}

// --- Readers ---------------------------------------------------------------------

// The decoders a reader is given; each repeats GetTextField's steps for its
// one pairing of stored form and value buffer type, with the type tests
// already made.
struct TDbaseFieldReader::TDecoders {
  // Trims the reader's field within the record, using the offset and size copied from the
  // definition.
  static TextSpan Span(const TDbaseFieldReader& r, const uint8_t* record, bool keepLeading) {
    return TrimmedText(record + r.FOffset, r.FDiskSize, keepLeading);
  }

  // The fallback for every pairing without its own decoder: the codec's full path, always with
  // NativeFormat false.
  static bool General(const void* reader, const uint8_t* record, void* dst) {
    const TDbaseFieldReader& r = *static_cast<const TDbaseFieldReader*>(reader);
    return r.FCodec->GetFieldDataFromDef(r.FDef, r.FDataType, record, dst, false);
  }

  // Matches GetTextField's string case: "" and false for null or blank, otherwise at most FSize
  // characters and a terminator.
  static bool String(const void* reader, const uint8_t* record, void* dst) {
    const TDbaseFieldReader& r = *static_cast<const TDbaseFieldReader*>(reader);
    if (r.IsNull(record)) {
      if (dst) *static_cast<char*>(dst) = '\0';
      return false;
    }
    const TextSpan text = Span(r, record, true);
    if (text.n == 0) {
      if (dst) *static_cast<char*>(dst) = '\0';
      return false;
    }
    if (!dst) return true;
    const int n = std::min(text.n, r.FSize);
    std::memcpy(dst, text.p, n);
    static_cast<char*>(dst)[n] = '\0';
    return true;
  }

  // The text of a field that holds a value; false for null and blank.
  static bool ValueText(const void* reader, const uint8_t* record, TextSpan& text) {
    const TDbaseFieldReader& r = *static_cast<const TDbaseFieldReader*>(reader);
    if (r.IsNull(record)) return false;
    text = Span(r, record, false);
    return text.n != 0;
  }

  static bool Float(const void* reader, const uint8_t* record, void* dst) {
    TextSpan text;
    if (!ValueText(reader, record, text)) return false;
    if (!dst) return true;
    double value = 0;
    const bool ok = ParseFloatField(text.p, text.n, 0, value);
    Put(dst, value);
    return ok;
  }

  static bool Smallint(const void* reader, const uint8_t* record, void* dst) {
    TextSpan text;
    if (!ValueText(reader, record, text)) return false;
    if (!dst) return true;
    // ParseInt32Field's range check made here, one call less per value.
    int64_t value = 0;
    const bool ok = ParseInt64Field(text.p, text.n, 0, value) && value >= -32768 && value <= 32767;
    Put(dst, static_cast<int16_t>(ok ? value : 0));
    return ok;
  }

  static bool Integer(const void* reader, const uint8_t* record, void* dst) {
    TextSpan text;
    if (!ValueText(reader, record, text)) return false;
    if (!dst) return true;
    int64_t value = 0;
    // The int32 range is checked on the 64-bit parse, so "3000000000" gives 0 and false instead of
    // wrapping.
    const bool ok = ParseInt64Field(text.p, text.n, 0, value) && value >= INT32_MIN && value <= INT32_MAX;
    Put(dst, static_cast<int32_t>(ok ? value : 0));
    return ok;
  }

  static bool Largeint(const void* reader, const uint8_t* record, void* dst) {
    TextSpan text;
    if (!ValueText(reader, record, text)) return false;
    if (!dst) return true;
    int64_t value = 0;
    const bool ok = ParseInt64Field(text.p, text.n, 0, value);
    Put(dst, value);
    return ok;
  }

  static bool Date(const void* reader, const uint8_t* record, void* dst) {
    TextSpan text;
    if (!ValueText(reader, record, text)) return false;
    if (!dst) return true;
    // NativeFormat is false here, so the buffer receives a TDateTime double, not a day number.
    StoreDate(ftDate, DateOfText(text.p, text.n), dst, false);
    return true;
  }

  static bool Logical(const void* reader, const uint8_t* record, void* dst) {
    const TDbaseFieldReader& r = *static_cast<const TDbaseFieldReader*>(reader);
    if (r.IsNull(record)) return false;
    const TextSpan text = Span(r, record, false);
    // dBase IV marks a logical that was never set with "?".
    if (text.n == 0 || (text.n == 1 && text.p[0] == '?')) return false;
    if (!dst) return true;
    Put(dst, static_cast<int16_t>(IsTrueLetter(text.p[0]) ? 1 : 0));
    return true;
  }
};

// Gives a view into the record itself with no copy, valid only while that record buffer is
// unchanged. It returns false and an empty view for null or blank fields, and otherwise cuts the
// text to FSize and then at its first NUL.
bool TDbaseFieldReader::ViewText(const uint8_t* Record, std::string_view& Text) const {
  Text = std::string_view();
  if (IsNull(Record)) return false;
  const TextSpan text = TrimmedText(Record + FOffset, FDiskSize, true);
  if (text.n == 0) return false;
  const int n = std::min(text.n, FSize);
  // The value ends at its first NUL, as the copy Read makes would: eight
  // bytes at a time, the lowest byte marked zero is the first (borrows run
  // only upwards).
  auto zeros = [](uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; };
  int len = 0;
  for (; len + 8 <= n; len += 8) {
    const uint64_t z = zeros(LoadLE64(text.p + len));
    if (z != 0) {
      Text = std::string_view(text.p, static_cast<size_t>(len + std::countr_zero(z) / 8));
      return true;
    }
  }
  // Example n = 11: the loop checked bytes 0..7, and this load covers bytes 3..10, whose first
  // five are already known to hold no NUL, so the lowest mark found lies in bytes 8..10.
  if (len < n && n >= 8) {
    // The last eight bytes, overlapping words already seen to hold no NUL.
    const uint64_t z = zeros(LoadLE64(text.p + n - 8));
    len = z != 0 ? n - 8 + std::countr_zero(z) / 8 : n;
  } else {
    while (len < n && text.p[len] != '\0') ++len;
  }
  Text = std::string_view(text.p, static_cast<size_t>(len));
  return true;
}

// Every reader starts with the General decoder; only text-stored C, N, F, D and L fields paired
// with a matching buffer type get a direct decoder. Only C read as a string is viewable. The null
// byte and mask are set only when the field's bit lies inside the null-flags field.
TDbaseFieldReader TDbaseFieldCodec::ReaderFor(const TDbaseFieldDef* Def, TFieldType DataType) const {
  using D = TDbaseFieldReader::TDecoders;
  TDbaseFieldReader r;
  r.FCodec = this;
  r.FDef = Def;
  r.FDataType = DataType;
  r.FDecode = &D::General;
  if (!Def) return r;
  r.FOffset = Def->Offset();
  r.FDiskSize = Def->DiskSize();
  r.FSize = Def->Size();
  if (FNullField && Def->NullPosition() >= 0 && Def->NullPosition() / 8 < FNullField->DiskSize()) {
    r.FNullByte = FNullField->Offset() + Def->NullPosition() / 8;
    r.FNullMask = static_cast<uint8_t>(1u << (Def->NullPosition() % 8));
  }
  // Binary kinds and zero-width fields keep the General decoder.
  if (BinaryKindOf(Def, FDbfVersion) != bkNone || r.FDiskSize <= 0) return r;
  switch (Def->NativeFieldType()) {
    case 'C':
      if (IsStringType(DataType)) {
        r.FDecode = &D::String;
        r.FViewable = true;
      }
      break;
    case 'N':
    case 'F':
      switch (DataType) {
        case ftFloat:
        case ftCurrency: r.FDecode = &D::Float; break;
        case ftSmallint: r.FDecode = &D::Smallint; break;
        case ftInteger:
        case ftAutoInc: r.FDecode = &D::Integer; break;
        case ftLargeint: r.FDecode = &D::Largeint; break;
        default: break;
      }
      break;
    case 'D':
      if (DataType == ftDate) r.FDecode = &D::Date;
      break;
    case 'L':
      if (DataType == ftBoolean) r.FDecode = &D::Logical;
      break;
    default:
      break;
  }
  return r;
}

// A null Src means null: the null bit is set and the field is given its empty form (zeros or
// spaces). Otherwise the bit is cleared before the value is written.
void TDbaseFieldCodec::SetFieldData(const TDbaseFieldDef* Def, TFieldType DataType,
                                    const void* Src, uint8_t* Dst, bool NativeFormat) const {
  if (!Def || !Dst) return;
  SetNullBit(Def, Dst, Src == nullptr);
  uint8_t* field = Dst + Def->Offset();
  if (SetBinaryField(Def, DataType, Src, field, NativeFormat)) return;
  SetTextField(Def, DataType, Src, field, NativeFormat);
}

bool TDbaseFieldCodec::SetBinaryField(const TDbaseFieldDef* Def, TFieldType DataType,
                                      const void* Src, uint8_t* Field, bool NativeFormat) const {
  const BinaryKind kind = BinaryKindOf(Def, FDbfVersion);
  if (kind == bkNone) return false;
  const int width = BinaryWidth(kind);
  // Returning true keeps the text writer from writing into a field meant to be binary.
  if (Def->DiskSize() < width) return true;  // no room: nothing can be stored
  if (!Src) {
    // Zeros are the form GetBinaryField reads back as empty.
    std::memset(Field, 0, width);
    return true;
  }
  switch (kind) {
    case bkInt32BE:
      // Example: 5 is stored as 80 00 00 05; values outside int32 are first saturated by ToInt32.
      StoreBE32(Field, static_cast<uint32_t>(ToInt32(LoadInteger(DataType, Src))) ^ 0x80000000u);
      break;
    case bkInt32LE:
      StoreLE32(Field, static_cast<uint32_t>(ToInt32(LoadInteger(DataType, Src))));
      break;
    case bkDoubleO: {
      const double value = LoadFloat(DataType, Src);
      uint64_t bits = DoubleBits(value);
      // Positives get the sign bit set and negatives are fully inverted, so that the big-endian
      // bytes compare in numeric order. Example: -1.0 (BF F0 00...) is stored as 40 0F FF...
      bits = value >= 0 ? (bits | 0x8000000000000000ull) : ~bits;
      StoreBE64(Field, bits);
      break;
    }
    case bkTimeStamp: {
      const TDateTime value = LoadDate(DataType, Src, NativeFormat);
      const double stored =
          FDateTimeHandling == dtBDETimeStamp ? DateTimeToMsecStamp(value) : value;
      StoreBE64(Field, DoubleBits(stored));
      break;
    }
    case bkJulian: {
      const TTimeStamp ts = DateTimeToTimeStamp(LoadDate(DataType, Src, NativeFormat));
      // The day number plus the offset and the milliseconds of the day, both little-endian.
      StoreLE32(Field, static_cast<uint32_t>(ts.Date) + kJulianDayOffset);
      StoreLE32(Field + 4, static_cast<uint32_t>(ts.Time));
      break;
    }
    case bkCurrency:
      // Only ftCurrency and ftBCD buffers write here; for any other buffer type the field's bytes
      // stay as they were.
      if (DataType == ftCurrency) {
        // Round to the nearest ten-thousandth: 19.99 * 10000 is
        // 199899.99999999997 in binary and must store 199900.
        StoreLE64(Field, static_cast<uint64_t>(
                             ClampToInt(Get<double>(Src) * 10000.0, INT64_MIN, INT64_MAX)));
      } else if (DataType == ftBCD) {
        // An ftBCD buffer already holds the value scaled by 10000, so it is stored as is.
        StoreLE64(Field, static_cast<uint64_t>(Get<int64_t>(Src)));
      }
      break;
    case bkDoubleLE:
      StoreLEDouble(Field, LoadFloat(DataType, Src));
      break;
    case bkBlock32: {
      const int64_t block = LoadInteger(DataType, Src);
      // Saturates to 0..UINT32_MAX, so -5 is stored as block 0.
      StoreLE32(Field, static_cast<uint32_t>(std::clamp<int64_t>(block, 0, UINT32_MAX)));
      break;
    }
    case bkNone:
      break;
  }
  return true;
}

void TDbaseFieldCodec::SetTextField(const TDbaseFieldDef* Def, TFieldType DataType,
                                    const void* Src, uint8_t* Field, bool NativeFormat) const {
  char* out = reinterpret_cast<char*>(Field);
  const int disk = Def->DiskSize();
  if (disk <= 0) return;
  if (!Src) {
    // A null string in a dBase 7 table is zero-filled, matching BuildBlankRecord; every other null
    // text field is spaces.
    std::memset(out, FDbfVersion == xBaseVII && IsStringType(DataType) ? 0 : ' ', disk);
    return;
  }
  // Numbers are right-aligned in the field's normalised width; a field
  // declared wider on disk gets spaces before them.
  const int width = std::min(Def->Size(), disk);
  // Example: DiskSize 12 and Size 10 give 2 spaces, then the number right-aligned in the last 10
  // bytes.
  char* numberArea = out + (disk - width);
  switch (DataType) {
    case ftString:
    case ftFixedChar: {
      const char* text = static_cast<const char*>(Src);
      // strnlen bounded by width means a Src without a terminator is never read past width bytes;
      // the rest of the field is spaces.
      const int n = static_cast<int>(strnlen(text, static_cast<size_t>(width)));
      std::memcpy(out, text, n);
      std::memset(out + n, ' ', disk - n);
      break;
    }
    case ftSmallint:
    case ftWord:
    case ftLargeint:
      std::memset(out, ' ', disk - width);
      FormatIntegerField(numberArea, width, ' ', LoadInteger(DataType, Src));
      break;
    case ftInteger:
    case ftAutoInc: {
      // Blob-typed integer fields use '0' as the fill before the number area and as the padding
      // passed to FormatIntegerField.
      const char padding = Def->IsBlob() ? '0' : ' ';
      std::memset(out, padding, disk - width);
      FormatIntegerField(numberArea, width, padding, LoadInteger(DataType, Src));
      break;
    }
    case ftBoolean:
      // Only the first byte is written; the rest of the field keeps its old bytes.
      out[0] = LoadInteger(DataType, Src) != 0 ? 'T' : 'F';
      break;
    case ftFloat:
    case ftCurrency:
      std::memset(out, ' ', disk - width);
      FormatFloatField(numberArea, width, Def->Precision(), LoadFloat(DataType, Src));
      break;
    case ftDate:
    case ftDateTime: {
      const TDateTime value = LoadDate(DataType, Src, NativeFormat);
      int year, month, day, hour, minute, second, msec;
      DecodeDate(value, year, month, day);
      DecodeTime(value, hour, minute, second, msec);
      char text[15];
      char* p = text;
      auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
      };
      // Four year digits as two pairs: year 345 gives "03" and "45".
      two(year / 100);
      two(year);
      two(month);
      two(day);
      if (DataType == ftDateTime) {
        two(hour);
        two(minute);
        two(second);
      }
      // A date-time written into an 8-byte "D" field keeps to the field.
      const int n = std::min(static_cast<int>(p - text), disk);
      std::memcpy(out, text, n);
      std::memset(out + n, ' ', disk - n);
      break;
    }
    default:
      break;
  }
}

bool TDbaseFieldCodec::DecodeField(const TDbaseFieldDef* Def, const uint8_t* Record,
                                   TDbaseValue& Value) const {
  // Value is reset first, so an early false leaves no stale fields behind.
  Value = TDbaseValue();
  if (!Def || !Record) return false;
  if (FNullField && IsNullBitSet(Def, Record)) return false;
  const uint8_t* field = Record + Def->Offset();
  const TFieldType type = Def->FieldType();
  // The everyday text types first, decoded here as GetTextField would.
  switch (Def->NativeFieldType()) {
    case 'C':
      if (type != ftString) break;
      {
        const TextSpan span = TrimmedText(field, Def->DiskSize(), true);
        if (span.n == 0) return false;
        // Value.Text views the record bytes, so it lives only as long as the record buffer.
        Value.Text = std::string_view(span.p, static_cast<size_t>(span.n));
        Value.Kind = vkText;
        return true;
      }
    case 'N':
    case 'F': {
      if (type == ftFloat) {
        const TextSpan span = TrimmedText(field, Def->DiskSize(), false);
        if (span.n == 0) return false;
        // A text that does not parse returns false with Value left as just reset.
        if (!ParseFloatField(span.p, span.n, 0, Value.Float)) return false;
        Value.Integer = ClampToInt(Value.Float, INT64_MIN, INT64_MAX);
        Value.Kind = vkFloat;
        return true;
      }
      if (type != ftSmallint && type != ftInteger && type != ftLargeint) break;
      const TextSpan span = TrimmedText(field, Def->DiskSize(), false);
      if (span.n == 0) return false;
      int64_t v = 0;
      bool ok = ParseInt64Field(span.p, span.n, 0, v);
      if (ok && type == ftSmallint && (v < -32768 || v > 32767)) ok = false;
      if (ok && type == ftInteger && (v < INT32_MIN || v > INT32_MAX)) ok = false;
      Value.Integer = v;
      Value.Float = static_cast<double>(v);
      // An out-of-range integer comes back as vkNull and false, yet Value.Integer still holds the
      // parsed number.
      Value.Kind = ok ? vkInteger : vkNull;
      return ok;
    }
    case 'D':
      if (type != ftDate) break;
      {
        const TextSpan span = TrimmedText(field, Def->DiskSize(), false);
        if (span.n == 0) return false;
        Value.DateTime = SaneDateTime(DateOfText(span.p, span.n));
        Value.Kind = vkDate;
        return true;
      }
    case 'L':
      if (type != ftBoolean) break;
      {
        const TextSpan span = TrimmedText(field, Def->DiskSize(), false);
        if (span.n == 0 || (span.n == 1 && span.p[0] == '?')) return false;
        Value.Boolean = IsTrueLetter(span.p[0]);
        Value.Kind = vkBoolean;
        return true;
      }
    default:
      break;
  }
  // Text-encoded fields go straight to the text decoder and binary ones to
  // the binary decoder; both see what GetFieldDataFromDef would hand them.
  const bool text = BinaryKindOf(Def, FDbfVersion) == bkNone;
  auto get = [&](TFieldType dataType, void* dst) {
    if (text) return GetTextField(Def, dataType, field, dst, false);
    bool handled = false;
    return GetBinaryField(Def, dataType, field, dst, false, handled);
  };
  bool ok = false;
  switch (type) {
    case ftString: {
      TextSpan span = TrimmedText(field, Def->DiskSize(), true);
      if (span.n == 0) return false;
      Value.Text = std::string_view(span.p, static_cast<size_t>(span.n));
      Value.Kind = vkText;
      return true;
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t v = 0;
      // Decoded as int64 whatever the field, then range-checked for the narrower types.
      ok = get(ftLargeint, &v);
      if (ok && type == ftSmallint && (v < -32768 || v > 32767)) ok = false;
      if (ok && (type == ftInteger || type == ftAutoInc) && (v < INT32_MIN || v > INT32_MAX))
        ok = false;
      Value.Integer = v;
      Value.Float = static_cast<double>(v);
      Value.Kind = vkInteger;
      break;
    }
    case ftFloat:
    case ftCurrency:
      if (Def->NativeFieldType() == 'Y') {
        // Currency fields come back as the raw scaled int64 (the non-ftCurrency branch of
        // GetBinaryField), with Float derived by dividing by 10000.
        ok = get(ftBCD, &Value.Integer);
        Value.Float = static_cast<double>(Value.Integer) / 10000.0;
        Value.Kind = vkCurrency;
        break;
      }
      ok = get(ftFloat, &Value.Float);
      Value.Integer = ClampToInt(Value.Float, INT64_MIN, INT64_MAX);
      Value.Kind = vkFloat;
      break;
    case ftBCD:
      ok = get(ftBCD, &Value.Integer);
      Value.Float = static_cast<double>(Value.Integer) / 10000.0;
      Value.Kind = vkCurrency;
      break;
    case ftBoolean: {
      int16_t b = 0;
      ok = get(ftBoolean, &b);
      Value.Boolean = b != 0;
      Value.Kind = vkBoolean;
      break;
    }
    case ftDate:
    case ftDateTime:
      ok = get(type, &Value.DateTime);
      Value.Kind = type == ftDate ? vkDate : vkDateTime;
      break;
    case ftMemo:
    case ftBlob:
    case ftDBaseOle:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary: {
      int32_t block = 0;
      ok = get(ftInteger, &block);
      // The cast makes a 4-byte block number above 2^31, which StoreInteger passed through int32,
      // come back as its unsigned value.
      Value.Integer = static_cast<uint32_t>(block);
      Value.Kind = vkBlockNumber;
      break;
    }
    default:
      // Any other type is handed over as the field's raw bytes and always counts as present.
      Value.Text = std::string_view(reinterpret_cast<const char*>(field),
                                    static_cast<size_t>(Def->DiskSize()));
      Value.Kind = vkBytes;
      return true;
  }
  // Kind is set before ok is known, so a failed decode overrides it here.
  if (!ok) Value.Kind = vkNull;
  return ok;
}

// The record is filled in three passes over a field of spaces: null flags cleared and every
// nullable field marked null; binary kinds zeroed; then defaults copied in, with their null bits
// cleared. Defaults come last, so they override both the zero fill and the null marks.
void TDbaseFieldCodec::BuildBlankRecord(const TDbaseFieldDefs& Defs, uint8_t* Dest,
                                        int RecordSize) const {
  if (RecordSize <= 0) return;
  std::memset(Dest, ' ', static_cast<size_t>(RecordSize));
  // Fields that lie outside the record are skipped in every pass.
  auto inside = [RecordSize](const TDbaseFieldDef* d) {
    return d->Offset() >= 0 && d->Offset() + d->DiskSize() <= RecordSize;
  };
  // A new record starts with every nullable field null; flag bits that
  // belong to no field stay clear, as FoxPro keeps them.
  if (FNullField && inside(FNullField)) {
    std::memset(Dest + FNullField->Offset(), 0, FNullField->DiskSize());
    for (int i = 0; i < Defs.Count(); ++i) SetNullBit(Defs.Items(i), Dest, true);
  }
  for (int i = 0; i < Defs.Count(); ++i) {
    const TDbaseFieldDef* d = Defs.Items(i);
    // The null-flags field is skipped so that the bits set in the first pass survive.
    if (!inside(d) || d == FNullField) continue;
    bool zero = false;
    switch (d->NativeFieldType()) {
      case '+':
      case '0':
      case 'I':
      case 'O':
      case 'Y':
      case '@':
        zero = true;
        break;
      case 'T':
        // Spaces would decode as a time stamp.
        zero = FDbfVersion == xFoxPro || d->Size() == 8;
        break;
      case 'B':
        // Spaces would decode as a double.
        zero = FDbfVersion == xFoxPro;
        break;
      case 'M':
      case 'G':
        // Spaces would be block 0x20202020.
        zero = d->Size() == 4;
        break;
      case 'C':
        // A dBase 7 string without a default starts zero-filled, the same form SetTextField writes
        // for a null string.
        zero = FDbfVersion == xBaseVII && !d->HasDefault();
        break;
      default:
        break;
    }
    if (zero) std::memset(Dest + d->Offset(), 0, d->DiskSize());
  }
  for (int i = 0; i < Defs.Count(); ++i) {
    const TDbaseFieldDef* d = Defs.Items(i);
    if (!inside(d) || !d->HasDefault() || !d->DefaultBuf()) continue;
    std::memcpy(Dest + d->Offset(), d->DefaultBuf(),
                static_cast<size_t>(std::min(d->AllocSize(), d->DiskSize())));
    SetNullBit(d, Dest, false);
  }
}

void TDbaseFieldCodec::StampLockField(const TDbaseFieldDef* LockField, uint8_t* Record,
                                      const std::string& UserName, int LockUserLen,
                                      TDateTime When) {
  if (!LockField || LockField->DiskSize() < 8) return;
  uint8_t* f = Record + LockField->Offset();
  StoreLE16(f, static_cast<uint16_t>(LoadLE16(f) + 1));
  int year, month, day, hour, minute, second, msec;
  DecodeDate(When, year, month, day);
  DecodeTime(When, hour, minute, second, msec);
  f[2] = static_cast<uint8_t>(hour);
  f[3] = static_cast<uint8_t>(minute);
  f[4] = static_cast<uint8_t>(second);
  f[5] = static_cast<uint8_t>((year - 1900) & 0xFF);
  f[6] = static_cast<uint8_t>(month);
  f[7] = static_cast<uint8_t>(day);
  const int room = LockField->DiskSize() - 8;
  // The name length is limited by LockUserLen, the name itself and the room left; a negative
  // LockUserLen gives 0.
  const int n = std::clamp(std::min(LockUserLen, static_cast<int>(UserName.size())), 0, room);
  std::memcpy(f + 8, UserName.data(), static_cast<size_t>(n));
  std::memset(f + 8 + n, ' ', static_cast<size_t>(room - n));
}

}  // namespace quire
