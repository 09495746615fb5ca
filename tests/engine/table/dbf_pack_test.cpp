// Packing and emptying a table: what the new table holds, what is refused
// before anything changes, and how an interrupted swap of the files is
// settled by the next open.
#include "engine/table/dbf_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/file_lock.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Every test reaches a table through this helper, so opening a table also settles any leftover
// swap journal on each read, as OpeningTheTableSettlesIt checks. UpdateLock runs after Open.
std::unique_ptr<TDbaseFile> OpenTable(const fs::path& path, TPagedFileMode mode) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(path.string());
  t->SetMode(mode);
  t->Open();
  t->UpdateLock();
  return t;
}

// A dBase IV table NAME C(10), NOTE M with Count records "R<i>" / "note <i>"
// (no memo for every third record), the records in Deleted flagged deleted.
void MakeTable(const fs::path& path, int Count, const std::vector<int>& Deleted) {
  {
    // This handle sits in its own scope, so it is closed before the table is reopened to flag
    // deletions.
    TDbaseFile t;
    t.SetFileName(path.string());
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseIV);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    defs.Add("NAME", ftString, 10, false);
    defs.Add("NOTE", ftMemo, 0, false);
    t.FinishCreate(defs, 512);
    std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
    for (int i = 1; i <= Count; ++i) {
      t.InitRecord(rec.data());
      const std::string name = "R" + std::to_string(i);
      t.SetFieldData(0, ftString, name.c_str(), rec.data(), false);
      // Every third record (3, 6, 9, …) gets no memo, so its NOTE keeps whatever InitRecord left,
      // and ReadRows gives it an empty Note.
      if (i % 3 != 0) {
        TMemoryStream s;
        // Memo length grows with i: record 7 is "note 7" followed by 259 x's. The memos therefore
        // differ in size, and a pack must carry each one over intact.
        const std::string note = "note " + std::to_string(i) + std::string(static_cast<size_t>(i * 37), 'x');
        s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
        s.SetPosition(0);
        int32_t block = 0;
        t.MemoFile()->WriteMemo(block, 0, s);
        // The block number is stored through the ftInteger path with the final flag true, which is
        // the same way ReadRows reads it back.
        t.SetFieldData(1, ftInteger, &block, rec.data(), true);
      }
      t.Insert(rec.data());
    }
    t.Close();
  }
  // With nothing to delete, the table is not reopened at all.
  if (Deleted.empty()) return;
  auto t = OpenTable(path, pfExclusiveOpen);
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  for (int n : Deleted) {
    // Record numbers are 1-based, as in the ReadRows loop. Each deletion writes '*' into byte 0
    // while the record is locked, then writes it back on unlock.
    t->ReadRecord(n, rec.data());
    t->LockRecord(n, rec.data(), true);
    rec[0] = '*';
    t->UnlockRecord(n, rec.data());
  }
  t->Close();
}

struct Row {
  bool Deleted;
  std::string Name;
  std::string Note;
  bool operator==(const Row&) const = default;
};

