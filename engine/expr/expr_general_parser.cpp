/*
 * Wraps the custom parser with a word list built from the shared built-in lists, chosen by the
 * case and pattern flags, plus words added by the caller. The parser keeps the last successfully
 * compiled text. When either flag changes, RebuildWords swaps the built-in words for the matching
 * set, keeps the caller's words and recompiles that text. Unknown names are passed to
 * OnUnknownVariable when it is set.
 */
#include "engine/expr/expr_general_parser.h"

#include "engine/expr/expr_library.h"

#include <unordered_set>

namespace quire {

void TExpressionParser::FillExpressList() {
  FillStandardWords(WordsList(), FCaseInsensitive, FPartialMatch);
}

void TExpressionParser::HandleUnknownVariable(const std::string& VarName) {
  if (OnUnknownVariable) OnUnknownVariable(*this, VarName);
}

void TExpressionParser::ParseExpression(std::string_view Text) {
  ClearExpressions();
  // The text is kept only when AddExpression returns 0; otherwise it stays cleared.
  if (AddExpression(Text) == 0) FCurrentExpression = std::string(Text);
}

void TExpressionParser::ClearExpressions() {
  TCustomExpressionParser::ClearExpressions();
  FCurrentExpression.clear();
}

void TExpressionParser::RebuildWords() {
  // Copied first, because ClearExpressions empties FCurrentExpression.
  std::string current = FCurrentExpression;
  ClearExpressions();
  // Keep the caller's variables and functions; replace the built-in words.
  TExpressList& words = WordsList();
  std::vector<std::shared_ptr<TExprWord>> own;
  // A word counts as built-in only if it is the very object held in a shared list. A caller's word
  // with a built-in name is therefore kept.
  std::unordered_set<const TExprWord*> builtIn;
  for (const TExpressList* list :
       {&GeneralWords(), &InsensitiveCompareWords(), &InsensitiveEqualWords(),
        &InsensitivePartialEqualWords(), &SensitiveCompareWords(), &SensitiveEqualWords(),
        &SensitivePartialEqualWords()})
    for (int j = 0; j < list->Count(); ++j) builtIn.insert(list->Items(j));
  for (int i = 0; i < words.Count(); ++i)
    if (!builtIn.count(words.Items(i))) own.push_back(words.ItemPtr(i));
  words.FreeAll();
  FillExpressList();
  for (auto& w : own) words.Add(w);
  // Recompiles only when there was text; an empty expression stays uncompiled.
  if (!current.empty()) ParseExpression(current);
}

void TExpressionParser::SetCaseInsensitive(bool V) {
  if (V == FCaseInsensitive) return;
  FCaseInsensitive = V;
  RebuildWords();
}

void TExpressionParser::SetPartialMatch(bool V) {
  if (V == FPartialMatch) return;
  FPartialMatch = V;
  RebuildWords();
}

}  // namespace quire
