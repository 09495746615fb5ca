// quire-dbf index list, dump --index and seek on corpus tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

// Runs the quire-dbf index commands against corpus tables and checks what they print. It covers
// listing the indexes of a table: the tags of its MDX production index, and NDX files named in a
// .inf file next to it plus one more given with --index-file. It also covers dumping records in
// index order, within a key range or backwards, and seeking keys of text, number and date type,
// including misses and --near. Every test first skips itself when CorpusDir() is empty. Each
// command line is built by shell-quoting corpus paths through C().
std::string C(const std::string& rel) { return ShellQuote((CorpusDir() / rel).string()); }

// Expands to an if statement, so it must be used as a statement at the top of a test body.
// GTEST_SKIP returns from the test, so nothing after it runs.
#define SKIP_WITHOUT_CORPUS() \
  if (CorpusDir().empty()) GTEST_SKIP() << "corpus absent"

TEST(QuireDbfIndex, ListsProductionTagsInfFilesAndAnExtraFile) {
  SKIP_WITHOUT_CORPUS();
  // SYMLIST.DBF has an MDX production index that is found without naming it, so the listing shows
  // its tags with the file SYMLIST.MDX.
  ToolResult r = RunTool("quire-dbf", "index list " + C("mdx/step7/YDBs/18761/SYMLIST.DBF") + " --json");
  ASSERT_EQ(r.status, 0) << r.out;
  // Matches one tag's whole JSON fragment: its name, its file, its key expression, its FOR
  // condition, key type C and key length 24, in that field order.
  EXPECT_NE(r.out.find("\"name\":\"__USKZ\",\"file\":\"SYMLIST.MDX\",\"expression\":\"UPPER(LTRIM(TRIM(_SKZ)))\","
                       "\"for\":\".NOT. DELETED()\",\"key_type\":\"C\",\"key_length\":24"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"name\":\"__OPHIST\""), std::string::npos);
  // At least one listed tag reports zero keys.
  EXPECT_NE(r.out.find("\"keys\":0"), std::string::npos);

  TempDir dir;
  // The table, its memo file and both NDX files are copied into a temporary directory, because
  // class.inf is written next to class.dbf there and the corpus is not written to.
  for (const char* f : {"class.dbf", "class.dbt", "classId.ndx", "TchrClass.ndx"})
    fs::copy_file(CorpusDir() / "ndx/xbasej" / f, dir / f);
  {
    std::FILE* inf = std::fopen((dir / "class.inf").c_str(), "w");
    // CRLF line ends and an [dBase III] section naming NDX1 and NDX2, in that order.
    std::fputs("[dBase III]\r\nNDX1=classId.ndx\r\nNDX2=TchrClass.ndx\r\n", inf);
    std::fclose(inf);
  }
  r = RunTool("quire-dbf", "index list " + ShellQuote((dir / "class.dbf").string()) + " --index-file " +
                               C("ndx/xbasej/testupdidx.ndx"));
  const std::vector<std::string> lines = SplitLines(r.out);
  // Three lines: the two NDX files from class.inf in their NDX1/NDX2 order, then the file given
  // with --index-file.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_NE(lines[0].find("classId.ndx"), std::string::npos);
  // The second line carries TchrClass.ndx's key expression.
  EXPECT_NE(lines[1].find("teacherID+classId"), std::string::npos);
  EXPECT_NE(lines[2].find("testupdidx.ndx"), std::string::npos);  // an index of another table: its key
                                                                   // does not compile here, or reads
}

TEST(QuireDbfIndex, DumpsInIndexOrderWithinARangeAndBackwards) {
  SKIP_WITHOUT_CORPUS();
  const std::string table = C("ndx/dbd-xbase/ndx-char.dbf");
  // --from 6 --to 7 keeps the keys from 6 to 7, both ends included. --recno adds each record's
  // number.
  ToolResult r = RunTool("quire-dbf", "dump " + table + " --index ndx-char.ndx --from 6 --to 7 --recno");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = SplitLines(r.out);
  // 6g sorts between 6 and 7, so the range takes it too.
  ASSERT_EQ(lines.size(), 5u) << r.out;  // 6, 6, 6g, 7, 7
  // --recno puts _recno as the first key of each JSON line.
  EXPECT_EQ(lines[0].rfind("{\"_recno\":", 0), 0u);
  EXPECT_NE(lines[2].find("\"V1\":\"6g\""), std::string::npos);
  r = RunTool("quire-dbf", "dump " + table + " --index ndx-char.ndx --descending --format csv");
  lines = SplitLines(r.out);
  // CSV output: one header line and 28 records.
  ASSERT_EQ(lines.size(), 29u);
  // Descending order: the first record after the header has the highest key, 9, and the last has
  // 1.
  EXPECT_EQ(lines[1], "9");
  EXPECT_EQ(lines[28], "1");
  // Status 2 is a usage error: a key range is refused without an index to read it by.
  EXPECT_EQ(RunTool("quire-dbf", "dump " + table + " --from 3").status, 2);  // --from needs --index
}

TEST(QuireDbfIndex, SeeksTextNumbersAndDates) {
  SKIP_WITHOUT_CORPUS();
  // A numeric index takes its key as a number written in decimal.
  ToolResult r = RunTool("quire-dbf", "seek " + C("ndx/dbd-xbase/ndx-num.dbf") + " --index ndx-num.ndx 1042");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1042"), std::string::npos) << r.out;
  // A date key is given as YYYY-MM-DD, and dates are dumped in the same form.
  r = RunTool("quire-dbf", "seek " + C("ndx/dbd-xbase/ndx-date.dbf") + " --index ndx-date.ndx 1997-12-12");
  EXPECT_EQ(r.out, "{\"FIELD1\":\"1997-12-12\"}\n");
  // The third argument merges stderr into r.out, so the not found message can be checked.
  r = RunTool("quire-dbf", "seek " + C("ndx/dbd-xbase/ndx-char.dbf") + " --index ndx-char.ndx 6e", true);
  // A missing key gives status 1, not the usage status 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("not found"), std::string::npos);
  // --near returns the first record whose key follows the missing one: 6e falls before 6g.
  r = RunTool("quire-dbf", "seek " + C("ndx/dbd-xbase/ndx-char.dbf") + " --index ndx-char.ndx 6e --near");
  EXPECT_EQ(r.out, "{\"V1\":\"6g\"}\n");
  // engineer_no is a tag name rather than a file, looked up in the table's production MDX.
  r = RunTool("quire-dbf", "seek " + C("mdx7/dbaseplus/engineer.dbf") + " --index engineer_no 3");
  EXPECT_NE(r.out.find("\"LASTNAME\":\"Kay\""), std::string::npos) << r.out;
  // A date in MM/DD/YYYY form is refused as a usage error, status 2.
  EXPECT_EQ(RunTool("quire-dbf", "seek " + C("ndx/dbd-xbase/ndx-date.dbf") + " --index ndx-date.ndx 12/12/1997").status, 2);
  // An unknown tag name fails at run time with status 1.
  EXPECT_EQ(RunTool("quire-dbf", "seek " + C("mdx7/dbaseplus/engineer.dbf") + " --index NOPE 3").status, 1);
}

}  // namespace
}  // namespace quire::test
