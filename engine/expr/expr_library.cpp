/*
 * Builds the process-wide built-in word lists once, in a single static TWordLists, and exposes
 * each list through an accessor. The general list receives the brackets, the comma, the operators
 * and the functions. Six string-comparison lists are filled for each mix of case handling and
 * pattern matching. FillStandardWords copies the general words, plus one compare list and one
 * equality list, into a parser's own list.
 */
#include "engine/expr/expr_library.h"

#include <memory>

#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_words.h"

namespace quire {

namespace {

struct TWordLists {
  TExpressList General;
  TExpressList InsensitiveCompare, InsensitiveEqual, InsensitivePartialEqual;
  TExpressList SensitiveCompare, SensitiveEqual, SensitivePartialEqual;

  TWordLists() {
    // Position in the list depends on Add's name ordering, not on call order, except among words
    // of equal name.
    General.Add(std::make_shared<TLeftBracket>());
    General.Add(std::make_shared<TRightBracket>());
    General.Add(std::make_shared<TComma>());
    RegisterOperators(General);
    RegisterFunctions(General);
    // The second argument selects case-insensitive (true) or byte-exact (false) comparison.
    RegisterCompareWords(InsensitiveCompare, true);
    RegisterEqualWords(InsensitiveEqual, true);
    RegisterPartialEqualWords(InsensitivePartialEqual, true);
    RegisterCompareWords(SensitiveCompare, false);
    RegisterEqualWords(SensitiveEqual, false);
    RegisterPartialEqualWords(SensitivePartialEqual, false);
  }
};

const TWordLists& Lists() {
  // A function-local static is initialised on the first call, and C++ makes that initialisation
  // thread-safe.
  static const TWordLists lists;
  return lists;
}

}  // namespace

const TExpressList& GeneralWords() { return Lists().General; }
const TExpressList& InsensitiveCompareWords() { return Lists().InsensitiveCompare; }
const TExpressList& InsensitiveEqualWords() { return Lists().InsensitiveEqual; }
const TExpressList& InsensitivePartialEqualWords() { return Lists().InsensitivePartialEqual; }
const TExpressList& SensitiveCompareWords() { return Lists().SensitiveCompare; }
const TExpressList& SensitiveEqualWords() { return Lists().SensitiveEqual; }
const TExpressList& SensitivePartialEqualWords() { return Lists().SensitivePartialEqual; }

void FillStandardWords(TExpressList& List, bool CaseInsensitive, bool PartialMatch) {
  List.AddList(GeneralWords());
  if (CaseInsensitive) {
    List.AddList(InsensitiveCompareWords());
    // Pattern matching swaps only the "=" words; the ordering comparisons are the same either way.
    List.AddList(PartialMatch ? InsensitivePartialEqualWords() : InsensitiveEqualWords());
  } else {
    List.AddList(SensitiveCompareWords());
    List.AddList(PartialMatch ? SensitivePartialEqualWords() : SensitiveEqualWords());
  }
}

}  // namespace quire
