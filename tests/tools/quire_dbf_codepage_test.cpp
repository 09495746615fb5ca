// Code pages through quire-dbf: every language driver it writes at levels
// 4, 5, 7 and 25 carries text of its code page to dbfread and back; the
// language bytes are those other readers map to the same code page; dBase 7
// names in either case and with five-digit code pages; ".cpg" files;
// dBase III memo values in tables whose language byte makes them level 5.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

namespace fs = std::filesystem;

ToolResult Tool(const std::string& args, bool mergeStderr = false) { return RunTool("quire-dbf", args, mergeStderr); }
std::string Q(const fs::path& p) { return ShellQuote(p.string()); }
void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
bool HavePython(const std::string& module) {
  return RunCommand("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1") == 0;
}

// The code pages of the language driver table with the name Python gives
// each.  Drivers of 620, 867, 868 and 895 are left out: Python has no codec
// for them.
const std::map<int, std::string> kCodecs = {
    {437, "cp437"},   {737, "cp737"},         {850, "cp850"},         {852, "cp852"},
    {857, "cp857"},   {860, "cp860"},         {861, "cp861"},         {862, "cp862"},
    {863, "cp863"},   {865, "cp865"},         {866, "cp866"},         {874, "cp874"},
    {932, "cp932"},   {936, "gbk"},           {949, "cp949"},         {950, "cp950"},
    {1250, "cp1250"}, {1251, "cp1251"},       {1252, "cp1252"},       {1253, "cp1253"},
    {1254, "cp1254"}, {1255, "cp1255"},       {1256, "cp1256"},       {10000, "mac_roman"},
    {10006, "mac_greek"}, {10007, "mac_cyrillic"}, {10029, "mac_latin2"},
};

// Writes one sample text per code page: up to twelve letters of its upper
// half (double-byte pages: a few words of their script).
const char kSamples[] = R"PY(
import sys, json
fixed = {'cp932': '日本語テキスト', 'gbk': '中文文本', 'cp949': '한국어 텍스트', 'cp950': '中文字體'}
for codec in sys.argv[1:]:
    if codec in fixed:
        text = fixed[codec]
    else:
        chars = bytes(range(0x80, 0x100)).decode(codec, errors='replace')
        text = ''.join(c for c in chars if c.isalpha())[:12]
    print(codec + '\t' + json.dumps(text, ensure_ascii=False))
)PY";

// Reads each table with dbfread in the encoding its language byte names
// (levels 4, 5, 25).  No peer reads dBase 7 tables: their text must be the
// sample as Python's codec for the code page encodes it.
const char kReader[] = R"PY(
import sys, json, struct, dbfread
for line in open(sys.argv[1], encoding='utf-8'):
    path, level, codec, want = line.rstrip('\n').split('\t')
    want = json.loads(want)
    if level == '7':
        data = open(path, 'rb').read()
        header = struct.unpack('<H', data[8:10])[0]
        got = data[header + 1:header + 41].rstrip(b' \0')
        want = want.encode(codec)
    else:
        got = [r['T'] for r in dbfread.DBF(path)][0]
    print('ok' if got == want else 'bad %s: %r != %r' % (path, got, want))
)PY";

