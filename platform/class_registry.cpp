/*
 * Keeps two process-wide lists in function-local statics: registered class information, searched
 * linearly by ASCII case-insensitive name, and global components. Registering a name already
 * present overwrites that slot, so each name has one entry; FindClass and CreateInstance add
 * exceptions on top of GetClass and the class's factory.
 */
#include "platform/class_registry.h"

#include <algorithm>

namespace quire {

namespace {

std::vector<const TClassInfo*>& Classes() {
  static std::vector<const TClassInfo*> list;
  return list;
}

std::vector<TComponent*>& GlobalComponents() {
  static std::vector<TComponent*> list;
  return list;
}

}  // namespace

void RegisterClass(const TClassInfo& Class) {
  for (auto& c : Classes()) {
    // A matching name is replaced in place, keeping its slot; registering the same object again
    // just rewrites its own pointer.
    if (SameNameIgnoringCase(c->Name, Class.Name)) {
      c = &Class;
      return;
    }
  }
  Classes().push_back(&Class);
}

void UnregisterClass(const TClassInfo& Class) {
  auto& list = Classes();
  // Removes by address, so a different class registered under the same name stays.
  list.erase(std::remove(list.begin(), list.end(), &Class), list.end());
}

const TClassInfo* GetClass(std::string_view Name) {
  for (const TClassInfo* c : Classes())
    if (SameNameIgnoringCase(c->Name, Name)) return c;
  return nullptr;
}

const TClassInfo& FindClass(std::string_view Name) {
  const TClassInfo* c = GetClass(Name);
  if (c == nullptr) throw EClassNotFound("Class " + std::string(Name) + " not found");
  return *c;
}

void ActivateClassGroup() {}

std::unique_ptr<TPersistent> CreateInstance(const TClassInfo& Class, TComponent* Owner) {
  if (!Class.Factory) throw Exception("Cannot create an instance of " + Class.Name);
  std::unique_ptr<TPersistent> obj = Class.Factory(Owner);
  // A factory that yields null is refused like a missing one.
  if (!obj) throw Exception("Cannot create an instance of " + Class.Name);
  return obj;
}

void RegisterGlobalComponent(TComponent* Component) {
  auto& list = GlobalComponents();
  // Null and repeated components are skipped.
  if (Component != nullptr && std::find(list.begin(), list.end(), Component) == list.end()) list.push_back(Component);
}

void UnregisterGlobalComponent(TComponent* Component) {
  auto& list = GlobalComponents();
  list.erase(std::remove(list.begin(), list.end(), Component), list.end());
}

TComponent* FindGlobalComponent(std::string_view Name) {
  for (TComponent* c : GlobalComponents())
    if (SameNameIgnoringCase(c->Name(), Name)) return c;
  return nullptr;
}

}  // namespace quire
