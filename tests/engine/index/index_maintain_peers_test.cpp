// Index files other programs wrote, edited here, and files edited here read
// by another program: copies of the corpus's index files (dBase IV and
// dBase 7 multi-tag files, single-index files of several writers) go
// through appends, edits, deletions and recalls; afterwards check passes,
// the bytes other writers rely on are as they were, and perl's XBase::Index
// walks every tag it could read before in the same order as Quire.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Copies corpus tables with their index files into a temporary directory, keeps only the files
// that pass CheckIndexFile, and notes which tags perl's XBase::Index walks in the same order as
// Quire. It then runs random edits through the table and checks each file again: the checker, the
// header bytes that ExpectKeptBytes compares, and perl's walk against QuireWalk for each tag that
// matched before. A second test builds its own files, fills them through 1500 appends and 400
// shuffled operations, and requires perl to read every tag in Quire's order. Perl runs as a
// separate process through test::RunCommand, and HavePerlXBase decides whether any perl comparison
// happens.
bool HavePerlXBase() { return test::RunCommand("perl -MXBase::Index -e 1 2>/dev/null") == 0; }

// Record numbers in the order XBase::Index walks Index (Tag for a
// multi-tag file); false when it cannot read it.
bool PerlWalk(const fs::path& Index, const std::string& Tag, std::vector<int32_t>& Recs) {
  std::string out;
  // Prints the second field of each fetched entry, one per line; the tag argument is passed only
  // when Tag is not empty.
  const std::string script =
      "my $i = XBase::Index->new($ARGV[0], @ARGV > 1 ? ('tag' => $ARGV[1]) : ()) or die XBase::Index->errstr; "
      "$i->prepare_select; while (my @d = $i->fetch) { print \"$d[1]\\n\" }";
  const int rc = test::RunCommand("perl -MXBase::Index -e " + test::ShellQuote(script) + " " +
                                      test::ShellQuote(Index.string()) + (Tag.empty() ? "" : " " + test::ShellQuote(Tag)) +
                                      " 2>/dev/null",
                                  &out);
  Recs.clear();
  // A nonzero exit, for example from die when the file cannot be read, leaves Recs empty and
  // reports the file as unreadable.
  if (rc != 0) return false;
  for (const std::string& l : test::SplitLines(out)) Recs.push_back(static_cast<int32_t>(std::stol(l)));
  return true;
}

// Opens a fresh reader on each call and selects the tag by position; walks forward only.
std::vector<int32_t> QuireWalk(TDbaseFile& Table, const fs::path& Index, int Tag) {
  TIndexFile f(&Table);
  f.SetFileName(Index.string());
  f.Open();
  f.SelectIndex(Tag);
  std::vector<int32_t> out;
  f.First();
  while (f.Next()) out.push_back(f.PhysicalRecNo());
  return out;
}

