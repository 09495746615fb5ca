// Message formatting in the platform's format syntax.
//
// Format("Record=%d Key='%s'.", {7, "ABC"}) understands %s (a string), %d (a
// decimal integer), %x (a hexadecimal integer, upper case) and %% (a percent
// sign).  Arguments are taken in order; a placeholder whose argument is
// missing or of the other kind is written as it stands, never read past.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quire {

class FormatArg {
public:
  FormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
  FormatArg(const char* v) : FValue(std::string(v)) {}
  FormatArg(std::string v) : FValue(std::move(v)) {}
  FormatArg(std::string_view v) : FValue(std::string(v)) {}

  const std::variant<int64_t, std::string>& Value() const { return FValue; }

private:
  std::variant<int64_t, std::string> FValue;
};

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args = {});

}  // namespace quire
