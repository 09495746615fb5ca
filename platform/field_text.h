// Text conversions shared by the field classes (platform/fields.cpp and
// platform/fields_typed.cpp); not for other users.
#pragma once

#include <cstdint>
#include <string>

namespace quire::field_text {

// The text without leading and trailing blanks.
std::string Trimmed(const std::string& s);
// A whole decimal number (blanks around it allowed); false otherwise.
bool ParseInt64(const std::string& text, int64_t& out);
// A decimal number with "." or the process decimal separator.
bool ParseDouble(const std::string& text, double& out);
// At most precision significant digits, the process decimal separator.
std::string FloatToText(double v, int precision);
// Raises EDatabaseError with fmt formatted with text.
[[noreturn]] void InvalidValue(const char* fmt, const std::string& text);
// The nearest integer (ties to even); "'%s' is not a valid integer value"
// when out of range.
int64_t RoundToInt64(double v, const std::string& shown);

}  // namespace quire::field_text
