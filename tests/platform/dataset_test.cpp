// The dataset framework over a plain in-memory storage (mem_dataset.h):
// navigation, the buffer window, bookmarks, editing, events, data links and
// misuse errors.

#include "platform/dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/data_link.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/fields.h"
#include "tests/platform/mem_dataset.h"
#include "support/allocation_counter.h"
#include "support/expect_error.h"

// Counts heap allocations (support/allocation_counter.h).
QUIRE_COUNT_ALLOCATIONS()

namespace quire::test {
namespace {


// Each test gets a fresh, closed TMemDataSet; rows are added with Fill before Open.
class DataSetTest : public ::testing::Test {
protected:
  TMemDataSet ds;
  void Fill(int n) {
    // Row i gets ID i, NAME "N" followed by i, and i * 1.5 as a third value, so Fill(3) gives IDs
    // 1, 2 and 3.
    for (int i = 1; i <= n; ++i) ds.AddRow(i, "N" + std::to_string(i), i * 1.5);
  }
  int Id() { return ds.FieldByName("ID").AsInteger(); }
  std::vector<int> ForwardIds() {
    std::vector<int> ids;
    // Leaves the cursor at Eof on the last record, so callers that need a position must move the
    // cursor again.
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    return ids;
  }
};

// Records what a link is told.
class RecordingLink : public TDataLink {
public:
  // The name of each notification, in arrival order.
  std::vector<std::string> Log;
  // The distance given with each DataSetScrolled call.
  std::vector<int> Scrolls;
  int Updates = 0;

protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(int d) override {
    Log.push_back("scrolled");
    Scrolls.push_back(d);
  }
  // Names the changed field when one is given, so a whole-record change and a single-field change
  // can be told apart.
  void RecordChanged(TField* f) override { Log.push_back(f ? "record:" + f->FieldName() : "record"); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
  void UpdateData() override { ++Updates; }
  void CheckBrowseMode() override { Log.push_back("checkbrowse"); }
};

// --- Navigation -----------------------------------------------------------------

TEST_F(DataSetTest, EmptyDatasetIsAtBothEnds) {
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.IsEmpty());
  // Next on an empty dataset stays at Eof; Last there stays at Bof, and RecNo is 0.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.Last();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 0);
  // Field reads on an empty dataset see no record: ID is null and NAME reads as an empty string.
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "");
}

TEST_F(DataSetTest, WalksForwardAndBackward) {
  Fill(5);
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ForwardIds(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Id(), 5);  // Next past the end stays on the last record
  std::vector<int> back;
  // Last, then Prior until Bof, reads the records in reverse.
  for (ds.Last(); !ds.Bof(); ds.Prior()) back.push_back(Id());
  EXPECT_EQ(back, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, MoveByReportsTheDistanceMoved) {
  Fill(5);
  ds.Open();
  // MoveBy returns the rows actually moved: from ID 1, +3 reaches ID 4; +10 moves only one row, to
  // ID 5, and sets Eof; -2 reaches ID 3; -10 moves two rows back to ID 1 and sets Bof.
  EXPECT_EQ(ds.MoveBy(3), 3);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds.MoveBy(10), 1);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(-2), -2);
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds.MoveBy(-10), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
}

