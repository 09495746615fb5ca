// The expression parser and compiler.
//
// TCustomExpressionParser turns the text of a dBase-style expression into a
// flat chain of TExpressionRec nodes and evaluates that chain into its
// result buffer.  Compiling runs six stages:
//   1. tokenizing (numbers, quoted strings, names, operators);
//   2. token checks and folding of sign runs into unary minus;
//   3. building a tree by operator binding numbers (a higher number binds
//      more loosely: unary minus 20, "*" "/" 30, "+" "-" 40, comparisons 80,
//      NOT 85, AND 90, OR 100; equal numbers group from the left);
//   4. resolving every node to the first overload of its name whose argument
//      types match;
//   5. folding constant subtrees into constants (when Optimize is set);
//   6. linking the tree into the evaluation chain with preallocated argument
//      buffers.
// Evaluating walks the chain once; nothing is allocated per evaluation once
// the buffers have grown to the sizes the data needs.
//
// The class is abstract: a descendant supplies the word list
// (FillExpressList) and resolves unknown names (HandleUnknownVariable).  The
// word list is filled on first use, after construction has finished, so the
// descendant's FillExpressList is the one that runs.
//
// One parser holds at most one compiled expression and is used by one thread
// at a time.  Every compile error is raised through RaiseParserError (by
// default the platform's EParserError) with one of the texts below; errors
// of the routines (EMathError and its kin) pass through unchanged from
// evaluation.  A constant subtree whose evaluation fails is not folded: its
// error arises when it is evaluated (never, in an IIF branch not taken).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_lists.h"
#include "engine/expr/expr_types.h"
#include "engine/expr/expr_words.h"

namespace quire {

inline constexpr const char* SExprUnequalBrackets = "Unequal brackets";
inline constexpr const char* SExprUnknownVariable = "Unknown variable '%s' found.";
inline constexpr const char* SExprMissingOperatorBetween = "Missing operator between '%s' and '%s'";
inline constexpr const char* SExprMissingClosingBracket = "Missing closing bracket";
inline constexpr const char* SExprMissingOperatorBrackets = "Missing operator between )(";
inline constexpr const char* SExprMissingOperatorAfterBracket =
    "Missing operator between ) and constant/variable";
inline constexpr const char* SExprMissingOperatorBeforeBracket =
    "Missing operator between constant/variable and (";
inline constexpr const char* SExprEmptyParentheses = "Empty parentheses";
inline constexpr const char* SExprOperatorMissing = "Operator/function missing";
inline constexpr const char* SExprTooFewArguments = "Function or operand has too few arguments";
inline constexpr const char* SExprTypeMismatch = "Argument type mismatch";
inline constexpr const char* SExprTooManyArguments = "Function or operand has too many arguments";
inline constexpr const char* SExprNoFunction =
    "No function with this name, remove brackets for variable";
inline constexpr const char* SExprTooDeep = "Expression is nested too deeply";
inline constexpr const char* SExprInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SExprInvalidFloat = "'%s' is not a valid floating point value";

class TCustomExpressionParser {
public:
  TCustomExpressionParser();
  virtual ~TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;

  char HexChar() const { return FHexChar; }
  void SetHexChar(char C) { FHexChar = C; }
  char ArgSeparator() const { return FArgSeparator; }
  void SetArgSeparator(char C) { FArgSeparator = C; }
  bool Optimize() const { return FOptimize; }
  void SetOptimize(bool V) { FOptimize = V; }
  TExpressionType ResultType() const { return GetResultType(); }
  TExpressionContext& ExpressionContext() { return FExpressionContext; }

