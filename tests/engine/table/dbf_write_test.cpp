// Creating tables and writing records: headers of new tables at every level,
// appends in exclusive and shared use, record locks under the file lock,
// edits that start from the file's current record, autoincrement values
// between openers, index key rollback, and a write past a file size limit.
#include "engine/table/dbf_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "platform/byte_order.h"
#include "platform/streams.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One field to create. The type is the native type letter ('C', 'N', 'M', '+'). A size or decimals
// of 0 leaves the definition's default, as memo and autoincrement fields here give no size.
struct FieldSpec {
  const char* name;
  char type;
  int size;
  int decimals;
};

// Creates a table at Version with Fields and closes it.
void CreateTable(const std::string& path, TXBaseVersion version, const std::vector<FieldSpec>& fields) {
  // Opens in exclusive-create mode first, then builds the field list and lets FinishCreate write
  // the header. The table is closed again so each test reopens it in the mode it tests.
  TDbaseFile table;
  table.SetFileName(path);
  table.SetMode(pfExclusiveCreate);
  table.SetDbfVersion(version);
  table.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(version);
  for (const auto& f : fields) {
    TDbaseFieldDef* def = defs.AddFieldDef();
    def->SetFieldName(f.name);
    def->SetNativeFieldType(f.type);
    if (f.size) def->SetSize(f.size);
    if (f.decimals) def->SetPrecision(f.decimals);
  }
  table.FinishCreate(defs, 0);
  table.Close();
}

// UpdateLock after Open settles buffering from the locks held. The tests show BufferAhead true
// after an exclusive open, and false after a shared one until a file lock is taken and UpdateLock
// is called again.
std::unique_ptr<TDbaseFile> OpenTable(const std::string& path, TPagedFileMode mode) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(path);
  t->SetMode(mode);
  t->Open();
  t->UpdateLock();
  return t;
}

// Field 0 is the name and field 1 the amount, in kPeople's order. The amount is passed as a double
// through ftFloat.
std::vector<uint8_t> NewRecord(TDbaseFile& t, const std::string& name, double amount) {
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  t.InitRecord(rec.data());
  t.SetFieldData(0, ftString, name.c_str(), rec.data(), false);
  t.SetFieldData(1, ftFloat, &amount, rec.data(), false);
  return rec;
}

// Reads the record through this opener. 64 bytes hold any of kPeople's 20-character names plus the
// terminator.
std::string NameOf(TDbaseFile& t, int32_t recNo) {
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  EXPECT_EQ(t.ReadRecord(recNo, rec.data()), t.RecordSize());
  char buf[64] = {};
  t.GetFieldData(0, ftString, rec.data(), buf, false);
  return buf;
}

// Reads the count straight from bytes 4 to 7 of the file, little-endian, bypassing every opener. A
// file shorter than 8 bytes counts as 0.
uint32_t HeaderCount(const fs::path& path) {
  auto bytes = test::ReadFileBytes(path);
  return bytes.size() >= 8 ? LoadLE32(bytes.data() + 4) : 0;
}

// A 20-character name, a 12-wide number with 2 decimals, and a memo, so each table made from it
// also gets a memo file.
const std::vector<FieldSpec> kPeople = {{"name", 'C', 20, 0}, {"amount", 'N', 12, 2}, {"notes", 'M', 0, 0}};

// ------------------------------------------------------------ creation

struct LevelCase {
  int level;
  uint8_t versionByte;   // with a memo field
  uint8_t noMemoByte;    // without
  int headerSize;        // for the three fields of kPeople
  // Extension of the memo file created beside the table at this level.
  const char* memoExt;
};

