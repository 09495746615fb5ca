// Master/detail against a model of the detail's records by key: the detail
// shows exactly the current master's rows as the master moves, is edited,
// grows and shrinks, also when another process changes the master; detail
// keys shorter and longer than the master's, integer and date keys, two code
// pages; and nothing at all when there is no master record to follow.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dataset_index_fixture.h"
#include "engine/dataset/dbf_master_link.h"
#include "platform/data_link.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::Walk;

// Removes trailing spaces only, so a key read back at its field's full width compares equal to the
// unpadded keys the model holds. Leading spaces stay.
std::string Trim(std::string S) {
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

struct Link {
  test::TempDir Dir;
  // Members are built in declaration order, so Dir has to come before the two paths built from it.
  fs::path MasterPath = Dir / "cust.dbf";
  fs::path DetailPath = Dir / "orders.dbf";
  // Deleted records are actually stored as "\x01" (see the detail loop). No master key holds that
  // byte, so Model never lists a deleted record.
  std::vector<std::string> DetailKeys;  // by record number - 1; "" for deleted
  TDbaseTable Master, Detail;
  TDataSource Source;

  // Master keys C(6); detail keys C(DetailLen).
  Link(int DetailLen, const std::vector<std::string>& MasterKeys, uint8_t MasterLang = 0x57,
       uint8_t DetailLang = 0x57, unsigned Seed = 3) {
    // One master record per key, in the order given: level 4, language byte MasterLang, and a
    // single CUSTNO C(6) field. The callers' lists may hold the empty key.
    std::vector<std::vector<TVariant>> masters;
    for (const std::string& k : MasterKeys) masters.push_back({TVariant(k)});
    test::MakeTable(MasterPath, 4, MasterLang, {{"CUSTNO", 'C', 6}}, masters);

    // Several pool keys are prefixes of others ("C1", "C10", "C100", "C1000"), so a range that
    // matched on a prefix would show another key's rows. "C4" is absent from every master list
    // until a test appends it.
    const std::vector<std::string> pool = {"C1", "C2", "C10", "C100", "C1000", "M\xDCLLER", "C4"};
    // std::mt19937 gives the same sequence for the same seed, so the 120 detail records and their
    // deletions are identical on every run.
    std::mt19937 rng(Seed);
    std::vector<std::vector<TVariant>> details;
    std::vector<int> deleted;
    for (int i = 0; i < 120; ++i) {
      // Keys longer than the detail field are cut. With DetailLen 4, "C1000" becomes "C100", and
      // the model then counts those records under "C100".
      std::string k = pool[rng() % pool.size()];
      if (static_cast<int>(k.size()) > DetailLen) k = k.substr(0, static_cast<size_t>(DetailLen));
      // ITEM holds the record number, i + 1.
      details.push_back({TVariant(k), TVariant(i + 1)});
      // About one record in nine is deleted. The list of record numbers goes to MakeTable below.
      const bool dead = rng() % 9 == 0;
      if (dead) deleted.push_back(i + 1);
      DetailKeys.push_back(dead ? std::string("\x01") : k);
    }
    test::MakeTable(DetailPath, 4, DetailLang, {{"CUSTNO", 'C', DetailLen}, {"ITEM", 'N', 5}}, details, deleted);
    // The CUSTNO index tag has the detail key's width. The link uses it to find a master's rows; a
    // detail with no index name is not restricted.
    test::MakeProductionIndex(DetailPath, {{"CUSTNO", "CUSTNO", 'C', DetailLen}});

    Master.SetTableName(MasterPath.string());
    Detail.SetTableName(DetailPath.string());
    // The link is fully configured before either table opens, so the detail opens already ranged
    // to the master's first record.
    Detail.SetReadOnly(true);
    Source.SetDataSet(&Master);
    Detail.SetMasterSource(&Source);
    Detail.SetMasterFields("CUSTNO");
    Detail.SetIndexName("CUSTNO");
    Master.Open();
    Detail.Open();
  }

  // The detail's rows for a master key, in index order (equal keys by
  // record number).
  std::vector<int> Model(const std::string& Key) const {
    std::vector<int> out;
    for (size_t i = 0; i < DetailKeys.size(); ++i)
      if (DetailKeys[i] == Key) out.push_back(static_cast<int>(i + 1));
    return out;
  }
  // The detail's records as test::Walk visits them, for comparison with Model.
  std::vector<int> Shown() { return Walk(Detail); }
  std::string MasterKey() { return Trim(Master.FieldByName("CUSTNO").AsString()); }
};

// "C3" has no details, "C10000" is longer than every pool key, and the empty key matches no
// detail. Each master record is checked against each of the three detail widths.
TEST(MasterDetail, FollowsTheMasterWithShorterLongerAndEqualDetailKeys) {
  const std::vector<std::string> masters = {"C1", "C2", "C3", "C10", "C100", "C1000", "C10000", ""};
  for (int detailLen : {4, 6, 8}) {
    SCOPED_TRACE("detail key length " + std::to_string(detailLen));
    Link l(detailLen, masters);
    for (l.Master.First(); !l.Master.Eof(); l.Master.Next()) {
      const std::string key = l.MasterKey();
      SCOPED_TRACE("master " + key);
      // A master key longer than the detail's keys equals none of them:
      // "C1000" never shows the rows of "C100".
      const std::vector<int> want =
          static_cast<int>(key.size()) > detailLen ? std::vector<int>{} : l.Model(key);
      EXPECT_EQ(l.Shown(), want);
      // An empty detail must report both ends at once, not sit on a stale record.
      if (want.empty()) EXPECT_TRUE(l.Detail.Eof() && l.Detail.Bof());
    }
  }
}

TEST(MasterDetail, NoMasterRecordShowsNoDetailsAndClosingTheMasterShowsAll) {
  Link l(6, {"C1", "C2", "C10"});
  // Counts live records only, so "all" is what an unrestricted detail shows.
  const size_t all = static_cast<size_t>(std::count_if(l.DetailKeys.begin(), l.DetailKeys.end(),
                                                      [](const std::string& k) { return k != "\x01"; }));
  l.Master.First();
  EXPECT_EQ(l.Shown(), l.Model("C1"));
  l.Master.SetFilter("CUSTNO = 'C2'");
  l.Master.SetFiltered(true);
  EXPECT_EQ(l.Shown(), l.Model("C2"));
  // This filter leaves the master with no records. The detail then shows nothing, unlike a closed
  // master (below), which lifts the restriction.
  l.Master.SetFilter("CUSTNO = 'ZZ'");
  EXPECT_TRUE(l.Master.IsEmpty());
  EXPECT_TRUE(l.Shown().empty()) << "a detail of no master is empty";
  // Unfiltering keeps the master on some record, so the expectation reads the key back instead of
  // assuming one.
  l.Master.SetFiltered(false);
  EXPECT_EQ(l.Shown(), l.Model(l.MasterKey()));

  // A closed master lifts the restriction, and reopening lands on the first record again.
  l.Master.Close();
  EXPECT_EQ(l.Shown().size(), all);
  l.Master.Open();
  EXPECT_EQ(l.Shown(), l.Model("C1"));

  // A detail without an index is not restricted.
  l.Detail.SetIndexName("");
  EXPECT_EQ(l.Shown().size(), all);
  l.Detail.SetIndexName("CUSTNO");
  EXPECT_EQ(l.Shown(), l.Model("C1"));

  // An expression that does not compile: the error, and nothing shown.
  EXPECT_ANY_THROW(l.Detail.SetMasterFields("NOSUCHFIELD"));
  EXPECT_TRUE(l.Shown().empty());
  l.Detail.SetMasterFields("CUSTNO");
  EXPECT_EQ(l.Shown(), l.Model("C1"));
  // No MasterFields: no restriction.
  l.Detail.SetMasterFields("");
  EXPECT_EQ(l.Shown().size(), all);
  l.Detail.SetMasterFields("CUSTNO");
  EXPECT_EQ(l.Shown(), l.Model("C1"));
}

TEST(MasterDetail, SameMasterFieldsDoNothingAndCircularLinksAreRefused) {
  Link l(6, {"C1", "C2"});
  // Moving off the first row puts the cursor somewhere that a re-range would change.
  l.Detail.First();
  l.Detail.Next();
  const int on = l.Detail.PhysicalRecNo();
  l.Detail.SetMasterFields("CUSTNO");
  EXPECT_EQ(l.Detail.PhysicalRecNo(), on) << "no re-range";

  TDataSource detailSource;
  // If Master followed detailSource, the link would run Master to Detail and back to Master.
  detailSource.SetDataSet(&l.Detail);
  try {
    l.Master.SetMasterSource(&detailSource);
    FAIL() << "a cycle was accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
  // A detail following its own dataset is refused too. The checks below confirm the refusals left
  // the existing link in place.
  EXPECT_THROW(l.Detail.SetMasterSource(&detailSource), EDatabaseError);
  EXPECT_EQ(l.Detail.MasterSource(), &l.Source);
  EXPECT_EQ(l.Detail.DataSource(), &l.Source);
}

TEST(MasterDetail, MasterEditedInsertedAndDeleted) {
  Link l(6, {"C1", "C2", "C10"});
  l.Master.First();
  // Editing the key field moves the detail while the record is still unposted.
  l.Master.Edit();
  l.Master.FieldByName("CUSTNO").SetAsString("C10");
  EXPECT_EQ(l.Shown(), l.Model("C10")) << "the edited key is followed before the post";
  l.Master.Post();
  EXPECT_EQ(l.Shown(), l.Model("C10"));
  // The appended master key "C4" has detail rows in the pool. After the post the master stays on
  // the new record.
  l.Master.Append();
  l.Master.FieldByName("CUSTNO").SetAsString("C4");
  l.Master.Post();
  EXPECT_EQ(l.MasterKey(), "C4");
  EXPECT_EQ(l.Shown(), l.Model("C4"));
  l.Master.First();
  l.Master.Next();  // C2
  // Deleting "C2" moves the master to the next record, "C10", and the detail follows.
  l.Master.Delete();
  EXPECT_EQ(l.MasterKey(), "C10");
  EXPECT_EQ(l.Shown(), l.Model("C10"));
  l.Master.Edit();
  l.Master.FieldByName("CUSTNO").SetAsString("C2");
  // The cancel restores "C10", so the detail must drop the "C2" range it may have shown during the
  // edit.
  l.Master.Cancel();
  EXPECT_EQ(l.Shown(), l.Model("C10")) << "a cancelled edit shows the record as it is";
}

TEST(MasterDetail, RegeneratingTheDetailsIndexKeepsTheMastersRange) {
  Link l(6, {"C1", "C2"});
  // DbaseRegenerateIndexes is a global hook. It is restored on both the throwing and the normal
  // path, so later tests see the original.
  const TDbaseIndexHook saved = DbaseRegenerateIndexes;
  DbaseRegenerateIndexes = [&](TDbaseFile&, const TDbaseIndexRequest&) {
    // The replacement hook rebuilds the CUSTNO tag with a different set of arguments.
    test::MakeProductionIndex(l.DetailPath, {{"CUSTNO", "CUSTNO", 'C', 6, false, "", 5}});
  };
  l.Master.Last();
  ASSERT_EQ(l.Shown(), l.Model("C2"));
  try {
    l.Detail.RegenerateIndexes();
  } catch (...) {
    DbaseRegenerateIndexes = saved;
    throw;
  }
  DbaseRegenerateIndexes = saved;
  // After the index is replaced underneath it, the detail still shows only the current master's
  // rows.
  EXPECT_EQ(l.Shown(), l.Model("C2")) << "never every master's rows";
  l.Master.First();
  EXPECT_EQ(l.Shown(), l.Model("C1"));
}

TEST(MasterDetail, AnotherProcessEditsTheMasterAndRefreshBringsItToTheDetail) {
  Link l(6, {"C1", "C2"});
  l.Master.First();
  ASSERT_EQ(l.Shown(), l.Model("C1"));
  // The child edits the master file through its own table object. It exits 0 only if every step
  // succeeded and 1 on any exception.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      TDbaseTable other;
      other.SetTableName(l.MasterPath.string());
      other.Open();
      other.First();
      other.Edit();
      other.FieldByName("CUSTNO").SetAsString("C10");
      other.Post();
      other.Close();
      status = 0;
    } catch (...) {
    }
    // _exit ends the child without running atexit handlers or the test framework's teardown.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's master sees the child's edit only after Refresh, and the detail follows the
  // refreshed key.
  l.Master.Refresh();
  EXPECT_EQ(l.MasterKey(), "C10");
  EXPECT_EQ(l.Shown(), l.Model("C10"));
}

TEST(MasterDetail, TextKeysTravelBetweenCodePagesThroughTheAnsiPage) {
  // The master in code page 437, the detail in 1252: "MÜLLER" is stored as
  // different bytes on each side.  The detail opens on it: its first range
  // is translated already.
  Link l(6, {"M\xDCLLER", "C1"}, 0x01, 0x57);
  // Guards against a vacuous pass: with seed 3 the pool must have produced at least one such
  // detail row.
  ASSERT_FALSE(l.Model("M\xDCLLER").empty());
  EXPECT_EQ(l.Master.FieldByName("CUSTNO").AsString(), "M\xDCLLER");
  EXPECT_EQ(l.Shown(), l.Model("M\xDCLLER"));
  // The link reports that it translates master keys into the detail's code page.
  EXPECT_TRUE(l.Detail.MasterLink().KeyTranslation());
  l.Master.Last();
  EXPECT_EQ(l.Shown(), l.Model("C1"));
  l.Master.First();
  EXPECT_EQ(l.Shown(), l.Model("M\xDCLLER"));
}

// A bare holder for the integer and date cases, each of which wires its own tables. Dir comes
// first so it is built before the paths are taken from it.
struct Keyed {
  test::TempDir Dir;
  TDbaseTable Master, Detail;
  TDataSource Source;
};

// Integer keys (level 7, dBase 7 index) and date keys: the master's value
// becomes the detail key's stored form; a value of another kind, or a
// fraction for an integer key, equals no key.
TEST(MasterDetail, IntegerAndDateKeys) {
  {
    Keyed k;
    test::MakeTable(k.Dir / "m.dbf", 7, 0, {{"ID", 'I', 4}, {"RATE", 'N', 6, 1}},
                    {{TVariant(1), TVariant(1.0)}, {TVariant(2), TVariant(2.5)}, {TVariant(3), TVariant(3.0)}});
    std::vector<std::vector<TVariant>> rows;
    std::map<int, std::vector<int>> model;
    for (int i = 0; i < 40; ++i) {
      // (i * 7) % 4 cycles 0, 3, 2, 1, so each id gets 10 of the 40 records. Id 0 has no master
      // record.
      const int id = (i * 7) % 4;
      rows.push_back({TVariant(id)});
      model[id].push_back(i + 1);
    }
    test::MakeTable(k.Dir / "d.dbf", 7, 0, {{"MID", 'I', 4}}, rows);
    test::MakeProductionIndex(k.Dir / "d.dbf", {{"MID", "MID", 'I', 4}}, 3);
    k.Master.SetTableName((k.Dir / "m.dbf").string());
    k.Detail.SetTableName((k.Dir / "d.dbf").string());
    k.Detail.SetReadOnly(true);
    k.Source.SetDataSet(&k.Master);
    k.Detail.SetMasterSource(&k.Source);
    // Here the index is named before MasterFields, the reverse of Link's order.
    k.Detail.SetIndexName("MID");
    k.Detail.SetMasterFields("ID");
    k.Master.Open();
    k.Detail.Open();
    for (k.Master.First(); !k.Master.Eof(); k.Master.Next())
      EXPECT_EQ(Walk(k.Detail), model[static_cast<int>(k.Master.FieldByName("ID").AsInteger())]);
    // Switching to the numeric RATE field: master 1.0 must find the integer key 1, and 2.5 must
    // find nothing.
    k.Detail.SetMasterFields("RATE");
    k.Master.First();
    EXPECT_EQ(Walk(k.Detail), model[1]) << "1.0 is the integer 1";
    k.Master.Next();
    EXPECT_TRUE(Walk(k.Detail).empty()) << "2.5 equals no integer key";
  }
  {
    Keyed k;
    // Base day number; masters and details are placed at offsets from it.
    const double day0 = 43831;
    test::MakeTable(k.Dir / "m.dbf", 4, 0x57, {{"DAY", 'D', 8}, {"NAME", 'C', 4}},
                    {{TVariant::FromDateTime(day0 + 1), TVariant("A")},
                     {TVariant::FromDateTime(day0 + 5), TVariant("B")},
                     {TVariant(), TVariant("C")}});
    std::vector<std::vector<TVariant>> rows;
    std::map<int, std::vector<int>> model;
    for (int i = 0; i < 30; ++i) {
      // (i * 5) % 7 cycles through every offset 0..6, so model[1] and model[5] are both non-empty.
      const int d = (i * 5) % 7;
      rows.push_back({TVariant::FromDateTime(day0 + d)});
      model[d].push_back(i + 1);
    }
    test::MakeTable(k.Dir / "d.dbf", 4, 0x57, {{"DAY", 'D', 8}}, rows);
    test::MakeProductionIndex(k.Dir / "d.dbf", {{"DAY", "DAY", 'D', 8}});
    k.Master.SetTableName((k.Dir / "m.dbf").string());
    k.Detail.SetTableName((k.Dir / "d.dbf").string());
    k.Detail.SetReadOnly(true);
    k.Source.SetDataSet(&k.Master);
    k.Detail.SetMasterSource(&k.Source);
    k.Detail.SetIndexName("DAY");
    k.Detail.SetMasterFields("DAY");
    k.Master.Open();
    k.Detail.Open();
    k.Master.First();
    EXPECT_EQ(Walk(k.Detail), model[1]);
    k.Master.Next();
    EXPECT_EQ(Walk(k.Detail), model[5]);
    k.Master.Next();
    EXPECT_TRUE(Walk(k.Detail).empty()) << "a master without a date";
    // A text master field against a date-keyed index matches no rows.
    k.Detail.SetMasterFields("NAME");
    k.Master.First();
    EXPECT_TRUE(Walk(k.Detail).empty()) << "text equals no date key";
  }
}

}  // namespace
}  // namespace quire
