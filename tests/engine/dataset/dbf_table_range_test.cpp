// The dataset's ranges, key search and key entry against a sorted model of
// the same records: text, numeric and date tags, a descending tag, equal
// keys across pages, deleted records, bounds outside the data and low
// bounds above high ones; and the same on index files other programs wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dataset_index_fixture.h"
#include "platform/date_time.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::Walk;

// Each date in the fixture is stored as this base plus the row's day offset, so a Row::Day of 3
// becomes kDay0 + 3 both in the table and in the search bounds.
constexpr double kDay0 = 43831;  // 2020-01-01

// One record as the fixture generated it, kept so tests can work out expected orders and
// memberships without reading the table.
struct Row {
  std::string Name;
  int Num;
  int Day;  // days after kDay0
  // Deleted rows are written to the table flagged deleted and dropped by Model, so they never
  // appear in an expected walk.
  bool Deleted;
};

// The names share prefixes (SM, SMALL, SMITH, SMITHSON), so ranges and partial keys have
// neighbours that differ only late in the key; SMITHSON is exactly the 8-byte key width.
const char* const kNames[] = {"SMITH", "SNOW", "SMALL", "SM", "ADAMS", "BAKER", "ZED", "SMITHSON"};

// Builds a seeded table with a production index of four tags and opens it read-only; Rows mirrors
// the table so each test can derive its expected answers.
struct Fixture {
  test::TempDir Dir;
  fs::path Path = Dir / "people.dbf";
  std::vector<Row> Rows;
  TDbaseTable Table;

  // A fixed seed gives the same rows on every run; passing another Seed or Count gives a different
  // table that is still reproducible.
  explicit Fixture(unsigned Seed = 7, int Count = 160) {
    std::mt19937 rng(Seed);
    std::vector<std::vector<TVariant>> values;
    std::vector<int> deleted;
    for (int i = 0; i < Count; ++i) {
      // A braced initializer evaluates its rng() calls left to right, so each row draws in a fixed
      // order: name, then Num (even, 0..58, so every odd probe is an absent key), then Day
      // (0..19), then about one in six deleted.
      Row r{kNames[rng() % 8], static_cast<int>(rng() % 30) * 2, static_cast<int>(rng() % 20), rng() % 6 == 0};
      Rows.push_back(r);
      values.push_back({TVariant(r.Name), TVariant(r.Num), TVariant::FromDateTime(kDay0 + r.Day)});
      // Record numbers are 1-based, so row index i is record i + 1.
      if (r.Deleted) deleted.push_back(i + 1);
    }
    // Language driver 0x57: bytes compare as themselves, as the model does.
    test::MakeTable(Path, 4, 0x57, {{"NAME", 'C', 8}, {"NUM", 'N', 5}, {"DAY", 'D', 8}}, values, deleted);
    // NUMDESC indexes the same NUM field as NUM but with the descending flag, so the two tags hold
    // one key set in opposite orders.
    test::MakeProductionIndex(Path, {{"NAME", "NAME", 'C', 8},
                                     {"NUM", "NUM", 'N', 12},
                                     {"NUMDESC", "NUM", 'N', 12, true},
                                     {"DAY", "DAY", 'D', 8}});
    // The table name carries the whole path; read-only is enough because the tests only move and
    // search.
    Table.SetTableName(Path.string());
    Table.SetReadOnly(true);
    Table.Open();
  }

  // The live records in the order of a tag over Key (equal keys by record
  // number), restricted to Keep.
  template <class K, class F>
  std::vector<int> Model(K Key, bool Descending, F Keep) const {
    // Sorting indices instead of rows keeps each position tied to its record number.
    std::vector<int> order;
    for (size_t i = 0; i < Rows.size(); ++i) order.push_back(static_cast<int>(i));
    // stable_sort keeps equal keys in record-number order in both directions, because the
    // descending case swaps the operands instead of reversing the result. Example: Num 12 at
    // records 5 and 9 comes out as 5, 9 under NUM and under NUMDESC.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return Descending ? Key(Rows[size_t(b)]) < Key(Rows[size_t(a)]) : Key(Rows[size_t(a)]) < Key(Rows[size_t(b)]);
    });
    std::vector<int> out;
    // Keep only decides membership after the sort; the result holds 1-based record numbers,
    // comparable with PhysicalRecNo.
    for (int i : order)
      if (!Rows[size_t(i)].Deleted && Keep(Rows[size_t(i)])) out.push_back(i + 1);
    return out;
  }
};