// A random walk with windows of several sizes must always show the record a
// plain index into the rows says it should.
TEST_F(DataSetTest, WindowedRandomWalkMatchesAModel) {
  // Window sizes from one row up to 40, which is more than the 25 rows, so the last size holds
  // every record.
  for (int window : {1, 2, 3, 7, 40}) {
    TMemDataSet d;
    for (int i = 1; i <= 25; ++i) d.AddRow(i, "R");
    TDataSource src;
    RecordingLink link;
    link.SetBufferCount(window);
    link.SetDataSource(&src);
    src.SetDataSet(&d);
    d.Open();
    // Seeded with the window size, so each pass repeats the same walk.
    std::mt19937 rng(window);
    int model = 0;
    for (int step = 0; step < 400; ++step) {
      // Op 0 is First, op 1 is Last, and ops 2 to 5 are MoveBy with a distance from -6 to 6.
      int op = static_cast<int>(rng() % 6);
      if (op == 0) {
        d.First();
        model = 0;
      } else if (op == 1) {
        d.Last();
        model = 24;
      } else {
        int dist = static_cast<int>(rng() % 13) - 6;
        int moved = d.MoveBy(dist);
        // The model stops at the ends as MoveBy does: at index 22 a distance of +5 gives target
        // 24, and MoveBy must report 2.
        int target = std::clamp(model + dist, 0, 24);
        EXPECT_EQ(moved, target - model) << "window " << window;
        model = target;
      }
      ASSERT_EQ(d.FieldByName("ID").AsInteger(), model + 1) << "window " << window << " step " << step;
      ASSERT_EQ(d.RecNo(), model + 1);
      // The link's active row must lie inside the rows it holds.
      ASSERT_GE(link.ActiveRecord(), 0);
      ASSERT_LT(link.ActiveRecord(), std::max(1, link.RecordCount()));
    }
    // Every row of the link's window reads the consecutive records.
    d.First();
    // From First, MoveBy(10) lands on ID 11.
    d.MoveBy(10);
    int active = link.ActiveRecord();
    for (int r = 0; r < link.RecordCount(); ++r) {
      link.SetActiveRecord(r);
      // Row r of the window must hold ID 11 - active + r, so the rows are consecutive records
      // around the active one.
      EXPECT_EQ(d.FieldByName("ID").AsInteger(), 11 - active + r) << "window " << window;
    }
    // Setting the saved active row again must show ID 11 once more.
    link.SetActiveRecord(active);
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 11);
  }
}

TEST_F(DataSetTest, NavigationAndTypedReadsDoNotAllocatePerRecord) {
  Fill(200);
  TDataSource src;
  TDataLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&src);
  src.SetDataSet(&ds);
  ds.Open();
  TField& id = ds.FieldByName("ID");
  TField& amount = ds.FieldByName("AMOUNT");
  TField& flag = ds.FieldByName("FLAG");
  ds.First();
  // Counted after Open and First, so opening and filling the window are excluded; the 200-record
  // loop below must not allocate.
  long before = AllocationCount();
  double sum = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    sum += id.AsInteger() + amount.AsFloat() + (flag.AsBoolean() ? 1 : 0);
    (void)ds.FieldByName("NAME").IsNull();
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(sum, 0);
}

// --- Bookmarks ----------------------------------------------------------------------

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  Fill(10);
  ds.Open();
  ds.MoveBy(6);
  TBookmark b = ds.GetBookmark();
  // This storage's bookmarks are four bytes long.
  ASSERT_EQ(b.size(), 4u);
  ds.First();
  ds.GotoBookmark(b);
  EXPECT_EQ(Id(), 7);
  EXPECT_TRUE(ds.BookmarkValid(b));
  ds.First();
  TBookmark first = ds.GetBookmark();
  // Record 1 compares before record 7, giving -1, and the reverse gives 1.
  EXPECT_EQ(ds.CompareBookmarks(first, b), -1);
  EXPECT_EQ(ds.CompareBookmarks(b, first), 1);
  EXPECT_EQ(ds.CompareBookmarks(b, b), 0);
  // Two empty bookmarks compare equal, and a non-empty one sorts before an empty one.
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
  EXPECT_EQ(ds.CompareBookmarks(b, TBookmark()), -1);
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), b), 1);
  ds.GotoBookmark(TBookmark());  // nothing happens
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, BookmarkOfADeletedRecordIsNotFound) {
  Fill(3);
  ds.Open();
  ds.Next();
  TBookmark b = ds.GetBookmark();
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(b));
  // GotoBookmark on a deleted record raises, and the dataset stays open.
  EXPECT_DB_ERROR_TEXT(ds.GotoBookmark(b), "Record not found");
  EXPECT_TRUE(ds.Active());
}

TEST_F(DataSetTest, NoBookmarkOnAnEmptyDatasetOrANewRecord) {
  ds.Open();
  // No bookmark with no record, and none for a new record not yet posted.
  EXPECT_TRUE(ds.GetBookmark().empty());
  ds.Append();
  EXPECT_TRUE(ds.GetBookmark().empty());
}

// --- Editing ----------------------------------------------------------------------------

