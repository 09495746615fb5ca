// quire-dbf copy: a table carried to other levels and code pages value for
// value, read back by a peer (dbfread) with the matching codec; filters;
// what is refused leaves no table behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::RunTool;
using test::ShellQuote;
using test::TempDir;

std::string Q(const fs::path& p) { return ShellQuote(p.string()); }

// Dumps with --deleted, so each record's deleted flag is part of the text that copies are compared
// by. Standard error is merged, so a failing dump shows its message in the compared text. The
// status is only EXPECTed, so the caller still gets the output to compare.
std::string Dump(const fs::path& table) {
  const test::ToolResult r = RunTool("quire-dbf", "dump " + Q(table) + " --deleted", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Creates the table, then appends rows through rows.jsonl in the table's own directory. That file
// is left behind, which is why RefusalsLeaveNoTable expects it in the listing. A failed ASSERT
// here only returns from this helper, not from the calling test.
void Make(const fs::path& table, const std::string& create, const std::string& rows) {
  ASSERT_EQ(RunTool("quire-dbf", "create " + Q(table) + " " + create).status, 0) << create;
  const fs::path input = table.parent_path() / "rows.jsonl";
  std::ofstream(input) << rows;
  const test::ToolResult r = RunTool("quire-dbf", "append " + Q(table) + " --input " + Q(input), true);
  ASSERT_EQ(r.status, 0) << r.out;
}

TEST(QuireDbfCopy, CarriesValuesAcrossLevelsAndCodePages) {
  TempDir dir;
  const fs::path source = dir / "src.dbf";
  Make(source, "--level 4 --codepage 1251 --fields \"NAME C(12), AMOUNT N(9,2), BORN D, OK L, NOTE M\"",
       "{\"NAME\":\"Привет\",\"AMOUNT\":-1234.5,\"BORN\":\"1999-12-31\",\"OK\":true,\"NOTE\":\"Мир  \"}\n"
       "{\"NAME\":\"abc\",\"AMOUNT\":0.01,\"BORN\":null,\"OK\":false,\"NOTE\":\"\"}\n");
  // Marks record 2 deleted, so every copy must carry a deleted record as well as live ones.
  ASSERT_EQ(RunTool("quire-dbf", "delete " + Q(source) + " 2").status, 0);
  const std::string expected = Dump(source);

  struct Case {
    const char* Level;
    const char* CodePage;
    const char* PeerCodec;
  };
  // Level 4 without --codepage keeps the source's 1251. The level 7 case has a null PeerCodec, so
  // its copy is only compared by dump and dbfread never reads it.
  const Case cases[] = {{"4", nullptr, "cp1251"}, {"5", "866", "cp866"}, {"7", "1251", nullptr},
                        {"25", "1251", "cp1251"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string level = c.Level;
    SCOPED_TRACE(level + (c.CodePage ? std::string(" cp") + c.CodePage : ""));
    const fs::path dest = dir / ("d" + std::to_string(++n) + ".dbf");
    std::string args = "copy " + Q(source) + " " + Q(dest) + " --level " + level;
    if (c.CodePage) args += std::string(" --codepage ") + c.CodePage;
    const test::ToolResult r = RunTool("quire-dbf", args, true);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Dump(dest), expected);
    // The peer check runs only when dbfread imports. The test passes without it.
    if (c.PeerCodec && RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0) {
      std::string out;
      ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='" +
                               std::string(c.PeerCodec) + "'); print([(r['NAME'], str(r['AMOUNT'])) for r in t])\" " +
                               Q(dest),
                           &out),
                0);
      // Only record 1 is printed, because dbfread's default iteration leaves out deleted records
      // such as record 2.
      EXPECT_EQ(out, "[('Привет', '-1234.5')]\n");
    }
  }
}

TEST(QuireDbfCopy, RefusalsLeaveNoTable) {
  TempDir dir;
  const fs::path source = dir / "src.dbf";
  Make(source, "--level 4 --codepage 1251 --fields \"NAME C(6)\"", "{\"NAME\":\"Привет\"}\n{\"NAME\":\"ok\"}\n");
  struct Case {
    std::string Args;
    std::string Message;
  };
  // Code page 1252 has no Cyrillic letters. In 936 each of the six letters of "Привет" takes two
  // bytes: 12 bytes against a C(6) field. The malformed filter's message is not checked, since its
  // text is empty here.
  const std::vector<Case> cases = {
      {"--codepage 1252", "quire-dbf: Record 1, field NAME: a character has no counterpart in code page 1252; no "
                          "table was written.\n"},
      {"--codepage 936",
       "quire-dbf: Record 1, field NAME: text longer than 6 bytes in code page 936; no table was written.\n"},
      {"--filter 'NAME +'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const test::ToolResult r = RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "out.dbf") + " " + c.Args, true);
    EXPECT_NE(r.status, 0);
    if (!c.Message.empty()) EXPECT_EQ(r.out, c.Message);
    EXPECT_FALSE(fs::exists(dir / "out.dbf"));
    // After each refusal the directory must hold exactly the two inputs: no partial or scratch
    // file may survive.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"rows.jsonl", "src.dbf"}));
  }
  // An existing destination is never replaced.
  std::ofstream(dir / "taken.dbf") << "mine";
  // The destination exists but is not a table; it must still be refused, with status 1 and this
  // message.
  const test::ToolResult r = RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "taken.dbf"), true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "quire-dbf: \"" + (dir / "taken.dbf").string() + "\" already exists.\n");
}

