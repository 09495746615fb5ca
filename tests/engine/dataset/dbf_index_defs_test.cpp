// Index definitions and the dataset's index file calls: definitions found
// in the production index while open, lookups by name and expression,
// opening and closing index files, and AddIndex/DeleteIndex around the
// table level's builder (the real one, and a stand-in that writes fixed
// files): the active
// index, its range and the record shown survive, or the dataset falls back
// to physical order on the same record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dataset_index_fixture.h"
#include "engine/index/index_check.h"
#include "platform/format.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::Walk;

// A 30-record table with a production index over it: NAME is one letter, 'A' + (i*7)%26, so record
// i and record i+26 share a letter (i=0 and i=26 both give 'A'), while NUM = (i*11)%30 takes each
// of 0..29 exactly once (i=1 gives 11).
struct Indexed {
  test::TempDir Dir;
  fs::path Path = Dir / "t.dbf";
  TDbaseTable Table;
  Indexed() {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({TVariant(std::string(1, char('A' + (i * 7) % 26))), TVariant((i * 11) % 30)});
    test::MakeTable(Path, 4, 0x57, {{"NAME", 'C', 4}, {"NUM", 'N', 4}}, rows);
    // BYNUM is declared over lowercase "num" and descending; the lookup by " NUM " later finds it
    // only because expression lookups ignore case and surrounding blanks.
    test::MakeProductionIndex(Path, {{"NAME", "NAME", 'C', 4}, {"BYNUM", "num", 'N', 12, true}});
    Table.SetTableName(Path.string());
    // The dataset stays closed here; tests that build indexes make it writable first, and the
    // read-only test relies on this setting.
    Table.SetReadOnly(true);
  }
};

// Puts the builder back however the test ends.
struct HookGuard {
  TDbaseIndexHook Create = DbaseCreateIndex, Delete = DbaseDeleteIndex;
  ~HookGuard() {
    DbaseCreateIndex = Create;
    DbaseDeleteIndex = Delete;
  }
};

// File names are trimmed and uppercased and expressions only trimmed; lookups by name or field
// ignore case and blanks, and "PEOPLE" does not match "PEOPLE.NDX".
TEST(IndexDefs, NamesAndExpressionsAreTrimmedAndLookupsIgnoreCase) {
  TDbaseIndexDefs defs(nullptr);
  TDbaseIndexDef* d = defs.Add();
  d->SetIndexFile("  people.ndx ");
  d->SetSortField(" last + first ");
  d->SetOptions(ixUnique | ixDescending);
  EXPECT_EQ(d->Name(), "PEOPLE.NDX");
  EXPECT_EQ(d->Expression(), "last + first");
  EXPECT_FALSE(d->Temporary());
  EXPECT_EQ(defs.GetIndexByName("People.Ndx"), d);
  EXPECT_EQ(defs.GetIndexByField("  LAST + FIRST"), d);
  EXPECT_EQ(defs.GetIndexByField("   "), nullptr);
  EXPECT_EQ(defs.GetIndexByName("PEOPLE"), nullptr);
  TDbaseIndexDef* copy = defs.Add();
  d->SetTemporary(true);
  // Assign copies the name and options but not the temporary flag, so RemoveTemporary drops the
  // original d and keeps the copy.
  copy->Assign(*d);
  EXPECT_EQ(copy->Name(), "PEOPLE.NDX");
  EXPECT_EQ(copy->Options(), TIndexOptions(ixUnique | ixDescending));
  EXPECT_FALSE(copy->Temporary());
  defs.RemoveTemporary();
  ASSERT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs.Items(0), copy);
}

// Opening adds the production tags as temporary definitions behind the declared one; closing
// removes them again.
TEST(IndexDefs, ProductionTagsAreTemporaryDefinitionsWhileOpen) {
  Indexed t;
  TDbaseIndexDef* declared = t.Table.IndexDefs().Add();
  declared->SetName("BYNAME");
  declared->SetExpression("NAME");
  t.Table.Open();
  TDbaseIndexDef* name = t.Table.IndexDefs().GetIndexByName("name");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->Temporary());
  TDbaseIndexDef* byNum = t.Table.IndexDefs().GetIndexByField(" NUM ");
  ASSERT_NE(byNum, nullptr);
  EXPECT_EQ(byNum->Name(), "BYNUM");
  EXPECT_EQ(byNum->Options() & ixDescending, TIndexOptions(ixDescending));
  // Both BYNAME and the production tag NAME have expression NAME; the lookup returns whichever
  // comes first in the list.
  EXPECT_EQ(t.Table.IndexDefs().GetIndexByField("NAME"), declared) << "declared first";
  TStrings names;
  t.Table.GetIndexNames(names);
  // Tag names come back in the production index's order, each ended by CRLF.
  EXPECT_EQ(names.Text(), "NAME\r\nBYNUM\r\n");
  t.Table.Close();
  ASSERT_EQ(t.Table.IndexDefs().Count(), 1);
  EXPECT_EQ(t.Table.IndexDefs().Items(0), declared);
}