TEST_F(DataSetTest, EditPostStoresAndCancelRestores) {
  Fill(3);
  ds.Open();
  ds.Next();
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  // Modified stays false until a field is set.
  EXPECT_FALSE(ds.Modified());
  ds.FieldByName("NAME").SetAsString("changed");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");

  ds.Edit();
  ds.FieldByName("NAME").SetAsString("dropped");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "dropped");
  // Cancel brings back the posted value, and Refresh shows that value is what was stored.
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");
  EXPECT_EQ(Id(), 2);
}

TEST_F(DataSetTest, MovingPostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
  Fill(3);
  ds.Open();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("kept");
  // Moving away posts the modified record, leaving browse state.
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.First();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "kept");
  ds.Insert();  // unmodified new record: dropped by the move
  ds.Last();
  // The dropped new record is not counted, so three records remain.
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetTest, AppendAndInsertRecordWithValues) {
  Fill(2);
  ds.Open();
  // Values go to fields in order (ID, NAME, AMOUNT, FLAG) and the record is posted at once,
  // leaving browse state.
  ds.AppendRecord({TVariant(9), TVariant("nine"), TVariant(), TVariant(true)});
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Id(), 9);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "nine");
  EXPECT_TRUE(ds.FieldByName("AMOUNT").IsNull());  // unassigned: left alone
  EXPECT_TRUE(ds.FieldByName("FLAG").AsBoolean());
  ds.First();
  // Goes before the current first record; TVariant::Null() sets NAME null, and with only two
  // values given AMOUNT and FLAG are left alone.
  ds.InsertRecord({TVariant(0), TVariant::Null()});
  EXPECT_EQ(ForwardIds(), (std::vector<int>{0, 1, 2, 9}));
  ds.First();
  EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
}

TEST_F(DataSetTest, StringValuesAreCutToTheFieldSize) {
  Fill(1);
  ds.Open();
  ds.Edit();
  // NAME holds ten characters, so the sixteen-character value keeps its first ten.
  ds.FieldByName("NAME").SetAsString("0123456789ABCDEF");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "0123456789");
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAppendAtTheEnd) {
  Fill(3);
  ds.Open();
  ds.Next();  // on 2
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  ds.FieldByName("ID").SetAsInteger(20);
  ds.Post();
  EXPECT_EQ(Id(), 20);
  // Inserting while on ID 2 put the new record before it, and the cursor stays on the new record
  // after Post.
  EXPECT_EQ(ForwardIds(), (std::vector<int>{1, 20, 2, 3}));

  ds.First();
  ds.Append();
  ds.FieldByName("ID").SetAsInteger(30);
  ds.Post();
  EXPECT_EQ(Id(), 30);
  // Append adds at the end whatever the current record, so the new record is fifth.
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(ForwardIds(), (std::vector<int>{1, 20, 2, 3, 30}));
}

TEST_F(DataSetTest, CancelledInsertReturnsToThePreviousRecord) {
  Fill(4);
  // The same checks run with windows of one and three rows on the same dataset.
  for (int window : {1, 3}) {
    TDataSource src;
    RecordingLink link;
    link.SetBufferCount(window);
    link.SetDataSource(&src);
    src.SetDataSet(&ds);
    ds.Open();
    ds.MoveBy(2);  // on 3
    ds.Insert();
    // Cancelling an insert made on ID 3 returns to ID 3.
    ds.Cancel();
    EXPECT_EQ(Id(), 3) << "window " << window;
    ds.Append();
    // Cancelling an append returns to the last record, ID 4, and the count stays at four.
    ds.Cancel();
    EXPECT_EQ(Id(), 4) << "window " << window;
    EXPECT_EQ(ds.RecordCount(), 4);
    // Closing and detaching lets the next pass open the dataset again with a fresh link.
    ds.Close();
    src.SetDataSet(nullptr);
  }
}

TEST_F(DataSetTest, InsertIntoAnEmptyDataset) {
  ds.Open();
  ds.Insert();
  ds.FieldByName("ID").SetAsInteger(1);
  ds.Post();
  EXPECT_FALSE(ds.IsEmpty());
  EXPECT_EQ(Id(), 1);
  ds.Edit();  // fine now
  ds.Cancel();
  // Edit on an empty dataset starts an insert.
  TMemDataSet empty;
  empty.Open();
  // Edit on an empty dataset starts an insert instead.
  empty.Edit();
  EXPECT_EQ(empty.State(), dsInsert);
}

