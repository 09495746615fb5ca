// libFuzzer entry point: an expression compiled from arbitrary bytes.
//
// The first byte chooses the parser's settings (case handling, patterns,
// mixed string operands, constant folding, index-key measuring); the rest is
// the expression text.  Compiling must end in a compiled expression or in one
// of the engine's exceptions, never in a crash, a hang or a read beyond the
// text; a compiled expression is evaluated over two sets of variable values,
// the second with every variable null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr_general_parser.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  if (Size == 0) return 0;
  const uint8_t options = Data[0];
  // The text lives in its own allocation of exactly its length, so the
  // sanitizer sees any read past its end.
  const std::string text(reinterpret_cast<const char*>(Data + 1), Size - 1);

  int32_t num = 42;
  int64_t big = 3000000000;
  double amt = 12.5;
  double born = 45000.25;
  bool flag = true;
  std::string nameText = "Smith  ";
  const char* name = nameText.c_str();
  const char fixedField[6] = {'a', 'b', ' ', 0, 0, 0};
  const char* fixed = fixedField;
  bool isNull = false;

  TExpressionParser parser;
  parser.SetCaseInsensitive((options & 1) != 0);
  parser.SetPartialMatch((options & 2) != 0);
  parser.SetMixedStringOperands((options & 4) != 0);
  parser.SetOptimize((options & 8) == 0);
  parser.ExpressionContext().ValidatingIndex = (options & 16) != 0;
  TVariableFieldInfo amtInfo{nullptr, 'N', (options >> 5) * 3, (options >> 5) - 2};
  parser.DefineIntegerVariable("NUM", &num, &isNull);
  parser.DefineLargeIntVariable("BIG", &big, &isNull);
  parser.DefineFloatVariable("AMT", &amt, &isNull, &amtInfo);
  parser.DefineDateTimeVariable("BORN", &born, &isNull);
  parser.DefineBooleanVariable("FLAG", &flag, &isNull);
  parser.DefineStringVariable("NAME", &name, &isNull);
  parser.DefineStringVariable("FIX", &fixed, &isNull)->SetFixedLen(sizeof fixedField);
  parser.OnUnknownVariable = [&](TExpressionParser& p, const std::string& unknown) {
    // Shadows a function name now and then, so the variable-behind-function
    // path runs too.
    if (unknown == "DATE" || unknown == "YEAR") p.DefineDateTimeVariable(unknown, &born, &isNull);
  };

  try {
    parser.ParseExpression(text);
  } catch (const Exception&) {
    return 0;
  }
  for (int round = 0; round < 2; ++round) {
    try {
      parser.Run();
      (void)parser.ResultIsNull();
      if (parser.ResultType() == etString) (void)parser.ResultAsString();
    } catch (const Exception&) {
    }
    num = -2147483647 - 1;
    big = 0;
    amt = 0;
    born = 0;
    flag = false;
    nameText.clear();
    name = nameText.c_str();
    isNull = true;
  }
  return 0;
}
