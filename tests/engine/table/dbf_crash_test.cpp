// Tables under injected faults and crashes, through the file-and-lock seam:
// a kill or a power loss at every changing call of an append, an edit with a
// memo value and a table creation leaves the old state or the new one, with
// a header that never counts a record the file lacks; a write-behind flush
// that fails keeps every acknowledged record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/crash_file_system.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

namespace quire {
namespace {

using test::TCrashFileSystem;
using test::TSimulatedCrash;

const std::string kTable = "/crash/t.dbf";
const std::string kMemo = "/crash/t.dbt";

using Snapshot = std::map<std::string, std::vector<uint8_t>>;

Snapshot Take(const TCrashFileSystem& fs) {
  Snapshot s;
  for (const auto& name : fs.Names()) s[name] = fs.Contents(name);
  return s;
}

void Restore(TCrashFileSystem& fs, const Snapshot& s) {
  for (const auto& [name, bytes] : s) fs.SetContents(name, bytes);
}

std::unique_ptr<TDbaseFile> OpenOn(TFileSystem& fs, TPagedFileMode mode) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileSystem(fs);
  t->SetFileName(kTable);
  t->SetMode(mode);
  t->Open();
  t->UpdateLock();
  return t;
}

// dBase 7: ID autoincrement, NAME C(8), NOTE memo.
struct Row {
  int32_t id;
  std::string name;
  std::string note;
  bool operator==(const Row&) const = default;
};

void Append(TDbaseFile& t, const std::string& name, const std::string& note) {
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  t.InitRecord(rec.data());
  t.SetFieldData(1, ftString, name.c_str(), rec.data(), false);
  TMemoryStream value;
  value.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  int32_t block = 0;
  t.MemoFile()->WriteMemo(block, 0, value);
  t.SetFieldData(2, ftInteger, &block, rec.data(), true);
  t.Insert(rec.data());
}

Snapshot BaseTable() {
  TCrashFileSystem fs;
  {
    TDbaseFile t;
    t.SetFileSystem(fs);
    t.SetFileName(kTable);
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseVII);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseVII);
    auto add = [&](const char* name, char type, int size) {
      TDbaseFieldDef* d = defs.AddFieldDef();
      d->SetFieldName(name);
      d->SetNativeFieldType(type);
      if (size) d->SetSize(size);
    };
    add("ID", '+', 0);
    add("NAME", 'C', 8);
    add("NOTE", 'M', 0);
    t.FinishCreate(defs, 64);
    t.Close();
  }
  {
    auto t = OpenOn(fs, pfReadWriteOpen);
    Append(*t, "one", "first note");
    Append(*t, "two", std::string(300, 'b'));
  }
  return Take(fs);
}

// What a reader sees; Header receives the header's record count.
std::vector<Row> Rows(TFileSystem& fs, uint32_t* Header) {
  auto t = OpenOn(fs, pfReadOnly);
  std::vector<Row> rows;
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  for (int32_t n = 1; n <= t->RecordCount(); ++n) {
    EXPECT_EQ(t->ReadRecord(n, rec.data()), t->RecordSize());
    Row r{};
    t->GetFieldData(0, ftAutoInc, rec.data(), &r.id, false);
    char name[16] = {};
    t->GetFieldData(1, ftString, rec.data(), name, false);
    r.name = name;
    int32_t block = 0;
    if (t->GetFieldData(2, ftInteger, rec.data(), &block, true)) {
      TMemoryStream value;
      t->MemoFile()->ReadMemo(block, value);
      r.note.assign(reinterpret_cast<const char*>(value.Memory()), static_cast<size_t>(value.Size()));
    }
    rows.push_back(r);
  }
  *Header = LoadLE32(t->Header() + 4);
  return rows;
}

