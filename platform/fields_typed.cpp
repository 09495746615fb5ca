// Field classes, second part: large integers, floats, BCD, Booleans, dates,
// bytes and blobs.  The base class, text and integer fields, the factory and
// the field list are in platform/fields.cpp.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "platform/dataset.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/field_defs.h"
#include "platform/field_text.h"
#include "platform/fields.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

using namespace field_text;

// --- TLargeintField -------------------------------------------------------------

std::string TLargeintField::GetAsString() const {
  int64_t v;
  // When ReadAs reports no value, an empty string is returned instead of a number.
  if (!ReadAs(v)) return std::string();
  return std::to_string(v);
}

void TLargeintField::SetAsStringImpl(const std::string& value) {
  // Blank or whitespace-only text clears the field instead of being parsed as a number.
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  int64_t v;
  if (!ParseInt64(value, v)) InvalidValue("'%s' is not a valid integer value", value);
  SetAsLargeIntImpl(v);
}

int32_t TLargeintField::GetAsInteger() const {
  int64_t v;
  ReadAs(v);
  // The 64-bit value must fit in 32 bits; for example 3000000000 is above INT32_MAX (2147483647)
  // and goes to InvalidValue instead of being truncated.
  if (v < INT32_MIN || v > INT32_MAX) InvalidValue("'%s' is not a valid integer value", std::to_string(v));
  return static_cast<int32_t>(v);
}

void TLargeintField::SetAsIntegerImpl(int32_t v) { SetAsLargeIntImpl(v); }

TField::TDirectRead TLargeintField::DirectReadOfClass() const {
  // typeid checks the dynamic type, so only an exact TLargeintField reports drInt64 and any
  // subclass gets drNone although it inherits this method.
  return typeid(*this) == typeid(TLargeintField) ? drInt64 : drNone;
}

int64_t TLargeintField::GetAsLargeInt() const {
  int64_t v;
  ReadAs(v);
  return v;
}

void TLargeintField::SetAsLargeIntImpl(int64_t v) {
  uint8_t* buf = ValueBuffer();
  // The value is stored as 8 raw bytes in native byte order, and the buffer is then passed to
  // SetData.
  std::memcpy(buf, &v, 8);
  SetData(buf);
}

double TLargeintField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

// Fractions are rounded by RoundToInt64, which also receives the value's 15-digit text.
void TLargeintField::SetAsFloatImpl(double v) { SetAsLargeIntImpl(RoundToInt64(v, FloatToText(v, 15))); }

TVariant TLargeintField::GetAsVariant() const {
  int64_t v;
  if (!ReadAs(v)) return TVariant::Null();
  return TVariant(static_cast<long long>(v));
}

// --- TFloatField ------------------------------------------------------------------

namespace {
void WriteDouble(TField& f, uint8_t* buf, double value) {
  std::memcpy(buf, &value, 8);
  f.SetData(buf);
}
}  // namespace

// Precision is clamped to the range 2 to 15 digits, so 0 becomes 2 and 20 becomes 15; GetAsString
// formats with it.
void TFloatField::SetPrecision(int value) { FPrecision = value < 2 ? 2 : (value > 15 ? 15 : value); }

std::string TFloatField::GetAsString() const {
  double v;
  if (!ReadAs(v)) return std::string();
  return FloatToText(v, FPrecision);
}

void TFloatField::SetAsStringImpl(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  double v;
  if (!ParseDouble(value, v)) InvalidValue("'%s' is not a valid floating point value", value);
  SetAsFloatImpl(v);
}

int32_t TFloatField::GetAsInteger() const {
  double v = GetAsFloat();
  int64_t i = RoundToInt64(v, FloatToText(v, 15));
  // The range test runs on the rounded 64-bit result rather than on the double.
  if (i < INT32_MIN || i > INT32_MAX) InvalidValue("'%s' is not a valid integer value", FloatToText(v, 15));
  return static_cast<int32_t>(i);
}