// The fixture never opens the table, so every call below must throw EDatabaseError with exactly
// this message.
TEST(IndexDefs, IndexCallsOnAClosedDatasetAreRefused) {
  Indexed t;
  TStrings s;
  const std::string closed = "Cannot perform this operation on a closed dataset";
  auto refused = [&](const std::function<void()>& Call) {
    try {
      Call();
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), closed);
    }
  };
  // Each call is wrapped so a call that returns normally is reported as a failure, not silently
  // accepted.
  refused([&] { t.Table.AddIndex("X", "NAME", 0); });
  refused([&] { t.Table.DeleteIndex("NAME"); });
  refused([&] { t.Table.OpenIndexFile("x.ndx"); });
  refused([&] { t.Table.CloseIndexFile("x.ndx"); });
  refused([&] { t.Table.GetIndexNames(s); });
  refused([&] { t.Table.GetAllIndexFiles(s); });
}

TEST(IndexDefs, IndexFilesOpenedAndClosedByName) {
  Indexed t;
  // An N key in a single-index file is a double, hence a key length of 8.
  test::MakeNdx(t.Path, t.Dir / "Num.ndx", {"NUM", "NUM", 'N', 8});
  std::ofstream(t.Dir / "other.NDX") << "";
  std::ofstream(t.Dir / "notes.txt") << "";
  t.Table.Open();
  TStrings files;
  t.Table.GetAllIndexFiles(files);
  // Only the two single-index files are listed, each with its own case; t.mdx and notes.txt are
  // not.
  EXPECT_EQ(files.Text(), "Num.ndx\r\nother.NDX\r\n");

  t.Table.OpenIndexFile("Num.ndx");
  // The definition for an opened file is named by the file name uppercased.
  ASSERT_NE(t.Table.IndexDefs().GetIndexByName("NUM.NDX"), nullptr);
  t.Table.SetIndexName("Num.ndx");
  t.Table.SetRange(TVariant(5), TVariant(12));
  t.Table.First();
  t.Table.Next();
  const int on = t.Table.PhysicalRecNo();
  // Walk leaves the cursor at Eof, so the next two lines go back to the same second record before
  // the file is closed.
  const std::vector<int> ranged = Walk(t.Table);
  EXPECT_FALSE(ranged.empty());
  t.Table.First();
  t.Table.Next();
  // Closing the active index's file: physical order, on the same record.
  t.Table.CloseIndexFile("num.ndx");
  EXPECT_EQ(t.Table.IndexName(), "");
  EXPECT_EQ(t.Table.PhysicalRecNo(), on);
  EXPECT_EQ(t.Table.IndexDefs().GetIndexByName("NUM.NDX"), nullptr);
  // With the range gone along with the index, the walk sees all 30 records.
  EXPECT_EQ(Walk(t.Table).size(), 30u);
  EXPECT_ANY_THROW(t.Table.OpenIndexFile("missing.ndx"));
}

