// The built-in functions of the expression language.
//
// Text functions work on single-byte text and change only the ASCII letters
// "a" to "z" and "A" to "Z" when they change case.  Results of functions
// whose arguments do not vary between records are computed once, when the
// expression is compiled (so DATE() is the date of compiling).
//
// Choices where the dBase dialects disagree or leave results open:
//   - SUBSTR, LEFT and RIGHT append nothing for a start below 1 or beyond
//     the text, or for a count of 0 or less; a count beyond the text gives
//     the rest of it.
//   - STR refuses a width outside 1 to 255 and a negative decimal count
//     (EInvalidArgument "Invalid argument"); an integer value with decimals
//     is formatted as a float.
//   - ROUND refuses a decimal count outside -20 to 20 (the whole value is
//     checked), CEILING a result outside the 32-bit range, both with
//     "Invalid argument".
//   - IIF evaluates only the branch its condition picks.
//   - Date functions treat a date outside the years 1 to 9999 like an empty
//     date (0, blanks).
#pragma once

#include "engine/expr/expr_lists.h"

namespace quire {

// Adds the functions to the general word list, in overload order.
void RegisterFunctions(TExpressList& General);

// Whether Func is the routine of a conditional (IIF): its second and third
// arguments are branches, and only the one the first argument picks is
// evaluated.
bool IsConditionalRoutine(TExprFunc Func);

}  // namespace quire