void TFloatField::SetAsIntegerImpl(int32_t v) { SetAsFloatImpl(v); }

int64_t TFloatField::GetAsLargeInt() const {
  double v = GetAsFloat();
  return RoundToInt64(v, FloatToText(v, 15));
}

void TFloatField::SetAsLargeIntImpl(int64_t v) { SetAsFloatImpl(static_cast<double>(v)); }

TField::TDirectRead TFloatField::DirectReadOfClass() const {
  const std::type_info& type = typeid(*this);
  // TCurrencyField also gets drFloat; any other subclass gets drNone.
  return type == typeid(TFloatField) || type == typeid(TCurrencyField) ? drFloat : drNone;
}

double TFloatField::GetAsFloat() const {
  double v;
  ReadAs(v);
  return v;
}

void TFloatField::SetAsFloatImpl(double v) { WriteDouble(*this, ValueBuffer(), v); }

TVariant TFloatField::GetAsVariant() const {
  double v;
  if (!ReadAs(v)) return TVariant::Null();
  return TVariant(v);
}

// --- TBCDField ---------------------------------------------------------------------

std::string TBCDField::GetAsString() const {
  // Values are kept as a 64-bit integer scaled by 10000, that is four fixed decimal places.
  int64_t v;
  if (!ReadAs(v)) return std::string();
  bool negative = v < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN representable, where negating the signed value
  // would overflow.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string s = std::to_string(u / 10000);
  // Example: v = -15000 gives u = 15000, integer part 1 and frac 5000, formatted as 5000 and
  // trimmed to 5, so the result is -1.5 with the configured decimal separator.
  uint64_t frac = u % 10000;
  if (frac != 0) {
    // Eight bytes hold the four zero-padded digits and the terminator.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += FormatSettings().DecimalSeparator;
    s += f;
  }
  return negative ? "-" + s : s;
}

void TBCDField::SetAsStringImpl(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  double v;
  // Text goes through a double before scaling, so digits beyond double precision are lost.
  if (!ParseDouble(value, v)) InvalidValue("'%s' is not a valid floating point value", value);
  SetAsFloatImpl(v);
}

int32_t TBCDField::GetAsInteger() const {
  int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) InvalidValue("'%s' is not a valid integer value", GetAsString());
  return static_cast<int32_t>(v);
}

void TBCDField::SetAsIntegerImpl(int32_t v) { SetAsLargeIntImpl(v); }

int64_t TBCDField::GetAsLargeInt() const {
  int64_t v;
  ReadAs(v);
  // Integer division truncates toward zero: a stored -15000 (-1.5) gives -1, not -2.
  return v / 10000;  // toward zero
}

void TBCDField::SetAsLargeIntImpl(int64_t v) {
  // The bound check comes before the multiply so the multiply cannot overflow; INT64_MAX / 10000
  // is 922337203685477.
  if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000)
    InvalidValue("'%s' is not a valid floating point value", std::to_string(v));
  int64_t scaled = v * 10000;
  uint8_t* buf = ValueBuffer();
  std::memcpy(buf, &scaled, 8);
  SetData(buf);
}

double TBCDField::GetAsFloat() const {
  int64_t v;
  ReadAs(v);
  return static_cast<double>(v) / 10000.0;
}

void TBCDField::SetAsFloatImpl(double v) {
  // nearbyint rounds in the current rounding mode, which by default sends halves to even; 1.23456
  // scales to 12345.6 and is stored as 12346.
  double scaled = std::nearbyint(v * 10000.0);
  // The negated test also rejects NaN, and the bounds are -2^63 and 2^63 so the cast below stays
  // defined.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
    InvalidValue("'%s' is not a valid floating point value", FloatToText(v, 15));
  int64_t i = static_cast<int64_t>(scaled);
  uint8_t* buf = ValueBuffer();
  std::memcpy(buf, &i, 8);
  SetData(buf);
}