  // Variables over values the caller owns and keeps alive (and unmoved)
  // while the word is in the list; AIsNullPtr, when given, is the variable's
  // null flag.  Each returns the word, owned by the word list.
  TExprWord* DefineIntegerVariable(const std::string& AVarName, const int32_t* AValue,
                                   const bool* AIsNullPtr = nullptr,
                                   const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineLargeIntVariable(const std::string& AVarName, const int64_t* AValue,
                                    const bool* AIsNullPtr = nullptr,
                                    const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineDateTimeVariable(const std::string& AVarName, const double* AValue,
                                    const bool* AIsNullPtr = nullptr,
                                    const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineBooleanVariable(const std::string& AVarName, const bool* AValue,
                                   const bool* AIsNullPtr = nullptr,
                                   const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineFloatVariable(const std::string& AVarName, const double* AValue,
                                 const bool* AIsNullPtr = nullptr,
                                 const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineStringVariable(const std::string& AVarName, const char* const* AValue,
                                  const bool* AIsNullPtr = nullptr,
                                  const TVariableFieldInfo* AFieldInfo = nullptr);
  TExprWord* DefineFunction(const std::string& AFunctName, const std::string& AShortName,
                            const std::string& ADescription, const std::string& ATypeSpec,
                            int AMinFunctionArg, TExpressionType AResultType,
                            TExprFunc AFuncAddress);

  // Compiles a text: -1 for an empty (or blank) text, else 0.  An expression
  // compiled before is cleared first.  On failure the parser holds nothing.
  int AddExpression(std::string_view AnExpression);
  // Where the last compile error of AddExpression points: the 1-based byte
  // position in the text given to it of the word the error is about (the
  // unknown name, the operator lacking an operand, the function whose
  // arguments do not fit, ...); 0 when the error has no place (unequal
  // brackets, an error raised outside the compile stages) or the last
  // compile succeeded.  The error messages themselves stay as they are.
  int32_t ErrorPosition() const { return FErrorPosition; }
  // AddExpression, then one evaluation.
  void Evaluate(std::string_view AnExpression);
  // Runs the compiled chain once (nothing when none is compiled).
  void Run();
  virtual void ClearExpressions();
  bool HasExpression() const { return !FChain.empty(); }
  // Number of nodes in the evaluation chain (0 when nothing is compiled).
  int ChainLength() const { return static_cast<int>(FChain.size()); }

  // The result of the last evaluation, in the layout of its type.
  const uint8_t* ResultBuffer() const { return FExpResult.Data.data(); }
  // The current size of the result buffer (it grows with string results).
  size_t ExpResultSize() const { return FExpResult.Data.size(); }
  // The null state of the last evaluation (false without an expression).
  bool ResultIsNull() const;
  int32_t ResultAsInteger() const;
  int64_t ResultAsLargeInt() const;
  double ResultAsFloat() const;  // also for date-times
  bool ResultAsBoolean() const;
  std::string ResultAsString() const;

  std::string GetFunctionDescription(std::string_view AFunction);
  void GetFunctionNames(std::vector<std::string>& AList);

  // The parser's words (filled on first use).
  TExpressList& WordsList();

protected:
  virtual std::unique_ptr<TExpressionRec> MakeRec();
  virtual void FillExpressList() = 0;
  // May add a word named VarName to the word list, or raise.
  virtual void HandleUnknownVariable(const std::string& VarName) = 0;
  virtual std::string GetCurrentExpression() const = 0;
  // etUnknown without a chain, else the result type of the last node's word.
  virtual TExpressionType GetResultType() const;
  // Whether "+" and "-" may join a string with a number or date.
  virtual bool MixedStringOperandsAllowed() const { return false; }
  // Constant folding over the tree (only called when Optimize is set).
  virtual void OptimizeTree(std::unique_ptr<TExpressionRec>& Node);
  // For descendants that compile some texts without AddExpression.
  void SetErrorPosition(int32_t Position) { FErrorPosition = Position; }
  // Raises the parser's exception class with Msg; never returns.
  [[noreturn]] virtual void RaiseParserError(const std::string& Msg) const;
  // Scans one word from Pos (0-based, at a non-space character) of Text;
  // returns its end (exclusive) and whether it is a constant.  Never reads
  // past the end of Text.
  virtual size_t ScanWord(std::string_view Text, size_t Pos, bool& IsConstant) const;
  virtual std::shared_ptr<TExprWord> ConstantFromText(std::string_view Text);

  // For descendants: the tree root while compiling (between resolving and
  // linking), the evaluation chain and the constants made so far.
  TExpressionRec* LastRec() const { return FChain.empty() ? nullptr : FChain.back(); }
  void KeepConstant(std::shared_ptr<TExprWord> Constant) { FConstantsList.push_back(std::move(Constant)); }
  // Whether a subtree holds a word whose value can change between
  // evaluations.
  static bool CanVaryTree(const TExpressionRec* Node);
  // Sets a value node's pointers from its word (value and null pointers).
  static void LinkValueNode(TExpressionRec* Node);

private:
  void EnsureWords();
  void Tokenize(std::string_view Text, TExprCollection& Tokens);
  void CheckTokens(TExprCollection& Tokens);
  std::unique_ptr<TExpressionRec> BuildTree(const TExprCollection& Tokens, int Start, int End,
                                            int Depth);
  std::unique_ptr<TExpressionRec> NodeFor(TExprWord* Word);
  void ResolveNode(TExpressionRec* Node, int Depth);
  int CheckArguments(TExpressionRec* Node, int Depth);
  bool IsMixedStringWord(const TExprWord* Word) const;
  void LinkValuePointers(TExpressionRec* Node);
  // One step of an evaluation chain: a node to run, or a guard that skips
  // the steps of a conditional's branch that is not taken.
  struct TChainStep {
    TExpressionRec* Node;      // nil: a guard
    const TExprBuffer* Guard;  // the boolean a guard tests
    bool When;                 // the following steps run when Guard holds this
    int32_t Skip;              // steps skipped otherwise
  };
  void LinkChain(TExpressionRec* Node, TExprBuffer* Dest, std::vector<TChainStep>& Steps);
  static void RunChain(const std::vector<TChainStep>& Steps);
  void FoldTree(std::unique_ptr<TExpressionRec>& Node);
  void FoldNode(std::unique_ptr<TExpressionRec>& Node);

  // Remembers Pos (0-based in the trimmed text, -1 unknown) as the place
  // of the error about to be raised.
  void NoteErrorAt(int32_t Pos) { FErrorAt = Pos; }

  int32_t FErrorAt = -1;        // see NoteErrorAt
  int32_t FErrorPosition = 0;   // see ErrorPosition
  char FHexChar = '$';
  char FArgSeparator = ',';
  char FDecimalSeparator = '.';
  bool FOptimize = true;
  bool FWordsFilled = false;
  std::vector<std::shared_ptr<TExprWord>> FConstantsList;
  std::unique_ptr<TExpressionRec> FRoot;
  std::vector<TExpressionRec*> FChain;  // the nodes in evaluation order
  std::vector<TChainStep> FSteps;       // what Run walks
  TExprBuffer FExpResult;
  TExpressionContext FExpressionContext;
  TExpressList FWordsList;
};

}  // namespace quire
