// Several processes at once on one table and its index: four writers in
// bursts of appends, edits, deletions and recalls, and a reader walking
// every tag all along; afterwards check passes (every record's key present
// exactly once).  Then writers killed (SIGKILL) at random moments: the
// index either passes check or check reports it, and a rebuild mends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One instance of the suite; Name becomes the instance's test-name suffix through the lambda given
// to INSTANTIATE_TEST_SUITE_P.
struct Setup {
  const char* Name;
  bool Ndx;  // one single-index file (listed in the .inf); else a 3-tag .mdx
};

class MaintainProcesses : public ::testing::TestWithParam<Setup> {
protected:
  TempDir Dir;
  fs::path TablePath = Dir / "t.dbf";
  fs::path IndexPath;

  // Creates the table (K C(12), N float 8, W C(4)) under exclusive create, reopens it exclusively
  // to build the index, then closes it so the parent holds no handle when the children fork and
  // open it themselves.
  void SetUp() override {
    TDbaseFile t;
    t.SetFileName(TablePath.string());
    t.SetMode(pfExclusiveCreate);
    t.SetDbfVersion(xBaseIV);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    defs.Add("K", ftString, 12, false);
    defs.Add("N", ftFloat, 8, false);
    defs.Add("W", ftString, 4, false);
    t.FinishCreate(defs, 0);
    t.Close();
    t.SetMode(pfExclusiveOpen);
    t.Open();
    TIndexBuilder builder(t);
    if (GetParam().Ndx) {
      IndexPath = Dir / "k.ndx";
      builder.CreateIndexFile(IndexPath.string(), {"K", "", "", iuNormal, false});
      // Writer returns 3 unless the opened table has exactly one index file attached; this list in
      // t.inf names k.ndx for the table, while the .mdx layout writes no such file.
      std::ofstream(Dir / "t.inf") << "[dBase III]\nNDX1=k.ndx\n";
    } else {
      IndexPath = Dir / "t.mdx";
      builder.CreateTag({"K", "K", "", iuNormal, false});
      builder.CreateTag({"N", "N", ".NOT. DELETED()", iuNormal, true});
      builder.CreateTag({"W+K", "WK", "", iuNormal, false});
    }
    t.Close();
  }

  // One writer's burst; returns the process's exit status (0: fine).
  static int Writer(const fs::path& Table, int Id, int Ops, bool Forever) {
    // Exit statuses: 0 after all operations, 1 on any exception (its text goes to stderr), 3 on a
    // wrong count of attached index files, 4 on a short record read.
    try {
      TDbaseFile t;
      t.SetFileName(Table.string());
      t.SetMode(pfReadWriteOpen);
      t.Open();
      if (t.IndexFileCount() != 1) return 3;
      // Seeding with Id and the pid gives each writer, and each child of every kill round, its own
      // sequence; e.g. Id 2 gives 15838 plus the pid.
      std::mt19937 rng(static_cast<unsigned>(Id * 7919 + getpid()));
      std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
      for (int op = 0; Forever || op < Ops; ++op) {
        // what is 0..9: values below 6 append (about 60%), 6 to 8 edit K and N, and 9 flips the
        // deletion flag; an empty table always appends, since there is no record to pick.
        const unsigned what = rng() % 10;
        const int32_t count = t.RecordCount();
        const std::string key = "K" + std::to_string(rng() % 150);
        const double n = double(rng() % 1000);
        if (what < 6 || count == 0) {
          t.InitRecord(rec.data());
          const std::string w = "w" + std::to_string(Id);
          t.SetFieldData(0, ftString, key.c_str(), rec.data(), false);
          t.SetFieldData(1, ftFloat, &n, rec.data(), false);
          t.SetFieldData(2, ftString, w.c_str(), rec.data(), false);
          t.Insert(rec.data());
          continue;
        }
        const int32_t r = static_cast<int32_t>(rng() % static_cast<unsigned>(count)) + 1;
        if (t.ReadRecord(r, rec.data()) != t.RecordSize()) return 4;
        try {
          // A record another writer has locked throws EDbaseError here; the operation is dropped
          // but still counted, so a writer may make fewer than Ops changes.
          t.LockRecord(r, rec.data(), true);
        } catch (const EDbaseError&) {
          continue;  // another writer edits it
        }
        try {
          if (what < 9) {
            t.SetFieldData(0, ftString, key.c_str(), rec.data(), false);
            t.SetFieldData(1, ftFloat, &n, rec.data(), false);
          } else {
            // Byte 0 of the image is the deletion flag: '*' becomes ' ' and anything else becomes
            // '*', and the matching notice is given before the unlock.
            const bool del = rec[0] != '*';
            rec[0] = del ? '*' : ' ';
            if (del)
              t.RecordDeleted(r, rec.data());
            else
              t.RecordRecalled(r, rec.data());
          }
          t.UnlockRecord(r, rec.data());
        } catch (...) {
          // On any failure the lock is dropped without passing the image, and the exception goes
          // on to the outer handler, which makes the status 1.
          t.CancelRecordLock(r);
          throw;
        }
      }
      t.Close();
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer %d: %s\n", Id, e.what());
      return 1;
    }
  }

