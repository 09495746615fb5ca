// Shared readers reading ahead: a scan over the table dataset (and over the
// table file) while other processes append and edit sees every record that
// was there when it started exactly once, never a torn record, and the new
// records when it goes on past the old end; an opener always reads its own
// writes; a record is read again under its lock before an edit.  The
// writers are forked children that use the engine directly.  The dataset's
// field objects read what its record buffers hold throughout.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/table/dbf_file.h"
#include "support/test_support.h"

namespace quire {
namespace {

using test::TempDir;

// ID N(9,0), VER N(9,0), TEXT C(120): a record is whole when TEXT is the
// text RecordText makes of its ID and VER.  At 251 bytes a record, many
// straddle the system's 4 KiB pages.
constexpr int kTextSize = 120;

std::string RecordText(int64_t id, int64_t ver) {
  std::string t;
  while (t.size() < size_t(kTextSize)) t += std::to_string(id * 7919 + ver) + "/";
  t.resize(size_t(kTextSize));
  return t;
}

void CreateTable(const std::string& path, int records) {
  {
    TDbaseFile t;
    t.SetFileName(path);
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseV);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseV);
    const struct {
      const char* Name;
      char Type;
      int Size;
    } fields[] = {{"ID", 'N', 9}, {"VER", 'N', 9}, {"TEXT", 'C', kTextSize}};
    for (const auto& f : fields) {
      TDbaseFieldDef* d = defs.AddFieldDef();
      d->SetFieldName(f.Name);
      d->SetNativeFieldType(f.Type);
      d->SetSize(f.Size);
    }
    t.FinishCreate(defs, 0);
    t.Close();
  }
  TDbaseFile t;
  t.SetFileName(path);
  t.SetMode(pfExclusiveOpen);
  t.Open();
  std::vector<uint8_t> rec(size_t(t.RecordSize()));
  for (int id = 1; id <= records; ++id) {
    t.InitRecord(rec.data());
    const int64_t id64 = id, ver = 0;
    t.SetFieldData(0, ftLargeint, &id64, rec.data(), false);
    t.SetFieldData(1, ftLargeint, &ver, rec.data(), false);
    t.SetFieldData(2, ftString, RecordText(id, 0).c_str(), rec.data(), false);
    t.Insert(rec.data());
  }
  t.Close();
}

std::unique_ptr<TDbaseFile> OpenShared(const std::string& path, TPagedFileMode mode = pfReadWriteOpen) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(path);
  t->SetMode(mode);
  t->Open();
  t->UpdateLock();
  return t;
}

struct TSeen {
  int64_t Id = 0, Ver = 0;
  bool Whole = false;
};

TSeen Decode(const TDbaseFile& t, const uint8_t* rec) {
  TSeen s;
  t.GetFieldData(0, ftLargeint, rec, &s.Id, false);
  t.GetFieldData(1, ftLargeint, rec, &s.Ver, false);
  char text[kTextSize + 1] = {};
  t.GetFieldData(2, ftString, rec, text, false);
  s.Whole = RecordText(s.Id, s.Ver) == text;
  return s;
}

// The same read through the dataset's field objects (their readers, text
// viewed in the record).
TSeen ReadFields(TField& id, TField& ver, TField& text) {
  TSeen s;
  s.Id = id.AsLargeInt();
  s.Ver = ver.AsLargeInt();
  s.Whole = RecordText(s.Id, s.Ver) == text.AsStringView();
  return s;
}

void WriteVersion(TDbaseFile& t, uint8_t* rec, int64_t id, int64_t ver) {
  t.SetFieldData(0, ftLargeint, &id, rec, false);
  t.SetFieldData(1, ftLargeint, &ver, rec, false);
  t.SetFieldData(2, ftString, RecordText(id, ver).c_str(), rec, false);
}