// The bytes other writers rely on: the multi-tag header's tag table and
// byte 30, each tag header's flags and unique byte, dBase 7's root copies
// (compared with the root) and date, dBase IV's byte 246 (which may only
// become 1).
void ExpectKeptBytes(const std::vector<uint8_t>& Before, const std::vector<uint8_t>& After, bool Ndx) {
  // Maintenance may grow the file but must not shrink it.
  ASSERT_GE(After.size(), Before.size());
  if (Ndx) {
    // Single-index file: header bytes 8..511 must be identical.
    for (size_t i = 8; i < 512; ++i) EXPECT_EQ(After[i], Before[i]) << "header byte " << i;
    return;
  }
  // A first byte of 3 marks a dBase 7 file.
  const bool v7 = Before[0] == 3;
  const int entrySize = Before[26];
  const int tags = LoadLE16(Before.data() + 28);
  // All 48 tag table slots are compared, used or not.
  const size_t tableEnd = 512 + size_t(48) * size_t(entrySize);
  for (size_t i = 512; i < tableEnd && i < Before.size(); ++i) EXPECT_EQ(After[i], Before[i]) << "tag table byte " << i;
  EXPECT_EQ(After[30], Before[30]);
  for (int t = 0; t < tags; ++t) {
    // Tag t's header page comes from tag table entry t + 1, as in the other tests.
    const size_t h = size_t(LoadLE32(Before.data() + 512 + size_t(t + 1) * size_t(entrySize))) * 512;
    SCOPED_TRACE("tag " + std::to_string(t));
    for (size_t i : {size_t(8), size_t(9), size_t(12), size_t(13), size_t(14), size_t(18), size_t(23)})
      EXPECT_EQ(After[h + i], Before[h + i]) << "tag header byte " << i;
    for (size_t i = 24; i < 244; ++i) EXPECT_EQ(After[h + i], Before[h + i]) << "expression byte " << i;
    if (v7) {
      const uint32_t root = LoadLE32(After.data() + h);
      // The two root copies are only checked when they matched the root before; then both must
      // follow the new root.
      if (LoadLE32(Before.data() + h + 248) == LoadLE32(Before.data() + h)) {
        EXPECT_EQ(LoadLE32(After.data() + h + 248), root);
        EXPECT_EQ(LoadLE32(After.data() + h + 252), root);
      }
      for (size_t i = 257; i < 260; ++i) EXPECT_EQ(After[h + i], Before[h + i]) << "date byte " << i;
    } else {
      // Byte 246 may stay as it was or become 1, nothing else.
      EXPECT_TRUE(After[h + 246] == Before[h + 246] || After[h + 246] == 1);
      for (size_t i = 245; i < 246; ++i) EXPECT_EQ(After[h + i], Before[h + i]);
    }
  }
}

struct CorpusCase {
  const char* Dir;
  const char* Table;
  std::vector<const char*> Indexes;  // empty: the production index
};

// Appends copies of records, edits records into copies of others, deletes
// and recalls: keys of the table's own kinds and values, duplicates aplenty.
void Shuffle(TDbaseFile& Table, unsigned Seed, int Ops) {
  // The seed makes the sequence of operations repeatable.
  std::mt19937 rng(Seed);
  std::vector<uint8_t> a(static_cast<size_t>(Table.RecordSize())), b(a.size());
  for (int op = 0; op < Ops; ++op) {
    // Re-read on each operation because appends grow the table.
    const int32_t count = Table.RecordCount();
    if (count == 0) return;
    const int32_t n = static_cast<int32_t>(rng() % static_cast<unsigned>(count)) + 1;
    const int32_t m = static_cast<int32_t>(rng() % static_cast<unsigned>(count)) + 1;
    ASSERT_EQ(Table.ReadRecord(m, b.data()), Table.RecordSize());
    switch (rng() % 4) {
      case 0:
        // Appends a copy of record m with its deletion flag cleared.
        b[0] = ' ';
        Table.Insert(b.data());
        break;
      case 1:
      // Half the operations rewrite record n as a copy of record m but keep n's own deletion flag;
      // the lock gets n's old image and the unlock the new one.
      case 2: {
        ASSERT_EQ(Table.ReadRecord(n, a.data()), Table.RecordSize());
        Table.LockRecord(n, a.data(), true);
        b[0] = a[0];
        Table.UnlockRecord(n, b.data());
        break;
      }
      // Toggles record n's deletion flag and reports the change before unlocking.
      default: {
        ASSERT_EQ(Table.ReadRecord(n, a.data()), Table.RecordSize());
        Table.LockRecord(n, a.data(), true);
        const bool del = a[0] != '*';
        a[0] = del ? '*' : ' ';
        if (del)
          Table.RecordDeleted(n, a.data());
        else
          Table.RecordRecalled(n, a.data());
        Table.UnlockRecord(n, a.data());
      }
    }
  }
}

