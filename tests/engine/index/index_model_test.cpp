// Index reading against a sorted model of the same keys: walks, the three
// search types and ranges over trees of every depth, written by the test
// writer with duplicates across pages, descending order and the larger inner
// keys other writers leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key_forms.h"
#include "engine/table/dbf_file.h"
#include "support/index_writer.h"
#include "support/test_support.h"

namespace quire {
namespace {

using test::TestIndexEntry;
using test::TestIndexTag;

// One index entry of the model: Value is the numeric key, always a multiple of 10, and RecNo is
// the 1-based record that holds it.
struct ModelEntry {
  int Value;
  uint32_t RecNo;
};

// Keys 0..Distinct-1, each several times; equal keys stored in descending
// record order (the file's own order must win over record order).
std::vector<ModelEntry> MakeModel(int Count, int Distinct, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::vector<int> values(static_cast<size_t>(Count));
  // Values are multiples of 10 from 0 to (Distinct-1)*10, so a probe such as 25 falls between two
  // keys.
  for (int& v : values) v = static_cast<int>(rng() % static_cast<unsigned>(Distinct)) * 10;
  std::vector<ModelEntry> model;
  for (int i = 0; i < Count; ++i) model.push_back({values[static_cast<size_t>(i)], static_cast<uint32_t>(i + 1)});
  // Ties are ordered by descending RecNo; e.g. values 20, 0, 20 for records 1, 2, 3 give (0,2),
  // (20,3), (20,1).
  std::stable_sort(model.begin(), model.end(), [](const ModelEntry& a, const ModelEntry& b) {
    return a.Value != b.Value ? a.Value < b.Value : a.RecNo > b.RecNo;
  });
  return model;
}

// Owns the temporary files, the table and the index under test; OpenIndex builds the index over
// this Table object, so tests open the table first.
struct Fixture {
  test::TempDir Dir;
  TDbaseFile Table;
  std::unique_ptr<TIndexFile> Index;