TEST_F(DataSetTest, DeleteShowsTheNextRecordOrThePreviousAtTheEnd) {
  Fill(3);
  ds.Open();
  ds.Next();
  // Deleting ID 2 shows the next record, ID 3; deleting ID 3, now last, shows the previous one, ID
  // 1; deleting that empties the dataset.
  ds.Delete();
  EXPECT_EQ(Id(), 3);
  ds.Delete();
  EXPECT_EQ(Id(), 1);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_DB_ERROR_TEXT(ds.Delete(), "Cannot perform this operation on an empty dataset");
}

TEST_F(DataSetTest, DeleteInEditStateDropsTheEditAndTheRecord) {
  Fill(2);
  ds.Open();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("x");
  // Deleting during an edit drops the pending change and deletes the record being edited, ID 1.
  ds.Delete();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ForwardIds(), (std::vector<int>{2}));
}

TEST_F(DataSetTest, AFailedLockLeavesTheDatasetBrowsing) {
  Fill(1);
  ds.Open();
  // Makes the storage refuse the record lock, so Edit raises and the state stays browse.
  ds.LockFails = true;
  EXPECT_DB_ERROR_TEXT(ds.Edit(), "Record locked.");
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetTest, AFailingNewRecordHandlerDropsTheNewRecord) {
  Fill(2);
  // An exception from OnNewRecord undoes the insert, and the cursor returns to ID 2.
  ds.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no"); };
  ds.Open();
  ds.Next();
  EXPECT_DB_ERROR_TEXT(ds.Insert(), "no");
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Id(), 2);
}

// --- Events -------------------------------------------------------------------------------

