// Runs of appends (TDbaseFile::InsertBatch) against a model of the table
// (the list of its records): mixed with single appends in every mode, under
// failing and short writes and a full disk (a failed run leaves nothing of
// itself), with several processes appending runs while another scans, and
// with an appender killed in the middle of its runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/fault_file_system.h"
#include "support/append_tables.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::CreateNameTable;
using test::NameColumn;
using test::NameImages;
using test::OpenTable;

using test::ReadNames;

// Contiguous: no autoincrement value was given up by a failed run.
void ExpectModel(const std::string& path, const std::vector<std::string>& model, bool contiguous = true) {
  const test::TStoredNames s = ReadNames(path);
  EXPECT_EQ(s.Names, model);
  EXPECT_EQ(s.Header, model.size());
  EXPECT_TRUE(s.EndMark);
  for (size_t i = 1; i < s.Ids.size(); ++i) EXPECT_LT(s.Ids[i - 1], s.Ids[i]) << "an autoincrement value handed out twice";
  if (!s.Ids.empty() && contiguous) {
    // Numbered from 1 in append order: none skipped, none twice.
    std::vector<int32_t> expected(s.Ids.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i + 1);
    EXPECT_EQ(s.Ids, expected);
  }
}

TEST(DbfAppendRun, RunsAndSingleAppendsMatchTheModel) {
  // Random run lengths (0 and 1 included, and longer than one read-ahead
  // buffer), mixed with single appends and reads between them, in every
  // mode; with autoincrement numbering at dBase 7.
  struct Case {
    TXBaseVersion version;
    TPagedFileMode mode;
    bool lockAll;
  };
  const Case cases[] = {{xBaseIII, pfReadWriteOpen, false}, {xBaseIII, pfExclusiveOpen, false},
                        {xBaseVII, pfReadWriteOpen, false}, {xBaseVII, pfExclusiveOpen, false},
                        {xBaseVII, pfReadWriteOpen, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << c.mode << " file lock " << c.lockAll);
    TempDir dir;
    const std::string path = (dir / "t.dbf").string();
    CreateNameTable(path, c.version);
    std::vector<std::string> model;
    std::mt19937 rng(7);
    auto t = OpenTable(path, c.mode);
    if (c.lockAll) {
      ASSERT_TRUE(t->LockAllPages(false));
    }
    std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
    for (int step = 0; step < 40; ++step) {
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        const std::string name = "one " + std::to_string(model.size());
        auto image = NameImages(*t, {name});
        EXPECT_EQ(t->Insert(image.data()), static_cast<int32_t>(model.size() + 1));
        model.push_back(name);
      } else {
        const int32_t count = kind == 1 ? static_cast<int32_t>(rng() % 3) : static_cast<int32_t>(rng() % 900);
        std::vector<std::string> names;
        for (int32_t k = 0; k < count; ++k) names.push_back("run " + std::to_string(model.size() + k));
        auto images = NameImages(*t, names);
        EXPECT_EQ(t->InsertBatch(images.data(), count), static_cast<int32_t>(model.size() + 1));
        model.insert(model.end(), names.begin(), names.end());
      }
      // This opener reads what it wrote, through its read-ahead buffer.
      if (!model.empty()) {
        const int32_t n = static_cast<int32_t>(rng() % model.size()) + 1;
        ASSERT_EQ(t->ReadRecord(n, rec.data()), t->RecordSize());
        char name[16] = {};
        t->GetFieldData(NameColumn(*t), ftString, rec.data(), name, false);
        EXPECT_EQ(name, model[static_cast<size_t>(n - 1)]);
      }
      EXPECT_EQ(t->RecordCount(), static_cast<int32_t>(model.size()));
    }
    if (c.lockAll) t->UnlockAllPages();
    t->Close();
    ExpectModel(path, model);
  }
}

