// quire-dbf against the sample table, the shared corpus and tables written by
// other programs (python3-dbf, shapelib, GDAL), whose values must come back
// as those programs wrote and read them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

// Runs quire-dbf's info and dump commands and checks their output in several ways. It compares
// against the sample table under SourceDir(), against exact usage and error messages, and against
// known values in corpus tables. It also requires every corpus table to open or fail with a known
// engine message, and compares dumps with the dbfread Python library. Tool and HavePython wrap
// RunTool and RunCommand. Each corpus test skips when CorpusDir() is empty, and the dbfread
// comparison also skips without the module. The dbfread comparison passes each table's code page,
// read from info --json, to a peer script, and lets a second script judge whether the two dumps
// agree.
ToolResult Tool(const std::string& args, bool mergeStderr = false) {
  return RunTool("quire-dbf", args, mergeStderr);
}

bool HavePython(const std::string& module) {
  // Importing the module in a Python child is the check. Any nonzero exit, such as ImportError,
  // counts as missing.
  return RunCommand("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1") == 0;
}

TEST(QuireDbfTest, SampleTableInfoDescribesTheHeader) {
  auto r = Tool("info --json " + ShellQuote((SourceDir() / "data/test.dbf").string()));
  ASSERT_EQ(r.status, 0);
  // Each fragment is searched for on its own, so the order of keys in the JSON does not matter.
  for (const char* want :
       {"\"version\":\"dBase V\"", "\"level\":5", "\"language_driver\":87", "\"codepage\":1252",
        "\"records\":36", "\"header_size\":225", "\"record_size\":60",
        "{\"name\":\"AMOUNT\",\"type\":\"N\",\"size\":10,\"decimals\":2,\"nullable\":false}",
        "\"memo\":null", "\"index\":null"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(QuireDbfTest, SampleTableDumpSkipsDeletedAndConvertsText) {
  std::string file = ShellQuote((SourceDir() / "data/test.dbf").string());
  auto live = SplitLines(Tool("dump " + file).out);
  auto all = SplitLines(Tool("dump --deleted " + file).out);
  // The table holds 36 records, one of them deleted. The plain dump leaves it out.
  ASSERT_EQ(live.size(), 35u);
  ASSERT_EQ(all.size(), 36u);
  // all[5] is the deleted record, starting with the _deleted key that --deleted adds.
  EXPECT_EQ(all[5].rfind("{\"_deleted\":true,\"NAME\":\"Niklaus Wirth\"", 0), 0u) << all[5];
  // The expected text is UTF-8. Text stored in the table's code page, 1252 per the info test,
  // comes back converted. Deleted records and _deleted are absent without --deleted.
  EXPECT_EQ(live[11],
            "{\"NAME\":\"J\xC3\xBCrgen M\xC3\xBCller\",\"CITY\":\"M\xC3\xBCnchen\",\"AMOUNT\":1647,"
            "\"QTY\":84,\"BORN\":null,\"ACTIVE\":true}");
  auto csv = SplitLines(Tool("dump --format csv " + file).out);
  // One header line plus the 35 live records.
  ASSERT_EQ(csv.size(), 36u);
  EXPECT_EQ(csv[0], "NAME,CITY,AMOUNT,QTY,BORN,ACTIVE");
  EXPECT_EQ(csv[1], "Ada Lovelace,London,0,0,1900-01-01,true");
}

TEST(QuireDbfTest, ErrorsAndUsage) {
  // Each case gives the arguments, the exit status and the start of the merged output. Status 2
  // marks usage errors and 1 marks failures while opening or reading.
  struct Case {
    std::string args;
    int status;
    std::string prefix;
  } cases[] = {
      {"", 2, "usage:"},
      {"frobnicate x", 2, "quire-dbf: unknown command frobnicate"},
      {"dump", 2, "quire-dbf: dump needs exactly one FILE"},
      {"dump x --format xml", 2, "quire-dbf: unknown format xml"},
      {"dump x --codepage 9999", 2, "quire-dbf: unknown code page 9999"},
      {"info /nonexistent/t.dbf", 1, "quire-dbf: Open: file not found: \"/nonexistent/t.dbf\"."},
      {"info " + ShellQuote((SourceDir() / "README.md").string()), 1, "quire-dbf: Invalid DBF file."},
  };
  for (const auto& c : cases) {
    auto r = Tool(c.args, true);
    EXPECT_EQ(r.status, c.status) << c.args;
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix. The rest of the message
    // may vary.
    EXPECT_EQ(r.out.rfind(c.prefix, 0), 0u) << c.args << " gave " << r.out;
  }
}

// Known contents of corpus tables, as the projects that wrote them say.
TEST(QuireDbfTest, CorpusTablesDumpTheirKnownContents) {
  fs::path corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "shared corpus absent";
  struct Case {
    const char* file;
    const char* options;
    size_t line;
    const char* want;
  } cases[] = {
      {"dbase3/dbfread/people.dbf", "", 0, "{\"NAME\":\"Alice\",\"BIRTHDATE\":\"1987-03-01\"}"},
      {"dbase3/dbfread/people.dbf", "", 1, "{\"NAME\":\"Bob\",\"BIRTHDATE\":\"1980-11-12\"}"},
      {"dbase3/dbfread/people.dbf", "--deleted", 2,
       "{\"_deleted\":true,\"NAME\":\"Deleted Guy\",\"BIRTHDATE\":\"1979-12-22\"}"},
      {"dbase3/dans-dbase3plus/types/DATE.DBF", "", 0, "{\"DATE\":\"1999-06-10\"}"},
      {"dbase3/dans-dbase3plus/types/DATE.DBF", "", 2, "{\"DATE\":\"1970-01-01\"}"},
      {"dbase3/php-xbase/cbrf_122019N1.dbf", "--codepage 866", 0,
       "{\"REGN\":1,\"NAME_B\":\"\xD0\x90\xD0\x9E \xD0\xAE\xD0\xBD\xD0\xB8\xD0\x9A\xD1\x80\xD0\xB5\xD0\xB4"
       "\xD0\xB8\xD1\x82 \xD0\x91\xD0\xB0\xD0\xBD\xD0\xBA\",\"PRIZ\":1,\"PRIZ_P\":1}"},
      {"vfp/dbase-rs/cp850.dbf", "--codepage 850", 0,
       "{\"TEXT\":\"\xC3\x84\xC3\xB6\xC3\xBC!\xC2\xA7$%&/\"}"},
      {"dbase3/dbase-rs/cp936.dbf", "", 0, "{\"TEST\":\"\xE6\xB5\x8B\xE8\xAF\x95\xE4\xB8\xAD\xE6\x96\x87\"}"},
      {"dbase3/dbase-rs/contain_null_padded_numeric.dbf", "", 0, "{\"NUMBER\":1234}"},
      {"dbase3/dbffile/PYACFL.DBF", "", 0, "\"AFCLPD\":\"W\",\"AFHRPW\":2.92308"},
      {"dbase3/ndbfreader/10BytesDates.dbf", "", 0, "\"BIRTHDATE\":\"1960-01-01\",\"GENDER\":\"F\""},
  };
  for (const auto& c : cases) {
    fs::path file = corpus / c.file;
    // Cases whose file is missing from this corpus are skipped rather than failed.
    if (!fs::exists(file)) continue;
    auto r = Tool(std::string("dump ") + c.options + " " + ShellQuote(file.string()));
    ASSERT_EQ(r.status, 0) << c.file;
    auto lines = SplitLines(r.out);
    // The table must have at least c.line + 1 lines before that line is indexed.
    ASSERT_GT(lines.size(), c.line) << c.file;
    // A substring is enough, so a case can check a few fields of a wide record.
    EXPECT_NE(lines[c.line].find(c.want), std::string::npos) << c.file << "\n" << lines[c.line];
  }
}

// Every table in the corpus opens or fails with one of the engine's
// messages; nothing crashes.
TEST(QuireDbfTest, EveryCorpusTableOpensOrFailsWithAnEngineMessage) {
  fs::path corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "shared corpus absent";
  const std::vector<std::string> messages = {
      "quire-dbf: Invalid DBF file.", "quire-dbf: Invalid field count: ",
      "quire-dbf: Error while reading occured.", "quire-dbf: Invalid MDX file."};
  int tables = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    // The extension is lowercased so that .DBF, .dbf and .DBt-style mixed cases are all caught by
    // the test below.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!entry.is_regular_file() || ext != ".dbf") continue;
    ++tables;
    // Each table is run through both info and a full dump with deleted records, so header parsing
    // and reading of every record are both covered.
    for (const char* cmd : {"info --json ", "dump --deleted "}) {
      auto r = Tool(cmd + ShellQuote(entry.path().string()), true);
      if (r.status == 0) continue;
      // A failure must be status 1. A crash or a usage error, status 2, fails here.
      ASSERT_EQ(r.status, 1) << entry.path() << ": " << r.out;
      bool known = false;
      // A message counts as known when the output starts with one of them. The field-count message
      // then carries the count after it.
      for (const auto& m : messages) known |= r.out.rfind(m, 0) == 0;
      EXPECT_TRUE(known) << entry.path() << ": " << r.out;
    }
  }
  // More than 100 tables must be seen, so that a wrong or nearly empty corpus path does not pass
  // unnoticed.
  EXPECT_GT(tables, 100);
}

// dbfread, a peer reader, reads the same values from every corpus table both
// of us can read (memo fields aside).
TEST(QuireDbfTest, CorpusDumpsAgreeWithDbfread) {
  fs::path corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "shared corpus absent";
  if (!HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
  fs::path peer = SourceDir() / "tests/tools/peer_dump.py";
  // Where the peer is the one that is wrong, or reads by another rule.
  const std::vector<std::pair<std::string, std::string>> knownDifferences = {
      // The file is longer than the header's count says; we take the count
      // from the file size (as dBase does), dbfread from the header.
      {"dbase3/xbasej/b_daten.DBF", "record count from file size"},
      {"dbase3/dans-dbase3plus/usage/MYTABLE.DBF", "record count from file size"},
      // FoxPro null flags mark MASINA null; dbfread ignores null flags.
      {"vfp/php-xbase/issue115.dbf", "null flags"},
  };
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!entry.is_regular_file() || ext != ".dbf") continue;
    // Tables under a broken directory are left to the test above.
    if (entry.path().string().find("/broken/") != std::string::npos) continue;
    bool known = false;
    for (const auto& [suffix, why] : knownDifferences)
      known |= entry.path().string().ends_with(suffix);
    if (known) continue;
    std::string file = ShellQuote(entry.path().string());
    auto info = Tool("info --json " + file);
    // Tables quire-dbf cannot open are covered by the previous test.
    if (info.status != 0) continue;
    auto pos = info.out.find("\"codepage\":");
    // 11 is the length of "codepage": with its quotes and colon, so atoi starts at the number. It
    // is passed to the peer as an encoding such as cp1252.
    int cp = std::atoi(info.out.c_str() + pos + 11);
    std::string peerOut;
    if (RunCommand("/usr/bin/python3 " + ShellQuote(peer.string()) + " " + file + " cp" +
                       std::to_string(cp) + " 2>/dev/null",
                   &peerOut) != 0)
      continue;  // dbfread cannot read it
    auto ours = Tool("dump " + file);
    // Once both info and the peer succeeded, quire-dbf's dump must succeed too.
    ASSERT_EQ(ours.status, 0) << entry.path();
    // Compare through a normalising Python one-liner: same records, same
    // keys, equal values (numbers within a relative 1e-9).
    TempDir tmp;
    // Both dumps go to files in a temporary directory, which keeps large outputs out of the
    // command line.
    WriteFileBytes(tmp / "ours", std::vector<uint8_t>(ours.out.begin(), ours.out.end()));
    WriteFileBytes(tmp / "peer", std::vector<uint8_t>(peerOut.begin(), peerOut.end()));
    std::string diff;
    int rc = RunCommand(
        "/usr/bin/python3 " + ShellQuote((SourceDir() / "tests/tools/compare_dumps.py").string()) + " " +
            ShellQuote((tmp / "ours").string()) + " " + ShellQuote((tmp / "peer").string()),
        &diff);
    EXPECT_EQ(rc, 0) << entry.path() << "\n" << diff;
    ++compared;
  }
  // More than 50 tables must actually be compared, so that skipping most of the corpus does not
  // pass.
  EXPECT_GT(compared, 50);
}

}  // namespace
}  // namespace quire::test
