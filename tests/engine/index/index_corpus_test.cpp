// Every index file of the corpus, read against its table: the walk follows
// the file's order, every key is its record's key, the FOR condition decides
// membership, every key is found again, and the seeks the corpus notes hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/table/dbf_file.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

struct CorpusIndex {
  std::string Table;  // relative to the corpus
  std::string Index;
};

// Each pair is one test instance, reading the table with one index file; class.dbf appears twice,
// once under each of its two .ndx files.
std::vector<CorpusIndex> CorpusIndexes() {
  return {
      {"mdx/step7/XUTILS/listen/XR000001.DBF", "mdx/step7/XUTILS/listen/XR000001.MDX"},
      {"mdx/step7/YDBs/18761/SYMLIST.DBF", "mdx/step7/YDBs/18761/SYMLIST.MDX"},
      {"mdx/step7/YDBs/SYMLISTS.DBF", "mdx/step7/YDBs/SYMLISTS.MDX"},
      {"mdx/step7/hOmSave7/s7hstatx/HRELATI1.DBF", "mdx/step7/hOmSave7/s7hstatx/HRELATI1.MDX"},
      {"mdx/step7/ombstx/offline/00000001/BAUSTEIN.DBF", "mdx/step7/ombstx/offline/00000001/BAUSTEIN.MDX"},
      {"mdx/step7/s7asrcom/00000001/S7CONTAI.DBF", "mdx/step7/s7asrcom/00000001/S7CONTAI.MDX"},
      {"mdx7/dbaseplus/engineer.dbf", "mdx7/dbaseplus/engineer.MDX"},
      {"mdx7/dbaseplus/qaid.DBF", "mdx7/dbaseplus/qaid.MDX"},
      {"ndx/dbd-xbase/ndx-char.dbf", "ndx/dbd-xbase/ndx-char.ndx"},
      {"ndx/dbd-xbase/ndx-date.dbf", "ndx/dbd-xbase/ndx-date.ndx"},
      {"ndx/dbd-xbase/ndx-num.dbf", "ndx/dbd-xbase/ndx-num.ndx"},
      {"ndx/ndbfreaderex/test_ix.DBF", "ndx/ndbfreaderex/test_ix.NDX"},
      {"ndx/xbasej/class.dbf", "ndx/xbasej/classId.ndx"},
      {"ndx/xbasej/class.dbf", "ndx/xbasej/TchrClass.ndx"},
      {"ndx/xbasej/testupdidx.dbf", "ndx/xbasej/testupdidx.ndx"},
      {"ndx/xbasej/testIndexAfterAdding.dbf", "ndx/xbasej/testIndexAfterAdding_elmno.ndx"},
  };
}

// Fixture for the parameterised tests: SetUp opens the pair named by GetParam(), and Record reads
// raw table rows for comparison with index entries.
class IndexCorpus : public ::testing::TestWithParam<CorpusIndex> {
protected:
  // A missing corpus skips each instance here, before any file is opened; the table is opened
  // before the index is built over its address.
  void SetUp() override {
    if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent";
    Table.SetFileName((test::CorpusDir() / GetParam().Table).string());
    Table.SetMode(pfReadOnly);
    Table.Open();
    Index = std::make_unique<TIndexFile>(&Table);
    Index->SetFileName((test::CorpusDir() / GetParam().Index).string());
    Index->Open();
    // A fatal failure in SetUp keeps the test body from running, so no test walks an index that
    // reports ForceClose.
    ASSERT_FALSE(Index->ForceClose());
  }
  // Record numbers are 1-based, and the buffer is RecordSize bytes. On a short read the EXPECT
  // records a failure, but the zero-filled buffer is still returned.
  std::vector<uint8_t> Record(int32_t RecNo) {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    EXPECT_EQ(Table.ReadRecord(RecNo, rec.data()), Table.RecordSize());
    return rec;
  }
  // Declared before Index, so the table is destroyed after the index that points at it.
  TDbaseFile Table;
  std::unique_ptr<TIndexFile> Index;
};

// One position of a walk: the physical record number and a copy of the key bytes. The copy lets
// entries be compared after the cursor has moved on.
struct Entry {
  int32_t RecNo;
  std::vector<uint8_t> Key;
};

// First() and Last() leave the cursor outside the keys, so the loop's Next() or Prev() reaches
// each entry before it is read. A backward walk therefore comes out in reverse key order.
std::vector<Entry> Walk(TIndexFile& Index, bool Forward) {
  std::vector<Entry> out;
  Forward ? Index.First() : Index.Last();
  while (Forward ? Index.Next() : Index.Prev())
    out.push_back({Index.PhysicalRecNo(),
                   std::vector<uint8_t>(Index.CurrentKey(), Index.CurrentKey() + Index.KeyLen())});
  return out;
}

