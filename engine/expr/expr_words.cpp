/*
 * Implements the seven value routines, which copy a constant's or variable's value into a node's
 * destination, and the constructors of the word classes. The fixed-size routines copy 4 or 8 bytes
 * to the start of the destination, or one 0/1 byte for a boolean. The two string routines append
 * at the write position, so a NUL byte follows each text. Each constructor pairs its class with a
 * result type and one of these routines. IsVariable later recognises constants and variables only
 * by comparing the word's routine against these seven functions. Float and quoted string constants
 * convert their text once, when they are built, so evaluation only copies.
 */
#include "engine/expr/expr_words.h"

#include <charconv>

#include "platform/date_time.h"
#include "platform/format.h"

namespace quire {

// ---- value routines --------------------------------------------------------

void CopyIntegerValue(TExpressionRec* Rec) { std::memcpy(Rec->Res->Memory(), Rec->ValuePtr, 4); }
void CopyLargeIntValue(TExpressionRec* Rec) { std::memcpy(Rec->Res->Memory(), Rec->ValuePtr, 8); }
void CopyFloatValue(TExpressionRec* Rec) { std::memcpy(Rec->Res->Memory(), Rec->ValuePtr, 8); }
void CopyDateTimeValue(TExpressionRec* Rec) { std::memcpy(Rec->Res->Memory(), Rec->ValuePtr, 8); }
// Any non-zero bool becomes the byte 1, the form ArgBoolean and SetBoolean use.
void CopyBooleanValue(TExpressionRec* Rec) {
  Rec->Res->Memory()[0] = *static_cast<const bool*>(Rec->ValuePtr) ? 1 : 0;
}

void AppendStringConstant(TExpressionRec* Rec) {
  const char* text = static_cast<const char*>(Rec->ValuePtr);
  Rec->Res->Append(text, std::strlen(text));
}

void AppendStringVariable(TExpressionRec* Rec) {
  // ValuePtr points at the caller's pointer, which is read again on each evaluation, so the text
  // may move between records.
  const char* text = *static_cast<const char* const*>(Rec->ValuePtr);
  if (text == nullptr) return;
  int32_t fixedLen = Rec->FixedLenPtr ? *Rec->FixedLenPtr : -1;
  // A missing length pointer is treated like -1: the text is NUL-terminated.
  if (fixedLen < 0) {
    Rec->Res->Append(text, std::strlen(text));
    return;
  }
  // Fixed-length field bytes: copied exactly, trailing NULs shown as spaces.
  size_t len = static_cast<size_t>(fixedLen);
  // The offset is taken before Append because Append may grow and reallocate the buffer; Memory()
  // is read again afterwards.
  size_t start = Rec->Res->Position();
  Rec->Res->Append(text, len);
  uint8_t* copy = Rec->Res->Memory() + start;
  // Only NULs at the end become spaces: field bytes "A\0B\0\0" with length 5 become "A\0B  ". The
  // scan stops at the first non-NUL byte from the end, and only the copy in the buffer changes.
  for (size_t i = len; i > 0 && copy[i - 1] == 0; --i) copy[i - 1] = ' ';
}

// ---- words -------------------------------------------------------------------

TExprWord::TExprWord(std::string AName, TExprFunc AExprFunc, const bool* AIsNullPtr)
    : FName(std::move(AName)), FExprFunc(AExprFunc), FIsNullPtr(AIsNullPtr ? AIsNullPtr : &FIsNull) {}

bool TExprWord::IsVariable() const {
  // A new value routine must be added to this list, or its words will not be taken for constants
  // or variables.
  return FExprFunc == CopyIntegerValue || FExprFunc == CopyLargeIntValue ||
         FExprFunc == CopyFloatValue || FExprFunc == CopyDateTimeValue ||
         FExprFunc == CopyBooleanValue || FExprFunc == AppendStringConstant ||
         FExprFunc == AppendStringVariable;
}

namespace {

double TextToFloat(const std::string& Text) {
  if (Text.empty()) return 0.0;
  std::string t = Text;
  // from_chars always expects '.', so the process separator is swapped first: with ',' the text
  // "3,5" becomes "3.5" and gives 3.5.
  char sep = FormatSettings().DecimalSeparator;
  for (char& c : t)
    if (c == sep) c = '.';
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The whole text must be read. "3.5x" stops at "x" and raises EConvertError, and so does a
  // leading space, since from_chars skips none.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw EConvertError(Format("'%s' is not a valid floating point value", {Text}));
  return v;
}

}  // namespace

TFloatConstant::TFloatConstant(std::string AName, const std::string& AValue)
    : TConstant(std::move(AName), etFloat, CopyFloatValue), FValue(TextToFloat(AValue)) {}

TFloatConstant::TFloatConstant(std::string AName, double AValue)
    : TConstant(std::move(AName), etFloat, CopyFloatValue), FValue(AValue) {}

// The double constructor is private, so this factory calls new itself; make_shared could not reach
// that constructor.
std::shared_ptr<TFloatConstant> TFloatConstant::CreateAsDouble(std::string AName, double AValue) {
  return std::shared_ptr<TFloatConstant>(new TFloatConstant(std::move(AName), AValue));
}

namespace {

std::string UnquoteText(const std::string& AValue) {
  // A text of zero or one character cannot be enclosed in quotes and is kept as it stands.
  if (AValue.size() < 2) return AValue;
  char q = AValue.front();
  if ((q != '\'' && q != '"') || AValue.back() != q) return AValue;
  std::string out;
  out.reserve(AValue.size() - 2);
  for (size_t i = 1; i + 1 < AValue.size(); ++i) {
    out += AValue[i];
    // A doubled quote adds one quote and skips the second: 'It''s' gives It's. The i + 2 test
    // keeps the closing quote from being paired: "'a''" gives a'.
    if (AValue[i] == q && i + 2 < AValue.size() && AValue[i + 1] == q) ++i;
  }
  return out;
}

}  // namespace

// The name keeps the quotes as written, while the value is the unquoted text.
TStringConstant::TStringConstant(const std::string& AValue)
    : TConstant(AValue, etString, AppendStringConstant), FValue(UnquoteText(AValue)) {}

TStringConstant::TStringConstant(const std::string& AValue, RawTag)
    : TConstant(AValue, etString, AppendStringConstant), FValue(AValue) {}

std::shared_ptr<TStringConstant> TStringConstant::CreateRaw(const std::string& AValue) {
  // The tag constructor skips UnquoteText, so a folded result such as "'x'" keeps its quote
  // characters.
  return std::shared_ptr<TStringConstant>(new TStringConstant(AValue, RawTag{}));
}

TIntegerConstant::TIntegerConstant(int32_t AValue)
    : TConstant(std::to_string(AValue), etInteger, CopyIntegerValue), FValue(AValue) {}

TLargeIntConstant::TLargeIntConstant(int64_t AValue)
    : TConstant(std::to_string(AValue), etLargeInt, CopyLargeIntValue), FValue(AValue) {}

TLargeIntConstant::TLargeIntConstant(std::string AName, int64_t AValue)
    : TConstant(std::move(AName), etLargeInt, CopyLargeIntValue), FValue(AValue) {}

TBooleanConstant::TBooleanConstant(std::string AName, bool AValue)
    : TConstant(std::move(AName), etBoolean, CopyBooleanValue), FValue(AValue) {}

TDateTimeConstant::TDateTimeConstant(std::string AName, double AValue)
    : TConstant(std::move(AName), etDateTime, CopyDateTimeValue), FValue(AValue) {}

TVariable::TVariable(std::string AName, TExpressionType AVarType, TExprFunc AExprFunc,
                     const bool* AIsNullPtr, const TVariableFieldInfo* AFieldInfo)
    : TExprWord(std::move(AName), AExprFunc, AIsNullPtr), FResultType(AVarType) {
  // The field info is copied, so the caller's struct need not outlive the word. FieldInfo() stays
  // nil when none was given.
  if (AFieldInfo) {
    FFieldInfo = *AFieldInfo;
    FFieldInfoValid = true;
  }
}

TFloatVariable::TFloatVariable(std::string AName, const double* AValue, const bool* AIsNullPtr,
                               const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etFloat, CopyFloatValue, AIsNullPtr, AFieldInfo), FValue(AValue) {}

TIntegerVariable::TIntegerVariable(std::string AName, const int32_t* AValue, const bool* AIsNullPtr,
                                   const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etInteger, CopyIntegerValue, AIsNullPtr, AFieldInfo),
      FValue(AValue) {}

TLargeIntVariable::TLargeIntVariable(std::string AName, const int64_t* AValue,
                                     const bool* AIsNullPtr, const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etLargeInt, CopyLargeIntValue, AIsNullPtr, AFieldInfo),
      FValue(AValue) {}

TDateTimeVariable::TDateTimeVariable(std::string AName, const double* AValue,
                                     const bool* AIsNullPtr, const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etDateTime, CopyDateTimeValue, AIsNullPtr, AFieldInfo),
      FValue(AValue) {}

TBooleanVariable::TBooleanVariable(std::string AName, const bool* AValue, const bool* AIsNullPtr,
                                   const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etBoolean, CopyBooleanValue, AIsNullPtr, AFieldInfo),
      FValue(AValue) {}

TStringVariable::TStringVariable(std::string AName, const char* const* AValue,
                                 const bool* AIsNullPtr, const TVariableFieldInfo* AFieldInfo)
    : TVariable(std::move(AName), etString, AppendStringVariable, AIsNullPtr, AFieldInfo),
      FValue(AValue) {}

TFunction::TFunction(std::string AName, std::string AShortName, std::string ATypeSpec,
                     int AMinFuncArg, TExpressionType AResultType, TExprFunc AExprFunc,
                     std::string Descr)
    : TExprWord(std::move(AName), AExprFunc),
      FMinFunctionArg(AMinFuncArg),
      FDescription(std::move(Descr)),
      FTypeSpec(std::move(ATypeSpec)),
      FShortName(std::move(AShortName)),
      FResultType(AResultType) {
  // Six letters is the limit because a node has MaxArg argument slots. For "SII", FMaxFunctionArg
  // becomes 3.
  if (FTypeSpec.size() > MaxArg) throw EParserException("Too many arguments");
  FMaxFunctionArg = static_cast<int32_t>(FTypeSpec.size());
}

TFunction::TFunction(std::string AName, std::string ATypeSpec, TExpressionType AResultType,
                     TExprFunc AExprFunc, int AOperPrec, OperTag)
    : TExprWord(std::move(AName), AExprFunc),
      FIsOperator(true),
      FOperPrec(AOperPrec),
      FTypeSpec(std::move(ATypeSpec)),
      FResultType(AResultType) {
  if (FTypeSpec.size() > MaxArg) throw EParserException("Too many arguments");
  FMaxFunctionArg = static_cast<int32_t>(FTypeSpec.size());
  // An operator takes exactly one argument per letter, so its minimum equals its maximum: "II"
  // means two arguments.
  FMinFunctionArg = FMaxFunctionArg;
}

std::shared_ptr<TFunction> TFunction::CreateOper(std::string AName, std::string ATypeSpec,
                                                 TExpressionType AResultType, TExprFunc AExprFunc,
                                                 int AOperPrec) {
  // The operator constructor is protected, so callers build operators through this factory.
  return std::shared_ptr<TFunction>(new TFunction(std::move(AName), std::move(ATypeSpec),
                                                  AResultType, AExprFunc, AOperPrec, OperTag{}));
}

}  // namespace quire
