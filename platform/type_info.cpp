/*
 * Converts floating-point values to and from the text used for property values, and implements
 * runtime type lookups: case-insensitive names, enumeration name tables, class ancestry, property
 * search and typed property access. Each TPropInfo carries accessor callbacks for its kind. The
 * Get and Set functions check both the kind and the presence of the callback before calling it,
 * and raise Exception otherwise, so no empty callback is invoked. Name comparisons fold only the
 * ASCII letters a to z.
 */
#include "platform/type_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/exceptions.h"

namespace quire {

// ---------------------------------------------------------------------------
// Number texts.

std::string FloatToPropText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  if (Value == 0) return "0";
  char buf[64];
  // Fifteen significant digits in general notation keep short values short, e.g. 0.1 prints as
  // "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  // to_chars writes "1e+20" / "1.5e-07"; the platform's form is "1E20" /
  // "1.5E-7".
  size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    size_t k = (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) ? 1 : 0;
    while (k + 1 < exp.size() && exp[k] == '0') ++k;
    s = mant + "E" + (neg ? "-" : "") + exp.substr(k);
  }
  return s;
}

bool PropTextToFloat(std::string_view Text, double& Value) {
  std::string t;
  t.reserve(Text.size());
  for (char c : Text) {
    if (c == ' ') continue;
    // Spaces are dropped and commas become points, so "1 234,5" parses as 1234.5.
    t += c == ',' ? '.' : c;
  }
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars accepts no leading plus, so it is stripped here; a lone "+" is rejected.
  if (*b == '+') ++b;
  if (b == e) return false;
  std::string_view u(b, static_cast<size_t>(e - b));
  auto upper = [](std::string_view s) {
    std::string r(s);
    for (char& c : r)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
  };
  std::string U = upper(u);
  if (U == "NAN") {
    Value = std::nan("");
    return true;
  }
  if (U == "INF" || U == "-INF") {
    Value = U[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // More than one separator ("1.2.3") is no number.
  if (std::count(b, e, '.') > 1) return false;
  auto r = std::from_chars(b, e, Value, std::chars_format::general);
  // The whole text must be consumed, so trailing characters such as "12abc" fail.
  return r.ec == std::errc() && r.ptr == e;
}

// ---------------------------------------------------------------------------
// Type information.

bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::string TEnumInfo::NameOf(int64_t Ordinal) const {
  // Out-of-range ordinals yield an empty string rather than an error.
  if (Ordinal < 0 || Ordinal >= static_cast<int64_t>(Names.size())) return std::string();
  return Names[static_cast<size_t>(Ordinal)];
}

int64_t TEnumInfo::ValueOf(std::string_view Name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameNameIgnoringCase(Names[i], Name)) return static_cast<int64_t>(i);
  // -1 signals an unknown name, since valid ordinals start at 0.
  return -1;
}

uint64_t TEnumInfo::SetMask() const {
  // One bit per name, e.g. 3 names give 7; with 64 or more names the shift would be undefined, so
  // all bits are set instead.
  return Names.size() >= 64 ? ~uint64_t(0) : (uint64_t(1) << Names.size()) - 1;
}

const TEnumInfo& BooleanEnumInfo() {
  static const TEnumInfo info{"Boolean", {"False", "True"}};
  return info;
}

std::string GetEnumName(const TEnumInfo& Type, int64_t Value) { return Type.NameOf(Value); }
int64_t GetEnumValue(const TEnumInfo& Type, std::string_view Name) { return Type.ValueOf(Name); }

bool TPropInfo::Writable() const {
  switch (Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
    case tkInt64:
      // All ordinal kinds share the SetOrd callback.
      return static_cast<bool>(SetOrd);
    case tkFloat:
      return static_cast<bool>(SetFloat);
    case tkString:
      return static_cast<bool>(SetStr);
    case tkVariant:
      return static_cast<bool>(SetVariant);
    case tkClass:
      return static_cast<bool>(SetObject);
    default:
      return false;
  }
}

// A property without a Stored predicate is always stored.
bool TPropInfo::IsStored(TPersistent& Obj) const { return !Stored || Stored(Obj); }

bool TClassInfo::InheritsFrom(const TClassInfo& Base) const {
  // The walk starts at this class, so a class inherits from itself.
  for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
    if (c == &Base) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProp(std::string_view PropName) const {
  for (const auto& p : Properties)
    if (SameNameIgnoringCase(p->Name, PropName)) return p.get();
  return nullptr;
}

namespace {

[[noreturn]] void BadAccess(const TPropInfo& Prop) {
  throw Exception("Invalid property type: " + Prop.Name);
}

bool IsOrdinal(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet ||
         k == tkInt64;
}

}  // namespace

int64_t GetOrdProp(TPersistent& Obj, const TPropInfo& Prop) {
  // Raises Exception "Invalid property type: " plus the property name when the kind is not ordinal
  // or no getter is set; the other accessors apply the same check to their own kind.
  if (!IsOrdinal(Prop.Kind) || !Prop.GetOrd) BadAccess(Prop);
  return Prop.GetOrd(Obj);
}
void SetOrdProp(TPersistent& Obj, const TPropInfo& Prop, int64_t Value) {
  if (!IsOrdinal(Prop.Kind) || !Prop.SetOrd) BadAccess(Prop);
  Prop.SetOrd(Obj, Value);
}
double GetFloatProp(TPersistent& Obj, const TPropInfo& Prop) {
  if (Prop.Kind != tkFloat || !Prop.GetFloat) BadAccess(Prop);
  return Prop.GetFloat(Obj);
}
void SetFloatProp(TPersistent& Obj, const TPropInfo& Prop, double Value) {
  if (Prop.Kind != tkFloat || !Prop.SetFloat) BadAccess(Prop);
  Prop.SetFloat(Obj, Value);
}
std::string GetStrProp(TPersistent& Obj, const TPropInfo& Prop) {
  if (Prop.Kind != tkString || !Prop.GetStr) BadAccess(Prop);
  return Prop.GetStr(Obj);
}
void SetStrProp(TPersistent& Obj, const TPropInfo& Prop, const std::string& Value) {
  if (Prop.Kind != tkString || !Prop.SetStr) BadAccess(Prop);
  Prop.SetStr(Obj, Value);
}
TVariant GetVariantProp(TPersistent& Obj, const TPropInfo& Prop) {
  if (Prop.Kind != tkVariant || !Prop.GetVariant) BadAccess(Prop);
  return Prop.GetVariant(Obj);
}
void SetVariantProp(TPersistent& Obj, const TPropInfo& Prop, const TVariant& Value) {
  if (Prop.Kind != tkVariant || !Prop.SetVariant) BadAccess(Prop);
  Prop.SetVariant(Obj, Value);
}
TPersistent* GetObjectProp(TPersistent& Obj, const TPropInfo& Prop) {
  if (Prop.Kind != tkClass || !Prop.GetObject) BadAccess(Prop);
  return Prop.GetObject(Obj);
}
void SetObjectProp(TPersistent& Obj, const TPropInfo& Prop, TPersistent* Value) {
  if (Prop.Kind != tkClass || !Prop.SetObject) BadAccess(Prop);
  Prop.SetObject(Obj, Value);
}

}  // namespace quire