TEST_P(IndexCorpus, EveryTagWalksInOrderWithTheKeysOfItsRecords) {
  ASSERT_GT(Index->IndexCount(), 0);
  // Every tag of the file is selected in turn and checked by the three passes below.
  for (int t = 0; t < Index->IndexCount(); ++t) {
    Index->SelectIndex(t);
    // Each failure below is labelled with the tag name and its key expression.
    SCOPED_TRACE(Index->IndexName() + " = " + Index->Expression());
    const std::vector<Entry> forward = Walk(*Index, true);
    std::vector<Entry> backward = Walk(*Index, false);
    // After reversing, position i in both lists must name the same entry.
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(forward.size(), backward.size());
    std::set<int32_t> inTag;
    for (size_t i = 0; i < forward.size(); ++i) {
      EXPECT_EQ(forward[i].RecNo, backward[i].RecNo);
      // Equal neighbours pass, so duplicate keys are allowed; only a descending pair fails.
      if (i > 0) EXPECT_LE(Index->CompareKeys(forward[i - 1].Key.data(), forward[i].Key.data()), 0);
      const std::vector<uint8_t> rec = Record(forward[i].RecNo);
      // The key is rebuilt from the record's own bytes with the tag's expression and must compare
      // equal to the stored key. Both are printed as text on a mismatch.
      const uint8_t* built = Index->ExtractKeyFromBuffer(rec.data(), forward[i].RecNo);
      EXPECT_EQ(Index->CompareKeys(built, forward[i].Key.data()), 0)
          << "record " << forward[i].RecNo << " key " << Index->KeyToText(forward[i].Key.data()) << " built "
          << Index->KeyToText(built);
      // set::insert reports false for a repeat, so a record listed twice in one tag fails here.
      EXPECT_TRUE(inTag.insert(forward[i].RecNo).second) << "record twice: " << forward[i].RecNo;
    }
    // Membership: exactly the records whose FOR condition holds.
    for (int32_t r = 1; r <= Table.RecordCount(); ++r) {
      const std::vector<uint8_t> rec = Record(r);
      // Checks every record of the table, not only those walked: a record the FOR condition
      // accepts but the walk missed fails as well.
      EXPECT_EQ(Index->RecordInTag(rec.data(), r), inTag.count(r) == 1) << "record " << r;
    }
    // Every key is found again: stEqual lands on its first occurrence.
    for (size_t i = 0; i < forward.size(); ++i) {
      // A search for each stored key must succeed, even for duplicates of an earlier key.
      ASSERT_TRUE(Index->SearchKey(forward[i].Key.data(), stEqual));
      size_t first = i;
      while (first > 0 && Index->CompareKeys(forward[first - 1].Key.data(), forward[i].Key.data()) == 0) --first;
      EXPECT_EQ(Index->PhysicalRecNo(), forward[first].RecNo);
      // Among duplicates, SetPhysicalRecNo must move the cursor to this entry's own record.
      Index->SetPhysicalRecNo(forward[i].RecNo);
      EXPECT_EQ(Index->PhysicalRecNo(), forward[i].RecNo);
    }
  }
}

