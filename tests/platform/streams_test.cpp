/*
 * Checks the stream classes. A typed suite runs one set of writes, seeks, reads, sizing and error
 * cases against both a file stream and a memory stream, and the two must give the same results.
 * Further tests cover what only a file stream does: open failures, create mode, read-only handles
 * and positions past 4 GiB. Others cover what only a memory stream does: saving, loading, copying
 * and clearing. Each test works in its own temporary directory, so file names never collide
 * between tests.
 */
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/exceptions.h"
#include "support/test_support.h"

namespace quire {
namespace {

using test::TempDir;

// The same sequence of operations runs over a file stream and a memory
// stream; both must agree.
template <typename T>
class StreamContract : public ::testing::Test {
protected:
  // Chooses the stream kind at compile time. The file stream is opened with fmCreate inside the
  // fixture's temporary directory, so every test starts from an empty stream of either kind.
  std::unique_ptr<TStream> Make() {
    if constexpr (std::is_same_v<T, TFileStream>)
      return std::make_unique<TFileStream>((Dir / "s.bin").string(), fmCreate);
    else
      return std::make_unique<TMemoryStream>();
  }
  TempDir Dir;
};
using StreamKinds = ::testing::Types<TFileStream, TMemoryStream>;
TYPED_TEST_SUITE(StreamContract, StreamKinds);

TYPED_TEST(StreamContract, WriteSeekReadAndSize) {
  auto s = this->Make();
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->Write("hello world", 11), 11);
  EXPECT_EQ(s->Position(), 11);
  EXPECT_EQ(s->Size(), 11);
  // Seeking -5 from the end of the 11 bytes lands on 6, the first byte of "world", and Seek
  // returns that new position.
  EXPECT_EQ(s->Seek(-5, soEnd), 6);
  char buf[16] = {};
  // Asking for 16 bytes when only 5 remain returns 5. Read reports a short count, where ReadBuffer
  // throws in the same situation.
  EXPECT_EQ(s->Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s->Read(buf, 16), 0);  // end of stream is 0 bytes, not an error
  s->SetPosition(2);
  // A relative seek of 3 from position 2 gives 5.
  EXPECT_EQ(s->Seek(3, soCurrent), 5);
}

TYPED_TEST(StreamContract, WritingPastTheEndFillsTheGapWithZeros) {
  auto s = this->Make();
  // Moving the position past the end of an empty stream does not grow it. The write at offset 4
  // does, and bytes 0 to 3 read back as zeros.
  s->SetPosition(4);
  s->WriteBuffer("x", 1);
  EXPECT_EQ(s->Size(), 5);
  uint8_t buf[5];
  s->SetPosition(0);
  s->ReadBuffer(buf, 5);
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0x", 5), 0);
}

TYPED_TEST(StreamContract, SetSizeTruncatesExtendsAndPullsThePositionBack) {
  auto s = this->Make();
  s->WriteBuffer("abcdefgh", 8);
  // Truncating to 3 while the position is at 8 pulls the position back to the new end. Growing to
  // 6 afterwards keeps the first three bytes and pads the rest with zeros.
  s->SetSize(3);
  EXPECT_EQ(s->Size(), 3);
  EXPECT_EQ(s->Position(), 3);
  s->SetSize(6);
  EXPECT_EQ(s->Size(), 6);
  uint8_t buf[6];
  s->SetPosition(0);
  s->ReadBuffer(buf, 6);
  EXPECT_EQ(std::memcmp(buf, "abc\0\0\0", 6), 0);
}

TYPED_TEST(StreamContract, ShortReadBufferRaises) {
  auto s = this->Make();
  s->WriteBuffer("abc", 3);
  s->SetPosition(1);
  char buf[8];
  // After position 1 only 2 of the 3 requested bytes remain, so ReadBuffer throws where Read would
  // return 2.
  EXPECT_THROW(s->ReadBuffer(buf, 3), EStreamError);
}

TYPED_TEST(StreamContract, SeekBeforeTheBeginningRaises) {
  auto s = this->Make();
  EXPECT_THROW(s->Seek(-1, soBeginning), EStreamError);
}

TEST(FileStream, MissingFileRaisesOpenErrorNamingIt) {
  TempDir dir;
  std::string name = (dir / "missing.dbf").string();
  try {
    TFileStream s(name, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    // The exception text must contain the full path that failed to open.
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
  }
}

TEST(FileStream, DirectoryIsNotAFile) {
  TempDir dir;
  EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError);
}

TEST(FileStream, CreateEmptiesAnExistingFile) {
  TempDir dir;
  test::WriteFileBytes(dir / "a", {1, 2, 3});
  TFileStream s((dir / "a").string(), fmCreate);
  EXPECT_EQ(s.Size(), 0);
}

TEST(FileStream, ReadOnlyStreamRefusesWrites) {
  TempDir dir;
  test::WriteFileBytes(dir / "a", {1, 2, 3});
  TFileStream s((dir / "a").string(), fmOpenRead | fmShareDenyNone);
  // A write on a read-only stream reports failure as -1 and sets LastError. WriteBuffer turns the
  // same failure into an exception, and the handle stays open throughout.
  EXPECT_EQ(s.Write("x", 1), -1);
  EXPECT_NE(s.LastError(), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
  EXPECT_GE(s.Handle(), 0);
}

TEST(FileStream, SixtyFourBitPositions) {
  TempDir dir;
  TFileStream s((dir / "big").string(), fmCreate);
  const int64_t far = int64_t(5) << 30;  // 5 GiB, sparse
  // The size is one byte past 5 GiB, beyond any 32-bit offset. SetSize, Seek and the write must
  // all carry the full 64-bit position.
  s.SetSize(far + 1);
  EXPECT_EQ(s.Size(), far + 1);
  EXPECT_EQ(s.Seek(far, soBeginning), far);
  s.WriteBuffer("z", 1);
  s.SetPosition(far);
  char c = 0;
  s.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'z');
}

TEST(MemoryStream, SaveLoadAndCopy) {
  TempDir dir;
  TMemoryStream m;
  m.WriteBuffer("payload", 7);
  m.SaveToFile((dir / "p").string());
  EXPECT_EQ(test::ReadFileBytes(dir / "p").size(), 7u);

  TMemoryStream back;
  back.LoadFromFile((dir / "p").string());
  ASSERT_EQ(back.Size(), 7);
  EXPECT_EQ(std::memcmp(back.Memory(), "payload", 7), 0);
  EXPECT_EQ(back.Position(), 0);

  TMemoryStream copy;
  // A count of 0 copies the whole source. Here that is all 7 bytes, since the source is at
  // position 0 after loading.
  copy.CopyFrom(back, 0);
  EXPECT_EQ(copy.Size(), 7);
  back.SetPosition(3);
  TMemoryStream part;
  // With the source at position 3, a count of 4 copies bytes 3 to 6, "load", and returns the
  // count.
  EXPECT_EQ(part.CopyFrom(back, 4), 4);
  EXPECT_EQ(std::memcmp(part.Memory(), "load", 4), 0);

  back.Clear();
  EXPECT_EQ(back.Size(), 0);
  EXPECT_EQ(back.Position(), 0);
  // Clear leaves the stream empty at position 0. Loading a missing file raises the same open error
  // that TFileStream raises.
  EXPECT_THROW(back.LoadFromFile((dir / "nope").string()), EFOpenError);
}

}  // namespace
}  // namespace quire
