// ".cpg" texts as GDAL, the shapefile tools and others write them.
#include "engine/lang/cpg_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quire {
namespace {

// Names may vary in case, carry spaces, a line ending or a UTF-8 byte order mark, and take
// prefixes such as CP, ANSI, OEM or windows-. ISO-8859 names map to the 285xx pages, so 8859-15
// gives 28605. Empty or unknown text gives 0.
TEST(CpgFileTest, TextsNameTheirCodePages) {
  struct Case {
    const char* text;
    int codePage;
  };
  const Case cases[] = {
      {"UTF-8", 65001},        {"utf8", 65001},          {"UTF-8\r\n", 65001},     {"\xEF\xBB\xBFUTF-8", 65001},
      {"1252", 1252},          {" 866 \n", 866},         {"CP866", 866},           {"cp1251", 1251},
      {"ANSI 1250", 1250},     {"OEM 437", 437},         {"windows-1253", 1253},   {"ISO-8859-1", 28591},
      {"iso8859-2", 28592},    {"88595", 28595},         {"8859-15", 28605},       {"KOI8-R", 20866},
      {"GBK", 936},            {"Big5", 950},            {"", 0},                  {"nonsense", 0},
      {"ISO-8859-99", 0},      {"CP", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageFromCpgText(c.text), c.codePage) << c.text;
}

TEST(CpgFileTest, WrittenTextsReadBack) {
  test::TempDir dir;
  // The same path is rewritten for each code page, so every read must see the text just written
  // and not an older one.
  for (int cp : {65001, 28591, 28605, 1252, 866, 10007}) {
    const std::string path = (dir / "t.cpg").string();
    WriteCpgFile(path, cp);
    EXPECT_EQ(ReadCpgFile(path), cp);
  }
  EXPECT_EQ(CpgTextForCodePage(65001), "UTF-8");
  EXPECT_EQ(CpgTextForCodePage(28592), "ISO-8859-2");
  // A missing file and a directory path both read as code page 0, the same result as unknown text.
  EXPECT_EQ(ReadCpgFile((dir / "missing.cpg").string()), 0);
  EXPECT_EQ(ReadCpgFile(dir.Path().string()), 0);  // a directory
}

}  // namespace
}  // namespace quire
