/*
 * Checks the code page layer against fixed characters: each code page a language driver can name
 * must turn a known byte sequence into UTF-8 and UTF-16 and back, and ConvertText must carry text
 * between pages, writing '?' where the target page has no such character. Further tests cover the
 * ASCII range as identity in every reported page, the built-in pages 620, 867 and 895 against 437,
 * long inputs, unavailable pages, double-byte boundaries, in-place and overlapping buffers, and
 * destination capacity. The last tests check the cached byte table, the process-wide ANSI/OEM pair
 * and the locale helpers. The system pair is shared state, so the test that changes it sets
 * 1252/437 again at its end.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page_locale.h"

namespace quire {
namespace {

// One character of each code page a language driver can name, as its bytes
// and its UTF-8 form (checked against Python's codecs).
struct KnownChar {
  int codePage;
  std::string bytes;
  std::string utf8;
};

// Thirty entries, one per code page; AvailableCodePagesCoverTheDriverTable reuses this table to
// check that each page is listed.
const KnownChar kKnownChars[] = {
    {437, "\x81", "ü"},      {850, "\x9B", "ø"},      {1252, "\x80", "€"},     {10000, "\x80", "Ä"},
    {865, "\x9B", "ø"},      {932, "\x82\xA0", "あ"},  {863, "\x84", "Â"},      {852, "\xA5", "ą"},
    {867, "\x80", "Č"},      {860, "\x84", "ã"},      {866, "\x80", "А"},      {936, "\xC4\xE3", "你"},
    {949, "\xB0\xA1", "가"}, {950, "\xA4\xA4", "中"}, {874, "\xA1", "ก"},      {861, "\x8B", "Ð"},
    {895, "\x87", "č"},      {620, "\x86", "ą"},      {737, "\x80", "Α"},      {857, "\x8D", "ı"},
    {1255, "\xE0", "א"},     {1256, "\xC7", "ا"},     {862, "\x80", "א"},      {10007, "\x80", "А"},
    {10029, "\x81", "Ā"},    {10006, "\x80", "Ä"},    {1250, "\x8A", "Š"},     {1251, "\xC0", "А"},
    {1254, "\xD0", "Ğ"},     {1253, "\xC1", "Α"},
};

TEST(CodePageTest, EveryDriverCodePageConvertsAKnownCharacterBothWays) {
  for (const KnownChar& c : kKnownChars) {
    // Puts the code page into every failure message raised inside this iteration.
    SCOPED_TRACE(c.codePage);
    // ASSERT ends the test at the first missing page, because every conversion below would fail
    // with it.
    ASSERT_TRUE(IsCodePageAvailable(c.codePage));
    EXPECT_EQ(ToUtf8(c.codePage, c.bytes), c.utf8);
    // Starts false so the check below proves FromUtf8 set it.
    bool lossless = false;
    EXPECT_EQ(FromUtf8(c.codePage, c.utf8, &lossless), c.bytes);
    EXPECT_TRUE(lossless);
    // And through UTF-16, with text around it.
    std::string text = "a" + c.bytes + "Z";
    std::u16string units;
    ASSERT_TRUE(MultiByteToUtf16(c.codePage, text.data(), text.size(), units));
    // Each known character must decode to exactly one UTF-16 unit between 'a' and 'Z'.
    ASSERT_EQ(units.size(), 3u);
    // Sixteen bytes is ample, since the text is at most four bytes: a two-byte character plus two
    // letters.
    char back[16];
    // Utf16ToMultiByte returns the count of bytes written, which bounds the string built from
    // back.
    EXPECT_EQ(std::string(back, Utf16ToMultiByte(c.codePage, units, back, sizeof back)), text);
  }
}

TEST(CodePageTest, KnownCharactersTravelBetweenCodePages) {
  struct Case {
    int from, to;
    std::string src, want;
  };
  // Each case gives source page, target page, source bytes and expected target bytes; a character
  // the target lacks becomes one '?', so the three bytes "\x82\xA0z" shrink to the two bytes "?z".
  const Case cases[] = {
      {437, 1252, "M\x81ller", "M\xFCller"},        // u-umlaut
      {1252, 850, "\xE9t\xE9", "\x82t\x82"},         // e-acute
      {852, 1250, "\xA5", "\xB9"},                   // a-ogonek
      {620, 852, "\x86\x92", "\xA5\x88"},            // Mazovia a-ogonek, l-stroke
      {895, 1250, "\x87\x9E", "\xE8\xD8"},           // Kamenicky c-caron, R-caron
      {866, 1251, "\x80\xA0", "\xC0\xE0"},           // Cyrillic A, a
      {1252, 932, "A\xE9", "A?"},                    // e-acute: none in Shift-JIS
      {932, 1252, "\x82\xA0z", "?z"},                // hiragana a: none in 1252
      {1252, 437, "\x80", "?"},                      // euro: none in 437
      {437, 1252, "\xE6", "\xB5"},                   // micro sign, as Windows reads 437
      {852, 1252, "\xAA", "\xAC"},                   // not sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    // Four spare '#' bytes leave room beyond the input; only the first n bytes, as ConvertText
    // reports them, are compared.
    std::string out(c.src.size() + 4, '#');
    size_t n = ConvertText(c.from, c.to, c.src.data(), c.src.size(), out.data(), out.size());
    EXPECT_EQ(out.substr(0, n), c.want);
  }
}

TEST(CodePageTest, AsciiRangeIsIdentityInEveryCodePage) {
  // All 128 byte values 0x00 to 0x7F in order, with units16 holding the same values as UTF-16
  // units.
  std::string ascii(0x80, '\0');
  for (int b = 0; b < 0x80; ++b) ascii[b] = static_cast<char>(b);
  std::u16string units16;
  for (int b = 0; b < 0x80; ++b) units16.push_back(static_cast<char16_t>(b));
  // Every page the library reports, not only those of the driver table.
  std::vector<int> pages = AvailableCodePages();
  ASSERT_FALSE(pages.empty());
  for (int cp : pages) {
    SCOPED_TRACE(cp);
    std::u16string units;
    ASSERT_TRUE(MultiByteToUtf16(cp, ascii.data(), ascii.size(), units));
    EXPECT_EQ(units, units16);
    std::string back(0x80, '#');
    // All 128 units must be written, one byte each, and match the input bytes.
    EXPECT_EQ(Utf16ToMultiByte(cp, units16, back.data(), back.size()), 0x80u);
    EXPECT_EQ(back, ascii);
    std::string converted(0x80, '#');
    EXPECT_EQ(ConvertText(cp, 1252, ascii.data(), ascii.size(), converted.data(), converted.size()), 0x80u);
    EXPECT_EQ(converted, ascii);
  }
  // The three bytes ICU's IBM pages move about, one by one.
  for (char b : {'\x1A', '\x1C', '\x7F'}) {
    char out = 0;
    EXPECT_EQ(ConvertText(437, 850, &b, 1, &out, 1), 1u);
    EXPECT_EQ(out, b);
    EXPECT_EQ(ToUtf8(932, &b, 1), std::string(1, b));
  }
}

TEST(CodePageTest, BuiltInPagesShareTheUpperRowsOf437) {
  // 0xB0-0xFF of Kamenicky and Mazovia are those of 437; compare with ICU's.
  for (int cp : {620, 867, 895}) {
    for (int b = 0xB0; b < 0x100; ++b) {
      char byte = static_cast<char>(b);
      EXPECT_EQ(ToUtf8(cp, &byte, 1), ToUtf8(437, &byte, 1)) << cp << " byte " << b;
    }
  }
  // The Polish and Czech letters of rows 0x80-0xAF.
  EXPECT_EQ(ToUtf8(620, std::string("\x8F\x90\x95\x98\x9C\xA0\xA1\xA5")), "ĄĘĆŚŁŹŻŃ");
  EXPECT_EQ(ToUtf8(620, std::string("\x86\x91\x8D\x9E\x92\xA6\xA7\xA4\xA2\xA3")), "ąęćśłźżńóÓ");
  EXPECT_EQ(ToUtf8(895, std::string("\x80\x85\x89\x9B\x92\x9E\x86\xA5\xA6\x8A\x9C")), "ČĎĚŠŽŘŤŇŮĹĽ");
  EXPECT_EQ(ToUtf8(895, std::string("\x87\x83\x88\xA8\x91\xA9\x9F\xA4\x96\x8D\x8C")), "čďěšžřťňůĺľ");
  // Every byte of a built-in page comes back from its character.
  for (int cp : {620, 895}) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    bool lossless = false;
    EXPECT_EQ(FromUtf8(cp, ToUtf8(cp, all), &lossless), all) << cp;
    EXPECT_TRUE(lossless);
  }
}

TEST(CodePageTest, LongTextsConvertWhole) {
  // Far beyond any fixed conversion buffer, single- and double-byte.
  std::string text;
  // Twenty thousand copies of the seven-byte word make 140000 bytes; a single-byte pair keeps the
  // length, so the whole text must be converted.
  for (int i = 0; i < 20000; ++i) text += "M\x81ller ";  // 437
  std::string out(text.size(), '\0');
  ASSERT_EQ(ConvertText(437, 1252, text.data(), text.size(), out.data(), out.size()), text.size());
  // The last seven bytes are the final copy, which shows nothing was dropped towards the end of
  // the input.
  EXPECT_EQ(out.substr(out.size() - 7), "M\xFCller ");

  std::string sjis;
  // Five thousand copies of three bytes make 15000 bytes.
  for (int i = 0; i < 5000; ++i) sjis += "\x82\xA0 ";  // hiragana a, space
  std::string euc(sjis.size(), '\0');
  // 932 -> 936 has no hiragana?  It has: GBK carries the kana.
  size_t n = ConvertText(932, 936, sjis.data(), sjis.size(), euc.data(), euc.size());
  // An equal count means each two-byte kana took two bytes in 936 as well.
  EXPECT_EQ(n, sjis.size());
  // Compared through UTF-8, since the two pages encode the character with different bytes.
  EXPECT_EQ(ToUtf8(936, euc.data(), n), ToUtf8(932, sjis));
}

TEST(CodePageTest, UnavailableCodePagesWriteNothing) {
  // Numbers the library must report as unavailable, including zero and a negative value.
  for (int cp : {0, 1, 12345, 868, -1, 37}) {
    SCOPED_TRACE(cp);
    EXPECT_FALSE(IsCodePageAvailable(cp));
    // The '#' bytes show that a failed conversion writes nothing in either direction.
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ConvertText(cp, 1252, "abc", 3, out, 4), 0u);
    EXPECT_EQ(ConvertText(1252, cp, "abc", 3, out, 4), 0u);
    EXPECT_EQ(std::string(out, 4), "####");
    std::u16string units = u"x";
    // On failure MultiByteToUtf16 leaves the output string as it was.
    EXPECT_FALSE(MultiByteToUtf16(cp, "abc", 3, units));
    EXPECT_EQ(units, u"x");
    // Starts true so the check below proves the failed call cleared it.
    bool lossless = true;
    EXPECT_EQ(Utf16ToMultiByte(cp, u"abc", out, 4, &lossless), 0u);
    EXPECT_FALSE(lossless);
    // The UTF-8 helpers keep ASCII and make the rest visible.
    EXPECT_EQ(ToUtf8(cp, std::string("a\xE9")), "a\xEF\xBF\xBD");
    EXPECT_EQ(FromUtf8(cp, "a\xC3\xA9", &lossless), "a?");
    EXPECT_FALSE(lossless);
  }
}

TEST(CodePageTest, DoubleByteCharactersAreNeverSplit) {
  // Five bytes: 'a' and two two-byte characters.
  std::string text = "a\x82\xA0\x82\xA2";  // a, hiragana a, hiragana i
  std::u16string units;
  ASSERT_TRUE(MultiByteToUtf16(932, text.data(), text.size(), units));
  EXPECT_EQ(units, u"a\u3042\u3044");
  char out[8];
  bool lossless = true;
  // With room for four bytes, 'a' and the first character take three; the second character would
  // need bytes four and five, so it is left out whole, three is returned and lossless goes false.
  EXPECT_EQ(Utf16ToMultiByte(932, units, out, 4, &lossless), 3u);
  EXPECT_EQ(std::string(out, 3), "a\x82\xA0");
  EXPECT_FALSE(lossless);
  // With room for two bytes only 'a' fits, because the first character needs two more.
  EXPECT_EQ(Utf16ToMultiByte(932, units, out, 2, &lossless), 1u);
  // A trail byte in the ASCII range belongs to its character.
  EXPECT_EQ(ToUtf8(932, std::string("\x83\x5C\x5C")), "ソ\\");
  // A lead byte at the end of the text decodes to something, not beyond.
  std::string cut = "ab\x82";
  // A lead byte with no byte after it; the test only asks that "ab" is kept and that something
  // follows.
  std::string utf8 = ToUtf8(932, cut);
  EXPECT_EQ(utf8.substr(0, 2), "ab");
  EXPECT_GT(utf8.size(), 2u);
}

TEST(CodePageTest, ConversionInPlaceAndOverlapping) {
  std::string buf = "M\x81ller";
  // Source and destination are the same buffer.
  EXPECT_EQ(ConvertText(437, 1252, buf.data(), buf.size(), buf.data(), buf.size()), 6u);
  EXPECT_EQ(buf, "M\xFCller");
  // Shifted by one, both directions.
  std::string s = "x\x81\x84\x94";
  // Destination one byte before the source: each byte is read before its place is written.
  EXPECT_EQ(ConvertText(437, 1252, s.data() + 1, 3, s.data(), 3), 3u);
  EXPECT_EQ(s.substr(0, 3), "\xFC\xE4\xF6");
  s = "\x81\x84\x94x";
  // Destination one byte after the source: a plain front-to-back copy would overwrite source bytes
  // not yet read, so the expected result shows the overlap is handled.
  EXPECT_EQ(ConvertText(437, 1252, s.data(), 3, s.data() + 1, 3), 3u);
  EXPECT_EQ(s.substr(1), "\xFC\xE4\xF6");
  // Double-byte in place, shrinking.
  std::string d = "\x82\xA0z";
  // In place and shrinking: three bytes of 932 become the two bytes "?z", and two is returned.
  EXPECT_EQ(ConvertText(932, 1252, d.data(), d.size(), d.data(), d.size()), 2u);
  EXPECT_EQ(d.substr(0, 2), "?z");
}

TEST(CodePageTest, DestinationCapacityIsRespected) {
  char out[3] = {'#', '#', '#'};
  // Six input bytes into room for two: two are written and the third '#' stays.
  EXPECT_EQ(ConvertText(437, 1252, "abcdef", 6, out, 2), 2u);
  EXPECT_EQ(std::string(out, 3), "ab#");
  // The cap holds when source and target page are the same.
  EXPECT_EQ(ConvertText(1252, 1252, "abcdef", 6, out, 2), 2u);
  // A zero-length input converts to zero bytes.
  EXPECT_EQ(ConvertText(437, 1252, "abc", 0, out, 2), 0u);
}

TEST(CodePageTest, LosslessTellsExactFromApproximate) {
  struct Case {
    int cp;
    std::string utf8;
    bool lossless;
  };
  const Case cases[] = {
      {1252, "Müller €", true}, {437, "Müller €", false}, {850, "Łódź", false}, {852, "Łódź", true},
      {932, "日本語", true},    {1252, "日本語", false},   {1252, "bad \xFF utf8", false},
  };
  for (const Case& c : cases) {
    // Starts at the opposite of the expected answer, so a FromUtf8 that never sets it fails the
    // check.
    bool lossless = !c.lossless;
    FromUtf8(c.cp, c.utf8, &lossless);
    EXPECT_EQ(lossless, c.lossless) << c.cp << " " << c.utf8;
  }
}

TEST(CodePageTest, ByteTablesAndTheSystemPair) {
  // A byte-for-byte table, indexed by source byte, for a pair of single-byte pages.
  const uint8_t* table = ByteTranslationTable(437, 1252);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0x81], 0xFC);
  EXPECT_EQ(table[0x1A], 0x1A);
  // A second request returns the same pointer, so the table is kept after the first build.
  EXPECT_EQ(ByteTranslationTable(437, 1252), table);  // built once
  // No table when either page is double-byte or unavailable.
  EXPECT_EQ(ByteTranslationTable(932, 1252), nullptr);
  EXPECT_EQ(ByteTranslationTable(0, 1252), nullptr);

  // The process-wide pair starts as 1252 for ANSI and 437 for OEM.
  EXPECT_EQ(AnsiCodePage(), 1252);
  EXPECT_EQ(OemCodePage(), 437);
  char out[2];
  EXPECT_EQ(OemToAnsiBuffer("\x81\x84", out, 2), 2u);
  EXPECT_EQ(std::string(out, 2), "\xFC\xE4");
  EXPECT_EQ(AnsiToOemBuffer("\xFC\xE4", out, 2), 2u);
  EXPECT_EQ(std::string(out, 2), "\x81\x84");
  // Changing the pair changes what the buffer helpers convert: 852 to 1250 maps 0xA5 to 0xB9, as
  // in the page-to-page cases above.
  SetSystemCodePages(1250, 852);
  EXPECT_EQ(OemToAnsiBuffer("\xA5", out, 1), 1u);
  EXPECT_EQ(out[0], '\xB9');
  // Sets the defaults again so later tests see 1252/437.
  SetSystemCodePages(1252, 437);
}

TEST(CodePageTest, AvailableCodePagesCoverTheDriverTable) {
  std::vector<int> pages = AvailableCodePages();
  // Sorted ascending, so callers can search the list.
  EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
  for (const KnownChar& c : kKnownChars)
    EXPECT_NE(std::find(pages.begin(), pages.end(), c.codePage), pages.end()) << c.codePage;
  // 868 is among the unavailable numbers above, so it must not be listed.
  EXPECT_EQ(std::find(pages.begin(), pages.end(), 868), pages.end());
  EXPECT_TRUE(IsSingleByteCodePage(895));
  EXPECT_TRUE(IsSingleByteCodePage(1252));
  EXPECT_FALSE(IsSingleByteCodePage(932));
  // An unavailable page is not reported as single-byte.
  EXPECT_FALSE(IsSingleByteCodePage(0));
}

TEST(CodePageLocaleTest, DefaultAndSupportedLocales) {
  // A default locale id exists before any is set.
  EXPECT_NE(UserDefaultLocaleId(), 0u);
  SetUserDefaultLocaleId(0x0407);
  EXPECT_EQ(UserDefaultLocaleId(), 0x0407u);
  SetUserDefaultLocaleId(0);
  EXPECT_NE(UserDefaultLocaleId(), 0x007Fu);

  std::vector<uint32_t> ids = SupportedLocaleIds();
  // Sorted, which the binary_search below depends on.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (uint32_t id : {0x0409u, 0x0407u, 0x0804u, 0x0419u, 0x0405u})
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id)) << std::hex << id;
}

}  // namespace
}  // namespace quire