// Forks a child running Body once the parent writes to Go; the child exits
// with Body's result (99 on an exception).
pid_t Spawn(int Go, const std::function<int()>& Body) {
  pid_t pid = fork();
  if (pid == 0) {
    char c;
    int code = 99;
    if (read(Go, &c, 1) == 1) {
      try {
        code = Body();
      } catch (...) {
      }
    }
    _exit(code);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

constexpr int kRecords = 6000;
constexpr int kAppends = 1500;
constexpr int kEdits = 3000;

// The writers: one process appending records kRecords+1.., one editing
// records 1..kRecords under their locks (each edit a new version).
std::vector<pid_t> StartWriters(const std::string& path, int Go) {
  std::vector<pid_t> pids;
  pids.push_back(Spawn(Go, [&] {
    auto t = OpenShared(path);
    std::vector<uint8_t> rec(size_t(t->RecordSize()));
    for (int i = 1; i <= kAppends; ++i) {
      t->InitRecord(rec.data());
      WriteVersion(*t, rec.data(), kRecords + i, 0);
      t->Insert(rec.data());
    }
    return 0;
  }));
  pids.push_back(Spawn(Go, [&] {
    auto t = OpenShared(path);
    std::vector<uint8_t> rec(size_t(t->RecordSize()));
    uint32_t seed = 7;
    for (int i = 1; i <= kEdits; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int32_t recNo = int32_t((seed >> 8) % kRecords) + 1;
      t->LockRecord(recNo, rec.data(), true);
      WriteVersion(*t, rec.data(), recNo, i);
      t->UnlockRecord(recNo, rec.data());
    }
    return 0;
  }));
  return pids;
}

TEST(DbfSharedScan, DatasetScanWhileOthersAppendAndEdit) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, kRecords);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> writers = StartWriters(path, go[0]);

  TDbaseTable dataset;
  dataset.SetTableName(path);
  dataset.SetReadOnly(true);
  dataset.Open();
  const TDbaseFile& file = *dataset.DbfFile();
  ASSERT_EQ(file.CachedRecordCount(), kRecords);
  std::vector<int64_t> ids;
  int torn = 0;
  int fieldsDisagree = 0;
  TField& idField = dataset.FieldByName("ID");
  TField& verField = dataset.FieldByName("VER");
  TField& textField = dataset.FieldByName("TEXT");
  dataset.First();
  // The writers start once the scan has begun; the scan pauses now and then
  // so that it overlaps them.
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  for (; !dataset.Eof(); dataset.Next()) {
    TSeen s = Decode(file, dataset.GetCurrentBuffer());
    torn += !s.Whole;
    const TSeen f = ReadFields(idField, verField, textField);
    fieldsDisagree += f.Id != s.Id || f.Ver != s.Ver || f.Whole != s.Whole;
    ids.push_back(s.Id);
    if (ids.size() % 200 == 0) usleep(1000);
  }
  for (pid_t p : writers) EXPECT_EQ(Wait(p), 0);
  close(go[0]);
  close(go[1]);

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(fieldsDisagree, 0);
  // Every record there at the start, once and in order; then some or all of
  // the appended ones, once each and in order.
  ASSERT_GE(ids.size(), size_t(kRecords));
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], int64_t(i + 1)) << "at " << i;

  // A new scan starts from the file as it is now: everything, every edit.
  size_t seen = 0;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    TSeen s = Decode(file, dataset.GetCurrentBuffer());
    ASSERT_TRUE(s.Whole);
    ASSERT_EQ(s.Id, int64_t(++seen));
    const TSeen f = ReadFields(idField, verField, textField);
    ASSERT_TRUE(f.Whole);
    ASSERT_EQ(f.Id, s.Id);
    ASSERT_EQ(f.Ver, s.Ver);
  }
  EXPECT_EQ(seen, size_t(kRecords + kAppends));
}