TEST(IndexMaintainPeers, EditedCorpusIndexesKeepTheirBytesAndOrder) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent";
  const bool perl = HavePerlXBase();
  const std::vector<CorpusCase> cases = {
      {"mdx/step7/YDBs/18761", "SYMLIST.DBF", {}},
      {"mdx/step7/YDBs", "SYMLISTS.DBF", {}},
      {"mdx/step7/ombstx/offline/00000001", "BAUSTEIN.DBF", {}},
      {"mdx/step7/hOmSave7/s7hstatx", "HRELATI1.DBF", {}},
      {"mdx/step7/XUTILS/listen", "XR000001.DBF", {}},
      {"mdx/step7/s7asrcom/00000001", "S7CONTAI.DBF", {}},
      {"mdx7/dbaseplus", "qaid.DBF", {}},
      {"mdx7/dbaseplus", "engineer.dbf", {}},
      {"ndx/dbd-xbase", "ndx-char.dbf", {"ndx-char.ndx"}},
      {"ndx/dbd-xbase", "ndx-date.dbf", {"ndx-date.ndx"}},
      {"ndx/dbd-xbase", "ndx-num.dbf", {"ndx-num.ndx"}},
      {"ndx/ndbfreaderex", "test_ix.DBF", {"test_ix.NDX"}},
      {"ndx/xbasej", "testIndexAfterAdding.dbf", {"testIndexAfterAdding_elmno.ndx"}},
      {"ndx/xbasej", "testupdidx.dbf", {"testupdidx.ndx"}},
      {"ndx/xbasej", "class.dbf", {"classId.ndx", "TchrClass.ndx"}},
  };
  int edited = 0, perlCompared = 0;
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(std::string(c.Dir) + "/" + c.Table);
    // The whole directory is copied so the table's companion files come along.
    TempDir dir;
    for (const auto& e : fs::directory_iterator(test::CorpusDir() / c.Dir))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
    std::vector<fs::path> indexes;
    TDbaseFile table;
    table.SetFileName((dir / c.Table).string());
    table.SetMode(pfReadWriteOpen);
    table.Open();
    if (c.Indexes.empty()) {
      // Cases without listed indexes need the table to have a production index.
      ASSERT_FALSE(ProductionIndexFile(table).empty());
      indexes.push_back(ProductionIndexFile(table));
    }
    for (const char* i : c.Indexes) indexes.push_back(dir / i);
    // Only files that are sound over their table to begin with.
    std::vector<fs::path> sound;
    for (const fs::path& p : indexes) {
      std::vector<std::string> problems;
      CheckIndexFile(table, p.string(), problems);
      if (problems.empty()) sound.push_back(p);
    }
    // Tables without a sound file are skipped and do not count towards edited.
    if (sound.empty()) continue;
    for (const fs::path& p : sound)
      if (!c.Indexes.empty()) AttachIndexForMaintenance(table, p.string());
    std::vector<std::vector<uint8_t>> before;
    std::vector<std::vector<bool>> perlReads;
    for (const fs::path& p : sound) {
      before.push_back(ReadFileBytes(p));
      TIndexFile f(&table);
      f.SetFileName(p.string());
      f.Open();
      std::vector<bool> reads;
      for (int t = 0; t < f.IndexCount(); ++t) {
        std::vector<int32_t> recs;
        const bool ndx = f.IndexVersion() == xBaseIII;
        // True only when perl is present, reads the tag, and walks it exactly as Quire does before
        // editing; only those tags are compared afterwards.
        reads.push_back(perl && PerlWalk(p, ndx ? "" : f.Tag(t).Name, recs) && recs == QuireWalk(table, p, t));
      }
      perlReads.push_back(reads);
    }
    // 120 operations with seed 7, the same for every case.
    Shuffle(table, 7, 120);
    // An ASSERT failure inside Shuffle only leaves Shuffle, so the test stops here.
    if (::testing::Test::HasFatalFailure()) return;
    ++edited;
    for (size_t i = 0; i < sound.size(); ++i) {
      SCOPED_TRACE(sound[i].filename().string());
      std::vector<std::string> problems;
      CheckIndexFile(table, sound[i].string(), problems);
      EXPECT_TRUE(problems.empty()) << problems.front();
      // The extension decides which byte rules ExpectKeptBytes applies.
      const bool ndx = sound[i].extension() != ".mdx" && sound[i].extension() != ".MDX";
      ExpectKeptBytes(before[i], ReadFileBytes(sound[i]), ndx);
      TIndexFile f(&table);
      f.SetFileName(sound[i].string());
      f.Open();
      for (int t = 0; t < f.IndexCount(); ++t) {
        if (!perlReads[i][size_t(t)]) continue;
        std::vector<int32_t> recs;
        EXPECT_TRUE(PerlWalk(sound[i], ndx ? "" : f.Tag(t).Name, recs));
        const std::vector<int32_t> quire = QuireWalk(table, sound[i], t);
        EXPECT_EQ(recs, quire) << "tag " << f.Tag(t).Name;
        if (recs != quire) {
          // Finds the first position where the two walks differ, for the failure message.
          size_t k = 0;
          while (k < recs.size() && k < quire.size() && recs[k] == quire[k]) ++k;
          ADD_FAILURE() << "first difference at " << k << " of " << recs.size() << "/" << quire.size();
          test::RunCommand("cp " + test::ShellQuote(sound[i].string()) + " " + test::ShellQuote(dir.Path().string()) + "/* /tmp/dbg2/ 2>/dev/null");
        }
        ++perlCompared;
      }
    }
  }
  // At least 10 of the 15 cases must have a sound file and be edited.
  EXPECT_GE(edited, 10);
  if (perl) EXPECT_GE(perlCompared, 5);
  std::printf("edited %d corpus tables, compared %d tags with perl\n", edited, perlCompared);
}