  void OpenTable(const std::vector<ModelEntry>& Model, TPagedFileMode Mode = pfReadOnly) {
    std::vector<std::string> values(Model.size());
    // Each value goes to the slot of its record number, so record n holds its model value whatever
    // the model's order; the field is numeric and 10 wide.
    for (const ModelEntry& m : Model) values[m.RecNo - 1] = std::to_string(m.Value);
    test::WriteTestTable(Dir / "t.dbf", 'N', 10, values);
    Table.SetFileName((Dir / "t.dbf").string());
    Table.SetMode(Mode);
    Table.Open();
  }
  void OpenIndex(const std::string& Name) {
    Index = std::make_unique<TIndexFile>(&Table);
    Index->SetFileName((Dir / Name).string());
    Index->Open();
  }
};

// First and Last put the cursor before an end and each step lands on a key; a backward walk is
// reversed so both directions compare with the same vector, and the 100000 cap ends a walk that
// never stops.
std::vector<uint32_t> WalkRecNos(TIndexFile& Index, bool Forward) {
  std::vector<uint32_t> out;
  Forward ? Index.First() : Index.Last();
  while (Forward ? Index.Next() : Index.Prev()) {
    out.push_back(static_cast<uint32_t>(Index.PhysicalRecNo()));
    if (out.size() > 100000) break;
  }
  if (!Forward) std::reverse(out.begin(), out.end());
  return out;
}

// The model's answer: index of the first entry the search lands on, or -1.
int ModelSearch(const std::vector<ModelEntry>& M, int Key, TSearchKeyType Type, bool Descending) {
  // Scans in index order; in a descending tree "greater" means a smaller value. Ascending
  // [0,10,10,30] with key 20: stEqual stops at 30 and gives -1, while stGreaterEqual and stGreater
  // give index 3; descending [30,10,10,0] with key 10 and stGreater gives index 3.
  for (size_t i = 0; i < M.size(); ++i) {
    const int v = M[i].Value;
    const bool hit = Type == stEqual         ? v == Key
                     : Type == stGreaterEqual ? (Descending ? v <= Key : v >= Key)
                                              : (Descending ? v < Key : v > Key);
    if (hit) return static_cast<int>(i);
    // Once an entry lies past the key in index order no equal one can follow, so the equal search
    // ends there.
    if (Type == stEqual && (Descending ? v < Key : v > Key)) return -1;
  }
  return -1;
}

void CheckAgainstModel(Fixture& F, const std::vector<ModelEntry>& M, bool Descending, int MaxValue) {
  std::vector<uint32_t> expected;
  for (const ModelEntry& m : M) expected.push_back(m.RecNo);
  // Walks both ways must give the model's order, which for equal keys is the file's order and not
  // record order.
  EXPECT_EQ(WalkRecNos(*F.Index, true), expected);
  EXPECT_EQ(WalkRecNos(*F.Index, false), expected);
  EXPECT_EQ(F.Index->CountKeys(), static_cast<int64_t>(M.size()));

  std::vector<uint8_t> key(static_cast<size_t>(F.Index->KeyLen()));
  // Probes run from -15 to MaxValue+15 in steps of 5, so they hit keys, gaps between keys, and
  // values beyond both ends.
  for (int probe = -15; probe <= MaxValue + 15; probe += 5) {
    F.Index->NumberToKey(probe, key.data());
    for (TSearchKeyType type : {stEqual, stGreaterEqual, stGreater}) {
      SCOPED_TRACE("probe " + std::to_string(probe) + " type " + std::to_string(type));
      const int want = ModelSearch(M, probe, type, Descending);
      const bool found = F.Index->SearchKey(key.data(), type);
      EXPECT_EQ(found, want >= 0);
      if (want >= 0 && found) {
        EXPECT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M[static_cast<size_t>(want)].RecNo);
        // Steps go on from where the search landed, both ways (from after
        // the last key, a step back lands on the last key).
        const size_t w = static_cast<size_t>(want);
        // After a hit, Next must reach w+1 unless w is last, and Prev must come back to w; the
        // second Prev then gives w-1, fails when w is 0, and gives w itself after a failed Next
        // from the last key.
        const bool last = w + 1 == M.size();
        EXPECT_EQ(F.Index->Next(), !last);
        if (!last) {
          EXPECT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M[w + 1].RecNo);
          EXPECT_TRUE(F.Index->Prev());
        }
        EXPECT_EQ(F.Index->Prev(), last || w > 0);
        if (last || w > 0) EXPECT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M[last ? w : w - 1].RecNo);
      }
      // A failed stEqual search leaves the position unchecked; a failed search of either other
      // type must leave it on the model's last entry.
      if (!found && type != stEqual && !M.empty())
        EXPECT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M.back().RecNo);  // left on the last key
    }
  }

  // Steps back and forth, across leaves and past both ends, against a
  // cursor over the model.
  std::mt19937 rng(static_cast<unsigned>(M.size()));
  const int n = static_cast<int>(M.size());
  // at runs from -1 (before the first key) to n (after the last); the short-circuit keeps it
  // there, e.g. with n = 3 and at = 2 a Next moves at to 3 and fails, a second Next leaves it at
  // 3, and one Prev comes back to 2.
  int at = -1;
  F.Index->First();
  for (int step = 0; step < 3 * n + 20; ++step) {
    // Two steps in three go forward, so the cursor drifts across leaves and off the far end as
    // well as the near one.
    const bool forward = rng() % 3 != 0;
    bool want;
    if (forward) {
      want = at < n && ++at < n;
    } else {
      want = at > -1 && --at > -1;
    }
    SCOPED_TRACE("step " + std::to_string(step) + (forward ? " next" : " prev"));
    ASSERT_EQ(forward ? F.Index->Next() : F.Index->Prev(), want);
    if (want) {
      ASSERT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M[static_cast<size_t>(at)].RecNo);
    } else {
      ASSERT_EQ(F.Index->PhysicalRecNo(), -1);
    }
  }

  // Ranges: low..high inclusive in index order, low above high included.
  const int bounds[][2] = {{0, MaxValue}, {20, 60}, {25, 25}, {30, 30}, {60, 20}, {-50, -10}, {MaxValue + 5, MaxValue + 50}};
  std::vector<uint8_t> low(key.size()), high(key.size());
  for (const auto& b : bounds) {
    SCOPED_TRACE("range " + std::to_string(b[0]) + ".." + std::to_string(b[1]));
    F.Index->NumberToKey(b[0], low.data());
    F.Index->NumberToKey(b[1], high.data());
    F.Index->SetRange(low.data(), high.data());
    std::vector<uint32_t> inRange;
    for (const ModelEntry& m : M)
      if (Descending ? (m.Value <= b[0] && m.Value >= b[1]) : (m.Value >= b[0] && m.Value <= b[1]))
        inRange.push_back(m.RecNo);
    EXPECT_EQ(WalkRecNos(*F.Index, true), inRange);
    EXPECT_EQ(WalkRecNos(*F.Index, false), inRange);
    F.Index->CancelRange();
  }

  // Positioning on a record finds it among its duplicates.
  for (size_t i = 0; i < M.size(); i += std::max<size_t>(1, M.size() / 50)) {
    F.Index->SetPhysicalRecNo(static_cast<int32_t>(M[i].RecNo));
    EXPECT_EQ(static_cast<uint32_t>(F.Index->PhysicalRecNo()), M[i].RecNo);
  }
}

