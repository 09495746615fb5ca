// quire-template: check, tree, roundtrip and sample against the shipped
// sample and broken templates; exit codes and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

// Runs the quire-template tool with the given argument string; ErrorsAndUsage passes true so that
// usage text and error messages can be matched in out.
ToolResult Tool(const std::string& args, bool mergeStderr = false) {
  return RunTool("quire-template", args, mergeStderr);
}

// Shell-quoted path of the shipped sample, ready to be joined into a command line.
std::string Sample() { return ShellQuote((SourceDir() / "data" / "test.qrt").string()); }

// Binary mode keeps the \r\n of the test templates exactly as written.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(QuireTemplateTest, SampleChecksCleanAndRoundTripsByteForByte) {
  ToolResult r = Tool("check " + Sample());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  TempDir dir;
  // Roundtrip reads the template and writes it back, and the test expects a byte-for-byte copy of
  // the original.
  r = Tool("roundtrip " + Sample() + " " + ShellQuote((dir / "out.qrt").string()));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out.qrt"), ReadFileBytes(SourceDir() / "data" / "test.qrt"));
}

TEST(QuireTemplateTest, SampleModeWritesTheShippedSample) {
  TempDir dir;
  ASSERT_EQ(Tool("sample " + ShellQuote((dir / "s.qrt").string())).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "s.qrt"), ReadFileBytes(SourceDir() / "data" / "test.qrt"));
}

TEST(QuireTemplateTest, TreeShowsClassesNamesAndProperties) {
  ToolResult r = Tool("tree " + Sample());
  ASSERT_EQ(r.status, 0);
  for (const char* want : {"TRptReport rptReport1\n", "  TRptDataPage Data\n", "  TRptReportPage Page1\n",
                           "    PaperSize = \"256\"\n", "    TRptMasterData MasterData1\n",
                           "      DataSet = \"rptDBDataset1\"\n", "      TRptMemoView Memo8\n",
                           "        Text = \"[rptDBDataset1.\\\"NAME\\\"]\"\n", "  [Datasets]\n"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want;
  // Children are expected in document order, so the title band comes before the page header.
  EXPECT_LT(r.out.find("ReportTitle1"), r.out.find("PageHeader1"));
}

TEST(QuireTemplateTest, CheckListsEachMessageAndFails) {
  TempDir dir;
  Write(dir / "t.qrt",
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
        "<TRptReport><TRptReportPage Name=\"Page1\"><TRptGhost Name=\"G1\"/><TRptGhost Name=\"G2\"/>"
        "<TRptMemoView Name=\"M\" Left=\"x\"/></TRptReportPage></TRptReport>");
  ToolResult r = Tool("check " + ShellQuote((dir / "t.qrt").string()));
  EXPECT_EQ(r.status, 1);
  // The two TRptGhost elements yield one message, and the float error is listed first; any message
  // makes check exit 1.
  EXPECT_EQ(r.out, "'x' is not a valid floating point value\nCannot find class TRptGhost\n");
}

TEST(QuireTemplateTest, ErrorsAndUsage) {
  TempDir dir;
  Write(dir / "bad.qrt", "<?xml version=\"1.0\"?><TRptReport><");
  const std::string bad = ShellQuote((dir / "bad.qrt").string());
  const std::string missing = ShellQuote((dir / "missing.qrt").string());
  // Status 2 means bad usage: no mode, a missing operand, an unknown mode, or roundtrip without an
  // output path. Status 1 means a runtime failure: a missing or malformed file, or an output
  // directory that does not exist.
  const std::pair<std::string, int> cases[] = {
      {"", 2},
      {"check", 2},
      {"frobnicate x", 2},
      {"roundtrip " + bad, 2},
      {"check " + missing, 1},
      {"tree " + missing, 1},
      {"check " + bad, 1},
      {"tree " + bad, 1},
      {"roundtrip " + bad + " " + ShellQuote((dir / "o.qrt").string()), 1},
      {"roundtrip " + Sample() + " " + ShellQuote((dir / "no" / "o.qrt").string()), 1},
  };
  for (const auto& [args, status] : cases) {
    ToolResult r = Tool(args, true);
    EXPECT_EQ(r.status, status) << args;
    // rfind(prefix, 0) == 0 is a prefix test; every status-1 failure except check's must start
    // with the tool's name.
    if (status == 1 && args.rfind("check", 0) != 0) EXPECT_EQ(r.out.rfind("quire-template: ", 0), 0u) << r.out;
    if (status == 2) EXPECT_NE(r.out.find("usage:"), std::string::npos) << args;
  }
  // A failed roundtrip writes nothing.
  EXPECT_FALSE(fs::exists(dir / "o.qrt"));
}

}  // namespace
}  // namespace quire::test
