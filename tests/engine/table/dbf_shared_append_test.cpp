// The shared single append (TDbaseFile::Insert on a table opened shared)
// against a model of the table (the list of its records), in the cases
// where what this opener knows of the file from its last append is not
// what the file holds: another opener appended in between, a writer died
// between its record and its count, another program left bytes after the
// end-of-file byte, autoincrement counters moved on elsewhere, an append
// failed and was cut back.  Each case interleaves the openers step by step
// (the same process, separate opens, so separate lock owners) and then
// with real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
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
using test::OpenTable;

std::vector<uint8_t> Image(TDbaseFile& t, const std::string& name) { return test::NameImages(t, {name}); }

int32_t Append(TDbaseFile& t, const std::string& name) {
  auto rec = Image(t, name);
  return t.Insert(rec.data());
}

using test::ReadNames;

// The records in order, counted by the header, autoincrement values all
// different and rising.
void ExpectModel(const std::string& path, const std::vector<std::string>& model) {
  const test::TStoredNames s = ReadNames(path);
  EXPECT_EQ(s.Names, model);
  EXPECT_EQ(s.Header, model.size());
  for (size_t i = 1; i < s.Ids.size(); ++i) EXPECT_LT(s.Ids[i - 1], s.Ids[i]) << "an autoincrement value handed out twice";
}

void AppendBytes(const std::string& path, const std::vector<uint8_t>& more) {
  auto bytes = test::ReadFileBytes(path);
  bytes.insert(bytes.end(), more.begin(), more.end());
  test::WriteFileBytes(path, bytes);
}

TEST(DbfSharedAppend, AppendsSeeWhatHappenedToTheFileSinceTheirLastOne) {
  // Opener a appends, something happens to the file, a appends again: its
  // record lands after everything the file holds, and nothing is lost.
  enum Between {
    bNothing,         // a alone
    bOtherAppends,    // opener b appends one record
    bOtherRuns,       // opener b appends a run
    bCrashedWriter,   // a whole record past the count (its writer died)
    bTornWriter,      // half a record past the end-of-file byte
    bOtherFailed,     // b's append fails on its count and is cut back
  };
  struct Case {
    Between between;
    bool padding;  // zeros after the end-of-file byte from the start
  };
  std::vector<Case> cases;
  // (Half a record over padding makes a whole slot with a record's flag:
  // a record, as a crashed writer's.)
  for (bool padding : {false, true})
    for (Between b : {bNothing, bOtherAppends, bOtherRuns, bCrashedWriter, bTornWriter, bOtherFailed})
      if (!(padding && b == bTornWriter)) cases.push_back({b, padding});
  for (TXBaseVersion version : {xBaseIII, xBaseVII}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << version << " between " << c.between << " padding " << c.padding);
      TempDir dir;
      const std::string path = (dir / "t.dbf").string();
      CreateNameTable(path, version);
      // Another program's padding: far more than a few records of zeros.
      if (c.padding) AppendBytes(path, std::vector<uint8_t>(600, 0));
      std::vector<std::string> model;
      test::TFaultFileSystem faults;
      auto a = OpenTable(path, pfReadWriteOpen), b = OpenTable(path, pfReadWriteOpen, &faults);
      for (int round = 0; round < 6; ++round) {
        const std::string mine = "a" + std::to_string(round);
        ASSERT_EQ(Append(*a, mine), static_cast<int32_t>(model.size() + 1));
        model.push_back(mine);
        switch (c.between) {
          case bNothing:
            break;
          case bOtherAppends: {
            const std::string theirs = "b" + std::to_string(round);
            ASSERT_EQ(Append(*b, theirs), static_cast<int32_t>(model.size() + 1));
            model.push_back(theirs);
            break;
          }
          case bOtherRuns: {
            std::vector<uint8_t> images;
            for (int k = 0; k < 3; ++k) {
              auto rec = Image(*b, "r" + std::to_string(round) + "." + std::to_string(k));
              images.insert(images.end(), rec.begin(), rec.end());
              model.push_back("r" + std::to_string(round) + "." + std::to_string(k));
            }
            ASSERT_EQ(b->InsertBatch(images.data(), 3), static_cast<int32_t>(model.size() - 2));
            break;
          }
          case bCrashedWriter: {
            // The record and its end-of-file byte, the count never written.
            const std::string theirs = "c" + std::to_string(round);
            auto rec = Image(*b, theirs);
            if (version == xBaseVII) StoreBE32(rec.data() + 1, 0x80000000u + 1000u + 100u * round);
            auto bytes = test::ReadFileBytes(path);
            const size_t at = static_cast<size_t>(a->CalcPageOffset(static_cast<int32_t>(model.size() + 1)));
            bytes.resize(std::max(bytes.size(), at + rec.size() + 1), 0);
            std::memcpy(bytes.data() + at, rec.data(), rec.size());
            bytes[at + rec.size()] = 0x1A;
            test::WriteFileBytes(path, bytes);
            model.push_back(theirs);
            break;
          }
          case bTornWriter: {
            // Half a record after the end-of-file byte: not a record.
            auto rec = Image(*b, "torn");
            auto bytes = test::ReadFileBytes(path);
            const size_t at = static_cast<size_t>(a->CalcPageOffset(static_cast<int32_t>(model.size() + 1)));
            bytes.resize(std::max(bytes.size(), at + rec.size() / 2), 0);
            std::memcpy(bytes.data() + at, rec.data(), rec.size() / 2);
            test::WriteFileBytes(path, bytes);
            break;
          }
          case bOtherFailed: {
            // The count write fails: the record is cut away again (the
            // counters it advanced stay advanced).
            auto rec = Image(*b, "failed");
            faults.FailWriteAt(version == xBaseVII ? 3 : 2);
            EXPECT_THROW(b->Insert(rec.data()), EDbaseWriteError);
            faults.ClearFaults();
            b->ResetError();
            break;
          }
        }
      }
      // The last append writes the count for whatever is left uncounted.
      ASSERT_EQ(Append(*a, "last"), static_cast<int32_t>(model.size() + 1));
      model.push_back("last");
      a->Close();
      b->Close();
      ExpectModel(path, model);
    }
  }
}