TEST(QuireDbfCodePageTest, EveryWritableDriverCarriesItsTextToPeers) {
  if (!HavePython("dbfread")) GTEST_SKIP() << "dbfread missing";
  TempDir dir;
  WriteText(dir / "samples.py", kSamples);
  std::string codecs;
  for (const auto& [cp, codec] : kCodecs) codecs += " " + codec;
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "samples.py") + codecs, &out), 0) << out;
  std::map<std::string, std::string> sample;  // codec -> JSON string
  for (const auto& l : SplitLines(out)) sample[l.substr(0, l.find('\t'))] = l.substr(l.find('\t') + 1);

  std::string list;
  size_t listed = 0;
  for (int level : {4, 5, 7, 25}) {
    for (const auto& [cp, codec] : kCodecs) {
      SCOPED_TRACE("level " + std::to_string(level) + " code page " + std::to_string(cp));
      const fs::path table = dir / ("t" + std::to_string(level) + "_" + std::to_string(cp) + ".dbf");
      const ToolResult created = Tool("create " + Q(table) + " --level " + std::to_string(level) +
                                          " --codepage " + std::to_string(cp) + " --fields 'T C(40)'",
                                      true);
      ASSERT_EQ(created.status, 0) << created.out;
      const auto bytes = ReadFileBytes(table);
      if (level != 7 && cp == 862) continue;  // its only driver (0x85) is unknown to the peers
      WriteText(dir / "in.jsonl", "{\"T\":" + sample[codec] + "}\n");
      const ToolResult appended = Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl"), true);
      ASSERT_EQ(appended.status, 0) << appended.out;
      // Read back here in the same code page...
      EXPECT_NE(Tool("info " + Q(table) + " --json").out.find("\"codepage\":" + std::to_string(cp) + ","),
                std::string::npos);
      EXPECT_EQ(Tool("dump " + Q(table)).out, "{\"T\":" + sample[codec] + "}\n");
      (void)bytes;
      list += table.string() + "\t" + std::to_string(level) + "\t" + codec + "\t" + sample[codec] + "\n";
      ++listed;
    }
  }
  WriteText(dir / "reader.py", kReader);
  WriteText(dir / "list.tsv", list);
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "reader.py") + " " + Q(dir / "list.tsv") + " 2>&1", &out), 0)
      << out;
  const auto lines = SplitLines(out);
  EXPECT_EQ(lines.size(), listed);
  for (const auto& l : lines) EXPECT_EQ(l, "ok");
}

// Where the driver table offers several ids for a code page, the one other
// programs map to that code page is written (GDAL reads 0x86 as Greek, and
// no peer knows 0x87 or 0x88).
TEST(QuireDbfCodePageTest, LanguageBytesAreTheOnesOtherReadersKnow) {
  TempDir dir;
  struct Case {
    int level;
    int codePage;
    uint8_t byte;
  };
  const Case cases[] = {
      {25, 437, 0x01}, {25, 850, 0x02}, {25, 852, 0x64}, {25, 857, 0x6B},
      {5, 857, 0x6B},  {4, 857, 0x6B},  {5, 437, 0x1B},  {5, 1252, 0x57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.codePage));
    const fs::path table = dir / ("b" + std::to_string(c.level) + "_" + std::to_string(c.codePage) + ".dbf");
    ASSERT_EQ(Tool("create " + Q(table) + " --level " + std::to_string(c.level) + " --codepage " +
                   std::to_string(c.codePage) + " --fields 'T C(20)'")
                  .status,
              0);
    EXPECT_EQ(ReadFileBytes(table).at(29), c.byte);
  }
  if (RunCommand("command -v ogrinfo >/dev/null") != 0) return;
  const fs::path table = dir / "b25_437.dbf";
  WriteText(dir / "in.jsonl", "{\"T\":\"\u00d1and\u00fa\"}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  std::string out;
  ASSERT_EQ(RunCommand("ogrinfo -q -al " + Q(table), &out), 0);
  EXPECT_NE(out.find("T (String) = \u00d1and\u00fa"), std::string::npos) << out;
}

// dBase 7 language names other engines write in lower case, and the
// five-digit Macintosh code pages.
TEST(QuireDbfCodePageTest, DBase7NamesInEitherCaseAndWithFiveDigits) {
  TempDir dir;
  const fs::path table = dir / "n7.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 7 --codepage 852 --fields 'T C(20)'").status, 0);
  auto bytes = ReadFileBytes(table);
  const std::string name(reinterpret_cast<const char*>(bytes.data() + 32));
  EXPECT_EQ(name.substr(0, 5), "DB852");
  const std::string lower = "db852hdc";
  std::copy(lower.begin(), lower.end(), bytes.begin() + 32);
  WriteFileBytes(table, bytes);
  EXPECT_NE(Tool("info " + Q(table) + " --json").out.find("\"codepage\":852,"), std::string::npos);
  WriteText(dir / "in.jsonl", "{\"T\":\"\u0159\u0161\"}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  EXPECT_EQ(Tool("dump " + Q(table)).out, "{\"T\":\"\u0159\u0161\"}\n");

  for (int cp : {10000, 10006, 10007, 10029}) {
    SCOPED_TRACE(cp);
    const fs::path mac = dir / ("mac" + std::to_string(cp) + ".dbf");
    ASSERT_EQ(Tool("create " + Q(mac) + " --level 7 --codepage " + std::to_string(cp) + " --fields 'T C(20)'").status,
              0);
    EXPECT_NE(Tool("info " + Q(mac) + " --json").out.find("\"codepage\":" + std::to_string(cp) + ","),
              std::string::npos);
  }
  // Tables another engine wrote with "db852hdc".
  if (CorpusDir().empty()) return;
  const fs::path bde = CorpusDir() / "dbase7/ndbfreaderex/BDE_TEST_7_64.dbf";
  if (!fs::exists(bde)) return;
  EXPECT_NE(Tool("info " + Q(bde) + " --json").out.find("\"codepage\":852,"), std::string::npos);
}