// One tree shape: Count entries over Distinct values; Fill, Descending and LargeInnerKeys go to
// the test writer as given.
struct TreeCase {
  const char* Name;
  int Count, Distinct, Fill;
  bool Descending, LargeInnerKeys;
};

class IndexModel : public ::testing::TestWithParam<TreeCase> {};

// The table shared (every page checked as it is read) and held exclusively
// (pages checked once, leaves taken straight from the read-ahead window).
constexpr TPagedFileMode kTableModes[] = {pfReadOnly, pfExclusiveOpen};

std::string ModeTrace(TPagedFileMode Mode) { return Mode == pfReadOnly ? "table shared" : "table exclusive"; }

TEST_P(IndexModel, NdxAgreesWithTheModel) {
  const TreeCase& c = GetParam();
  std::vector<ModelEntry> m = MakeModel(c.Count, c.Distinct, 7);
  // Reversing gives descending values with equal keys in ascending record order, the order the
  // descending tree is written and walked in here.
  if (c.Descending) std::reverse(m.begin(), m.end());
  for (TPagedFileMode mode : kTableModes) {
    SCOPED_TRACE(ModeTrace(mode));
    Fixture f;
    f.OpenTable(m, mode);
    // The flag 0x08 is set exactly for the Descending case; keys are 8-byte DoubleKey encodings of
    // the values.
    TestIndexTag tag{"T", "K", "", 'N', 8, static_cast<uint8_t>(c.Descending ? 0x08 : 0), 0, c.Fill, c.LargeInnerKeys, {}};
    for (const ModelEntry& e : m) tag.Entries.push_back({test::DoubleKey(e.Value), e.RecNo});
    test::WriteTestNdx(f.Dir / "t.ndx", tag, 1);
    f.OpenIndex("t.ndx");
    CheckAgainstModel(f, m, c.Descending, (c.Distinct - 1) * 10);
  }
}

TEST_P(IndexModel, MdxNumericTagAgreesWithTheModel) {
  const TreeCase& c = GetParam();
  std::vector<ModelEntry> m = MakeModel(c.Count, c.Distinct, 11);
  if (c.Descending) std::reverse(m.begin(), m.end());
  // Each tree is checked under both table modes and both file versions; version 3 must report
  // xBaseVII, and version 2 xBaseIV.
  for (const auto& [mode, version] : {std::pair{pfReadOnly, 2}, {pfReadOnly, 3}, {pfExclusiveOpen, 2}, {pfExclusiveOpen, 3}}) {
    SCOPED_TRACE(ModeTrace(mode) + ", version " + std::to_string(version));
    Fixture f;
    f.OpenTable(m, mode);
    TestIndexTag tag{"KEYS", "K", "", 'N', 12, static_cast<uint8_t>(c.Descending ? 0x08 : 0), 0, c.Fill, c.LargeInnerKeys, {}};
    for (const ModelEntry& e : m) {
      std::vector<uint8_t> k(12);
      ixkeys::EncodeBcdKey(int64_t(e.Value), k.data());
      tag.Entries.push_back({k, e.RecNo});
    }
    test::WriteTestMdx(f.Dir / "t.mdx", version, {tag});
    f.OpenIndex("t.mdx");
    EXPECT_EQ(f.Index->IndexVersion(), version == 3 ? xBaseVII : xBaseIV);
    CheckAgainstModel(f, m, c.Descending, (c.Distinct - 1) * 10);
  }
}

