// One element of a report template's element tree.
//
// An element has a name, a raw attribute text, optional character content
// and ordered children.  The attribute text is kept exactly as it stands in
// the start tag between the name and the tag's end: name="value" pairs
// separated by single spaces, values in escaped form (see xml_text.h).
// Prop[] reads and writes single properties of it.
//
// Ownership: an element owns its children (AddItem takes them over);
// destroying or clearing an element frees its whole subtree without
// recursion, so trees of any depth can be freed.  The top element of a tree
// has no parent and belongs to whoever created it (normally a
// TRptXMLDocument).
//
// An unloadable element may live outside memory: its children are then only
// in a side stream at Offset, and Loaded is false (see TRptXMLDocument).
//
// Names and text are UTF-8.  Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

class TRptXMLItem {
public:
  TRptXMLItem();
  virtual ~TRptXMLItem();
  TRptXMLItem(const TRptXMLItem&) = delete;
  TRptXMLItem& operator=(const TRptXMLItem&) = delete;

  // Frees every child; an unloadable element becomes unloaded.
  void Clear();

  // Appends Item (taking it over) and returns it.
  virtual TRptXMLItem* AddItem(std::unique_ptr<TRptXMLItem> Item);
  // Moves Item, which must belong to some parent, from that parent to the end
  // of this element's children.  Raises Exception when Item has no parent,
  // or is this element or one of its ancestors.
  TRptXMLItem* AddItem(TRptXMLItem* Item);
  // AddItem, then moves the item to position Index (clamped to the list).
  TRptXMLItem* InsertItem(int Index, std::unique_ptr<TRptXMLItem> Item);
  TRptXMLItem* InsertItem(int Index, TRptXMLItem* Item);
  // Creates a child at the end and returns it.
  TRptXMLItem* Add();
  TRptXMLItem* Add(const std::string& Name);
  // Takes child Item out of the list and hands it to the caller (null when
  // it is not a child).
  std::unique_ptr<TRptXMLItem> Extract(TRptXMLItem* Item);
  // Frees the child at Index.
  void Delete(int Index);

  // Index of the first child whose name equals Name ignoring ASCII case, or
  // -1.
  int Find(std::string_view Name) const;
  // The child found by Find, or a new child of that name at the end.
  TRptXMLItem* FindItem(const std::string& Name);
  int IndexOf(const TRptXMLItem* Item) const;
  // The top element of this element's tree.
  TRptXMLItem* Root();

  virtual void SetData(const std::string& AName, const std::string& AText,
                       const std::string& AValue);

  // Properties of the attribute text.  Names are matched ignoring ASCII case
  // and must stand at the start of the text or behind a space.
  std::string GetProp(std::string_view Index) const;
  void SetProp(std::string_view Index, std::string_view Value);
  bool PropExists(std::string_view Index) const;
  void DeleteProp(std::string_view Index);
  std::string Prop(std::string_view Index) const { return GetProp(Index); }

  // Child at Index (0-based); raises Exception when out of range.
  TRptXMLItem* Items(int Index) const;
  TRptXMLItem* operator[](int Index) const { return Items(Index); }
  int Count() const { return static_cast<int>(FItems.size()); }

  void* Data() const { return FData; }
  void SetDataPtr(void* Value) { FData = Value; }
  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool Value) { FLoaded = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  int64_t Offset() const { return FOffset; }
  void SetOffset(int64_t Value) { FOffset = Value; }
  TRptXMLItem* Parent() const { return FParent; }
  const std::string& Text() const { return FText; }
  void SetText(std::string Value) { FText = std::move(Value); }
  bool Unloadable() const { return FUnloadable; }
  void SetUnloadable(bool Value) { FUnloadable = Value; }
  const std::string& Value() const { return FValue; }
  void SetValue(std::string Value) { FValue = std::move(Value); }

private:
  friend class TRptXMLReader;
  friend class TRptXMLWriter;
  friend class TRptXMLDocument;

  // Position of property Index in FText, or npos.
  size_t FindProp(std::string_view Index) const;

  void* FData = nullptr;
  int64_t FOffset = 0;
  bool FLoaded = true;
  bool FModified = false;
  std::string FName;
  TRptXMLItem* FParent = nullptr;
  std::string FText;
  bool FUnloadable = false;
  std::string FValue;
  std::vector<std::unique_ptr<TRptXMLItem>> FItems;
  // The unloaded children lie in the document's temp file rather than in
  // the source the document was loaded from.
  bool FInTempFile = false;
};

}  // namespace quire
