/*
 * Defines the built-in operators and registers them into an expression word list. Each operator is
 * a routine that reads typed operands from a TExpressionRec and writes one typed result. Numeric
 * routines are templates picked by operand type letters ('I', 'L', 'F', 'D'), so one body serves
 * every pair of types. Operators that share a name are registered one after another, and the
 * parser tries them in that order until the operand types fit. Strings are compared and
 * concatenated byte by byte, with optional ASCII case folding and fixed-width padding.
 */
#include "engine/expr/expr_operators.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/expr/expr_routine_support.h"
#include "engine/expr/expr_words.h"
#include "engine/table/numeric_text.h"

namespace quire {

namespace {

// Lower numbers bind more tightly: BuildTree makes the operator with the highest number outside
// brackets the root, so "A + B * C" splits at "+" (40) before "*" (30).
constexpr int PrecUnaryMinus = 20;
constexpr int PrecMultiply = 30;
constexpr int PrecAdd = 40;
constexpr int PrecCompare = 80;
constexpr int PrecNot = 85;
constexpr int PrecAnd = 90;
constexpr int PrecOr = 100;

// ---- numbers ---------------------------------------------------------------

template <char T>
auto ReadArg(const TExpressionRec* R, int I) {
  // The type letter picks the argument accessor at compile time; a date-time ('D') is read as a
  // double, like a float.
  if constexpr (T == 'I') return R->ArgInteger(I);
  else if constexpr (T == 'L') return R->ArgLargeInt(I);
  else return R->ArgFloat(I);  // 'F' and 'D'
}

// Chooses the operation inside IntOp32, IntOp64, FloatOp and FuncDateArith, so one template body
// serves all four.
enum class TArith { Add, Sub, Mul, Div };

template <TArith O>
int32_t IntOp32(int32_t A, int32_t B) {
  // The sum, difference and product are computed in unsigned arithmetic, which wraps without
  // signed overflow; 2147483647 + 1 comes back as -2147483648.
  uint32_t a = static_cast<uint32_t>(A), b = static_cast<uint32_t>(B);
  if constexpr (O == TArith::Add) return static_cast<int32_t>(a + b);
  else if constexpr (O == TArith::Sub) return static_cast<int32_t>(a - b);
  else if constexpr (O == TArith::Mul) return static_cast<int32_t>(a * b);
  else {
    if (B == 0) throw EDivByZero(SDivByZero);
    // This quotient does not fit in 32 bits, and dividing in signed arithmetic would be undefined,
    // so the dividend is returned unchanged.
    if (A == std::numeric_limits<int32_t>::min() && B == -1) return A;
    return A / B;
  }
}

template <TArith O>
int64_t IntOp64(int64_t A, int64_t B) {
  // Same wrapping rules as IntOp32, at 64 bits.
  uint64_t a = static_cast<uint64_t>(A), b = static_cast<uint64_t>(B);
  if constexpr (O == TArith::Add) return static_cast<int64_t>(a + b);
  else if constexpr (O == TArith::Sub) return static_cast<int64_t>(a - b);
  else if constexpr (O == TArith::Mul) return static_cast<int64_t>(a * b);
  else {
    if (B == 0) throw EDivByZero(SDivByZero);
    if (A == std::numeric_limits<int64_t>::min() && B == -1) return A;
    return A / B;
  }
}

template <TArith O>
double FloatOp(double A, double B) {
  if constexpr (O == TArith::Add) return CheckFloatResult(A + B);
  else if constexpr (O == TArith::Sub) return CheckFloatResult(A - B);
  else if constexpr (O == TArith::Mul) return CheckFloatResult(A * B);
  else {
    // A zero divisor is tested before dividing: 0 / 0 and NaN / 0 are invalid operations, and any
    // other value over zero is a zero divide.
    if (B == 0.0) {
      if (A == 0.0 || std::isnan(A)) throw EInvalidOp(SInvalidOp);
      throw EZeroDivide(SZeroDivide);
    }
    return CheckFloatResult(A / B);
  }
}

// The result type follows the operand letters. Any 'F' computes in double, two 'I' stay at 32
// bits, and the other mixes widen to 64 bits. For example, 'I' 5 with 'L' 7 becomes the large
// integer 12.
template <TArith O, char A, char B>
void FuncArith(TExpressionRec* R) {
  auto a = ReadArg<A>(R, 0);
  auto b = ReadArg<B>(R, 1);
  if constexpr (A == 'F' || B == 'F')
    R->SetFloat(FloatOp<O>(static_cast<double>(a), static_cast<double>(b)));
  else if constexpr (A == 'I' && B == 'I')
    R->SetInteger(IntOp32<O>(a, b));
  else
    R->SetLargeInt(IntOp64<O>(static_cast<int64_t>(a), static_cast<int64_t>(b)));
  // Only "+" and "-" turn null, and only when both operands are null. RunChain clears IsNull
  // before each call, so "*" and "/" results are never null here.
  if constexpr (O == TArith::Add || O == TArith::Sub)
    if (R->ArgIsNull(0) && R->ArgIsNull(1)) R->IsNull = true;
}

// Date-time with a number of days (either order for "+"), or two date-times.
template <TArith O, char A, char B>
void FuncDateArith(TExpressionRec* R) {
  // Both operands are widened to double, so a date-time plus 30 (integer) moves 30 days; for "DD"
  // the difference is the number of days between.
  double a = static_cast<double>(ReadArg<A>(R, 0));
  double b = static_cast<double>(ReadArg<B>(R, 1));
  R->SetFloat(O == TArith::Add ? CheckFloatResult(a + b) : CheckFloatResult(a - b));
  if (R->ArgIsNull(0) && R->ArgIsNull(1)) R->IsNull = true;
}

template <char T>
void FuncNegate(TExpressionRec* R) {
  // Negating through unsigned arithmetic wraps instead of overflowing: the smallest integer
  // negates to itself.
  if constexpr (T == 'I') R->SetInteger(static_cast<int32_t>(0u - static_cast<uint32_t>(R->ArgInteger(0))));
  else if constexpr (T == 'L') R->SetLargeInt(static_cast<int64_t>(0ull - static_cast<uint64_t>(R->ArgLargeInt(0))));
  else R->SetFloat(-R->ArgFloat(0));
}

enum class TCmp { Eq, Lt, Gt, Le, Ge, Ne };

// Maps the comparison kind onto the matching C++ operator for the value type V.
template <TCmp C, typename V>
bool Compare(V A, V B) {
  if constexpr (C == TCmp::Eq) return A == B;
  else if constexpr (C == TCmp::Lt) return A < B;
  else if constexpr (C == TCmp::Gt) return A > B;
  else if constexpr (C == TCmp::Le) return A <= B;
  else if constexpr (C == TCmp::Ge) return A >= B;
  else return A != B;
}

template <TCmp C, char A, char B>
void FuncCompare(TExpressionRec* R) {
  auto a = ReadArg<A>(R, 0);
  auto b = ReadArg<B>(R, 1);
  // The operands are widened by the same rule as FuncArith, so "II" 3 < "IF" 2.5 compares 3.0 with
  // 2.5 as doubles.
  if constexpr (A == 'F' || B == 'F')
    R->SetBoolean(Compare<C, double>(static_cast<double>(a), static_cast<double>(b)));
  else if constexpr (A == 'I' && B == 'I')
    R->SetBoolean(Compare<C, int32_t>(a, b));
  else
    R->SetBoolean(Compare<C, int64_t>(static_cast<int64_t>(a), static_cast<int64_t>(b)));
}

// Both operands were computed by earlier steps of the chain, so AND and OR only combine two
// finished booleans and do not short-circuit evaluation.
void FuncNot(TExpressionRec* R) { R->SetBoolean(!R->ArgBoolean(0)); }
void FuncAnd(TExpressionRec* R) { R->SetBoolean(R->ArgBoolean(0) && R->ArgBoolean(1)); }
void FuncOr(TExpressionRec* R) { R->SetBoolean(R->ArgBoolean(0) || R->ArgBoolean(1)); }

// ---- strings -----------------------------------------------------------------

int CompareBytes(std::string_view A, std::string_view B, bool Insensitive) {
  // Bytes are compared as unsigned, so bytes above 127 sort after ASCII. With Insensitive set,
  // both sides are upper-cased with UpCaseAscii first.
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (Insensitive) {
      a = static_cast<unsigned char>(UpCaseAscii(static_cast<char>(a)));
      b = static_cast<unsigned char>(UpCaseAscii(static_cast<char>(b)));
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // When all shared bytes match, the shorter text sorts first: "AB" against "ABC" gives -1.
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

template <TCmp C, bool Insensitive>
void FuncStrCompare(TExpressionRec* R) {
  // The three-way result is compared with 0 using the requested operator, so "<" is true exactly
  // when CompareBytes returns -1.
  R->SetBoolean(Compare<C, int>(CompareBytes(R->ArgString(0), R->ArgString(1), Insensitive), 0));
}

template <bool Insensitive>
bool Contains(std::string_view Text, std::string_view Part) {
  // A brute-force scan tries every start position, so "son" in "Johnson" is found at offset 4; a
  // part longer than the text never matches.
  if (Part.size() > Text.size()) return false;
  for (size_t i = 0; i + Part.size() <= Text.size(); ++i)
    if (CompareBytes(Text.substr(i, Part.size()), Part, Insensitive) == 0) return true;
  return false;
}

template <bool Insensitive>
void FuncPartialEqual(TExpressionRec* R) {
  std::string_view l = R->ArgString(0);
  std::string_view p = R->ArgString(1);
  // A lone "*" sets both flags and is handled by the contains branch.
  const bool starts = !p.empty() && p.front() == '*';
  const bool ends = !p.empty() && p.back() == '*';
  bool result;
  if (starts && ends) {
    // "*X*": X occurs in the text; "*" and "**" match nothing.
    std::string_view inner = p.size() >= 2 ? p.substr(1, p.size() - 2) : std::string_view();
    result = !inner.empty() && Contains<Insensitive>(l, inner);
  } else if (starts) {
    // "*X": the last tail.size() bytes must equal X, so "*son" matches "Johnson" but not "Sonja".
    std::string_view tail = p.substr(1);
    result = l.size() >= tail.size() &&
             CompareBytes(l.substr(l.size() - tail.size()), tail, Insensitive) == 0;
  } else if (ends) {
    std::string_view head = p.substr(0, p.size() - 1);
    // "X*": the text must start with X, so "Jo*" matches "John"; a text shorter than X fails
    // before any compare.
    result = l.size() >= head.size() && CompareBytes(l.substr(0, head.size()), head, Insensitive) == 0;
  } else {
    // A pattern with no leading or trailing star needs a whole-text match, as plain "=" does.
    result = CompareBytes(l, p, Insensitive) == 0;
  }
  R->SetBoolean(result);
}

// One operand of a mixed concatenation.
void AppendMixedOperand(TExpressionRec* R, int I, bool Padded) {
  // Unpadded, a null operand adds nothing at all. Padded, it still takes its full width, as
  // spaces.
  const bool isNull = R->ArgIsNull(I);
  if (isNull && !Padded) return;
  char buf[32];
  int width = 0;
  bool ok = true;
  switch (R->ArgsType[I]) {
    case etInteger:
    case etLargeInt: {
      // Padded integers take 11 places; unpadded they take only as many digits as the value has.
      width = 11;
      int64_t v = R->ArgsType[I] == etInteger ? R->ArgInteger(I) : R->ArgLargeInt(I);
      if (!Padded) {
        // Unpadded: all the digits, also of a large value beyond 11 places.
        std::string digits = std::to_string(v);
        R->Res->Append(digits);
        return;
      }
      if (!isNull) ok = FormatIntegerField(buf, width, ' ', v);
      break;
    }
    case etFloat: {
      width = 20;
      int decimals = 4;
      // A float that comes straight from a field of native type 'F' or 'N' uses that field's size
      // and precision. This holds only if the size is between 1 and 20, which keeps it within buf.
      // Any other float uses 20 places with 4 decimals.
      const auto* var = dynamic_cast<const TVariable*>(R->ArgList[I]->ExprWord);
      const TVariableFieldInfo* info = var ? var->FieldInfo() : nullptr;
      if (info && (info->NativeFieldType == 'F' || info->NativeFieldType == 'N') && info->Size > 0 &&
          info->Size <= 20 && info->Precision >= 0) {
        width = info->Size;
        decimals = info->Precision;
      }
      if (!isNull) ok = FormatFloatField(buf, width, decimals, R->ArgFloat(I));
      break;
    }
    case etDateTime:
      width = 8;
      // Date-times take 8 places, written by FormatDtos.
      if (!isNull) ok = FormatDtos(R->ArgFloat(I), buf);
      break;
    case etString: {
      std::string_view s = R->ArgString(I);
      // A string is copied as it is when padded, and without its trailing spaces when not.
      if (!Padded)
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      R->Res->Append(s);
      return;
    }
    default:
      return;
  }
  // A null value or a failed format leaves the field blank but keeps its width, so later operands
  // keep their positions in the key.
  if (isNull || !ok) std::memset(buf, ' ', static_cast<size_t>(width));
  std::string_view text(buf, static_cast<size_t>(width));
  // Numbers are right-aligned in their field, so unpadded output drops the leading spaces: an
  // integer 42 padded is nine spaces then "42", unpadded just "42".
  if (!Padded)
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  R->Res->Append(text);
}

void AppendMixed(TExpressionRec* R, bool Padded) {
  // Operands are appended in order until the first empty argument slot.
  for (int i = 0; i < MaxArg && R->ArgList[i]; ++i) AppendMixedOperand(R, i, Padded);
}

// ---- registration ------------------------------------------------------------------

void Oper(TExpressList& L, const char* Name, const char* ArgTypes, TExpressionType Result,
          TExprFunc Func, int Prec) {
  // Each registration adds one overload; words of one name must be added consecutively, because
  // ResolveNode looks for the next overload at the following list index.
  L.Add(TFunction::CreateOper(Name, ArgTypes, Result, Func, Prec));
}

// The nine number pairs of the arithmetic operators, in overload order.
template <TArith O>
void RegisterArith(TExpressList& L, const char* Name, int Prec) {
  // ResolveNode tries these in this order and stops at the first whose operand types match the
  // resolved children.
  Oper(L, Name, "FF", etFloat, FuncArith<O, 'F', 'F'>, Prec);
  Oper(L, Name, "FI", etFloat, FuncArith<O, 'F', 'I'>, Prec);
  Oper(L, Name, "IF", etFloat, FuncArith<O, 'I', 'F'>, Prec);
  Oper(L, Name, "II", etInteger, FuncArith<O, 'I', 'I'>, Prec);
  Oper(L, Name, "FL", etFloat, FuncArith<O, 'F', 'L'>, Prec);
  Oper(L, Name, "IL", etLargeInt, FuncArith<O, 'I', 'L'>, Prec);
  Oper(L, Name, "LF", etFloat, FuncArith<O, 'L', 'F'>, Prec);
  Oper(L, Name, "LL", etLargeInt, FuncArith<O, 'L', 'L'>, Prec);
  Oper(L, Name, "LI", etLargeInt, FuncArith<O, 'L', 'I'>, Prec);
}

template <char A, char B>
void RegisterComparePair(TExpressList& L, const char* ArgTypes) {
  // The six comparisons for one pair of number types; each one always gives a boolean.
  Oper(L, "=", ArgTypes, etBoolean, FuncCompare<TCmp::Eq, A, B>, PrecCompare);
  Oper(L, "<", ArgTypes, etBoolean, FuncCompare<TCmp::Lt, A, B>, PrecCompare);
  Oper(L, ">", ArgTypes, etBoolean, FuncCompare<TCmp::Gt, A, B>, PrecCompare);
  Oper(L, "<=", ArgTypes, etBoolean, FuncCompare<TCmp::Le, A, B>, PrecCompare);
  Oper(L, ">=", ArgTypes, etBoolean, FuncCompare<TCmp::Ge, A, B>, PrecCompare);
  Oper(L, "<>", ArgTypes, etBoolean, FuncCompare<TCmp::Ne, A, B>, PrecCompare);
}

}  // namespace

// Numbers and dates are always padded to their fixed widths for "+".
void FuncMixedPlus(TExpressionRec* Rec) { AppendMixed(Rec, true); }

void FuncMixedMinus(TExpressionRec* Rec) {
  // "-" pads only while the context is validating an index; a record without a context never pads.
  AppendMixed(Rec, Rec->ExpressionContext && Rec->ExpressionContext->ValidatingIndex);
}

void RegisterOperators(TExpressList& L) {
  // "-@" is the word CheckTokens puts in place of a sign that stands where an operand is expected.
  Oper(L, "-@", "I", etInteger, FuncNegate<'I'>, PrecUnaryMinus);
  Oper(L, "-@", "F", etFloat, FuncNegate<'F'>, PrecUnaryMinus);
  Oper(L, "-@", "L", etLargeInt, FuncNegate<'L'>, PrecUnaryMinus);

  // "+": two strings (no routine: both texts follow each other in the
  // destination), numbers, dates with days, mixed concatenations.
  Oper(L, "+", "SS", etString, nullptr, PrecAdd);
  // The nine number pairs follow the routine-less "SS" entry, so two strings resolve first.
  RegisterArith<TArith::Add>(L, "+", PrecAdd);
  // A date plus days in either order stays a date-time.
  Oper(L, "+", "DF", etDateTime, FuncDateArith<TArith::Add, 'D', 'F'>, PrecAdd);
  Oper(L, "+", "DI", etDateTime, FuncDateArith<TArith::Add, 'D', 'I'>, PrecAdd);
  Oper(L, "+", "DL", etDateTime, FuncDateArith<TArith::Add, 'D', 'L'>, PrecAdd);
  Oper(L, "+", "FD", etDateTime, FuncDateArith<TArith::Add, 'F', 'D'>, PrecAdd);
  Oper(L, "+", "ID", etDateTime, FuncDateArith<TArith::Add, 'I', 'D'>, PrecAdd);
  Oper(L, "+", "LD", etDateTime, FuncDateArith<TArith::Add, 'L', 'D'>, PrecAdd);
  // A string with a number or a date, in either order. ResolveNode refuses these unless mixed
  // string operands are allowed.
  for (const char* argTypes : {"DS", "FS", "IS", "LS", "SD", "SF", "SI", "SL"})
    Oper(L, "+", argTypes, etString, FuncMixedPlus, PrecAdd);

  RegisterArith<TArith::Sub>(L, "-", PrecAdd);
  // Two dates give their difference in days as a float, not a date.
  Oper(L, "-", "DD", etFloat, FuncDateArith<TArith::Sub, 'D', 'D'>, PrecAdd);
  Oper(L, "-", "DL", etDateTime, FuncDateArith<TArith::Sub, 'D', 'L'>, PrecAdd);
  // A date less a number of days, as users write it ("BORN - 30").
  Oper(L, "-", "DI", etDateTime, FuncDateArith<TArith::Sub, 'D', 'I'>, PrecAdd);
  Oper(L, "-", "DF", etDateTime, FuncDateArith<TArith::Sub, 'D', 'F'>, PrecAdd);
  // Unlike "+", "-" also has a mixed "SS" entry, which joins two strings without trailing spaces.
  for (const char* argTypes : {"DS", "FS", "IS", "LS", "SD", "SF", "SI", "SL", "SS"})
    Oper(L, "-", argTypes, etString, FuncMixedMinus, PrecAdd);

  RegisterArith<TArith::Mul>(L, "*", PrecMultiply);
  RegisterArith<TArith::Div>(L, "/", PrecMultiply);

  // Nine pairs, one for each mix of 'F', 'I' and 'L'; the order of the pairs is the order in which
  // ResolveNode tries them.
  RegisterComparePair<'F', 'F'>(L, "FF");
  RegisterComparePair<'F', 'I'>(L, "FI");
  RegisterComparePair<'I', 'I'>(L, "II");
  RegisterComparePair<'I', 'F'>(L, "IF");
  RegisterComparePair<'L', 'L'>(L, "LL");
  RegisterComparePair<'L', 'F'>(L, "LF");
  RegisterComparePair<'L', 'I'>(L, "LI");
  RegisterComparePair<'F', 'L'>(L, "FL");
  RegisterComparePair<'I', 'L'>(L, "IL");

  // NOT takes one boolean, AND and OR two; they bind more loosely than comparisons, so "A = 1 AND
  // B = 2" groups as two comparisons.
  Oper(L, "NOT", "B", etBoolean, FuncNot, PrecNot);
  Oper(L, "AND", "BB", etBoolean, FuncAnd, PrecAnd);
  Oper(L, "OR", "BB", etBoolean, FuncOr, PrecOr);

  // One-argument "+": no routine, the operand unchanged.
  Oper(L, "+", "D", etDateTime, nullptr, PrecAdd);
  Oper(L, "+", "F", etFloat, nullptr, PrecAdd);
  Oper(L, "+", "I", etInteger, nullptr, PrecAdd);
  Oper(L, "+", "S", etString, nullptr, PrecAdd);
  Oper(L, "+", "L", etLargeInt, nullptr, PrecAdd);
}

// "=" is left to RegisterEqualWords or RegisterPartialEqualWords, so a list can pair these
// comparisons with either kind of equality.
void RegisterCompareWords(TExpressList& L, bool CaseInsensitive) {
  if (CaseInsensitive) {
    Oper(L, "<", "SS", etBoolean, FuncStrCompare<TCmp::Lt, true>, PrecCompare);
    Oper(L, ">", "SS", etBoolean, FuncStrCompare<TCmp::Gt, true>, PrecCompare);
    Oper(L, "<=", "SS", etBoolean, FuncStrCompare<TCmp::Le, true>, PrecCompare);
    Oper(L, ">=", "SS", etBoolean, FuncStrCompare<TCmp::Ge, true>, PrecCompare);
    Oper(L, "<>", "SS", etBoolean, FuncStrCompare<TCmp::Ne, true>, PrecCompare);
  } else {
    Oper(L, "<", "SS", etBoolean, FuncStrCompare<TCmp::Lt, false>, PrecCompare);
    Oper(L, ">", "SS", etBoolean, FuncStrCompare<TCmp::Gt, false>, PrecCompare);
    Oper(L, "<=", "SS", etBoolean, FuncStrCompare<TCmp::Le, false>, PrecCompare);
    Oper(L, ">=", "SS", etBoolean, FuncStrCompare<TCmp::Ge, false>, PrecCompare);
    Oper(L, "<>", "SS", etBoolean, FuncStrCompare<TCmp::Ne, false>, PrecCompare);
  }
}

void RegisterEqualWords(TExpressList& L, bool CaseInsensitive) {
  // The flag picks which instantiation is stored; it is fixed at registration and cannot change
  // per expression.
  Oper(L, "=", "SS", etBoolean,
       CaseInsensitive ? FuncStrCompare<TCmp::Eq, true> : FuncStrCompare<TCmp::Eq, false>,
       PrecCompare);
}

void RegisterPartialEqualWords(TExpressList& L, bool CaseInsensitive) {
  // The pattern is always the right-hand operand; stars in the left operand are compared as
  // ordinary bytes.
  Oper(L, "=", "SS", etBoolean, CaseInsensitive ? FuncPartialEqual<true> : FuncPartialEqual<false>,
       PrecCompare);
}

}  // namespace quire
