// Run-time property information: what the object serializer knows about a
// class without knowing the class.
//
// A class that takes part in streaming derives from TPersistent and has a
// TClassInfo, built once by a TClassBuilder (see platform/class_registry.h
// for registering it by name):
//
//   const TClassInfo& TFont::StaticClassInfo() {
//     static const TClassInfo info = TClassBuilder<TFont, TPersistent>("TFont")
//         .String("Name", &TFont::Name, &TFont::SetName)
//         .Integer("Size", &TFont::Size, &TFont::SetSize, 10)
//         .Enum("Pitch", TPitchType(), &TFont::Pitch, &TFont::SetPitch, fpDefault)
//         .Build();
//     return info;
//   }
//
// The published properties of a class are its base class's properties
// first, then its own in declaration order; a property that a descendant
// declares again under the same name (compared ignoring ASCII case) keeps the
// base class's place and takes the descendant's definition.
//
// Property kinds and how their values travel (typed access below):
//   tkInteger, tkChar, tkWChar,
//   tkEnumeration, tkSet        ordinal (int64): GetOrdProp / SetOrdProp
//   tkInt64                     ordinal (int64)
//   tkFloat                     double: GetFloatProp / SetFloatProp
//   tkString                    UTF-8 text: GetStrProp / SetStrProp
//   tkVariant                   TVariant: GetVariantProp / SetVariantProp
//   tkClass                     an object (TPersistent*): GetObjectProp /
//                               SetObjectProp; the declared class tells a
//                               reference to a component, a string list, a
//                               collection and a nested persistent object
//                               apart (ClassKindOf)
//
// Strings are UTF-8 throughout.  Nothing here is thread-safe to build, but a
// built TClassInfo is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace quire {

class TPersistent;
class TComponent;
class TFiler;
struct TClassInfo;

// ---------------------------------------------------------------------------
// Number texts of property values.

// General float format with 15 significant digits and '.' as the decimal
// separator whatever the process format settings; exponents as "1E20",
// "1.5E-7"; "NAN", "INF", "-INF" for the non-finite values.
std::string FloatToPropText(double Value);

// Parses a float written by FloatToPropText, accepting ',' as well as '.' as
// the decimal separator and ignoring spaces.  Returns false for anything
// else.
bool PropTextToFloat(std::string_view Text, double& Value);

// ---------------------------------------------------------------------------
// Type information.

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkVariant,
  tkInt64,
};

// The ordinal default of a property declared without one.
inline constexpr int64_t NoDefault = INT64_MIN;

// An enumeration: its value names in ordinal order (0, 1, ...).  A set type
// refers to the enumeration of its elements; its valid bits are the low
// Names.size() bits.
struct TEnumInfo {
  std::string Name;
  std::vector<std::string> Names;

  // The name of an ordinal, or the empty string when out of range.
  std::string NameOf(int64_t Ordinal) const;
  // The ordinal of a name (ASCII case-insensitive), or -1.
  int64_t ValueOf(std::string_view Name) const;
  // The mask of a set over this enumeration's values.
  uint64_t SetMask() const;
};

// The enumeration every Boolean property uses: False, True.
const TEnumInfo& BooleanEnumInfo();

// What kind of object a class-typed property holds, decided by the declared
// class (see ClassKindOf in platform/persistent.h).
enum TClassKind : uint8_t {
  ckPersistent,  // a nested object: its properties travel with a dotted prefix
  ckComponent,   // a component: a reference stored by name
  ckStrings,     // a string list: its text as one attribute
  ckCollection,  // a collection of items
};

// One published property.  The accessors take the object as TPersistent&;
// the builder wraps typed member functions and checks the object's class
// before the call, so an accessor never sees an object of another class.
struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkUnknown;
  const TEnumInfo* EnumType = nullptr;        // tkEnumeration, tkSet
  // tkClass: the declared class, looked up when asked for (so that a class
  // may have properties of its own class).
  const TClassInfo& (*ClassTypeFn)() = nullptr;
  int64_t Default = NoDefault;                // ordinal kinds
  int Index = 0;                              // position in the class's list

  std::function<int64_t(TPersistent&)> GetOrd;
  std::function<void(TPersistent&, int64_t)> SetOrd;
  std::function<double(TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  std::function<std::string(TPersistent&)> GetStr;
  std::function<void(TPersistent&, const std::string&)> SetStr;
  std::function<TVariant(TPersistent&)> GetVariant;
  std::function<void(TPersistent&, const TVariant&)> SetVariant;
  std::function<TPersistent*(TPersistent&)> GetObject;
  std::function<void(TPersistent&, TPersistent*)> SetObject;
  // The stored rule; an empty function means "always stored".
  std::function<bool(TPersistent&)> Stored;

  // The declared class of a tkClass property, else null.
  const TClassInfo* ClassType() const { return ClassTypeFn != nullptr ? &ClassTypeFn() : nullptr; }
  // Whether the property can be assigned (it has a setter of its kind).
  bool Writable() const;
  // Whether the stored rule holds for Obj.
  bool IsStored(TPersistent& Obj) const;
};

// Type information of one class.
struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  // Creates an instance with the given owner (may be null); empty for
  // abstract classes.  The owner argument is what components take; other
  // persistent classes ignore it.
  std::function<std::unique_ptr<TPersistent>(TComponent* Owner)> Factory;
  // All published properties, base class's first (see the head comment).
  std::vector<std::unique_ptr<TPropInfo>> Properties;

  bool InheritsFrom(const TClassInfo& Base) const;
  // A property by name, ignoring ASCII case; null when there is none.
  const TPropInfo* FindProp(std::string_view PropName) const;
};

// Typed access by property; they raise Exception when the property's kind
// does not match or it has no accessor of that kind.
int64_t GetOrdProp(TPersistent& Obj, const TPropInfo& Prop);
void SetOrdProp(TPersistent& Obj, const TPropInfo& Prop, int64_t Value);
double GetFloatProp(TPersistent& Obj, const TPropInfo& Prop);
void SetFloatProp(TPersistent& Obj, const TPropInfo& Prop, double Value);
std::string GetStrProp(TPersistent& Obj, const TPropInfo& Prop);
void SetStrProp(TPersistent& Obj, const TPropInfo& Prop, const std::string& Value);
TVariant GetVariantProp(TPersistent& Obj, const TPropInfo& Prop);
void SetVariantProp(TPersistent& Obj, const TPropInfo& Prop, const TVariant& Value);
TPersistent* GetObjectProp(TPersistent& Obj, const TPropInfo& Prop);
void SetObjectProp(TPersistent& Obj, const TPropInfo& Prop, TPersistent* Value);

// An enumeration property's value as its name and back.  GetEnumValue
// returns -1 for an unknown name.
std::string GetEnumName(const TEnumInfo& Type, int64_t Value);
int64_t GetEnumValue(const TEnumInfo& Type, std::string_view Name);

// Compares two names ignoring ASCII case (other bytes must be equal).
bool SameNameIgnoringCase(std::string_view A, std::string_view B);

}  // namespace quire