TEST(DbfSharedScan, TableFileGoesOnPastTheOldEnd) {
  // A reader of the table file, its count taken before the appends, keeps
  // reading as records arrive: IsRecordPresent asks again past the count
  // it knew, and the read-ahead buffer is read again past its end.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, kRecords);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto reader = OpenShared(path, pfReadOnly);
  ASSERT_TRUE(reader->SharedReadAhead());
  std::vector<pid_t> writers = StartWriters(path, go[0]);
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  std::vector<uint8_t> scratch(size_t(reader->RecordSize()));
  int32_t n = 1;
  int torn = 0;
  auto readAvailable = [&] {
    for (; reader->IsRecordPresent(n); ++n) {
      const uint8_t* rec = reader->RecordPointer(n, scratch.data());
      if (!rec) break;
      TSeen s = Decode(*reader, rec);
      torn += !s.Whole;
      EXPECT_EQ(s.Id, n);
      if (n % 200 == 0) usleep(1000);
    }
  };
  readAvailable();
  for (pid_t p : writers) EXPECT_EQ(Wait(p), 0);
  readAvailable();
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(n - 1, kRecords + kAppends);
}

TEST(DbfSharedScan, OwnWritesAreNeverHiddenAndLocksReadAgain) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateTable(path, 100);
  auto a = OpenShared(path);
  auto b = OpenShared(path);
  std::vector<uint8_t> rec(size_t(a->RecordSize()));
  // a has records 1..100 in its buffer.
  ASSERT_EQ(a->ReadRecord(50, rec.data()), a->RecordSize());
  // Its own edit and its own append read back at once.
  a->LockRecord(50, rec.data(), true);
  WriteVersion(*a, rec.data(), 50, 1);
  a->UnlockRecord(50, rec.data());
  a->InitRecord(rec.data());
  WriteVersion(*a, rec.data(), 101, 0);
  EXPECT_EQ(a->Insert(rec.data()), 101);
  ASSERT_EQ(a->ReadRecord(50, rec.data()), a->RecordSize());
  EXPECT_EQ(Decode(*a, rec.data()).Ver, 1);
  ASSERT_EQ(a->ReadRecord(101, rec.data()), a->RecordSize());
  EXPECT_EQ(Decode(*a, rec.data()).Id, 101);

  // b's edit of record 60: a's buffer may still show the old version, but
  // a lock reads the record again, so a's edit starts from b's.
  std::vector<uint8_t> other(size_t(b->RecordSize()));
  b->LockRecord(60, other.data(), true);
  WriteVersion(*b, other.data(), 60, 7);
  b->UnlockRecord(60, other.data());
  a->LockRecord(60, rec.data(), true);
  EXPECT_EQ(Decode(*a, rec.data()).Ver, 7);
  a->CancelRecordLock(60);
  // And a resync (a scan's start, a refresh) shows it too.
  ASSERT_TRUE(a->ResyncSharedReadBuffer());
  ASSERT_EQ(a->ReadRecord(60, rec.data()), a->RecordSize());
  EXPECT_EQ(Decode(*a, rec.data()).Ver, 7);

  // A write never carries a's stale copy of other records back to the file:
  // b edits 70, a edits 71 (both in a's buffer), b's edit survives.
  b->LockRecord(70, other.data(), true);
  WriteVersion(*b, other.data(), 70, 3);
  b->UnlockRecord(70, other.data());
  a->LockRecord(71, rec.data(), true);
  WriteVersion(*a, rec.data(), 71, 4);
  a->UnlockRecord(71, rec.data());
  auto check = OpenShared(path, pfReadOnly);
  ASSERT_EQ(check->ReadRecord(70, rec.data()), check->RecordSize());
  EXPECT_EQ(Decode(*check, rec.data()).Ver, 3);
  ASSERT_EQ(check->ReadRecord(71, rec.data()), check->RecordSize());
  EXPECT_EQ(Decode(*check, rec.data()).Ver, 4);
}

}  // namespace
}  // namespace quire