// GDAL and the shapefile tools name the code page in a ".cpg" file and
// leave the language byte 0; a level 3 table created with a code page gets
// one.
TEST(QuireDbfCodePageTest, CpgFilesNameTheCodePage) {
  TempDir dir;
  const fs::path table = dir / "c3.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 3 --codepage 1251 --fields 'T C(20)'").status, 0);
  ASSERT_TRUE(fs::exists(dir / "c3.cpg"));
  const auto cpg = ReadFileBytes(dir / "c3.cpg");
  EXPECT_EQ(std::string(cpg.begin(), cpg.end()), "1251");
  WriteText(dir / "in.jsonl", "{\"T\":\"\u0416\u0438\u0437\u043d\u044c\"}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  EXPECT_EQ(ReadFileBytes(table).at(29), 0);
  const ToolResult info = Tool("info " + Q(table));
  EXPECT_NE(info.out.find("code page:       1251 (from c3.cpg)"), std::string::npos) << info.out;
  EXPECT_EQ(Tool("dump " + Q(table)).out, "{\"T\":\"\u0416\u0438\u0437\u043d\u044c\"}\n");
  // The default code page is the table's without a ".cpg" file: asking for
  // it is a usage error, as before.
  EXPECT_EQ(Tool("create " + Q(dir / "d3.dbf") + " --level 3 --codepage 1252 --fields 'T C(20)'").status, 2);
  EXPECT_FALSE(fs::exists(dir / "d3.cpg"));

  // The texts other programs write.
  struct Case {
    const char* text;
    int codePage;
  };
  const Case cases[] = {{"UTF-8", 65001}, {"utf8\r\n", 65001}, {"CP866", 866}, {"ISO-8859-1", 28591},
                        {"88592", 28592}, {"ANSI 1251", 1251}, {"\xEF\xBB\xBF" "1250\n", 1250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(dir / "c3.cpg", c.text);
    EXPECT_NE(Tool("info " + Q(table) + " --json").out.find("\"cpg_codepage\":" + std::to_string(c.codePage)),
              std::string::npos);
  }
  if (RunCommand("command -v ogr2ogr >/dev/null") != 0) return;
  // A table GDAL writes in UTF-8.
  WriteText(dir / "in.geojson",
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
            "\"properties\":{\"NAME\":\"Stra\u00dfe \u4e2d\"},\"geometry\":null}]}\n");
  std::string out;
  ASSERT_EQ(RunCommand("cd " + Q(dir.Path()) +
                           " && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 g.dbf in.geojson 2>&1",
                       &out),
            0)
      << out;
  EXPECT_EQ(ReadFileBytes(dir / "g.dbf").at(29), 0);
  EXPECT_EQ(Tool("dump " + Q(dir / "g.dbf")).out, "{\"NAME\":\"Stra\u00dfe \u4e2d\"}\n");
}

// A table with version byte 0x83 (dBase III with memo) and a language byte,
// as python3-dbf writes them, opens as level 5 but keeps dBase III memo
// values: no block header, the 1A 1A terminator.  A value holding the
// terminator is refused.
TEST(QuireDbfCodePageTest, DBase3MemoTablesWithALanguageByteKeepTheirMemoLayout) {
  if (!HavePython("dbf")) GTEST_SKIP() << "python3-dbf missing";
  TempDir dir;
  WriteText(dir / "w.py", R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], 'NAME C(10); NOTES M', dbf_type='db3', codepage='cp850')
t.open(dbf.READ_WRITE)
t.append(('first', 'memo \u00e9'))
t.close()
)PY");
  const fs::path table = dir / "p3.dbf";
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "w.py") + " " + Q(table) + " 2>&1", &out), 0) << out;
  ASSERT_EQ(ReadFileBytes(table).at(0), 0x83);
  const ToolResult info = Tool("info " + Q(table));
  EXPECT_NE(info.out.find("version byte:    0x83: dBase III with memo"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(level 5)"), std::string::npos) << info.out;

  WriteText(dir / "in.jsonl", "{\"NAME\":\"second\",\"NOTES\":\"hello \u00e9\"}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  const auto memo = ReadFileBytes(dir / "p3.dbt");
  ASSERT_GE(memo.size(), 1024u + 9);
  EXPECT_EQ(std::string(memo.begin() + 1024, memo.begin() + 1024 + 9), "hello \x82\x1A\x1A");
  WriteText(dir / "r.py", R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
print([r.notes for r in t]); t.close()
)PY");
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "r.py") + " " + Q(table) + " 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "['memo \u00e9', 'hello \u00e9']\n");

  WriteText(dir / "bad.jsonl", "{\"NAME\":\"third\",\"NOTES\":\"cut\\u001a\\u001ahere\"}\n");
  const ToolResult bad = Tool("append " + Q(table) + " --input " + Q(dir / "bad.jsonl"), true);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("record 1, field NOTES: Memo value holds the end mark 1A 1A"), std::string::npos) << bad.out;
  EXPECT_EQ(LoadLE32(ReadFileBytes(table).data() + 4), 2u);
}

