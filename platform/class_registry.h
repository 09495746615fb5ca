// Building class information, and the process-wide class registry.
//
// TClassBuilder<T, Base> writes a class's TClassInfo in a few lines: it
// starts from Base's published properties and appends T's own in the order
// they are declared.  Accessors are T's member functions; a setter of
// nullptr makes a read-only property.  The class gets a factory when T can
// be constructed from a TComponent* owner or by default.
//
//   const TClassInfo& TRptFrame::StaticClassInfo() {
//     static const TClassInfo info =
//         TClassBuilder<TRptFrame, TPersistent>("TRptFrame")
//             .Enum("Typ", FrameTypeInfo(), &TRptFrame::Typ, &TRptFrame::SetTyp, ftNone)
//             .Float("Width", &TRptFrame::Width, &TRptFrame::SetWidth)
//             .Boolean("Shadow", &TRptFrame::Shadow, &TRptFrame::SetShadow, false)
//             .Stored(&TRptFrame::IsShadowStored)
//             .Build();
//     return info;
//   }
//   ...
//   RegisterClass(TRptFrame::StaticClassInfo());
//
// Kinds and the accessor types they take (getter / setter argument):
//   Integer, Int64, Char   any integral type
//   Boolean                bool (an enumeration False, True)
//   Enum                   an enumeration type, with its TEnumInfo
//   Set                    an unsigned bit mask, with the element TEnumInfo
//   Float                  double
//   String                 std::string (UTF-8)
//   Variant                TVariant
//   Object                 C* for a class C with StaticClassInfo(); the
//                          declared class is C
//
// The registry maps class names (ASCII case-insensitive) to class
// information.  It and the global component list are process-wide and not
// thread-safe: register classes at start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/type_info.h"

namespace quire {

// A class that is not registered.
class EClassNotFound : public Exception {
public:
  using Exception::Exception;
};

// Adds Class to the registry (again registering the same class does
// nothing; another class of the same name replaces it).
void RegisterClass(const TClassInfo& Class);
void UnregisterClass(const TClassInfo& Class);
// Raises EClassNotFound "Class <name> not found".
const TClassInfo& FindClass(std::string_view Name);
// Null when the class is not registered.
const TClassInfo* GetClass(std::string_view Name);
// Makes the control classes findable; the registry has a single group, so
// this does nothing but is called where lookups of control classes follow.
void ActivateClassGroup();

// Creates an instance of Class with Owner as owner argument (the object is
// not yet inserted into Owner).  Raises Exception "Cannot create an instance
// of <name>" for classes without a factory.
std::unique_ptr<TPersistent> CreateInstance(const TClassInfo& Class, TComponent* Owner);

// Top-level components (forms, data modules) findable by name from anywhere.
void RegisterGlobalComponent(TComponent* Component);
void UnregisterGlobalComponent(TComponent* Component);
TComponent* FindGlobalComponent(std::string_view Name);

template <class T, class Base>
class TClassBuilder {
  static_assert(std::is_base_of_v<TPersistent, T>, "streamable classes derive from TPersistent");

public:
  explicit TClassBuilder(std::string Name) {
    FInfo.Name = std::move(Name);
    if constexpr (!std::is_void_v<Base>) {
      FInfo.Parent = &Base::StaticClassInfo();
      for (const auto& p : FInfo.Parent->Properties) FInfo.Properties.push_back(std::make_unique<TPropInfo>(*p));
    }
    if constexpr (std::is_abstract_v<T>) {
    } else if constexpr (std::is_constructible_v<T, TComponent*>) {
      FInfo.Factory = [](TComponent* Owner) -> std::unique_ptr<TPersistent> { return std::make_unique<T>(Owner); };
    } else if constexpr (std::is_default_constructible_v<T>) {
      FInfo.Factory = [](TComponent*) -> std::unique_ptr<TPersistent> { return std::make_unique<T>(); };
    }
  }

