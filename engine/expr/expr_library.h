// The process-wide word lists of the built-in expression language.
//
// Seven lists, made on first use (thread-safe) and never changed afterwards:
//   GeneralWords                  brackets, comma, every operator except the
//                                 string comparisons, every function
//   InsensitiveCompareWords       "<" ">" "<=" ">=" "<>" of two strings,
//                                 ignoring the case of ASCII letters
//   InsensitiveEqualWords         "=" of two strings, ignoring case, exact
//   InsensitivePartialEqualWords  "=" of two strings, ignoring case, with
//                                 patterns ("AB*", "*BC", "*B*")
//   SensitiveCompareWords, SensitiveEqualWords, SensitivePartialEqualWords
//                                 the same, comparing bytes exactly
// A parser copies the words it needs into its own list (FillStandardWords);
// the words are shared, not copied.
#pragma once

#include "engine/expr/expr_lists.h"

namespace quire {

const TExpressList& GeneralWords();
const TExpressList& InsensitiveCompareWords();
const TExpressList& InsensitiveEqualWords();
const TExpressList& InsensitivePartialEqualWords();
const TExpressList& SensitiveCompareWords();
const TExpressList& SensitiveEqualWords();
const TExpressList& SensitivePartialEqualWords();

// Adds the general words, then the string comparison words chosen by case
// handling and pattern matching, to List.
void FillStandardWords(TExpressList& List, bool CaseInsensitive, bool PartialMatch);

}  // namespace quire
