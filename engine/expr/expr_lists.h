// Lists of expression words.
//
// TExpressList is a word list sorted by name, ignoring case, that shares its
// words (std::shared_ptr: a word lives while any list holds it).  Adding
// inserts before the words of equal name, so a list filled by Add holds
// overloads of one name in the reverse order of their addition, and copying
// it with AddList reverses them once more.  Words with a short name are also
// found by it.
//
// TExprCollection is the token list of one parse: plain pointers to words
// owned elsewhere (the parser's word list or its constants).
//
// Neither class is safe for concurrent change; the process-wide lists are
// filled once and afterwards only read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_words.h"

namespace quire {

// Compares two names ignoring the case of "a" to "z" (negative, 0, positive).
int CompareTextAscii(std::string_view A, std::string_view B);
bool SameTextAscii(std::string_view A, std::string_view B);

class TExprCollection {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TExprWord* Items(int Index) const { return FItems[static_cast<size_t>(Index)]; }
  // The name as written, when it differs from the word's name (a word found
  // by its short name); else empty.
  const std::string& Written(int Index) const { return FWritten[static_cast<size_t>(Index)]; }
  // Where the token starts in the text (0-based), -1 when not known.
  int32_t Pos(int Index) const { return FPos[static_cast<size_t>(Index)]; }
  void Add(TExprWord* Word, std::string Written = std::string(), int32_t Pos = -1) {
    FItems.push_back(Word);
    FWritten.push_back(std::move(Written));
    FPos.push_back(Pos);
  }
  void Delete(int Index) {
    FItems.erase(FItems.begin() + Index);
    FWritten.erase(FWritten.begin() + Index);
    FPos.erase(FPos.begin() + Index);
  }
  void SetItem(int Index, TExprWord* Word) {
    FItems[static_cast<size_t>(Index)] = Word;
    FWritten[static_cast<size_t>(Index)].clear();
  }
  // +1 for every left bracket, -1 for every right bracket; a non-zero total
  // calls Raise with "Unequal brackets" (Raise must not return).
  void Check(const std::function<void(const std::string&)>& Raise) const;

private:
  std::vector<TExprWord*> FItems;
  std::vector<std::string> FWritten;
  std::vector<int32_t> FPos;
};

class TExpressList {
public:
  TExpressList() = default;
  TExpressList(const TExpressList&) = delete;
  TExpressList& operator=(const TExpressList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TExprWord* Items(int Index) const { return FItems[static_cast<size_t>(Index)].get(); }
  const std::shared_ptr<TExprWord>& ItemPtr(int Index) const {
    return FItems[static_cast<size_t>(Index)];
  }

  // Inserts before the words of equal name (and into the short-name list
  // when the word has a short name).
  void Add(std::shared_ptr<TExprWord> Item);
  // Adds Source's items FromIndex..ToIndex in ascending order.
  void AddList(const TExpressList& Source, int FromIndex, int ToIndex);
  void AddList(const TExpressList& Source) { AddList(Source, 0, Source.Count() - 1); }

  // Looks Key up by name and, when no name matches, by short name.  Returns
  // whether it was found; Index is the first word of that name (for a short
  // name: the first word whose name is that of the word found), or, when not
  // found, the position where a word of that name would go.
  bool Search(std::string_view Key, int& Index) const;
  // Looks Key up by name only: whether a word has that name; Index is the
  // first position whose name is not less than Key.
  bool SearchName(std::string_view Key, int& Index) const;
  // Looks Key up by short name only; Index is then the first word carrying
  // the name of the word found.
  bool SearchShortName(std::string_view Key, int& Index) const;
  // The position of this very word, or -1.
  int IndexOf(const TExprWord* Item) const;

  // Removes the word at Index and lets it go (it is freed when no other
  // list holds it).
  void AtFree(int Index);
  void DoFree(const TExprWord* Item);
  void FreeAll();
  // Moves the word at FromIndex to ToIndex (positions after the removal).
  void Move(int FromIndex, int ToIndex);

private:
  bool SearchShort(std::string_view Key, int& Index) const;
  void RemoveShort(const TExprWord* Item);

  std::vector<std::shared_ptr<TExprWord>> FItems;
  // The words with a short name, sorted by it; not owning.
  std::vector<TExprWord*> FShortList;
};

}  // namespace quire