// Empty has no entries, so MaxValue is 0 and only failed searches and empty walks and ranges are
// checked.
INSTANTIATE_TEST_SUITE_P(Trees, IndexModel,
                         ::testing::Values(TreeCase{"Empty", 0, 1, 4, false, false},
                                           TreeCase{"OneLeaf", 5, 3, 0, false, false},
                                           TreeCase{"ThreeLevels", 300, 12, 4, false, false},
                                           TreeCase{"DuplicatesSpanPages", 200, 3, 5, false, false},
                                           TreeCase{"Descending", 300, 12, 4, true, false},
                                           TreeCase{"LargeInnerKeys", 300, 40, 3, false, true},
                                           TreeCase{"Wide", 2000, 150, 0, false, false},
                                           // More leaves than one read-ahead window holds.
                                           TreeCase{"ManyWindows", 6000, 400, 5, false, false}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.Name; });

// Held exclusively, a walk goes on from leaf to leaf straight from the
// read-ahead window.  A key this process adds through another object of the
// file, where the next leaf begins, is still the walk's next key.
TEST(IndexModelExclusive, AKeyAddedWhereTheNextLeafBeginsIsTheWalksNextKey) {
  std::vector<ModelEntry> m;
  // Values 0 to 390 in record order, so with four keys a leaf the leaves hold 0..30, 40..70, and
  // so on.
  for (int i = 0; i < 40; ++i) m.push_back({i * 10, static_cast<uint32_t>(i + 1)});
  Fixture f;
  f.OpenTable(m, pfExclusiveOpen);
  TestIndexTag tag{"T", "K", "", 'N', 8, 0, 0, 4, false, {}};  // four keys a leaf
  for (const ModelEntry& e : m) tag.Entries.push_back({test::DoubleKey(e.Value), e.RecNo});
  test::WriteTestNdx(f.Dir / "t.ndx", tag, 1);
  f.OpenIndex("t.ndx");
  // On the last key of the second leaf (40..70), which the walk stepped
  // onto from the first one.
  f.Index->First();
  // Eight steps land on 70, record 8, the last key of the second leaf.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(f.Index->Next());
  ASSERT_EQ(f.Index->PhysicalRecNo(), 8);

  // A second, writable object of the same file inserts 75 for record 3 inside a
  // BeginUpdate/CommitUpdate bracket; 75 sorts between 70 and 80, where the third leaf begins.
  TIndexFile writer(&f.Table);
  writer.SetWritable(true);
  writer.SetFileName((f.Dir / "t.ndx").string());
  writer.Open();
  std::vector<uint8_t> key(8);
  writer.NumberToKey(75, key.data());
  writer.BeginUpdate();
  ASSERT_EQ(writer.InsertTagKey(0, key.data(), 3), TIndexFile::kiInserted);
  writer.CommitUpdate();

  ASSERT_TRUE(f.Index->Next());
  EXPECT_EQ(f.Index->KeyToText(f.Index->CurrentKey()), "75");
  EXPECT_EQ(f.Index->PhysicalRecNo(), 3);
  ASSERT_TRUE(f.Index->Next());
  EXPECT_EQ(f.Index->PhysicalRecNo(), 9);
}

