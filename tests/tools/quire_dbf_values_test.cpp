// Values quire-dbf stores: every case is stored exactly or refused with its
// record and field named, and what is stored reads back equal in dbfread or
// python3-dbf.  Numbers at the limits of N widths and decimals, currency and
// integer extremes, memo values with trailing blanks and zero bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// The bytes of a field of record `recNo` (1-based) of a table written here.
std::string FieldBytes(const fs::path& table, int recNo, int offset, int size) {
  const auto bytes = ReadFileBytes(table);
  const size_t headerSize = LoadLE16(bytes.data() + 8);
  const size_t recordSize = LoadLE16(bytes.data() + 10);
  const size_t at = headerSize + (recNo - 1) * recordSize + offset;
  if (at + size > bytes.size()) return "<beyond the file>";
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), static_cast<size_t>(size));
}

uint32_t RecordCount(const fs::path& table) { return LoadLE32(ReadFileBytes(table).data() + 4); }

// One N or F field case: the value given, and the field text it must become
// (right-aligned) or nullptr when it must be refused.
struct NumberCase {
  int width;
  int decimals;
  std::string input;
  std::string stored;  // empty: refused
};

std::string RightAligned(const std::string& text, int width) {
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// Every N width 1 to 20 with every decimal count the size rules allow (0,
// and 1 to 15 up to width - 2), one field each: the largest value the field
// shows (record 1) and the smallest (record 2; empty where the field has no
// room for a sign and a digit), and values beyond the field's reach, which
// are refused.
struct LimitField {
  int width;
  int decimals;
  std::string largest, smallest, beyondLargest, beyondSmallest;  // smallest empty: none
};

// prefix, then n copies of c.
std::string Run(const char* prefix, size_t n, char c) {
  std::string s(prefix);
  s.append(n, c);
  return s;
}

std::vector<LimitField> LimitFields() {
  std::vector<LimitField> fields;
  for (int w = 1; w <= 20; ++w) {
    for (int d = 0; d <= 15 && (d == 0 || d <= w - 2); ++d) {
      const size_t intDigits = static_cast<size_t>(w - d - (d > 0 ? 1 : 0));
      const std::string frac = d > 0 ? Run(".", static_cast<size_t>(d), '9') : std::string();
      // Beyond: more integer digits than the field has characters (a value
      // with fewer decimals than the field's may still fit: 100 in N(4,1)
      // is stored as "100").
      LimitField f{w, d, Run("", intDigits, '9').append(frac), "", Run("1", static_cast<size_t>(w), '0'), ""};
      if (intDigits >= 2) {
        f.smallest = Run("-", intDigits - 1, '9').append(frac);
        f.beyondSmallest = Run("-1", static_cast<size_t>(w - 1), '0');
      }
      fields.push_back(f);
    }
  }
  return fields;
}

// Values beyond 64 bits and 15 digits, rounding and the forms of input.
std::vector<NumberCase> NamedCases() {
  return {
      {20, 0, "99999999999999999999", "99999999999999999999"},
      {20, 0, "1e19", "10000000000000000000"},
      {20, 0, "9223372036854775808", "9223372036854775808"},
      {20, 0, "-9223372036854775809", "-9223372036854775809"},
      {19, 0, "9999999999999999999", "9999999999999999999"},
      {20, 2, "99999999999999999.99", "99999999999999999.99"},
      {20, 4, "1234567890123.4567", "1234567890123.4567"},
      {20, 15, "0.123456789012345", "0.123456789012345"},
      {5, 2, "3.14159", "3.14"},     // rounded to the field's decimals
      {5, 2, "2.675", "2.68"},       // halves away from zero, decimally
      {4, 2, "12.5", "12.5"},        // a zero decimal dropped to fit
      {4, 2, "12.001", "12.0"},      // rounds to 12.00, a zero dropped to fit
      {5, 2, "-0.004", "0.00"},      // no negative zero
      {5, 0, "+42", "42"},
      {5, 0, "  12 ", "12"},         // blanks around a CSV value
      {10, 3, "1.5E3", "1500.000"},
      {3, 0, "999.4", "999"},
      {3, 0, "999.5", ""},           // rounds to 1000
      {5, 2, "999.99", ""},
      {20, 0, "123456789012345678901", ""},
      {8, 0, "12abc", ""},
      {8, 0, "", ""},
      {8, 0, "1e", ""},
  };
}

// dbfread reads the tables' N fields: for each "path<TAB>field<TAB>record
// <TAB>text" line, "ok" or what it read.
const char kNumberPeer[] = R"PY(
import sys, dbfread
tables = {}
for line in open(sys.argv[1], encoding='utf-8'):
    path, field, recno, expected = line.rstrip('\n').split('\t')
    if path not in tables:
        tables[path] = list(dbfread.DBF(path))
    got = tables[path][int(recno) - 1][field]
    want = int(expected) if isinstance(got, int) else float(expected)
    print('ok' if got == want else 'bad %s %s %s: %r' % (path, field, recno, got))
)PY";

