// Index maintenance, the cases that used to go wrong: a unique tag losing
// another record's entry, a distinct tag that is not selected, rollback of
// every tag and file on a refusal, a failed write or a lock that cannot be
// had, FOR expressions over deletion and recall, edits that leave keys alone.
#include "engine/index/index_maintain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/table_indexes.h"
#include "support/expect_error.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

using Entries = std::vector<std::pair<std::string, int32_t>>;

class Maintain : public ::testing::Test {
protected:
  TempDir Dir;
  fs::path TablePath = Dir / "t.dbf";
  TDbaseFile Table;

  // A table (CITY C(10), NAME C(10)) with the given tags in its production
  // index, open shared for writing (its index attached on open).
  void Make(const std::vector<TIndexBuildDef>& Tags, TXBaseVersion Version = xBaseIV) {
    {
      TDbaseFile t;
      t.SetFileName(TablePath.string());
      t.SetMode(pfExclusiveCreate);
      t.SetDbfVersion(Version);
      t.Open();
      TDbaseFieldDefs defs;
      defs.SetDbfVersion(Version);
      defs.Add("CITY", ftString, 10, false);
      defs.Add("NAME", ftString, 10, false);
      t.FinishCreate(defs, 0);
      t.Close();
    }
    {
      TDbaseFile t;
      t.SetFileName(TablePath.string());
      t.SetMode(pfExclusiveOpen);
      t.Open();
      TIndexBuilder builder(t);
      for (const TIndexBuildDef& d : Tags) builder.CreateTag(d);
      t.Close();
    }
    Table.SetFileName(TablePath.string());
    Table.SetMode(pfReadWriteOpen);
    Table.Open();
    ASSERT_EQ(Table.IndexFileCount(), 1);
  }

  std::vector<uint8_t> Image(const std::string& City, const std::string& Name, bool Deleted = false) {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    Table.InitRecord(rec.data());
    Table.SetFieldData(0, ftString, City.c_str(), rec.data(), false);
    Table.SetFieldData(1, ftString, Name.c_str(), rec.data(), false);
    rec[0] = Deleted ? '*' : ' ';
    return rec;
  }
  int32_t Append(const std::string& City, const std::string& Name = "n") {
    std::vector<uint8_t> rec = Image(City, Name);
    return Table.Insert(rec.data());
  }
  // A new table with one tag, CITY, open shared or held exclusively.
  void MakeCityTable(bool Exclusive) {
    Table.Close();
    fs::remove_all(TablePath);
    fs::remove_all(Dir / "t.mdx");
    Make({{"CITY", "CITY", "", iuNormal, false}});
    if (!Exclusive) return;
    Table.Close();
    Table.SetMode(pfExclusiveOpen);
    Table.Open();
  }
  // Reader, another object of the production index, on the CITY tag.
  void OpenCityReader(TIndexFile& Reader) {
    Reader.SetFileName((Dir / "t.mdx").string());
    Reader.Open();
    ASSERT_TRUE(Reader.SetIndexName("CITY"));
  }
  void Edit(int32_t N, const std::string& City, const std::string& Name = "n") {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    ASSERT_EQ(Table.ReadRecord(N, rec.data()), Table.RecordSize());
    Table.LockRecord(N, rec.data(), true);
    std::vector<uint8_t> edited = Image(City, Name, rec[0] == '*');
    try {
      Table.UnlockRecord(N, edited.data());
    } catch (...) {
      Table.CancelRecordLock(N);
      throw;
    }
  }
  void Flag(int32_t N, bool Deleted) {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    ASSERT_EQ(Table.ReadRecord(N, rec.data()), Table.RecordSize());
    Table.LockRecord(N, rec.data(), true);
    try {
      rec[0] = Deleted ? '*' : ' ';
      if (Deleted)
        Table.RecordDeleted(N, rec.data());
      else
        Table.RecordRecalled(N, rec.data());
      Table.UnlockRecord(N, rec.data());
    } catch (...) {
      Table.CancelRecordLock(N);
      throw;
    }
  }

