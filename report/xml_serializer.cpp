/*
 * Converts report components and their published properties into XML attribute text and elements,
 * and reads them back. Writing runs from WriteRootComponent through WriteObjectElement to
 * ObjToXML, which calls PropToXML for each stored property; WritePropData adds the binary-filed
 * properties as hexadecimal. Values equal to an ancestor's, or to a declared default, are left out
 * unless FSerializeDefaultValues is set. Reading runs from ReadRootComponent through
 * ReadObjectElement and XMLToObj to SetProperty and SetPropValue. Component references are queued
 * as fix-ups and bound only by ResolveFixups, after the whole tree or string is read, so a
 * reference may name a component that comes later. FOwner is the base for reference names in both
 * directions.
 */
#include "report/xml_serializer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/class_registry.h"
#include "report/xml_document.h"
#include "report/xml_reader.h"
#include "report/xml_text.h"

namespace quire {

namespace {

// These kinds go through the ordinal accessors. PropToXML writes each as one integer, or as an
// enumeration name, and compares it with the ancestor's value as an integer.
bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet || k == tkInt64;
}

// Parses a decimal integer (optional sign, nothing else).
bool ParseInt64(std::string_view s, int64_t& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars takes a leading '-' but not '+', so one leading '+' is stepped over by hand.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // "12" passes. "12px" stops at 'p', so r.ptr != e and it fails. "" and "+" fail on b != e. A
  // value outside int64 fails through ec.
  return b != e && r.ec == std::errc() && r.ptr == e;
}

std::string NotInteger(std::string_view s) { return "'" + std::string(s) + "' is not a valid integer value"; }

// The name of an object for messages: its component name, else its class.
std::string Describe(TPersistent* Obj) {
  // A component with an empty Name falls back to its class name, so the message still names
  // something.
  if (auto* c = dynamic_cast<TComponent*>(Obj); c != nullptr && !c->Name().empty()) return c->Name();
  return Obj->ClassName();
}

std::string InvalidValue(TPersistent* Obj, const TPropInfo& Prop, std::string_view Value) {
  // Only the first 64 characters of the value are quoted, so a long or corrupt value cannot swell
  // the message.
  return "Invalid property value " + Describe(Obj) + "." + Prop.Name + "=\"" + std::string(Value.substr(0, 64)) +
         "\"";
}

std::string WithoutFinalLineBreak(std::string s) {
  // Only one trailing CR LF is removed, and a lone LF stays. For example, "a\r\nb\r\n" becomes
  // "a\r\nb".
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return s;
}

// A class-typed property that holds a reference to another component (not
// an owned sub-component).
bool IsReference(const TPropInfo& Prop, TPersistent* Value) {
  // Only properties declared with a component class can be references. A null value also takes the
  // reference branch in PropToXML, so an empty reference is never handled as a nested object.
  if (Prop.ClassType() == nullptr || ClassKindOf(*Prop.ClassType()) != ckComponent) return false;
  auto* c = dynamic_cast<TComponent*>(Value);
  return c == nullptr || (c->ComponentStyle() & csSubComponent) == 0;
}

// The ancestor is used only when it is of the object's class (or derived
// from it); any other object has none of the properties to compare with.
TPersistent* UsableAncestor(TPersistent* Obj, TPersistent* Ancestor) {
  // InheritsFrom(Obj->ClassInfo()) requires the ancestor's class to be Obj's class or a class
  // derived from it.
  return Ancestor != nullptr && Ancestor->InheritsFrom(Obj->ClassInfo()) ? Ancestor : nullptr;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Returns -1 for any other character; ReadPropData stops decoding at the first such pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------

TRptXMLSerializer::TRptXMLSerializer(TStream* Stream)
    : FReaderStream(std::make_unique<TMemoryStream>()),
      FReader(std::make_unique<TReader>(*FReaderStream)),
      FStream(Stream) {}

TRptXMLSerializer::~TRptXMLSerializer() = default;

// Messages come out in the set's sorted order. The result is empty when there are none.
std::string TRptXMLSerializer::ErrorText() const {
  std::string s;
  for (const auto& e : FErrors) s += e + "\r\n";
  return s;
}

// ---------------------------------------------------------------------------
// Writing attributes

std::string TRptXMLSerializer::PropToXML(TPersistent* Obj, const TPropInfo& Prop, const std::string& Add,
                                         TPersistent* Ancestor) {
  const bool all = FSerializeDefaultValues;
  // Builds ' <Add><Name>="text"'. Callers escape string values first; numbers and enumeration
  // names are passed as they are.
  auto attr = [&](const std::string& text) { return " " + Add + Prop.Name + "=\"" + text + "\""; };

  if (IsOrdinalKind(Prop.Kind)) {
    int64_t v = GetOrdProp(*Obj, Prop);
    if (!all) {
      // With an ancestor, only the ancestor's value counts. A value equal to Prop.Default but
      // different from the ancestor's is still written, so that reading restores it over the
      // inherited one.
      if (Ancestor != nullptr) {
        if (v == GetOrdProp(*Ancestor, Prop)) return "";
      } else if (Prop.Default != NoDefault && v == Prop.Default) {
        return "";
      }
    }
    if (Prop.Kind == tkEnumeration && Prop.EnumType != nullptr) {
      std::string name = Prop.EnumType->NameOf(v);
      // An ordinal with no name falls back to decimal. SetPropValue accepts that decimal only when
      // it is below the name count.
      if (!name.empty()) return attr(name);
    }
    return attr(std::to_string(v));
  }

  switch (Prop.Kind) {
    case tkFloat: {
      double v = GetFloatProp(*Obj, Prop);
      if (!all && Ancestor != nullptr) {
        double a = GetFloatProp(*Ancestor, Prop);
        // NaN on either side counts as equal. The tolerance is absolute: 10.0000004 against 10 is
        // skipped. Without an ancestor a float is always written, since there is no default check
        // for floats.
        if (std::isnan(v) || std::isnan(a) || std::fabs(v - a) < 1e-6) return "";
      }
      return attr(FloatToPropText(v));
    }
    case tkString: {
      std::string v = GetStrProp(*Obj, Prop);
      if (!all) {
        if (Ancestor != nullptr) {
          if (v == GetStrProp(*Ancestor, Prop)) return "";
          // Writing Prop="" is what lets a reader clear a string the ancestor had set.
          return attr(EncodeXMLText(v));  // also when cleared: Prop=""
        }
        // Without an ancestor, an empty string is the default and is not written.
        if (v.empty()) return "";
      }
      return attr(EncodeXMLText(v));
    }
    case tkVariant: {
      TVariant v = GetVariantProp(*Obj, Prop);
      if (!all && Ancestor != nullptr && v == GetVariantProp(*Ancestor, Prop)) return "";
      std::string text = EncodeXMLText(v.AsString());
      // A variant whose text is empty is never written, even when every value is requested.
      return text.empty() ? "" : attr(text);
    }
    case tkClass: {
      TPersistent* value = GetObjectProp(*Obj, Prop);
      TPersistent* ancValue = Ancestor != nullptr ? GetObjectProp(*Ancestor, Prop) : nullptr;
      if (IsReference(Prop, value)) {
        auto* c = dynamic_cast<TComponent*>(value);
        auto* a = dynamic_cast<TComponent*>(ancValue);
        if (Ancestor == nullptr) {
          // Without an ancestor, a reference is written as its full name. It is left out when it
          // is null, or when GetComponentFullName cannot form a name.
          if (c == nullptr) return "";
          std::string full = GetComponentFullName(FOwner, c);
          return full.empty() ? "" : attr(EncodeXMLText(full));
        }
        // With an ancestor, a pair of nulls, or two components whose names match ignoring case,
        // count as unchanged.
        if (c == nullptr && a == nullptr) return "";
        if (c != nullptr && a != nullptr && SameNameIgnoringCase(c->Name(), a->Name())) return "";
        // "nil" marks a reference cleared against the ancestor's. ResolveFixups turns it back into
        // null.
        if (c == nullptr) return attr("nil");
        std::string full = GetComponentFullName(FOwner, c);
        return full.empty() ? "" : attr(EncodeXMLText(full));
      }
      if (value == nullptr) return "";
      if (auto* list = dynamic_cast<TStrings*>(value)) {
        auto* alist = dynamic_cast<TStrings*>(ancValue);
        // Without an ancestor, a list is always written, even when it is empty. With
        // SaveAncestorOnly, equality with the ancestor is not checked.
        if (Ancestor != nullptr && !FSaveAncestorOnly && alist != nullptr && *alist == *list) return "";
        return " " + Add + Prop.Name + ".Text=\"" + EncodeXMLText(WithoutFinalLineBreak(list->Text())) + "\"";
      }
      // Recurses with the prefix extended: "Font." leads to attributes such as Font.Name. The
      // ancestor's same sub-object serves as the comparison base.
      return ObjToXML(value, Add + Prop.Name + ".", ancValue);
    }
    default:
      return "";
  }
}

std::string TRptXMLSerializer::ObjToXML(TPersistent* Obj, const std::string& Add, TPersistent* Ancestor) {
  if (Obj == nullptr) return "";
  auto* rc = dynamic_cast<TRptComponent*>(Obj);
  // When the caller gave no ancestor, OnGetAncestor may supply one by component name.
  if (rc != nullptr && Ancestor == nullptr && OnGetAncestor) OnGetAncestor(rc->Name(), Ancestor);
  auto* ra = dynamic_cast<TRptComponent*>(Ancestor);
  // Scope guard: the IsWriting flag on the object and on the ancestor is cleared on every return
  // and on any exception.
  struct Flags {
    TRptComponent* obj;
    TRptComponent* anc;
    Flags(TRptComponent* o, TRptComponent* a) : obj(o), anc(a) {
      if (obj) obj->SetIsWriting(true);
      if (anc) anc->SetIsWriting(true);
    }
    ~Flags() {
      if (obj) obj->SetIsWriting(false);
      if (anc) anc->SetIsWriting(false);
    }
  } flags(rc, ra);
  // With SaveAncestorOnly, the ancestor's values are written in place of Obj's.
  if (FSaveAncestorOnly && Ancestor != nullptr) Obj = Ancestor;
  // Decided once, before the loop, so every property compares against the same ancestor or against
  // none.
  Ancestor = UsableAncestor(Obj, Ancestor);

  std::string result;
  for (const auto& prop : Obj->ClassInfo().Properties) {
    if (!prop->IsStored(*Obj)) continue;
    result += PropToXML(Obj, *prop, Add, Ancestor);
  }

  if (auto* memo = dynamic_cast<TRptCustomMemoView*>(Obj)) {
    auto* amemo = dynamic_cast<TRptCustomMemoView*>(Ancestor);
    std::string text = memo->GetText();
    // The memo text is written under Text unless it equals the ancestor memo's text.
    if (!(amemo != nullptr && !FSaveAncestorOnly && amemo->GetText() == text))
      result += " Text=\"" + EncodeXMLText(WithoutFinalLineBreak(text)) + "\"";
  }

  auto* robj = dynamic_cast<TRptComponent*>(Obj);
  // A component that writes its nested properties itself, when FHandleNestedProperties is set,
  // gets no PropData. WriteObjectElement then calls its WriteNestedProperties.
  if (!(robj != nullptr && FHandleNestedProperties && (robj->RptComponentStyle() & csHandlesNestedProperties)))
    result += WritePropData(Obj, Add, Ancestor);
  return result;
}

std::string TRptXMLSerializer::WritePropData(TPersistent* Obj, const std::string& Add, TPersistent* Ancestor) {
  ActivateClassGroup();
  TMemoryStream data;
  {
    TWriter writer(data);
    writer.SetRoot(FOwner);
    writer.WriteProperties(*Obj);
  }
  // An object with no binary-filed properties gets no PropData attribute.
  if (data.Size() == 0) return "";
  if (Ancestor != nullptr && !FSaveAncestorOnly) {
    TMemoryStream anc;
    TWriter writer(anc);
    writer.SetRoot(FOwner);
    writer.WriteProperties(*Ancestor);
    // Equal CRC-32 values for the two filings are taken as equal data, and the attribute is left
    // out.
    if (StreamCRC32(anc) == StreamCRC32(data)) return "";
  }
  std::string hex;
  hex.reserve(static_cast<size_t>(data.Size()) * 2);
  const uint8_t* p = data.Memory();
  for (int64_t i = 0; i < data.Size(); ++i) {
    // Two uppercase hex digits per byte, high nibble first: byte 0x3A becomes "3A". ReadPropData
    // reverses this.
    hex += kHex[p[i] >> 4];
    hex += kHex[p[i] & 15];
  }
  return " " + Add + "PropData=\"" + hex + "\"";
}

// ---------------------------------------------------------------------------
// Reading attributes

void TRptXMLSerializer::XMLToObj(std::string_view S, TPersistent* Obj) {
  if (Obj == nullptr) return;
  size_t p = 0;
  const size_t n = S.size();
  while (p + 1 < n) {
    while (p < n && S[p] == ' ') ++p;
    // The name is the text up to the next '=', with trailing spaces trimmed. An empty name ends
    // the parse.
    size_t eq = S.find('=', p);
    if (eq == std::string_view::npos) break;
    size_t nameEnd = eq;
    while (nameEnd > p && S[nameEnd - 1] == ' ') --nameEnd;
    std::string_view name = S.substr(p, nameEnd - p);
    if (name.empty()) break;
    // The value is quoted; only spaces may stand between '=' and the quote.
    size_t open = eq + 1;
    while (open < n && S[open] == ' ') ++open;
    // The value runs to the next '"' with no escape handling here. Decoding is left to the
    // setters.
    size_t close = open < n && S[open] == '"' ? S.find('"', open + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      // The message quotes up to 64 characters from the bad attribute. The rest of the text is not
      // applied.
      AddError("Invalid attribute text of " + Describe(Obj) + ": " + std::string(S.substr(p, 64)));
      break;
    }
    std::string_view value = S.substr(open + 1, close - open - 1);
    p = close + 1;
    // An exception from one attribute is recorded, and parsing goes on with the next attribute.
    try {
      SetProperty(Obj, name, value);
    } catch (const Exception& e) {
      AddError(e.Message());
    }
  }
}

void TRptXMLSerializer::SetProperty(TPersistent* Obj, std::string_view Name, std::string_view Value) {
  // Dotted names descend into nested objects (not into referenced
  // components, which belong to somebody else).
  size_t dot;
  while ((dot = Name.find('.')) != std::string_view::npos) {
    // "Font.Name" finds Font, moves into its object and continues with "Name". An unknown prefix,
    // a non-class property, a null object or a reference ends the call without a message.
    const TPropInfo* prop = Obj->ClassInfo().FindProp(Name.substr(0, dot));
    if (prop == nullptr || prop->Kind != tkClass) return;
    TPersistent* sub = GetObjectProp(*Obj, *prop);
    if (sub == nullptr || IsReference(*prop, sub)) return;
    Obj = sub;
    Name = Name.substr(dot + 1);
  }

  auto* rc = dynamic_cast<TRptComponent*>(Obj);
  auto* memo = dynamic_cast<TRptCustomMemoView*>(Obj);
  auto memoText = [&](std::string_view v) {
    // Old-format documents carry UTF-8 bytes as ANSI text.
    std::string raw = FOldFormat ? XMLUTF8ToAnsi(v) : std::string(v);
    memo->SetText(DecodeXMLText(raw));
  };
  if (Name.size() == 1) {
    char c = Name[0];
    // Short geometry forms l, t, w and h apply only to report components and are parsed as floats.
    if (rc != nullptr && (c == 'l' || c == 't' || c == 'w' || c == 'h')) {
      double v = XMLStrToFloat(Value);
      if (c == 'l') rc->SetLeft(v);
      else if (c == 't') rc->SetTop(v);
      else if (c == 'w') rc->SetWidth(v);
      else rc->SetHeight(v);
      return;
    }
    if (memo != nullptr && c == 'x') {
      // 'x' decodes the text directly. 'u' and Text go through memoText, which converts from UTF-8
      // first for old-format documents.
      memo->SetText(DecodeXMLText(Value));
      return;
    }
    if (memo != nullptr && c == 'u') {
      memoText(Value);
      return;
    }
  }
  if (Name == "Text") {
    // A string list takes Text as its lines; this is checked before the memo case.
    if (auto* list = dynamic_cast<TStrings*>(Obj)) {
      list->SetText(DecodeXMLText(Value));
      return;
    }
    if (memo != nullptr) {
      memoText(Value);
      return;
    }
  }
  if (Name == "PropData") {
    ReadPropData(Value, Obj);
    return;
  }
  // A Name attribute on a report is ignored, so reading never renames the report.
  if (Name == "Name" && rc != nullptr && rc->IsReport()) return;

  const TPropInfo* prop = Obj->ClassInfo().FindProp(Name);
  // Unknown or read-only properties are skipped without any message.
  if (prop == nullptr || !prop->Writable()) return;
  SetPropValue(Obj, *prop, Value);
}

void TRptXMLSerializer::SetPropValue(TPersistent* Obj, const TPropInfo& Prop, std::string_view Value) {
  switch (Prop.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar: {
      int64_t v;
      // Accepts INT32_MIN up to UINT32_MAX. Values above INT32_MAX wrap to their 32-bit signed
      // form: 4294967295 becomes -1, and 2147483648 becomes INT32_MIN.
      if (!ParseInt64(Value, v) || v < INT32_MIN || v > UINT32_MAX) throw Exception(NotInteger(Value));
      if (v > INT32_MAX) v = static_cast<int32_t>(static_cast<uint32_t>(v));  // a mask written unsigned
      SetOrdProp(*Obj, Prop, v);
      return;
    }
    case tkInt64: {
      int64_t v;
      if (!ParseInt64(Value, v)) throw Exception(NotInteger(Value));
      SetOrdProp(*Obj, Prop, v);
      return;
    }
    case tkEnumeration: {
      int64_t v;
      const size_t count = Prop.EnumType != nullptr ? Prop.EnumType->Names.size() : 0;
      // A decimal must be in [0, count). Anything else is looked up as a name. With no EnumType
      // the count is 0, so every decimal fails.
      if (ParseInt64(Value, v)) {
        if (v < 0 || static_cast<uint64_t>(v) >= count) throw Exception(InvalidValue(Obj, Prop, Value));
      } else {
        v = Prop.EnumType != nullptr ? Prop.EnumType->ValueOf(Value) : -1;
        if (v < 0) throw Exception(InvalidValue(Obj, Prop, Value));
      }
      SetOrdProp(*Obj, Prop, v);
      return;
    }
    case tkSet: {
      int64_t v;
      if (!ParseInt64(Value, v)) throw Exception(NotInteger(Value));
      const uint64_t mask = Prop.EnumType != nullptr ? Prop.EnumType->SetMask() : 0;
      const uint64_t bits = static_cast<uint64_t>(v) & 0xFFFFFFFFu;
      // The masked bits are stored before the check, so the valid part is kept even when an error
      // follows. With mask 7 and value 9, bit 1 is stored and the error is raised. A negative
      // value stores its low 32 bits and then fails.
      SetOrdProp(*Obj, Prop, static_cast<int64_t>(bits & mask));
      if ((bits & ~mask) != 0 || v < 0 || v > UINT32_MAX) throw Exception(InvalidValue(Obj, Prop, Value));
      return;
    }
    case tkFloat:
      SetFloatProp(*Obj, Prop, XMLStrToFloat(Value));
      return;
    case tkString:
      SetStrProp(*Obj, Prop, DecodeXMLText(Value));
      return;
    case tkVariant:
      SetVariantProp(*Obj, Prop, TVariant(DecodeXMLText(Value)));
      return;
    case tkClass:
      if (Prop.ClassType() != nullptr && ClassKindOf(*Prop.ClassType()) == ckComponent)
        AddFixup(Obj, &Prop, DecodeXMLText(Value));
      return;
    default:
      return;
  }
}

void TRptXMLSerializer::ReadPropData(std::string_view Value, TPersistent* Obj) {
  try {
    // The member stream is reused, so it is emptied first.
    FReaderStream->Clear();
    std::vector<uint8_t> bytes;
    bytes.reserve(Value.size() / 2);
    for (size_t i = 0; i + 1 < Value.size(); i += 2) {
      int hi = HexDigit(Value[i]), lo = HexDigit(Value[i + 1]);
      // Decoding stops at the first pair that is not hex. A trailing odd character is ignored.
      if (hi < 0 || lo < 0) break;
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    FReaderStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FReader->SetPosition(0);
    ActivateClassGroup();
    while (FReader->Position() < FReaderStream->Size()) FReader->ReadProperty(*Obj);
  } catch (const std::exception&) {
    // Binary property data that cannot be read is dropped silently.
  }
}

// ---------------------------------------------------------------------------
// Fix-ups

void TRptXMLSerializer::AddFixup(TPersistent* Obj, const TPropInfo* PropInfo, std::string Value) {
  FFixups.push_back(TRptFixupItem{Obj, PropInfo, std::move(Value)});
}

void TRptXMLSerializer::CopyFixupList(std::vector<TRptFixupItem>* FixList) const {
  if (FixList != nullptr) FixList->insert(FixList->end(), FFixups.begin(), FFixups.end());
}

void TRptXMLSerializer::ResolveFixups() {
  // The list is moved out so that FFixups is empty afterwards. Names that resolve to nothing are
  // dropped without a message. The clear() makes the moved-from vector definitely empty.
  std::vector<TRptFixupItem> pending = std::move(FFixups);
  FFixups.clear();
  for (const TRptFixupItem& f : pending) {
    if (SameNameIgnoringCase(f.Value, "nil")) {
      // A reference cleared against the ancestor's.
      try {
        SetObjectProp(*f.Obj, *f.PropInfo, nullptr);
      } catch (const Exception& e) {
        AddError(e.Message());
      }
      continue;
    }
    TComponent* found = nullptr;
    // The report's own FindObject is tried first, and the full-name search second.
    if (auto* ro = dynamic_cast<TRptComponent*>(FOwner)) found = ro->FindObject(f.Value);
    if (found == nullptr) found = FindComponentByFullName(FOwner, f.Value);
    if (found == nullptr) continue;
    // A component of the wrong class is reported and not assigned.
    if (f.PropInfo->ClassType() != nullptr && !found->InheritsFrom(*f.PropInfo->ClassType())) {
      AddError(InvalidValue(f.Obj, *f.PropInfo, f.Value));
      continue;
    }
    try {
      SetObjectProp(*f.Obj, *f.PropInfo, found);
    } catch (const Exception& e) {
      AddError(e.Message());
    }
  }
  // References collected by the reader from PropData are fixed after the XML ones, and then the
  // reference session opened by BeginReferences is closed.
  FReader->FixupReferences();
  FReader->EndReferences();
}

// ---------------------------------------------------------------------------
// Component trees

void TRptXMLSerializer::WriteObjectElement(TRptXMLItem& Item, TRptComponent* C, bool SaveChildren) {
  TPersistent* ancestor = nullptr;
  // The element is named "inherited" only when OnGetAncestor is set. The ancestor found here goes
  // only to WriteNestedProperties; ObjToXML looks it up again itself.
  if (C->IsAncestor() && OnGetAncestor) {
    OnGetAncestor(C->Name(), ancestor);
    Item.SetName("inherited");
  } else {
    Item.SetName(C->ClassName());
  }
  std::string text = ObjToXML(C, "", nullptr);
  // The top component and IgnoreName mode get no Name attribute. A reader without IgnoreName
  // matches the other elements to existing components by that Name.
  if (C == FOwner || FIgnoreName) Item.SetText(text);
  else Item.SetText("Name=\"" + C->Name() + "\"" + text);
  if (FHandleNestedProperties && (C->RptComponentStyle() & csHandlesNestedProperties))
    C->WriteNestedProperties(Item, ancestor);
  if (!SaveChildren) return;
  // Children are written depth-first, each as a child element.
  for (int i = 0; i < C->ObjectCount(); ++i) WriteObjectElement(*Item.Add(), C->Objects(i), true);
}

void TRptXMLSerializer::WriteRootComponent(TRptComponent* Root, bool SaveChildren, TRptXMLItem* XMLItem) {
  if (Root == nullptr) return;
  // FOwner defaults to the first root that is written or read.
  if (FOwner == nullptr) FOwner = Root;
  std::unique_ptr<TRptXMLDocument> doc;
  if (XMLItem == nullptr) {
    if (FStream == nullptr) throw Exception("No stream to write to");
    // A document of its own is built only when no item was given, and it is saved to the stream at
    // the end. The custom data goes after the children as an "RptCustomData" element.
    doc = std::make_unique<TRptXMLDocument>();
    doc->SetAutoIndent(true);
    XMLItem = doc->Root();
  }
  WriteObjectElement(*XMLItem, Root, SaveChildren);
  if (OnSaveCustomDataEvent) OnSaveCustomDataEvent(*XMLItem->Add("RptCustomData"));
  if (doc) doc->SaveToStream(*FStream);
}

void TRptXMLSerializer::ReadRootComponent(TRptComponent* Root, TRptXMLItem* XMLItem) {
  if (Root == nullptr) return;
  if (FOwner == nullptr) FOwner = Root;
  std::vector<TRptComponent*> loaded;
  std::unique_ptr<TRptXMLDocument> doc;
  if (XMLItem == nullptr) {
    if (FStream == nullptr) throw Exception("No stream to read from");
    doc = std::make_unique<TRptXMLDocument>();
    doc->LoadFromStream(*FStream);
    // The old-format flag comes from the document only when this call reads the stream itself.
    FOldFormat = doc->OldVersion();
    XMLItem = doc->Root();
  }
  FReader->SetRoot(FOwner);
  // The session is opened before any PropData is read, because the reader collects its references
  // during reading.
  FReader->BeginReferences();
  try {
    ReadObjectElement(*XMLItem, nullptr, Root, loaded);
    ResolveFixups();
  } catch (...) {
    // On failure, pending fix-ups are dropped. Every component touched so far still leaves the
    // loading state, and then the exception goes on.
    ClearFixups();
    FinishLoading(loaded);
    throw;
  }
  FinishLoading(loaded);
}

void TRptXMLSerializer::FinishLoading(std::vector<TRptComponent*>& LoadedList) {
  // Moved out so the caller's list ends empty. The report itself is not given Loaded().
  std::vector<TRptComponent*> list = std::move(LoadedList);
  LoadedList.clear();
  for (TRptComponent* c : list) {
    c->SetIsLoading(false);
    if (!c->IsReport()) c->Loaded();
  }
}

void TRptXMLSerializer::ReadObjectElement(TRptXMLItem& Item, TRptComponent* Parent, TRptComponent* Root,
                                          std::vector<TRptComponent*>& LoadedList) {
  if (SameNameIgnoringCase(Item.Name(), "RptCustomData")) {
    // The custom-data element goes to the callback and is never looked up as a class.
    if (OnGetCustomDataEvent) OnGetCustomDataEvent(Item);
    return;
  }
  ActivateClassGroup();
  const bool inherited = SameNameIgnoringCase(Item.Name(), "inherited");
  const TClassInfo* cls = nullptr;
  if (!inherited) {
    cls = GetClass(Item.Name());
    // Only report components can stand for elements of a template.
    if (cls == nullptr || !cls->InheritsFrom(TRptComponent::StaticClassInfo())) {
      AddError(std::string(kRptCantFindClassText) + " " + Item.Name());
      return;
    }
  }

  TRptComponent* obj = nullptr;
  if (Parent == nullptr) {
    // The top element maps onto Root, whatever class name it carries.
    obj = Root;
  } else {
    TRptComponent* found = nullptr;
    if (!FIgnoreName && FOwner != nullptr) {
      std::string name = Item.GetProp("Name");
      // An existing component with the element's Name is reused. A component of that name that is
      // not a report component ends this element with an error.
      TComponent* c = FOwner->FindComponent(name);
      if (c != nullptr) {
        found = dynamic_cast<TRptComponent*>(c);
        if (found == nullptr) {
          AddError("Invalid class typecast " + name);
          return;
        }
      }
    }
    if (found == nullptr) {
      // An "inherited" element with no matching component is skipped, children included, without a
      // message.
      if (inherited) return;
      std::unique_ptr<TPersistent> created = CreateInstance(*cls, Parent);
      auto* rc = dynamic_cast<TRptComponent*>(created.get());
      if (rc == nullptr) {
        AddError(std::string(kRptCantFindClassText) + " " + Item.Name());
        return;
      }
      // Ownership moves from created to Parent. When the cast fails, created still owns the object
      // and deletes it.
      created.release();
      Parent->InsertComponent(std::unique_ptr<TComponent>(rc));
      if (rc->Parent() == nullptr) rc->SetParent(Parent);
      obj = rc;
    } else {
      obj = found;
      if (inherited) {
        TRptComponent* old = obj->Parent();
        // The parent is cleared and set back to the same value, so SetParent runs again for the
        // existing component.
        obj->SetParent(nullptr);
        obj->SetParent(old);
      }
    }
  }

  // IsLoading is set before the attributes are applied. The find keeps each component in
  // LoadedList only once.
  obj->SetIsLoading(true);
  XMLToObj(Item.Text(), obj);
  if (std::find(LoadedList.begin(), LoadedList.end(), obj) == LoadedList.end()) LoadedList.push_back(obj);

  for (int i = 0; i < Item.Count(); ++i) {
    TRptXMLItem& child = *Item.Items(i);
    // A component that handles nested properties gets the first chance at each child. Only the
    // children it declines are read as components.
    if (FHandleNestedProperties && (obj->RptComponentStyle() & csHandlesNestedProperties) &&
        obj->ReadNestedProperty(child))
      continue;
    ReadObjectElement(child, obj, Root, LoadedList);
  }
}

// ---------------------------------------------------------------------------
// Single components

std::string TRptXMLSerializer::WriteComponentStr(TRptComponent* C, TPersistent* Ancestor) {
  // The attribute text begins with a space, so this gives "ClassName attr=...".
  return C->ClassName() + ObjToXML(C, "", Ancestor);
}

TRptComponent* TRptXMLSerializer::ReadComponentStr(TComponent* Root, std::string_view S, bool DontFixup) {
  ActivateClassGroup();
  FOwner = Root;
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  if (S.empty()) return nullptr;
  size_t sp = S.find(' ');
  std::string_view className = S.substr(0, sp);
  std::string_view text = sp == std::string_view::npos ? std::string_view() : S.substr(sp + 1);
  // FindClass raises for an unregistered name.
  const TClassInfo& cls = FindClass(className);
  if (!cls.InheritsFrom(TRptComponent::StaticClassInfo()))
    throw Exception("Class " + std::string(className) + " is not a report component");
  std::unique_ptr<TPersistent> created = CreateInstance(cls, Root);
  auto* obj = static_cast<TRptComponent*>(created.release());
  std::unique_ptr<TComponent> owned(obj);
  if (Root != nullptr) Root->InsertComponent(std::move(owned));
  else throw Exception("Cannot read a component without an owner");
  FReader->SetRoot(Root);
  FReader->BeginReferences();
  // Runs on success and on failure. DontFixup drops the queued references instead of resolving
  // them.
  auto finish = [&] {
    if (DontFixup) {
      FReader->EndReferences();
      ClearFixups();
    } else {
      ResolveFixups();
    }
    obj->SetIsLoading(false);
    if (!obj->IsReport()) obj->Loaded();
  };
  obj->SetIsLoading(true);
  try {
    XMLToObj(text, obj);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return obj;
}

void TRptXMLSerializer::WriteComponent(TRptComponent* C, TPersistent* Ancestor) {
  if (FStream == nullptr) throw Exception("No stream to write to");
  // A single empty element such as <TRptMemoView l="8"/>.
  std::string s = "<" + WriteComponentStr(C, Ancestor) + "/>";
  FStream->WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

TRptComponent* TRptXMLSerializer::ReadComponent(TComponent* Root) {
  if (FStream == nullptr) throw Exception("No stream to read from");
  TRptXMLItem item;
  {
    TRptXMLReader reader(*FStream);
    reader.ReadRootItem(item, true);
  }
  // Element name and attribute text are joined by a space into the form ReadComponentStr parses.
  return ReadComponentStr(Root, item.Name() + " " + item.Text(), false);
}

void TRptXMLSerializer::ReadPersistentStr(TComponent* Root, TPersistent* Obj, std::string_view S) {
  FReader->SetRoot(Root);
  FReader->BeginReferences();
  if (FOwner == nullptr) FOwner = Root;
  XMLToObj(S, Obj);
  // References are bound at once against FOwner, which is set to Root only when it was unset.
  ResolveFixups();
}

// ---------------------------------------------------------------------------
// Shared routines

std::string GetComponentFullName(TComponent* Root, TComponent* C) {
  if (C == nullptr) return "";
  TComponent* owner = C->Owner();
  auto* rroot = dynamic_cast<TRptComponent*>(Root);
  // For a report Root, components owned by the report's owner are also written by their plain
  // name.
  if (owner == nullptr || owner == Root ||
      (rroot != nullptr && rroot->IsReport() && Root != nullptr && owner == Root->Owner()))
    return C->Name();
  // A component counts as global when a global lookup by its name returns that very object.
  auto isGlobal = [](TComponent* x) { return x != nullptr && FindGlobalComponent(x->Name()) == x; };
  if (isGlobal(owner)) return owner->Name() + "." + C->Name();
  // For example, Edit1 owned by frame Frame1, which is owned by global form Form1, gives
  // "Form1.Frame1.Edit1". A component that fits none of these cases gets "", and its reference is
  // not written.
  if (isGlobal(owner->Owner())) return owner->Owner()->Name() + "." + owner->Name() + "." + C->Name();
  return "";
}

TComponent* FindComponentByFullName(TComponent* Owner, std::string_view Name) {
  size_t dot = Name.find('.');
  if (dot == std::string_view::npos) {
    TComponent* found = Owner != nullptr ? Owner->FindComponent(Name) : nullptr;
    auto* report = dynamic_cast<TRptComponent*>(Owner);
    // A plain name missing from a report is searched among the report owner's components.
    if (found == nullptr && report != nullptr && report->IsReport() && Owner->Owner() != nullptr)
      found = Owner->Owner()->FindComponent(Name);
    return found;
  }
  TComponent* form = FindGlobalComponent(Name.substr(0, dot));
  if (form == nullptr) return nullptr;
  // Only up to 255 characters after the first dot are used.
  std::string_view rest = Name.substr(dot + 1, 255);
  size_t dot2 = rest.find('.');
  if (dot2 == std::string_view::npos) return form->FindComponent(rest);
  TComponent* frame = form->FindComponent(rest.substr(0, dot2));
  // "A.B.C" finds frame B in form A, then C in that frame. C is everything after the second dot.
  return frame != nullptr ? frame->FindComponent(rest.substr(dot2 + 1)) : nullptr;
}

uint32_t StreamCRC32(TStream& Stream) {
  // The reflected CRC-32 table for polynomial 0xEDB88320 is built once, on first use.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Reads from offset 0 in 4 KiB chunks and restores the caller's position afterwards. An empty
  // stream gives 0.
  int64_t pos = Stream.Position();
  Stream.SetPosition(0);
  uint32_t crc = 0xFFFFFFFFu;
  uint8_t buf[4096];
  for (;;) {
    int64_t n = Stream.Read(buf, sizeof buf);
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) crc = table[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
  }
  Stream.SetPosition(pos);
  return crc ^ 0xFFFFFFFFu;
}

void WriteCollectionElement(TCollection& Collection, const std::string& Name, TRptXMLItem& ParentElement,
                            TCollection* AncestorCollection, TRptComponent* Component) {
  TRptXMLItem* element = ParentElement.Add(Name);
  // The component's own serializer is used when it has one. Otherwise a temporary one is made,
  // owned by the component's report, or by the component when there is no report.
  TRptXMLSerializer* s = Component != nullptr ? Component->XMLSerializer() : nullptr;
  std::unique_ptr<TRptXMLSerializer> temp;
  if (s == nullptr) {
    temp = std::make_unique<TRptXMLSerializer>();
    temp->SetOwner(Component != nullptr && Component->GetReport() != nullptr ? Component->GetReport() : Component);
    s = temp.get();
  }
  auto* rptCollection = dynamic_cast<TRptCollection*>(&Collection);
  auto* rptAncestor = dynamic_cast<TRptCollection*>(AncestorCollection);
  for (int i = 0; i < Collection.Count(); ++i) {
    TCollectionItem* item = Collection.Items(i);
    auto* ritem = dynamic_cast<TRptCollectionItem*>(item);
    TRptCollectionItem* ancestorItem = nullptr;
    // Ancestor items are matched by inherited name, not by index.
    if (rptCollection != nullptr && rptAncestor != nullptr && ritem != nullptr)
      ancestorItem = rptAncestor->FindByInheritedName(ritem->InheritedName());
    TRptXMLItem* child = element->Add("item");
    std::string text;
    if (ancestorItem != nullptr) text = "InheritedName=\"" + EncodeXMLText(ancestorItem->InheritedName()) + "\"";
    text += s->ObjToXML(item, "", ancestorItem);
    if (rptCollection != nullptr && ritem != nullptr && ritem->StoreUniqueName())
      text += " uin=\"" + std::to_string(ritem->UniqueIndex()) + "\"";
    child->SetText(text);
  }
}

void ReadCollectionElement(TCollection& Collection, TRptXMLItem& Element, TRptComponent* Component,
                           TCollection* AncestorCollection) {
  TRptXMLSerializer* s = Component != nullptr ? Component->XMLSerializer() : nullptr;
  std::unique_ptr<TRptXMLSerializer> temp;
  if (s == nullptr) {
    temp = std::make_unique<TRptXMLSerializer>();
    temp->SetOwner(Component != nullptr && Component->GetReport() != nullptr ? Component->GetReport() : Component);
    s = temp.get();
  }
  auto* rptCollection = dynamic_cast<TRptCollection*>(&Collection);
  const bool isAncestor = Component != nullptr && Component->IsAncestor();
  // A non-report collection of an ancestor component is emptied before items are appended.
  if (isAncestor && rptCollection == nullptr) Collection.Clear();
  for (int i = 0; i < Element.Count(); ++i) {
    TRptXMLItem& child = *Element.Items(i);
    if (!SameNameIgnoringCase(child.Name(), "item")) continue;
    // In an ancestor component, an item with an InheritedName updates the matching existing item
    // and marks it inherited. If no item matches, it is skipped.
    if (isAncestor && rptCollection != nullptr) {
      std::string inheritedName = child.GetProp("InheritedName");
      if (!inheritedName.empty()) {
        if (TRptCollectionItem* item = rptCollection->FindByInheritedName(inheritedName)) {
          s->XMLToObj(child.Text(), item);
          item->SetIsInherited(true);
        }
        continue;
      }
    }
    // Any other item is appended as a new collection item.
    TCollectionItem* item = Collection.Add();
    s->XMLToObj(child.Text(), item);
    auto* ritem = dynamic_cast<TRptCollectionItem*>(item);
    if (rptCollection != nullptr && ritem != nullptr && ritem->StoreUniqueName() && child.PropExists("uin")) {
      int64_t uin;
      std::string text = child.GetProp("uin");
      // "uin" must parse and fit an int; otherwise the item keeps its index and a message is
      // recorded.
      if (ParseInt64(text, uin) && uin >= INT32_MIN && uin <= INT32_MAX) ritem->SetUniqueIndex(static_cast<int>(uin));
      else s->AddError(NotInteger(text));
    }
  }
}

}  // namespace quire
