#include "engine/lang/language_drivers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "engine/table/dbf_header.h"
#include "platform/code_page.h"
#include "platform/code_page_locale.h"
#include "platform/system_info.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

TEST(LanguageDriversTest, TableColumns) {
  struct Case {
    uint8_t id;
    int codePage;
    uint32_t locale;
    std::string suffix;
    bool foxPro;
  };
  const Case cases[] = {
      {0x00, 0, 0x10000, "", false},    {0x01, 437, 0x0409, "US0", true},  {0x03, 1252, 0x0809, "UK0", true},
      {0x04, 10000, 0x0809, "UK0", true}, {0x05, 0, 0, "", false},        {0x1B, 437, 0x0409, "US0", false},
      {0x20, 867, 0x0405, "CZ0", false}, {0x37, 850, 0x0409, "US0", false}, {0x57, 1252, 0x0000, "US0", false},
      {0x5D, 0, 0, "", false},           {0x5E, 437, 0x0407, "DE", true},  {0x68, 895, 0x0405, "CZ0", true},
      {0x69, 620, 0x0415, "PO1", true},  {0x7A, 936, 0x21004, "CS0", true}, {0x8E, 868, 0x0402, "", true},
      {0x9B, 1250, 0x0405, "", true},    {0xCB, 1253, 0x0408, "GR0", true}, {0xFF, 0, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.id));
    EXPECT_EQ(LanguageCodePage(c.id), c.codePage);
    EXPECT_EQ(LanguageLocale(c.id), c.locale);
    EXPECT_EQ(LanguageNameSuffix(c.id), c.suffix);
    EXPECT_EQ(IsFoxProLanguageId(c.id), c.foxPro);
  }
  EXPECT_FALSE(IsFoxProLanguageId(93));
  EXPECT_TRUE(IsFoxProLanguageId(94));
}

TEST(LanguageDriversTest, EveryDriverCodePageIsAvailableButTheBulgarianOne) {
  for (int id = 1; id < 256; ++id) {
    int cp = LanguageCodePage(static_cast<uint8_t>(id));
    if (cp == 0) continue;
    EXPECT_EQ(IsCodePageAvailable(cp), cp != 868) << "id " << id << " code page " << cp;
  }
}

TEST(LanguageDriversTest, LookupLanguageId) {
  struct Case {
    int codePage;
    uint32_t locale;
    bool preferFoxPro;
    uint8_t want;
  };
  const Case cases[] = {
      {1252, 0x0409, false, 0x37},  // no id has both: last dBase id of the locale
      {1252, 0x0409, true, 0x01},   // ... or the FoxPro one
      {936, 0x0804, false, 0x4D},   {936, 0x10804, false, 0x4D},  // locale cut to 16 bits
      {1252, 0x0000, false, 0x57},  {1252, 0x0809, false, 0x58},  {1252, 0x0809, true, 0x03},
      {437, 0x0407, false, 0x0F},   {437, 0x0407, true, 0x5E},    {895, 0x0405, false, 0x68},
      {1252, 0x0407, false, 0x61},  // only a FoxPro id has both
      {936, 0x1004, true, 0},       // 0x7A's locale has bits above 16: never found
      {1252, 0x9999, false, 0},     {12345, 0x0409, false, 0x37}, {0, 0x0419, false, 0x26},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(LookupLanguageId(c.codePage, c.locale, c.preferFoxPro)), int(c.want))
        << c.codePage << " " << std::hex << c.locale << " " << c.preferFoxPro;
}

TEST(LanguageDriversTest, LanguageIdForCodePageKeepsTheCodePage) {
  struct Case {
    int codePage;
    uint32_t locale;
    bool preferFoxPro;
    uint8_t want;
  };
  const Case cases[] = {
      {1252, 0x0409, false, 0x57},   // LookupLanguageId gives 0x37, code page 850
      {1252, 0x0407, false, 0x61},   // the locale's own driver has the code page
      {437, 0x0407, false, 0x0F},    {850, 0x0409, false, 0x37},
      {932, 0x0409, false, 0x56},    {932, 0x0409, true, 0x7B},
      {1250, 0x0409, false, 0xC8},   // only FoxPro drivers have 1250
      {868, 0x0409, false, 0x8E},
      {12345, 0x0409, false, 0x37},  // no driver has it: the locale's
      {0, 0x0409, false, 0x37},
  };
  for (const Case& c : cases) {
    uint8_t id = LanguageIdForCodePage(c.codePage, c.locale, c.preferFoxPro);
    EXPECT_EQ(int(id), int(c.want)) << c.codePage << " " << std::hex << c.locale;
  }
}