  // Tag Name of Path walked: (key text, record number).
  Entries Walk(const std::string& Name, fs::path Path = {}) {
    if (Path.empty()) Path = Dir / "t.mdx";
    TIndexFile index(&Table);
    index.SetFileName(Path.string());
    index.Open();
    EXPECT_TRUE(index.SetIndexName(Name));
    Entries out;
    index.First();
    while (index.Next()) out.push_back({index.KeyToText(index.CurrentKey()), index.PhysicalRecNo()});
    return out;
  }
  void ExpectSound(fs::path Path = {}) {
    if (Path.empty()) Path = Dir / "t.mdx";
    std::vector<std::string> problems;
    CheckIndexFile(Table, Path.string(), problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  TIndexMaintainer& Link(int I) { return dynamic_cast<TIndexMaintainer&>(*Table.IndexFile(I)); }
  void FailureCases(bool Exclusive);
  void DistinctCases(bool Exclusive);
};

// With (PARIS, 1) held by a unique tag and records 2 and 3 skipped, editing
// record 2 must not take record 1's entry; when record 1 leaves, the next
// record with PARIS takes its place.
TEST_F(Maintain, UniqueTagRemovesByKeyAndRecord) {
  Make({{"CITY", "CITY", "", iuUnique, false}});
  Append("PARIS");
  Append("PARIS");
  Append("PARIS");
  EXPECT_EQ(Walk("CITY"), (Entries{{"PARIS", 1}}));
  Edit(2, "ROME");
  EXPECT_EQ(Walk("CITY"), (Entries{{"PARIS", 1}, {"ROME", 2}}));
  Edit(1, "LYON");
  EXPECT_EQ(Walk("CITY"), (Entries{{"LYON", 1}, {"PARIS", 3}, {"ROME", 2}}));
  ExpectSound();
}

// Each tag uses its own mode: the distinct third tag refuses a duplicate
// whichever tag is selected, and nothing of the refused record stays in any
// tag; the error is the one of this operation only.
void Maintain::DistinctCases(bool Exclusive) {
  Make({{"NAME", "BYNAME", "", iuNormal, false},
        {"CITY", "BYCITY", "", iuNormal, false},
        {"CITY", "ONECITY", "", iuDistinct, false}});
  if (Exclusive) {
    Table.Close();
    Table.SetMode(pfExclusiveOpen);
    Table.Open();
  }
  Append("PARIS", "ann");
  const std::vector<uint8_t> mdx = ReadFileBytes(Dir / "t.mdx");
  EXPECT_ERROR_TEXT(Append("PARIS", "bob"), EDbaseIndexError,
                    "Key violation. (Key already present in file).\r\nIndex: ONECITY\r\nRecord=1 Key='PARIS'.");
  EXPECT_EQ(Table.RecordCount(), 1);
  EXPECT_EQ(ReadFileBytes(Dir / "t.mdx"), mdx) << "a refused operation writes nothing";
  // The next, unrelated insert is not haunted by the refusal.
  EXPECT_EQ(Append("ROME", "cy"), 2);
  // An edit onto a taken key is refused too; the record stays as it was.
  EXPECT_THROW(Edit(2, "PARIS", "dee"), EDbaseIndexError);
  std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
  Table.ReadRecord(2, rec.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()) + 1, 5), "ROME ");
  EXPECT_EQ(Walk("BYNAME"), (Entries{{"ann", 1}, {"cy", 2}}));
  EXPECT_EQ(Walk("BYCITY"), (Entries{{"PARIS", 1}, {"ROME", 2}}));
  EXPECT_EQ(Walk("ONECITY"), (Entries{{"PARIS", 1}, {"ROME", 2}}));
  ExpectSound();
}

TEST_F(Maintain, DistinctTagRefusesAndEveryTagStaysAsItWas) { DistinctCases(false); }
TEST_F(Maintain, DistinctTagRefusesAndEveryTagStaysAsItWasExclusively) { DistinctCases(true); }

// A FOR expression over the deletion flag: a record leaves on delete and
// comes back on recall, where a distinct tag may refuse it.
TEST_F(Maintain, ForExpressionFollowsDeleteAndRecall) {
  Make({{"CITY", "LIVE", ".NOT. DELETED()", iuDistinct, false}, {"CITY", "ALL", "", iuNormal, false}});
  Append("PARIS");
  Flag(1, true);
  EXPECT_EQ(Walk("LIVE"), Entries{});
  EXPECT_EQ(Walk("ALL"), (Entries{{"PARIS", 1}}));
  EXPECT_EQ(Append("PARIS"), 2) << "record 1 is out of the distinct tag";
  EXPECT_ERROR_TEXT(Flag(1, false), EDbaseIndexError,
                    "Key violation. (Key already present in file).\r\nIndex: LIVE\r\nRecord=2 Key='PARIS'.");
  EXPECT_EQ(Walk("LIVE"), (Entries{{"PARIS", 2}}));
  Flag(2, true);
  Flag(1, false);
  EXPECT_EQ(Walk("LIVE"), (Entries{{"PARIS", 1}}));
  EXPECT_EQ(Walk("ALL"), (Entries{{"PARIS", 1}, {"PARIS", 2}}));
  ExpectSound();
}

