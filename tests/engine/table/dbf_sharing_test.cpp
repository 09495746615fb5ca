// Several processes on one table: openers that never roll back another's
// header, record lockers that never exclude each other, appends under the
// whole-file lock, and concurrent appenders handing out autoincrement
// values.  Each case forks children that use the engine directly; counts are
// small so the whole file runs in a second or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/append_tables.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A dBase 7 table with an autoincrement field and a name of 8 characters.
void CreateAutoIncTable(const std::string& path) { test::CreateNameTable(path, xBaseVII, 8); }

// Forwards to the shared test helper. With the default pfReadWriteOpen, several openers, in one
// process or many, can hold the table writable at once.
std::unique_ptr<TDbaseFile> OpenShared(const std::string& path, TPagedFileMode mode = pfReadWriteOpen) {
  return test::OpenTable(path, mode);
}

// Fills a blank record and sets field 1, the name; field 0 is the autoincrement column that
// AutoIncValues reads. Returns Insert's result, which the tests below use as the new record's
// number: 3 after two earlier appends.
int32_t AppendOne(TDbaseFile& t, const std::string& name) {
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  t.InitRecord(rec.data());
  t.SetFieldData(1, ftString, name.c_str(), rec.data(), false);
  return t.Insert(rec.data());
}

// Autoincrement values of every record, and the header's record count.
std::vector<int32_t> AutoIncValues(const std::string& path, uint32_t* headerCount) {
  // Opened fresh and read-only, so RecordCount is the header as it stands when this scan begins.
  auto t = OpenShared(path, pfReadOnly);
  std::vector<int32_t> values;
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  for (int32_t n = 1; n <= t->RecordCount(); ++n) {
    EXPECT_EQ(t->ReadRecord(n, rec.data()), t->RecordSize());
    int32_t v = 0;
    t->GetFieldData(0, ftAutoInc, rec.data(), &v, false);
    values.push_back(v);
  }
  // Reads the raw header after the scan. Bytes 4 to 7 hold the count, little-endian, and must
  // agree with the count the opener loaded.
  const auto bytes = test::ReadFileBytes(path);
  *headerCount = LoadLE32(&bytes[4]);
  EXPECT_EQ(*headerCount, static_cast<uint32_t>(t->RecordCount()));
  return values;
}

pid_t Spawn(const std::function<int()>& Body) { return test::SpawnProcess(Body); }
int Wait(pid_t pid) { return test::WaitProcess(pid); }

TEST(DbfSharing, WritableOpenersNeverRollBackAnAppendersHeader) {
  // One process appends while another keeps opening the table writable and
  // recalling record 1: the openers' view of the header (count and
  // autoincrement counter) must never reach the file.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  {
    auto t = OpenShared(path);
    AppendOne(*t, "first");
  }
  const std::string stop = (dir / "stop").string();
  pid_t opener = Spawn([&] {
    int rounds = 0;
    // The stop file ends the loop only after at least five rounds, so the opener overlaps the
    // appends even if they finish first.
    while (!fs::exists(stop) || rounds < 5) {
      auto t = OpenShared(path);
      std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
      t->ReadRecord(1, rec.data());
      t->LockRecord(1, rec.data(), true);
      // The first byte is set to a space, which the test's opening comment calls recalling record
      // 1, before UnlockRecord takes the buffer.
      rec[0] = ' ';
      t->UnlockRecord(1, rec.data());
      t->Close();
      ++rounds;
    }
    return 0;
  });
  {
    auto t = OpenShared(path);
    // 1500 appends on top of "first", so a header never rolled back ends at 1501 with 1501
    // distinct autoincrement values.
    for (int i = 0; i < 1500; ++i) AppendOne(*t, "r" + std::to_string(i));
  }
  // Written only after the appender has closed, so the opener's last rounds run against the
  // finished file.
  test::WriteFileBytes(stop, {});
  EXPECT_EQ(Wait(opener), 0);
  uint32_t header = 0;
  const auto values = AutoIncValues(path, &header);
  EXPECT_EQ(header, 1501u);
  EXPECT_EQ(std::set<int32_t>(values.begin(), values.end()).size(), values.size()) << "repeated values";
}

TEST(DbfSharing, RecordLockersOnDistinctRecordsNeverFail) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  {
    auto t = OpenShared(path);
    for (int i = 0; i < 4; ++i) AppendOne(*t, "r");
  }
  std::vector<pid_t> children;
  // Each child locks and cancels only its own record, 5000 times. Any EDbaseError means one
  // record's lock excluded a different record, and the child exits 1.
  for (int32_t recNo = 1; recNo <= 4; ++recNo) {
    children.push_back(Spawn([&, recNo] {
      auto t = OpenShared(path);
      std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
      int failures = 0;
      for (int i = 0; i < 5000; ++i) {
        try {
          t->LockRecord(recNo, rec.data(), false);
          t->CancelRecordLock(recNo);
        } catch (const EDbaseError&) {
          ++failures;
        }
      }
      return failures > 0 ? 1 : 0;
    }));
  }
  for (pid_t c : children) EXPECT_EQ(Wait(c), 0) << "a record nobody else held failed to lock";
}