// The real builder behind AddIndex, DeleteIndex and the rewrites: the files
// it writes pass the check, the new tag walks in key order, and the active
// index, its range and the record shown come back after every call.  Calls
// the builder refuses change nothing.
TEST(IndexDefs, IndexesAreBuiltDroppedAndRewrittenByTheBuilder) {
  // Uses the real builder, so the dataset must be writable.
  Indexed t;
  t.Table.SetReadOnly(false);
  t.Table.SetIndexName("NAME");
  t.Table.Open();
  t.Table.SetRange(TVariant("C"), TVariant("M"));
  t.Table.Next();
  const int on = t.Table.PhysicalRecNo();
  const std::vector<int> ranged = Walk(t.Table);
  // Each check ends by moving back to the second record of the range, so the next call starts from
  // the same position as the first.
  auto kept = [&](const std::string& What) {
    SCOPED_TRACE(What);
    EXPECT_EQ(t.Table.IndexName(), "NAME");
    EXPECT_EQ(t.Table.PhysicalRecNo(), on);
    EXPECT_TRUE(t.Table.RangeActive());
    EXPECT_EQ(Walk(t.Table), ranged);
    t.Table.First();
    t.Table.Next();
  };
  auto sound = [&](const fs::path& File) {
    std::vector<std::string> problems;
    CheckIndexFile(*t.Table.DbfFile(), File.string(), problems);
    EXPECT_TRUE(problems.empty()) << File << ": " << (problems.empty() ? "" : problems.front());
  };
  t.Table.First();
  t.Table.Next();

  // A plain tag name goes into the production index t.mdx; a name ending in .ndx makes its own
  // file.
  t.Table.AddIndex("BYNAMENUM", "NAME + STR(NUM, 4)", 0);
  kept("new tag");
  t.Table.AddIndex("num.ndx", "NUM", ixDescending);
  kept("new index file");
  sound(t.Dir / "t.mdx");
  sound(t.Dir / "num.ndx");
  ASSERT_NE(t.Table.IndexDefs().GetIndexByName("BYNAMENUM"), nullptr);

  // Refusals: a distinct tag over duplicate names, an expression that does
  // not compile, an unknown tag to drop.
  EXPECT_THROW(t.Table.AddIndex("ONENAME", "NAME", ixPrimary), EDbaseError);
  EXPECT_ANY_THROW(t.Table.AddIndex("BAD", "NAME +", 0));
  EXPECT_THROW(t.Table.DeleteIndex("NOSUCH"), EDbaseError);
  kept("after refusals");
  EXPECT_EQ(t.Table.IndexDefs().GetIndexByName("ONENAME"), nullptr);
  sound(t.Dir / "t.mdx");

  t.Table.RegenerateIndexes();
  kept("regenerate");
  t.Table.RepageIndexFile("t.mdx");
  kept("repage");
  t.Table.CompactIndexFile("NAME");
  kept("compact");
  sound(t.Dir / "t.mdx");

  t.Table.SetIndexName("BYNAMENUM");
  std::vector<std::string> keys;
  for (t.Table.First(); !t.Table.Eof(); t.Table.Next())
    keys.push_back(t.Table.FieldByName("NAME").AsString() + "/" + t.Table.FieldByName("NUM").AsString());
  EXPECT_EQ(keys.size(), 30u);
  // Only the name part is compared: the key holds STR(NUM, 4), e.g. "   2" before "  11", while
  // the plain text "11" would sort before "2".
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& A, const std::string& B) {
    return A.substr(0, A.find('/')) < B.substr(0, B.find('/'));
  }));
  t.Table.SetIndexName("num.ndx");
  std::vector<int> nums;
  for (t.Table.First(); !t.Table.Eof(); t.Table.Next()) nums.push_back(static_cast<int>(t.Table.FieldByName("NUM").AsInteger()));
  // Ascending over reverse iterators means the forward order is descending.
  EXPECT_TRUE(std::is_sorted(nums.rbegin(), nums.rend())) << "descending";

  t.Table.DeleteIndex("BYNAMENUM");
  t.Table.DeleteIndex("num.ndx");
  // Dropping a single-index file removes it from disk.
  EXPECT_FALSE(fs::exists(t.Dir / "num.ndx"));
  EXPECT_EQ(t.Table.IndexDefs().GetIndexByName("BYNAMENUM"), nullptr);
  sound(t.Dir / "t.mdx");
}

// Packing and emptying rebuild the index files inside their swap; the
// dataset reads the new files afterwards (never the replaced ones) and keeps
// its active index and range.
TEST(IndexDefs, PackAndEmptyTableKeepTheActiveIndexOnTheNewFiles) {
  test::TempDir dir;
  const fs::path path = dir / "p.dbf";
  std::vector<std::vector<TVariant>> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({TVariant(std::string(1, char('A' + (i * 7) % 26))), TVariant(i)});
  // NUM is the record's own index here, and records 2, 5 and 9 are flagged deleted before any
  // index exists.
  test::MakeTable(path, 4, 0x57, {{"NAME", 'C', 4}, {"NUM", 'N', 4}}, rows, {2, 5, 9});
  TDbaseTable table;
  table.SetTableName(path.string());
  // Exclusive use is needed for building, packing and emptying.
  table.SetExclusive(true);
  table.Open();
  table.AddIndex("NAME", "NAME", 0);
  table.AddIndex("num.ndx", "NUM", 0);
  table.SetIndexName("NAME");
  table.SetRange(TVariant("C"), TVariant("M"));
  std::vector<std::string> before;
  for (table.First(); !table.Eof(); table.Next())
    if (!table.IsDeleted()) before.push_back(table.FieldByName("NAME").AsString() + table.FieldByName("NUM").AsString());
  ASSERT_FALSE(before.empty());
  // PackTable returns how many records it removed: the three flagged ones.
  EXPECT_EQ(table.PackTable(), 3);
  EXPECT_EQ(table.IndexName(), "NAME");
  EXPECT_TRUE(table.RangeActive());
  std::vector<std::string> after;
  for (table.First(); !table.Eof(); table.Next())
    after.push_back(table.FieldByName("NAME").AsString() + table.FieldByName("NUM").AsString());
  EXPECT_EQ(after, before) << "the walk reads the rebuilt index over the packed records";
  for (const char* f : {"p.mdx", "num.ndx"}) {
    std::vector<std::string> problems;
    CheckIndexFile(*table.DbfFile(), (dir / f).string(), problems);
    EXPECT_TRUE(problems.empty()) << f << ": " << (problems.empty() ? "" : problems.front());
  }
  // Emptying keeps the active index; both the tag and the single-index file now walk as empty.
  table.EmptyTable();
  EXPECT_EQ(table.IndexName(), "NAME");
  table.First();
  EXPECT_TRUE(table.Eof());
  table.SetIndexName("num.ndx");
  table.First();
  EXPECT_TRUE(table.Eof());
}