TEST(IndexModelSequential, PositionsOneAndBeyondTheCount) {
  std::vector<ModelEntry> m = MakeModel(100, 100, 3);
  Fixture f;
  f.OpenTable(m);
  TestIndexTag tag{"T", "K", "", 'N', 8, 0, 4, 4, false, {}};
  for (const ModelEntry& e : m) tag.Entries.push_back({test::DoubleKey(e.Value), e.RecNo});
  test::WriteTestNdx(f.Dir / "t.ndx", tag, 1);
  f.OpenIndex("t.ndx");
  // Sequential positions are 1-based; a position past the count lands on the last entry, and First
  // sets the position back to 0.
  EXPECT_GE(f.Index->SequentialRecordCount(), 100);
  f.Index->SetSequentialRecNo(1);
  EXPECT_EQ(static_cast<uint32_t>(f.Index->PhysicalRecNo()), m.front().RecNo);
  EXPECT_EQ(f.Index->SequentialRecNo(), 1);
  f.Index->SetSequentialRecNo(1000000);
  EXPECT_EQ(static_cast<uint32_t>(f.Index->PhysicalRecNo()), m.back().RecNo);
  f.Index->First();
  EXPECT_EQ(f.Index->SequentialRecNo(), 0);
}

TEST(IndexModelText, CharacterTagSeeksPrefixRangesAndTreatsNulAsSpace) {
  const std::vector<std::string> words{"apple", "banana", "bandana", "band", "cherry", "date", "fig", "grape"};
  Fixture f;
  std::vector<std::string> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  test::WriteTestTable(f.Dir / "t.dbf", 'C', 8, words);
  f.Table.SetFileName((f.Dir / "t.dbf").string());
  f.Table.SetMode(pfReadOnly);
  f.Table.Open();
  TestIndexTag tag{"K", "K", "", 'C', 8, 0x10, 0, 2, false, {}};
  // Sorted, the words run apple, banana, band, bandana, and on; each entry's record is the word's
  // place in the unsorted list plus one, e.g. band is record 4.
  for (const std::string& w : sorted) {
    std::vector<uint8_t> k = test::TextKey(w, 8);
    for (uint8_t& b : k)
      if (b == ' ') b = 0;  // a writer that pads with NULs
    const auto at = std::find(words.begin(), words.end(), w) - words.begin();
    tag.Entries.push_back({k, static_cast<uint32_t>(at + 1)});
  }
  test::WriteTestMdx(f.Dir / "t.mdx", 2, {tag});
  f.OpenIndex("t.mdx");
  std::vector<uint8_t> key(8), high(8);
  // The search key comes from TextToKey while the stored key is padded with NULs; finding "band"
  // shows the two count as equal.
  f.Index->TextToKey("band", key.data());
  ASSERT_TRUE(f.Index->SearchKey(key.data(), stEqual));
  EXPECT_EQ(f.Index->KeyToText(f.Index->CurrentKey()), "band");
  // A prefix high key takes in every key it begins.
  f.Index->TextToKey("b", key.data());
  f.Index->TextToKey("ban", high.data());
  // The range from "b" up to "ban", with 3 the length of "ban", must give the three words
  // beginning with "ban" and leave out apple.
  f.Index->SetRange(key.data(), high.data(), 3);
  std::vector<std::string> got;
  f.Index->First();
  while (f.Index->Next()) got.push_back(f.Index->KeyToText(f.Index->CurrentKey()));
  EXPECT_EQ(got, (std::vector<std::string>{"banana", "band", "bandana"}));
}

