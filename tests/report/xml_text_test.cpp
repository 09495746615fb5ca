/*
 * Tests the XML text helpers: escaping with numeric references and decoding them back, escaping
 * for element content, rendering variant values, parsing floats with either decimal separator, and
 * moving single-byte text to UTF-8 and back. Encoding turns quote, angle brackets, ampersand, CR,
 * LF and NUL into decimal references and leaves every other byte, UTF-8 included, untouched.
 * Decoding accepts a few named and numeric forms and leaves anything malformed as plain text.
 */
#include "report/xml_text.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace quire {
namespace {

TEST(EncodeXMLTextTest, EscapesTheEscapedSetAndNothingElse) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\"b", "a&#34;b"},
      {"1 < 2 > 0", "1 &#60; 2 &#62; 0"},
      {"line1\r\nline2", "line1&#13;&#10;line2"},
      {"R&D", "R&#38;D"},
      {std::string("a\0b", 3), "a&#0;b"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 passes through
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeXMLText(c.in), c.want) << c.in;
}

// Every '&' is encoded as &#38;, so text that already looks like a reference comes back byte for
// byte: "&quot;" becomes "&#38;quot;" and decodes to "&quot;".
TEST(EncodeXMLTextTest, TextThatLooksLikeAReferenceReadsBackUnchanged) {
  // Older writers left "&quot;" alone so it read back as a quote.
  for (std::string s : {"&quot;", "&amp;", "&#65;", "a &lt; b", "&#34;&quot;"})
    EXPECT_EQ(DecodeXMLText(EncodeXMLText(s)), s);
}

// NUL sits near the start and at the very end of a 40-byte string, and a 31-byte string is checked
// exactly; the encoded form must hold no raw NUL and must decode back to the input.
TEST(EncodeXMLTextTest, NulSurvivesInLongStrings) {
  std::string s(40, 'x');
  s[5] = '\0';
  s[39] = '\0';
  std::string enc = EncodeXMLText(s);
  EXPECT_EQ(enc.find('\0'), std::string::npos);
  EXPECT_EQ(DecodeXMLText(enc), s);
  std::string s31(31, 'y');
  s31[0] = '\0';
  EXPECT_EQ(EncodeXMLText(s31), "&#0;" + std::string(30, 'y'));
}

// Decimal references are accepted, as are hex ones written with x, X, 0x or $; each code point
// becomes its UTF-8 bytes, e.g. 233 gives C3 A9. Values above 1114111, negatives, surrogates,
// overflowing digits, a missing ';', and unknown or differently cased names stay as written. A
// decoded '&' is never read again as the start of a reference.
TEST(DecodeXMLTextTest, References) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"&quot;&amp;&lt;&gt;", "\"&<>"},
      {"&#34;&#38;&#60;&#62;&#13;&#10;", "\"&<>\r\n"},
      {"&#65;&#x42;&#X43;&#0x44;&#$45;", "ABCDE"},
      {"&#233;", "\xC3\xA9"},
      {"&#8364;", "\xE2\x82\xAC"},
      {"&#128512;", "\xF0\x9F\x98\x80"},          // above 0xFFFF
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},         // the last code point
      {"&#1114112;", "&#1114112;"},               // beyond it: plain text
      {"&#-1;", "&#-1;"},
      {"&#55296;", "&#55296;"},                   // a lone surrogate
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#abc;", "&#abc;"},
      {"&#12", "&#12"},                           // no ';'
      {"&#;x;", "&#;x;"},
      {"&apos;", "&apos;"},                       // unknown names stay
      {"&QUOT;", "&QUOT;"},                       // names are case-sensitive
      {"a&", "a&"},
      {"&", "&"},
      {"&#38;amp;", "&amp;"},                     // never decoded twice
      {"&amp;quot;", "&quot;"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeXMLText(c.in), c.want) << c.in;
}

// 200000 unterminated "&#1" prefixes must all stay as text; a decoder that searched from each '&'
// to the end for a ';' would do quadratic work here.
TEST(DecodeXMLTextTest, ManyOpenReferencesStayLinear) {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "&#1";
  EXPECT_EQ(DecodeXMLText(s), s);
}

// Content escaping leaves quotes and newlines alone but still escapes <, >, & and NUL.
TEST(EncodeXMLContentTest, EscapesMarkupOnly) {
  EXPECT_EQ(EncodeXMLContent("1 < 2 & \"x\"\n"), "1 &#60; 2 &#38; \"x\"\n");
  EXPECT_EQ(EncodeXMLContent(std::string("\0>", 2)), "&#0;&#62;");
}

// Booleans render as 1 and 0, strings get the same escaping as EncodeXMLText, and both an empty
// and a null variant give an empty string; for a date-time only non-emptiness is checked.
TEST(ValueToXMLTextTest, ByVariantType) {
  EXPECT_EQ(ValueToXMLText(TVariant(42)), "42");
  EXPECT_EQ(ValueToXMLText(TVariant(-7)), "-7");
  EXPECT_EQ(ValueToXMLText(TVariant(2.5)), "2.5");
  EXPECT_EQ(ValueToXMLText(TVariant(true)), "1");
  EXPECT_EQ(ValueToXMLText(TVariant(false)), "0");
  EXPECT_EQ(ValueToXMLText(TVariant(std::string("a\"b"))), "a&#34;b");
  EXPECT_EQ(ValueToXMLText(TVariant()), "");
  EXPECT_EQ(ValueToXMLText(TVariant::Null()), "");
  EXPECT_FALSE(ValueToXMLText(TVariant::FromDateTime(45240.5)).empty());
}

// Either ',' or '.' is taken as the decimal separator and spaces anywhere are dropped, so " 1
// 234,5 " reads as 1234.5; empty text, letters, two separators or trailing junk throw Exception.
TEST(XMLStrToFloatTest, AcceptsCommaOrPointAndIgnoresSpaces) {
  EXPECT_DOUBLE_EQ(XMLStrToFloat("45240.339195706"), 45240.339195706);
  EXPECT_DOUBLE_EQ(XMLStrToFloat("45240,339195706"), 45240.339195706);
  EXPECT_DOUBLE_EQ(XMLStrToFloat(" 1 234,5 "), 1234.5);
  EXPECT_DOUBLE_EQ(XMLStrToFloat("-1.5E-7"), -1.5e-7);
  for (const char* bad : {"", "abc", "1.2.3", "1,2.3", "12x"})
    EXPECT_THROW(XMLStrToFloat(bad), Exception) << bad;
}

// Bytes 1 to 255 go to UTF-8 and back unchanged, so the code page gives each of them a distinct
// character; a character outside the code page comes back as '?'.
TEST(AnsiTextTest, EveryByteRoundTrips) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  std::string utf8 = XMLAnsiToUTF8(all);
  EXPECT_EQ(XMLUTF8ToAnsi(utf8), all);
  EXPECT_EQ(XMLAnsiToUTF8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(XMLUTF8ToAnsi("\xE4\xB8\xAD"), "?");  // not in the code page
}

}  // namespace
}  // namespace quire