TEST(DbfAppendRun, ARunOverwritesNoSlotTheBufferHeld) {
  // Slots after the last record that are no records (zeros after an
  // end-of-file byte) may sit in the read-ahead buffer when a run writes
  // over them: reads must show the run's records, not the old bytes.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateNameTable(path, xBaseIII);
  {
    auto t = OpenTable(path, pfExclusiveOpen);
    auto images = NameImages(*t, {"a", "b"});
    t->InsertBatch(images.data(), 2);
    t->Close();
  }
  {
    auto bytes = test::ReadFileBytes(path);
    bytes.resize(bytes.size() + 5 * 13, 0);
    test::WriteFileBytes(path, bytes);
  }
  auto t = OpenTable(path, pfExclusiveOpen);
  ASSERT_EQ(t->RecordCount(), 2);
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  ASSERT_EQ(t->ReadRecord(1, rec.data()), t->RecordSize());  // fills the buffer, zeros too
  auto images = NameImages(*t, {"c", "d", "e"});
  t->InsertBatch(images.data(), 3);
  for (int32_t n = 3; n <= 5; ++n) {
    ASSERT_EQ(t->ReadRecord(n, rec.data()), t->RecordSize());
    char name[16] = {};
    t->GetFieldData(0, ftString, rec.data(), name, false);
    EXPECT_EQ(std::string(name), std::string(1, static_cast<char>('a' + n - 1)));
  }
  t->Close();
}

TEST(DbfAppendRun, AnAppendKeepsTheAppendersOtherLocks) {
  // The run's locks go in one call with the bytes between them: a record
  // this opener has locked for editing must stay locked.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateNameTable(path, xBaseIII);
  auto a = OpenTable(path, pfReadWriteOpen), b = OpenTable(path, pfReadWriteOpen);
  auto first = NameImages(*a, {"a", "b", "c"});
  a->InsertBatch(first.data(), 3);
  std::vector<uint8_t> rec(static_cast<size_t>(a->RecordSize()));
  ASSERT_EQ(a->ReadRecord(2, rec.data()), a->RecordSize());
  a->LockRecord(2, rec.data(), true);
  for (int32_t count : {1, 5}) {
    auto more = NameImages(*a, std::vector<std::string>(static_cast<size_t>(count), "m"));
    a->InsertBatch(more.data(), count);
    std::vector<uint8_t> other(rec.size());
    EXPECT_THROW(b->LockRecord(2, other.data(), true), EDbaseError) << count;
    b->LockRecord(1, other.data(), true);  // and nothing else stays held
    b->CancelRecordLock(1);
  }
  a->CancelRecordLock(2);
  std::vector<uint8_t> other(rec.size());
  b->LockRecord(2, other.data(), true);
  b->CancelRecordLock(2);
  auto last = NameImages(*b, {"z"});
  EXPECT_EQ(b->Insert(last.data()), 10);
}