// An edit that leaves every key as it was writes nothing to the index.
TEST_F(Maintain, EditWithoutKeyChangeTouchesNoPage) {
  Make({{"CITY", "CITY", "", iuNormal, false}});
  for (int i = 0; i < 30; ++i) Append(i % 2 ? "PARIS" : "ROME", "x");
  const std::vector<uint8_t> mdx = ReadFileBytes(Dir / "t.mdx");
  Edit(7, "ROME", "changed");  // record 7 is a ROME
  const std::vector<uint8_t> after = ReadFileBytes(Dir / "t.mdx");
  for (size_t i = 0; i < mdx.size() && i < after.size(); ++i)
    if (mdx[i] != after[i]) ADD_FAILURE() << "byte " << i << " changed";
  EXPECT_EQ(after.size(), mdx.size());
  Edit(7, "LYON", "changed");
  EXPECT_NE(ReadFileBytes(Dir / "t.mdx"), mdx);
  ExpectSound();
}

// A write failure in the second index file: that file gets its old pages
// back, the first file's keys are taken back, the table keeps no record.
// The same for a lock byte another opener holds.
// Exclusively the pages stay cached between operations and no lock is
// taken; the same failures must leave the same files.
void Maintain::FailureCases(bool Exclusive) {
  Make({{"CITY", "CITY", "", iuNormal, false}, {"NAME", "NAME", "", iuNormal, false}});
  if (Exclusive) {
    Table.Close();
    Table.SetMode(pfExclusiveOpen);
    Table.Open();
    ASSERT_EQ(Table.IndexFileCount(), 1);
  }
  for (int i = 0; i < 40; ++i) Append("C" + std::to_string(i % 7), "N" + std::to_string(i));
  fs::copy_file(Dir / "t.mdx", Dir / "other.mdx");
  test::TFaultFileSystem faults;
  faults.SetFilter("other.mdx");
  Table.AttachIndexFile(std::make_unique<TIndexMaintainer>(Table, (Dir / "other.mdx").string(), false, &faults));

  struct Case {
    const char* What;
    std::function<void()> Arm;
  };
  int lockFd = -1;
  const std::vector<Case> cases = {
      {"first write fails", [&] { faults.FailWriteAt(1); }},
      {"third write fails", [&] { faults.FailWriteAt(3); }},
      {"disk full", [&] { faults.SetCapacity(static_cast<int64_t>(fs::file_size(Dir / "other.mdx"))); }},
      {"lock held elsewhere",
       [&] {
         lockFd = ::open((Dir / "other.mdx").c_str(), O_RDWR);
         struct flock fl = {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         fl.l_start = 0xEFFFFFFE;
         fl.l_len = 1;
         ASSERT_EQ(::fcntl(lockFd, F_OFD_SETLK, &fl), 0);
         Link(1).File().SetLockTimeout(50);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (Exclusive && std::string(c.What) == "lock held elsewhere") continue;
    c.Arm();
    // Appends until one fails (a full disk only refuses a file that grows).
    const int32_t before = Table.RecordCount();
    std::vector<uint8_t> other = ReadFileBytes(Dir / "other.mdx");
    bool failed = false;
    for (int i = 0; i < 400 && !failed; ++i) {
      try {
        Append("C3", "new" + std::to_string(i));
        other = ReadFileBytes(Dir / "other.mdx");
      } catch (const EDbaseWriteError& e) {
        EXPECT_EQ(std::string(e.what()), STRING_WRITE_INDEX_ERROR);
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    faults.ClearFaults();
    faults.SetCapacity(std::numeric_limits<int64_t>::max());
    if (lockFd >= 0) {
      ::close(lockFd);
      lockFd = -1;
      Link(1).File().SetLockTimeout(60000);
    }
    EXPECT_EQ(ReadFileBytes(Dir / "other.mdx"), other) << "the failing file has its old pages back";
    EXPECT_GE(Table.RecordCount(), before);
    EXPECT_EQ(Walk("CITY", Dir / "other.mdx"), Walk("CITY"));
    EXPECT_EQ(Walk("NAME", Dir / "other.mdx"), Walk("NAME"));
    ExpectSound();
    ExpectSound(Dir / "other.mdx");
  }
  // And with nothing in the way, both files take the record.
  const int32_t n = Append("C3", "new");
  EXPECT_EQ(n, Table.RecordCount());
  EXPECT_EQ(Walk("CITY", Dir / "other.mdx"), Walk("CITY"));
  ExpectSound(Dir / "other.mdx");
}

TEST_F(Maintain, FailureInOneFileRollsBackEveryFile) { FailureCases(false); }
TEST_F(Maintain, FailureInOneFileRollsBackEveryFileExclusively) { FailureCases(true); }
}  // namespace
}  // namespace quire

namespace quire {
namespace {

// A reader standing inside a leaf steps on without reading pages; the
// changes this process makes through the table (another object of the same
// file) must still show at its very next step, whether the table is shared
// or held exclusively.
TEST_F(Maintain, AReaderInsideALeafSeesThisProcessesChangesAtItsNextStep) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    MakeCityTable(exclusive);
    Append("AAA");
    Append("CCC");
    Append("EEE");
    TIndexFile reader(&Table);
    OpenCityReader(reader);
    auto at = [&reader] { return reader.KeyToText(reader.CurrentKey()); };
    reader.First();
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(at(), "AAA");
    Append("BBB");  // record 4, right behind the reader
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(at(), "BBB");
    EXPECT_EQ(reader.PhysicalRecNo(), 4);
    Edit(1, "DDD");  // the key before the reader moves behind it
    EXPECT_FALSE(reader.Prev());
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(at(), "BBB");
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(at(), "CCC");
    Edit(2, "ZZZ");  // the reader's own key leaves: it goes on from where it was
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(at(), "DDD");
    std::vector<std::string> rest;
    while (reader.Next()) rest.push_back(at());
    EXPECT_EQ(rest, (std::vector<std::string>{"EEE", "ZZZ"}));
  }
}

// The same over several leaves: at every step of a walk (the last entry of
// each leaf among them), a key this process adds right behind the reader is
// the reader's next one, though the reader goes from leaf to leaf without
// its bracket while the table is held exclusively.
TEST_F(Maintain, AReaderAtEveryStepSeesTheKeyThisProcessAddsRightBehindIt) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    MakeCityTable(exclusive);
    constexpr int kKeys = 150;  // about four leaves of 42 keys
    auto city = [](int N) {
      char text[8];
      std::snprintf(text, sizeof text, "K%04d", N);
      return std::string(text);
    };
    for (int i = 0; i < kKeys; ++i) Append(city(2 * i));
    TIndexFile reader(&Table);
    OpenCityReader(reader);
    auto at = [&reader] { return reader.KeyToText(reader.CurrentKey()); };
    reader.First();
    for (int i = 0; i < kKeys; ++i) {
      ASSERT_TRUE(reader.Next());
      ASSERT_EQ(at(), city(2 * i));
      Append(city(2 * i + 1));
      ASSERT_TRUE(reader.Next());
      ASSERT_EQ(at(), city(2 * i + 1));
    }
    EXPECT_FALSE(reader.Next());
  }
}

// Pages kept between brackets while the table is held exclusively are the
// file's only within that stretch: taken again after a shared one, in which
// another writer added keys, the table must not write its old pages back.
TEST_F(Maintain, PagesKeptWhileExclusiveAreReadAgainAfterASharedStretch) {
  Make({{"CITY", "CITY", "", iuNormal, false}});
  Table.TryExclusive();
  ASSERT_FALSE(Table.IsSharedAccess());
  Append("AAA");
  Append("CCC");
  Table.EndExclusive();
  {
    TDbaseFile other;  // another writer, while the table is shared
    other.SetFileName(TablePath.string());
    other.SetMode(pfReadWriteOpen);
    other.Open();
    std::vector<uint8_t> rec(static_cast<size_t>(other.RecordSize()));
    other.InitRecord(rec.data());
    other.SetFieldData(0, ftString, "BBB", rec.data(), false);
    other.SetFieldData(1, ftString, "n", rec.data(), false);
    other.Insert(rec.data());
    other.Close();
  }
  Table.TryExclusive();
  ASSERT_FALSE(Table.IsSharedAccess());
  Append("DDD");
  Table.EndExclusive();
  EXPECT_EQ(Walk("CITY"), (Entries{{"AAA", 1}, {"BBB", 3}, {"CCC", 2}, {"DDD", 4}}));
  ExpectSound();
}

}  // namespace
}  // namespace quire
