// Locate and Lookup through an index: each candidate the index offers is
// checked as the linear search checks it, and the linear search answers
// whatever the index cannot; FindFirst/FindNext apply the filter text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dataset_index_fixture.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Each test builds its own copy: seven records, with record 7 (the second SMITH) marked deleted by
// the last argument. NUM runs 1 to 7, equal to each record's number, so a Lookup of NUM hands back
// the record number of the match.
struct Small {
  test::TempDir Dir;
  fs::path Path = Dir / "names.dbf";
  TDbaseTable Table;
  // NAME C(5): "SMITHSON" cannot be stored, the key holds 5 bytes.
  Small(uint8_t LangId = 0x57) {
    test::MakeTable(Path, 4, LangId, {{"NAME", 'C', 5}, {"NUM", 'N', 4}},
                    {{TVariant("SNOW"), TVariant(1)},
                     {TVariant("smith"), TVariant(2)},
                     {TVariant("SMITH"), TVariant(3)},
                     {TVariant("SM"), TVariant(4)},
                     {TVariant("ADAMS"), TVariant(5)},
                     {TVariant("SMALL"), TVariant(6)},
                     {TVariant("SMITH"), TVariant(7)}},
                    {7});
    // Three tags: NAME ascending, NAMEDESC over the same field with the descending flag set, and
    // NUM keyed 12 wide although the field is N(4).
    test::MakeProductionIndex(Path, {{"NAME", "NAME", 'C', 5},
                                     {"NAMEDESC", "NAME", 'C', 5, true},
                                     {"NUM", "NUM", 'N', 12}});
    // The table name carries the full path, so no separate file path is set. The table is opened
    // read-only, since no search may change it.
    Table.SetTableName(Path.string());
    Table.SetReadOnly(true);
  }
};

// What each search must find (record number, 0 for none).  Physical order
// uses the NAME index from the definitions; the "first" record is then the
// first in key order.
TEST(DatasetLocate, IndexCandidatesAreCheckedAsTheLinearSearchChecksThem) {
  // Want is both the physical record number Locate must land on and, because NUM equals the record
  // number, the NUM value Lookup must return.
  struct Case {
    const char* What;
    const char* Index;  // active index ("" physical order)
    const char* Field;
    TVariant Value;
    TLocateOptions Options;
    int Want;
  } cases[] = {
      {"exact", "NAME", "NAME", TVariant("SMITH"), 0, 3},
      {"exact, index from the definitions", "", "NAME", TVariant("SMITH"), 0, 3},
      {"a prefix never finds a key that does not begin with it", "NAME", "NAME", TVariant("SMO"), loPartialKey, 0},
      {"partial: the first key beginning with SM", "NAME", "NAME", TVariant("SM"), loPartialKey, 4},
      {"partial through the definitions", "", "NAME", TVariant("SMI"), loPartialKey, 3},
      {"an exact search is not a prefix search", "NAME", "NAME", TVariant("SMI"), 0, 0},
      {"a value longer than the key never finds its first bytes", "NAME", "NAME", TVariant("SMITHSON"), 0, 0},
      {"longer value, partial", "", "NAME", TVariant("SMITHSON"), loPartialKey, 0},
      {"case matters", "NAME", "NAME", TVariant("smith"), 0, 2},
      {"case ignored: the linear search in the cursor's order", "NAME", "NAME", TVariant("SMITH"), loCaseInsensitive, 3},
      {"case ignored in physical order", "", "NAME", TVariant("SMITH"), loCaseInsensitive, 2},
      {"deleted records are passed over", "NUM", "NUM", TVariant(7), 0, 0},
      {"a number through a numeric key", "", "NUM", TVariant(5), 0, 5},
      {"a float through a numeric key", "NUM", "NUM", TVariant(5.0), 0, 5},
      {"a fraction equals no integer", "NUM", "NUM", TVariant(5.5), 0, 0},
      {"text for a numeric field: compared as text", "NUM", "NUM", TVariant("5"), 0, 5},
      {"descending index: answered through the ascending one", "NAMEDESC", "NAME", TVariant("S"), loPartialKey, 4},
      {"descending index alone: the linear search in its order", "NAMEDESC", "NAME", TVariant("S"), loPartialKey | loCaseInsensitive, 2},
      {"a field list is never an index key", "NAME", "NAME;NUM", TVariant::Array({TVariant("SMITH"), TVariant(3)}), 0, 3},
      {"values that do not fit the fields", "NAME", "NAME;NUM", TVariant("SMITH"), 0, 0},
  };
  // A fresh Small for every case keeps one case's index choice and cursor position from leaking
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Small s;
    s.Table.SetIndexName(c.Index);
    s.Table.Open();
    s.Table.Last();
    // The cursor starts on the last record so that a failed Locate can be checked to leave it
    // there. For example, partial "SMO" matches no key, so PhysicalRecNo stays at was.
    const int was = s.Table.PhysicalRecNo();
    const bool found = s.Table.Locate(c.Field, c.Value, c.Options);
    EXPECT_EQ(found, c.Want != 0);
    EXPECT_EQ(s.Table.PhysicalRecNo(), c.Want != 0 ? c.Want : was);
    // Lookup answers the same and stays where it is.
    s.Table.First();
    const int on = s.Table.PhysicalRecNo();
    // Lookup takes no options, so only cases without options are checked, and the field-list case
    // is left out.
    if (c.Options == 0 && std::string(c.Field) != "NAME;NUM") {
      const TVariant num = s.Table.Lookup(c.Field, c.Value, "NUM");
      EXPECT_EQ(num.IsNull(), c.Want == 0);
      if (c.Want != 0) EXPECT_EQ(num.AsInteger(), c.Want) << "NUM holds the record number";
      EXPECT_EQ(s.Table.PhysicalRecNo(), on);
      // Moving on from the record First chose must reach a different record, which shows the
      // cursor was not left off its place by Lookup.
      s.Table.Next();
      EXPECT_NE(s.Table.PhysicalRecNo(), on) << "the cursor still follows the shown record";
    }
  }
}

