// Tables written by GDAL (ogr2ogr) read back through quire-dbf with the
// values GDAL itself reads from them (ogrinfo).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quire::test {
namespace {

TEST(QuireDbfGdalTest, TableWrittenByOgr2ogrDumpsWhatOgrinfoReads) {
  if (RunCommand("command -v ogr2ogr >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdal-bin missing";
  TempDir dir;
  const std::string csv =
      "NAME,COUNT,AMOUNT,BORN\n"
      "\"Zo\xC3\xAB M\xC3\xBCller\",12,1234.5,1987-03-01\n"
      "Bob,-7,0.25,\n"
      "\"\",0,,2000-12-31\n";
  WriteFileBytes(dir / "in.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
  const std::string csvt = "\"String(20)\",\"Integer(6)\",\"Real(12.2)\",\"Date\"\n";
  WriteFileBytes(dir / "in.csvt", std::vector<uint8_t>(csvt.begin(), csvt.end()));
  const std::string dbf = (dir / "out.dbf").string();
  ASSERT_EQ(RunCommand("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1252 " + ShellQuote(dbf) + " " +
                       ShellQuote((dir / "in.csv").string()) + " 2>&1"),
            0);
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote((ToolsDir() / "quire-dbf").string()) + " dump " + ShellQuote(dbf), &out), 0);
  auto lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0],
            "{\"NAME\":\"Zo\xC3\xAB M\xC3\xBCller\",\"COUNT\":12,\"AMOUNT\":1234.5,\"BORN\":\"1987-03-01\"}");
  // GDAL writes an absent date as "00000000"; it reads back as no date.
  EXPECT_EQ(lines[1], "{\"NAME\":\"Bob\",\"COUNT\":-7,\"AMOUNT\":0.25,\"BORN\":null}");
  EXPECT_EQ(lines[2], "{\"NAME\":null,\"COUNT\":0,\"AMOUNT\":null,\"BORN\":\"2000-12-31\"}");
}

}  // namespace
}  // namespace quire::test