TVariant TBCDField::GetAsVariant() const {
  int64_t v;
  if (!ReadAs(v)) return TVariant::Null();
  return TVariant(static_cast<double>(v) / 10000.0);
}

// --- TBooleanField -------------------------------------------------------------------

std::string TBooleanField::GetAsString() const {
  bool v;
  // Output is the word True or False; no value gives an empty string.
  if (!ReadBoolean(v)) return std::string();
  return v ? "True" : "False";
}

void TBooleanField::SetAsStringImpl(const std::string& value) {
  std::string s = Trimmed(value);
  if (s.empty()) {
    Clear();
    return;
  }
  // Words are compared with SameName while the digits 1 and 0 must match exactly; any other text
  // goes to InvalidValue with the untrimmed input.
  if (SameName(s, "True") || SameName(s, "T") || SameName(s, "Y") || SameName(s, "Yes") || s == "1")
    SetAsBooleanImpl(true);
  else if (SameName(s, "False") || SameName(s, "F") || SameName(s, "N") || SameName(s, "No") || s == "0")
    SetAsBooleanImpl(false);
  else
    InvalidValue("'%s' is not a valid boolean value", value);
}

TField::TDirectRead TBooleanField::DirectReadOfClass() const {
  return typeid(*this) == typeid(TBooleanField) ? drBoolean : drNone;
}

bool TBooleanField::GetAsBoolean() const {
  bool v;
  ReadBoolean(v);
  return v;
}

void TBooleanField::SetAsBooleanImpl(bool v) {
  uint8_t* buf = ValueBuffer();
  // True and false are stored as a 2-byte word holding 1 or 0.
  uint16_t w = v ? 1 : 0;
  std::memcpy(buf, &w, 2);
  SetData(buf);
}

TVariant TBooleanField::GetAsVariant() const {
  bool v;
  if (!ReadBoolean(v)) return TVariant::Null();
  return TVariant(v);
}

// --- TDateTimeField --------------------------------------------------------------------

std::string TDateTimeField::GetAsString() const {
  double v;
  if (!ReadAs(v)) return std::string();
  // The field's DataType picks whether only the date, only the time or both are formatted.
  TDateTimeTextPart part = DataType() == ftDate ? dtpDate : DataType() == ftTime ? dtpTime : dtpDateTime;
  return DateTimeToText(v, part);
}

void TDateTimeField::SetAsStringImpl(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  double v;
  if (!TextToDateTime(value, v)) {
    // The error text names a date, a time or both to match the field's DataType.
    const char* fmt = DataType() == ftDate   ? "'%s' is not a valid date"
                      : DataType() == ftTime ? "'%s' is not a valid time"
                                             : "'%s' is not a valid date and time";
    InvalidValue(fmt, value);
  }
  SetAsDateTimeImpl(v);
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

void TDateTimeField::SetAsFloatImpl(double v) { SetAsDateTimeImpl(v); }

TField::TDirectRead TDateTimeField::DirectReadOfClass() const {
  const std::type_info& type = typeid(*this);
  return type == typeid(TDateTimeField) || type == typeid(TDateField) || type == typeid(TTimeField) ? drDateTime
                                                                                                     : drNone;
}

double TDateTimeField::GetAsDateTime() const {
  double v;
  ReadAs(v);
  return v;
}

void TDateTimeField::SetAsDateTimeImpl(double v) {
  // Date fields keep only the integer part and time fields only the fractional part; fabs turns a
  // negative input into a positive fraction, e.g. -1.25 becomes 0.25. Other types store v
  // unchanged.
  if (DataType() == ftDate) v = std::trunc(v);
  else if (DataType() == ftTime) v = std::fabs(v - std::trunc(v));
  WriteDouble(*this, ValueBuffer(), v);
}

TVariant TDateTimeField::GetAsVariant() const {
  double v;
  if (!ReadAs(v)) return TVariant::Null();
  return TVariant::FromDateTime(v);
}

// --- TBytesField -----------------------------------------------------------------------

std::string TBytesField::GetAsString() const {
  uint8_t* buf = ValueBuffer();
  if (!GetData(buf)) return std::string();
  // Variable-length bytes carry a 2-byte length prefix before the data; fixed fields are returned
  // as exactly Size() bytes, padding included.
  if (DataType() == ftVarBytes) {
    uint16_t n;
    std::memcpy(&n, buf, 2);
    // A stored length larger than Size() is clamped so the copy stays within the declared width.
    if (n > Size()) n = static_cast<uint16_t>(Size());
    return std::string(reinterpret_cast<char*>(buf + 2), n);
  }
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(Size()));
}