std::vector<Row> ReadRows(const fs::path& path) {
  auto t = OpenTable(path, pfReadOnly);
  std::vector<Row> rows;
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  for (int32_t n = 1; n <= t->RecordCount(); ++n) {
    t->ReadRecord(n, rec.data());
    Row r;
    // A '*' in the first byte is the deletion mark that MakeTable writes.
    r.Deleted = rec[0] == '*';
    // The buffer is zero-filled and holds the 10-character NAME plus a terminator.
    char name[11] = {};
    t->GetFieldData(0, ftString, rec.data(), name, false);
    r.Name = name;
    int32_t block = 0;
    // Note stays empty when GetFieldData returns false or the block is 0, so memo-less records
    // still compare equal after a pack.
    if (t->GetFieldData(1, ftInteger, rec.data(), &block, true) && block > 0) {
      TMemoryStream s;
      t->MemoFile()->ReadMemo(block, s);
      r.Note.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    }
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> DirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  // Names are sorted so the comparison does not depend on iteration order. Any leftover temporary
  // or journal file shows up as an extra name.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The header's record count agrees with the records the file holds.
void ExpectCountMatchesFile(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 12u);
  // Standard dBase header fields, little-endian: the record count at offset 4, the header size at
  // 8 and the record size at 10.
  const uint32_t count = LoadLE32(bytes.data() + 4);
  const uint16_t headerSize = LoadLE16(bytes.data() + 8);
  const uint16_t recordSize = LoadLE16(bytes.data() + 10);
  // Integer division drops a trailing partial record such as an end-of-file byte. For example, a
  // body of 85 bytes with 21-byte records gives 85 / 21 = 4.
  const size_t body = bytes.size() - headerSize;
  EXPECT_EQ(count, body / recordSize) << path;
}

TEST(DbfPack, KeepsLiveRecordsInOrderWithTheirMemoValues) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  // Deleting records 2, 4 and 7 of 7 leaves 1, 3, 5 and 6. Of these, records 3 and 6 carry no
  // memo.
  MakeTable(table, 7, {2, 4, 7});
  std::vector<Row> expected;
  for (const Row& r : ReadRows(table))
    if (!r.Deleted) expected.push_back(r);
  ASSERT_EQ(expected.size(), 4u);

  auto t = OpenTable(table, pfExclusiveOpen);
  // PackTable returns how many records it removed: 3 here.
  EXPECT_EQ(t->PackTable(), 3);
  EXPECT_EQ(t->RecordCount(), 4);
  t->Close();
  EXPECT_EQ(ReadRows(table), expected);
  ExpectCountMatchesFile(table);
  // No temporary or journal file is left beside the table and memo.
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(DbfPack, ZapEmptiesTableAndMemoFile) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 5, {});
  auto t = OpenTable(table, pfExclusiveOpen);
  // Zap returns how many records it dropped. Here that is all 5, even though none were flagged
  // deleted.
  EXPECT_EQ(t->Zap(), 5);
  EXPECT_EQ(t->RecordCount(), 0);
  t->Close();
  EXPECT_TRUE(ReadRows(table).empty());
  ExpectCountMatchesFile(table);
  // After Zap the memo file is exactly 512 bytes, the header block alone, matching the block size
  // passed to FinishCreate.
  EXPECT_EQ(fs::file_size(dir / "t.dbt"), 512u);  // the header block alone
}

TEST(DbfPack, KeepsTheHeaderButCountAndDate) {
  // A Visual FoxPro table with null flags, autoincrement counters and a
  // database backlink: all of it survives a pack.
  const fs::path corpus = test::CorpusDir();
  // The test is skipped when no corpus directory is configured.
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  TempDir dir;
  const fs::path table = dir / "dbase_31.dbf";
  fs::copy_file(corpus / "vfp/infused/dbase_31.dbf", table);
  const std::vector<uint8_t> before = ReadFileBytes(table);
  const uint16_t headerSize = LoadLE16(before.data() + 8);
  auto t = OpenTable(table, pfExclusiveOpen);
  const int32_t count = t->RecordCount();
  // The corpus table has no deleted records, so nothing is removed.
  EXPECT_EQ(t->PackTable(), 0);
  t->Close();
  const std::vector<uint8_t> after = ReadFileBytes(table);
  ASSERT_GE(after.size(), headerSize);
  // The first byte is compared on its own. Bytes 1–3 (the date) and 4–7 (the count, checked just
  // below) may change; everything from offset 8 up to the header's end must match.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(LoadLE32(after.data() + 4), static_cast<uint32_t>(count));
  EXPECT_TRUE(std::equal(before.begin() + 8, before.begin() + headerSize, after.begin() + 8));
  // The records themselves are unchanged (no memo fields here).
  const uint16_t recordSize = LoadLE16(before.data() + 10);
  // Records are compared byte for byte over count × recordSize bytes from the header's end.
  EXPECT_TRUE(std::equal(before.begin() + headerSize, before.begin() + headerSize + int64_t(count) * recordSize,
                         after.begin() + headerSize));
}