std::pair<int, int> ParseName(const std::string& name) { return test::ParseWriterName(name); }

TEST(DbfSharedAppend, ProcessesAppendingOneRecordAtATime) {
  // Three processes append single records at once while a fourth now and
  // then dies between a record and its count (it holds the append lock,
  // writes a record and the end-of-file byte, and exits), and a fifth
  // scans: the header never counts a record the file lacks, no record is
  // torn (where there is no padding); in the end every record is there once, each writer's in its own
  // order, the header counts them all, and the autoincrement values differ.
  // With padding after the end-of-file byte from the start, too.
  for (TXBaseVersion version : {xBaseIII, xBaseVII}) {
    for (bool padding : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " padding " << padding);
      TempDir dir;
      const std::string path = (dir / "t.dbf").string();
      CreateNameTable(path, version);
      if (padding) AppendBytes(path, std::vector<uint8_t>(600, 0));
      const std::string go = (dir / "go").string();
      constexpr int kWriters = 3, kRecords = 1500, kCrashes = 8;
      std::vector<pid_t> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.push_back(test::SpawnProcess([&, w] {
          while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          auto t = OpenTable(path, pfReadWriteOpen);
          for (int q = 0; q < kRecords; ++q)
            if (Append(*t, "w" + std::to_string(w) + ":" + std::to_string(q)) <= 0) return 2;
          return 0;
        }));
      }
      pid_t crasher = test::SpawnProcess([&] {
        while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int k = 0; k < kCrashes; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          const pid_t one = test::SpawnProcess([&, k] {
            auto holder = OpenTable(path, pfReadWriteOpen);
            if (!holder->LockPage(-1, true)) return 2;
            // Opened under the lock: its count is the file's.
            auto look = OpenTable(path, pfReadOnly);
            const int32_t n = look->RecordCount();
            auto rec = Image(*look, "w9:" + std::to_string(k));
            rec.push_back(0x1A);
            std::FILE* f = std::fopen(path.c_str(), "r+b");
            if (!f || std::fseek(f, static_cast<long>(look->CalcPageOffset(n + 1)), SEEK_SET) != 0) return 3;
            if (std::fwrite(rec.data(), 1, rec.size(), f) != rec.size() || std::fflush(f) != 0) return 4;
            _exit(0);  // the count never written, the locks gone with the process
          });
          if (test::WaitProcess(one) != 0) return 5;
        }
        return 0;
      });
      const std::string stop = (dir / "stop").string();
      pid_t reader = test::SpawnProcess([&] {
        while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (;;) {
          const bool last = fs::exists(stop);
          // The header first: the records it counts were there before it.
          const uint32_t header = LoadLE32(&test::ReadFileBytes(path)[4]);
          auto t = OpenTable(path, pfReadOnly);
          const int32_t count = t->RecordCount();
          if (static_cast<int64_t>(header) > count) return 2;
          std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
          for (int32_t n = 1; n <= count; ++n) {
            if (t->ReadRecord(n, rec.data()) != t->RecordSize()) return 3;
            char name[16] = {};
            t->GetFieldData(NameColumn(*t), ftString, rec.data(), name, false);
            // (Over padding a slot is whole before its record is: a
            // record being written may show there half written.)
            if (!padding && ParseName(name).first < 0) return 4;
          }
          if (last) return 0;
        }
      });
      test::WriteFileBytes(go, {});
      for (pid_t p : writers) EXPECT_EQ(test::WaitProcess(p), 0);
      EXPECT_EQ(test::WaitProcess(crasher), 0);
      test::WriteFileBytes(stop, {});
      EXPECT_EQ(test::WaitProcess(reader), 0);
      {
        // Counts whatever the last crash left.
        auto t = OpenTable(path, pfReadWriteOpen);
        Append(*t, "w8:0");
      }
      const test::TStoredNames s = ReadNames(path);
      EXPECT_EQ(s.Header, s.Names.size());
      EXPECT_EQ(s.Names.size(), size_t(kWriters * kRecords + kCrashes + 1));
      std::map<int, int> next;
      for (const std::string& name : s.Names) {
        const auto [w, q] = ParseName(name);
        ASSERT_GE(w, 0) << name;
        EXPECT_EQ(q, next[w]) << name;
        next[w] = q + 1;
      }
      for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kRecords);
      EXPECT_EQ(next[9], kCrashes);
      std::set<int32_t> ids;
      for (int32_t id : s.Ids) {
        if (id > 0) {
          EXPECT_TRUE(ids.insert(id).second) << "autoincrement value " << id << " handed out twice";
        }
      }
    }
  }
}

}  // namespace
}  // namespace quire