// Pads to the 8-byte key width with spaces, as the C(8) field stores it, so string order matches
// index order: 'SM' padded sorts before 'SMALL' because a space sorts before 'A'.
std::string Padded(const std::string& S) { return S + std::string(8 - std::min<size_t>(8, S.size()), ' '); }

TEST(DatasetRange, NumericRangesAgreeWithTheModelInBothOrders) {
  Fixture f;
  struct Case {
    const char* Tag;
    int Low, High;
  } cases[] = {
      {"NUM", 10, 30},   {"NUM", 0, 58},     {"NUM", 12, 12},     {"NUM", 13, 13},  // an absent key
      {"NUM", -50, -1},  {"NUM", 59, 500},   {"NUM", 30, 10},                       // low above high
      {"NUMDESC", 30, 10}, {"NUMDESC", 58, 58}, {"NUMDESC", 10, 30},                 // descending: low first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Tag) + " " + std::to_string(c.Low) + ".." + std::to_string(c.High));
    // Under NUMDESC the larger bound comes first, so the model swaps its comparisons: {30, 10}
    // keeps 10..30, while {10, 30} keeps nothing.
    const bool desc = std::string(c.Tag) == "NUMDESC";
    f.Table.SetIndexName(c.Tag);
    f.Table.SetRange(TVariant(c.Low), TVariant(c.High));
    EXPECT_TRUE(f.Table.RangeActive());
    const auto want = f.Model([](const Row& r) { return r.Num; }, desc, [&](const Row& r) {
      return desc ? (r.Num <= c.Low && r.Num >= c.High) : (r.Num >= c.Low && r.Num <= c.High);
    });
    EXPECT_EQ(Walk(f.Table), want);
    // Walking back from Last must give the same records reversed, which checks that the range
    // holds at both ends.
    std::vector<int> back;
    for (f.Table.Last(); !f.Table.Bof(); f.Table.Prior()) back.push_back(f.Table.PhysicalRecNo());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    f.Table.CancelRange();
    EXPECT_FALSE(f.Table.RangeActive());
    // With the range cancelled the walk must cover every live record again; only the count is
    // compared.
    EXPECT_EQ(Walk(f.Table).size(), f.Model([](const Row& r) { return r.Num; }, desc, [](const Row&) { return true; }).size());
  }
}

TEST(DatasetRange, TextAndDateRangesAndNullBounds) {
  Fixture f;
  f.Table.SetIndexName("NAME");
  auto name = [](const Row& r) { return Padded(r.Name); };
  f.Table.SetRange(TVariant("SM"), TVariant("SMITH"));
  // SMITHSON falls outside because it compares above 'SMITH' padded with spaces; SM, SMALL and
  // SMITH fall inside.
  EXPECT_EQ(Walk(f.Table), f.Model(name, false, [&](const Row& r) { return name(r) >= Padded("SM") && name(r) <= Padded("SMITH"); }));
  // A null bound does nothing: the range stays as it was.
  const std::vector<int> before = Walk(f.Table);
  f.Table.SetRange(TVariant::Null(), TVariant("ZZ"));
  f.Table.SetRange(TVariant("A"), TVariant());
  EXPECT_EQ(Walk(f.Table), before);
  // Through the text entry point, longer texts cut at the key length.
  f.Table.SetRangePChar("SMITHSONIAN", "SMITHSONIAN");
  // Cut to 8 bytes, both bounds read 'SMITHSON', so only that name is in the range.
  EXPECT_EQ(Walk(f.Table), f.Model(name, false, [](const Row& r) { return r.Name == "SMITHSON"; }));
  // A low bound above the high one gives an empty range, not an error.
  f.Table.SetRangePChar("ZZ", "A");
  EXPECT_TRUE(Walk(f.Table).empty());

  f.Table.SetIndexName("DAY");
  EXPECT_FALSE(f.Table.RangeActive()) << "a range belongs to the index it was set on";
  f.Table.SetRange(TVariant::FromDateTime(kDay0 + 3), TVariant::FromDateTime(kDay0 + 7));
  EXPECT_EQ(Walk(f.Table), f.Model([](const Row& r) { return r.Day; }, false, [](const Row& r) { return r.Day >= 3 && r.Day <= 7; }));
  // The reversed dates leave no record, so the dataset stands at Eof and Bof together.
  f.Table.SetRange(TVariant::FromDateTime(kDay0 + 7), TVariant::FromDateTime(kDay0 + 3));
  EXPECT_TRUE(Walk(f.Table).empty());
  EXPECT_TRUE(f.Table.Eof() && f.Table.Bof());
}

