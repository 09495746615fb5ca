// The words expressions are built from: constants, variables, punctuation,
// functions and operators.
//
// A word names a value or an operation and carries the routine that
// computes it.  Words are shared: the built-in functions and operators are
// created once per process (engine/expr_library.h) and held, through
// std::shared_ptr, by the word list of every parser, so their reference
// counts change atomically.  Parsers never change a shared word.
//
// Constants and variables are "value words": their routine is one of the
// seven value routines below, which copy the value the node's ValuePtr points
// at into the node's destination.  A variable points at a value the caller
// owns and refreshes before each evaluation; the caller keeps it alive for as
// long as the word is in a parser's list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/expr/expr_types.h"

namespace quire {

// Value routines (the routines of constants and variables).
void CopyIntegerValue(TExpressionRec* Rec);
void CopyLargeIntValue(TExpressionRec* Rec);
void CopyFloatValue(TExpressionRec* Rec);
void CopyDateTimeValue(TExpressionRec* Rec);
void CopyBooleanValue(TExpressionRec* Rec);
void AppendStringConstant(TExpressionRec* Rec);
// The value is a pointer to the text.  With a fixed length other than -1,
// exactly that many bytes are appended, trailing NUL bytes of them turned
// into spaces (the caller's bytes are not changed); otherwise the
// NUL-terminated text.  A nil text appends nothing.
void AppendStringVariable(TExpressionRec* Rec);

class TExprWord {
public:
  TExprWord(std::string AName, TExprFunc AExprFunc, const bool* AIsNullPtr = nullptr);
  virtual ~TExprWord() = default;
  TExprWord(const TExprWord&) = delete;
  TExprWord& operator=(const TExprWord&) = delete;

  virtual bool IsOperator() const { return false; }
  virtual int32_t FixedLen() const { return -1; }
  // False: the value is the same for every record (may be folded).
  virtual bool CanVary() const { return false; }
  virtual TExpressionType ResultType() const { return etUnknown; }
  virtual int MinFunctionArg() const { return 0; }
  virtual int MaxFunctionArg() const { return 0; }
  virtual std::string Description() const { return std::string(); }
  virtual std::string TypeSpec() const { return std::string(); }
  virtual std::string ShortName() const { return std::string(); }
  virtual void SetFixedLen(int32_t) {}
  virtual const int32_t* LenAsPointer() const { return nullptr; }
  virtual const void* AsPointer() const { return nullptr; }
  virtual bool IsFunction() const { return false; }
  // Binding number of an operator (higher binds more loosely); 0 otherwise.
  virtual int OperPrec() const { return 0; }