TEST(LanguageDriversTest, MatchLanguageIdNeverMatchesIdZeroOrUnlistedIds) {
  EXPECT_EQ(MatchLanguageId(0, 0x10000, lcLocale, false), 0);
  // Locale 0 belongs to 0x57 alone, not to the unlisted ids.
  EXPECT_EQ(MatchLanguageId(0, 0, lcLocale, false), 0x57);
  EXPECT_EQ(MatchLanguageId(0, 0, lcLocale, true), 0x57);
  // The empty suffix belongs to 0x9B and 0x9C only.
  EXPECT_EQ(MatchLanguageId(1250, PackNameSuffix(""), lcNameSuffix, true), 0x9B);
  EXPECT_EQ(MatchLanguageId(0, PackNameSuffix("US0"), lcNameSuffix, false), 0x57);
  EXPECT_EQ(MatchLanguageId(0, PackNameSuffix("US0"), lcNameSuffix, true), 0x01);
}

TEST(LanguageDriversTest, ParseLanguageName) {
  struct Case {
    std::string name;
    uint8_t want;
  };
  const Case cases[] = {
      {"DBWINUS0", 0x57},
      {"DB437US0", 0x1B},
      {"FOXDE437", 0x5E},
      {"FOXNOWIN", 0x62},
      {"DBWINWE0", 0x58},
      {"DB850US0", 0x37},
      {"DB867CZ0", 0x20},
      {"DB895CZ0", 0x68},  // only a FoxPro id has code page 895
      {std::string("DBWINUS0\0\0\0junk", 15), 0x57},
      {"DB1250CZ0", 0xC8},  // four-digit code pages read back
      {"DB10000UK0", 0x04},
      {"BGDB868", 0x8E},  // the whole name of 0x8E reads back
      {"", 0},
      {std::string(32, '\0'), 0},
      {"DB850", 0x9C},  // an empty suffix is 0x9C's
      {"XYZ", 0},
      {"DB", 0},
      {"DBHEBREW", 0x85},  // no code page number: the suffix under any code page
      {"DB999US0", 0},
      {"DBWINXX0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(int(ParseLanguageName(c.name)), int(c.want)) << c.name;
}

TEST(LanguageDriversTest, BuildLanguageName) {
  EXPECT_EQ(BuildLanguageName(868, 0x0402, false), "BGDB868");
  EXPECT_EQ(BuildLanguageName(1252, 0x0000, false), "DBWINUS0");
  EXPECT_EQ(BuildLanguageName(1252, 0x0409, false), "DBWINUS0");
  EXPECT_EQ(BuildLanguageName(437, 0x0407, false), "DB437DE0");
  EXPECT_EQ(BuildLanguageName(437, 0x0407, true), "FOXDE437");
  EXPECT_EQ(BuildLanguageName(1252, 0x0414, true), "FOXNOWIN");
  EXPECT_EQ(BuildLanguageName(1252, 0x9999, false), "");
}

TEST(LanguageDriversTest, LanguageDriverNameNamesTheIdItself) {
  EXPECT_EQ(LanguageDriverName(0x0F), "DB437DE0");
  EXPECT_EQ(LanguageDriverName(0x13), "DB932JP0");  // BuildLanguageName would find 0x56
  EXPECT_EQ(LanguageDriverName(0x57), "DBWINUS0");
  EXPECT_EQ(LanguageDriverName(0x5E), "FOXDE437");
  EXPECT_EQ(LanguageDriverName(0x8E), "BGDB868");
  EXPECT_EQ(LanguageDriverName(0x00), "");
  EXPECT_EQ(LanguageDriverName(0x05), "");
  // Every dBase driver's name reads back as that driver or one with the same
  // code page and suffix.
  for (int id = 5; id < 94; ++id) {
    std::string name = LanguageDriverName(static_cast<uint8_t>(id));
    if (name.empty()) continue;
    uint8_t back = ParseLanguageName(name);
    EXPECT_EQ(LanguageCodePage(back), LanguageCodePage(static_cast<uint8_t>(id))) << name;
    EXPECT_EQ(LanguageNameSuffix(back), LanguageNameSuffix(static_cast<uint8_t>(id))) << name;
  }
}

TEST(LanguageDriversTest, DbaseNamesReadBackAsTheIdTheyWereBuiltFrom) {
  // What table creation writes, the table must read again.
  for (int id = 1; id < 256; ++id) {
    auto lang = static_cast<uint8_t>(id);
    int cp = LanguageCodePage(lang);
    if (cp == 0) continue;
    uint8_t built = LookupLanguageId(cp, LanguageLocale(lang), false);
    std::string name = BuildLanguageName(cp, LanguageLocale(lang), false);
    if (built == 0) continue;  // 0x7A: its locale is never found
    ASSERT_LE(name.size(), 31u);
    EXPECT_EQ(int(ParseLanguageName(name)), int(built)) << name;
  }
}

// --- engine globals ---------------------------------------------------------

class DbaseGlobalsTest : public ::testing::Test {
protected:
  void TearDown() override {
    SetUserDefaultLocaleId(0);
    SetSystemCodePages(1252, 437);
  }
};

TEST_F(DbaseGlobalsTest, StartsFromTheSystemSettings) {
  SetUserDefaultLocaleId(0x0409);
  TDbaseGlobals g;
  EXPECT_EQ(g.DefaultOpenCodePage(), 1252);
  // LookupLanguageId(1252, 0x0409, false) is 0x37, a DOS 850 driver; new
  // tables get the code page that was asked for instead.
  EXPECT_EQ(g.DefaultCreateLangId(), 0x57);
  EXPECT_EQ(g.DefaultCreateCodePage(), 1252);
  EXPECT_TRUE(g.CurrencyAsBCD());
  EXPECT_EQ(g.UserName(), ComputerName());
  EXPECT_EQ(g.UserNameLen(), g.UserName().size());
  EXPECT_LE(g.UserNameLen(), 15u);
  EXPECT_EQ(g.CodePages(), AvailableCodePages());
  EXPECT_TRUE(g.CodePageInstalled(1252));
  EXPECT_TRUE(g.CodePageInstalled(895));
  EXPECT_FALSE(g.CodePageInstalled(868));
  EXPECT_FALSE(g.CodePageInstalled(0));

  SetUserDefaultLocaleId(0x0804);
  SetSystemCodePages(936, 437);
  TDbaseGlobals chinese;
  EXPECT_EQ(chinese.DefaultOpenCodePage(), 936);
  EXPECT_EQ(chinese.DefaultCreateLangId(), 0x4D);
  EXPECT_EQ(chinese.DefaultCreateCodePage(), 936);
}

TEST_F(DbaseGlobalsTest, Setters) {
  SetUserDefaultLocaleId(0x0407);
  TDbaseGlobals g;
  g.SetDefaultCreateCodePage(437);
  EXPECT_EQ(g.DefaultCreateLangId(), 0x0F);
  EXPECT_EQ(g.DefaultCreateCodePage(), 437);
  g.SetDefaultCreateLangId(0x57);
  EXPECT_EQ(g.DefaultCreateCodePage(), 1252);
  g.SetDefaultCreateCodePage(12345);  // unknown: falls back to the locale alone
  EXPECT_EQ(g.DefaultCreateLangId(), 0x10);

  g.SetUserName("WORKSTATION7");
  EXPECT_EQ(g.UserNameLen(), 12u);
  g.SetUserNameLen(4);
  EXPECT_EQ(g.UserNameLen(), 4u);
  g.SetUserNameLen(40);  // never past the name
  EXPECT_EQ(g.UserNameLen(), 12u);

  EXPECT_EQ(&EngineGlobals(), &EngineGlobals());
}

// --- ConvertCodePage --------------------------------------------------------

TEST(ConvertCodePageTest, Steps) {
  char out[16];
  // -1: the zero-terminated length; the system OEM/ANSI pair.
  EXPECT_EQ(ConvertCodePage(437, 1252, "M\x81ller", out, -1), 6);
  EXPECT_EQ(std::string(out, 6), "M\xFCller");
  EXPECT_EQ(ConvertCodePage(1252, 437, "M\xFCller", out, 6), 6);
  EXPECT_EQ(std::string(out, 6), "M\x81ller");
  // Equal code pages copy, whatever the code page.
  EXPECT_EQ(ConvertCodePage(0, 0, "abc\xFF", out, 4), 4);
  EXPECT_EQ(std::string(out, 4), "abc\xFF");
  // Another pair goes through UTF-16.
  EXPECT_EQ(ConvertCodePage(850, 1250, "\x82t\x82", out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "\xE9t\xE9");
  EXPECT_EQ(ConvertCodePage(895, 852, "\x87\x9E", out, 2), 2);
  EXPECT_EQ(std::string(out, 2), "\x9F\xFC");  // c-caron, R-caron
}

TEST(ConvertCodePageTest, UnknownCodePagesAndBadArgumentsWriteNothing) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(ConvertCodePage(12345, 1252, "abc", out, 3), 0);
  EXPECT_EQ(ConvertCodePage(1252, 0, "abc", out, 3), 0);
  EXPECT_EQ(ConvertCodePage(868, 850, "abc", out, 3), 0);
  EXPECT_EQ(ConvertCodePage(850, 1250, "abc", out, 0), 0);
  EXPECT_EQ(ConvertCodePage(850, 1250, "abc", out, -2), 0);
  EXPECT_EQ(ConvertCodePage(850, 1250, nullptr, out, 3), 0);
  EXPECT_EQ(ConvertCodePage(850, 1250, "abc", nullptr, 3), 0);
  EXPECT_EQ(std::string(out, 4), "####");
}

TEST(ConvertCodePageTest, LongTextsConvertWhole) {
  // Texts beyond 1024 characters between two code pages that are neither
  // the system OEM nor ANSI page are converted whole, not dropped.
  for (int len : {1023, 1024, 1025, 2000, 70000}) {
    std::string src(len, '\x82');  // e-acute in 850
    src[len - 1] = 'z';
    std::string dst(len, '\0');
    ASSERT_EQ(ConvertCodePage(850, 1250, src.data(), dst.data(), len), len) << len;
    EXPECT_EQ(dst, std::string(len - 1, '\xE9') + "z");
  }
  std::string sjis;
  for (int i = 0; i < 1500; ++i) sjis += "\x82\xA0";
  std::string dst(sjis.size(), '\0');
  EXPECT_EQ(ConvertCodePage(932, 1251, sjis.data(), dst.data(), int(sjis.size())), 1500);
  EXPECT_EQ(dst.substr(0, 3), "???");
}

TEST(ConvertCodePageTest, InPlaceAndWithinLength) {
  std::string buf = "\x82t\x82";
  EXPECT_EQ(ConvertCodePage(850, 1250, buf.data(), buf.data(), 3), 3);
  EXPECT_EQ(buf, "\xE9t\xE9");
  // A double-byte target writes whole characters only, within Length.
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(ConvertCodePage(1251, 932, "a\xC6", out, 2), 1);  // Zhe needs two bytes
  EXPECT_EQ(std::string(out, 2), "a#");
  EXPECT_EQ(ConvertCodePage(1251, 932, "\xC6\xC6", out, 2), 2);
  EXPECT_EQ(ToUtf8(932, out, 2), "Ж");
}

// --- tables other programs wrote -------------------------------------------

// The bytes of a character field of a record, found by a minimal reading of
// a 32-byte-descriptor table (dBase III to V, FoxPro); field names are
// compared after conversion to UTF-8 from the given code page.
std::optional<std::string> FieldBytes(const std::vector<uint8_t>& file, int codePage, const std::string& field,
                                      uint32_t record) {
  if (file.size() < 32) return std::nullopt;
  uint32_t headerSize = LoadLE16(&file[8]);
  uint32_t recordSize = LoadLE16(&file[10]);
  uint32_t offset = 1;
  for (size_t d = 32; d + 32 <= file.size() && d + 32 <= headerSize && file[d] != 0x0D; d += 32) {
    size_t nameLen = 0;
    while (nameLen < 11 && file[d + nameLen] != 0) ++nameLen;
    uint32_t len = file[d + 16];
    if (ToUtf8(codePage, reinterpret_cast<const char*>(&file[d]), nameLen) == field) {
      size_t at = size_t(headerSize) + size_t(record) * recordSize + offset;
      if (at + len > file.size()) return std::nullopt;
      std::string bytes(reinterpret_cast<const char*>(&file[at]), len);
      return bytes.substr(0, bytes.find_last_not_of(std::string(" \0", 2)) + 1);
    }
    offset += len;
  }
  return std::nullopt;
}

TEST(LanguageDriversCorpusTest, TextOfForeignTablesReadsInTheDriversCodePage) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    std::string path;
    int codePage;  // 0: the language driver's
    std::string field;
    uint32_t record;
    std::string want;
  };
  const Case cases[] = {
      {"dbase3/dbase-rs/cp936.dbf", 0, "TEST", 0, "测试中文"},
      {"vfp/infused/cp1251.dbf", 0, "NAME", 0, "амбулаторно-поликлиническое"},
      {"vfp/infused/mazovia.dbf", 0, "A2", 1, "Ś╫êëτ⌡ś"},
      {"vfp/dbase-rs/cp850.dbf", 850, "TEXT", 0, "Äöü!§$%&/"},
      {"dbase3/ndbfreader/CzechEncoding.dbf", 1250, "DS", 0, "Mateřská škola Deštná"},
      {"dbase3/dbffile/dbase_not_latin1.dbf", 950, "地址", 0, "台北縣永和"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = test::ReadFileBytes(test::CorpusDir() / c.path);
    ASSERT_GT(file.size(), 32u);
    int codePage = c.codePage != 0 ? c.codePage : LanguageCodePage(file[29]);
    auto bytes = FieldBytes(file, codePage, c.field, c.record);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(ToUtf8(codePage, *bytes), c.want);
    // The way the dataset shows it: through the ANSI code page where the
    // text fits it, and back to the table's bytes unchanged.
    std::string ansi(bytes->size(), '\0');
    int n = ConvertCodePage(codePage, AnsiCodePage(), bytes->data(), ansi.data(), int(bytes->size()));
    bool lossless = false;
    std::string back = FromUtf8(codePage, c.want, &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(back, *bytes);
    if (codePage == 850) {
      std::string again(ansi.size(), '\0');
      EXPECT_EQ(ConvertCodePage(AnsiCodePage(), codePage, ansi.data(), again.data(), n), n);
      EXPECT_EQ(again, *bytes);
    }
  }
}

// Names other engines write in lower case, and the five-digit code pages
// of the Macintosh drivers, as the names BuildLanguageName writes.
TEST(LanguageDriversTest, NamesInEitherCaseAndWithFiveDigitCodePages) {
  EXPECT_EQ(ParseLanguageName("db852hdc"), 0x22);
  EXPECT_EQ(ParseLanguageName("DB852HDC"), 0x22);
  EXPECT_EQ(ParseLanguageName("dbwinus0"), 0x57);
  EXPECT_EQ(DbfCodePageFromLanguageName("db852hdc"), 852);
  EXPECT_EQ(DbfCodePageFromLanguageName("dbwinus0"), 1252);
  for (int cp : {10000, 10006, 10007, 10029}) {
    const std::string name = BuildLanguageName(cp, 0x0409, false);
    EXPECT_EQ(DbfCodePageFromLanguageName(name), cp) << name;
  }
  EXPECT_EQ(DbfCodePageFromLanguageName("DB437US0"), 437);
  EXPECT_EQ(DbfCodePageFromLanguageName("DB1250CZ0"), 1250);
}

// New tables get the ids other readers map to the same code page.
TEST(LanguageDriversTest, WidelyKnownIdsForNewTables) {
  struct Case {
    int codePage;
    bool preferFoxPro;
    uint8_t want;
  };
  const Case cases[] = {
      {437, true, 0x01},  {850, true, 0x02},  {852, true, 0x64},  {857, true, 0x6B},
      {857, false, 0x6B}, {1252, false, 0x57}, {866, false, 0x26}, {936, false, 0x4D},
      {10007, false, 0x96},
  };
  for (const Case& c : cases) {
    // The locale of the default driver (0x57, DBWINUS0): 0.
    const uint8_t id = WidelyKnownLanguageIdForCodePage(c.codePage, 0, c.preferFoxPro);
    EXPECT_EQ(int(id), int(c.want)) << c.codePage << (c.preferFoxPro ? " FoxPro" : "");
    EXPECT_TRUE(IsWidelyKnownLanguageId(id));
  }
  EXPECT_FALSE(IsWidelyKnownLanguageId(0x86));
  EXPECT_FALSE(IsWidelyKnownLanguageId(0x88));
}

}  // namespace
}  // namespace quire