TEST(DbfCreate, HeaderAtEveryLevel) {
  // Header sizes for three fields. Levels 3 to 5 use 32 bytes plus 32 per field plus a terminator:
  // 32 + 96 + 1 = 129. Level 7 uses 68 + 3 * 48 + 1 = 213. Level 25 adds 263 bytes to 129, 392 in
  // all.
  const LevelCase cases[] = {
      {3, 0x83, 0x03, 32 + 3 * 32 + 1, ".dbt"},
      {4, 0x8B, 0x03, 32 + 3 * 32 + 1, ".dbt"},
      {5, 0x8B, 0x03, 32 + 3 * 32 + 1, ".dbt"},
      {7, 0x8C, 0x04, 68 + 3 * 48 + 1, ".dbt"},
      {25, 0x30, 0x30, 32 + 3 * 32 + 1 + 263, ".fpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    TempDir dir;
    const TXBaseVersion v = TableLevelToVersion(c.level);
    CreateTable((dir / "t.dbf").string(), v, kPeople);
    auto bytes = test::ReadFileBytes(dir / "t.dbf");
    // A new table is exactly its header: no records and no end-of-file byte after it.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.headerSize));
    EXPECT_EQ(bytes[0], c.versionByte);
    EXPECT_EQ(LoadLE16(bytes.data() + 8), c.headerSize);
    EXPECT_EQ(LoadLE32(bytes.data() + 4), 0u);
    EXPECT_TRUE(fs::exists(dir / (std::string("t") + c.memoExt)));
    // Byte 29 stays 0 at level 3, while levels 4, 5 and 25 take the engine's default language id.
    // Level 7 is not checked here.
    if (c.level == 3) EXPECT_EQ(bytes[29], 0);
    if (c.level == 4 || c.level == 5 || c.level == 25) EXPECT_EQ(bytes[29], EngineGlobals().DefaultCreateLangId());
    const int base = c.level == 7 ? 68 : 32, desc = c.level == 7 ? 48 : 32;
    // The 0x0D terminator sits right after the last descriptor, at 32 + 96 = 128 or 68 + 144 =
    // 212.
    EXPECT_EQ(bytes[static_cast<size_t>(base + 3 * desc)], 0x0D);

    // The same level without a memo field gets its own version byte and no memo file.
    CreateTable((dir / "n.dbf").string(), v, {{"name", 'C', 20, 0}});
    EXPECT_EQ(test::ReadFileBytes(dir / "n.dbf")[0], c.noMemoByte);
    EXPECT_FALSE(fs::exists(dir / (std::string("n") + c.memoExt)));

    auto t = OpenTable((dir / "t.dbf").string(), pfReadOnly);
    // A table created at level 4 may read back as xBaseV, so either result passes there.
    EXPECT_EQ(VersionToTableLevel(t->DbfVersion()) == c.level || (c.level == 4 && t->DbfVersion() == xBaseV),
              true);
    ASSERT_EQ(t->FieldDefs().Count(), 3);
    EXPECT_EQ(t->FieldDefs().Items(0)->FieldName(), "NAME");
    EXPECT_EQ(t->FieldDefs().Items(1)->Size(), 12);
    EXPECT_EQ(t->FieldDefs().Items(1)->Precision(), 2);
    EXPECT_NE(t->MemoFile(), nullptr);
  }
}

TEST(DbfCreate, FoxProLongCharacterAndDbase7AutoInc) {
  TempDir dir;
  CreateTable((dir / "f.dbf").string(), xFoxPro, {{"text", 'C', 300, 0}, {"n", 'N', 5, 0}});
  auto bytes = test::ReadFileBytes(dir / "f.dbf");
  // FoxPro stores a 300-character size in two descriptor bytes: offset 16 holds 300 & 0xFF, and
  // offset 17 the high byte, 1.
  EXPECT_EQ(bytes[32 + 16], 300 & 0xFF);
  EXPECT_EQ(bytes[32 + 17], 1);
  // The second descriptor starts at 32 + 32 = 64. Its field offset, 301, is the deletion byte plus
  // the 300-character first field.
  EXPECT_EQ(LoadLE32(bytes.data() + 64 + 12), 301u);  // offset of the second field
  // Record size 1 + 300 + 5 = 306.
  EXPECT_EQ(LoadLE16(bytes.data() + 10), 306);

  CreateTable((dir / "s.dbf").string(), xBaseVII, {{"id", '+', 0, 0}, {"name", 'C', 10, 0}});
  auto s = test::ReadFileBytes(dir / "s.dbf");
  // The autoincrement field is the first descriptor, at 68, and offset 42 in it holds the next
  // value.
  EXPECT_EQ(LoadLE32(s.data() + 68 + 42), 1u);  // a new counter starts at 1
  // The bytes from offset 32 of a level 7 header hold a non-empty NUL-terminated string.
  EXPECT_FALSE(std::string(reinterpret_cast<const char*>(s.data() + 32)).empty());
}

TEST(DbfCreate, RefusesEmptyFieldList) {
  TempDir dir;
  TDbaseFile table;
  table.SetFileName((dir / "e.dbf").string());
  table.SetMode(pfExclusiveCreate);
  table.Open();
  TDbaseFieldDefs defs;
  // With no field defined, FinishCreate throws rather than writing a header.
  EXPECT_THROW(table.FinishCreate(defs, 0), EDbaseError);
}

// ------------------------------------------------------------ appending

TEST(DbfInsert, ExclusiveAppendsCountAndEndOfFile) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  {
    auto t = OpenTable(path, pfExclusiveOpen);
    // An exclusive opener buffers ahead; the file is checked only after Close.
    EXPECT_TRUE(t->BufferAhead());
    for (int i = 1; i <= 1000; ++i) {
      auto rec = NewRecord(*t, "n" + std::to_string(i), i * 0.5);
      EXPECT_EQ(t->Insert(rec.data()), i);
    }
    t->Close();
  }
  auto bytes = test::ReadFileBytes(dir / "t.dbf");
  const int hs = LoadLE16(bytes.data() + 8), rs = LoadLE16(bytes.data() + 10);
  EXPECT_EQ(LoadLE32(bytes.data() + 4), 1000u);
  // 1000 records of rs bytes after the header, then one 0x1A byte, and nothing beyond it.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(hs + 1000 * rs + 1));
  EXPECT_EQ(bytes.back(), 0x1A);
  auto t = OpenTable(path, pfReadOnly);
  EXPECT_EQ(t->RecordCount(), 1000);
  EXPECT_EQ(NameOf(*t, 1), "n1");
  EXPECT_EQ(NameOf(*t, 1000), "n1000");
}