// Files Quire builds and then maintains through many splits: perl reads the
// dBase IV multi-tag file and the single-index file in Quire's order.
TEST(IndexMaintainPeers, PerlReadsMaintainedFilesInQuiresOrder) {
  if (!HavePerlXBase()) GTEST_SKIP() << "perl XBase absent";
  TempDir dir;
  {
    TDbaseFile t;
    t.SetFileName((dir / "t.dbf").string());
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseIV);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    defs.Add("NAME", ftString, 20, false);
    defs.Add("AMT", ftFloat, 8, false);
    t.FinishCreate(defs, 0);
    t.Close();
    // Reopened exclusively so the builder can create the tags and the single-index file.
    t.SetMode(pfExclusiveOpen);
    t.Open();
    TIndexBuilder builder(t);
    builder.CreateTag({"NAME", "NAME", "", iuNormal, false});
    // AMT is descending; UNAME is unique on NAME, so it keeps one entry per distinct name.
    builder.CreateTag({"AMT", "AMT", "", iuNormal, true});
    builder.CreateTag({"NAME", "UNAME", "", iuUnique, false});
    builder.CreateIndexFile((dir / "name.ndx").string(), {"NAME", "", "", iuNormal, false});
    t.Close();
  }
  TDbaseFile table;
  table.SetFileName((dir / "t.dbf").string());
  table.SetMode(pfReadWriteOpen);
  table.Open();
  AttachIndexForMaintenance(table, (dir / "name.ndx").string());
  std::mt19937 rng(3);
  std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
  for (int i = 0; i < 1500; ++i) {
    table.InitRecord(rec.data());
    // 300 names over 1500 records give about five records per name; amounts run from 0 to 124.75
    // in steps of 0.25.
    const std::string name = "N" + std::to_string(rng() % 300);
    const double amt = double(rng() % 500) / 4;
    table.SetFieldData(0, ftString, name.c_str(), rec.data(), false);
    table.SetFieldData(1, ftFloat, &amt, rec.data(), false);
    table.Insert(rec.data());
  }
  Shuffle(table, 11, 400);
  for (int t = 0; t < 3; ++t) {
    std::vector<int32_t> recs;
    const char* tag = t == 0 ? "NAME" : t == 1 ? "AMT" : "UNAME";
    SCOPED_TRACE(tag);
    // QuireWalk selects by position, so t must follow the order the tags were created in.
    ASSERT_TRUE(PerlWalk(dir / "t.mdx", tag, recs));
    EXPECT_EQ(recs, QuireWalk(table, dir / "t.mdx", t));
  }
  std::vector<int32_t> recs;
  ASSERT_TRUE(PerlWalk(dir / "name.ndx", "", recs));
  EXPECT_EQ(recs, QuireWalk(table, dir / "name.ndx", 0));
  // The single-index file has no filter, so every record, deleted or not, must have an entry.
  EXPECT_EQ(recs.size(), size_t(table.RecordCount()));
  for (const char* f : {"t.mdx", "name.ndx"}) {
    std::vector<std::string> problems;
    CheckIndexFile(table, (dir / f).string(), problems);
    EXPECT_TRUE(problems.empty()) << f << ": " << problems.front();
  }
}

}  // namespace
}  // namespace quire