// Under the filter NUM > 3, SMITH 3 is filtered out and SMITH 7 is deleted, so the exact search
// fails. Of SM(4), ADAMS(5) and SMALL(6), the first key starting with SM is SM.
TEST(DatasetLocate, FilterAndRangeHoldOnTheIndexedPath) {
  Small s;
  s.Table.SetIndexName("NAME");
  s.Table.Open();
  s.Table.SetFilter("NUM > 3");
  s.Table.SetFiltered(true);
  EXPECT_FALSE(s.Table.Locate("NAME", TVariant("SMITH"), 0)) << "record 3 is filtered out, 7 deleted";
  EXPECT_TRUE(s.Table.Locate("NAME", TVariant("SM"), loPartialKey));
  EXPECT_EQ(s.Table.PhysicalRecNo(), 4);
  s.Table.SetFiltered(false);

  // SM sorts before SMA, so an exact SM lies outside the range, while partial SM finds SMALL. SNOW
  // at the upper bound is inside the range, which is why NUM 1 is found and NUM 5 (ADAMS) is not.
  s.Table.SetRange(TVariant("SMA"), TVariant("SNOW"));
  EXPECT_FALSE(s.Table.Locate("NAME", TVariant("ADAMS"), 0)) << "outside the range";
  EXPECT_FALSE(s.Table.Locate("NAME", TVariant("SM"), 0));
  EXPECT_TRUE(s.Table.Locate("NAME", TVariant("SM"), loPartialKey));
  EXPECT_EQ(s.Table.PhysicalRecNo(), 6);
  // Another field's index is not used while a range holds.
  EXPECT_FALSE(s.Table.Locate("NUM", TVariant(5), 0));
  EXPECT_TRUE(s.Table.Locate("NUM", TVariant(1), 0));
  EXPECT_EQ(s.Table.PhysicalRecNo(), 1);
  EXPECT_TRUE(s.Table.Lookup("NUM", TVariant(5), "NAME").IsNull());
}

// One dataset stays open while the index is switched between NAME and physical order. An exact
// search must still tell SMITH(3), smith(2) and the absent Smith apart, even though the collation
// folds case.
TEST(DatasetLocate, AFoldingCollationNeverAnswersForACaseSensitiveRequest) {
  // Language driver 0x61 sorts "smith" and "SMITH" as one key.
  Small s(0x61);
  s.Table.Open();
  for (const char* index : {"NAME", ""}) {
    SCOPED_TRACE(index);
    s.Table.SetIndexName(index);
    EXPECT_TRUE(s.Table.Locate("NAME", TVariant("SMITH"), 0));
    EXPECT_EQ(s.Table.PhysicalRecNo(), 3);
    EXPECT_TRUE(s.Table.Locate("NAME", TVariant("smith"), 0));
    EXPECT_EQ(s.Table.PhysicalRecNo(), 2);
    EXPECT_FALSE(s.Table.Locate("NAME", TVariant("Smith"), 0));
    EXPECT_TRUE(s.Table.Locate("NAME", TVariant("Smith"), loCaseInsensitive));
  }
}