std::string FieldDecl(int width, int decimals) {
  return "N(" + std::to_string(width) + "," + std::to_string(decimals) + ")";
}

// Checks the tables and fields listed against dbfread.
void ExpectPeerReadsNumbers(const TempDir& dir, const std::string& list, size_t count) {
  if (!HavePython("dbfread")) GTEST_SKIP() << "dbfread missing";
  WriteText(dir / "peer.py", kNumberPeer);
  WriteText(dir / "list.tsv", list);
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "peer.py") + " " + Q(dir / "list.tsv") + " 2>&1", &out), 0)
      << out;
  const auto lines = SplitLines(out);
  EXPECT_EQ(lines.size(), count);
  for (const auto& l : lines) EXPECT_EQ(l, "ok");
}

TEST(QuireDbfValuesTest, NumbersAtTheLimitsOfEveryWidthAndDecimalCount) {
  TempDir dir;
  const auto fields = LimitFields();
  std::string fieldList, header, largest, smallest;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string name = "V" + std::to_string(i);
    fieldList += (i ? ", " : "") + name + " " + FieldDecl(fields[i].width, fields[i].decimals);
    header += (i ? "," : "") + name;
    largest += (i ? "," : "") + fields[i].largest;
    smallest += (i ? "," : "") + fields[i].smallest;
  }
  const fs::path table = dir / "limits.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields " + ShellQuote(fieldList)).status, 0);
  WriteText(dir / "in.csv", header + "\n" + largest + "\n" + smallest + "\n");
  const ToolResult r = Tool("append " + Q(table) + " --format csv --input " + Q(dir / "in.csv"), true);
  ASSERT_EQ(r.status, 0) << r.out;

  // Exactly the digits given, right-aligned; and what dump shows appends
  // back to the same bytes where dump shows every digit.
  const fs::path again = dir / "again.dbf";
  ASSERT_EQ(Tool("create " + Q(again) + " --level 4 --fields " + ShellQuote(fieldList)).status, 0);
  WriteText(dir / "dump.csv", Tool("dump " + Q(table) + " --format csv").out);
  ASSERT_EQ(Tool("append " + Q(again) + " --format csv --input " + Q(dir / "dump.csv")).status, 0);
  std::string list;
  size_t listed = 0;
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const LimitField& f = fields[i];
    SCOPED_TRACE(FieldDecl(f.width, f.decimals));
    for (int rec : {1, 2}) {
      const std::string& value = rec == 1 ? f.largest : f.smallest;
      const std::string want = value.empty() ? std::string(static_cast<size_t>(f.width), ' ')
                                             : RightAligned(value, f.width);
      EXPECT_EQ(FieldBytes(table, rec, offset, f.width), want);
      // dump shows numbers of 16 and 17 significant digits as the nearest
      // double does (its shortest text); the others round-trip exactly.
      const size_t digits = value.size() - (value[0] == '-') - (f.decimals > 0);
      if (digits <= 15 || digits > 17) {
        EXPECT_EQ(FieldBytes(again, rec, offset, f.width), want);
      }
      if (!value.empty()) {
        list += table.string() + "\tV" + std::to_string(i) + "\t" + std::to_string(rec) + "\t" + value + "\n";
        ++listed;
      }
    }
    offset += f.width;
  }

  // One step beyond: refused with the record and field named, the old value
  // kept.
  for (size_t i = 0; i < fields.size(); ++i) {
    const LimitField& f = fields[i];
    for (const std::string& beyond : {f.beyondLargest, f.beyondSmallest}) {
      if (beyond.empty()) continue;
      SCOPED_TRACE(FieldDecl(f.width, f.decimals) + " <- " + beyond);
      const std::string name = "V" + std::to_string(i);
      const ToolResult s = Tool("set " + Q(table) + " 1 " + name + "=" + beyond, true);
      EXPECT_EQ(s.status, 1) << s.out;
      EXPECT_NE(s.out.find("record 1, field " + name + ": number " + beyond + " does not fit " +
                           FieldDecl(f.width, f.decimals)),
                std::string::npos)
          << s.out;
    }
  }
  EXPECT_EQ(ReadFileBytes(table).size(), ReadFileBytes(again).size());
  ExpectPeerReadsNumbers(dir, list, listed);
}

