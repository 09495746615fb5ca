/*
 * Implements the streamable base classes: component ownership with a case-insensitive name lookup,
 * free notifications between components, a list of text lines with line-break conversion, and
 * collections that create their items through their item class's factory. A component keeps
 * FComponents (ownership and order) and FNameIndex (upper-cased names) in step, so every insert,
 * rename, removal and destruction updates both. Free-notification links are kept two-way, so
 * whichever component is destroyed first can unlink itself from the one that remains.
 */
#include "platform/persistent.h"

#include <algorithm>

#include "platform/class_registry.h"

namespace quire {

namespace {

// Only ASCII a-z are upper-cased, by subtracting 32, so "btnOk" and "BTNOK" share a key while
// bytes outside that range keep their case.
std::string NameKey(std::string_view s) {
  std::string k(s);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

bool IsValidIdent(std::string_view s) {
  // An empty name is valid, so a component can stay unnamed. Otherwise the first character must be
  // a letter or '_', and digits may follow: "_a1" passes, "1a" fails.
  if (s.empty()) return true;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TPersistent";
    return i;
  }();
  return info;
}

void TPersistent::DefineProperties(TFiler&) {}

// The tests run in a fixed order, and a class that descends from none of the three counts as a
// plain persistent object.
TClassKind ClassKindOf(const TClassInfo& Class) {
  if (Class.InheritsFrom(TComponent::StaticClassInfo())) return ckComponent;
  if (Class.InheritsFrom(TStrings::StaticClassInfo())) return ckStrings;
  if (Class.InheritsFrom(TCollection::StaticClassInfo())) return ckCollection;
  return ckPersistent;
}

// ---------------------------------------------------------------------------

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TComponent, TPersistent>("TComponent").String("Name", &TComponent::Name, &TComponent::SetName).Stored(false).Build();
  return info;
}

TComponent::~TComponent() {
  // Owned components go last first; each announces its destruction to the
  // components that asked (FreeNotification) before it is freed.
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    FComponents.pop_back();
    // The index entry is dropped before the child is freed, so FindComponent never returns a freed
    // pointer.
    FNameIndex.erase(NameKey(last->FName));
    last->FOwner = nullptr;
    last.reset();
  }
  // The list is moved out before the loop because each Notification override may call
  // RemoveFreeNotification, which edits this component's own list.
  std::vector<TComponent*> notifies = std::move(FFreeNotifies);
  FFreeNotifies.clear();
  for (TComponent* other : notifies) {
    auto& list = other->FFreeNotifies;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    other->Notification(this, opRemove);
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) RemoveFreeNotification(AComponent);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  // Null and self are ignored. Each side adds the other only if it is not already listed, so
  // calling this again creates no duplicates.
  if (AComponent == nullptr || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& other = AComponent->FFreeNotifies;
  if (std::find(other.begin(), other.end(), this) == other.end()) other.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  // Both directions are unlinked; with a null argument, only this component's own list is
  // searched.
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
  if (AComponent != nullptr) {
    auto& other = AComponent->FFreeNotifies;
    other.erase(std::remove(other.begin(), other.end(), this), other.end());
  }
}


void TComponent::SetName(const std::string& NewName) {
  // An unchanged name returns before validation.
  if (NewName == FName) return;
  if (!IsValidIdent(NewName)) throw Exception("'" + NewName + "' is not a valid component name");
  // The clash check ignores case, and FindComponent finds this component itself, so renaming
  // "Edit1" to "EDIT1" is allowed.
  if (FOwner != nullptr && !NewName.empty()) {
    TComponent* other = FOwner->FindComponent(NewName);
    if (other != nullptr && other != this) throw Exception("A component named " + NewName + " already exists");
  }
  if (FOwner != nullptr) {
    auto it = FOwner->FNameIndex.find(NameKey(FName));
    // The old key is erased only while it still points to this component. An empty new name leaves
    // the component out of the index.
    if (it != FOwner->FNameIndex.end() && it->second == this) FOwner->FNameIndex.erase(it);
    if (!NewName.empty()) FOwner->FNameIndex[NameKey(NewName)] = this;
  }
  FName = NewName;
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<size_t>(Index)].get();
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> AComponent) {
  if (!AComponent) throw Exception("Cannot insert a nil component");
  // The clash check runs before ownership changes; on a throw, the component, passed by value, is
  // destroyed with the argument.
  if (!AComponent->FName.empty()) {
    TComponent* other = FindComponent(AComponent->FName);
    if (other != nullptr) throw Exception("A component named " + AComponent->FName + " already exists");
  }
  AComponent->FOwner = this;
  if (!AComponent->FName.empty()) FNameIndex[NameKey(AComponent->FName)] = AComponent.get();
  FComponents.push_back(std::move(AComponent));
  TComponent* added = FComponents.back().get();
  // The owner is notified only after the child is listed and indexed.
  Notification(added, opInsert);
  return added;
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* AComponent) {
  // The search is linear; a component that is not owned here gets null back and nothing changes.
  for (size_t i = 0; i < FComponents.size(); ++i) {
    if (FComponents[i].get() == AComponent) {
      std::unique_ptr<TComponent> c = std::move(FComponents[i]);
      FComponents.erase(FComponents.begin() + static_cast<std::ptrdiff_t>(i));
      auto it = FNameIndex.find(NameKey(c->FName));
      if (it != FNameIndex.end() && it->second == c.get()) FNameIndex.erase(it);
      c->FOwner = nullptr;
      Notification(c.get(), opRemove);
      return c;
    }
  }
  return nullptr;
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  auto it = FNameIndex.find(NameKey(AName));
  return it != FNameIndex.end() ? it->second : nullptr;
}