TEST(QuireDbfCopy, FilterAndAutoincrement) {
  TempDir dir;
  const fs::path source = dir / "src.dbf";
  Make(source, "--level 7 --fields \"ID +, N I\"", "{\"N\":5}\n{\"N\":-7}\n{\"N\":16777344}\n");
  // The filter keeps records 1 and 3. Their ID values are copied as they are (1 and 3), not
  // renumbered.
  ASSERT_EQ(RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "big.dbf") + " --filter 'N > 0'").status, 0);
  EXPECT_EQ(Dump(dir / "big.dbf"),
            "{\"_deleted\":false,\"ID\":1,\"N\":5}\n{\"_deleted\":false,\"ID\":3,\"N\":16777344}\n");
  // The copy's counter goes on after the largest value copied.
  std::ofstream(dir / "more.jsonl") << "{\"N\":1}\n";
  // One more record appended to the copy must get ID 4, one past the largest copied ID, not a
  // number based on the record count.
  ASSERT_EQ(RunTool("quire-dbf", "append " + Q(dir / "big.dbf") + " --input " + Q(dir / "more.jsonl")).status, 0);
  EXPECT_NE(Dump(dir / "big.dbf").find("{\"_deleted\":false,\"ID\":4,\"N\":1}"), std::string::npos);
}

TEST(QuireDbfCopy, NullFlagsTravelWithTheirFields) {
  // A Visual FoxPro table written by python3-dbf, with nulls in a text and a
  // numeric field: a copy and a restructure (fields reordered and widened)
  // keep every null and every value, and the peer reads them back.
  if (RunCommand("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) GTEST_SKIP() << "python3-dbf absent";
  TempDir dir;
  const fs::path source = dir / "vn.dbf";
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"import dbf,sys\n"
                       "t=dbf.Table(sys.argv[1],'NAME C(10) null; AMOUNT N(5,1) null; K I',dbf_type='vfp',"
                       "codepage='cp1252')\n"
                       "t.open(dbf.READ_WRITE)\n"
                       "t.append(('abc',None,1)); t.append((None,2.5,2)); t.append(('x',1.0,3))\n"
                       "t.close()\" " +
                       Q(source)),
            0);
  const std::string rows =
      "{\"_deleted\":false,\"NAME\":\"abc\",\"AMOUNT\":null,\"K\":1}\n"
      "{\"_deleted\":false,\"NAME\":null,\"AMOUNT\":2.5,\"K\":2}\n"
      "{\"_deleted\":false,\"NAME\":\"x\",\"AMOUNT\":1,\"K\":3}\n";
  // The source's own dump is checked first, so a later mismatch points at copy or restructure
  // rather than at reading python3-dbf's nulls.
  ASSERT_EQ(Dump(source), rows);
  ASSERT_EQ(RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "c.dbf")).status, 0);
  EXPECT_EQ(Dump(dir / "c.dbf"), rows);
  // Restructure rewrites the source in place. The dump after it shows the new field order, with
  // the same nulls and values.
  ASSERT_EQ(RunTool("quire-dbf", "restructure " + Q(source) + " --fields \"K I, AMOUNT N(6,2), NAME C(12)\"").status, 0);
  EXPECT_EQ(Dump(source),
            "{\"_deleted\":false,\"K\":1,\"AMOUNT\":null,\"NAME\":\"abc\"}\n"
            "{\"_deleted\":false,\"K\":2,\"AMOUNT\":2.5,\"NAME\":null}\n"
            "{\"_deleted\":false,\"K\":3,\"AMOUNT\":1,\"NAME\":\"x\"}\n");
  // The peer reads both the plain copy and the restructured source. A null must come back as None
  // in each.
  for (const fs::path& table : {dir / "c.dbf", source}) {
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"import dbf,sys\nt=dbf.Table(sys.argv[1]); t.open()\n"
                         "print([(r.k, r.amount) for r in t])\" " +
                             Q(table),
                         &out),
              0);
    EXPECT_EQ(out, "[(1, None), (2, 2.5), (3, 1.0)]\n") << table;
  }
}

