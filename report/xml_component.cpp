/*
 * Implements the report component tree and the report collections. Components keep a parent
 * pointer and an ordered child list, and SetParent and the destructor keep both directions
 * consistent. InsertComponent hands ownership to the report found by GetReport. FindObject
 * searches by name within that report's tree, and collections give new items unique indexes and
 * find items by inherited name.
 */
#include "report/xml_component.h"

#include <algorithm>

#include "platform/class_registry.h"

namespace quire {

const TClassInfo& TRptComponent::StaticClassInfo() {
  // Built once, on the first call, and shared by every later call.
  static const TClassInfo info = TClassBuilder<TRptComponent, TComponent>("TRptComponent").Build();
  return info;
}

TRptComponent::TRptComponent(TComponent* AOwner) : TComponent(AOwner) {}

TRptComponent::~TRptComponent() {
  // Children lose their parent so none of them later touches this list. Then this leaves its
  // parent's list, erasing the element the reverse iterator found through std::next(it).base().
  for (TRptComponent* child : FObjects) child->FParent = nullptr;
  FObjects.clear();
  if (FParent != nullptr) {
    // Children are usually freed last first, so search from the end.
    auto& list = FParent->FObjects;
    auto it = std::find(list.rbegin(), list.rend(), this);
    if (it != list.rend()) list.erase(std::next(it).base());
  }
}

TComponent* TRptComponent::InsertComponent(std::unique_ptr<TComponent> AComponent) {
  // Cast before the move, since AComponent is empty afterwards. The qualified TComponent call
  // keeps the report from making itself the parent.
  auto* rc = dynamic_cast<TRptComponent*>(AComponent.get());
  TRptComponent* report = GetReport();
  TComponent* placed = (report != nullptr && report != this) ? report->TComponent::InsertComponent(std::move(AComponent))
                                                             : TComponent::InsertComponent(std::move(AComponent));
  if (rc != nullptr && rc->FParent != this) rc->SetParent(this);
  return placed;
}

void TRptComponent::SetParent(TRptComponent* Value) {
  // Walks up from Value, so passing this or a descendant throws before anything changes. Setting
  // the same parent again moves this to the end of the list.
  for (TRptComponent* p = Value; p != nullptr; p = p->FParent)
    if (p == this) throw Exception("Cannot make a component its own parent");
  if (FParent != nullptr) {
    auto& list = FParent->FObjects;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = Value;
  if (FParent != nullptr) FParent->FObjects.push_back(this);
}

TRptComponent* TRptComponent::Objects(int Index) const {
  if (Index < 0 || Index >= ObjectCount()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return FObjects[static_cast<size_t>(Index)];
}

TRptComponent* TRptComponent::GetReport() {
  TRptComponent* top = this;
  for (TRptComponent* p = this; p != nullptr; p = p->FParent) {
    if (p->IsReport()) return p;
    top = p;
  }
  (void)top;
  return nullptr;
}

TRptComponent* TRptComponent::FindObject(std::string_view AName) {
  if (AName.empty()) return nullptr;
  TRptComponent* top = GetReport();
  if (top == nullptr) {
    top = this;
    while (top->FParent != nullptr) top = top->FParent;
  }
  // The report owns its objects: try its name index first.
  if (auto* owned = dynamic_cast<TRptComponent*>(top->FindComponent(AName))) {
    TRptComponent* p = owned;
    while (p->FParent != nullptr) p = p->FParent;
    // An owned component counts only if its parent chain ends at top, so one detached from the
    // tree is not returned.
    if (p == top) return owned;
  }
  if (SameNameIgnoringCase(top->Name(), AName)) return top;
  // Depth-first with children pushed in reverse: for a top with children A (which has child A1)
  // and B, the order is top, A, A1, B. The first match wins.
  std::vector<TRptComponent*> work{top};
  while (!work.empty()) {
    TRptComponent* c = work.back();
    work.pop_back();
    if (SameNameIgnoringCase(c->Name(), AName)) return c;
    for (auto it = c->FObjects.rbegin(); it != c->FObjects.rend(); ++it) work.push_back(*it);
  }
  return nullptr;
}

TRptXMLSerializer* TRptComponent::XMLSerializer() {
  // A report answers with its own pointer, even when that is null; other components fall back to
  // their report's.
  if (FXMLSerializer != nullptr || IsReport()) return FXMLSerializer;
  TRptComponent* report = GetReport();
  return report != nullptr ? report->FXMLSerializer : nullptr;
}

const TClassInfo& TRptCustomMemoView::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptCustomMemoView, TRptComponent>("TRptCustomMemoView").Build();
  return info;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptCollectionItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptCollectionItem, TCollectionItem>("TRptCollectionItem").Build();
  return info;
}

std::string TRptCollectionItem::InheritedName() const { return "rptUIN" + std::to_string(FUniqueIndex); }

const TClassInfo& TRptCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptCollection, TCollection>("TRptCollection").Build();
  return info;
}

TCollectionItem* TRptCollection::Add() {
  // Indexes are gathered before TCollection::Add, so the new item is not counted. {2, 5} gives 1,
  // {1, 3} gives 4, and an empty collection gives 1.
  int lowest = 0, highest = 0;
  bool any = false;
  for (int i = 0; i < Count(); ++i) {
    auto* it = dynamic_cast<TRptCollectionItem*>(Items(i));
    if (it == nullptr) continue;
    if (!any || it->UniqueIndex() < lowest) lowest = it->UniqueIndex();
    if (!any || it->UniqueIndex() > highest) highest = it->UniqueIndex();
    any = true;
  }
  TCollectionItem* item = TCollection::Add();
  auto* rit = dynamic_cast<TRptCollectionItem*>(item);
  if (rit != nullptr && rit->StoreUniqueName()) rit->SetUniqueIndex(!any || lowest >= 2 ? 1 : highest + 1);
  return item;
}

TRptCollectionItem* TRptCollection::FindByInheritedName(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* it = dynamic_cast<TRptCollectionItem*>(Items(i));
    if (it != nullptr && it->InheritedName() == Name) return it;
  }
  return nullptr;
}

}  // namespace quire