// Command-line conventions: help and version, input that is not a file of
// records.
TEST(QuireDbfCommandLineTest, HelpVersionAndInputsThatAreNotFiles) {
  ToolResult r = Tool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: quire-dbf COMMAND"), std::string::npos);
  r = Tool("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("quire-dbf (Quire ", 0), 0u) << r.out;
  for (const char* command : {"info", "dump", "create", "append", "delete", "recall", "set", "eval"}) {
    SCOPED_TRACE(command);
    r = Tool(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: quire-dbf ") + command, 0), 0u) << r.out;
  }
  r = Tool("help dump");
  EXPECT_EQ(r.out.rfind("usage: quire-dbf dump", 0), 0u) << r.out;

  TempDir dir;
  const fs::path table = dir / "a.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields 'T C(10)'").status, 0);
  r = Tool("append " + Q(table) + " --input " + Q(dir.Path()), true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("it is a directory"), std::string::npos) << r.out;
  r = Tool("append " + Q(table) + " --input /dev/zero", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
  // Standard input without line ends stops at the bound of a record line.
  r = Tool("append " + Q(table) + " < /dev/zero", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 1: longer than 67108864 bytes"), std::string::npos) << r.out;
  r = Tool("append " + Q(table) + " --format csv < /dev/zero", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("longer than 67108864 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(LoadLE32(ReadFileBytes(table).data() + 4), 0u);
}

// Clipper character fields longer than 255 bytes keep their length; a
// dBase III table holding FoxPro binary types is read as far as its fields
// lie in the record.
TEST(QuireDbfCommandLineTest, LongCharacterFieldsAndForeignTypesOfCorpusTables) {
  if (CorpusDir().empty()) GTEST_SKIP() << "corpus absent";
  const fs::path balset = CorpusDir() / "dbase3/xbasej/BALSET.DBF";
  const fs::path types = CorpusDir() / "dbase3/dbd-xbase/types.dbf";
  if (!fs::exists(balset) || !fs::exists(types)) GTEST_SKIP() << "corpus tables missing";
  ToolResult r = Tool("info " + Q(balset) + " --json");
  EXPECT_NE(r.out.find("{\"name\":\"BDFFILE\",\"type\":\"C\",\"size\":260,"), std::string::npos) << r.out;
  TempDir dir;
  fs::copy_file(balset, dir / "b.dbf");
  const std::string value(258, 'x');
  WriteText(dir / "in.jsonl", "{\"BDFFILE\":\"" + value + "\"}\n");
  r = Tool("append " + Q(dir / "b.dbf") + " --input " + Q(dir / "in.jsonl"), true);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = SplitLines(Tool("dump " + Q(dir / "b.dbf")).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("\"BDFFILE\":\"" + value + "\""), std::string::npos) << lines[2];

  r = Tool("dump " + Q(types), true);
  EXPECT_EQ(r.status, 0) << r.out;
  const auto rows = SplitLines(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0].rfind("{\"ID\":1,\"PAYMENT\":1,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[3].rfind("{\"ID\":4,\"PAYMENT\":-858993.4592,", 0), 0u) << rows[3];
}

}  // namespace
}  // namespace quire::test