TEST(QuireDbfValuesTest, NumbersAreStoredDigitForDigitOrRefused) {
  TempDir dir;
  const auto cases = NamedCases();
  std::string list;
  size_t listed = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const NumberCase& c = cases[i];
    SCOPED_TRACE(FieldDecl(c.width, c.decimals) + " <- \"" + c.input + "\"");
    const fs::path table = dir / ("n" + std::to_string(i) + ".dbf");
    ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields " + ShellQuote("V " + FieldDecl(c.width, c.decimals)))
                  .status,
              0);
    WriteText(dir / "in.csv", "V\n\"" + c.input + "\"\n");
    const ToolResult r = Tool("append " + Q(table) + " --format csv --input " + Q(dir / "in.csv"), true);
    if (c.stored.empty()) {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("record 1, field V:"), std::string::npos) << r.out;
      EXPECT_EQ(RecordCount(table), 0u);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FieldBytes(table, 1, 1, c.width), RightAligned(c.stored, c.width));
    list += table.string() + "\tV\t1\t" + c.stored + "\n";
    ++listed;
  }
  ExpectPeerReadsNumbers(dir, list, listed);
}

TEST(QuireDbfValuesTest, SetRefusesAWideNumberAndKeepsTheOldValue) {
  TempDir dir;
  const fs::path table = dir / "s.dbf";
  ASSERT_EQ(Tool("create " + Q(table) + " --level 4 --fields 'V N(20,0), W N(20,2)'").status, 0);
  WriteText(dir / "in.jsonl", "{\"V\":12345678901234567890,\"W\":1}\n");
  ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
  const ToolResult r = Tool("set " + Q(table) + " 1 V=123456789012345678901", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 1, field V: number 123456789012345678901 does not fit N(20,0)"), std::string::npos)
      << r.out;
  EXPECT_EQ(FieldBytes(table, 1, 1, 20), "12345678901234567890");
  ASSERT_EQ(Tool("set " + Q(table) + " 1 W=99999999999999999.99").status, 0);
  EXPECT_EQ(FieldBytes(table, 1, 1, 20), "12345678901234567890");  // untouched
  EXPECT_EQ(FieldBytes(table, 1, 21, 20), "99999999999999999.99");
  EXPECT_EQ(SplitLines(Tool("dump " + Q(table)).out).at(0),
            "{\"V\":12345678901234567890,\"W\":99999999999999999.99}");
}

// Currency goes through its 64-bit count of ten-thousandths; integers at
// their extremes; dBase 7 cannot store -2147483648 (it is the empty field).
TEST(QuireDbfValuesTest, CurrencyAndIntegerExtremes) {
  TempDir dir;
  struct Case {
    int level;
    const char* fields;
    const char* field;
    const char* input;
    std::string stored;  // the field's bytes; empty: refused
  };
  auto le64 = [](int64_t v) {
    std::string s(8, '\0');
    StoreLE64(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint64_t>(v));
    return s;
  };
  auto le32 = [](int32_t v) {
    std::string s(4, '\0');
    StoreLE32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(v));
    return s;
  };
  auto dbase7 = [](int32_t v) {  // big-endian with the sign bit inverted
    std::string s(4, '\0');
    StoreBE32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(v) ^ 0x80000000u);
    return s;
  };
  const Case cases[] = {
      {25, "V Y", "V", "-922337203685.4775", le64(-9223372036854775)},
      {25, "V Y", "V", "922337203685477.5807", le64(INT64_MAX)},
      {25, "V Y", "V", "-922337203685477.5808", le64(INT64_MIN)},
      {25, "V Y", "V", "922337203685477.5808", ""},
      {25, "V Y", "V", "0.3", le64(3000)},
      {25, "V Y", "V", "1.00005", le64(10001)},
      {25, "V Y", "V", "-0.00005", le64(-1)},
      {25, "V I", "V", "-2147483648", le32(INT32_MIN)},
      {25, "V I", "V", "2147483647", le32(INT32_MAX)},
      {25, "V I", "V", "2147483648", ""},
      {7, "V I", "V", "-2147483648", ""},
      {7, "V I", "V", "-2147483647", dbase7(-2147483647)},
      {7, "V I", "V", "2147483647", dbase7(INT32_MAX)},
      {7, "V I", "V", "0", dbase7(0)},
  };
  // dump shows the extremes exactly, so they append back as they were.
  {
    const fs::path table = dir / "cy.dbf";
    ASSERT_EQ(Tool("create " + Q(table) + " --level 25 --fields 'V Y'").status, 0);
    WriteText(dir / "cy.csv", "V\n-922337203685477.5808\n922337203685477.5807\n-922337203685.4775\n12.5\n");
    ASSERT_EQ(Tool("append " + Q(table) + " --format csv --input " + Q(dir / "cy.csv")).status, 0);
    EXPECT_EQ(Tool("dump " + Q(table)).out,
              "{\"V\":-922337203685477.5808}\n{\"V\":922337203685477.5807}\n{\"V\":-922337203685.4775}\n"
              "{\"V\":12.5}\n");
  }
  std::string peer;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + " " + c.fields + " <- " + c.input);
    const fs::path table = dir / ("v" + std::to_string(n++) + ".dbf");
    ASSERT_EQ(Tool("create " + Q(table) + " --level " + std::to_string(c.level) + " --fields " + ShellQuote(c.fields))
                  .status,
              0);
    WriteText(dir / "in.csv", std::string("V\n") + c.input + "\n");
    const ToolResult r = Tool("append " + Q(table) + " --format csv --input " + Q(dir / "in.csv"), true);
    if (c.stored.empty()) {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("record 1, field V:"), std::string::npos) << r.out;
      EXPECT_EQ(RecordCount(table), 0u);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FieldBytes(table, 1, 1, static_cast<int>(c.stored.size())), c.stored);
    if (c.level == 25) peer += table.string() + "\t" + c.input + "\n";
  }
  if (!HavePython("dbfread")) GTEST_SKIP() << "dbfread missing";
  WriteText(dir / "list.tsv", peer);
  WriteText(dir / "peer.py", R"PY(
import sys, decimal, dbfread
for line in open(sys.argv[1]):
    path, expected = line.rstrip('\n').split('\t')
    got = [r['V'] for r in dbfread.DBF(path)][0]
    want = decimal.Decimal(expected)
    if isinstance(got, decimal.Decimal):
        want = want.quantize(decimal.Decimal('0.0001'), rounding=decimal.ROUND_HALF_UP)
    print('ok' if got == want else 'bad %s: %r' % (path, got))
)PY");
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "peer.py") + " " + Q(dir / "list.tsv") + " 2>&1", &out), 0)
      << out;
  for (const auto& l : SplitLines(out)) EXPECT_EQ(l, "ok");
}