TEST(DbfAppendRun, AFailedRunLeavesNothingOfItself) {
  // Every write a run makes fails in turn (an I/O error, a short write that
  // the rest cannot follow, a full disk): the run is reported failed, the
  // table is as before it, and the next run, after the error is cleared,
  // lands where the failed one would have.
  enum Fault { fFail, fShort, fFull };
  for (TXBaseVersion version : {xBaseIII, xBaseVII}) {
    for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
      for (Fault fault : {fFail, fShort, fFull}) {
        for (int at = 1;; ++at) {
          SCOPED_TRACE(testing::Message() << "version " << version << " mode " << mode << " fault " << fault
                                          << " at write " << at);
          TempDir dir;
          const std::string path = (dir / "t.dbf").string();
          CreateNameTable(path, version);
          std::vector<std::string> model = {"a", "b", "c"};
          {
            auto t = OpenTable(path, pfReadWriteOpen);
            auto images = NameImages(*t, model);
            t->InsertBatch(images.data(), 3);
          }
          const auto sizeBefore = fs::file_size(path);
          test::TFaultFileSystem faults;
          auto t = OpenTable(path, mode, &faults);
          std::vector<std::string> names;
          for (int k = 0; k < 50; ++k) names.push_back("new " + std::to_string(k));
          auto images = NameImages(*t, names);
          const int writesBefore = faults.Writes();
          if (fault == fFail) faults.FailWriteAt(at, true);
          if (fault == fShort) faults.ShortWriteAt(at);
          if (fault == fFull) faults.SetCapacity(static_cast<int64_t>(sizeBefore) + 100 * (at - 1));
          bool failed = false, closeFailed = false;
          try {
            t->InsertBatch(images.data(), 50);
          } catch (const EDbaseWriteError&) {
            failed = true;
          }
          if (!failed && mode == pfExclusiveOpen) {
            // Exclusively the count goes at close, after the run was
            // acknowledged: its records stay, counted from the file.
            try {
              t->Close();
            } catch (const EPagedFile&) {
              closeFailed = true;
            }
          }
          const int writes = faults.Writes() - writesBefore;
          faults.ClearFaults();
          if (!failed) {
            if (t->Active()) t->Close();
            model.insert(model.end(), names.begin(), names.end());
            if (closeFailed) {
              const test::TStoredNames s = ReadNames(path);
              EXPECT_EQ(s.Names, model);
              EXPECT_LE(s.Header, model.size());
              continue;
            }
            ExpectModel(path, model);
            // A short write is made up by one for the rest; a disk with
            // room enough is no fault.
            if (fault == fFull || writes < at) break;
            continue;
          }
          EXPECT_EQ(t->RecordCount(), 3);
          // A run after the failure takes the failed one's place.
          t->ResetError();
          auto again = NameImages(*t, {"later"});
          EXPECT_EQ(t->InsertBatch(again.data(), 1), 4);
          model.push_back("later");
          t->Close();
          ExpectModel(path, model, false);
          ASSERT_LT(at, 20) << "the run never completes";
        }
      }
    }
  }
}

pid_t Spawn(const std::function<int()>& Body) { return test::SpawnProcess(Body); }
int Wait(pid_t pid) { return test::WaitProcess(pid); }

std::pair<int, int> ParseName(const std::string& name) { return test::ParseWriterName(name); }

TEST(DbfAppendRun, ProcessesAppendingRunsWhileAnotherScans) {
  // Three processes append runs (and single records) at once while a fourth
  // scans the table shared again and again: every scan sees whole records
  // only, each writer's records in its own order, and never a count beyond
  // the records; in the end every record is there exactly once and the
  // autoincrement values are all different.
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  CreateNameTable(path, xBaseVII);
  const std::string stop = (dir / "stop").string();
  // The writers start once the reader has scanned, so the scans overlap the
  // appends however the processes are scheduled.
  const std::string ready = (dir / "ready").string();
  constexpr int kWriters = 3, kRuns = 40;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(Spawn([&, w] {
      while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto t = OpenTable(path, pfReadWriteOpen);
      int seq = 0;
      for (int r = 0; r < kRuns; ++r) {
        const int count = r % 5 == 0 ? 1 : 1 + (r * 37 + w * 11) % 300;
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k) names.push_back("w" + std::to_string(w) + ":" + std::to_string(seq++));
        auto images = NameImages(*t, names);
        if (count == 1) t->Insert(images.data());
        else t->InsertBatch(images.data(), count);
      }
      return 0;
    }));
  }
  pid_t reader = Spawn([&] {
    int scans = 0;
    for (;;) {
      const bool last = fs::exists(stop);
      auto t = OpenTable(path, pfReadOnly);
      std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
      const int32_t count = t->RecordCount();
      // The header's count never runs ahead of the records.
      std::vector<uint8_t> head(8);
      std::FILE* f = std::fopen(path.c_str(), "rb");
      if (!f || std::fread(head.data(), 1, 8, f) != 8) return 3;
      std::fclose(f);
      const int32_t header = static_cast<int32_t>(LoadLE32(&head[4]));
      const int32_t now = t->RecordCount();
      if (header > now) return 4;
      std::map<int, int> next;
      for (int32_t n = 1; n <= count; ++n) {
        if (t->ReadRecord(n, rec.data()) != t->RecordSize()) return 5;
        char name[16] = {};
        t->GetFieldData(1, ftString, rec.data(), name, false);
        const auto [w, s] = ParseName(name);
        if (w < 0 || s != next[w]) return 6;  // torn, missing or repeated
        next[w] = s + 1;
      }
      ++scans;
      if (scans == 1) test::WriteFileBytes(ready, {});
      if (last) return scans > 1 ? 0 : 7;
    }
  });
  for (pid_t p : writers) EXPECT_EQ(Wait(p), 0);
  test::WriteFileBytes(stop, {});
  EXPECT_EQ(Wait(reader), 0);

  const test::TStoredNames s = ReadNames(path);
  EXPECT_EQ(s.Header, s.Names.size());
  std::map<int, int> next;
  for (const std::string& name : s.Names) {
    const auto [w, seq] = ParseName(name);
    ASSERT_GE(w, 0) << name;
    EXPECT_EQ(seq, next[w]) << name;
    next[w] = seq + 1;
  }
  int total = 0;
  for (int w = 0; w < kWriters; ++w) {
    int expected = 0;
    for (int r = 0; r < kRuns; ++r) expected += r % 5 == 0 ? 1 : 1 + (r * 37 + w * 11) % 300;
    EXPECT_EQ(next[w], expected);
    total += expected;
  }
  EXPECT_EQ(s.Names.size(), static_cast<size_t>(total));
  EXPECT_EQ(std::set<int32_t>(s.Ids.begin(), s.Ids.end()).size(), s.Ids.size());
}

