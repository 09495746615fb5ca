// The operating system's side of the file-and-lock seam: creating without
// replacing, renaming without replacing, positional transfers, and locks
// that conflict between handles (also for a read-only handle).
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "support/test_support.h"

namespace quire::test {
namespace {

TEST(RealFileSystem, CreateNewAndRenameNeverReplace) {
  TempDir dir;
  TFileSystem& fs = RealFileSystem();
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  auto h = fs.CreateNew(a);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->WriteAt(0, "first", 5), 5);
  h.reset();
  EXPECT_EQ(fs.CreateNew(a), nullptr);
  EXPECT_EQ(fs.LastError(), EEXIST);
  EXPECT_EQ(ReadFileBytes(a).size(), 5u);  // not emptied

  WriteFileBytes(b, {'x'});
  EXPECT_FALSE(fs.RenameNoReplace(a, b));
  EXPECT_EQ(fs.LastError(), EEXIST);
  EXPECT_EQ(ReadFileBytes(b), std::vector<uint8_t>{'x'});
  EXPECT_TRUE(fs.Exists(a));
  ASSERT_TRUE(fs.Remove(b));
  EXPECT_TRUE(fs.RenameNoReplace(a, b));
  EXPECT_FALSE(fs.Exists(a));
  EXPECT_EQ(ReadFileBytes(b).size(), 5u);
  EXPECT_THROW(fs.Open(a, acRead, false), EFOpenError);
}

TEST(RealFileSystem, PositionalTransfersTruncateAndSync) {
  TempDir dir;
  auto h = RealFileSystem().Open((dir / "f").string(), acReadWrite, true);
  EXPECT_EQ(h->Size(), 0);
  EXPECT_EQ(h->WriteAt(10, "ab", 2), 2);
  EXPECT_EQ(h->Size(), 12);
  char buf[8] = {};
  EXPECT_EQ(h->ReadAt(10, buf, 8), 2);  // fewer at the end
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_TRUE(h->Truncate(11));
  EXPECT_TRUE(h->Sync());
  EXPECT_EQ(h->Size(), 11);
}

TEST(RealFileSystem, LocksConflictBetweenHandlesEvenReadOnlyOnes) {
  TempDir dir;
  const std::string path = (dir / "f").string();
  WriteFileBytes(path, {1, 2, 3});
  auto writer = RealFileSystem().Open(path, acReadWrite, false);
  auto reader = RealFileSystem().Open(path, acRead, false);
  EXPECT_FALSE(reader->SharedLocksOnly());
  EXPECT_EQ(reader->Lock(0xEFFFFFFE, 1, true), lrLocked);  // far past the end
  EXPECT_EQ(writer->Lock(0xEFFFFFFE, 1, false), lrViolation);
  EXPECT_TRUE(reader->Unlock(0xEFFFFFFE, 1));
  // Shared holders do not exclude each other, only an exclusive one.
  EXPECT_EQ(writer->Lock(0xEFFFFFFE, 1, false), lrLocked);
  EXPECT_EQ(reader->Lock(0xEFFFFFFE, 1, false), lrLocked);
  auto third = RealFileSystem().Open(path, acReadWrite, false);
  EXPECT_EQ(third->Lock(0xEFFFFFFE, 1, true), lrViolation);
  reader.reset();  // locks go with the handle
  writer.reset();
  EXPECT_EQ(third->Lock(0xEFFFFFFE, 1, true), lrLocked);
}

}  // namespace
}  // namespace quire::test