// Memo values come back byte for byte: trailing blanks, zero bytes, leading
// blanks, line ends.
TEST(QuireDbfValuesTest, MemoValuesKeepTrailingBlanksAndZeroBytes) {
  TempDir dir;
  const std::vector<std::string> json = {"abc   ", "x\\u0000\\u0000", "  lead  ", "tab\\t \\r\\n"};
  const std::vector<std::string> python = {"abc   ", "x\\x00\\x00", "  lead  ", "tab\\t \\r\\n"};
  std::string input;
  for (const auto& v : json) input += "{\"M\":\"" + v + "\"}\n";
  WriteText(dir / "in.jsonl", input);
  for (int level : {3, 4, 5, 7, 25}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const fs::path table = dir / ("m" + std::to_string(level) + ".dbf");
    ASSERT_EQ(Tool("create " + Q(table) + " --level " + std::to_string(level) + " --fields 'M M'").status, 0);
    ASSERT_EQ(Tool("append " + Q(table) + " --input " + Q(dir / "in.jsonl")).status, 0);
    const auto lines = SplitLines(Tool("dump " + Q(table)).out);
    ASSERT_EQ(lines.size(), json.size());
    for (size_t i = 0; i < json.size(); ++i) EXPECT_EQ(lines[i], "{\"M\":\"" + json[i] + "\"}");
  }
  if (!HavePython("dbfread") || !HavePython("dbf")) GTEST_SKIP() << "python peers missing";
  // python3-dbf reads dBase III and FoxPro memos; dbfread all but dBase 7
  // (it takes the length of a dBase IV value as excluding its 8-byte block
  // header, so it returns 8 bytes of the block's blank padding after it).
  WriteText(dir / "peer.py", R"PY(
import sys, dbf, dbfread
d = sys.argv[1]
for level in (3, 4, 25):
    print(level, 'dbfread', [r['M'][:len(r['M']) - (8 if level == 4 else 0)] for r in dbfread.DBF('%s/m%d.dbf' % (d, level))])
for level in (3, 25):
    t = dbf.Table('%s/m%d.dbf' % (d, level)); t.open()
    print(level, 'dbf', [r.m for r in t]); t.close()
)PY");
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + Q(dir / "peer.py") + " " + Q(dir.Path()) + " 2>&1", &out), 0) << out;
  std::string list = "[";
  for (size_t i = 0; i < python.size(); ++i) list += std::string(i ? ", " : "") + "'" + python[i] + "'";
  list += "]";
  const auto lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 5u) << out;
  for (const auto& l : lines) EXPECT_EQ(l.substr(l.find('[')), list) << l;
}

}  // namespace
}  // namespace quire::test