// A read-only dataset cannot have the table to itself: building is refused
// and nothing changes.
TEST(IndexDefs, ReadOnlyDatasetsRefuseBuildingAndChangeNothing) {
  Indexed t;
  t.Table.SetIndexName("NAME");
  t.Table.Open();
  t.Table.SetRange(TVariant("C"), TVariant("M"));
  t.Table.Next();
  const int on = t.Table.PhysicalRecNo();
  const std::vector<int> ranged = Walk(t.Table);
  // The file size shows whether anything was written to t.mdx.
  const auto before = fs::file_size(t.Dir / "t.mdx");
  t.Table.First();
  t.Table.Next();
  EXPECT_ANY_THROW(t.Table.AddIndex("CITY", "NAME + STR(NUM)", 0));
  EXPECT_ANY_THROW(t.Table.DeleteIndex("BYNUM"));
  EXPECT_EQ(t.Table.IndexName(), "NAME");
  EXPECT_EQ(t.Table.PhysicalRecNo(), on);
  EXPECT_EQ(Walk(t.Table), ranged);
  EXPECT_EQ(fs::file_size(t.Dir / "t.mdx"), before);
  EXPECT_NE(t.Table.IndexDefs().GetIndexByName("BYNUM"), nullptr);
}

TEST(IndexDefs, AddAndDeleteIndexKeepTheActiveIndexRangeAndRecord) {
  Indexed t;
  HookGuard guard;
  std::vector<std::string> calls;
  // The stand-in builder rewrites the production index with the tags asked for.
  std::vector<test::TagDecl> tags = {{"NAME", "NAME", 'C', 4}, {"BYNUM", "NUM", 'N', 12, true}};
  DbaseCreateIndex = [&](TDbaseFile&, const TDbaseIndexRequest& R) {
    calls.push_back("create " + R.TagName + " " + R.Expression + " " + fs::path(R.FileName).filename().string());
    if (fs::path(R.FileName).extension() == ".ndx")
      test::MakeNdx(t.Path, R.FileName, {R.TagName, R.Expression, 'N', 8});
    else {
      // A tag request appends to the kept list and rewrites the whole production index, so earlier
      // tags stay.
      tags.push_back({R.TagName, R.Expression, 'N', 12});
      test::MakeProductionIndex(t.Path, tags);
    }
  };
  DbaseDeleteIndex = [&](TDbaseFile&, const TDbaseIndexRequest& R) {
    calls.push_back("delete " + R.TagName);
    // Dropping a tag rewrites the production index without it, leaving the other tags.
    tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const test::TagDecl& s) { return s.Name == R.TagName; }),
               tags.end());
    test::MakeProductionIndex(t.Path, tags);
  };
  t.Table.SetIndexName("NAME");
  t.Table.Open();
  t.Table.SetRange(TVariant("C"), TVariant("M"));
  t.Table.Next();
  const int on = t.Table.PhysicalRecNo();
  const std::vector<int> ranged = Walk(t.Table);
  t.Table.First();
  t.Table.Next();

  t.Table.AddIndex("NUMUP", "NUM", ixUnique);
  t.Table.AddIndex("up.ndx", "NUM", 0);
  // For a single-index file the request's tag name is the file name uppercased without its
  // extension, and its file name is the file itself; a tag request names t.mdx.
  EXPECT_EQ(calls, (std::vector<std::string>{"create NUMUP NUM t.mdx", "create UP NUM up.ndx"}));
  EXPECT_EQ(t.Table.IndexName(), "NAME");
  EXPECT_EQ(t.Table.PhysicalRecNo(), on);
  // The reopened index is walked within the same range as before the calls.
  EXPECT_EQ(Walk(t.Table), ranged) << "the range is set again on the reopened index";
  ASSERT_NE(t.Table.IndexDefs().GetIndexByName("NUMUP"), nullptr);
  ASSERT_NE(t.Table.IndexDefs().GetIndexByName("UP.NDX"), nullptr);
  t.Table.SetIndexName("NUMUP");
  std::vector<int> nums;
  for (t.Table.First(); !t.Table.Eof(); t.Table.Next()) nums.push_back(static_cast<int>(t.Table.FieldByName("NUM").AsInteger()));
  EXPECT_TRUE(std::is_sorted(nums.begin(), nums.end()));

  // Deleting the active index: physical order, on the same record.
  t.Table.SetIndexName("NAME");
  t.Table.First();
  t.Table.Next();
  const int second = t.Table.PhysicalRecNo();
  // Names are matched without regard to case.
  t.Table.DeleteIndex("name");
  EXPECT_EQ(calls.back(), "delete NAME");
  EXPECT_EQ(t.Table.IndexName(), "");
  EXPECT_EQ(t.Table.PhysicalRecNo(), second);
  EXPECT_EQ(t.Table.IndexDefs().GetIndexByName("NAME"), nullptr);
  // The dropped tag can no longer be made active.
  EXPECT_ANY_THROW(t.Table.SetIndexName("NAME"));
  // Deleting another index of the active index's file keeps the active one.
  t.Table.SetIndexName("NUMUP");
  t.Table.SetRange(TVariant(3), TVariant(9));
  const std::vector<int> numRange = Walk(t.Table);
  // BYNUM lives in the same t.mdx as NUMUP, so the rewrite reopens that file, yet NUMUP stays
  // active with its range.
  t.Table.DeleteIndex("BYNUM");
  EXPECT_EQ(t.Table.IndexName(), "NUMUP");
  EXPECT_EQ(Walk(t.Table), numRange);
}

