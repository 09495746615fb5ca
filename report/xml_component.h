// What the template serializer needs of report objects: the report
// component base (TRptComponent), memo views (TRptCustomMemoView) and the
// report pack's collections (TRptCollection, TRptCollectionItem).
//
// The report object model builds on these classes; the serializer knows
// nothing else about it.
//
// Objects and ownership.  Report components form a tree through Parent and
// the ordered child list Objects (the report, its pages, their bands and
// views).  Ownership is separate and flat: the report owns every component
// in it (TComponent ownership).  InsertComponent on a report component
// therefore hands a new component to the report (or, without a report, to
// this component) and makes this component its parent.  A component that is
// destroyed leaves its parent's child list and its children lose their
// parent.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/persistent.h"

namespace quire {

class TRptXMLItem;
class TRptXMLSerializer;

// Report component style flags (RptComponentStyle).
enum : uint32_t {
  csObjectsContainer = 1,         // children are report objects of their own
  csHandlesNestedProperties = 2,  // reads and writes its own child elements
};

class TRptComponent : public TComponent {
  QUIRE_PERSISTENT(TRptComponent)

public:
  explicit TRptComponent(TComponent* AOwner = nullptr);
  ~TRptComponent() override;

  // Routes a new component to the report and makes this its parent (see
  // the head comment).
  TComponent* InsertComponent(std::unique_ptr<TComponent> AComponent) override;

  TRptComponent* Parent() const { return FParent; }
  // Leaves the old parent's child list and appends itself to the new one.
  virtual void SetParent(TRptComponent* Value);
  int ObjectCount() const { return static_cast<int>(FObjects.size()); }
  TRptComponent* Objects(int Index) const;

  // The report this component belongs to (the top of the parent chain when
  // it is a report), or null.
  TRptComponent* GetReport();
  virtual bool IsReport() const { return false; }
  // An object anywhere in this component's report (or, without a report, in
  // the tree under the top of the parent chain) by name, ignoring ASCII case.
  TRptComponent* FindObject(std::string_view AName);

  // Geometry: the short attributes l, t, w and h set these.
  double Left() const { return FLeft; }
  virtual void SetLeft(double Value) { FLeft = Value; }
  double Top() const { return FTop; }
  virtual void SetTop(double Value) { FTop = Value; }
  double Width() const { return FWidth; }
  virtual void SetWidth(double Value) { FWidth = Value; }
  double Height() const { return FHeight; }
  virtual void SetHeight(double Value) { FHeight = Value; }

  // Set from just before an object's attributes are read until the whole
  // tree is read (IsLoading), and while its attributes are written.
  bool IsLoading() const { return FIsLoading; }
  void SetIsLoading(bool Value) { FIsLoading = Value; }
  bool IsWriting() const { return FIsWriting; }
  void SetIsWriting(bool Value) { FIsWriting = Value; }
  // The component came from a parent (ancestor) report.
  bool IsAncestor() const { return FIsAncestor; }
  void SetIsAncestor(bool Value) { FIsAncestor = Value; }

  uint32_t RptComponentStyle() const { return FRptComponentStyle; }
  void SetRptComponentStyle(uint32_t Value) { FRptComponentStyle = Value; }

  // Nested properties (components with csHandlesNestedProperties): offered
  // each child element while reading, returning whether it consumed it;
  // asked to append its own child elements while writing.
  virtual bool ReadNestedProperty(TRptXMLItem& Item) { return false; }
  virtual void WriteNestedProperties(TRptXMLItem& Item, TPersistent* Ancestor) {}

  // The serializer of a load in progress, so that nested readers share its
  // fix-ups; the report keeps it, other components ask their report.
  virtual TRptXMLSerializer* XMLSerializer();
  void SetXMLSerializer(TRptXMLSerializer* Value) { FXMLSerializer = Value; }

private:
  TRptComponent* FParent = nullptr;
  std::vector<TRptComponent*> FObjects;
  double FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FIsLoading = false;
  bool FIsWriting = false;
  bool FIsAncestor = false;
  uint32_t FRptComponentStyle = 0;
  TRptXMLSerializer* FXMLSerializer = nullptr;
};

// A view showing text; its text travels as the Text attribute.
class TRptCustomMemoView : public TRptComponent {
  QUIRE_PERSISTENT(TRptCustomMemoView)

public:
  explicit TRptCustomMemoView(TComponent* AOwner = nullptr) : TRptComponent(AOwner) {}
  // The memo's text, UTF-8, lines separated by CR LF.
  virtual std::string GetText() const { return FText; }
  virtual void SetText(const std::string& Value) { FText = Value; }

private:
  std::string FText;
};

// An item of a report collection: it has a unique index and an inherited
// name that ties it to the item of an ancestor report.
class TRptCollectionItem : public TCollectionItem {
  QUIRE_PERSISTENT(TRptCollectionItem)

public:
  TRptCollectionItem() = default;
  // "rptUIN" followed by the unique index, unless a descendant has a better
  // name.
  virtual std::string InheritedName() const;
  // Whether the item keeps its unique index in templates.
  virtual bool StoreUniqueName() const { return true; }
  int UniqueIndex() const { return FUniqueIndex; }
  void SetUniqueIndex(int Value) { FUniqueIndex = Value; }
  bool IsInherited() const { return FIsInherited; }
  void SetIsInherited(bool Value) { FIsInherited = Value; }

private:
  int FUniqueIndex = 0;
  bool FIsInherited = false;
};

class TRptCollection : public TCollection {
  QUIRE_PERSISTENT(TRptCollection)

public:
  explicit TRptCollection(const TClassInfo& ItemClass) : TCollection(ItemClass) {}
  // A new item; one that stores its unique name gets index 1 when the
  // smallest index in the collection is 2 or more (or there is none), else
  // the largest index plus one.
  TCollectionItem* Add() override;
  TRptCollectionItem* FindByInheritedName(std::string_view Name) const;
};

}  // namespace quire