void TBytesField::SetAsStringImpl(const std::string& value) {
  uint8_t* buf = ValueBuffer();
  // Input longer than Size() is cut: with Size() 4, abcdef is stored as abcd.
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  if (DataType() == ftVarBytes) {
    uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(buf, &len, 2);
    std::memcpy(buf + 2, value.data(), n);
  } else {
    // Fixed-length fields are zero-filled first so shorter input leaves no old bytes behind.
    std::memset(buf, 0, static_cast<size_t>(Size()));
    std::memcpy(buf, value.data(), n);
  }
  SetData(buf);
}

TVariant TBytesField::GetAsVariant() const {
  if (IsNull()) return TVariant::Null();
  std::string s = GetAsString();
  return TVariant(std::vector<uint8_t>(s.begin(), s.end()));
}

// --- TBlobField ----------------------------------------------------------------------------

TBlobField::TBlobField(TFieldType dataType) : TField(dataType) {
  // Only memo and formatted memo blobs are set to transliterate.
  SetTransliterate(dataType == ftMemo || dataType == ftFmtMemo);
}

int64_t TBlobField::BlobSize() const {
  CheckDataSet();
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  // When the dataset gives no stream, the size is 0.
  return s ? s->Size() : 0;
}

std::string TBlobField::GetAsString() const {
  CheckDataSet();
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!s) return std::string();
  int64_t size = s->Size();
  std::string out(static_cast<size_t>(size < 0 ? 0 : size), '\0');
  // Reading starts from position 0 regardless of where the stream was opened.
  s->SetPosition(0);
  if (size > 0) {
    int64_t got = s->Read(out.data(), size);
    // The string is shrunk to the bytes actually read, so a short read leaves no trailing NUL
    // bytes.
    out.resize(static_cast<size_t>(got < 0 ? 0 : got));
  }
  return out;
}

void TBlobField::SetAsStringImpl(const std::string& value) {
  CheckDataSet();
  if (ReadOnly()) throw EDatabaseError(Format("Field '%s' cannot be modified", {DisplayName()}));
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
  // The write stream is opened before the empty test, so an empty value still opens it and writes
  // nothing.
  if (!value.empty()) s->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

// Clearing writes an empty value, so it passes through the same dataset and read-only checks as
// SetAsStringImpl.
void TBlobField::Clear() { SetAsStringImpl(std::string()); }

void TBlobField::LoadFromStream(TStream& source) {
  CheckDataSet();
  if (ReadOnly()) throw EDatabaseError(Format("Field '%s' cannot be modified", {DisplayName()}));
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
  // Only the bytes from the source's current position to its end are copied.
  int64_t rest = source.Size() - source.Position();
  if (rest > 0) s->CopyFrom(source, rest);
}

void TBlobField::SaveToStream(TStream& dest) const {
  // The whole blob is read into memory and then written at dest's current position.
  std::string v = GetAsString();
  if (!v.empty()) dest.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

TVariant TBlobField::GetAsVariant() const {
  if (IsNull()) return TVariant::Null();
  std::string s = GetAsString();
  // Memo types become a string variant; every other blob type becomes a byte array.
  if (DataType() == ftMemo || DataType() == ftFmtMemo) return TVariant(std::move(s));
  return TVariant(std::vector<uint8_t>(s.begin(), s.end()));
}

}  // namespace quire