  template <class G, class S>
  TClassBuilder& Integer(std::string Name, G Get, S Set, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkInteger, nullptr, Get, Set, Default);
  }
  template <class G, class S>
  TClassBuilder& Int64(std::string Name, G Get, S Set, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkInt64, nullptr, Get, Set, Default);
  }
  template <class G, class S>
  TClassBuilder& Char(std::string Name, G Get, S Set, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkChar, nullptr, Get, Set, Default);
  }
  template <class G, class S>
  TClassBuilder& Boolean(std::string Name, G Get, S Set, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkEnumeration, &BooleanEnumInfo(), Get, Set, Default);
  }
  template <class G, class S>
  TClassBuilder& Enum(std::string Name, const TEnumInfo& Type, G Get, S Set, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkEnumeration, &Type, Get, Set, Default);
  }
  template <class G, class S>
  TClassBuilder& Set(std::string Name, const TEnumInfo& Type, G Get, S Set_, int64_t Default = NoDefault) {
    return Ordinal(std::move(Name), tkSet, &Type, Get, Set_, Default);
  }

  template <class G, class S>
  TClassBuilder& Float(std::string Name, G Get, S Set) {
    TPropInfo& p = NewProp(std::move(Name), tkFloat);
    p.GetFloat = [Get](TPersistent& o) { return static_cast<double>(std::invoke(Get, Cast(o))); };
    if constexpr (!std::is_null_pointer_v<S>) p.SetFloat = [Set](TPersistent& o, double v) { std::invoke(Set, Cast(o), v); };
    return *this;
  }

  template <class G, class S>
  TClassBuilder& String(std::string Name, G Get, S Set) {
    TPropInfo& p = NewProp(std::move(Name), tkString);
    p.GetStr = [Get](TPersistent& o) { return std::string(std::invoke(Get, Cast(o))); };
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetStr = [Set](TPersistent& o, const std::string& v) { std::invoke(Set, Cast(o), v); };
    return *this;
  }

  template <class G, class S>
  TClassBuilder& Variant(std::string Name, G Get, S Set) {
    TPropInfo& p = NewProp(std::move(Name), tkVariant);
    p.GetVariant = [Get](TPersistent& o) { return TVariant(std::invoke(Get, Cast(o))); };
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetVariant = [Set](TPersistent& o, const TVariant& v) { std::invoke(Set, Cast(o), v); };
    return *this;
  }

  // The declared class is the one the getter returns a pointer to.  The
  // setter refuses objects of other classes (Exception "Invalid class
  // typecast").
  template <class G, class S>
  TClassBuilder& Object(std::string Name, G Get, S Set) {
    using C = std::remove_cv_t<std::remove_pointer_t<std::invoke_result_t<G, T&>>>;
    TPropInfo& p = NewProp(std::move(Name), tkClass);
    p.ClassTypeFn = &C::StaticClassInfo;
    p.GetObject = [Get](TPersistent& o) -> TPersistent* { return std::invoke(Get, Cast(o)); };
    if constexpr (!std::is_null_pointer_v<S>)
      p.SetObject = [Set](TPersistent& o, TPersistent* v) {
        C* c = nullptr;
        if (v != nullptr && (c = dynamic_cast<C*>(v)) == nullptr) throw Exception("Invalid class typecast");
        std::invoke(Set, Cast(o), c);
      };
    return *this;
  }

  // The stored rule of the property added last: a constant or a member
  // function of T returning bool.
  TClassBuilder& Stored(bool Value) {
    Last().Stored = [Value](TPersistent&) { return Value; };
    return *this;
  }
  template <class F>
  TClassBuilder& Stored(F Fn) {
    Last().Stored = [Fn](TPersistent& o) { return static_cast<bool>(std::invoke(Fn, Cast(o))); };
    return *this;
  }

  // No instances are created by name (the class is abstract for streaming).
  TClassBuilder& Abstract() {
    FInfo.Factory = nullptr;
    return *this;
  }

  TClassInfo Build() {
    for (size_t i = 0; i < FInfo.Properties.size(); ++i) FInfo.Properties[i]->Index = static_cast<int>(i);
    return std::move(FInfo);
  }

private:
  static T& Cast(TPersistent& o) {
    T* t = dynamic_cast<T*>(&o);
    if (t == nullptr) throw Exception("Invalid class typecast");
    return *t;
  }

  TPropInfo& NewProp(std::string Name, TTypeKind Kind) {
    auto p = std::make_unique<TPropInfo>();
    p->Name = std::move(Name);
    p->Kind = Kind;
    // A redeclared property keeps its base class's place.
    for (auto& q : FInfo.Properties) {
      if (SameNameIgnoringCase(q->Name, p->Name)) {
        q = std::move(p);
        FLast = q.get();
        return *q;
      }
    }
    FInfo.Properties.push_back(std::move(p));
    FLast = FInfo.Properties.back().get();
    return *FLast;
  }

  TPropInfo& Last() {
    if (FLast == nullptr) throw Exception("Stored without a property");
    return *FLast;
  }

  template <class G, class S>
  TClassBuilder& Ordinal(std::string Name, TTypeKind Kind, const TEnumInfo* Type, G Get, S Set, int64_t Default) {
    TPropInfo& p = NewProp(std::move(Name), Kind);
    p.EnumType = Type;
    p.Default = Default;

    p.GetOrd = [Get](TPersistent& o) { return static_cast<int64_t>(std::invoke(Get, Cast(o))); };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.SetOrd = [Set](TPersistent& o, int64_t v) {
        using Arg = std::remove_cvref_t<typename SetterArg<S>::type>;
        std::invoke(Set, Cast(o), static_cast<Arg>(v));
      };
    }
    return *this;
  }

  template <class S>
  struct SetterArg;
  template <class C, class A>
  struct SetterArg<void (C::*)(A)> {
    using type = A;
  };

  TClassInfo FInfo;
  TPropInfo* FLast = nullptr;
};

}  // namespace quire