// The record the dataset must land on for a search, or -1 when the search
// finds nothing.
template <class K>
int ModelSearch(const std::vector<int>& Order, const std::vector<Row>& Rows, K Key, decltype(Key(Rows[0])) Probe,
                TSearchKeyType Type, bool Descending) {
  // Order is the dataset's own walk, so the first hit in it is the first record that the tag and
  // any active range would reach.
  for (int recNo : Order) {
    const auto k = Key(Rows[size_t(recNo - 1)]);
    // For a descending tag, greater-or-equal means at or below the probe in value, because the tag
    // runs from high to low.
    const bool hit = Type == stEqual ? k == Probe
                     : Type == stGreaterEqual ? (Descending ? k <= Probe : k >= Probe)
                                              : (Descending ? k < Probe : k > Probe);
    if (hit) return recNo;
  }
  return -1;
}

TEST(DatasetSearch, SearchKeyAgreesWithTheModelInsideAndOutsideRanges) {
  Fixture f;
  auto num = [](const Row& r) { return r.Num; };
  for (const char* tag : {"NUM", "NUMDESC"}) {
    const bool desc = std::string(tag) == "NUMDESC";
    f.Table.SetIndexName(tag);
    for (bool ranged : {false, true}) {
      if (ranged) f.Table.SetRange(TVariant(desc ? 40 : 10), TVariant(desc ? 10 : 40));
      const std::vector<int> order = Walk(f.Table);
      // The probes run past both ends of the stored 0..58 and hit every odd value, none of which
      // is stored.
      for (int probe = -3; probe <= 62; ++probe) {
        for (TSearchKeyType type : {stEqual, stGreaterEqual, stGreater}) {
          SCOPED_TRACE(std::string(tag) + (ranged ? " ranged" : "") + " probe " + std::to_string(probe) + " type " +
                       std::to_string(type));
          // Standing on the second record before each search gives a known position other than the
          // first, so a failed equal search can be told apart from a move to the start.
          f.Table.First();
          f.Table.Next();
          const int was = f.Table.PhysicalRecNo();
          const int want = ModelSearch(order, f.Rows, num, probe, type, desc);
          const bool found = f.Table.SearchKey(TVariant(probe), type);
          EXPECT_EQ(found, want > 0);
          // When no key meets a greater search, the dataset is expected on the last record of the
          // order; with an empty order no position is checked.
          if (want > 0)
            EXPECT_EQ(f.Table.PhysicalRecNo(), want);
          else if (type == stEqual)
            EXPECT_EQ(f.Table.PhysicalRecNo(), was) << "a missing key leaves the dataset where it was";
          else if (!order.empty())
            EXPECT_EQ(f.Table.PhysicalRecNo(), order.back()) << "past the last key: on the last record";
        }
      }
      f.Table.CancelRange();
    }
  }
}

TEST(DatasetSearch, PartialTextKeysAndKeysOnlyDeletedRecordsHold) {
  Fixture f;
  f.Table.SetIndexName("NAME");
  // order lists the visible records in NAME order; firstNamed picks the record an equal search
  // should land on.
  const std::vector<int> order = Walk(f.Table);
  auto firstNamed = [&](const std::string& N) {
    for (int r : order)
      if (f.Rows[size_t(r - 1)].Name == N) return r;
    return -1;
  };
  // 'SMI' padded sorts after SMALL and before SMITH, so greater-or-equal lands on the first SMITH.
  EXPECT_TRUE(f.Table.SearchKey(TVariant("SMI"), stGreaterEqual));
  EXPECT_EQ(f.Table.FieldByName("NAME").AsString(), "SMITH");
  EXPECT_FALSE(f.Table.SearchKey(TVariant("SMI"), stEqual)) << "an equal search is never a prefix search";
  // 'SM' is a full stored name, so the equal search finds its first record.
  EXPECT_TRUE(f.Table.SearchKey(TVariant("SM"), stEqual));
  EXPECT_EQ(f.Table.PhysicalRecNo(), firstNamed("SM"));
  // The name strictly above 'SM' in the padded order is SMALL.
  EXPECT_TRUE(f.Table.SearchKey(TVariant("SM"), stGreater));
  EXPECT_EQ(f.Table.FieldByName("NAME").AsString(), "SMALL");
  EXPECT_TRUE(f.Table.SearchKeyPChar("SNOW", stEqual));
  EXPECT_EQ(f.Table.PhysicalRecNo(), firstNamed("SNOW"));
  // A kind of value the key cannot hold is refused, not searched for.
  EXPECT_THROW(f.Table.SearchKey(TVariant(12), stEqual), EDbaseError);
  // A null key finds nothing and returns false rather than throwing.
  EXPECT_FALSE(f.Table.SearchKey(TVariant::Null(), stEqual));
}

