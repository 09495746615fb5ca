/*
 * Implements the element tree: ownership of children, moving and inserting elements, name lookup,
 * and reading and editing single properties inside the raw attribute text. Children are held as
 * unique_ptr in FItems with a raw FParent back link, which AddItem sets and Extract clears; a move
 * goes through Extract and then AddItem, so the link and ownership stay in step. Property access
 * works on the text in place: FindProp locates a name="..." pair, GetProp decodes its value, and
 * SetProp and DeleteProp splice the text.
 */
#include "report/xml_item.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "report/xml_text.h"

namespace quire {

namespace {

// Upper-cases only ASCII letters, so the bytes of UTF-8 sequences compare unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

TRptXMLItem::TRptXMLItem() = default;

TRptXMLItem::~TRptXMLItem() { Clear(); }

void TRptXMLItem::Clear() {
  // Free the subtree breadth-first from a work list, so that a deep tree
  // does not recurse once per level.
  std::vector<std::unique_ptr<TRptXMLItem>> work = std::move(FItems);
  // FItems is reset explicitly after the move, since a moved-from vector is only guaranteed to be
  // valid, not empty.
  FItems.clear();
  while (!work.empty()) {
    std::unique_ptr<TRptXMLItem> item = std::move(work.back());
    work.pop_back();
    // Each popped element's children join the work list before the element is destroyed at the end
    // of the iteration, so its own destructor finds no children and recursion never goes deeper
    // than one level.
    for (auto& child : item->FItems) work.push_back(std::move(child));
    item->FItems.clear();
  }
  // An unloadable element with no children in memory counts as unloaded, so LoadItem will read
  // them back.
  if (FUnloadable) FLoaded = false;
}

TRptXMLItem* TRptXMLItem::AddItem(std::unique_ptr<TRptXMLItem> Item) {
  if (!Item) throw Exception("Cannot add a nil element");
  Item->FParent = this;
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

TRptXMLItem* TRptXMLItem::AddItem(TRptXMLItem* Item) {
  if (Item == nullptr || Item->FParent == nullptr)
    throw Exception("Cannot move an element that has no parent");
  // Walks from this element up to the top; meeting Item on the way means Item is this element or
  // an ancestor, and moving it here would make a cycle.
  for (TRptXMLItem* p = this; p != nullptr; p = p->FParent)
    if (p == Item) throw Exception("Cannot move an element into itself");
  return AddItem(Item->FParent->Extract(Item));
}

TRptXMLItem* TRptXMLItem::InsertItem(int Index, std::unique_ptr<TRptXMLItem> Item) {
  TRptXMLItem* added = AddItem(std::move(Item));
  // AddItem has already appended, so Count() is at least 1 and the new child is last; rotate moves
  // it to pos. With three children and Index 1 there are now four, pos is 1, and the new child
  // lands at 1; Index 10 clamps to 3 and nothing moves; a negative Index gives 0.
  int pos = std::clamp(Index, 0, Count() - 1);
  std::rotate(FItems.begin() + pos, FItems.end() - 1, FItems.end());
  return added;
}

TRptXMLItem* TRptXMLItem::InsertItem(int Index, TRptXMLItem* Item) {
  TRptXMLItem* added = AddItem(Item);
  int pos = std::clamp(Index, 0, Count() - 1);
  std::rotate(FItems.begin() + pos, FItems.end() - 1, FItems.end());
  return added;
}

TRptXMLItem* TRptXMLItem::Add() { return AddItem(std::make_unique<TRptXMLItem>()); }

TRptXMLItem* TRptXMLItem::Add(const std::string& Name) {
  TRptXMLItem* item = Add();
  item->FName = Name;
  return item;
}

std::unique_ptr<TRptXMLItem> TRptXMLItem::Extract(TRptXMLItem* Item) {
  int i = IndexOf(Item);
  if (i < 0) return nullptr;
  std::unique_ptr<TRptXMLItem> taken = std::move(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  taken->FParent = nullptr;
  return taken;
}

void TRptXMLItem::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  // The extracted pointer is discarded at once, which frees the child and its subtree.
  Extract(FItems[static_cast<size_t>(Index)].get());
}

int TRptXMLItem::Find(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameNameIgnoringCase(FItems[i]->FName, Name)) return static_cast<int>(i);
  return -1;
}

TRptXMLItem* TRptXMLItem::FindItem(const std::string& Name) {
  int i = Find(Name);
  // A missing name creates the child, so this never returns null.
  return i >= 0 ? FItems[static_cast<size_t>(i)].get() : Add(Name);
}

int TRptXMLItem::IndexOf(const TRptXMLItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return static_cast<int>(i);
  return -1;
}

TRptXMLItem* TRptXMLItem::Root() {
  TRptXMLItem* p = this;
  while (p->FParent != nullptr) p = p->FParent;
  return p;
}

void TRptXMLItem::SetData(const std::string& AName, const std::string& AText,
                          const std::string& AValue) {
  FName = AName;
  FText = AText;
  FValue = AValue;
}

TRptXMLItem* TRptXMLItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

size_t TRptXMLItem::FindProp(std::string_view Index) const {
  // The pattern is ' ' + Index + '="' searched in ' ' + Text: a match
  // begins at the start of the text or right behind a space.
  const size_t n = Index.size();
  // The text is too short to hold even name="".
  if (FText.size() < n + 2) return std::string::npos;
  for (size_t p = 0; p + n + 2 <= FText.size(); ++p) {
    // A candidate must start the text or follow a space, so "b" does not match inside "ab=".
    if (p > 0 && FText[p - 1] != ' ') continue;
    // Example: in a="1" b="2", Index "B" matches at p 6, because FText[5] is a space, FText[7] is
    // '=', FText[8] is '"', and b equals B ignoring case.
    bool match = FText[p + n] == '=' && FText[p + n + 1] == '"';
    for (size_t k = 0; match && k < n; ++k)
      match = UpperAscii(FText[p + k]) == UpperAscii(Index[k]);
    if (match) return p;
  }
  return std::string::npos;
}

std::string TRptXMLItem::GetProp(std::string_view Index) const {
  size_t p = FindProp(Index);
  if (p == std::string::npos) return std::string();
  size_t start = p + Index.size() + 2;
  size_t end = FText.find('"', start);
  // A value without a closing quote reads as empty.
  if (end == std::string::npos) return std::string();
  return DecodeXMLText(std::string_view(FText).substr(start, end - start));
}

bool TRptXMLItem::PropExists(std::string_view Index) const {
  return FindProp(Index) != std::string::npos;
}

void TRptXMLItem::SetProp(std::string_view Index, std::string_view Value) {
  size_t p = FindProp(Index);
  if (p != std::string::npos) {
    size_t end = FText.find('"', p + Index.size() + 2);
    // Removes the whole existing pair through its closing quote, or to the end of the text when
    // there is none; the new pair is inserted at the same place, so the order of properties is
    // kept.
    FText.erase(p, end == std::string::npos ? std::string::npos : end + 1 - p);
  } else {
    p = FText.size();
  }
  std::string ins;
  // A separating space is added only when appending after text that does not end in one.
  if (p > 0 && FText[p - 1] != ' ') ins += ' ';
  ins.append(Index);
  ins += "=\"";
  ins += EncodeXMLText(Value);
  ins += '"';
  FText.insert(p, ins);
}

void TRptXMLItem::DeleteProp(std::string_view Index) {
  size_t p = FindProp(Index);
  if (p == std::string::npos) return;
  SetProp(Index, "");
  // SetProp left name="" at p, which is n+3 bytes; erasing n+4 also removes the byte after it,
  // normally the space before the next pair.
  FText.erase(p, Index.size() + 4);
}

}  // namespace quire
