/*
 * Turns the published properties of an object into flat rows, each with a dotted path, and
 * converts each row's value to and from editable text. AddRows walks the class info, flattening
 * nested persistent objects, and PropertyRows adds a Text row for memos. PropertyText formats a
 * value by its kind, and SetPropertyText parses text back, throwing Exception on invalid input.
 * Colour properties use the name table or hex text, sets use bracketed name lists, and strings are
 * shown with LF line ends but stored with CRLF.
 */
#include "app/property_text.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "report/xml_component.h"

namespace quire {

namespace {

// Nested objects deeper than this are not expanded (guards against a class
// that holds itself).
constexpr int kMaxDepth = 3;

// A row is editable only when the property is writable. Class-typed properties qualify only when
// their class is a component, which is then set by name through the resolver.
bool IsEditableKind(const TPropInfo& Prop) {
  if (!Prop.Writable()) return false;
  if (Prop.Kind != tkClass) return Prop.Kind != tkMethod && Prop.Kind != tkUnknown;
  const TClassInfo* cls = Prop.ClassType();
  if (cls == nullptr) return false;
  TClassKind kind = ClassKindOf(*cls);
  return kind == ckComponent;
}

// A nested persistent object has no row of its own; its properties appear with a dotted path such
// as "Outer.Inner". A null nested object adds nothing. Top-level rows are depth 0, and objects
// nested three levels deep are the last ones expanded.
void AddRows(TPersistent& Obj, const std::string& Prefix, int Depth, std::vector<TPropertyRow>& Out) {
  for (const auto& p : Obj.ClassInfo().Properties) {
    const TPropInfo& prop = *p;
    if (prop.Kind == tkMethod || prop.Kind == tkUnknown) continue;
    const std::string path = Prefix + prop.Name;
    if (prop.Kind == tkClass && prop.ClassType() != nullptr) {
      TClassKind kind = ClassKindOf(*prop.ClassType());
      if (kind == ckPersistent) {
        TPersistent* nested = prop.GetObject ? prop.GetObject(Obj) : nullptr;
        if (nested != nullptr && Depth < kMaxDepth) AddRows(*nested, path + ".", Depth + 1, Out);
        continue;
      }
      if (kind == ckStrings) {
        // String lists are edited as text even without a setter: their
        // object is changed in place.
        Out.push_back({path, &Obj, &prop, prop.GetObject != nullptr});
        continue;
      }
    }
    Out.push_back({path, &Obj, &prop, IsEditableKind(prop)});
  }
}

// Only spaces and tabs are stripped, not other whitespace.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

[[noreturn]] void Invalid(const TPropertyRow& Row, const std::string& Text) {
  throw Exception(Format("Invalid value \"%s\" for property %s", {Text, Row.Path}));
}

bool ParseInteger(const std::string& Text, int64_t& Value) {
  std::string t = Trimmed(Text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 also accepts a "0x" prefix for hex and a leading 0 for octal. Trailing characters, or a
  // value out of range (errno set), make the parse fail.
  long long v = std::strtoll(t.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  Value = v;
  return true;
}

std::string SetText(const TEnumInfo& Type, int64_t Mask) {
  std::string out = "[";
  bool first = true;
  // Bit i is shown as the i-th name; bits beyond the names, or beyond 64, are ignored. For
  // example, mask 5 with names [a,b,c] gives "[a,c]".
  for (size_t i = 0; i < Type.Names.size() && i < 64; ++i) {
    if ((static_cast<uint64_t>(Mask) >> i) & 1u) {
      if (!first) out += ",";
      out += Type.Names[i];
      first = false;
    }
  }
  return out + "]";
}

bool ParseSet(const TEnumInfo& Type, const std::string& Text, int64_t& Mask) {
  std::string t = Trimmed(Text);
  // A plain number is accepted only when it sets no bit outside the type's set mask.
  if (ParseInteger(t, Mask)) return (static_cast<uint64_t>(Mask) & ~Type.SetMask()) == 0;
  // The brackets are optional and are stripped only when both are present.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  Mask = 0;
  size_t p = 0;
  while (p <= t.size()) {
    size_t comma = t.find(',', p);
    if (comma == std::string::npos) comma = t.size();
    std::string name = Trimmed(std::string_view(t).substr(p, comma - p));
    // Empty items are skipped, so "[]" gives 0 and "[a,,c]" is accepted. A repeated name sets the
    // same bit again, and an unknown name fails the whole parse.
    if (!name.empty()) {
      int64_t v = Type.ValueOf(name);
      if (v < 0 || v >= 64) return false;
      Mask |= int64_t(1) << v;
    }
    p = comma + 1;
  }
  return true;
}

// A string list's text with LF line ends (the editor shows one line per
// line).
std::string LinesText(const TStrings& S) {
  std::string out;
  for (int i = 0; i < S.Count(); ++i) {
    if (i > 0) out += "\n";
    out += S.Strings(i);
  }
  return out;
}

std::string ToLF(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i)
    if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) out += Text[i];
  return out;
}

std::string ToCRLF(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() + 8);
  for (size_t i = 0; i < Text.size(); ++i) {
    // A CR is added before each LF that lacks one, so "a\nb\r\nc" becomes "a\r\nb\r\nc". Text
    // already using CRLF comes back unchanged.
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) out += '\r';
    out += Text[i];
  }
  return out;
}