TEST(DbfPack, RefusesWhatWouldLoseData) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 4, {1});

  struct Case {
    const char* What;
    std::function<void()> Damage;
    std::string Message;
  };
  const std::string memo = (dir / "t.dbt").string();
  // The intact memo bytes are kept so each case starts again from an undamaged memo file.
  const std::vector<uint8_t> memoBytes = ReadFileBytes(memo);
  std::vector<Case> cases = {
      {"memo file missing", [&] { fs::remove(memo); }, Format(STRING_MEMO_FILE_MISSING, {memo})},
      {"memo file cut short",
       [&] { WriteFileBytes(memo, std::vector<uint8_t>(memoBytes.begin(), memoBytes.begin() + 512)); },
       "Record 2, field NOTE: memo block 2 lies outside memo file \"" + memo + "\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(memo, memoBytes);
    c.Damage();
    // The snapshot is taken after the damage, so the check below proves that the refused pack
    // changed nothing further.
    const std::vector<uint8_t> tableBefore = ReadFileBytes(table);
    auto t = OpenTable(table, pfExclusiveOpen);
    try {
      t->PackTable();
      ADD_FAILURE() << "pack went through";
    } catch (const EDbaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    t->Close();
    // A refusal must leave the table bytes unchanged, with no journal and no temporary file
    // behind.
    EXPECT_EQ(ReadFileBytes(table), tableBefore);
    EXPECT_FALSE(fs::exists(TTableSwap::JournalName(table.string())));
    EXPECT_FALSE(fs::exists(TDbaseFile::TempNameFor(table.string())));
  }
}

TEST(DbfPack, NeedsTheTableToItself) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 3, {2});
  // pfReadWriteOpen is a non-exclusive open. PackTable must refuse it, so the record count,
  // including the deleted record 2, stays at 3.
  auto shared = OpenTable(table, pfReadWriteOpen);
  try {
    shared->PackTable();
    ADD_FAILURE() << "pack of a shared table went through";
  } catch (const EDbaseError& e) {
    EXPECT_EQ(std::string(e.what()), STRING_NEED_EXCLUSIVE_ACCESS);
  }
  EXPECT_EQ(shared->RecordCount(), 3);
}

TEST(DbfPack, AbortedByProgressLeavesTheOldTable) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  // 3000 records ensure that progress reports pass position 1000 before the pack ends. Setting
  // Aborted then makes PackTable throw EAbort.
  MakeTable(table, 3000, {5});
  const std::vector<uint8_t> before = ReadFileBytes(table);
  auto t = OpenTable(table, pfExclusiveOpen);
  // The callback sets Aborted once Position exceeds 1000, partway through the pack.
  t->SetOnProgress([](void*, int Position, int, bool& Aborted, const std::string&) { Aborted = Position > 1000; });
  EXPECT_THROW(t->PackTable(), EAbort);
  t->Close();
  EXPECT_EQ(ReadFileBytes(table), before);
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(DbfPack, RefusesTablesWithIndexFiles) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 3, {2});
  // The production index flag, and the file it names.
  std::vector<uint8_t> bytes = ReadFileBytes(table);
  // Byte 28 is set to mark a production index, and a matching t.mdx is written. The pack must
  // throw and leave every byte, including the flag, as it was.
  bytes[28] = 1;
  WriteFileBytes(table, bytes);
  WriteFileBytes(dir / "t.mdx", std::vector<uint8_t>(2048, 0));
  auto t = OpenTable(table, pfExclusiveOpen);
  EXPECT_THROW(t->PackTable(), EDbaseError);
  t->Close();
  EXPECT_EQ(ReadFileBytes(table), bytes);
}

// ---- the swap journal, settled by the next open