TEST_F(DataSetTest, EventsRunInOrder) {
  Fill(2);
  std::vector<std::string> log;
  // Each handler appends its name to log, which is cleared before every case.
  auto rec = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  ds.BeforeOpen = rec("BeforeOpen");
  ds.AfterOpen = rec("AfterOpen");
  ds.BeforeClose = rec("BeforeClose");
  ds.AfterClose = rec("AfterClose");
  ds.BeforeEdit = rec("BeforeEdit");
  ds.AfterEdit = rec("AfterEdit");
  ds.BeforePost = rec("BeforePost");
  ds.AfterPost = rec("AfterPost");
  ds.BeforeInsert = rec("BeforeInsert");
  ds.AfterInsert = rec("AfterInsert");
  ds.OnNewRecord = rec("OnNewRecord");
  ds.BeforeCancel = rec("BeforeCancel");
  ds.AfterCancel = rec("AfterCancel");
  ds.BeforeDelete = rec("BeforeDelete");
  ds.AfterDelete = rec("AfterDelete");
  ds.BeforeScroll = rec("BeforeScroll");
  ds.AfterScroll = rec("AfterScroll");

  struct Case {
    std::function<void()> Run;
    std::vector<std::string> Expected;
  };
  // The cases run in order on the same dataset, each expecting exactly these events in this order.
  std::vector<Case> cases = {
      {[&] { ds.Open(); }, {"BeforeOpen", "AfterOpen"}},
      {[&] { ds.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {[&] { ds.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {[&] { ds.FieldByName("ID").SetAsInteger(7); }, {}},
      {[&] { ds.Post(); }, {"BeforePost", "AfterPost"}},
      {[&] { ds.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {[&] { ds.Cancel(); }, {"BeforeCancel", "AfterCancel"}},
      {[&] { ds.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {[&] { ds.Last(); }, {"BeforeScroll", "AfterScroll"}},
      {[&] { ds.Next(); }, {}},  // already at the end: no scroll
      {[&] { ds.Close(); }, {"BeforeClose", "AfterClose"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    log.clear();
    cases[i].Run();
    EXPECT_EQ(log, cases[i].Expected) << "case " << i;
  }
}

TEST_F(DataSetTest, FieldOnChangeRunsAfterTheValueIsStored) {
  Fill(1);
  ds.Open();
  std::string seen;
  // OnChange reads the field, so seen holds the value only if it was stored before the handler
  // ran.
  ds.FieldByName("NAME").OnChange = [&seen](TField& f) { seen = f.AsString(); };
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("abc");
  EXPECT_EQ(seen, "abc");
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedPerRecord) {
  Fill(3);
  auto calc = std::make_unique<TIntegerField>();
  calc->SetFieldName("DOUBLED");
  calc->SetFieldKind(fkCalculated);
  // Persistent fields: the data fields must be listed too.
  for (const auto& c : TMemDataSet::kColumns) {
    // Listing the data columns as well makes these persistent fields, so DefaultFields is false
    // after Open.
    auto f = CreateFieldOfType(c.Type, c.Size);
    f->SetFieldName(c.Name);
    ds.Fields().Add(std::move(f));
  }
  ds.Fields().Add(std::move(calc));
  int calls = 0;
  ds.OnCalcFields = [&calls](TDataSet& d) {
    ++calls;
    d.FieldByName("DOUBLED").SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
  };
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  std::vector<int> doubled;
  for (ds.First(); !ds.Eof(); ds.Next()) doubled.push_back(ds.FieldByName("DOUBLED").AsInteger());
  EXPECT_EQ(doubled, (std::vector<int>{2, 4, 6}));
  EXPECT_GT(calls, 0);
  ds.Edit();
  ds.FieldByName("ID").SetAsInteger(10);
  EXPECT_EQ(ds.FieldByName("DOUBLED").AsInteger(), 20);  // recomputed on change
  // A calculated field refuses a value set by the caller.
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("DOUBLED").SetAsInteger(1), "Field 'DOUBLED' cannot be modified");
  ds.Cancel();
  ds.Close();
  // Persistent fields stay after Close: the five data columns plus DOUBLED make six.
  EXPECT_EQ(ds.FieldCount(), 6);  // persistent fields stay
}

TEST_F(DataSetTest, FilterHidesRecords) {
  Fill(6);
  // Accepts only even IDs while the filter is on.
  ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 2 == 0; };
  ds.Open();
  ds.SetFiltered(true);
  EXPECT_EQ(ForwardIds(), (std::vector<int>{2, 4, 6}));
  ds.SetFiltered(false);
  EXPECT_EQ(ForwardIds().size(), 6u);
}

// --- Data links -------------------------------------------------------------------------------

TEST_F(DataSetTest, LinksFollowTheDataset) {
  Fill(3);
  TDataSource src;
  RecordingLink link;
  link.SetDataSource(&src);
  src.SetDataSet(&ds);
  std::vector<std::string> sourceLog;
  // Logs the source's state on each change; the four entries come from Open, Edit, Post and Close.
  src.OnStateChange = [&](TDataSource& s) { sourceLog.push_back("state " + std::to_string(s.State())); };
  ds.Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.Log, (std::vector<std::string>{"active"}));

  link.Log.clear();
  ds.Next();
  // Next reaches the link as a browse check, then a scroll of one row.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"checkbrowse", "scrolled"}));
  EXPECT_EQ(link.Scrolls, (std::vector<int>{1}));

  link.Log.clear();
  ds.Edit();
  EXPECT_TRUE(link.Editing());
  ds.FieldByName("NAME").SetAsString("x");
  ds.Post();
  EXPECT_EQ(link.Updates, 1);
  // Edit and Post reach the link in this order, and UpdateData runs once.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"checkbrowse", "editing", "record", "record:NAME",
                                                "checkbrowse", "not editing", "changed"}));

  ds.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Log.back(), "inactive");
  EXPECT_EQ(sourceLog, (std::vector<std::string>{"state 1", "state 2", "state 1", "state 0"}));
}

TEST_F(DataSetTest, DisabledControlsCatchUpOnce) {
  Fill(5);
  TDataSource src;
  RecordingLink link;
  link.SetDataSource(&src);
  src.SetDataSet(&ds);
  ds.Open();
  link.Log.clear();
  // Disabled twice, so the controls stay disabled until EnableControls has been called twice.
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.Last();
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.EnableControls();
  // The first EnableControls only lowers the count and sends nothing.
  EXPECT_TRUE(std::count(link.Log.begin(), link.Log.end(), "changed") == 0);
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  // The second one sends a single "changed" for all three moves, and no scroll.
  EXPECT_EQ(std::count(link.Log.begin(), link.Log.end(), "changed"), 1);
  EXPECT_EQ(std::count(link.Log.begin(), link.Log.end(), "scrolled"), 0);
}

TEST_F(DataSetTest, DestroyingASourceOrLinkDetachesIt) {
  Fill(2);
  {
    TDataSource src;
    src.SetDataSet(&ds);
    {
      RecordingLink link;
      link.SetDataSource(&src);
      ds.Open();
    }
    // The destroyed link left the source, so moving the dataset has nothing to notify.
    ds.Next();  // the link is gone: nothing to notify
  }
  ds.First();  // the source is gone too
  EXPECT_EQ(Id(), 1);
  RecordingLink orphan;
  {
    TDataSource src;
    orphan.SetDataSource(&src);
  }
  // Destroying a source clears the DataSource of every link that used it.
  EXPECT_EQ(orphan.DataSource(), nullptr);
  // A dataset destroyed under its source leaves the links inactive.
  TDataSource src;
  RecordingLink link;
  link.SetDataSource(&src);
  {
    TMemDataSet d;
    d.AddRow(1, "x");
    src.SetDataSet(&d);
    d.Open();
    EXPECT_TRUE(link.Active());
  }
  // Destroying the dataset clears the source's dataset and makes the link inactive.
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.DataSet(), nullptr);
}

// Reports the dataset given to it as the link's detail dataset, so the circularity check can
// follow links from a source to the datasets that depend on it.
class DetailLink : public TDataLink {
public:
  explicit DetailLink(TDataSet* d) : FDetail(d) {}
  TDataSet* DetailDataSet() const override { return FDetail; }

private:
  TDataSet* FDetail;
};

// A dataset whose DataSource is the source its own Link follows, so each dataset reports which
// source it hangs from.
class DetailDataSet : public TMemDataSet {
public:
  DetailLink Link{this};
  TDataSource* DataSource() const override { return Link.DataSource(); }
};

TEST_F(DataSetTest, CircularDataLinksAreRefused) {
  DetailDataSet a, b;
  TDataSource srcA, srcB;
  srcA.SetDataSet(&a);
  srcB.SetDataSet(&b);
  b.Link.SetDataSource(&srcA);  // b follows a
  // b counts as linked to srcB, the source of b itself.
  EXPECT_TRUE(b.IsLinkedTo(&srcB));
  EXPECT_DB_ERROR_TEXT(a.Link.SetDataSource(&srcB), "Circular datalinks are not allowed");  // a following b
  EXPECT_DB_ERROR_TEXT(b.Link.SetDataSource(&srcB), "Circular datalinks are not allowed");  // b following itself
  // A source whose links include b's master link cannot be pointed at b.
  EXPECT_DB_ERROR_TEXT(srcA.SetDataSet(&b), "Circular datalinks are not allowed");
}

// --- Misuse --------------------------------------------------------------------------------------

TEST_F(DataSetTest, MisuseRaisesClearErrors) {
  Fill(2);
  const char* closed = "Cannot perform this operation on a closed dataset";
  EXPECT_DB_ERROR_TEXT(ds.Post(), closed);
  EXPECT_DB_ERROR_TEXT(ds.Edit(), closed);
  EXPECT_DB_ERROR_TEXT(ds.Insert(), closed);
  EXPECT_DB_ERROR_TEXT(ds.First(), closed);
  EXPECT_DB_ERROR_TEXT(ds.Delete(), closed);
  ds.Open();
  TField& id = ds.FieldByName("ID");
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("NOPE"), "Field 'NOPE' not found");
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_EQ(&ds.FieldByName("id"), &id);  // names are case-insensitive
  // Setting a field outside edit or insert state raises, as does Post.
  EXPECT_DB_ERROR_TEXT(id.SetAsInteger(5), "Dataset not in edit or insert mode");
  EXPECT_DB_ERROR_TEXT(ds.Post(), "Dataset not in edit or insert mode");
  ds.Edit();
  // Each typed setter parses the string and raises if it cannot.
  EXPECT_DB_ERROR_TEXT(id.SetAsString("abc"), "'abc' is not a valid integer value");
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("AMOUNT").SetAsString("1.2.3"), "'1.2.3' is not a valid floating point value");
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("FLAG").SetAsString("maybe"), "'maybe' is not a valid boolean value");
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("FLAG").AsDateTime(), "Cannot access field 'FLAG' as type DateTime");
  // Cancel leaves edit state so the fixture ends browsing.
  ds.Cancel();
}