TEST(DatasetSearch, DeletedRecordsAtTheKeyAreNotAnEqualMatch) {
  test::TempDir dir;
  const fs::path path = dir / "t.dbf";
  // Record 2 ("B") is deleted: searching for B must not report record 3.
  test::MakeTable(path, 4, 0x57, {{"K", 'C', 4}}, {{TVariant("A")}, {TVariant("B")}, {TVariant("C")}}, {2});
  test::MakeProductionIndex(path, {{"K", "K", 'C', 4}});
  TDbaseTable t;
  t.SetTableName(path.string());
  t.SetIndexName("K");
  t.Open();
  EXPECT_FALSE(t.SearchKey(TVariant("B"), stEqual));
  // The failed equal search leaves the dataset on record 1, where Open put it.
  EXPECT_EQ(t.PhysicalRecNo(), 1);
  // Greater-or-equal passes over the deleted B and lands on C.
  EXPECT_TRUE(t.SearchKey(TVariant("B"), stGreaterEqual));
  EXPECT_EQ(t.PhysicalRecNo(), 3);
  // Once deleted records are shown, record 2 itself holds the key.
  t.SetShowDeleted(true);
  EXPECT_TRUE(t.SearchKey(TVariant("B"), stEqual));
  EXPECT_EQ(t.PhysicalRecNo(), 2);
}

TEST(DatasetKeyEntry, SetKeyGotoKeyRangeBuffersAndFindKey) {
  Fixture f;
  f.Table.SetIndexName("NUM");
  const std::vector<int> order = Walk(f.Table);
  auto num = [](const Row& r) { return r.Num; };

  // SetKey sends field writes to the key buffer and leaves the record buffer untouched.
  f.Table.SetKey();
  EXPECT_EQ(f.Table.State(), dsSetKey);
  f.Table.FieldByName("NUM").SetAsInteger(20);
  EXPECT_EQ(f.Table.FieldByName("NUM").AsInteger(), 20) << "fields read the key buffer";
  const int want20 = ModelSearch(order, f.Rows, num, 20, stEqual, false);
  EXPECT_EQ(f.Table.GotoKey(), want20 > 0);
  EXPECT_EQ(f.Table.State(), dsBrowse);
  if (want20 > 0) EXPECT_EQ(f.Table.PhysicalRecNo(), want20);

  // EditKey goes back into key entry with the previous key still in the buffer.
  f.Table.EditKey();
  EXPECT_EQ(f.Table.FieldByName("NUM").AsInteger(), 20) << "EditKey keeps the key";
  f.Table.FieldByName("NUM").SetAsInteger(21);
  // GotoNearest searches like greater-or-equal; 21 is odd, so it is never stored and the dataset
  // lands on the first key above it.
  f.Table.GotoNearest();
  EXPECT_EQ(f.Table.PhysicalRecNo(), ModelSearch(order, f.Rows, num, 21, stGreaterEqual, false));

  // Cancel and Post leave key entry; the record shown does not change.
  const int on = f.Table.PhysicalRecNo();
  f.Table.SetKey();
  f.Table.Cancel();
  EXPECT_EQ(f.Table.State(), dsBrowse);
  f.Table.SetKey();
  f.Table.FieldByName("NUM").SetAsInteger(2);
  // Post in key state only ends key entry; it neither searches nor writes, so the dataset stays on
  // the same record.
  f.Table.Post();
  EXPECT_EQ(f.Table.State(), dsBrowse);
  EXPECT_EQ(f.Table.PhysicalRecNo(), on);

  // The start and end buffers are filled one after the other and take effect only at ApplyRange.
  f.Table.SetRangeStart();
  f.Table.FieldByName("NUM").SetAsInteger(8);
  f.Table.SetRangeEnd();
  f.Table.FieldByName("NUM").SetAsInteger(16);
  f.Table.ApplyRange();
  EXPECT_EQ(Walk(f.Table), f.Model(num, false, [](const Row& r) { return r.Num >= 8 && r.Num <= 16; }));
  // An end without assignment is open.
  f.Table.EditRangeStart();
  f.Table.FieldByName("NUM").SetAsInteger(50);
  f.Table.SetRangeEnd();
  f.Table.ApplyRange();
  EXPECT_EQ(Walk(f.Table), f.Model(num, false, [](const Row& r) { return r.Num >= 50; }));
  f.Table.CancelRange();

  // 31 is odd and never stored, so FindKey must fail.
  EXPECT_EQ(f.Table.FindKey({TVariant(31)}), false);
  EXPECT_EQ(f.Table.FindKey({TVariant(30)}), ModelSearch(order, f.Rows, num, 30, stEqual, false) > 0);
  f.Table.FindNearest({TVariant(31)});
  EXPECT_EQ(f.Table.PhysicalRecNo(), ModelSearch(order, f.Rows, num, 31, stGreaterEqual, false));
  char key[32];
  f.Table.ExtractKey(key);
  // The tag over NUM was built with key width 12, which KeySize reports.
  EXPECT_EQ(f.Table.KeySize(), 12);
  // With no index set, key searches fail and the extracted key is empty.
  f.Table.SetIndexName("");
  EXPECT_FALSE(f.Table.GotoKey());
  f.Table.ExtractKey(key);
  EXPECT_EQ(key[0], 0);
}

