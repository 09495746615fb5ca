#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/streams.h"
#include "support/test_support.h"

namespace quire {
namespace {

class FileLockTest : public ::testing::Test {
protected:
  void SetUp() override { test::WriteFileBytes(Name(), {1, 2, 3, 4}); }
  std::string Name() const { return (Dir / "t.dbf").string(); }
  std::unique_ptr<TFileStream> Open(uint16_t mode = fmOpenReadWrite) {
    return std::make_unique<TFileStream>(Name(), mode);
  }
  test::TempDir Dir;
};

TEST_F(FileLockTest, TwoOpenersInOneProcessConflict) {
  auto a = Open(), b = Open();
  TByteRangeLocks la(a->Handle()), lb(b->Handle());
  EXPECT_EQ(la.Lock(0xEFFFFFFEu, 1), lrLocked);  // far beyond the 4-byte file
  EXPECT_EQ(lb.Lock(0xEFFFFFFEu, 1), lrViolation);
  EXPECT_EQ(lb.Lock(0xEFFFFFFDu, 2), lrViolation);  // overlapping
  EXPECT_EQ(lb.Lock(0xEFFFFFFDu, 1), lrLocked);     // adjacent
  EXPECT_TRUE(la.Unlock(0xEFFFFFFEu, 1));
  EXPECT_EQ(lb.Lock(0xEFFFFFFEu, 1), lrLocked);
}

TEST_F(FileLockTest, LocksAreNotReentrantAndUnlockMustMatch) {
  auto a = Open();
  TByteRangeLocks la(a->Handle());
  ASSERT_EQ(la.Lock(100, 10), lrLocked);
  EXPECT_EQ(la.Lock(105, 1), lrViolation);  // own range, as on the original platform
  EXPECT_FALSE(la.Unlock(100, 5));          // not the range that was locked
  EXPECT_FALSE(la.Unlock(200, 1));
  // Releasing a neighbouring range never drops part of this one.
  ASSERT_EQ(la.Lock(110, 1), lrLocked);
  EXPECT_TRUE(la.Unlock(110, 1));
  auto b = Open();
  TByteRangeLocks lb(b->Handle());
  EXPECT_EQ(lb.Lock(109, 1), lrViolation);
  EXPECT_TRUE(la.Unlock(100, 10));
  EXPECT_EQ(lb.Lock(109, 1), lrLocked);
}

TEST_F(FileLockTest, UnlockPairKeepsWhatLiesBetweenAndNeedsBothHeld) {
  auto a = Open(), b = Open();
  TByteRangeLocks la(a->Handle()), lb(b->Handle());
  // Nothing between: both go (in one call), the gap was never held.
  ASSERT_EQ(la.Lock(100, 4), lrLocked);
  ASSERT_EQ(la.Lock(110, 1), lrLocked);
  EXPECT_TRUE(la.UnlockPair(100, 4, 110, 1));
  EXPECT_EQ(lb.Lock(100, 11), lrLocked);
  EXPECT_TRUE(lb.Unlock(100, 11));
  // A lock of this object between them stays held.
  ASSERT_EQ(la.Lock(100, 4), lrLocked);
  ASSERT_EQ(la.Lock(106, 1), lrLocked);
  ASSERT_EQ(la.Lock(110, 1), lrLocked);
  EXPECT_TRUE(la.UnlockPair(100, 4, 110, 1));
  EXPECT_EQ(lb.Lock(106, 1), lrViolation);
  EXPECT_EQ(lb.Lock(100, 4), lrLocked);
  EXPECT_EQ(lb.Lock(110, 1), lrLocked);
  // Either range not held as locked: nothing is released.
  ASSERT_EQ(la.Lock(200, 2), lrLocked);
  EXPECT_FALSE(la.UnlockPair(200, 2, 210, 1));
  EXPECT_FALSE(la.UnlockPair(200, 1, 106, 1));
  EXPECT_EQ(lb.Lock(201, 1), lrViolation);
  EXPECT_EQ(lb.Lock(106, 1), lrViolation);
}

TEST_F(FileLockTest, ClosingAnotherDescriptorKeepsTheLocks) {
  auto a = Open();
  TByteRangeLocks la(a->Handle());
  ASSERT_EQ(la.Lock(5, 1), lrLocked);
  Open().reset();  // a classic fcntl lock would vanish here
  auto b = Open();
  TByteRangeLocks lb(b->Handle());
  EXPECT_EQ(lb.Lock(5, 1), lrViolation);
}

TEST_F(FileLockTest, LocksGoWithTheirDescriptor) {
  auto a = Open(), b = Open();
  TByteRangeLocks lb(b->Handle());
  {
    TByteRangeLocks la(a->Handle());
    ASSERT_EQ(la.Lock(5, 1), lrLocked);
  }
  EXPECT_EQ(lb.Lock(5, 1), lrViolation);  // the object went, the descriptor did not
  a.reset();
  EXPECT_EQ(lb.Lock(5, 1), lrLocked);
}

TEST_F(FileLockTest, ReadLocksShareWriteLocksExclude) {
  auto a = Open(fmOpenRead), b = Open(fmOpenRead), c = Open();
  TByteRangeLocks la(a->Handle()), lb(b->Handle()), lc(c->Handle());
  EXPECT_EQ(la.Lock(0, 4, false), lrLocked);
  EXPECT_EQ(lb.Lock(0, 4, false), lrLocked);
  EXPECT_EQ(lc.Lock(2, 1, true), lrViolation);
  // A write lock on a descriptor open only for reading is refused, not a violation.
  TByteRangeLocks la2(a->Handle());
  EXPECT_EQ(la2.Lock(50, 1, true), lrError);
  EXPECT_NE(la2.LastError(), 0);
}

TEST_F(FileLockTest, OpenerProtocolEmulatesExclusiveOpening) {
  auto shared1 = Open(), shared2 = Open(fmOpenRead), excl = Open();
  TByteRangeLocks s1(shared1->Handle()), s2(shared2->Handle()), x(excl->Handle());
  EXPECT_EQ(s1.LockOpener(false), lrLocked);
  EXPECT_EQ(s2.LockOpener(false), lrLocked);
  EXPECT_EQ(x.LockOpener(true), lrViolation);
  shared1.reset();
  shared2.reset();
  EXPECT_EQ(x.LockOpener(true), lrLocked);
  auto late = Open(fmOpenRead);
  TByteRangeLocks l(late->Handle());
  EXPECT_EQ(l.LockOpener(false), lrViolation);
}

TEST_F(FileLockTest, HugeRangesAndZeroLength) {
  auto a = Open(), b = Open();
  TByteRangeLocks la(a->Handle()), lb(b->Handle());
  EXPECT_EQ(la.Lock(0xB46535FEu, 1000000000u), lrLocked);
  EXPECT_EQ(lb.Lock(0xEFFFFFFDu, 1), lrViolation);  // last byte of the range
  EXPECT_EQ(lb.Lock(0xEFFFFFFEu, 1), lrLocked);     // just after it
  EXPECT_EQ(lb.Lock(0x7FFFFFFFFFFFFFF0ull, 0x100), lrLocked);  // clipped at the largest offset
  EXPECT_EQ(lb.Lock(1, 0), lrLocked);
  EXPECT_TRUE(lb.Unlock(1, 0));
}

// The same conflicts hold between processes.
TEST_F(FileLockTest, ConflictsWithAForkedChild) {
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c = 1;
    try {
      TFileStream s(Name(), fmOpenReadWrite);
      TByteRangeLocks l(s.Handle());
      if (l.Lock(0xEFFFFFF0u, 1) == lrLocked) c = 0;
      (void)!write(toParent[1], &c, 1);
      (void)!read(toChild[0], &c, 1);  // hold the lock until the parent has looked
    } catch (...) {
      (void)!write(toParent[1], &c, 1);
    }
    _exit(0);
  }
  char c = 1;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 0) << "child could not lock";
  auto a = Open();
  TByteRangeLocks la(a->Handle());
  EXPECT_EQ(la.Lock(0xEFFFFFF0u, 1), lrViolation);
  EXPECT_EQ(la.Lock(0xEFFFFFF1u, 1), lrLocked);
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(la.Lock(0xEFFFFFF0u, 1), lrLocked);  // gone with the child
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
}  // namespace quire