// Runs Op at every crash point (and once to completion), for both kinds of
// crash; Check gets the rows after the crash, the header count, and whether
// the op completed.
void AtEveryCrashPoint(const Snapshot& base, const std::function<void(TFileSystem&)>& Op,
                       const std::function<void(const std::vector<Row>&, uint32_t, bool)>& Check) {
  for (test::TCrashKind kind : {test::ckProcessKill, test::ckPowerLoss}) {
    {
      for (int k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " crash at call " << k);
        TCrashFileSystem fs;
        Restore(fs, base);
        fs.CrashAtCall(k);
        bool completed = false;
        try {
          Op(fs);
          completed = true;
        } catch (const TSimulatedCrash&) {
        }
        if (completed) fs.CrashAtCall(0);
        fs.Recover(kind);
        uint32_t header = 0;
        const auto rows = Rows(fs, &header);
        Check(rows, header, completed && kind == test::ckProcessKill);
        // The next append by anyone writes a consistent header, and hands
        // out an autoincrement value nobody has.
        {
          auto t = OpenOn(fs, pfReadWriteOpen);
          Append(*t, "next", "after the crash");
        }
        const auto after = Rows(fs, &header);
        EXPECT_EQ(header, after.size());
        // ...and puts its memo value where no record's value lies.
        ASSERT_EQ(after.size(), rows.size() + 1);
        EXPECT_EQ(std::vector<Row>(after.begin(), after.end() - 1), rows);
        EXPECT_EQ(after.back().note, "after the crash");
        std::set<int32_t> ids;
        for (const Row& r : after) ids.insert(r.id);
        EXPECT_EQ(ids.size(), after.size()) << "an autoincrement value handed out twice";
        if (completed) break;
      }
    }
  }
}

TEST(DbfCrash, AppendAtEveryCrashPointIsOldOrNew) {
  const Snapshot base = BaseTable();
  uint32_t header = 0;
  TCrashFileSystem probe;
  Restore(probe, base);
  const std::vector<Row> old = Rows(probe, &header);
  ASSERT_EQ(old.size(), 2u);
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    SCOPED_TRACE(mode);
    AtEveryCrashPoint(
        base,
        [&](TFileSystem& fs) {
          auto t = OpenOn(fs, mode);
          Append(*t, "three", std::string(200, 'c'));
          t->Close();
        },
        [&](const std::vector<Row>& rows, uint32_t header, bool completed) {
          ASSERT_GE(rows.size(), 2u);
          ASSERT_LE(rows.size(), 3u);
          EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + 2), old);
          if (rows.size() == 3) {
            EXPECT_EQ(rows[2], (Row{3, "three", std::string(200, 'c')}));
          }
          // Never a phantom record; at most the one whose count the crash
          // cut off is not counted yet.
          EXPECT_LE(header, rows.size());
          EXPECT_GE(header + 1, rows.size());
          if (completed) {
            EXPECT_EQ(rows.size(), 3u);
            EXPECT_EQ(header, 3u);
          }
        });
  }
}

TEST(DbfCrash, RunOfAppendsAtEveryCrashPointLeavesAPrefix) {
  // A run of three records, killed or cut by a power loss at every call,
  // with torn writes too: the table holds the old records and a prefix of
  // the run (whole records only), its header counts none the file lacks,
  // and no autoincrement value is handed out twice afterwards.
  const Snapshot base = BaseTable();
  uint32_t header = 0;
  TCrashFileSystem probe;
  Restore(probe, base);
  const std::vector<Row> old = Rows(probe, &header);
  const std::vector<Row> added = {{3, "r1", ""}, {4, "r2", ""}, {5, "r3", ""}};
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    SCOPED_TRACE(mode);
    AtEveryCrashPoint(
        base,
        [&](TFileSystem& fs) {
          if (auto* crash = dynamic_cast<TCrashFileSystem*>(&fs)) crash->SetTearCrashingWrite(true);
          auto t = OpenOn(fs, mode);
          const size_t size = static_cast<size_t>(t->RecordSize());
          std::vector<uint8_t> images(size * added.size());
          for (size_t i = 0; i < added.size(); ++i) {
            t->InitRecord(images.data() + i * size);
            t->SetFieldData(1, ftString, added[i].name.c_str(), images.data() + i * size, false);
          }
          t->InsertBatch(images.data(), static_cast<int32_t>(added.size()));
          t->Close();
        },
        [&](const std::vector<Row>& rows, uint32_t header, bool completed) {
          ASSERT_GE(rows.size(), old.size());
          ASSERT_LE(rows.size(), old.size() + added.size());
          EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + 2), old);
          for (size_t i = old.size(); i < rows.size(); ++i) EXPECT_EQ(rows[i], added[i - old.size()]);
          EXPECT_LE(header, rows.size());
          if (completed) {
            EXPECT_EQ(rows.size(), old.size() + added.size());
            EXPECT_EQ(header, rows.size());
          }
        });
  }
}