TEST_F(DataSetTest, FieldAccessOnAClosedDatasetRaises) {
  Fill(1);
  auto f = std::make_unique<TIntegerField>();
  f->SetFieldName("ID");
  // A field added before Open is persistent, but it reads nothing until the dataset is open.
  TField& id = ds.Fields().Add(std::move(f));
  EXPECT_DB_ERROR_TEXT(id.AsInteger(), "Cannot perform this operation on a closed dataset");
  EXPECT_DB_ERROR_TEXT(id.IsNull(), "Cannot perform this operation on a closed dataset");
  ds.Open();
  EXPECT_EQ(id.AsInteger(), 1);
  // Renaming a field or adding one while the dataset is open raises.
  EXPECT_DB_ERROR_TEXT(id.SetFieldName("X"), "Cannot perform this operation on an open dataset");
  EXPECT_DB_ERROR_TEXT(ds.Fields().Add(std::make_unique<TIntegerField>()),
                  "Cannot perform this operation on an open dataset");
}

TEST_F(DataSetTest, PersistentFieldOfAnotherTypeOrNameDoesNotOpen) {
  auto f = std::make_unique<TStringField>(5);
  f->SetFieldName("ID");
  ds.Fields().Add(std::move(f));
  // A persistent field must match its storage column in type and name, or Open raises and the
  // dataset stays closed.
  EXPECT_DB_ERROR_TEXT(ds.Open(), "Type mismatch for field 'ID', expecting: ftString actual: ftInteger");
  EXPECT_FALSE(ds.Active());
  TMemDataSet d2;
  auto g = std::make_unique<TIntegerField>();
  g->SetFieldName("MISSING");
  d2.Fields().Add(std::move(g));
  EXPECT_DB_ERROR_TEXT(d2.Open(), "Field 'MISSING' not found");
  EXPECT_FALSE(d2.Active());
}

