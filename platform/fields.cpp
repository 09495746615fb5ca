/*
 * Implements the text conversions shared by the field classes, the base TField, the text and
 * 16/32-bit integer field classes, the factory that picks a field class for a type, and the field
 * list. Reads go through the field's reader when ReaderRecord gives a record, and through
 * TDataSet::GetFieldData otherwise. Writes go through SetData, which checks the dataset state and
 * the field kind before TDataSet::SetFieldData. TField's accessors all raise an access error, and
 * each subclass overrides the conversions its type supports. Name, kind, size and list membership
 * may change only while the dataset is closed.
 */
#include "platform/fields.h"

#include "platform/field_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "platform/dataset.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/field_defs.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

namespace field_text {

// Only the space character counts as a blank, so tabs stay; an all-blank or empty text gives "",
// and "  12 " gives "12".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// errno is reset first because strtoll only sets it on failure. The whole trimmed text must be
// consumed: "12x" stops at 'x' and gives false, and a value beyond the int64 range gives false
// through ERANGE.
bool ParseInt64(const std::string& text, int64_t& out) {
  std::string s = Trimmed(text);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
  out = v;
  return true;
}

// The process separator is mapped to '.' before strtod, so with ',' as the separator both "3,5"
// and "3.5" give 3.5. Overflow to infinity is rejected, but an ERANGE underflow to a tiny or zero
// value is accepted.
bool ParseDouble(const std::string& text, double& out) {
  std::string s = Trimmed(text);
  if (s.empty()) return false;
  char sep = FormatSettings().DecimalSeparator;
  for (char& c : s)
    if (c == sep) c = '.';
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || (errno == ERANGE && std::isinf(v))) return false;
  out = v;
  return true;
}

// %.*g keeps at most precision significant digits and switches to exponent form for large or small
// values: with 15, 0.1 gives "0.1" and 1e20 gives "1e+20". NaN and infinities get fixed words
// instead.
std::string FloatToText(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", precision, v);
  std::string s = buf;
  char sep = FormatSettings().DecimalSeparator;
  if (sep != '.')
    for (char& c : s)
      if (c == '.') c = sep;
  return s;
}

[[noreturn]] void InvalidValue(const char* fmt, const std::string& text) {
  throw EDatabaseError(Format(fmt, {text}));
}

// The negated range test also rejects NaN, which fails every comparison. The upper bound is
// exclusive because 2^63 is exact as a double but does not fit int64. Under the default rounding
// mode, 2.5 gives 2 and 3.5 gives 4.
int64_t RoundToInt64(double v, const std::string& shown) {
  double r = std::nearbyint(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    InvalidValue("'%s' is not a valid integer value", shown);
  return static_cast<int64_t>(r);
}

}  // namespace field_text

using namespace field_text;

// --- TField -----------------------------------------------------------------

TField::TField(TFieldType dataType, int size) : FDataType(dataType), FSize(size < 0 ? 0 : size) {}

TField::~TField() = default;