TEST(DbfCrash, EditWithAMemoAtEveryCrashPointIsOldOrNew) {
  const Snapshot base = BaseTable();
  uint32_t header = 0;
  TCrashFileSystem probe;
  Restore(probe, base);
  const std::vector<Row> old = Rows(probe, &header);
  AtEveryCrashPoint(
      base,
      [&](TFileSystem& fs) {
        TDbaseTable table;
        table.SetFileSystem(fs);
        table.SetTableName(kTable);
        table.Open();
        table.First();
        table.Edit();
        table.FieldByName("NAME").SetAsString("uno");
        table.FieldByName("NOTE").SetAsString(std::string(900, 'u'));  // more blocks: appended
        table.Post();
        table.Close();
      },
      [&](const std::vector<Row>& rows, uint32_t header, bool completed) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(header, 2u);
        EXPECT_EQ(rows[1], old[1]);
        const Row edited{1, "uno", std::string(900, 'u')};
        EXPECT_TRUE(rows[0] == old[0] || rows[0] == edited) << rows[0].name << " " << rows[0].note.size();
        if (completed) EXPECT_EQ(rows[0], edited);
      });
}

TEST(DbfCrash, MemoAppendAtEveryCrashPointKeepsEveryValue) {
  // A value written to the memo file whose record never follows (the
  // writer died): the values of the records stay, whatever part of the new
  // value or of the memo header reached the file.
  const Snapshot base = BaseTable();
  uint32_t header = 0;
  TCrashFileSystem probe;
  Restore(probe, base);
  const std::vector<Row> old = Rows(probe, &header);
  AtEveryCrashPoint(
      base,
      [&](TFileSystem& fs) {
        auto t = OpenOn(fs, pfReadWriteOpen);
        TMemoryStream value;
        const std::string text(1500, 'v');
        value.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        int32_t block = 0;
        t->MemoFile()->WriteMemo(block, 0, value);
        t->Close();
      },
      [&](const std::vector<Row>& rows, uint32_t header, bool) {
        EXPECT_EQ(rows, old);
        EXPECT_EQ(header, 2u);
      });
}

TEST(DbfCrash, CreatedTableIsWholeOrAbsent) {
  for (test::TCrashKind kind : {test::ckProcessKill, test::ckPowerLoss}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " crash at call " << k);
      TCrashFileSystem fs;
      fs.CrashAtCall(k);
      bool completed = false;
      try {
        TDbaseTable table;
        table.SetFileSystem(fs);
        table.SetTableName(kTable);
        table.SetTableLevel(4);
        table.FieldDefs().Add("NAME", ftString, 10);
        table.FieldDefs().Add("NOTES", ftMemo);
        table.CreateTable();
        completed = true;
      } catch (const TSimulatedCrash&) {
      }
      fs.Recover(kind);
      if (!fs.Exists(kTable)) {
        EXPECT_FALSE(completed);
        continue;
      }
      // Under its name the table is complete and opens empty.
      TDbaseTable table;
      table.SetFileSystem(fs);
      table.SetTableName(kTable);
      ASSERT_NO_THROW(table.Open());
      EXPECT_EQ(table.FieldCount(), 2);
      EXPECT_EQ(table.RecordCount(), 0);
      table.Append();
      table.FieldByName("NAME").SetAsString("x");
      table.FieldByName("NOTES").SetAsString("memo");
      table.Post();
      table.Close();
      if (completed) break;
    }
  }
}

// ------------------------------------------------------------- disk faults

TEST(DbfFaults, FailedWriteBehindFlushKeepsAcknowledgedRecords) {
  test::TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  {
    TDbaseTable maker;
    maker.SetTableName(path);
    maker.SetTableLevel(4);
    maker.FieldDefs().Add("NAME", ftString, 20);
    maker.CreateTable();
  }
  test::TFaultFileSystem fs;
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileSystem(fs);
  t->SetFileName(path);
  t->SetMode(pfExclusiveOpen);
  t->Open();
  t->UpdateLock();
  ASSERT_TRUE(t->BufferAhead());
  fs.SetCapacity(t->HeaderSize() + 1000 * int64_t(t->RecordSize()));  // a full disk
  auto append = [&](int i) {
    std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
    t->InitRecord(rec.data());
    const std::string name = "r" + std::to_string(i);
    t->SetFieldData(0, ftString, name.c_str(), rec.data(), false);
    return t->Insert(rec.data());
  };
  int acknowledged = 0;
  try {
    for (;; ++acknowledged) ASSERT_EQ(append(acknowledged), acknowledged + 1);
  } catch (const EDbaseWriteError&) {
  }
  ASSERT_GT(acknowledged, 1000);  // the buffer held records past the limit
  EXPECT_EQ(t->RecordCount(), acknowledged);
  // Space again: the next append follows the acknowledged ones.
  fs.ClearFaults();
  t->ResetError();
  EXPECT_EQ(append(acknowledged), acknowledged + 1);
  t->Close();
  t = std::make_unique<TDbaseFile>();
  t->SetFileName(path);
  t->SetMode(pfReadOnly);
  t->Open();
  ASSERT_EQ(t->RecordCount(), acknowledged + 1);
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  for (int i = 0; i <= acknowledged; ++i) {
    ASSERT_EQ(t->ReadRecord(i + 1, rec.data()), t->RecordSize());
    char name[32] = {};
    t->GetFieldData(0, ftString, rec.data(), name, false);
    ASSERT_EQ(std::string(name), "r" + std::to_string(i));
  }
}

