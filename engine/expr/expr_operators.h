// The built-in operators: arithmetic, numeric comparison, logic, string
// concatenation and the string comparison words.
//
// Binding numbers (a higher number binds more loosely): unary minus 20,
// "*" and "/" 30, "+" and "-" 40, comparisons 80, NOT 85, AND 90, OR 100.
//
// Integer arithmetic wraps at 32 bits (two integers) or 64 bits (a large
// integer with an integer or large integer); a float meeting any other
// number is computed in double precision.  Integer division truncates toward
// zero; dividing by zero raises EDivByZero "Division by zero"; the one
// quotient that does not fit (the smallest integer by -1) wraps to the
// smallest integer.  Floating-point division by zero raises EZeroDivide (or
// EInvalidOp for 0 / 0), a floating-point result beyond the double range
// EOverflow.  The "+" and "-" of numbers and dates are null when both
// operands are null.
#pragma once

#include "engine/expr/expr_lists.h"
#include "engine/expr/expr_types.h"

namespace quire {

// The mixed concatenations of a string with a number or date (and, for
// "-", of two strings); the parser refuses them unless mixed string operands
// are allowed.  "+" pads numbers and dates to fixed widths; "-" pads only
// while an index key is being measured, and otherwise joins the texts
// without their trailing spaces.
void FuncMixedPlus(TExpressionRec* Rec);
void FuncMixedMinus(TExpressionRec* Rec);

// Adds the operators to the general word list, in overload order.
void RegisterOperators(TExpressList& General);

// The string comparison lists ("<", ">", "<=", ">=", "<>" and the "=" words,
// each for two strings, result boolean).
void RegisterCompareWords(TExpressList& List, bool CaseInsensitive);
void RegisterEqualWords(TExpressList& List, bool CaseInsensitive);
// "=" whose right operand is a pattern: "*X*" (contains), "*X" (ends with),
// "X*" (starts with), anything else exact.
void RegisterPartialEqualWords(TExpressList& List, bool CaseInsensitive);

}  // namespace quire