// The name binds the field to its column when the dataset opens, so it is fixed while the dataset
// is active.
void TField::SetFieldName(const std::string& value) {
  if (FDataSet && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  FFieldName = value;
}

void TField::SetFieldKind(TFieldKind value) {
  if (FDataSet && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  FFieldKind = value;
}

// A negative size becomes 0. The value buffer is dropped so that the next ValueBuffer() call
// allocates it again at the new DataSize().
void TField::SetSize(int value) {
  if (FDataSet && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  FSize = value < 0 ? 0 : value;
  FValueBuffer.clear();
}

// This is a linear search of the dataset's field list.
int TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(*this) : -1; }

int TField::DataSize() const { return 0; }

// Allocates DataSize() + 1 bytes; for a TStringField of Size 20 that is 22.
void TField::AllocateValueBuffer() const {
  // Sized at the first use; SetSize drops it, and nothing else changes the
  // size of a field's value.
  FValueBuffer.resize(static_cast<size_t>(DataSize()) + 1);
}

// A field without a dataset is reported by name before the closed-dataset check.
void TField::CheckDataSet() const {
  if (!FDataSet) throw EDatabaseError(Format("Field '%s' has no dataset", {DisplayName()}));
  if (!FDataSet->Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

// The reader path skips CheckDataSet, since a record from ReaderRecord already implies an open
// dataset. The const_cast is needed because GetFieldData takes a non-const field.
bool TField::GetData(void* buffer) const {
  if (FReader.Read)
    if (const uint8_t* record = ReaderRecord()) return FReader.Read(FReader.Context, record, buffer);
  CheckDataSet();
  return FDataSet->GetFieldData(const_cast<TField*>(this), buffer, false);
}

// Calculated and lookup fields are writable only while the dataset computes them (dsCalcFields).
// Read-only data fields still accept values in dsSetKey and dsFilter, so keys and filter values
// can be set on them.
void TField::SetData(const void* buffer) {
  CheckDataSet();
  TDataSetState st = FDataSet->State();
  bool writable = st == dsEdit || st == dsInsert || st == dsSetKey || st == dsCalcFields ||
                  st == dsFilter || st == dsNewValue;
  if (!writable) throw EDatabaseError("Dataset not in edit or insert mode");
  if (Calculated() || Lookup()) {
    if (st != dsCalcFields)
      throw EDatabaseError(Format("Field '%s' cannot be modified", {DisplayName()}));
  } else if (FReadOnly && st != dsSetKey && st != dsFilter) {
    throw EDatabaseError(Format("Field '%s' cannot be modified", {DisplayName()}));
  }
  FDataSet->SetFieldData(this, buffer, false);
}

// A null buffer asks only whether a value is present.
bool TField::IsNull() const { return !ReadData(nullptr); }

// A null buffer passes through the same state and read-only checks as any other write.
void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* typeName) const {
  throw EDatabaseError(Format("Cannot access field '%s' as type %s", {DisplayName(), typeName}));
}

// AccessError never returns, so these defaults need no return statement.
std::string TField::GetAsString() const { AccessError("String"); }
// The view points into FTextScratch and becomes invalid at this field's next string read.
std::string_view TField::GetAsStringView() const {
  FTextScratch = GetAsString();
  return FTextScratch;
}
void TField::SetAsStringImpl(const std::string&) { AccessError("String"); }
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerImpl(int32_t) { AccessError("Integer"); }
// Widening the integer read lets a class that overrides only GetAsInteger also serve AsLargeInt.
int64_t TField::GetAsLargeInt() const { return GetAsInteger(); }
// A value outside int32, such as 3000000000, raises the access error for LargeInt instead of being
// truncated.
void TField::SetAsLargeIntImpl(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) AccessError("LargeInt");
  SetAsIntegerImpl(static_cast<int32_t>(v));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatImpl(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolean"); }
double TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeImpl(double) { AccessError("DateTime"); }
TVariant TField::GetAsVariant() const { AccessError("Variant"); }

// An integer variant that fits int32 goes to the integer setter, and only a larger one, such as
// 5000000000, goes to the LargeInt setter. Byte variants are written as text.
void TField::SetValue(const TVariant& v) {
  switch (v.VarType()) {
    case varEmpty:
    case varNull: Clear(); break;
    case varBoolean: SetAsBooleanImpl(v.AsBoolean()); break;
    case varInteger: {
      int64_t i = v.AsInteger();
      if (i >= INT32_MIN && i <= INT32_MAX) SetAsIntegerImpl(static_cast<int32_t>(i));
      else SetAsLargeIntImpl(i);
      break;
    }
    case varDouble: SetAsFloatImpl(v.AsFloat()); break;
    case varDate: SetAsDateTimeImpl(v.AsDateTime()); break;
    case varString: SetAsStringImpl(v.AsString()); break;
    case varBytes: SetAsStringImpl(v.AsString()); break;
    case varArray: AccessError("Array Variant");
  }
}

// --- TStringField -------------------------------------------------------------

TStringField::TStringField(int size, TFieldType dataType) : TField(dataType, size) {
  // Text fields translate between code pages by default.
  SetTransliterate(true);
}

// A ViewText result of -1 falls back to the dataset, 0 means null and 1 means a value. The length
// is capped at Size(): a view of 14 characters on a field of Size 10 gives 10.
bool TStringField::ReadText(const char*& text, size_t& length) const {
  if (Reader().ViewText) {
    if (const uint8_t* record = ReaderRecord()) {
      std::string_view view;
      const int got = Reader().ViewText(Reader().TextContext, record, Transliterate(), view);
      if (got >= 0) {
        // The value buffer would hold Size() characters.
        text = view.data();
        length = std::min(view.size(), static_cast<size_t>(Size()));
        return got == 1;
      }
    }
  }
  return ReadTextThroughDataSet(text, length);
}

// GetFieldText is tried first and needs no copy. Otherwise the value is read into the value buffer
// and translated in place.
bool TStringField::ReadTextThroughDataSet(const char*& text, size_t& length) const {
  CheckDataSet();
  std::string_view view;
  bool hasValue = false;
  if (DataSet()->GetFieldText(const_cast<TStringField*>(this), view, hasValue)) {
    text = view.data();
    length = view.size();
    return hasValue;
  }
  char* buf = reinterpret_cast<char*>(ValueBuffer());
  if (!GetData(buf)) return false;
  // DataSize() - 1 equals Size(), which is the terminator slot of the text.
  buf[DataSize() - 1] = '\0';  // a storage that forgot the terminator cannot overrun
  // Translate reports the length it wrote: no second pass over the text.
  int written = Transliterate() ? DataSet()->TranslateBuffer(buf, buf, static_cast<size_t>(DataSize()), false) : -1;
  text = buf;
  // The translator's count is trusted only when it lands on a terminator inside the buffer:
  // written 5 with buf[5] == '\0' gives 5, and anything else falls back to strlen.
  length = written >= 0 && written < DataSize() && buf[written] == '\0' ? static_cast<size_t>(written) : std::strlen(buf);
  return true;
}

std::string TStringField::GetAsString() const {
  const char* text;
  size_t length;
  if (!ReadText(text, length)) return std::string();
  return std::string(text, length);
}

// The view points into the reader's record or the value buffer, so it is valid only until the next
// read or until the dataset moves.
std::string_view TStringField::GetAsStringView() const {
  const char* text;
  size_t length;
  if (!ReadText(text, length)) return std::string_view();
  return std::string_view(text, length);
}

// Text is cut at Size() and at the first embedded zero. With Size 5, "abc\0de" gives n = min(6, 5)
// = 5, then z = 3, so "abc" is written.
void TStringField::SetAsStringImpl(const std::string& value) {
  char* buf = reinterpret_cast<char*>(ValueBuffer());
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  size_t z = value.find('\0');
  if (z != std::string::npos && z < n) n = z;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  if (Transliterate()) DataSet()->TranslateBuffer(buf, buf, static_cast<size_t>(Size()) + 1, true);
  SetData(buf);
}

// The text is parsed as int64 and then checked against int32, so "3000000000" raises with the text
// itself in the message.
int32_t TStringField::GetAsInteger() const {
  int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) InvalidValue("'%s' is not a valid integer value", GetAsString());
  return static_cast<int32_t>(v);
}

void TStringField::SetAsIntegerImpl(int32_t v) { SetAsStringImpl(std::to_string(v)); }

// Blank text reads as 0, but text that is not a number raises.
int64_t TStringField::GetAsLargeInt() const {
  std::string s = GetAsString();
  if (Trimmed(s).empty()) return 0;
  int64_t v;
  if (!ParseInt64(s, v)) InvalidValue("'%s' is not a valid integer value", s);
  return v;
}

void TStringField::SetAsLargeIntImpl(int64_t v) { SetAsStringImpl(std::to_string(v)); }

double TStringField::GetAsFloat() const {
  std::string s = GetAsString();
  if (Trimmed(s).empty()) return 0;
  double v;
  if (!ParseDouble(s, v)) InvalidValue("'%s' is not a valid floating point value", s);
  return v;
}

void TStringField::SetAsFloatImpl(double v) { SetAsStringImpl(FloatToText(v, 15)); }

// Only the first character counts, with no trimming: "Yes" and "1" give true, while "no" and " T"
// give false.
bool TStringField::GetAsBoolean() const {
  std::string s = GetAsString();
  if (s.empty()) return false;
  char c = s[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}

void TStringField::SetAsBooleanImpl(bool v) { SetAsStringImpl(v ? "T" : "F"); }

double TStringField::GetAsDateTime() const {
  std::string s = GetAsString();
  if (Trimmed(s).empty()) return 0;
  double v;
  if (!TextToDateTime(s, v)) InvalidValue("'%s' is not a valid date and time", s);
  return v;
}

void TStringField::SetAsDateTimeImpl(double v) { SetAsStringImpl(DateTimeToText(v, dtpDateTime)); }

TVariant TStringField::GetAsVariant() const {
  const char* text;
  size_t length;
  if (!ReadText(text, length)) return TVariant::Null();
  return TVariant(std::string(text, length));
}

// --- TIntegerField ------------------------------------------------------------

TIntegerField::TIntegerField(TFieldType dataType) : TField(dataType) {
  // ftSmallint takes the int16 range and ftWord 0..65535. Every other type, ftInteger and
  // ftAutoInc included, takes the int32 range.
  switch (dataType) {
    case ftSmallint: FMinValue = INT16_MIN; FMaxValue = INT16_MAX; break;
    case ftWord: FMinValue = 0; FMaxValue = UINT16_MAX; break;
    default: FMinValue = INT32_MIN; FMaxValue = INT32_MAX; break;
  }
}

// The exact typeid test means a class derived from these four, which may override the accessors,
// keeps the virtual calls.
TField::TDirectRead TIntegerField::DirectReadOfClass() const {
  const std::type_info& type = typeid(*this);
  if (type != typeid(TIntegerField) && type != typeid(TSmallintField) && type != typeid(TWordField) &&
      type != typeid(TAutoIncField))
    return drNone;
  // ReadValue's buffers.
  switch (DataType()) {
    case ftSmallint: return drInt16;
    case ftWord: return drUInt16;
    default: return drInt32;
  }
}

int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

// The stored width is widened to int64, and a null value reads as 0 because ReadAs zeroes it.
bool TIntegerField::ReadValue(int64_t& value) const {
  bool present;
  switch (DataType()) {
    case ftSmallint: {
      int16_t v;
      present = ReadAs(v);
      value = v;
      break;
    }
    case ftWord: {
      uint16_t v;
      present = ReadAs(v);
      value = v;
      break;
    }
    default: {
      int32_t v;
      present = ReadAs(v);
      value = v;
      break;
    }
  }
  return present;
}

// The range is checked before narrowing, so each cast keeps the value: on a TWordField, -1 raises
// "-1 is not a valid value ... 0 to 65535".
void TIntegerField::WriteValue(int64_t value) {
  if (value < FMinValue || value > FMaxValue)
    throw EDatabaseError(Format("%d is not a valid value for field '%s'. The allowed range is %d to %d",
                                {static_cast<long long>(value), DisplayName(),
                                 static_cast<long long>(FMinValue), static_cast<long long>(FMaxValue)}));
  uint8_t* buf = ValueBuffer();
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = static_cast<int16_t>(value);
      std::memcpy(buf, &v, 2);
      break;
    }
    case ftWord: {
      uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(buf, &v, 2);
      break;
    }
    default: {
      int32_t v = static_cast<int32_t>(value);
      std::memcpy(buf, &v, 4);
      break;
    }
  }
  SetData(buf);
}

std::string TIntegerField::GetAsString() const {
  int64_t v;
  if (!ReadValue(v)) return std::string();
  return std::to_string(v);
}

// Blank text writes null rather than 0.
void TIntegerField::SetAsStringImpl(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  int64_t v;
  if (!ParseInt64(value, v)) InvalidValue("'%s' is not a valid integer value", value);
  WriteValue(v);
}

// Presence is ignored here, so a null reads as 0. A word value of at most 65535 always fits int32.
int32_t TIntegerField::GetAsInteger() const {
  int64_t v;
  ReadValue(v);
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsIntegerImpl(int32_t v) { WriteValue(v); }

int64_t TIntegerField::GetAsLargeInt() const {
  int64_t v;
  ReadValue(v);
  return v;
}

void TIntegerField::SetAsLargeIntImpl(int64_t v) { WriteValue(v); }

double TIntegerField::GetAsFloat() const {
  int64_t v;
  ReadValue(v);
  return static_cast<double>(v);
}

// The value is rounded ties-to-even (2.5 gives 2) and then range-checked by WriteValue. A float
// outside int64 raises with its text form.
void TIntegerField::SetAsFloatImpl(double v) { WriteValue(RoundToInt64(v, FloatToText(v, 15))); }

bool TIntegerField::GetAsBoolean() const {
  int64_t v;
  ReadValue(v);
  return v != 0;
}

void TIntegerField::SetAsBooleanImpl(bool v) { WriteValue(v ? 1 : 0); }

TVariant TIntegerField::GetAsVariant() const {
  int64_t v;
  if (!ReadValue(v)) return TVariant::Null();
  return TVariant(static_cast<long long>(v));
}

// --- Factory and list ------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, int size) {
  // ftWideString also gets a TStringField. ftFMTBcd gets a TBCDField, whose constructor sets
  // ftBCD, so such a field reports ftBCD. Types with no case here, such as ftUnknown, ftADT and
  // ftGuid, give null.
  switch (dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return std::make_unique<TStringField>(size, dataType);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD:
    case ftFMTBcd: return std::make_unique<TBCDField>(size);
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime:
    case ftTimeStamp: return std::make_unique<TDateTimeField>(dataType);
    case ftBytes: return std::make_unique<TBytesField>(size);
    case ftVarBytes: return std::make_unique<TVarBytesField>(size);
    case ftMemo:
    case ftFmtMemo: return std::make_unique<TMemoField>(dataType);
    case ftGraphic: return std::make_unique<TGraphicField>();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: return std::make_unique<TBlobField>(dataType);
    default: return nullptr;
  }
}

// A bad index raises with the index in the message instead of touching the vector.
TField& TFields::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw EDatabaseError(Format("List index out of bounds (%d)", {index}));
  return *FItems[static_cast<size_t>(index)];
}

// Only non-empty names are checked for duplicates, so several unnamed fields can coexist. The
// field takes the list's dataset as its own.
TField& TFields::Add(std::unique_ptr<TField> field) {
  if (!field) throw EDatabaseError("Cannot add a missing field");
  if (FDataSet && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  if (!field->FieldName().empty() && FindField(field->FieldName()))
    throw EDatabaseError(Format("Duplicate field name '%s'", {field->FieldName()}));
  field->FDataSet = FDataSet;
  FItems.push_back(std::move(field));
  return *FItems.back();
}

// The erased unique_ptr destroys the field, and a field not in the list is ignored.
void TFields::Remove(TField& field) {
  if (FDataSet && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  int i = IndexOf(field);
  if (i >= 0) FItems.erase(FItems.begin() + i);
}

// This destroys every field; references held to them become dangling.
void TFields::Clear() { FItems.clear(); }

// The first field in list order whose name matches, ignoring case, wins.
TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : FItems)
    if (SameName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(Format("Field '%s' not found", {name}));
  return *f;
}

// Only fkData fields match, so calculated and lookup fields, whose FieldNo is negative, are never
// returned.
TField* TFields::FieldByNumber(int fieldNo) const {
  for (const auto& f : FItems)
    if (f->FieldNo() == fieldNo && f->FieldKind() == fkData) return f.get();
  return nullptr;
}

int TFields::IndexOf(const TField& field) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &field) return static_cast<int>(i);
  return -1;
}

}  // namespace quire