TEST(DbfSharing, RecordLockStillFailsUnderAnotherOpenersFileLock) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  // Two opens in one process are separate lock owners, so a's locks act against b as another
  // program's would.
  auto a = OpenShared(path), b = OpenShared(path);
  AppendOne(*a, "x");
  ASSERT_TRUE(a->LockAllPages(false));
  std::vector<uint8_t> rec(static_cast<size_t>(b->RecordSize()));
  // While a holds the whole-file lock, b's record lock throws instead of waiting.
  EXPECT_THROW(b->LockRecord(1, rec.data(), false), EDbaseError);
  a->UnlockAllPages();
  b->LockRecord(1, rec.data(), false);
  // The exclusion runs both ways: a record lock held by b keeps a's file lock out until b cancels
  // it.
  EXPECT_FALSE(a->LockAllPages(false));  // b's record lock keeps the file lock out
  b->CancelRecordLock(1);
  EXPECT_TRUE(a->LockAllPages(false));
}

TEST(DbfSharing, AppendUnderTheFileLockReadsTheHeaderAgain) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  // Opened while the table is empty, so its own view of the count and the autoincrement counter is
  // out of date after the two appends below.
  auto locker = OpenShared(path);  // opened before the other's appends
  {
    auto other = OpenShared(path);
    AppendOne(*other, "a");
    AppendOne(*other, "b");
  }
  // Under the file lock the append must read the header again: count 2, so the new record is 3,
  // and the next value 3.
  ASSERT_TRUE(locker->LockAllPages(true));
  locker->UpdateLock();
  EXPECT_EQ(AppendOne(*locker, "c"), 3);
  locker->UnlockAllPages();
  locker->UpdateLock();
  locker.reset();
  uint32_t header = 0;
  EXPECT_EQ(AutoIncValues(path, &header), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(header, 3u);
}

TEST(DbfSharing, ConcurrentAppendersHandOutEveryValueOnce) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  std::vector<pid_t> children;
  for (int c = 0; c < 6; ++c)
    children.push_back(Spawn([&, c] {
      auto t = OpenShared(path);
      for (int i = 0; i < 200; ++i) AppendOne(*t, std::to_string(c) + "-" + std::to_string(i));
      return 0;
    }));
  for (pid_t c : children) EXPECT_EQ(Wait(c), 0);
  uint32_t header = 0;
  auto values = AutoIncValues(path, &header);
  ASSERT_EQ(values.size(), 1200u);
  std::sort(values.begin(), values.end());
  // After sorting, the values must be exactly 1 to 1200: no value skipped and none handed out
  // twice. AutoIncValues has already checked the header count.
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(values[size_t(i)], i + 1);
}

// A level 4 table with a character field and a memo field, so creating it makes a memo file beside
// the table.
void DefineFields(TDbaseTable& t) {
  t.SetTableLevel(4);
  t.FieldDefs().Clear();
  t.FieldDefs().Add("NAME", ftString, 10);
  t.FieldDefs().Add("NOTES", ftMemo);
}

TEST(DbfSharing, CreateTableNeverDeletesATableAnotherProgramHolds) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateAutoIncTable(path);
  {
    auto t = OpenShared(path);
    AppendOne(*t, "kept");
  }
  const auto before = test::ReadFileBytes(path);
  // CreateTable is refused with EFOpenError whether or not another opener holds the file. The
  // existing table's bytes stay as they were.
  for (bool held : {true, false}) {
    SCOPED_TRACE(held);
    auto holder = held ? OpenShared(path) : nullptr;
    TDbaseTable creator;
    creator.SetTableName(path);
    DefineFields(creator);
    EXPECT_THROW(creator.CreateTable(), EFOpenError);
    holder.reset();
    EXPECT_EQ(test::ReadFileBytes(path), before);
    // Nothing of the attempt stays behind.
    std::vector<std::string> names;
    // Only the table itself may remain; no memo or other file from the refused create.
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"t.dbf"});
  }
}

TEST(DbfSharing, TwoAutoCreatorsOfOneMissingTableBothOpenIt) {
  // Eight rounds because the two children race. Both open the missing table with omAutoCreate, and
  // in the end both records, each with its memo text, must be there.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string path = (dir / "t.dbf").string();
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c)
      children.push_back(Spawn([&, c] {
        TDbaseTable t;
        t.SetTableName(path);
        t.SetOpenMode(omAutoCreate);
        DefineFields(t);
        t.Open();
        t.Append();
        t.FieldByName("NAME").SetAsString("c" + std::to_string(c));
        t.FieldByName("NOTES").SetAsString("memo of " + std::to_string(c));
        t.Post();
        t.Close();
        return 0;
      }));
    for (pid_t c : children) EXPECT_EQ(Wait(c), 0);
    TDbaseTable t;
    t.SetTableName(path);
    t.SetReadOnly(true);
    t.Open();
    std::multiset<std::string> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.insert(t.FieldByName("NAME").AsString() + "/" + t.FieldByName("NOTES").AsString());
    EXPECT_EQ(seen, (std::multiset<std::string>{"c0/memo of 0", "c1/memo of 1"}));
  }
}

}  // namespace
}  // namespace quire