TEST(IndexModelLanguage, MismatchedLanguageDriverIsRefusedUnlessTheHandlerSaysOtherwise) {
  Fixture f;
  test::WriteTestTable(f.Dir / "t.dbf", 'C', 4, {"b", "a"}, true, 0x57);
  f.Table.SetFileName((f.Dir / "t.dbf").string());
  f.Table.SetMode(pfReadOnly);
  f.Table.Open();
  TestIndexTag tag{"K", "K", "", 'C', 4, 0x10, 0, 0, false, {{test::TextKey("a", 4), 2}, {test::TextKey("b", 4), 1}}};
  // The table is written with language 0x57; a file with 0 or the same byte opens, and only the
  // different one, 0x02, is force-closed.
  for (uint8_t fileLanguage : {uint8_t(0), uint8_t(0x57), uint8_t(0x02)}) {
    test::WriteTestMdx(f.Dir / "t.mdx", 2, {tag}, fileLanguage);
    TIndexFile index(&f.Table);
    index.SetFileName((f.Dir / "t.mdx").string());
    index.Open();
    EXPECT_EQ(index.ForceClose(), fileLanguage == 0x02) << int(fileLanguage);
  }
  // The file on disk is the last one written above, with 0x02; the handler sees leNotAvailable
  // with lsNotOpen proposed, and either answer keeps the index open, read-only for lsNoEdit only.
  for (TLocaleSolution answer : {lsNoEdit, lsBinary}) {
    TIndexFile index(&f.Table);
    index.SetFileName((f.Dir / "t.mdx").string());
    index.SetOnLocaleError([answer](TLocaleError& Error, TLocaleSolution& Solution) {
      EXPECT_EQ(Error, leNotAvailable);
      EXPECT_EQ(Solution, lsNotOpen);
      Solution = answer;
    });
    index.Open();
    EXPECT_FALSE(index.ForceClose());
    EXPECT_EQ(index.ForceReadOnly(), answer == lsNoEdit);
    EXPECT_EQ(index.CountKeys(), 2);
  }
}

TEST(IndexModelLanguage, KeysOutOfTheCollationsOrderAreALocaleMismatch) {
  Fixture f;
  test::WriteTestTable(f.Dir / "t.dbf", 'C', 8, {"Zebra", "apfel"}, true, 88);  // DBWINWE0: a A b B ...
  f.Table.SetFileName((f.Dir / "t.dbf").string());
  f.Table.SetMode(pfReadOnly);
  f.Table.Open();
  // In the language's order "apfel" comes first; a writer that sorted bytes
  // put "Zebra" first.
  TestIndexTag good{"K", "K", "", 'C', 8, 0x10, 0, 0, false, {{test::TextKey("apfel", 8), 2}, {test::TextKey("Zebra", 8), 1}}};
  // Keys in the collation's order open, with both counted.
  test::WriteTestMdx(f.Dir / "t.mdx", 2, {good}, 88);
  f.OpenIndex("t.mdx");
  EXPECT_EQ(f.Index->CountKeys(), 2);
  f.Index.reset();
  TestIndexTag binary = good;
  std::swap(binary.Entries[0], binary.Entries[1]);
  test::WriteTestMdx(f.Dir / "t.mdx", 2, {binary}, 88);
  // Swapped entries put the file out of the table's collation; opening must throw with a message
  // naming DBWINWE0, and reaching FAIL fails the test.
  try {
    f.OpenIndex("t.mdx");
    FAIL() << "opened";
  } catch (const EDbaseIndexError& e) {
    EXPECT_NE(std::string(e.what()).find("is not in the order of collation DBWINWE0"), std::string::npos) << e.what();
  }
}

TEST(IndexModelText, TagNamesMatchWithoutRegardToAsciiCaseOnly) {
  Fixture f;
  test::WriteTestTable(f.Dir / "t.dbf", 'C', 4, {"a"});
  f.Table.SetFileName((f.Dir / "t.dbf").string());
  f.Table.SetMode(pfReadOnly);
  f.Table.Open();
  TestIndexTag tag{"CITY", "K", "", 'C', 4, 0x10, 0, 0, false, {{test::TextKey("a", 4), 1}}};
  test::WriteTestMdx(f.Dir / "t.mdx", 2, {tag});
  f.OpenIndex("t.mdx");
  // IndexOf returns the tag's position, 0 here, for any ASCII case, and -1 where a non-ASCII
  // letter stands in.
  EXPECT_EQ(f.Index->IndexOf("city"), 0);
  EXPECT_EQ(f.Index->IndexOf("C\xC4\xB0TY"), -1);  // a Turkish dotted capital I is no "I"
}

}  // namespace
}  // namespace quire