TEST(DbfInsert, SharedOpenersSeeEachOthersAppends) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  // A shared opener does not buffer ahead, so each append and read goes to the file.
  EXPECT_FALSE(a->BufferAhead());
  for (int i = 0; i < 3; ++i) {
    auto rec = NewRecord(*b, "b", i);
    EXPECT_EQ(b->Insert(rec.data()), i + 1);
  }
  auto rec = NewRecord(*a, "a", 9);
  // a appends after b's three records and gets number 4, so it saw b's count.
  EXPECT_EQ(a->Insert(rec.data()), 4);
  EXPECT_EQ(HeaderCount(dir / "t.dbf"), 4u);
  auto bytes = test::ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(bytes.back(), 0x1A);
  // b reads the record a wrote through its own separate opener.
  EXPECT_EQ(NameOf(*b, 4), "a");
}

TEST(DbfInsert, SharedAutoIncrementValuesAreUniqueAndHeaderCountStaysRight) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseVII, {{"name", 'C', 10, 0}, {"id", '+', 0, 0}});
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  std::vector<uint8_t> rec(static_cast<size_t>(a->RecordSize()));
  // a opened first; b appends three; then a appends: a must not write back
  // its stale header (count 0, counter 1).
  for (int i = 0; i < 3; ++i) {
    b->InitRecord(rec.data());
    b->Insert(rec.data());
  }
  a->InitRecord(rec.data());
  // Insert writes the assigned autoincrement value into the caller's buffer. a gets 4, continuing
  // after b's three rather than from its own stale counter of 1.
  EXPECT_EQ(a->Insert(rec.data()), 4);
  int32_t id = 0;
  EXPECT_TRUE(a->GetFieldData(1, ftInteger, rec.data(), &id, false));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(HeaderCount(dir / "t.dbf"), 4u);
  b->InitRecord(rec.data());
  b->Insert(rec.data());
  EXPECT_TRUE(b->GetFieldData(1, ftInteger, rec.data(), &id, false));
  EXPECT_EQ(id, 5);
  std::vector<int32_t> ids;
  for (int n = 1; n <= 5; ++n) {
    ASSERT_EQ(a->ReadRecord(n, rec.data()), a->RecordSize());
    a->GetFieldData(1, ftInteger, rec.data(), &id, false);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(DbfInsert, BatchSuppressesAutoIncrementAndBatchUpdateSavesTheCount) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseVII, {{"name", 'C', 10, 0}, {"id", '+', 0, 0}});
  auto t = OpenTable(path, pfExclusiveOpen);
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  t->InitRecord(rec.data());
  const int32_t copied = 77;  // a value carried over by a copy
  t->SetFieldData(1, ftInteger, &copied, rec.data(), false);
  // During a batch, Insert keeps the copied 77 instead of assigning a value.
  t->BatchStart();
  t->Insert(rec.data());
  t->Insert(rec.data());
  t->BatchUpdate();
  EXPECT_EQ(HeaderCount(dir / "t.dbf"), 2u);  // written at once, before Close
  t->BatchFinish();
  // After BatchFinish, Insert assigns 1: the two batch inserts did not advance the counter.
  t->Insert(rec.data());
  int32_t id = 0;
  t->GetFieldData(1, ftInteger, rec.data(), &id, false);
  EXPECT_EQ(id, 1);
  t->ReadRecord(1, rec.data());
  t->GetFieldData(1, ftInteger, rec.data(), &id, false);
  EXPECT_EQ(id, 77);
  t->Close();
  auto bytes = test::ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(LoadLE32(bytes.data() + 4), 3u);
  // The second descriptor starts at 68 + 48, and its offset 42 holds the counter: 2 after one
  // assigned value.
  EXPECT_EQ(LoadLE32(bytes.data() + 68 + 48 + 42), 2u);  // the next value
}