// Skips the test when no corpus directory is configured.
#define SKIP_WITHOUT_CORPUS() \
  if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent"

// Files other programs wrote: every key's range holds exactly the records
// that have that key, and an equal search lands on the first of them.
TEST(DatasetRangeCorpus, EveryKeysRangeHoldsItsRecords) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* Dir;
    const char* Table;
    const char* Index;  // tag name, or index file
    const char* Field;
    std::vector<const char*> Companions;
  } cases[] = {
      {"mdx7/dbaseplus", "engineer.dbf", "LASTNAME", "LASTNAME", {"engineer.MDX"}},
      {"mdx7/dbaseplus", "engineer.dbf", "ENGINEER_NO", "ENGINEER_NO", {"engineer.MDX"}},
      {"ndx/dbd-xbase", "ndx-char.dbf", "ndx-char.ndx", "V1", {"ndx-char.ndx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + " " + c.Index);
    test::TempDir dir;
    fs::copy_file(test::CorpusDir() / c.Dir / c.Table, dir / c.Table);
    for (const char* extra : c.Companions) fs::copy_file(test::CorpusDir() / c.Dir / extra, dir / extra);
    TDbaseTable t;
    t.SetTableName((dir / c.Table).string());
    t.SetReadOnly(true);
    t.SetIndexName(c.Index);
    t.Open();
    // Records in tag order with their key values, so equal keys sit next to each other.
    std::vector<std::pair<TVariant, int>> walked;
    for (t.First(); !t.Eof(); t.Next()) walked.push_back({t.FieldByName(c.Field).Value(), t.PhysicalRecNo()});
    ASSERT_FALSE(walked.empty());
    for (size_t i = 0; i < walked.size(); ++i) {
      // Equal keys are adjacent in tag order, so each distinct key is checked once, at its first
      // record.
      if (i > 0 && walked[i].first == walked[i - 1].first) continue;
      std::vector<int> want;
      // want keeps walk order, the order in which the range must show the records.
      for (const auto& w : walked)
        if (w.first == walked[i].first) want.push_back(w.second);
      t.SetRange(walked[i].first, walked[i].first);
      EXPECT_EQ(Walk(t), want) << walked[i].first.AsString();
      t.CancelRange();
      // After the range is cancelled, an equal search must land on the first record with that key.
      EXPECT_TRUE(t.SearchKey(walked[i].first, stEqual));
      EXPECT_EQ(t.PhysicalRecNo(), want.front());
    }
  }
}

}  // namespace
}  // namespace quire
