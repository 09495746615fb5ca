// Output formats of quire-dbf: JSON values and RFC 4180 CSV fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire::tool {

// A JSON string literal for UTF-8 text (control characters escaped; invalid
// UTF-8 bytes become U+FFFD).
std::string JsonString(std::string_view utf8);

// A JSON number for a double: the shortest text that reads back to the same
// value, "null" for NaN and infinities (JSON has neither).
std::string JsonNumber(double value);
std::string JsonNumber(int64_t value);

// One CSV field: quoted when it holds a comma, a quote, CR or LF, with
// inner quotes doubled.
std::string CsvField(std::string_view text);

// The same, appended to `out` without a temporary string.  CSV text is
// scanned once: copied as it is when it needs no quotes.
void AppendJsonString(std::string& out, std::string_view utf8);
void AppendJsonNumber(std::string& out, double value);
void AppendJsonNumber(std::string& out, int64_t value);
void AppendCsvField(std::string& out, std::string_view text);

// Base64 (RFC 4648, with padding) of a byte string, and its inverse; the
// inverse returns false on a malformed text.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace quire::tool