  const std::string& Name() const { return FName; }
  TExprFunc ExprFunc() const { return FExprFunc; }
  const bool* IsNullPtr() const { return FIsNullPtr; }
  // True for constants and variables (the word's routine is a value routine).
  bool IsVariable() const;

private:
  std::string FName;
  TExprFunc FExprFunc;
  bool FIsNull = false;
  const bool* FIsNullPtr;
};

class TConstant : public TExprWord {
public:
  TConstant(std::string AName, TExpressionType AVarType, TExprFunc AExprFunc)
      : TExprWord(std::move(AName), AExprFunc), FResultType(AVarType) {}
  TExpressionType ResultType() const override { return FResultType; }

private:
  TExpressionType FResultType;
};

class TFloatConstant : public TConstant {
public:
  // AValue is the number's text with "." or the process decimal separator;
  // an empty text gives 0.  Raises EConvertError for any other text.
  TFloatConstant(std::string AName, const std::string& AValue);
  static std::shared_ptr<TFloatConstant> CreateAsDouble(std::string AName, double AValue);
  const void* AsPointer() const override { return &FValue; }
  double Value() const { return FValue; }

private:
  TFloatConstant(std::string AName, double AValue);
  double FValue;
};

class TStringConstant : public TConstant {
public:
  // The name is AValue.  A text enclosed in the same quote character (single
  // or double) gives the text between them, every doubled quote made single;
  // any other text is taken as it stands.
  explicit TStringConstant(const std::string& AValue);
  // A constant holding exactly AValue (no quote handling); the name is the
  // value.  Used for folded results.
  static std::shared_ptr<TStringConstant> CreateRaw(const std::string& AValue);
  const void* AsPointer() const override { return FValue.c_str(); }
  const std::string& Value() const { return FValue; }

private:
  struct RawTag {};
  TStringConstant(const std::string& AValue, RawTag);
  std::string FValue;
};

class TIntegerConstant : public TConstant {
public:
  explicit TIntegerConstant(int32_t AValue);
  const void* AsPointer() const override { return &FValue; }

private:
  int32_t FValue;
};

class TLargeIntConstant : public TConstant {
public:
  explicit TLargeIntConstant(int64_t AValue);
  TLargeIntConstant(std::string AName, int64_t AValue);
  const void* AsPointer() const override { return &FValue; }

private:
  int64_t FValue;
};

class TBooleanConstant : public TConstant {
public:
  TBooleanConstant(std::string AName, bool AValue);
  const void* AsPointer() const override { return &FValue; }

private:
  bool FValue;
};

class TDateTimeConstant : public TConstant {
public:
  TDateTimeConstant(std::string AName, double AValue);
  const void* AsPointer() const override { return &FValue; }

private:
  double FValue;
};

// A name bound to a value the caller owns.
class TVariable : public TExprWord {
public:
  // A given field info is copied.
  TVariable(std::string AName, TExpressionType AVarType, TExprFunc AExprFunc,
            const bool* AIsNullPtr, const TVariableFieldInfo* AFieldInfo);
  bool CanVary() const override { return true; }
  TExpressionType ResultType() const override { return FResultType; }
  // The copied field info, or nil.
  const TVariableFieldInfo* FieldInfo() const { return FFieldInfoValid ? &FFieldInfo : nullptr; }

private:
  TExpressionType FResultType;
  TVariableFieldInfo FFieldInfo;
  bool FFieldInfoValid = false;
};

class TFloatVariable : public TVariable {
public:
  TFloatVariable(std::string AName, const double* AValue, const bool* AIsNullPtr = nullptr,
                 const TVariableFieldInfo* AFieldInfo = nullptr);
  const void* AsPointer() const override { return FValue; }

private:
  const double* FValue;
};

class TIntegerVariable : public TVariable {
public:
  TIntegerVariable(std::string AName, const int32_t* AValue, const bool* AIsNullPtr = nullptr,
                   const TVariableFieldInfo* AFieldInfo = nullptr);
  const void* AsPointer() const override { return FValue; }

private:
  const int32_t* FValue;
};

class TLargeIntVariable : public TVariable {
public:
  TLargeIntVariable(std::string AName, const int64_t* AValue, const bool* AIsNullPtr = nullptr,
                    const TVariableFieldInfo* AFieldInfo = nullptr);
  const void* AsPointer() const override { return FValue; }

private:
  const int64_t* FValue;
};

// Points at a date-time double (the platform's TDateTime).
class TDateTimeVariable : public TVariable {
public:
  TDateTimeVariable(std::string AName, const double* AValue, const bool* AIsNullPtr = nullptr,
                    const TVariableFieldInfo* AFieldInfo = nullptr);
  const void* AsPointer() const override { return FValue; }

private:
  const double* FValue;
};

class TBooleanVariable : public TVariable {
public:
  TBooleanVariable(std::string AName, const bool* AValue, const bool* AIsNullPtr = nullptr,
                   const TVariableFieldInfo* AFieldInfo = nullptr);
  const void* AsPointer() const override { return FValue; }

private:
  const bool* FValue;
};

// Points at a pointer to the text, so the caller can move the text (into a
// new record image) without redefining the word.
class TStringVariable : public TVariable {
public:
  TStringVariable(std::string AName, const char* const* AValue, const bool* AIsNullPtr = nullptr,
                  const TVariableFieldInfo* AFieldInfo = nullptr);
  int32_t FixedLen() const override { return FFixedLen; }
  void SetFixedLen(int32_t Len) override { FFixedLen = Len; }
  const int32_t* LenAsPointer() const override { return &FFixedLen; }
  const void* AsPointer() const override { return FValue; }

private:
  const char* const* FValue;
  int32_t FFixedLen = -1;
};

class TLeftBracket : public TExprWord {
public:
  TLeftBracket() : TExprWord("(", nullptr) {}
  TExpressionType ResultType() const override { return etLeftBracket; }
};

class TRightBracket : public TExprWord {
public:
  TRightBracket() : TExprWord(")", nullptr) {}
  TExpressionType ResultType() const override { return etRightBracket; }
};

class TComma : public TExprWord {
public:
  TComma() : TExprWord(",", nullptr) {}
  TExpressionType ResultType() const override { return etComma; }
};

// A function or operator.  The maximum argument count is the length of the
// argument type letters (one letter per argument, at most six).
class TFunction : public TExprWord {
public:
  // A function taking AMinFuncArg up to length(ATypeSpec) arguments.
  // Raises EParserException "Too many arguments" for more than six letters.
  TFunction(std::string AName, std::string AShortName, std::string ATypeSpec, int AMinFuncArg,
            TExpressionType AResultType, TExprFunc AExprFunc, std::string Descr);
  // An operator: exactly length(ATypeSpec) arguments, binding number
  // AOperPrec.
  static std::shared_ptr<TFunction> CreateOper(std::string AName, std::string ATypeSpec,
                                               TExpressionType AResultType, TExprFunc AExprFunc,
                                               int AOperPrec);

  bool IsOperator() const override { return FIsOperator; }
  int OperPrec() const override { return FOperPrec; }
  TExpressionType ResultType() const override { return FResultType; }
  int MinFunctionArg() const override { return FMinFunctionArg; }
  int MaxFunctionArg() const override { return FMaxFunctionArg; }
  std::string Description() const override { return FDescription; }
  std::string TypeSpec() const override { return FTypeSpec; }
  std::string ShortName() const override { return FShortName; }
  bool IsFunction() const override { return true; }

protected:
  struct OperTag {};
  TFunction(std::string AName, std::string ATypeSpec, TExpressionType AResultType,
            TExprFunc AExprFunc, int AOperPrec, OperTag);

private:
  bool FIsOperator = false;
  int32_t FOperPrec = 0;
  int32_t FMinFunctionArg = 0;
  int32_t FMaxFunctionArg = 0;
  std::string FDescription;
  std::string FTypeSpec;
  std::string FShortName;
  TExpressionType FResultType;
};

// A function whose value may change between evaluations with the same
// arguments; never folded into a constant.
class TVaryingFunction : public TFunction {
public:
  using TFunction::TFunction;
  bool CanVary() const override { return true; }
};

}  // namespace quire
