// quire-dbf index create / drop, reindex and check as a user runs them, and
// a crash matrix: index create and reindex killed at each of their
// file-changing calls in turn; afterwards the index file is exactly the old
// one or exactly the new one, check passes and no temporary file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunCommand;
using test::RunTool;
using test::ShellQuote;
using test::TempDir;

// Shell-quotes a path so the tool commands below survive blanks and special characters in the
// temporary directory names.
std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// A dBase IV table NAME C(10), N N(5,0) with Count records (duplicates),
// the fourth ones flagged deleted.
void MakeTable(const fs::path& table, int Count = 40) {
  // Creates the table, then appends the rows and deletes records 4, 8 and 12; each step must
  // succeed or the test stops here.
  ASSERT_EQ(RunTool("quire-dbf", "create " + Q(table) + " --level 4 --fields \"NAME C(10), N N(5,0)\"").status, 0);
  // NAME cycles through only 13 values ((i * 7) % 13, so record 1 is R7 and record 13 is R0), and
  // N through 9, so any Count above 13 gives duplicate keys.
  std::string rows;
  for (int i = 1; i <= Count; ++i)
    rows += "{\"NAME\":\"R" + std::to_string((i * 7) % 13) + "\",\"N\":" + std::to_string(i % 9) + "}\n";
  const fs::path input = table.parent_path() / "rows.jsonl";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // append reads the file.
  std::ofstream(input) << rows;
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(input)).status, 0);
  // Removing the input keeps the directory down to the table's own files, which later listings
  // compare exactly.
  fs::remove(input);
  // Exactly three records are deleted whatever Count is; pack later reports "removed 3 of 40".
  ASSERT_EQ(RunTool("quire-dbf", "delete " + Q(table) + " 4 8 12").status, 0);
}

std::vector<std::string> DirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorting makes the listing comparable, since directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const fs::path& p) {
  // Binary mode keeps the "\r\n" line ends of t.inf as written.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(QuireDbfIndexBuild, CreateDropReindexAndCheck) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  struct Step {
    std::string Args;
    int Status;
    std::string Out;  // start of the output ("" for any)
  };
  // Steps run in order and each relies on the state the earlier ones left: "dn --distinct" fails
  // on the duplicate names, "name N" is refused because NAME already exists, and reindex counts
  // t.mdx, nx.ndx and ny.ndx as 3 files.
  const std::vector<Step> steps = {
      {"index create " + Q(table) + " name NAME", 0, table.string() + ": tag NAME created\n"},
      {"index create " + Q(table) + " n N --descending --for \".NOT. DELETED()\"", 0, ""},
      {"index create " + Q(table) + " un NAME --unique", 0, ""},
      {"index create " + Q(table) + " dn NAME --distinct", 1, "quire-dbf: Key violation."},
      {"index create " + Q(table) + " x NAME --unique --distinct", 2, "quire-dbf: index create takes"},
      {"index create " + Q(table) + " name N", 1, "quire-dbf: Tag name \"name\" is stored as \"NAME\""},
      {"index create " + Q(table) + " nx NAME --file " + Q(dir / "nx.ndx"), 0, ""},
      {"index create " + Q(table) + " ny N --file " + Q(dir / "ny.ndx"), 0, ""},
      {"check " + Q(table), 0, ""},
      {"reindex " + Q(table), 0, table.string() + ": 3 index files rebuilt\n"},
      {"reindex " + Q(table) + " un", 0, table.string() + ": 1 index file rebuilt\n"},
      {"reindex " + Q(table) + " nope", 1, "quire-dbf: Index \"nope\" does not exist."},
      {"index drop " + Q(table) + " nx", 0, table.string() + ": index file nx.ndx dropped\n"},
      {"index drop " + Q(table) + " n", 0, table.string() + ": tag N dropped\n"},
      {"index drop " + Q(table) + " nope", 1, "quire-dbf: Index \"nope\" does not exist."},
      {"check " + Q(table) + " --json", 0, "{\"sound\":true,\"problems\":[]}\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Args);
    const test::ToolResult r = RunTool("quire-dbf", s.Args, true);
    EXPECT_EQ(r.status, s.Status) << r.out;
    // rfind at position 0 is a prefix test, so an empty Out accepts any output.
    EXPECT_EQ(r.out.rfind(s.Out, 0), 0u) << r.out;
  }
  // After nx.ndx is dropped, t.inf names only ny.ndx.
  EXPECT_EQ(ReadText(dir / "t.inf"), "[dBase III]\r\nNDX2=ny.ndx\r\n");
  // The list must match exactly, so no work or temporary files may remain next to the table.
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"ny.ndx", "t.dbf", "t.inf", "t.mdx"}));
  const test::ToolResult list = RunTool("quire-dbf", "index list " + Q(table));
  EXPECT_NE(list.out.find("NAME "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("UN "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("ny.ndx"), std::string::npos) << list.out;

  // Damage is reported with exit 1, one line per problem, and reindex mends it.
  std::vector<uint8_t> ndx = ReadFileBytes(dir / "ny.ndx");
  // Adds one to the little-endian 32-bit word at offset 512 of ny.ndx, which check must report as
  // a problem in that file.
  StoreLE32(ndx.data() + 512, LoadLE32(ndx.data() + 512) + 1);
  test::WriteFileBytes(dir / "ny.ndx", ndx);
  test::ToolResult r = RunTool("quire-dbf", "check " + Q(table));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ny.ndx: ", 0), 0u) << r.out;
  EXPECT_EQ(RunTool("quire-dbf", "reindex " + Q(table) + " ny.ndx").status, 0);
  EXPECT_EQ(RunTool("quire-dbf", "check " + Q(table)).status, 0);
  // The last tag gone takes the file with it.
  for (const char* tag : {"name", "un"}) EXPECT_EQ(RunTool("quire-dbf", "index drop " + Q(table) + " " + tag).status, 0);
  EXPECT_FALSE(fs::exists(dir / "t.mdx"));
  // Byte 28 of the table is the flag naming a production index; it must be cleared once t.mdx is
  // gone.
  EXPECT_EQ(ReadFileBytes(table)[28], 0);
  EXPECT_EQ(RunTool("quire-dbf", "check " + Q(table)).status, 0);
}

TEST(QuireDbfIndexBuild, PackAndZapRebuildTheIndexes) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " name NAME").status, 0);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " live N --for \".NOT. DELETED()\"").status, 0);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " n N --file " + Q(dir / "n.ndx")).status, 0);
  const test::ToolResult pack = RunTool("quire-dbf", "pack " + Q(table), true);
  EXPECT_EQ(pack.status, 0) << pack.out;
  EXPECT_EQ(pack.out, table.string() + ": removed 3 of 40 records, 37 left\n");
  test::ToolResult check = RunTool("quire-dbf", "check " + Q(table), true);
  EXPECT_EQ(check.status, 0) << check.out;
  const test::ToolResult list = RunTool("quire-dbf", "index list " + Q(table));
  // 37 keys in the NAME tag means the rebuild followed pack's 37 remaining records.
  EXPECT_NE(list.out.find("NAME                 t.mdx          C  10                     37"), std::string::npos)
      << list.out;
  EXPECT_EQ(RunTool("quire-dbf", "zap " + Q(table)).status, 0);
  check = RunTool("quire-dbf", "check " + Q(table), true);
  EXPECT_EQ(check.status, 0) << check.out;
  // Zap empties the table but keeps every index file, including the standalone n.ndx.
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"n.ndx", "t.dbf", "t.inf", "t.mdx"}));
}