// ------------------------------------------------------------ locks

TEST(DbfLocks, UpdateLockBuffersOnlyWhenNobodyElseWrites) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto t = OpenTable(path, pfReadWriteOpen);
  EXPECT_FALSE(t->BufferAhead());
  // Taking the whole-file lock and calling UpdateLock turns buffering on; releasing it and calling
  // UpdateLock again turns buffering off.
  ASSERT_TRUE(t->LockAllPages(false));
  t->UpdateLock();
  EXPECT_TRUE(t->BufferAhead());
  t->UnlockAllPages();
  t->UpdateLock();
  EXPECT_FALSE(t->BufferAhead());
}

TEST(DbfLocks, FileLockSurvivesInsertAndRecordLock) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  ASSERT_TRUE(a->LockAllPages(false));
  auto rec = NewRecord(*a, "x", 1);
  EXPECT_EQ(a->Insert(rec.data()), 1);
  // Locking, unlocking and cancelling a record lock under a's own file lock must not drop the file
  // lock.
  a->LockRecord(1, rec.data(), false);
  a->UnlockRecord(1, rec.data());
  a->CancelRecordLock(1);
  // a still holds the file lock: b can neither append nor lock.
  EXPECT_TRUE(a->FileLocked());
  // b can take neither page -1 nor page 0 while a holds the file lock.
  EXPECT_FALSE(b->LockPage(-1, false));
  EXPECT_FALSE(b->LockPage(0, false));
  EXPECT_THROW(b->LockRecord(1, rec.data(), false), EDbaseError);
  a->UnlockAllPages();
  EXPECT_TRUE(b->LockPage(-1, false));
  b->UnlockPage(-1);
}

TEST(DbfLocks, RecordLockedElsewhereFailsAtOnce) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  auto rec = NewRecord(*a, "x", 1);
  a->Insert(rec.data());
  a->LockRecord(1, rec.data(), false);
  try {
    b->LockRecord(1, rec.data(), false);
    FAIL() << "no error";
  } catch (const EDbaseError& e) {
    // The message is compared exactly.
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  EXPECT_FALSE(b->LockAllPages(false));  // a record lock blocks the file lock
  a->UnlockRecord(1, rec.data());
  b->LockRecord(1, rec.data(), false);
  b->CancelRecordLock(1);
}

TEST(DbfLocks, EditStartsFromTheRecordTheFileHolds) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto a = OpenTable(path, pfReadWriteOpen);
  auto b = OpenTable(path, pfReadWriteOpen);
  auto rec = NewRecord(*a, "first", 1);
  a->Insert(rec.data());
  std::vector<uint8_t> stale(rec);  // a's view
  auto newer = NewRecord(*b, "by b", 2);
  // LockRecord replaces the buffer with the record the file holds, so newer is rebuilt before
  // UnlockRecord writes "by b".
  b->LockRecord(1, newer.data(), false);
  newer = NewRecord(*b, "by b", 2);
  b->UnlockRecord(1, newer.data());
  a->LockRecord(1, stale.data(), false);
  char buf[32] = {};
  a->GetFieldData(0, ftString, stale.data(), buf, false);
  EXPECT_STREQ(buf, "by b");
  // PrevBuffer keeps the record as the lock loaded it, the starting point of a's edit.
  EXPECT_EQ(std::memcmp(a->PrevBuffer(), stale.data(), stale.size()), 0);
  a->CancelRecordLock(1);
}

// ------------------------------------------------------------ indexes