// The Perl XBase module (libdbd-xbase-perl) reads .ndx and .mdx files: where
// it reads a tag, it walks the same records in the same order.
TEST_P(IndexCorpus, PeerXBaseModuleWalksTheSameRecords) {
  // Exit status 0 only when perl can load XBase::Index; any other status skips the test.
  if (test::RunCommand("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "perl XBase absent";
  // The script prints the record number ($v) of each entry, one per line, in the module's order.
  // It exits with 3 when the file or tag cannot be opened or prepared, and passes a tag only when
  // a second argument is given.
  const std::string script =
      "my $i = XBase::Index->new($ARGV[0], (@ARGV > 1 ? ('tag' => $ARGV[1]) : ())) or exit 3;"
      " $i->prepare_select or exit 3; while (my ($k, $v) = $i->fetch) { print \"$v\\n\" }";
  int compared = 0;
  for (int t = 0; t < Index->IndexCount(); ++t) {
    Index->SelectIndex(t);
    std::string command = "perl -MXBase::Index -e " + test::ShellQuote(script) + " " +
                          test::ShellQuote((test::CorpusDir() / GetParam().Index).string());
    // Only multi-tag files get the tag name; an xBaseIII single index is read whole.
    if (Index->IndexVersion() != xBaseIII) command += " " + test::ShellQuote(Index->IndexName());
    std::string out;
    // A failing perl run skips only this tag, not the rest.
    if (test::RunCommand(command + " 2>/dev/null", &out) != 0) continue;
    std::vector<int32_t> theirs;
    for (const std::string& line : test::SplitLines(out))
      if (!line.empty()) theirs.push_back(std::stoi(line));
    std::vector<int32_t> ours;
    for (const Entry& e : Walk(*Index, true)) ours.push_back(e.RecNo);
    // An empty tag on both sides is still compared; only an empty answer over a non-empty tag
    // counts as unread.
    if (theirs.empty() && !ours.empty()) continue;  // the module does not read this tag
    EXPECT_EQ(ours, theirs) << Index->IndexName();
    ++compared;
  }
  // Records in the test output how many tags were actually compared, since tags can be skipped
  // silently above.
  RecordProperty("compared_tags", compared);
}

// Instance names use the index file name with each non-alphanumeric character turned into '_'. The
// parameter index is appended so names stay distinct, e.g. ndx-char.ndx at 8 becomes
// ndx_char_ndx_8.
INSTANTIATE_TEST_SUITE_P(Corpus, IndexCorpus, ::testing::ValuesIn(CorpusIndexes()),
                         [](const ::testing::TestParamInfo<CorpusIndex>& info) {
                           std::string name = fs::path(info.param.Index).filename().string();
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(info.index);
                         });

// ---- the seeks and orders the corpus notes ----------------------------------

struct OpenedIndex {
  TDbaseFile Table;
  std::unique_ptr<TIndexFile> Index;
  // Opens a pair like the fixture but without the ForceClose check, for single tests that seek by
  // hand.
  explicit OpenedIndex(const std::string& TableFile, const std::string& IndexFile) {
    Table.SetFileName((test::CorpusDir() / TableFile).string());
    Table.SetMode(pfReadOnly);
    Table.Open();
    Index = std::make_unique<TIndexFile>(&Table);
    Index->SetFileName((test::CorpusDir() / IndexFile).string());
    Index->Open();
  }
  // The field value (text, right blanks trimmed) of the current record.
  std::string Field(int Column) {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    Table.ReadRecord(Index->PhysicalRecNo(), rec.data());
    // Column is a zero-based field position; Offset and Size locate the field inside the record
    // bytes.
    const TDbaseFieldDef* def = Table.FieldDefs().Items(Column);
    std::string s(reinterpret_cast<const char*>(rec.data() + def->Offset()), static_cast<size_t>(def->Size()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  }
  // Collects Column from the current entry through the last one. A negative PhysicalRecNo means no
  // current entry and yields an empty list; the do-while reads the current entry before stepping.
  std::vector<std::string> Rest(int Column) {
    std::vector<std::string> out;
    if (Index->PhysicalRecNo() < 0) return out;
    do out.push_back(Field(Column));
    while (Index->Next());
    return out;
  }
};

#define SKIP_WITHOUT_CORPUS() \
  if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent"

TEST(IndexCorpusSeeks, CharacterNdxWalksAndSeeksAsNoted) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("ndx/dbd-xbase/ndx-char.dbf", "ndx/dbd-xbase/ndx-char.ndx");
  x.Index->First();
  ASSERT_TRUE(x.Index->Next());
  // Keys order as text, so "10" and "15" come before "1z", and "1z" before "2".
  EXPECT_EQ(x.Rest(0), (std::vector<std::string>{"1", "1", "10", "10", "15", "1z", "2", "2", "2h", "2z",
                                                  "3", "3", "3a", "4", "4", "4e", "5", "5", "5b", "6",
                                                  "6", "6g", "7", "7", "8", "8", "8d", "9"}));
  const std::vector<std::string> tail{"6g", "7", "7", "8", "8", "8d", "9"};
  std::vector<uint8_t> key(static_cast<size_t>(x.Index->KeyLen()));
  x.Index->TextToKey("6g", key.data());
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stEqual));
  EXPECT_EQ(x.Rest(0), tail);
  // "6e" is not stored: stEqual fails, and stGreaterEqual lands on the next greater key "6g",
  // giving the same tail.
  x.Index->TextToKey("6e", key.data());
  EXPECT_FALSE(x.Index->SearchKey(key.data(), stEqual));
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stGreaterEqual));
  EXPECT_EQ(x.Rest(0), tail);
}