TEST_F(DataSetTest, ReadOnlyDatasetAndFieldsRefuseChanges) {
  Fill(1);
  // A read-only dataset refuses Edit, Append and Delete, and the state stays browse.
  ds.ReadOnlyFlag = true;
  ds.Open();
  EXPECT_DB_ERROR_TEXT(ds.Edit(), "Cannot modify a read-only dataset");
  EXPECT_DB_ERROR_TEXT(ds.Append(), "Cannot modify a read-only dataset");
  EXPECT_DB_ERROR_TEXT(ds.Delete(), "Cannot modify a read-only dataset");
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.ReadOnlyFlag = false;
  // A read-only field refuses values even while the dataset is editing.
  ds.FieldByName("NAME").SetReadOnly(true);
  ds.Edit();
  EXPECT_DB_ERROR_TEXT(ds.FieldByName("NAME").SetAsString("x"), "Field 'NAME' cannot be modified");
}

TEST_F(DataSetTest, RequiredFieldMustHaveAValue) {
  ds.Open();
  ds.FieldByName("NAME").SetRequired(true);
  ds.Append();
  ds.FieldByName("ID").SetAsInteger(1);
  // Post raises and the dataset stays in insert state, so the missing value can still be set.
  EXPECT_DB_ERROR_TEXT(ds.Post(), "Field 'NAME' must have a value");
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("NAME").SetAsString("ok");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(DataSetTest, DeclinedOrFailedOpenLeavesTheDatasetClosed) {
  // A declined open returns without error but leaves the dataset closed with no fields.
  ds.DeclineOpen = true;
  ds.Open();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.DeclineOpen = false;
  ds.FailOpen = true;
  EXPECT_DB_ERROR_TEXT(ds.Open(), "cannot open");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), dsInactive);
  ds.FailOpen = false;
  ds.Open();
  // Default fields, one for each of the five columns, exist only while the dataset is open.
  EXPECT_EQ(ds.FieldCount(), 5);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
}