// A memo's text is not a published property (templates carry it as an
// attribute of its own), but it is what users edit most: it gets a row
// through the memo's GetText and SetText.
const TPropInfo& MemoTextProp() {
  // The property is built once and shared. Its getter and setter cast to a memo by reference, so
  // they work only on rows that PropertyRows attached to memos.
  static const TPropInfo prop = [] {
    TPropInfo p;
    p.Name = "Text";
    p.Kind = tkString;
    p.GetStr = [](TPersistent& o) { return dynamic_cast<TRptCustomMemoView&>(o).GetText(); };
    p.SetStr = [](TPersistent& o, const std::string& v) { dynamic_cast<TRptCustomMemoView&>(o).SetText(v); };
    return p;
  }();
  return prop;
}

}  // namespace

const std::vector<std::pair<std::string, int32_t>>& ColorNames() {
  // ColorText returns the first name whose value matches, so the order of this table decides which
  // name is shown. ParseColorText compares names ignoring case.
  static const std::vector<std::pair<std::string, int32_t>> names = {
      {"clBlack", 0x000000},   {"clMaroon", 0x000080}, {"clGreen", 0x008000},  {"clOlive", 0x008080},
      {"clNavy", 0x800000},    {"clPurple", 0x800080}, {"clTeal", 0x808000},   {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},    {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
      {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
      {"clNone", 0x1FFFFFFF},  {"clDefault", 0x20000000},
      {"clScrollBar", static_cast<int32_t>(0xFF000000u)}, {"clBackground", static_cast<int32_t>(0xFF000001u)},
      {"clActiveCaption", static_cast<int32_t>(0xFF000002u)}, {"clInactiveCaption", static_cast<int32_t>(0xFF000003u)},
      {"clMenu", static_cast<int32_t>(0xFF000004u)}, {"clWindow", static_cast<int32_t>(0xFF000005u)},
      {"clWindowFrame", static_cast<int32_t>(0xFF000006u)}, {"clMenuText", static_cast<int32_t>(0xFF000007u)},
      {"clWindowText", static_cast<int32_t>(0xFF000008u)}, {"clCaptionText", static_cast<int32_t>(0xFF000009u)},
      {"clBtnFace", static_cast<int32_t>(0xFF00000Fu)}, {"clBtnShadow", static_cast<int32_t>(0xFF000010u)},
      {"clGrayText", static_cast<int32_t>(0xFF000011u)}, {"clBtnText", static_cast<int32_t>(0xFF000012u)},
      {"clHighlight", static_cast<int32_t>(0xFF00000Du)}, {"clHighlightText", static_cast<int32_t>(0xFF00000Eu)},
      {"clInfoBk", static_cast<int32_t>(0xFF000018u)}, {"clInfoText", static_cast<int32_t>(0xFF000017u)},
  };
  return names;
}

bool IsColorProperty(const TPropInfo& Prop) {
  if (Prop.Kind != tkInteger) return false;
  const std::string& n = Prop.Name;
  // A property is a colour only when its kind is integer and its name ends in "Color" or is one of
  // the two gradient names.
  return (n.size() >= 5 && n.compare(n.size() - 5, 5, "Color") == 0) || n == "GradientStart" || n == "GradientEnd";
}

std::string ColorText(int32_t Color) {
  for (const auto& [name, value] : ColorNames())
    if (value == Color) return name;
  static const char* hex = "0123456789ABCDEF";
  std::string out = "$";
  const uint32_t c = static_cast<uint32_t>(Color);
  // A value with no name is shown as "$" and eight hex digits, most significant first; for example
  // 0x123456 gives "$00123456".
  for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
  return out;
}

bool ParseColorText(const std::string& Text, int32_t& Color) {
  const std::string t = Trimmed(Text);
  if (t.empty()) return false;
  for (const auto& [name, value] : ColorNames()) {
    if (name.size() != t.size()) continue;
    bool same = true;
    for (size_t i = 0; i < t.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(t[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) {
      Color = value;
      return true;
    }
  }
  auto hexValue = [](const std::string& h, uint32_t& v) {
    // Between one and eight hex digits are accepted, so the value always fits in 32 bits.
    if (h.empty() || h.size() > 8) return false;
    v = 0;
    for (char ch : h) {
      const int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                    : (ch >= 'a' && ch <= 'f')                   ? ch - 'a' + 10
                    : (ch >= 'A' && ch <= 'F')                   ? ch - 'A' + 10
                                                                 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  };
  uint32_t v = 0;
  if (t[0] == '$') {
    if (!hexValue(t.substr(1), v)) return false;
    Color = static_cast<int32_t>(v);
    return true;
  }
  if (t[0] == '#') {
    if (t.size() != 7 || !hexValue(t.substr(1), v)) return false;
    // "#FF8000" gives v = 0xFF8000. The low byte moves up, the middle byte stays, and the high
    // byte moves down, giving 0x0080FF.
    Color = static_cast<int32_t>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));  // RRGGBB to BBGGRR
    return true;
  }
  int64_t n = 0;
  // Decimal text may range from INT32_MIN to 0xFFFFFFFF, so both "-1" and "4294967295" give the
  // same 32-bit value.
  if (!ParseInteger(t, n) || n < INT32_MIN || n > INT64_C(0xFFFFFFFF)) return false;
  Color = static_cast<int32_t>(static_cast<uint32_t>(n));
  return true;
}

std::vector<TPropertyRow> PropertyRows(TPersistent& Obj) {
  std::vector<TPropertyRow> out;
  AddRows(Obj, "", 0, out);
  // A Text row is added only when the memo's class does not publish Text itself, so there is never
  // a second Text row.
  if (dynamic_cast<TRptCustomMemoView*>(&Obj) != nullptr && Obj.ClassInfo().FindProp("Text") == nullptr) {
    size_t at = 0;
    while (at < out.size() && out[at].Path != "Name") ++at;
    // The row goes right after Name, or first when no Name row exists.
    at = at < out.size() ? at + 1 : 0;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), TPropertyRow{"Text", &Obj, &MemoTextProp(), true});
  }
  return out;
}

std::string PropertyText(const TPropertyRow& Row) {
  TPersistent& obj = *Row.Object;
  const TPropInfo& prop = *Row.Prop;
  switch (prop.Kind) {
    case tkInteger:
      if (IsColorProperty(prop)) return ColorText(static_cast<int32_t>(GetOrdProp(obj, prop)));
      return std::to_string(GetOrdProp(obj, prop));
    case tkInt64:
    case tkChar:
    case tkWChar:
      return std::to_string(GetOrdProp(obj, prop));
    case tkEnumeration:
      return prop.EnumType ? GetEnumName(*prop.EnumType, GetOrdProp(obj, prop))
                           : std::to_string(GetOrdProp(obj, prop));
    case tkSet:
      return prop.EnumType ? SetText(*prop.EnumType, GetOrdProp(obj, prop))
                           : std::to_string(GetOrdProp(obj, prop));
    case tkFloat:
      return FloatToPropText(GetFloatProp(obj, prop));
    case tkString:
      // Line ends are turned to LF for the editor; SetPropertyText turns them back to CRLF.
      return ToLF(GetStrProp(obj, prop));
    case tkVariant: {
      TVariant v = GetVariantProp(obj, prop);
      // A null variant is shown as empty text.
      return v.IsNull() ? std::string() : v.AsString();
    }
    case tkClass: {
      TPersistent* value = GetObjectProp(obj, prop);
      if (value == nullptr) return std::string();
      if (auto* s = dynamic_cast<TStrings*>(value)) return LinesText(*s);
      // A collection is shown only by its item count; it is not edited as text.
      if (auto* c = dynamic_cast<TCollection*>(value)) return Format("(%d items)", {c->Count()});
      if (auto* c = dynamic_cast<TComponent*>(value)) return c->Name();
      return "(" + value->ClassName() + ")";
    }
    default:
      return std::string();
  }
}

void SetPropertyText(const TPropertyRow& Row, const std::string& Text, const TComponentResolver& Resolve) {
  // This check relies on the row's own flag, which PropertyRows sets, so rows built by hand bypass
  // IsEditableKind.
  if (!Row.Editable) throw Exception(Format("Property %s cannot be changed", {Row.Path}));
  TPersistent& obj = *Row.Object;
  const TPropInfo& prop = *Row.Prop;
  switch (prop.Kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar: {
      int64_t v = 0;
      // Colour parsing is reached only for tkInteger, because IsColorProperty requires that kind.
      if (IsColorProperty(prop)) {
        int32_t c = 0;
        if (!ParseColorText(Text, c)) Invalid(Row, Text);
        SetOrdProp(obj, prop, c);
        return;
      }
      if (!ParseInteger(Text, v)) Invalid(Row, Text);
      // Integer properties accept the same span as colours, signed or unsigned 32-bit. The other
      // ordinal kinds take any int64.
      if (prop.Kind == tkInteger && (v < INT32_MIN || v > INT64_C(0xFFFFFFFF))) Invalid(Row, Text);
      SetOrdProp(obj, prop, v);
      return;
    }
    case tkEnumeration: {
      // Enumeration names are looked up after trimming; a negative result, or a missing enum type,
      // rejects the text.
      int64_t v = prop.EnumType ? GetEnumValue(*prop.EnumType, Trimmed(Text)) : -1;
      if (v < 0) Invalid(Row, Text);
      SetOrdProp(obj, prop, v);
      return;
    }
    case tkSet: {
      int64_t v = 0;
      if (prop.EnumType == nullptr || !ParseSet(*prop.EnumType, Text, v)) Invalid(Row, Text);
      SetOrdProp(obj, prop, v);
      return;
    }
    case tkFloat: {
      double v = 0;
      if (!PropTextToFloat(Text, v)) Invalid(Row, Text);
      SetFloatProp(obj, prop, v);
      return;
    }
    case tkString:
      SetStrProp(obj, prop, ToCRLF(Text));
      return;
    case tkVariant:
      // Empty text stores Null, so an empty string cannot be stored as a non-null variant.
      SetVariantProp(obj, prop, Text.empty() ? TVariant::Null() : TVariant(Text));
      return;
    case tkClass: {
      TPersistent* value = GetObjectProp(obj, prop);
      // A string list is replaced in place from the text, so no setter is needed.
      if (auto* s = dynamic_cast<TStrings*>(value)) {
        s->SetText(Text);
        return;
      }
      const std::string name = Trimmed(Text);
      TPersistent* target = nullptr;
      // Empty text clears the reference to null. A name the resolver cannot find, or a missing
      // resolver, raises "No object named".
      if (!name.empty()) {
        target = Resolve ? Resolve(name) : nullptr;
        if (target == nullptr) throw Exception(Format("No object named \"%s\"", {name}));
      }
      SetObjectProp(obj, prop, target);
      return;
    }
    default:
      Invalid(Row, Text);
  }
}

}  // namespace quire