TEST(IndexCorpusSeeks, NumericNdxFindsSixRecordsOf1042) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("ndx/dbd-xbase/ndx-num.dbf", "ndx/dbd-xbase/ndx-num.ndx");
  std::vector<uint8_t> key(8);
  x.Index->NumberToKey(1042, key.data());
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stEqual));
  int same = 0;
  do {
    // The loop counts the run of matches from the first hit and stops at the first other value or
    // at the end.
    if (x.Field(0) != "1042") break;
    ++same;
  } while (x.Index->Next());
  EXPECT_EQ(same, 6);
}

TEST(IndexCorpusSeeks, DateNdxSeeksJulianDay2450795) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("ndx/dbd-xbase/ndx-date.dbf", "ndx/dbd-xbase/ndx-date.ndx");
  EXPECT_EQ(x.Index->KeyType(), 'D');
  std::vector<uint8_t> key(8);
  // The date key is given as days after Julian day 2415019: 2450795 - 2415019 = 35776.
  x.Index->DateToKey(2450795.0 - 2415019.0, key.data());
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stEqual));
  std::vector<std::string> expected;
  for (const char* d : {"19971212", "19971213", "19971214", "19971215", "19971216"})
    for (int i = 0; i < 3; ++i) expected.push_back(d);
  // The seek lands on the first of three 19971212 records, and Rest reads all fifteen to the end.
  EXPECT_EQ(x.Rest(0), expected);
}

TEST(IndexCorpusSeeks, BigEndianNumericNdxOfOneWriterReadsInValueOrder) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("ndx/xbasej/testIndexAfterAdding.dbf", "ndx/xbasej/testIndexAfterAdding_elmno.ndx");
  std::vector<int32_t> recnos;
  std::vector<std::string> keys;
  x.Index->First();
  while (x.Index->Next()) {
    recnos.push_back(x.Index->PhysicalRecNo());
    keys.push_back(x.Index->KeyToText(x.Index->CurrentKey()));
  }
  // Key order differs from physical order: record 2 holds 10, record 1 holds 14, record 3 holds
  // 44.
  EXPECT_EQ(recnos, (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(keys, (std::vector<std::string>{"10", "14", "44"}));
  std::vector<uint8_t> key(8);
  x.Index->NumberToKey(14, key.data());
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stEqual));
  EXPECT_EQ(x.Index->PhysicalRecNo(), 1);
}

TEST(IndexCorpusSeeks, Dbase7AutoincrementTagFindsEngineer3) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("mdx7/dbaseplus/engineer.dbf", "mdx7/dbaseplus/engineer.MDX");
  EXPECT_EQ(x.Index->IndexVersion(), xBaseVII);
  // SetIndexName returns false for an unknown tag, and the ASSERT stops the test there.
  ASSERT_TRUE(x.Index->SetIndexName("engineer_no"));
  EXPECT_EQ(x.Index->KeyType(), '+');
  std::vector<uint8_t> key(4);
  x.Index->IntegerToKey(3, key.data());
  ASSERT_TRUE(x.Index->SearchKey(key.data(), stEqual));
  EXPECT_EQ(x.Index->KeyToText(x.Index->CurrentKey()), "3");
}

TEST(IndexCorpusSeeks, StaleNdxWhoseRecordsLieBeyondTheTableIsCorrupt) {
  SKIP_WITHOUT_CORPUS();
  // An index kept from an older state of the table: 18 keys over 6 records.
  OpenedIndex x("mdx7/dbaseplus/engineer.dbf", "mdx7/dbaseplus/engineer.ndx");
  // First() must not throw here, since it stands outside EXPECT_THROW; the error is expected from
  // Next() during the walk.
  x.Index->First();
  EXPECT_THROW(
      {
        while (x.Index->Next()) {
        }
      },
      EDbaseIndexError);
}

TEST(IndexCorpusSeeks, FalseForConditionLeavesTheTagEmpty) {
  SKIP_WITHOUT_CORPUS();
  OpenedIndex x("mdx/step7/YDBs/18761/SYMLIST.DBF", "mdx/step7/YDBs/18761/SYMLIST.MDX");
  ASSERT_TRUE(x.Index->SetIndexName("__OPHIST"));
  EXPECT_EQ(x.Index->Tag(x.Index->SelectedIndex()).ForExpression, ".FALSE.");
  // A tag whose FOR condition never holds stores no keys at all.
  EXPECT_EQ(x.Index->CountKeys(), 0);
  ASSERT_TRUE(x.Index->SetIndexName("__ID"));
  EXPECT_EQ(x.Index->Tag(x.Index->SelectedIndex()).ForExpression, ".NOT. DELETED()");
  EXPECT_EQ(x.Index->CountKeys(), 4);
}

}  // namespace
}  // namespace quire
