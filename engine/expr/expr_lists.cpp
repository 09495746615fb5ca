/*
 * Keeps word lists sorted by ASCII case-insensitive name so lookups can use binary search.
 * TExpressList owns its words through shared_ptr in FItems and keeps a second vector, sorted by
 * short name, of raw pointers into those words. Add and AtFree change both vectors together, so
 * every short-list entry points to a word still held in FItems. TExprCollection only balances
 * bracket counts here.
 */
#include "engine/expr/expr_lists.h"

#include <algorithm>

namespace quire {

namespace {
inline unsigned char UpAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
}  // namespace

// Returns the first difference between up-cased bytes, not just -1 or 1. "abc" against "ABD" gives
// 'C' - 'D' = -1, and on a shared prefix the shorter name sorts first, so "AB" against "abc" gives
// -1.
int CompareTextAscii(std::string_view A, std::string_view B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    // Only 'a' to 'z' change, so '_' (95) compares against 'a' as if against 'A' (65) and sorts
    // after the letters.
    int d = int(UpAscii(static_cast<unsigned char>(A[i]))) - int(UpAscii(static_cast<unsigned char>(B[i])));
    if (d != 0) return d;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  // The size test runs first, so texts of unequal length are never scanned.
  return A.size() == B.size() && CompareTextAscii(A, B) == 0;
}

void TExprCollection::Check(const std::function<void(const std::string&)>& Raise) const {
  // Only the total is tested, so the depth may go negative along the way.
  long depth = 0;
  for (TExprWord* w : FItems) {
    if (w->ResultType() == etLeftBracket) ++depth;
    else if (w->ResultType() == etRightBracket) --depth;
  }
  if (depth != 0) Raise("Unequal brackets");
}

bool TExpressList::SearchName(std::string_view Key, int& Index) const {
  // First position whose name is not less than Key.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), Key,
                             [](const std::shared_ptr<TExprWord>& w, std::string_view k) {
                               return CompareTextAscii(w->Name(), k) < 0;
                             });
  Index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && CompareTextAscii((*it)->Name(), Key) == 0;
}

bool TExpressList::SearchShort(std::string_view Key, int& Index) const {
  auto it = std::lower_bound(FShortList.begin(), FShortList.end(), Key,
                             [](const TExprWord* w, std::string_view k) {
                               return CompareTextAscii(w->ShortName(), k) < 0;
                             });
  Index = static_cast<int>(it - FShortList.begin());
  return it != FShortList.end() && CompareTextAscii((*it)->ShortName(), Key) == 0;
}

void TExpressList::Add(std::shared_ptr<TExprWord> Item) {
  int index;
  // The found flag is ignored: the index is the first position not less than the name, so the new
  // word goes before any words of equal name.
  SearchName(Item->Name(), index);
  TExprWord* raw = Item.get();
  FItems.insert(FItems.begin() + index, std::move(Item));
  std::string shortName = raw->ShortName();
  if (!shortName.empty()) {
    int s;
    SearchShort(shortName, s);
    // The raw pointer stays valid while FItems holds the shared_ptr; AtFree removes both entries
    // together.
    FShortList.insert(FShortList.begin() + s, raw);
  }
}

void TExpressList::AddList(const TExpressList& Source, int FromIndex, int ToIndex) {
  if (FromIndex < 0) FromIndex = 0;
  // An empty Source makes ToIndex -1, so the loop adds nothing.
  if (ToIndex >= Source.Count()) ToIndex = Source.Count() - 1;
  for (int i = FromIndex; i <= ToIndex; ++i) Add(Source.ItemPtr(i));
}

bool TExpressList::Search(std::string_view Key, int& Index) const {
  if (SearchName(Key, Index)) return true;
  // On a miss, SearchShortName leaves Index untouched, so it keeps the insertion position that
  // SearchName set.
  return SearchShortName(Key, Index);
}

bool TExpressList::SearchShortName(std::string_view Key, int& Index) const {
  int s;
  if (!SearchShort(Key, s)) return false;
  // The first word carrying the name of the word found by its short name.
  int byName;
  // Mapping to the first word of the long name lets callers walk every overload of that name from
  // Index.
  if (SearchName(FShortList[static_cast<size_t>(s)]->Name(), byName)) {
    Index = byName;
    return true;
  }
  return false;
}

int TExpressList::IndexOf(const TExprWord* Item) const {
  if (Item == nullptr) return -1;
  int index;
  if (!SearchName(Item->Name(), index)) return -1;
  // Only the run of equal names is scanned; a word added under another name is never found.
  for (int i = index; i < Count() && SameTextAscii(Items(i)->Name(), Item->Name()); ++i)
    if (Items(i) == Item) return i;
  return -1;
}

void TExpressList::RemoveShort(const TExprWord* Item) {
  // The short list is sorted by short name, not by pointer, so the word is found by a linear scan.
  auto it = std::find(FShortList.begin(), FShortList.end(), Item);
  if (it != FShortList.end()) FShortList.erase(it);
}

void TExpressList::AtFree(int Index) {
  // Held in a local, so the word stays alive until its short-list entry is removed; it is released
  // when item goes out of scope.
  std::shared_ptr<TExprWord> item = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  RemoveShort(item.get());
}

void TExpressList::DoFree(const TExprWord* Item) {
  int index = IndexOf(Item);
  if (index >= 0) AtFree(index);
}

void TExpressList::FreeAll() {
  FShortList.clear();
  FItems.clear();
}

void TExpressList::Move(int FromIndex, int ToIndex) {
  // Only FItems changes; FShortList holds pointers, not positions, so it needs no update.
  std::shared_ptr<TExprWord> item = std::move(FItems[static_cast<size_t>(FromIndex)]);
  FItems.erase(FItems.begin() + FromIndex);
  FItems.insert(FItems.begin() + ToIndex, std::move(item));
}

}  // namespace quire
