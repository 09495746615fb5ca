// Shared by the expression tests: a parser with one variable of each type
// and a compact text form of results, so cases fit in tables.
//
// Result forms: "I:5", "L:3000000000", "F:3.5", "D:45000.25", "B:1",
// "S:<text>"; a null result gets the suffix " null"; a failure is "!" and the
// exception's message.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "engine/expr/expr_general_parser.h"
#include "platform/date_time.h"

namespace quire::test {

inline std::string ShowDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Variables: NUM (integer), BIG (large integer), AMT (float), BORN
// (date-time), FLAG (boolean), NAME (string), each with a null flag.
struct ExprVars {
  TExpressionParser P;
  int32_t Num = 0;
  int64_t Big = 0;
  double Amt = 0;
  double Born = 0;
  bool Flag = false;
  std::string NameText;
  const char* Name = nullptr;
  bool NumNull = false, BigNull = false, AmtNull = false, BornNull = false, FlagNull = false,
       NameNull = false;

  ExprVars() {
    P.DefineIntegerVariable("NUM", &Num, &NumNull);
    P.DefineLargeIntVariable("BIG", &Big, &BigNull);
    P.DefineFloatVariable("AMT", &Amt, &AmtNull);
    P.DefineDateTimeVariable("BORN", &Born, &BornNull);
    P.DefineBooleanVariable("FLAG", &Flag, &FlagNull);
    P.DefineStringVariable("NAME", &Name, &NameNull);
    SetName("");
  }

  void SetName(std::string Text) {
    NameText = std::move(Text);
    Name = NameText.c_str();
  }

  std::string Show() const {
    std::string out;
    switch (P.ResultType()) {
      case etInteger: out = "I:" + std::to_string(P.ResultAsInteger()); break;
      case etLargeInt: out = "L:" + std::to_string(P.ResultAsLargeInt()); break;
      case etFloat: out = "F:" + ShowDouble(P.ResultAsFloat()); break;
      case etDateTime: out = "D:" + ShowDouble(P.ResultAsFloat()); break;
      case etBoolean: out = std::string("B:") + (P.ResultAsBoolean() ? "1" : "0"); break;
      case etString: out = "S:" + P.ResultAsString(); break;
      default: out = "?"; break;
    }
    if (P.ResultIsNull()) out += " null";
    return out;
  }

  // Compiles and evaluates Text once.
  std::string Eval(std::string_view Text) {
    try {
      P.ParseExpression(Text);
      P.Run();
      return Show();
    } catch (const Exception& e) {
      return "!" + e.Message();
    }
  }
};

}  // namespace quire::test