TEST(DbfAppendRun, AnAppenderKilledInARunLeavesAPrefix) {
  // kill -9 at some moment of a stream of long runs: the table opens with a
  // prefix of the appender's records (whole ones, in order, each once), its
  // header counts no record the file lacks, and the next append follows
  // with its count.  Several kill moments.
  for (int delayMs : {1, 5, 20}) {
    SCOPED_TRACE(delayMs);
    TempDir dir;
    const std::string path = (dir / "t.dbf").string();
    CreateNameTable(path, xBaseVII);
    const std::string started = (dir / "started").string();
    pid_t appender = Spawn([&] {
      auto t = OpenTable(path, pfReadWriteOpen);
      int seq = 0;
      for (int r = 0;; ++r) {
        std::vector<std::string> names;
        for (int k = 0; k < 1500; ++k) names.push_back("w0:" + std::to_string(seq++));
        auto images = NameImages(*t, names);
        t->InsertBatch(images.data(), 1500);
        if (r == 0) test::WriteFileBytes(started, {});
      }
      return 0;
    });
    while (!fs::exists(started)) usleep(200);
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(appender, SIGKILL);
    EXPECT_EQ(Wait(appender), 100 + SIGKILL);

    const test::TStoredNames s = ReadNames(path);
    ASSERT_GE(s.Names.size(), 1500u);
    EXPECT_LE(s.Header, s.Names.size());
    for (size_t i = 0; i < s.Names.size(); ++i) ASSERT_EQ(s.Names[i], "w0:" + std::to_string(i));
    {
      auto t = OpenTable(path, pfReadWriteOpen);
      auto image = NameImages(*t, {"after"});
      EXPECT_EQ(t->Insert(image.data()), static_cast<int32_t>(s.Names.size() + 1));
    }
    const test::TStoredNames after = ReadNames(path);
    EXPECT_EQ(after.Header, after.Names.size());
    ASSERT_EQ(after.Names.size(), s.Names.size() + 1);
    EXPECT_EQ(after.Names.back(), "after");
    EXPECT_EQ(std::set<int32_t>(after.Ids.begin(), after.Ids.end()).size(), after.Ids.size());
  }
}

}  // namespace
}  // namespace quire