TEST_F(DataSetTest, ClosingInEditStateDiscardsTheEdit) {
  Fill(1);
  ds.Open();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("lost");
  // Closing during an edit discards the change, so reopening shows the stored "N1".
  ds.Close();
  EXPECT_EQ(ds.State(), dsInactive);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "N1");
}

// --- Field conversions -----------------------------------------------------------------------------

TEST_F(DataSetTest, FieldConversions) {
  Fill(1);
  ds.Open();
  ds.Edit();
  TField& id = ds.FieldByName("ID");
  TField& name = ds.FieldByName("NAME");
  TField& amount = ds.FieldByName("AMOUNT");
  TField& flag = ds.FieldByName("FLAG");
  TField& born = ds.FieldByName("BORN");

  // Surrounding spaces are trimmed, and a nonzero integer reads as true.
  id.SetAsString(" 42 ");
  EXPECT_EQ(id.AsString(), "42");
  EXPECT_EQ(id.AsFloat(), 42.0);
  EXPECT_TRUE(id.AsBoolean());
  id.SetAsFloat(2.5);  // ties to even
  EXPECT_EQ(id.AsInteger(), 2);
  EXPECT_EQ(id.Value(), TVariant(2));

  amount.SetAsString("12.25");
  EXPECT_DOUBLE_EQ(amount.AsFloat(), 12.25);
  EXPECT_EQ(amount.AsString(), "12.25");
  // The float value 12.25 reads as the integer 12.
  EXPECT_EQ(amount.AsInteger(), 12);

  // "T" is accepted, and the value reads back as "True".
  flag.SetAsString("T");
  EXPECT_TRUE(flag.AsBoolean());
  EXPECT_EQ(flag.AsString(), "True");
  flag.SetAsBoolean(false);
  EXPECT_EQ(flag.AsString(), "False");
  EXPECT_FALSE(flag.IsNull());

  born.SetAsDateTime(EncodeDate(2023, 11, 10));
  // Dates read and parse as month/day/year; 2/30/2024 is not a real day, so it raises.
  EXPECT_EQ(born.AsString(), "11/10/2023");
  born.SetAsString("2/29/2024");
  EXPECT_EQ(born.AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_DB_ERROR_TEXT(born.SetAsString("2/30/2024"), "'2/30/2024' is not a valid date");

  name.SetAsInteger(7);
  EXPECT_EQ(name.AsInteger(), 7);
  name.SetValue(TVariant("via variant"));
  EXPECT_EQ(name.AsString(), "via varian");  // cut to the size, 10
  name.SetValue(TVariant::Null());
  EXPECT_TRUE(name.IsNull());
  EXPECT_TRUE(name.Value().IsNull());
  id.Clear();
  EXPECT_TRUE(id.IsNull());
  // A null integer field reads as 0 and as an empty string.
  EXPECT_EQ(id.AsInteger(), 0);
  EXPECT_EQ(id.AsString(), "");
}

TEST(VariantTest, Conversions) {
  EXPECT_EQ(TVariant(12).AsString(), "12");
  EXPECT_EQ(TVariant("12.5").AsFloat(), 12.5);
  EXPECT_EQ(TVariant("7").AsInteger(), 7);
  // true converts to the integer -1.
  EXPECT_EQ(TVariant(true).AsInteger(), -1);
  EXPECT_TRUE(TVariant("TRUE").AsBoolean());
  EXPECT_EQ(TVariant(0.1).AsString(), "0.1");
  EXPECT_TRUE(TVariant::Null().IsNull());
  EXPECT_TRUE(TVariant().IsEmpty());
  EXPECT_EQ(TVariant::Null().AsString(), "");
  // Equality compares values across types: 3 equals 3.0, and Null equals an empty variant.
  EXPECT_EQ(TVariant(3), TVariant(3.0));
  EXPECT_NE(TVariant(3), TVariant::Null());
  EXPECT_EQ(TVariant::Null(), TVariant());
  // Converting Null to an integer must throw EVariantError with this text; ADD_FAILURE marks the
  // case where no exception comes.
  try {
    (void)TVariant::Null().AsInteger();
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Int64)");
  }
  EXPECT_THROW((void)TVariant("abc").AsFloat(), EVariantError);
}

}  // namespace
}  // namespace quire::test
