// TVariant: the dataset framework's loosely typed value.
//
// A variant holds nothing (unassigned), null, a Boolean, a 64-bit integer, a
// double, a date-time (a double with its own type tag), a single-byte string
// or a byte array.  Field objects hand their values out as variants (TField
// Value), and searching operations take key values as variants.
//
// Conversions follow the usual rules of a record-set framework:
//   - unassigned converts to 0, false, "" and the zero date;
//   - null refuses every conversion except AsString, which gives "" (the way
//     data-aware displays show a null) — the As... accessors raise
//     EVariantError "Could not convert variant of type (Null) into type (...)";
//   - numbers and strings convert both ways ("." or the process decimal
//     separator is accepted when reading a number from text); text that is
//     not a number raises EVariantError;
//   - Booleans convert to 0/-1 (integer) and "False"/"True" (text); any
//     non-zero number is true; the texts "true"/"false" (any case) convert;
//   - arrays convert to nothing (EVariantError); their items do.
//
// Variants are values: copying one copies its contents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/exceptions.h"

namespace quire {

// A variant that cannot be converted to the requested type.
class EVariantError : public Exception {
public:
  using Exception::Exception;
};

enum TVarType : uint8_t {
  varEmpty,
  varNull,
  varBoolean,
  varInteger,  // 64-bit signed
  varDouble,
  varDate,  // TDateTime: days since 1899-12-30, time as fraction
  varString,
  varBytes,
  varArray,  // a one-dimensional array of variants (several key values)
};

class TVariant {
public:
  TVariant() = default;
  TVariant(bool v) : FType(varBoolean), FValue(v) {}
  TVariant(int v) : FType(varInteger), FValue(int64_t(v)) {}
  TVariant(unsigned v) : FType(varInteger), FValue(int64_t(v)) {}
  TVariant(long v) : FType(varInteger), FValue(int64_t(v)) {}
  TVariant(long long v) : FType(varInteger), FValue(int64_t(v)) {}
  TVariant(double v) : FType(varDouble), FValue(v) {}
  TVariant(const char* v) : FType(varString), FValue(std::string(v)) {}
  TVariant(std::string v) : FType(varString), FValue(std::move(v)) {}
  TVariant(std::vector<uint8_t> v) : FType(varBytes), FValue(std::move(v)) {}

  static TVariant Null();
  static TVariant FromDateTime(double v);
  // An array of Items (index 0 .. count - 1).
  static TVariant Array(std::vector<TVariant> Items);

  TVarType VarType() const { return FType; }
  // True for null and for unassigned.
  bool IsNull() const { return FType == varNull || FType == varEmpty; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsArray() const { return FType == varArray; }
  // Items of an array (0 for other variants); the high bound is count - 1.
  int ArrayCount() const;
  // Item Index of an array; raises EVariantError outside the bounds or for
  // other variants.
  const TVariant& Item(int Index) const;

  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;
  std::vector<uint8_t> AsBytes() const;

  // Equal when both are null/unassigned, or when both hold the same type and
  // value; numbers of different types compare by value; arrays item by item;
  // other mixed types compare by their text.
  bool operator==(const TVariant& Other) const;
  bool operator!=(const TVariant& Other) const { return !(*this == Other); }

  // The type's name as shown in conversion errors ("Null", "String", ...).
  static const char* TypeName(TVarType Type);

private:
  TVarType FType = varEmpty;
  std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<uint8_t>,
               std::shared_ptr<const std::vector<TVariant>>>
      FValue;

  [[noreturn]] void CastError(TVarType Target) const;
};

}  // namespace quire

namespace quire {

// Date-time text in the process format settings (platform/date_time.h):
// the short date format, then, when the value has a time of day or the date
// part is zero and a time is wanted, the long time format.
enum TDateTimeTextPart : uint8_t { dtpDate = 1, dtpTime = 2, dtpDateTime = 3 };
std::string DateTimeToText(double Value, TDateTimeTextPart Parts);
// Reads a date, a time or both in the order of the short date format
// ("12/31/2023", "12/31/2023 13:05", "13:05:10"); false for text that is
// not a valid date or time.
bool TextToDateTime(const std::string& Text, double& Value);

}  // namespace quire