// Random names and probes: the search through the active index finds the
// first match in index order, the one through another index some match,
// exactly when the linear search finds one.
TEST(DatasetLocate, AgreesWithTheLinearSearchOnRandomData) {
  // The words include an empty name, a lowercase "abc" and nothing longer than NAME's 3 bytes. The
  // fixed seed makes the 200 rows, about one in seven deleted, the same on every run.
  const char* const words[] = {"AB", "ABC", "ABD", "abc", "B", "BA", "BAB", "C", "", "CA"};
  std::mt19937 rng(11);
  test::TempDir dir;
  const fs::path path = dir / "r.dbf";
  std::vector<std::vector<TVariant>> rows;
  std::vector<int> deleted;
  struct R {
    std::string Name;
    int Num;
    bool Deleted;
  };
  // The model keeps every row's name, number and deleted flag, so expected answers are worked out
  // without the table.
  std::vector<R> model;
  for (int i = 0; i < 200; ++i) {
    R r{words[rng() % 10], static_cast<int>(rng() % 15), rng() % 7 == 0};
    model.push_back(r);
    rows.push_back({TVariant(r.Name), TVariant(r.Num)});
    if (r.Deleted) deleted.push_back(i + 1);
  }
  test::MakeTable(path, 4, 0x57, {{"NAME", 'C', 3}, {"NUM", 'N', 4}}, rows, deleted);
  test::MakeProductionIndex(path, {{"NAME", "NAME", 'C', 3}, {"NUM", "NUM", 'N', 12}});
  TDbaseTable t;
  t.SetTableName(path.string());
  t.SetReadOnly(true);
  t.Open();

  // This is the reference test for a match. An exact probe must equal the name. A partial probe
  // must be strictly shorter than the name and be its prefix. So "AB" partial matches AB, ABC and
  // ABD but not abc, "ABCD" never matches, and "" partial matches every shown record with a
  // non-empty name as well as the empty ones.
  auto matches = [&](int recNo, const std::string& probe, bool partial, bool showDeleted) {
    const R& r = model[size_t(recNo - 1)];
    if (r.Deleted && !showDeleted) return false;
    if (r.Name == probe) return true;
    return partial && probe.size() < r.Name.size() && r.Name.compare(0, probe.size(), probe) == 0;
  };
  const char* const probes[] = {"A", "AB", "ABC", "ABCD", "abc", "B", "BAB", "BABA", "C", "D", "", "a"};
  for (bool showDeleted : {false, true}) {
    t.SetShowDeleted(showDeleted);
    for (const char* index : {"NAME", "NUM", ""}) {
      t.SetIndexName(index);
      // order holds the record numbers in the cursor's current order, including deleted ones only
      // when they are shown. The first match in it is the expected answer.
      const std::vector<int> order = test::Walk(t);
      for (const char* probe : probes) {
        for (TLocateOptions options : {TLocateOptions(0), TLocateOptions(loPartialKey)}) {
          SCOPED_TRACE(std::string(index) + " '" + probe + "' options " + std::to_string(options) +
                       (showDeleted ? " deleted shown" : ""));
          const bool partial = options != 0;
          int first = 0;
          for (int r : order)
            if (!first && matches(r, probe, partial, showDeleted)) first = r;
          const bool found = t.Locate("NAME", TVariant(std::string(probe)), options);
          EXPECT_EQ(found, first != 0);
          if (!found || !first) continue;
          // Only through the active NAME index must Locate return the first match in order.
          // Through NUM or physical order, any matching record is accepted.
          if (std::string(index) == "NAME")
            EXPECT_EQ(t.PhysicalRecNo(), first);
          else
            EXPECT_TRUE(matches(t.PhysicalRecNo(), probe, partial, showDeleted));
        }
      }
      // The probes run from -1 to 16 to cover numbers outside the stored range 0..14, which must
      // not be found. The exact position is required only when NUM is the active index.
      for (int probe = -1; probe <= 16; ++probe) {
        int first = 0;
        for (int r : order)
          if (!first && model[size_t(r - 1)].Num == probe) first = r;
        EXPECT_EQ(t.Locate("NUM", TVariant(probe), 0), first != 0) << probe;
        if (first && std::string(index) != "NAME") EXPECT_EQ(model[size_t(t.PhysicalRecNo() - 1)].Num, probe);
        if (first && std::string(index) == "NUM") EXPECT_EQ(t.PhysicalRecNo(), first);
      }
    }
  }
}

// A filter text is set while Filtered stays off. The records with NUM 3..5 are SMITH(3), SM(4) and
// ADAMS(5), visited in NAME key order as 5, 4, 3 and then in reverse by FindLast/FindPrior. Walk
// sees 6 records, because record 7 is deleted.
TEST(DatasetFind, FindNextAppliesTheFilterTextWhenFilteredIsOff) {
  Small s;
  s.Table.SetIndexName("NAME");
  s.Table.Open();
  s.Table.SetFilter("NUM >= 3 AND NUM <= 5");
  ASSERT_FALSE(s.Table.Filtered());
  std::vector<int> found;
  for (bool ok = s.Table.FindFirst(); ok; ok = s.Table.FindNext()) found.push_back(s.Table.PhysicalRecNo());
  EXPECT_EQ(found, (std::vector<int>{5, 4, 3})) << "ADAMS, SM, SMITH in key order";
  EXPECT_EQ(s.Table.PhysicalRecNo(), 3) << "a failed FindNext stays";
  std::vector<int> back;
  for (bool ok = s.Table.FindLast(); ok; ok = s.Table.FindPrior()) back.push_back(s.Table.PhysicalRecNo());
  EXPECT_EQ(back, (std::vector<int>{3, 4, 5}));
  // Browsing still shows every record.
  EXPECT_EQ(test::Walk(s.Table).size(), 6u);
}