void WriteText(const fs::path& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(TableSwapRecovery, SettlesEachInterruptedState) {
  struct Case {
    const char* State;
    bool TempsLeft;
    bool ExpectNew;
    TSwapRecovery Expect;
  };
  // A "pending" journal rolls back to the old files. A "commit" journal rolls forward, whether the
  // temporaries still need renaming or were already renamed and only the journal was left.
  const Case cases[] = {
      {"pending", true, false, srRolledBack},
      {"commit", true, true, srRolledForward},
      {"commit", false, true, srRolledForward},  // renamed already, journal left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.State) + (c.TempsLeft ? " with temporaries" : ""));
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    MakeTable(table, 4, {2});
    const fs::path fresh = dir / "fresh.dbf";
    MakeTable(fresh, 2, {});
    const std::vector<Row> oldRows = ReadRows(table);
    const std::vector<Row> newRows = ReadRows(fresh);
    if (c.TempsLeft) {
      // Temporaries carry the ".quire-new" suffix. The memo's name is built by dropping the
      // 4-character ".dbf" and appending ".dbt.quire-new".
      fs::rename(fresh, table.string() + ".quire-new");
      fs::rename(dir / "fresh.dbt", table.string().substr(0, table.string().size() - 4) + ".dbt.quire-new");
    } else {
      fs::rename(fresh, table);
      fs::rename(dir / "fresh.dbt", dir / "t.dbt");
    }
    const std::string t = table.string(), m = (dir / "t.dbt").string();
    // The journal has a version line, a state line, one entry per file and a closing "end". Each
    // entry holds the target, its temporary and an empty third tab-separated field.
    WriteText(TTableSwap::JournalName(t), std::string("quire-swap 1\nstate ") + c.State + "\nentry " + t + "\t" + t +
                                              ".quire-new\t\nentry " + m + "\t" + m + ".quire-new\t\nend\n");
    EXPECT_EQ(RecoverTableSwap(t), c.Expect);
    EXPECT_EQ(ReadRows(table), c.ExpectNew ? newRows : oldRows);
    // Whichever way the swap is settled, only the table and memo remain.
    EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
  }
}

TEST(TableSwapRecovery, OpeningTheTableSettlesIt) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 3, {});
  const std::string t = table.string();
  // A half-written temporary, a truncated ".tmp" journal and a complete "pending" journal are all
  // cleared away when ReadRows opens the table.
  WriteText(t + ".quire-new", "half written");
  WriteText(TTableSwap::JournalName(t) + ".tmp", "quire-swap 1\nstate pen");
  WriteText(TTableSwap::JournalName(t), "quire-swap 1\nstate pending\nentry " + t + "\t" + t + ".quire-new\t\nend\n");
  EXPECT_EQ(ReadRows(table).size(), 3u);
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(TableSwapRecovery, LeavesALiveSwapAlone) {
  // Another opener holding the table exclusively is the one swapping.
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 3, {});
  const std::string t = table.string();
  // The exclusive open held here marks the swap as live. RecoverTableSwap reports srLive and
  // deletes neither the temporary nor the journal.
  auto owner = OpenTable(table, pfExclusiveOpen);
  WriteText(t + ".quire-new", "being written");
  WriteText(TTableSwap::JournalName(t), "quire-swap 1\nstate pending\nentry " + t + "\t" + t + ".quire-new\t\nend\n");
  EXPECT_EQ(RecoverTableSwap(t), srLive);
  EXPECT_TRUE(fs::exists(t + ".quire-new"));
  EXPECT_TRUE(fs::exists(TTableSwap::JournalName(t)));
}

TEST(TableSwap, RestructureStyleBackupKeepsTheOldFiles) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 3, {});
  const std::vector<uint8_t> old = ReadFileBytes(table);
  const std::string t = table.string();
  {
    TTableSwap swap(t);
    // Each entry lists the target, the new file and a backup name. Commit moves the old table to
    // t_1.dbf, puts the new file in its place and removes the journal.
    swap.Prepare({{t, t + ".quire-new", (dir / "t_1.dbf").string()}});
    WriteText(t + ".quire-new", "new table");
    swap.Commit();
  }
  EXPECT_EQ(ReadFileBytes(dir / "t_1.dbf"), old);
  EXPECT_EQ(ReadFileBytes(table), (std::vector<uint8_t>{'n', 'e', 'w', ' ', 't', 'a', 'b', 'l', 'e'}));
  EXPECT_FALSE(fs::exists(TTableSwap::JournalName(t)));
}

TEST(TableSwap, AbandonedSwapRemovesItsFiles) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, 1, {});
  const std::string t = table.string();
  {
    TTableSwap swap(t);
    // The backup name is left empty. When the scope ends without Commit, the temporary and the
    // journal are removed, and the table stays as it was.
    swap.Prepare({{t, t + ".quire-new", ""}});
    WriteText(t + ".quire-new", "never used");
  }
  EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

}  // namespace
}  // namespace quire