TEST(QuireDbfCopy, FoxProHeaderDataSurvives) {
  // Field flags, the autoincrement counter and the records of a FoxPro table
  // come through a copy unchanged; a restructure keeps the database
  // backlink too (the table stays in its container).
  const fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  TempDir dir;
  const fs::path source = dir / "dbase_31.dbf";
  fs::copy_file(corpus / "vfp/infused/dbase_31.dbf", source);
  const std::vector<uint8_t> before = test::ReadFileBytes(source);
  ASSERT_EQ(RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "c.dbf")).status, 0);
  const std::vector<uint8_t> copy = test::ReadFileBytes(dir / "c.dbf");
  // The header size is the little-endian 16-bit value at offsets 8 and 9; the record area starts
  // there.
  const size_t headerSize = before[8] | (before[9] << 8);
  // The end of the descriptor area is the 32-byte header, plus eleven 32-byte descriptors, plus
  // one terminator byte: 32 + 352 + 1 = 385.
  const size_t fieldsEnd = 32 + 32 * 11 + 1;
  ASSERT_GE(copy.size(), before.size());
  EXPECT_EQ(copy[0], 0x31);
  // Descriptors are compared byte for byte, so any field flags and counters in them must be copied
  // unchanged.
  EXPECT_TRUE(std::equal(before.begin() + 32, before.begin() + fieldsEnd, copy.begin() + 32));
  // Records are compared at the same offset in both files, so the copy's header must be the same
  // size. Only extra bytes after the records are allowed (ASSERT_GE).
  EXPECT_TRUE(std::equal(before.begin() + headerSize, before.end(), copy.begin() + headerSize));

  ASSERT_EQ(RunTool("quire-dbf", "restructure " + Q(source) + " --fields \"PRODUCTID I, UNITPRICE Y, NOTE C(5)\"")
                .status,
            0);
  const std::vector<uint8_t> after = test::ReadFileBytes(source);
  // After the restructure the descriptor area ends after four 32-byte descriptors plus the
  // terminator: 32 + 128 + 1 = 161.
  const size_t newFieldsEnd = 32 + 32 * 4 + 1;
  ASSERT_GE(after.size(), newFieldsEnd + 263);
  // The 263 bytes that followed the old descriptor terminator must reappear right after the new
  // one.
  EXPECT_TRUE(std::equal(before.begin() + fieldsEnd, before.begin() + fieldsEnd + 263, after.begin() + newFieldsEnd));
  EXPECT_EQ(after[32 + 18], 0x0C);  // PRODUCTID keeps its autoincrement flag and counter
  // Bytes 19 to 23 of the first descriptor match the source's first descriptor, where PRODUCTID
  // was also first.
  EXPECT_TRUE(std::equal(before.begin() + 32 + 19, before.begin() + 32 + 24, after.begin() + 32 + 19));
  // The second new descriptor (UNITPRICE) has the flag byte of the source's sixth descriptor,
  // UNITPRICE's old place.
  EXPECT_EQ(after[64 + 18], before[32 + 32 * 5 + 18]);  // UNITPRICE stays nullable and binary
}

TEST(QuireDbfCopy, InIndexOrder) {
  const fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  TempDir dir;
  for (const char* name : {"testIndexAfterAdding.dbf", "testIndexAfterAdding_elmno.ndx"})
    fs::copy_file(corpus / "ndx/xbasej" / name, dir / name);
  const fs::path source = dir / "testIndexAfterAdding.dbf";
  // The copy follows the index's order, and the filter drops every record whose HITCOUNT is 5 or
  // less. The expected two rows come out in ELMNO order.
  ASSERT_EQ(RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "o.dbf") +
                                     " --index testIndexAfterAdding_elmno.ndx --filter 'HITCOUNT > 5'")
                .status,
            0);
  EXPECT_EQ(Dump(dir / "o.dbf"),
            "{\"_deleted\":false,\"ELMNO\":14,\"HITCOUNT\":22,\"LSTDRWNO\":897}\n"
            "{\"_deleted\":false,\"ELMNO\":44,\"HITCOUNT\":33,\"LSTDRWNO\":301}\n");
  // An index name that is not there fails the copy with status 1, and no destination file is
  // created.
  const test::ToolResult r = RunTool("quire-dbf", "copy " + Q(source) + " " + Q(dir / "p.dbf") + " --index NOSUCH", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "quire-dbf: Index \"NOSUCH\" does not exist.\n");
  EXPECT_FALSE(fs::exists(dir / "p.dbf"));
}

}  // namespace
}  // namespace quire
