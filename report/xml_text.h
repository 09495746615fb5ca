// Attribute text of report templates: escaping, unescaping and the
// conversion of property values into attribute text.
//
// An attribute value stands between double quotes in a start tag.  The
// escaped set is NUL, LF, CR, '"', '&', '<' and '>'; each is written as a
// numeric character reference ("&#10;").  Every other byte is copied as it
// is, so UTF-8 text passes through unchanged.
//
// Strings are UTF-8.  The element names of a template are in the system ANSI
// code page (Windows-1252) in the file; XMLAnsiToUTF8 and XMLUTF8ToAnsi
// convert them (and the attribute text of old-format documents).
#pragma once

#include <string>
#include <string_view>

#include "platform/type_info.h"

namespace quire {

// The escaped form of S: every character of the escaped set becomes its
// numeric reference.  An ampersand is always escaped, so text that already
// looks like a reference ("&quot;") reads back exactly as it was given.
std::string EncodeXMLText(std::string_view S);

// Reverses EncodeXMLText and also understands the references that older
// writers produced:
//   "&#N;"  (decimal, or hexadecimal after "x", "X", "0x" or "$") becomes the
//           character with code N, for N from 0 to 0x10FFFF except the
//           UTF-16 surrogate range, encoded in UTF-8;
//   "&quot;", "&amp;", "&lt;", "&gt;" (case-sensitive) become '"', '&',
//           '<', '>'.
// Anything else (other named references, a reference that is not a number,
// out of range or not closed by ';') stays as plain text; the function never
// raises.  Decoded text is never decoded again.
std::string DecodeXMLText(std::string_view S);

// Character content between a start and an end tag: '&', '<', '>' and NUL
// become numeric references; everything else is copied.
std::string EncodeXMLContent(std::string_view S);

// A variant as attribute text: integers in decimal, floats by
// FloatToPropText, dates by the process date-time format, strings escaped
// with EncodeXMLText, Booleans "1" or "0"; empty, null and byte arrays give
// the empty string.
std::string ValueToXMLText(const TVariant& V);

// Reads a float written by any writer of templates: every ',' and '.' counts
// as the decimal separator and spaces are ignored.  Raises Exception
// "'<text>' is not a valid floating point value" for anything else.
double XMLStrToFloat(std::string_view S);

// Windows-1252 to UTF-8 and back.  The five bytes that code page leaves
// undefined map to U+0081, U+008D, U+008F, U+0090 and U+009D, so every byte
// string round-trips; characters that have no byte in the code page become
// '?', and invalid UTF-8 bytes are taken as Windows-1252 bytes.
std::string XMLAnsiToUTF8(std::string_view S);
std::string XMLUTF8ToAnsi(std::string_view S);

// Appends the UTF-8 encoding of a code point (0 to 0x10FFFF).
void AppendUTF8(std::string& Out, uint32_t CodePoint);

}  // namespace quire