  // Walks every tag again and again while the writers run; every walk in
  // order (within a walk, under one tag).
  static int Reader(const fs::path& Table, const fs::path& Index, const fs::path& Stop) {
    try {
      TDbaseFile t;
      t.SetFileName(Table.string());
      t.SetMode(pfReadOnly);
      t.Open();
      TIndexFile f(&t);
      f.SetFileName(Index.string());
      f.Open();
      int walks = 0;
      // Walks go on until the stop file exists and at least three walks are done, so a reader that
      // started late still makes three full passes.
      while (!fs::exists(Stop) || walks < 3) {
        for (int tag = 0; tag < f.IndexCount(); ++tag) {
          f.SelectIndex(tag);
          f.First();
          std::vector<uint8_t> last;
          while (f.Next()) {
            const uint8_t* k = f.CurrentKey();
            // Equal neighbours pass; only a key that sorts before the one ahead of it fails, with
            // status 2.
            if (!last.empty() && f.CompareKeys(last.data(), k) > 0) {
              std::fprintf(stderr, "reader: keys out of order\n");
              return 2;
            }
            last.assign(k, k + f.KeyLen());
          }
        }
        ++walks;
      }
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reader: %s\n", e.what());
      return 1;
    }
  }

  std::vector<std::string> Problems() {
    TDbaseFile t;
    t.SetFileName(TablePath.string());
    t.SetMode(pfReadOnly);
    t.Open();
    std::vector<std::string> problems;
    CheckIndexFile(t, IndexPath.string(), problems);
    return problems;
  }
};

TEST_P(MaintainProcesses, FourWritersAndAReaderLoseNothing) {
  const fs::path stop = Dir / "stop";
  std::vector<pid_t> writers;
  // The reader is forked first so it is already walking when the writers begin; each child leaves
  // through _exit with its function's result, so the fixture's destructors never run in a child.
  const pid_t reader = fork();
  if (reader == 0) _exit(Reader(TablePath, IndexPath, stop));
  for (int id = 0; id < 4; ++id) {
    const pid_t pid = fork();
    if (pid == 0) _exit(Writer(TablePath, id, 300, false));
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  // The stop file is written only after every writer has been reaped, so the reader's last walks
  // see the final files.
  std::ofstream(stop) << "stop";
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;

  const std::vector<std::string> problems = Problems();
  // front() is only evaluated when the list is not empty, because gtest builds the message only on
  // failure.
  EXPECT_TRUE(problems.empty()) << problems.front();
  TDbaseFile t;
  t.SetFileName(TablePath.string());
  t.SetMode(pfReadOnly);
  t.Open();
  // Each writer makes 300 operations, about 60% of them appends, so about 4 * 180 = 720 new
  // records are expected; the bound asserted is 600.
  EXPECT_GE(t.RecordCount(), 4 * 300 / 2);
}

TEST_P(MaintainProcesses, KilledWritersLeaveIndexesCheckReportsAndRebuildMends) {
  // The fixed seed makes the kill times repeat from run to run; the table and index carry over
  // between rounds, so each round starts from what the last one left.
  std::mt19937 rng(99);
  int reported = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> writers;
    for (int id = 0; id < 2; ++id) {
      const pid_t pid = fork();
      if (pid == 0) _exit(Writer(TablePath, id, 0, true));
      writers.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));
    for (pid_t pid : writers) kill(pid, SIGKILL);
    for (pid_t pid : writers) waitpid(pid, nullptr, 0);
    std::vector<std::string> problems;
    ASSERT_NO_THROW(problems = Problems());
    // A clean check ends the round; otherwise the findings are counted and printed, the index is
    // regenerated under an exclusive open, and it must then pass.
    if (problems.empty()) continue;
    ++reported;
    std::printf("check: %s\n", problems.front().c_str());
    TDbaseFile t;
    t.SetFileName(TablePath.string());
    t.SetMode(pfExclusiveOpen);
    t.Open();
    TIndexBuilder(t).RegenerateIndexes(IndexPath.string());
    t.Close();
    problems = Problems();
    ASSERT_TRUE(problems.empty()) << "after the rebuild: " << problems.front();
  }
  std::printf("%d of 12 kills left something for check to report\n", reported);
}

// Runs every test once with the three-tag .mdx and once with the single .ndx.
INSTANTIATE_TEST_SUITE_P(Files, MaintainProcesses, ::testing::Values(Setup{"Mdx", false}, Setup{"Ndx", true}),
                         [](const ::testing::TestParamInfo<Setup>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace quire