TEST(QuireDbfIndexBuild, RestructureBuildsTheIndexesOverTheNewFields) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " name NAME").status, 0);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " live N --for \".NOT. DELETED()\"").status, 0);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(table) + " n N --file " + Q(dir / "n.ndx")).status, 0);

  // Wider keys: the NAME tag's key grows with its field.
  test::ToolResult r =
      RunTool("quire-dbf", "restructure " + Q(table) + " --fields \"NAME C(20), N N(7,0), X C(3)\"", true);
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunTool("quire-dbf", "check " + Q(table), true);
  EXPECT_EQ(r.status, 0) << r.out;
  const test::ToolResult list = RunTool("quire-dbf", "index list " + Q(table));
  EXPECT_NE(list.out.find("NAME                 t.mdx          C  20"), std::string::npos) << list.out;
  EXPECT_EQ(ReadFileBytes(table)[28], 1) << "the new table names its production index";

  // A tag whose field goes away: refused, nothing changed.
  const std::vector<uint8_t> dbf = ReadFileBytes(table), mdx = ReadFileBytes(dir / "t.mdx");
  // Dropping field N leaves the "live" and "n" tags without their field.
  r = RunTool("quire-dbf", "restructure " + Q(table) + " --fields \"NAME C(20), X C(3)\"", true);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("does not fit the new fields"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(table), dbf);
  EXPECT_EQ(ReadFileBytes(dir / "t.mdx"), mdx);
  r = RunTool("quire-dbf", "check " + Q(table), true);
  EXPECT_EQ(r.status, 0) << r.out;
}

