// Memo files written by other programs, and values exchanged with the peer
// readers and writers (python3 dbf and dbfread).  Tests that need the corpus
// or a peer skip when it is absent.
#include "engine/memo/memo_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "memo_test_util.h"
#include "platform/byte_order.h"

namespace quire {
namespace {

using namespace memo_test;
namespace fs = std::filesystem;

// The memo block numbers a table's records hold, per memo-type field, in
// record order (0 for none).
std::vector<int32_t> MemoPointers(const fs::path& dbf) {
  // Reads the whole table; anything shorter than the 32-byte main header yields no pointers.
  Bytes t = test::ReadFileBytes(dbf);
  std::vector<int32_t> result;
  if (t.size() < 32) return result;
  uint8_t version = t[0];
  // Versions 0x30 to 0x32 are taken as Visual FoxPro, and for them a 'B' field is not counted as a
  // memo field.
  bool vfp = version == 0x30 || version == 0x31 || version == 0x32;
  // A version whose low three bits are 4 (0x04, 0x8C and so on) gets the dBase 7 layout: 48-byte
  // descriptors from offset 68 instead of 32-byte ones from offset 32.
  bool db7 = (version & 7) == 4;
  uint32_t records = LoadLE32(t.data() + 4);
  uint32_t headerSize = LoadLE16(t.data() + 8), recordSize = LoadLE16(t.data() + 10);
  size_t descSize = db7 ? 48 : 32, pos = db7 ? 68 : 32;
  struct Field {
    size_t Offset, Length;
  };
  std::vector<Field> memoFields;
  // Field offsets start at 1 because each record's first byte is the deletion flag.
  size_t offset = 1;
  // Descriptors are walked until the 0x0D terminator, the declared header size or the end of the
  // file, whichever comes first.
  while (pos + descSize <= t.size() && pos < headerSize && t[pos] != 0x0D) {
    char type = char(t[pos + (db7 ? 32 : 11)]);
    size_t length = t[pos + (db7 ? 33 : 16)];
    bool memo = type == 'M' || type == 'G' || (type == 'B' && !vfp);
    if (memo) memoFields.push_back({offset, length});
    // Every field advances the offset, memo or not, so memo offsets land where the record really
    // holds them.
    offset += length;
    pos += descSize;
  }
  for (uint32_t r = 0; r < records; ++r) {
    size_t rec = size_t(headerSize) + size_t(r) * recordSize;
    // A record cut off by the end of the file ends the scan instead of reading past it.
    if (rec + recordSize > t.size()) break;
    for (const Field& f : memoFields) {
      const uint8_t* p = t.data() + rec + f.Offset;
      // A 4-byte field holds the block number as a little-endian integer; wider ones hold ASCII
      // digits, which atoi reads after skipping leading spaces, so a blank field gives 0.
      if (f.Length == 4) {
        result.push_back(int32_t(LoadLE32(p)));
      } else {
        std::string s(p, p + f.Length);
        result.push_back(std::atoi(s.c_str()));
      }
    }
  }
  // One entry per memo field per record: two memo fields over three records give six numbers,
  // record 0's first.
  return result;
}

// A corpus table, its memo file, and the xBase version the memo file is opened as.
struct CorpusTable {
  const char* Dbf;
  const char* Memo;
  TXBaseVersion Version;
};

// Paths are relative to the corpus directory; the tests pass over entries whose files are absent.
const CorpusTable kCorpusTables[] = {
    {"dbase3/infused/dbase_83.dbf", "dbase3/infused/dbase_83.dbt", xBaseIII},
    {"dbase3/dans-dbase3plus/types/MEMOTEST.DBF", "dbase3/dans-dbase3plus/types/MEMOTEST.DBT", xBaseIII},
    {"dbase3/dans-clipper5/types/MEMOTEST.DBF", "dbase3/dans-clipper5/types/MEMOTEST.DBT", xBaseIII},
    {"dbase3/dbd-xbase/test.dbf", "dbase3/dbd-xbase/test.dbt", xBaseIII},
    {"dbase3/php-xbase/dBaseIII.dbf", "dbase3/php-xbase/dBaseIII.dbt", xBaseIII},
    {"dbase3/xbasej/b_daten.DBF", "dbase3/xbasej/b_daten.DBt", xBaseIII},
    {"dbase4/infused/dbase_8b.dbf", "dbase4/infused/dbase_8b.dbt", xBaseIII},
    {"dbase4/php-xbase/dBaseIV.dbf", "dbase4/php-xbase/dBaseIV.dbt", xBaseV},
    {"dbase4/ndbfreaderex/BDE_TEST_4_64.dbf", "dbase4/ndbfreaderex/BDE_TEST_4_64.DBT", xBaseV},
    {"dbase7/php-xbase/dBaseVII.dbf", "dbase7/php-xbase/dBaseVII.dbt", xBaseVII},
    {"dbase7/ndbfreaderex/BDE_TEST_7_2048.dbf", "dbase7/ndbfreaderex/BDE_TEST_7_2048.DBT", xBaseVII},
    {"foxpro/php-xbase/Foxpro2.dbf", "foxpro/php-xbase/Foxpro2.fpt", xFoxPro},
    {"foxpro/infused/dbase_f5.dbf", "foxpro/infused/dbase_f5.fpt", xFoxPro},
    {"vfp/infused/dbase_30.dbf", "vfp/infused/dbase_30.fpt", xFoxPro},
    {"vfp/dbffile/vfp9_30_memo.dbf", "vfp/dbffile/vfp9_30_memo.fpt", xFoxPro},
    {"vfp/dbffile/vfp9_memo_bs1.dbf", "vfp/dbffile/vfp9_memo_bs1.fpt", xFoxPro},
    {"vfp/dbfread/memotest.dbf", "vfp/dbfread/memotest.FPT", xFoxPro},
    {"vfp/javadbf/foxpro-xsource/foxref_ref.dbf", "vfp/javadbf/foxpro-xsource/foxref_ref.fpt", xFoxPro},
};

// True when the system python3 can import the module, judged by the command's exit status alone.
bool HavePeer(const char* module) {
  return test::RunCommand(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null") == 0;
}

// The values dbfread reads at the given blocks, as hex ("-" for none).
std::vector<std::string> DbfreadValues(const fs::path& memo, bool fox, const std::vector<int32_t>& blocks,
                                       const fs::path& scratch) {
  // The block numbers go to a scratch file, one per line, which the script reads as its second
  // argument.
  std::ofstream(scratch / "blocks.txt") << [&] {
    std::ostringstream s;
    for (int32_t b : blocks) s << b << '\n';
    return s.str();
  }();
  // The script prints "-" when the block is 0 or negative or the value read is empty, since "not
  // v" holds for None and for empty bytes alike, and the value's hex otherwise.
  std::string script = std::string("import sys\nfrom dbfread.memo import VFPMemoFile, DB3MemoFile\n") +
                       "m = " + (fox ? "VFPMemoFile" : "DB3MemoFile") + "(sys.argv[1])\n" +
                       "for line in open(sys.argv[2]):\n"
                       "    b = int(line)\n"
                       "    v = m[b] if b > 0 else None\n"
                       "    print('-' if not v else bytes(v).hex())\n";
  std::ofstream(scratch / "peer.py") << script;
  std::string out;
  int rc = test::RunCommand("/usr/bin/python3 " + test::ShellQuote((scratch / "peer.py").string()) + " " +
                                test::ShellQuote(memo.string()) + " " +
                                test::ShellQuote((scratch / "blocks.txt").string()),
                            &out);
  std::vector<std::string> lines;
  // A failing script returns no lines, which the callers' size assertions turn into a failure.
  if (rc != 0) return lines;
  std::istringstream in(out);
  // Each "-" becomes an empty string, giving one line per block with missing values empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line == "-" ? "" : line);
  return lines;
}

TEST_F(MemoFileTest, CorpusMemoFilesReadLikeOtherPrograms) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  bool peer = HavePeer("dbfread");
  for (const auto& t : kCorpusTables) {
    fs::path dbf = test::CorpusDir() / t.Dbf, memoPath = test::CorpusDir() / t.Memo;
    if (!fs::exists(dbf) || !fs::exists(memoPath)) continue;
    SCOPED_TRACE(t.Memo);
    // Opened read-only with the version listed for the table, not one derived from the table's
    // header.
    auto memo = OpenMemoFile(nullptr, memoPath.string(), pfReadOnly, t.Version);
    std::vector<int32_t> blocks = MemoPointers(dbf);
    ASSERT_FALSE(blocks.empty());
    std::vector<Bytes> ours;
    int nonEmpty = 0;
    for (int32_t b : blocks) {
      ours.push_back(Read(*memo, b));
      // No value may come back larger than the whole memo file, whatever length its block header
      // claims.
      ASSERT_LE(int64_t(ours.back().size()), FileSize(memoPath));
      nonEmpty += !ours.back().empty();
    }
    // At least one pointer of each table must lead to a non-empty value.
    EXPECT_GT(nonEmpty, 0);
    // dbfread is exact for FoxPro and for dBase III values without a 1A (it
    // ends a dBase III value at the first 1A); its dBase IV reader is not.
    if (!peer || (t.Version != xFoxPro && t.Version != xBaseIII) || std::string(t.Memo).find("dbase_8b") != std::string::npos)
      continue;
    // Reached only with the peer present and for FoxPro or dBase III files other than dbase_8b;
    // the script's scratch files go to the fixture's directory.
    std::vector<std::string> theirs = DbfreadValues(memoPath, t.Version == xFoxPro, blocks, Dir.Path());
    ASSERT_EQ(theirs.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      Bytes expected = ours[i];
      if (t.Version == xBaseIII) {
        auto it = std::find(expected.begin(), expected.end(), 0x1A);
        expected.erase(it, expected.end());
      }
      EXPECT_EQ(Hex(expected), theirs[i]) << "block " << blocks[i];
    }
  }
}

TEST_F(MemoFileTest, CorpusValuesNamedByTheirSources) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  // Each call opens the file afresh, read-only, and returns the value's bytes as a string.
  auto text = [&](const char* path, TXBaseVersion v, int32_t block) {
    auto memo = OpenMemoFile(nullptr, (test::CorpusDir() / path).string(), pfReadOnly, v);
    Bytes b = Read(*memo, block);
    return std::string(b.begin(), b.end());
  };
  const char* names[] = {"First memo\r\n", "Second memo", "Thierd memo", "Fourth memo", "Fifth memo",
                         "Sixth memo",     "Seventh memo", "Eigth memo", "Nineth memo"};
  for (int i = 0; i < 9; ++i) {
    // Blocks 1 to 9 hold the nine values in order; the names keep the spelling the file stores.
    EXPECT_EQ(text("dbase4/infused/dbase_8b.dbt", xBaseIV, i + 1), names[i]);
    EXPECT_EQ(text("dbase4/infused/dbase_8b.dbt", xBaseIII, i + 1), names[i]);  // LDID 0 opens as dBase III
  }
  // The image's stored length is 98034, its block header included.
  std::string png = text("dbase7/php-xbase/dBaseVII.dbt", xBaseVII, 0x3F);
  // 98034 less the 8-byte block header leaves 98026 bytes of image.
  EXPECT_EQ(png.size(), 98026u);
  // A PNG signature starts with byte 0x89, so the letters PNG sit at offsets 1 to 3.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The IEND chunk type is followed only by its 4-byte CRC, so it starts 8 bytes before the end.
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  EXPECT_EQ(text("foxpro/infused/dbase_f5.fpt", xFoxPro, 565), "torrossolla");
  EXPECT_EQ(text("vfp/dbffile/vfp9_memo_bs1.fpt", xFoxPro, 512), "Some notes here\r\n");
  // The block of the first record's first memo field.
  EXPECT_EQ(text("vfp/dbffile/vfp9_30_memo.fpt", xFoxPro, MemoPointers(test::CorpusDir() / "vfp/dbffile/vfp9_30_memo.dbf")[0]),
            "Memo of record 1. Which needs to be very long to be bigger than 64 bytes and take 2 memo blocks");
  std::vector<int32_t> inv = MemoPointers(test::CorpusDir() / "dbase7/javadbf/inventory.dbf");
  ASSERT_FALSE(inv.empty());
  EXPECT_EQ(text("dbase7/javadbf/inventory.dbt", xBaseVII, inv[0]).size(), 14037u);
  std::vector<int32_t> fox = MemoPointers(test::CorpusDir() / "foxpro/php-xbase/Foxpro2.dbf");
  std::set<size_t> sizes;
  for (int32_t b : fox) sizes.insert(text("foxpro/php-xbase/Foxpro2.fpt", xFoxPro, b).size());
  // Both lengths must occur among the values the records point at.
  EXPECT_TRUE(sizes.count(95714) && sizes.count(187811));
}

TEST_F(MemoFileTest, CorpusFilesTakeNewValuesWithoutHarm) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const auto& t : kCorpusTables) {
    fs::path src = test::CorpusDir() / t.Memo;
    if (!fs::exists(src)) continue;
    SCOPED_TRACE(t.Memo);
    // Writes go to a copy in the scratch directory, never to the corpus; owner read and write let
    // the copy be written even when the corpus file is read-only.
    fs::path copy = Dir / fs::path(t.Memo).filename();
    fs::copy_file(src, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<int32_t> blocks = MemoPointers(test::CorpusDir() / t.Dbf);
    // The untouched original is the reference for every existing value.
    auto before = OpenMemoFile(nullptr, src.string(), pfReadOnly, t.Version);
    auto memo = OpenMemoFile(nullptr, copy.string(), pfReadWriteOpen, t.Version);
    Bytes value = TextValue(3000, 11);
    int32_t block = Write(*memo, value);
    EXPECT_EQ(Read(*memo, block), value);
    // Appending must leave every value the table points at exactly as the original holds it.
    for (int32_t b : blocks) ASSERT_EQ(Read(*memo, b), Read(*before, b)) << "block " << b;
  }
}