TEST(DbfFaults, FailingHeaderWriteOfAnAppendLeavesNoRecord) {
  // Shared: the record is written, then the count; when the count cannot
  // be written the append is reported failed and takes its record back.
  test::TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  {
    TDbaseTable maker;
    maker.SetTableName(path);
    maker.SetTableLevel(4);
    maker.FieldDefs().Add("NAME", ftString, 20);
    maker.CreateTable();
  }
  // Every write an append makes, counted on a successful one.
  int writes = 0;
  {
    test::TempDir probeDir;
    const std::string probe = (probeDir / "p.dbf").string();
    std::filesystem::copy_file(path, probe);
    test::TFaultFileSystem fs;
    TDbaseFile t;
    t.SetFileSystem(fs);
    t.SetFileName(probe);
    t.SetMode(pfReadWriteOpen);
    t.Open();
    std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
    t.InitRecord(rec.data());
    const int before = fs.Writes();
    t.Insert(rec.data());
    writes = fs.Writes() - before;
  }
  ASSERT_GE(writes, 2);  // the record, then the count
  for (int failAt = 1; failAt <= writes; ++failAt) {
    SCOPED_TRACE(failAt);
    test::TFaultFileSystem fs;
    TDbaseFile t;
    t.SetFileSystem(fs);
    t.SetFileName(path);
    t.SetMode(pfReadWriteOpen);
    t.Open();
    const int32_t before = t.RecordCount();
    std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
    t.InitRecord(rec.data());
    fs.FailWriteAt(failAt);
    EXPECT_THROW(t.Insert(rec.data()), EDbaseWriteError);
    fs.ClearFaults();
    t.Close();
    TDbaseFile check;
    check.SetFileName(path);
    check.SetMode(pfReadOnly);
    check.Open();
    EXPECT_EQ(check.RecordCount(), before);
    EXPECT_EQ(LoadLE32(check.Header() + 4), static_cast<uint32_t>(before));
  }
}

TEST(DbfFaults, CreationThatCannotSyncOrWriteLeavesNothingBehind) {
  for (int fault = 0; fault < 3; ++fault) {
    SCOPED_TRACE(fault);
    test::TempDir dir;
    test::TFaultFileSystem fs;
    if (fault == 0) fs.FailSyncAt(1);
    if (fault == 1) fs.FailWriteAt(2);
    if (fault == 2) fs.FailTruncateAt(1);
    TDbaseTable table;
    table.SetFileSystem(fs);
    table.SetTableName((dir / "t.dbf").string());
    table.SetTableLevel(4);
    table.FieldDefs().Add("NAME", ftString, 10);
    table.FieldDefs().Add("NOTES", ftMemo);
    EXPECT_THROW(table.CreateTable(), Exception);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

TEST(DbfFaults, ShortWritesAreCompleted) {
  test::TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  test::TFaultFileSystem fs;
  TDbaseTable table;
  table.SetFileSystem(fs);
  table.SetTableName(path);
  table.SetTableLevel(4);
  table.FieldDefs().Add("NAME", ftString, 10);
  table.FieldDefs().Add("NOTES", ftMemo);
  table.CreateTable();
  table.Open();
  for (int i = 1; i <= 6; ++i) {
    fs.ShortWriteAt(i);  // a different write of each append comes back short
    table.Append();
    table.FieldByName("NAME").SetAsString("n" + std::to_string(i));
    table.FieldByName("NOTES").SetAsString(std::string(100 * i, 'a' + char(i)));
    table.Post();
  }
  table.Close();
  table.SetFileSystem(RealFileSystem());
  table.Open();
  int i = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    ++i;
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "n" + std::to_string(i));
    EXPECT_EQ(table.FieldByName("NOTES").AsString(), std::string(100 * i, 'a' + char(i)));
  }
  EXPECT_EQ(i, 6);
}

}  // namespace
}  // namespace quire