// Runs quire-dbf ARGS with the crash shim; returns the exit status.
int RunWithShim(const std::string& args, long crashAt, const fs::path& countFile) {
  // The shim is preloaded into the tool; turning off ASan's link-order check lets a sanitized
  // build start with another library loaded ahead of the runtime.
  std::string env = "LD_PRELOAD=" + Q(test::CrashShim()) + " ASAN_OPTIONS=verify_asan_link_order=0 ";
  // crashAt 0 adds no crash point, so the run completes and can still count calls.
  if (crashAt > 0) env += "QUIRE_CRASH_AT=" + std::to_string(crashAt) + " ";
  // An empty countFile adds no variable, so the count is not written.
  if (!countFile.empty()) env += "QUIRE_CRASH_COUNT_FILE=" + Q(countFile) + " ";
  return RunCommand(env + Q(test::ToolsDir() / "quire-dbf") + " " + args + " >/dev/null 2>&1");
}

TEST(QuireDbfIndexBuild, KilledAtEveryWriteLeavesTheOldIndexOrTheNew) {
  TempDir master;
  // 3000 records give the index build many file-changing calls to interrupt.
  MakeTable(master / "t.dbf", 3000);
  ASSERT_EQ(RunTool("quire-dbf", "index create " + Q(master / "t.dbf") + " name NAME").status, 0);
  struct Op {
    const char* Name;
    std::string Args;  // with FILE for the table
    bool FreshMdx;     // the table has no index before
  };
  const Op ops[] = {
      {"create a tag", "index create FILE n N --descending", false},
      {"create the first tag", "index create FILE n N", true},
      {"reindex", "reindex FILE", false},
      {"pack with its index", "pack FILE", false},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.Name);
    TempDir base;
    fs::copy_file(master / "t.dbf", base / "t.dbf");
    if (!op.FreshMdx) fs::copy_file(master / "t.mdx", base / "t.mdx");
    // For the fresh case no t.mdx is copied and byte 28 is zeroed, so the table names no
    // production index before the run.
    if (op.FreshMdx) {
      std::vector<uint8_t> b = ReadFileBytes(base / "t.dbf");
      b[28] = 0;
      test::WriteFileBytes(base / "t.dbf", b);
    }
    // Puts the quoted path of that directory's table in place of the first "FILE" in the
    // arguments.
    auto argsFor = [&](const fs::path& dir) {
      std::string a = op.Args;
      a.replace(a.find("FILE"), 4, Q(dir / "t.dbf"));
      return a;
    };
    // The uninterrupted run: the new files and the number of calls.
    TempDir clean;
    // Each run works on its own copy of base, so one interrupted run cannot affect the next.
    for (const auto& e : fs::directory_iterator(base.Path())) fs::copy_file(e.path(), clean / e.path().filename().string());
    const fs::path count = clean / "calls";
    ASSERT_EQ(RunWithShim(argsFor(clean.Path()), 0, count), 0);
    // The shim's count of file-changing calls from the full run sets how many crash points are
    // tried.
    const long calls = std::stol(ReadText(count));
    fs::remove(count);
    const std::vector<uint8_t> newMdx = ReadFileBytes(clean / "t.mdx");
    // With no index before, the old index is empty, so only the new one or none can be accepted.
    const std::vector<uint8_t> oldMdx = op.FreshMdx ? std::vector<uint8_t>{} : ReadFileBytes(base / "t.mdx");
    // More than two calls ensures there are crash points between the first and the last write.
    ASSERT_GT(calls, 2);
    for (long at = 1; at <= calls; ++at) {
      SCOPED_TRACE(at);
      TempDir run;
      for (const auto& e : fs::directory_iterator(base.Path())) fs::copy_file(e.path(), run / e.path().filename().string());
      // 99 is the exit status this test expects from a run killed by the shim.
      EXPECT_EQ(RunWithShim(argsFor(run.Path()), at, ""), 99);
      const test::ToolResult check = RunTool("quire-dbf", "check " + Q(run / "t.dbf"), true);
      EXPECT_EQ(check.status, 0) << check.out;
      const bool flagged = ReadFileBytes(run / "t.dbf")[28] != 0;
      const std::vector<uint8_t> mdx = fs::exists(run / "t.mdx") ? ReadFileBytes(run / "t.mdx") : std::vector<uint8_t>{};
      // While a fresh build has not yet set the table's flag, t.mdx may be absent or already
      // complete, but never partial.
      if (op.FreshMdx && !flagged)
        EXPECT_TRUE(mdx.empty() || mdx == newMdx);
      else
        EXPECT_TRUE(mdx == oldMdx || mdx == newMdx) << "an index that is neither the old nor the new";
      std::vector<std::string> names = DirEntries(run.Path());
      // t.mdx is judged above; what remains must be the table alone, so no temporary file survives
      // the crash.
      names.erase(std::remove(names.begin(), names.end(), "t.mdx"), names.end());
      EXPECT_EQ(names, std::vector<std::string>{"t.dbf"});
    }
  }
}

}  // namespace
}  // namespace quire
