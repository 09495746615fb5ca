// The streamable classes: TPersistent (anything with published properties),
// TComponent (a named object that owns other components), TStrings (a list
// of text lines) and TCollection / TCollectionItem (an owned list of items
// of one class).
//
// Every class that takes part in streaming declares QUIRE_PERSISTENT(Class)
// in its body and defines Class::StaticClassInfo() with a TClassBuilder
// (platform/class_registry.h).  ClassInfo() then gives an object's actual
// class, from which the serializer finds its published properties.
//
// Ownership: a component owns the components inserted into it
// (InsertComponent) and frees them, last inserted first, when it is
// destroyed.  A collection owns its items.  A string list owns its lines.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/exceptions.h"
#include "platform/type_info.h"

namespace quire {

class TFiler;
class TComponent;

// Declares the class-information members of a streamable class.
#define QUIRE_PERSISTENT(Class)                                                  \
public:                                                                          \
  static const ::quire::TClassInfo& StaticClassInfo();                          \
  const ::quire::TClassInfo& ClassInfo() const override { return StaticClassInfo(); } \
                                                                                 \
private:

class TPersistent {
public:
  TPersistent() = default;
  virtual ~TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo().Name; }
  bool InheritsFrom(const TClassInfo& Class) const { return ClassInfo().InheritsFrom(Class); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClassInfo());
  }

  // Declares the object's own (non-published) binary properties to a filer
  // (see platform/property_filer.h).  The default declares none.
  virtual void DefineProperties(TFiler& Filer);
};

// What a property declared with class Class holds: a component reference, a
// string list, a collection or a nested persistent object.
TClassKind ClassKindOf(const TClassInfo& Class);

enum TOperation : uint8_t { opInsert, opRemove };

// Component style flags.
enum : uint32_t {
  csInheritable = 1,
  csCheckPropAvail = 2,
  csSubComponent = 4,  // owned by another object and streamed with it
  csTransient = 8,
};

class TComponent : public TPersistent {
  QUIRE_PERSISTENT(TComponent)

public:
  // AOwner is recorded as the intended owner; ownership itself passes with
  // AOwner->InsertComponent.
  explicit TComponent(TComponent* AOwner = nullptr) : FOwner(AOwner) {}
  ~TComponent() override;

  const std::string& Name() const { return FName; }
  // Raises Exception "'<name>' is not a valid component name" for names
  // that are not identifiers (letters, digits, '_', not starting with a
  // digit; empty allowed), and "A component named <name> already exists"
  // when another component of the same owner has the name (ignoring ASCII
  // case).
  virtual void SetName(const std::string& NewName);
  TComponent* Owner() const { return FOwner; }
  // The component's top-level owner's kind: forms and data modules are the
  // components registered with RegisterGlobalComponent.
  uint32_t ComponentStyle() const { return FComponentStyle; }
  void SetComponentStyle(uint32_t Value) { FComponentStyle = Value; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  // Takes AComponent over; returns it.  A descendant may route new
  // components elsewhere (it must then return where it put it).
  virtual TComponent* InsertComponent(std::unique_ptr<TComponent> AComponent);
  // Hands an owned component back to the caller (null when not owned here).
  std::unique_ptr<TComponent> RemoveComponent(TComponent* AComponent);
  // An owned component by name, ignoring ASCII case; null when none.
  TComponent* FindComponent(std::string_view AName) const;

  // Called after the component was read from a stream.
  virtual void Loaded() {}

  // Removal notices, so that references are cleared before the object they
  // point to goes away.  Notification is called on a component's owner when
  // the component is inserted or removed, and on every component that asked
  // for it with FreeNotification when the component is destroyed (a setter
  // that stores a reference to another component asks).  Overrides clear
  // their references to AComponent on opRemove and call the inherited one.
  // Notices are not passed on to the owner's other components, which keeps
  // freeing a large report linear.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Asks for a notice when AComponent is destroyed (and tells AComponent
  // the same about this one).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

private:
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  TComponent* FOwner;
  uint32_t FComponentStyle = csInheritable;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  // Owned components by upper-cased name, for FindComponent.
  std::unordered_map<std::string, TComponent*> FNameIndex;
};

// A list of text lines.
class TStrings : public TPersistent {
  QUIRE_PERSISTENT(TStrings)

public:
  TStrings() = default;
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int Index) const;
  void Add(std::string S) { FItems.push_back(std::move(S)); }
  void Clear() { FItems.clear(); }
  // The lines, each followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(std::string_view Value);
  void Assign(const TStrings& Source) { FItems = Source.FItems; }
  bool operator==(const TStrings& Other) const { return FItems == Other.FItems; }

private:
  std::vector<std::string> FItems;
};

class TCollection;

class TCollectionItem : public TPersistent {
  QUIRE_PERSISTENT(TCollectionItem)

public:
  TCollectionItem() = default;
  TCollection* Collection() const { return FCollection; }
  int Index() const;

private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
};

class TCollection : public TPersistent {
  QUIRE_PERSISTENT(TCollection)

public:
  // ItemClass must descend from TCollectionItem and be creatable.
  explicit TCollection(const TClassInfo& ItemClass);
  ~TCollection() override;

  const TClassInfo& ItemClass() const { return *FItemClass; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Items(int Index) const;
  // Creates an item of ItemClass at the end.
  virtual TCollectionItem* Add();
  void Delete(int Index);
  void Clear();
  int IndexOf(const TCollectionItem* Item) const;

private:
  const TClassInfo* FItemClass;
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

}  // namespace quire