TEST(IndexDefs, RewrittenIndexFilesGiveBackTheActiveIndexRangeAndRecord) {
  Indexed t;
  HookGuard guard;
  int rewrites = 0;
  // The stand-in writes the production index again with other page
  // boundaries, as a repage, compaction or regeneration would.
  auto rewrite = [&](TDbaseFile&, const TDbaseIndexRequest& R) {
    ++rewrites;
    // Regeneration passes no file name; repage and compaction name t.mdx.
    EXPECT_TRUE(R.FileName.empty() || fs::path(R.FileName).filename() == "t.mdx") << R.FileName;
    // NAME's page size grows with each call (3, 4, then 5 entries) and BYNUM's is 5 against the
    // original 3, so every rewrite changes some page boundaries.
    test::MakeProductionIndex(t.Path, {{"NAME", "NAME", 'C', 4, false, "", 2 + rewrites},
                                       {"BYNUM", "NUM", 'N', 12, true, "", 5}});
  };
  DbaseRegenerateIndexes = rewrite;
  DbaseRepageIndex = rewrite;
  DbaseCompactIndex = rewrite;
  t.Table.SetIndexName("NAME");
  t.Table.Open();
  t.Table.SetRange(TVariant("C"), TVariant("M"));
  t.Table.Next();
  // Two steps from the first record: the third record in the range is the one that must come back.
  t.Table.Next();
  const int on = t.Table.PhysicalRecNo();
  const std::vector<int> ranged = Walk(t.Table);
  auto check = [&](const char* What) {
    SCOPED_TRACE(What);
    EXPECT_EQ(t.Table.IndexName(), "NAME");
    EXPECT_EQ(t.Table.PhysicalRecNo(), on);
    EXPECT_TRUE(t.Table.RangeActive());
    EXPECT_EQ(Walk(t.Table), ranged);
    t.Table.First();
    t.Table.Next();
    t.Table.Next();
  };
  t.Table.First();
  t.Table.Next();
  t.Table.Next();
  t.Table.RegenerateIndexes();
  check("regenerate");
  t.Table.RepageIndexFile("t.mdx");
  check("repage");
  t.Table.CompactIndexFile("NAME");
  // A tag name given to CompactIndexFile resolves to the production index that holds it.
  check("compact through a tag name: the production index");
  EXPECT_EQ(rewrites, 3);
  t.Table.Close();
  // On a closed dataset the call neither throws nor reaches the hook, so the count stays at 3.
  t.Table.RepageIndexFile("t.mdx");
  EXPECT_EQ(rewrites, 3) << "nothing while closed";
}

}  // namespace
}  // namespace quire