// ---------------------------------------------------------------------------

const TClassInfo& TStrings::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TStrings, TPersistent>("TStrings").Build();
  return info;
}

const std::string& TStrings::Strings(int Index) const {
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

std::string TStrings::Text() const {
  // An empty list gives an empty string.
  std::string s;
  for (const auto& line : FItems) {
    s += line;
    s += "\r\n";
  }
  return s;
}

// For example, "a\r\nb\rc\n" becomes a, b and c, and "a\n\nb" keeps an empty middle line; each
// break is consumed as one unit, CR LF included.
void TStrings::SetText(std::string_view Value) {
  FItems.clear();
  size_t i = 0;
  while (i < Value.size()) {
    size_t j = i;
    while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
    FItems.emplace_back(Value.substr(i, j - i));
    if (j < Value.size() && Value[j] == '\r') {
      ++j;
      if (j < Value.size() && Value[j] == '\n') ++j;
    } else if (j < Value.size()) {
      ++j;  // '\n'
    }
    i = j;
  }
}

// ---------------------------------------------------------------------------

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TCollectionItem, TPersistent>("TCollectionItem").Build();
  return info;
}

// IndexOf is a linear search; an item outside any collection gives -1.
int TCollectionItem::Index() const { return FCollection != nullptr ? FCollection->IndexOf(this) : -1; }

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TCollection, TPersistent>("TCollection").Abstract().Build();
  return info;
}

TCollection::TCollection(const TClassInfo& ItemClass) : FItemClass(&ItemClass) {
  // Rejecting a class without a factory here lets Add call Factory without checking for one.
  if (!ItemClass.InheritsFrom(TCollectionItem::StaticClassInfo()) || !ItemClass.Factory)
    throw Exception("Invalid collection item class " + ItemClass.Name);
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

TCollectionItem* TCollection::Add() {
  std::unique_ptr<TPersistent> obj = FItemClass->Factory(nullptr);
  // If the factory makes something that is not an item, obj still owns it and frees it when the
  // exception propagates.
  if (dynamic_cast<TCollectionItem*>(obj.get()) == nullptr) throw Exception("Invalid class typecast");
  FItems.push_back(std::unique_ptr<TCollectionItem>(static_cast<TCollectionItem*>(obj.release())));
  FItems.back()->FCollection = this;
  return FItems.back().get();
}

void TCollection::Delete(int Index) {
  // Items is called only for its bounds check, so a bad index throws before anything is erased.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
}

void TCollection::Clear() { FItems.clear(); }

int TCollection::IndexOf(const TCollectionItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return static_cast<int>(i);
  return -1;
}

}  // namespace quire