// Values written by the peer `dbf` package read back here, and values
// written here read back in dbfread.
TEST_F(MemoFileTest, PeersExchangeValues) {
  // Both packages are needed: dbf writes the files, dbfread reads ours back.
  if (!HavePeer("dbf") || !HavePeer("dbfread")) GTEST_SKIP() << "python peers missing";
  // The script builds a table with a 10-character field and a memo field and appends the six
  // values below in order, the last one empty; dbf type and path come from the command line.
  const std::string script = R"(import sys, dbf
kind, path = sys.argv[1], sys.argv[2]
values = ['short', 'x' * 1000, 'line one\r\nline two', 'y' * 510, 'z' * 511, '']
t = dbf.Table(path, 'name C(10); notes M', dbf_type=kind)
t.open(dbf.READ_WRITE)
for i, v in enumerate(values):
    t.append((str(i), v))
t.close()
)";
  std::ofstream(Dir / "make.py") << script;
  // Two passes: the "db3" type with a .dbt memo opened as dBase III, and "fp" with a .fpt opened
  // as FoxPro.
  for (auto [kind, version, ext] : {std::tuple{"db3", xBaseIII, ".dbt"}, std::tuple{"fp", xFoxPro, ".fpt"}}) {
    SCOPED_TRACE(kind);
    std::string base = Name(std::string("peer_") + kind);
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::ShellQuote(Name("make.py")) + " " + kind + " " +
                               test::ShellQuote(base + ".dbf")),
              0);
    std::vector<int32_t> blocks = MemoPointers(base + ".dbf");
    // Six records with one memo field give six pointers.
    ASSERT_EQ(blocks.size(), 6u);
    std::vector<std::string> expected = {"short", std::string(1000, 'x'), "line one\r\nline two",
                                         std::string(510, 'y'), std::string(511, 'z'), ""};
    {
      // Opened read-write so that, once the peer's values are checked, ours can be appended to the
      // same file.
      auto memo = OpenMemoFile(nullptr, base + ext, pfReadWriteOpen, version);
      for (size_t i = 0; i < blocks.size(); ++i) {
        Bytes v = Read(*memo, blocks[i]);
        EXPECT_EQ(std::string(v.begin(), v.end()), expected[i]) << i;
      }
      // And the other way: our values into their file, read by dbfread.
      std::vector<int32_t> ours;
      // Values of 1, 505 and 4000 bytes, each seeded with its own length so the three differ.
      for (size_t n : {1u, 505u, 4000u}) ours.push_back(Write(*memo, TextValue(n, uint32_t(n))));
      memo->Close();
      std::vector<std::string> theirs = DbfreadValues(base + ext, version == xFoxPro, ours, Dir.Path());
      ASSERT_EQ(theirs.size(), 3u);
      EXPECT_EQ(theirs[0], Hex(TextValue(1, 1)));
      EXPECT_EQ(theirs[1], Hex(TextValue(505, 505)));
      EXPECT_EQ(theirs[2], Hex(TextValue(4000, 4000)));
    }
  }
}

}  // namespace
}  // namespace quire