struct FakeIndex : TDbaseIndexLink {
  // Owned by the test, so the keys stay readable after the index is attached and owned by the
  // table.
  std::vector<int32_t>* keys;
  bool refuse = false;
  bool fail = false;
  explicit FakeIndex(std::vector<int32_t>* k) : keys(k) {}
  // fail is checked before refuse. A refused insert returns false without recording the key.
  bool Insert(int32_t RecNo, const uint8_t*) override {
    if (fail) throw EPagedFile(STRING_WRITE_ERROR);
    if (refuse) return false;
    keys->push_back(RecNo);
    return true;
  }
  // Removes every entry for RecNo, which is how a rollback of this index shows up in keys.
  void Delete(int32_t RecNo, const uint8_t*) override { std::erase(*keys, RecNo); }
  bool Update(int32_t, const uint8_t*, const uint8_t*) override { return !refuse; }
  void RecordDeleted(int32_t, const uint8_t*) override {}
  void RecordRecalled(int32_t, const uint8_t*) override {}
  [[noreturn]] void RaiseKeyViolation() override { throw EDbaseIndexError("Key violation."); }
};

TEST(DbfInsert, RefusedKeyTakesBackOtherIndexesAndWritesNothing) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, xBaseV, kPeople);
  auto t = OpenTable(path, pfReadWriteOpen);
  std::vector<int32_t> first, second;
  // Attached first, so it already holds the new key when the second index refuses.
  t->AttachIndexFile(std::make_unique<FakeIndex>(&first));
  auto second_ = std::make_unique<FakeIndex>(&second);
  // Raw pointer kept to flip the flags after ownership moves to the table.
  FakeIndex* refusing = second_.get();
  t->AttachIndexFile(std::move(second_));
  auto rec = NewRecord(*t, "x", 1);
  EXPECT_EQ(t->Insert(rec.data()), 1);
  refusing->refuse = true;
  EXPECT_THROW(t->Insert(rec.data()), EDbaseIndexError);
  // The refusal takes back the first index's key for record 2 and writes no record.
  EXPECT_EQ(first, std::vector<int32_t>{1});
  EXPECT_EQ(t->RecordCount(), 1);
  refusing->refuse = false;
  refusing->fail = true;
  try {
    t->Insert(rec.data());
    FAIL() << "no error";
  } catch (const EDbaseWriteError& e) {
    // An exception from an index insert comes back as EDbaseWriteError with the index warning in
    // its message.
    EXPECT_STREQ(e.what(), "Error while writing occurred; indexes probably corrupted. (Disk full?)");
  }
  EXPECT_EQ(first, std::vector<int32_t>{1});
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(HeaderCount(dir / "t.dbf"), 1u);
}

// ------------------------------------------------------------ write failures

// In a child limited to FileLimit bytes of file size, appends until the
// limit stops it; exits 0 when the failure was the engine's write error.
int AppendPastLimit(const std::string& path, TPagedFileMode mode, rlim_t fileLimit) {
  // Forked so the file size limit binds only the child.
  pid_t pid = fork();
  if (pid == 0) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{fileLimit, fileLimit};
    setrlimit(RLIMIT_FSIZE, &lim);
    try {
      auto t = OpenTable(path, mode);
      t->BatchStart();
      for (int i = 0; i < 100000; ++i) {
        auto rec = NewRecord(*t, "r" + std::to_string(i), i);
        t->Insert(rec.data());
      }
      // 3 means the limit was never reached.
      _exit(3);
    } catch (const EDbaseWriteError& e) {
      // 0 only for the plain write message, without the index warning.
      _exit(std::strcmp(e.what(), "Error while writing occurred. (Disk full?)") == 0 ? 0 : 4);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 when the child did not exit normally, as when a signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(DbfInsert, WritePastFileSizeLimitRaisesAndLeavesTableReadable) {
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = (dir / "t.dbf").string();
    // Records of 1 + 20 + 12 = 33 bytes after a 32 + 64 + 1 = 97 byte header, so about 6000 fit
    // under 200000 bytes.
    CreateTable(path, xBaseV, {{"name", 'C', 20, 0}, {"amount", 'N', 12, 2}});
    EXPECT_EQ(AppendPastLimit(path, mode, 200000), 0);
    auto t = OpenTable(path, pfReadOnly);
    const int32_t n = t->RecordCount();
    EXPECT_GT(n, 100);
    // Every counted record must read back whole and in append order.
    for (int32_t i = 1; i <= n; ++i) ASSERT_EQ(NameOf(*t, i), "r" + std::to_string(i - 1));
    // Only shared mode checks that the header counts every record and the file ends no later than
    // one byte past the last record.
    if (mode == pfReadWriteOpen) {
      EXPECT_EQ(HeaderCount(dir / "t.dbf"), static_cast<uint32_t>(n));
      const int64_t size = static_cast<int64_t>(fs::file_size(dir / "t.dbf"));
      EXPECT_LE(size, t->HeaderSize() + int64_t(n) * t->RecordSize() + 1);
    }
  }
}

}  // namespace
}  // namespace quire