// Exact SM puts the cursor on record 4. Two Lookups later, Next must reach SMALL and two Priors
// must reach ADAMS, so both the record and its neighbours in key order are unchanged.
TEST(DatasetLocate, LookupLeavesTheCurrentRecordAndItsNeighbours) {
  Small s;
  s.Table.SetIndexName("NAME");
  s.Table.Open();
  ASSERT_TRUE(s.Table.Locate("NAME", TVariant("SM"), 0));
  EXPECT_EQ(s.Table.Lookup("NAME", TVariant("SNOW"), "NUM").AsInteger(), 1);
  EXPECT_EQ(s.Table.Lookup("NUM", TVariant(6), "NAME").AsString(), "SMALL");
  EXPECT_EQ(s.Table.PhysicalRecNo(), 4);
  s.Table.Next();
  EXPECT_EQ(s.Table.FieldByName("NAME").AsString(), "SMALL") << "the record after SM in key order";
  s.Table.Prior();
  s.Table.Prior();
  EXPECT_EQ(s.Table.FieldByName("NAME").AsString(), "ADAMS");
}

// The macro skips the test when no corpus directory is configured. It expands to a bare if
// statement, so it is used as a statement.
#define SKIP_WITHOUT_CORPUS() \
  if (test::CorpusDir().empty()) GTEST_SKIP() << "corpus absent"

// Index files other programs wrote: every value found through the active
// index is the first of its records in index order (a prefix the first
// record beginning with it), and found again in physical order.
TEST(DatasetLocateCorpus, EveryValueIsFoundThroughTheIndexAndWithout) {
  SKIP_WITHOUT_CORPUS();
  // Companions are the index files copied next to the table in the temporary directory, so that
  // Open finds the named index there.
  struct Case {
    const char* Dir;
    const char* Table;
    const char* Index;
    const char* Field;
    std::vector<const char*> Companions;
  } cases[] = {
      {"mdx7/dbaseplus", "engineer.dbf", "LASTNAME", "LASTNAME", {"engineer.MDX"}},
      {"mdx7/dbaseplus", "engineer.dbf", "ENGINEER_NO", "ENGINEER_NO", {"engineer.MDX"}},
      {"ndx/dbd-xbase", "ndx-char.dbf", "ndx-char.ndx", "V1", {"ndx-char.ndx"}},
      {"mdx/step7/YDBs/18761", "SYMLIST.DBF", "__SKZ", "_SKZ", {"SYMLIST.MDX"}},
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
    std::vector<std::pair<TVariant, int>> walked;
    // walked pairs each value with its record number in index order, and it serves as the expected
    // answer for every search below.
    for (t.First(); !t.Eof(); t.Next()) walked.push_back({t.FieldByName(c.Field).Value(), t.PhysicalRecNo()});
    ASSERT_FALSE(walked.empty());
    // For each value, the expected record is the first walked record holding an equal value, so
    // duplicates must resolve to their earliest index position.
    for (const auto& [value, recNo] : walked) {
      int first = 0;
      for (const auto& w : walked)
        if (!first && w.first == value) first = w.second;
      EXPECT_TRUE(t.Locate(c.Field, value, 0)) << value.AsString();
      EXPECT_EQ(t.PhysicalRecNo(), first);
      // Only string values longer than one character get a partial search. Their first character
      // is the prefix, and rfind(prefix, 0) == 0 picks the first walked value starting with it.
      if (value.VarType() == varString && value.AsString().size() > 1) {
        const std::string prefix = value.AsString().substr(0, 1);
        int firstPrefixed = 0;
        for (const auto& w : walked)
          if (!firstPrefixed && w.first.AsString().rfind(prefix, 0) == 0) firstPrefixed = w.second;
        EXPECT_TRUE(t.Locate(c.Field, TVariant(prefix), loPartialKey));
        EXPECT_EQ(t.PhysicalRecNo(), firstPrefixed);
      }
    }
    // In physical order any record holding the value may be found, so only the field's value is
    // compared, not the record number.
    t.SetIndexName("");
    for (const auto& [value, recNo] : walked) {
      EXPECT_TRUE(t.Locate(c.Field, value, 0));
      EXPECT_EQ(t.FieldByName(c.Field).Value(), value);
    }
  }
}

}  // namespace
}  // namespace quire
