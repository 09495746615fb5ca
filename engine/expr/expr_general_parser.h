// A general-purpose expression parser over the built-in words and the
// variables its caller defines.
//
// TExpressionParser knows the built-in functions and operators and the
// string comparison words chosen by CaseInsensitive (default true) and
// PartialMatch (default false).  Names that are neither built-in words nor
// defined variables go to OnUnknownVariable, which may define them; without
// a handler, or when it defines nothing, compiling fails with "Unknown
// variable '...' found.".  Changing CaseInsensitive or PartialMatch rebuilds
// the word list (defined variables are kept) and recompiles the current
// text.
//
// Typical use:
//   TExpressionParser p;
//   int32_t age = 0;
//   p.DefineIntegerVariable("AGE", &age);
//   p.ParseExpression("AGE * 2 + 1");
//   age = 20; p.Run();  // p.ResultAsInteger() == 41
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_parser.h"

namespace quire {

class TExpressionParser : public TCustomExpressionParser {
public:
  TExpressionParser() = default;

  // ClearExpressions, then compile Text (an empty text leaves nothing
  // compiled).  The text is kept as the current expression on success.
  void ParseExpression(std::string_view Text);
  const std::string& Expression() const { return FCurrentExpression; }
  void ClearExpressions() override;

  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool V);
  bool PartialMatch() const { return FPartialMatch; }
  void SetPartialMatch(bool V);
  // Whether "+" and "-" may join a string with a number or a date (as in
  // index keys); false by default.
  bool MixedStringOperands() const { return FMixedStringOperands; }
  void SetMixedStringOperands(bool V) { FMixedStringOperands = V; }

  // Called with a name the parser does not know; may define it.
  std::function<void(TExpressionParser& Parser, const std::string& Name)> OnUnknownVariable;

protected:
  void FillExpressList() override;
  void HandleUnknownVariable(const std::string& VarName) override;
  std::string GetCurrentExpression() const override { return FCurrentExpression; }
  bool MixedStringOperandsAllowed() const override { return FMixedStringOperands; }

private:
  void RebuildWords();

  bool FCaseInsensitive = true;
  bool FPartialMatch = false;
  bool FMixedStringOperands = false;
  std::string FCurrentExpression;
};

}  // namespace quire
