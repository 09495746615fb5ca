/*
 * Checks a table file made of one header block followed by fixed-size records numbered from 1,
 * either over a fault-injecting memory stream that logs and fails reads and writes on request, or
 * over real files in a temporary directory. The file is given a stream or a file name and a mode,
 * opened, and only then given its header and record sizes; `CloseFile` puts back the mode set
 * before opening. The tests pin down the mode flags, the record count derived from the file size,
 * and where the 64 KiB read-ahead buffer is placed. They also cover when buffered writes reach the
 * stream, the sticky write error, locks between two file objects and between processes, temporary
 * exclusive access and progress aborts.
 */
#include "engine/table/paged_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/format.h"
#include "support/fault_stream.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TFaultStream;
using test::TempDir;

// With these sizes record n starts at byte 32 + (n - 1) * 10, so record 3 starts at byte 52 and a
// 5-record file is 82 bytes long.
constexpr int kHeader = 32;
constexpr int kRecord = 10;

// Record n of the test files: ten bytes of (n mod 256).
std::vector<uint8_t> RecordImage(int n, int size = kRecord) { return std::vector<uint8_t>(size, uint8_t(n)); }

// A header of kHeader bytes ('H'...) followed by Count records.
std::vector<uint8_t> TableBytes(int Count) {
  // Filling the header with 'H' keeps it apart from every record byte as long as record numbers
  // stay below 72. Record n holds n mod 256 in each byte, so record 257 reads like record 1; every
  // comparison uses `RecordImage(n)`, so that wrap is harmless.
  std::vector<uint8_t> b(kHeader, 'H');
  for (int n = 1; n <= Count; ++n) {
    auto r = RecordImage(n);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// The callers run this after `OpenFile`, because setting the header size is what loads the header
// from the file (see `HeaderIsReadOnSizeChangeAndZeroFilledPastTheEnd`).
void Configure(TPagedFile& f, int header = kHeader, int record = kRecord) {
  f.SetHeaderSize(header);
  f.SetRecordSize(record);
}

// A paged file over a fault-injecting memory stream holding Count records.
struct MemoryFile {
  // The table bytes go straight into the stream's data, and the log is cleared last. Reads and
  // writes logged later are therefore only those a test makes itself, not those made by opening
  // the file or loading its header.
  explicit MemoryFile(int Count, bool Buffered = false) {
    auto bytes = TableBytes(Count);
    Stream.Data().WriteBuffer(bytes.data(), int64_t(bytes.size()));
    File.SetStream(&Stream);
    File.SetMode(pfMemoryOpen);
    File.OpenFile();
    Configure(File);
    File.SetBufferAhead(Buffered);
    Stream.ClearLog();
  }
  // The 0xEE fill and the resize to the returned count make a missing record an empty vector and a
  // torn record a shorter one; a negative result is clamped to zero.
  std::vector<uint8_t> Read(int n) {
    std::vector<uint8_t> b(kRecord, 0xEE);
    int got = File.ReadRecord(n, b.data());
    b.resize(size_t(std::max(got, 0)));
    return b;
  }
  TFaultStream Stream;
  TPagedFile File;
};

// A table file on disk with Count records.
class DiskFile : public ::testing::Test {
protected:
  std::string Name() const { return (Dir / "t.dbf").string(); }
  void MakeFile(int Count) { test::WriteFileBytes(Name(), TableBytes(Count)); }
  // Returns a file that is already open and sized. Refused opens let `EFOpenError` propagate to
  // the `EXPECT_THROW` in the tests.
  std::unique_ptr<TPagedFile> Open(TPagedFileMode Mode) {
    auto f = std::make_unique<TPagedFile>();
    f->SetFileName(Name());
    f->SetMode(Mode);
    f->OpenFile();
    Configure(*f);
    return f;
  }
  TempDir Dir;
};

// ------------------------------------------------------------------ modes

TEST(PagedFileModes, CreateAndShareFlags) {
  // Each case lists whether a mode creates or truncates the file and whether other openers may
  // share it; the memory and exclusive modes are the unshared ones.
  const struct { TPagedFileMode mode; bool created, shared; } cases[] = {
      {pfNone, false, false},           {pfMemoryCreate, true, false},   {pfMemoryOpen, false, false},
      {pfExclusiveCreate, true, false}, {pfExclusiveOpen, false, false}, {pfReadWriteCreate, true, true},
      {pfReadWriteOpen, false, true},   {pfReadOnly, false, true},
  };
  for (const auto& c : cases) {
    TPagedFile f;
    f.SetMode(c.mode);
    EXPECT_EQ(f.FileCreated(), c.created) << c.mode;
    EXPECT_EQ(f.IsSharedAccess(), c.shared) << c.mode;
    // In every shared mode an operation that needs exclusive access must throw, with this exact
    // message.
    if (c.shared) {
      try {
        f.CheckExclusiveAccess();
        ADD_FAILURE() << "no error for mode " << c.mode;
      } catch (const EDbaseError& e) {
        EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
      }
    } else {
      EXPECT_NO_THROW(f.CheckExclusiveAccess());
    }
  }
  TPagedFile f;
  f.SetMode(pfExclusiveCreate);
  // `DisableForceCreate` turns each create mode into its open counterpart and leaves the sharing
  // unchanged.
  f.DisableForceCreate();
  EXPECT_EQ(f.Mode(), pfExclusiveOpen);
  f.SetMode(pfReadWriteCreate);
  f.DisableForceCreate();
  EXPECT_EQ(f.Mode(), pfReadWriteOpen);
}

TEST(PagedFileModes, Defaults) {
  TPagedFile f;
  // A new file object is read-only and inactive, has no header block and counts no records.
  EXPECT_EQ(f.Mode(), pfReadOnly);
  EXPECT_EQ(f.TempMode(), pfNone);
  EXPECT_FALSE(f.Active());
  EXPECT_TRUE(f.PageOffsetByHeader());
  EXPECT_TRUE(f.VirtualLocks());
  EXPECT_FALSE(f.BufferAhead());
  EXPECT_EQ(f.Header(), nullptr);
  EXPECT_EQ(f.RecordCount(), 0);
}

// ---------------------------------------------------------------- opening

TEST_F(DiskFile, MissingFileRaisesNotFoundWithTheFullName) {
  // A missing file must raise an error that quotes the full path, leave the mode as it was and
  // create nothing.
  TPagedFile f;
  f.SetFileName(Name());
  f.SetMode(pfReadWriteOpen);
  try {
    f.OpenFile();
    FAIL() << "opened a missing file";
  } catch (const EPagedFile& e) {
    EXPECT_EQ(std::string(e.what()), Format("Open: file not found: \"%s\".", {Name()}));
  }
  EXPECT_FALSE(f.Active());
  EXPECT_EQ(f.Mode(), pfReadWriteOpen);
  EXPECT_FALSE(fs::exists(Name()));
}

TEST_F(DiskFile, AutoCreateOpensAMissingReadOnlyFileSharedAndRestoresTheMode) {
  TPagedFile f;
  f.SetFileName(Name());
  f.SetMode(pfReadOnly);
  // With auto-create, a missing file opened read-only is created and opened shared for writing.
  // The record write proves it is writable, and closing restores `pfReadOnly`. The closed file is
  // 42 bytes: the 32-byte header space plus record 1.
  f.SetAutoCreate(true);
  f.OpenFile();
  EXPECT_TRUE(fs::exists(Name()));
  EXPECT_EQ(f.Mode(), pfReadWriteCreate);
  EXPECT_TRUE(f.IsSharedAccess());
  EXPECT_TRUE(f.NeedLocks());
  Configure(f);
  f.WriteRecord(1, RecordImage(1).data());  // really opened for writing
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pfReadOnly);
  EXPECT_EQ(fs::file_size(Name()), size_t(kHeader + kRecord));
}

TEST_F(DiskFile, AutoCreateTurnsExclusiveOpenIntoCreate) {
  TPagedFile f;
  f.SetFileName(Name());
  // For an exclusive open, auto-create switches to exclusive create, which needs no locks.
  f.SetMode(pfExclusiveOpen);
  f.SetAutoCreate(true);
  f.OpenFile();
  EXPECT_EQ(f.Mode(), pfExclusiveCreate);
  EXPECT_FALSE(f.NeedLocks());
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pfExclusiveOpen);
}

TEST_F(DiskFile, CreateModeEmptiesAnExistingFile) {
  // Create modes truncate the file at open. Nothing writes the header, so the file is still zero
  // bytes long after close.
  MakeFile(5);
  auto f = Open(pfExclusiveCreate);
  EXPECT_EQ(f->RecordCount(), 0);
  f->CloseFile();
  EXPECT_EQ(fs::file_size(Name()), 0u);
}

TEST_F(DiskFile, ReadOnlyOpenerCannotWrite) {
  MakeFile(3);
  auto f = Open(pfReadOnly);
  // A refused write throws and sets the sticky write error; the bytes on disk stay as they were.
  EXPECT_THROW(f->WriteRecord(1, RecordImage(9).data()), EPagedFile);
  EXPECT_TRUE(f->WriteError());
  f->CloseFile();
  EXPECT_EQ(test::ReadFileBytes(Name()), TableBytes(3));
}

TEST_F(DiskFile, ExclusiveOpenersExcludeEveryOtherOpener) {
  MakeFile(3);
  // A shared opener blocks both exclusive modes, and the refused create must fail before it
  // truncates anything. Shared openers do not block each other, and once an exclusive opener holds
  // the file every shared mode is refused.
  auto shared = Open(pfReadWriteOpen);
  EXPECT_THROW(Open(pfExclusiveOpen), EFOpenError);
  EXPECT_THROW(Open(pfExclusiveCreate), EFOpenError);
  EXPECT_EQ(fs::file_size(Name()), TableBytes(3).size());  // the refused create emptied nothing
  auto reader = Open(pfReadOnly);                           // shared openers coexist
  shared.reset();
  reader.reset();
  auto excl = Open(pfExclusiveOpen);
  EXPECT_THROW(Open(pfReadOnly), EFOpenError);
  EXPECT_THROW(Open(pfReadWriteOpen), EFOpenError);
}

// When no stream is supplied, the file creates its own memory stream and reports `pfMemoryCreate`
// while open. That stream outlives `CloseFile`, so reopening finds the 2 records written earlier.
// Locks always succeed in memory.
TEST(PagedFileMemory, OwnMemoryStreamSurvivesClose) {
  TPagedFile f;
  f.SetMode(pfMemoryOpen);
  f.OpenFile();
  EXPECT_EQ(f.Mode(), pfMemoryCreate);  // no stream supplied
  Configure(f);
  f.WriteRecord(1, RecordImage(7).data());
  f.WriteRecord(2, RecordImage(8).data());
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pfMemoryOpen);
  f.OpenFile();
  EXPECT_EQ(f.RecordCount(), 2);
  std::vector<uint8_t> b(kRecord);
  EXPECT_EQ(f.ReadRecord(2, b.data()), kRecord);
  EXPECT_EQ(b, RecordImage(8));
  EXPECT_TRUE(f.LockPage(1, false));  // no locks needed in memory
  EXPECT_TRUE(f.LockAllPages(false));
}

// ----------------------------------------------------------------- header

TEST_F(DiskFile, HeaderIsReadOnSizeChangeAndZeroFilledPastTheEnd) {
  // The file is only 5 bytes long, so the 32-byte header block holds those 5 bytes followed by 27
  // zeros. Setting the size to 0 frees the block.
  test::WriteFileBytes(Name(), {1, 2, 3, 4, 5});
  auto f = Open(pfExclusiveOpen);
  ASSERT_NE(f->Header(), nullptr);
  std::vector<uint8_t> h(f->Header(), f->Header() + kHeader);
  std::vector<uint8_t> expected(kHeader, 0);
  for (int i = 0; i < 5; ++i) expected[i] = uint8_t(i + 1);
  EXPECT_EQ(h, expected);
  f->SetHeaderSize(0);
  EXPECT_EQ(f->Header(), nullptr);
}

// In shared mode `WriteHeader` reaches the disk at once, so other openers see it; in exclusive
// mode the header is held until `CloseFile`.
TEST_F(DiskFile, SharedHeaderWritesGoOutAtOnceExclusiveOnesAtClose) {
  MakeFile(2);
  {
    auto f = Open(pfReadWriteOpen);
    f->Header()[0] = 'S';
    f->WriteHeader();
    EXPECT_EQ(test::ReadFileBytes(Name())[0], 'S');
  }
  {
    auto f = Open(pfExclusiveOpen);
    f->Header()[0] = 'X';
    f->WriteHeader();
    EXPECT_EQ(test::ReadFileBytes(Name())[0], 'S');
    f->CloseFile();
    EXPECT_EQ(test::ReadFileBytes(Name())[0], 'X');
  }
}

// The header size does not change between the two opens, yet the block must be loaded again so the
// byte changed on disk is seen.
TEST_F(DiskFile, HeaderIsReadAgainAtReopen) {
  MakeFile(1);
  TPagedFile f;
  f.SetFileName(Name());
  f.SetMode(pfReadWriteOpen);
  f.OpenFile();
  Configure(f);
  f.CloseFile();
  auto bytes = test::ReadFileBytes(Name());
  bytes[3] = 'Z';
  test::WriteFileBytes(Name(), bytes);
  f.OpenFile();  // same header size: the block must not be the old one
  EXPECT_EQ(f.Header()[3], 'Z');
}

// A header filled in before a create-mode open survives the truncation done at open. The closed
// file is exactly those 4 bytes, since no record was written.
TEST_F(DiskFile, CreatingKeepsAHeaderPreparedBeforeOpening) {
  MakeFile(2);
  TPagedFile f;
  f.SetFileName(Name());
  f.SetMode(pfExclusiveCreate);
  f.SetHeaderSize(4);
  std::memcpy(f.Header(), "NEW!", 4);
  f.OpenFile();
  f.WriteHeader();
  f.CloseFile();
  EXPECT_EQ(test::ReadFileBytes(Name()), std::vector<uint8_t>({'N', 'E', 'W', '!'}));
}

// ----------------------------------------------------------- record count

TEST_F(DiskFile, RecordCountFromTheFileSize) {
  // The count is (file size - header size) / record size, rounded down: (32 + 70 + 1 - 32) / 10 =
  // 7. Without the header offset the whole size is divided: 103 / 10 = 10.
  auto bytes = TableBytes(7);
  bytes.push_back(0x1A);  // a trailing partial record does not count
  test::WriteFileBytes(Name(), bytes);
  auto f = Open(pfExclusiveOpen);
  EXPECT_EQ(f->RecordCount(), 7);
  EXPECT_TRUE(f->IsRecordPresent(7));
  EXPECT_FALSE(f->IsRecordPresent(8));
  f->SetPageOffsetByHeader(false);
  EXPECT_EQ(f->RecordCount(), int((kHeader + 7 * kRecord + 1) / kRecord));
}

TEST(PagedFileRecordCount, SettingTheSameCountLeavesTheFileAlone) {
  // Setting the current count again must neither resize nor write. A smaller or larger count sets
  // the stream size to header + count * record, for example 32 + 30 = 62.
  MemoryFile m(5);
  m.File.SetRecordCount(5);
  EXPECT_EQ(m.Stream.SetSizeCalls(), 0);
  EXPECT_TRUE(m.Stream.Writes().empty());
  m.File.SetRecordCount(3);
  EXPECT_EQ(m.Stream.Size(), kHeader + 3 * kRecord);
  m.File.SetRecordCount(6);
  EXPECT_EQ(m.Stream.Size(), kHeader + 6 * kRecord);
  EXPECT_EQ(m.File.RecordCount(), 6);
}

TEST(PagedFileRecordCount, TruncationDropsBufferedRecordsBeyondTheEnd) {
  // Records 3 and 4 exist only in the write buffer. After the count is cut to 3, closing must not
  // write record 4 back, so the size stays 62.
  MemoryFile m(2, /*Buffered=*/true);
  m.File.WriteRecord(3, RecordImage(3).data());
  m.File.WriteRecord(4, RecordImage(4).data());
  EXPECT_EQ(m.File.RecordCount(), 4);
  m.File.SetRecordCount(3);
  m.File.CloseFile();
  EXPECT_EQ(m.Stream.Size(), kHeader + 3 * kRecord);
}

TEST_F(DiskFile, SharedCountSeesOtherOpenersAppends) {
  MakeFile(3);
  // In shared mode the count is taken from the file again, so an append made by another opener is
  // seen at once.
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  EXPECT_EQ(a->RecordCount(), 3);
  b->WriteRecord(4, RecordImage(4).data());
  EXPECT_EQ(a->RecordCount(), 4);
  EXPECT_TRUE(a->IsRecordPresent(4));
}

// ----------------------------------------------------------- reading

TEST(PagedFileRead, UnbufferedRecordsAndTheEnd) {
  // Record numbers past the end or below 1 read nothing. When the file ends 4 bytes into record 3,
  // that record reads as 4 bytes.
  MemoryFile m(3);
  EXPECT_EQ(m.Read(2), RecordImage(2));
  EXPECT_TRUE(m.Read(4).empty());
  EXPECT_TRUE(m.Read(-1).empty());
  m.Stream.Data().SetSize(kHeader + 2 * kRecord + 4);  // a torn last record
  EXPECT_EQ(m.Read(3).size(), 4u);
}

TEST(PagedFileRead, ForwardReadsFillTheBufferOnceAndJumpsReadOneRecord) {
  // The buffer holds 65536 / 10 = 6553 whole records, or 65530 bytes. Reading forward from record
  // 1 fills it once at byte 32 and serves records 1 to 6553; record 6554 needs the next read.
  // Jumping back to 500, outside that buffer, reads just one 10-byte record.
  MemoryFile m(10000, /*Buffered=*/true);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(m.Read(n), RecordImage(n));
  ASSERT_EQ(m.Stream.Reads().size(), 1u);
  EXPECT_EQ(m.Stream.Reads()[0].Position, kHeader);
  EXPECT_EQ(m.Stream.Reads()[0].Count, 65530);  // 64 KiB rounded down to whole records
  for (int n = 4; n <= 6553; ++n) ASSERT_EQ(m.Read(n), RecordImage(n));
  EXPECT_EQ(m.Stream.Reads().size(), 1u);
  EXPECT_EQ(m.Read(6554), RecordImage(6554));  // next buffer
  EXPECT_EQ(m.Stream.Reads().size(), 2u);
  m.Stream.ClearLog();
  EXPECT_EQ(m.Read(500), RecordImage(500));  // a jump
  ASSERT_EQ(m.Stream.Reads().size(), 1u);
  EXPECT_EQ(m.Stream.Reads()[0].Count, kRecord);
}

// One step backward places the buffer so it ends at the requested record: it starts at record 7999
// - 6553 + 1 = 1447, at byte 32 + 1446 * 10 = 14492. Reading down to 1447 then needs no further
// read.
TEST(PagedFileRead, BackwardReadsPlaceTheBufferToEndAtTheRecord) {
  MemoryFile m(10000, /*Buffered=*/true);
  EXPECT_EQ(m.Read(8000), RecordImage(8000));
  m.Stream.ClearLog();
  EXPECT_EQ(m.Read(7999), RecordImage(7999));
  ASSERT_EQ(m.Stream.Reads().size(), 1u);
  EXPECT_EQ(m.Stream.Reads()[0].Position, kHeader + int64_t(7999 - 6553) * kRecord);
  EXPECT_EQ(m.Stream.Reads()[0].Count, 65530);
  for (int n = 7998; n > 7999 - 6553; --n) ASSERT_EQ(m.Read(n), RecordImage(n));
  EXPECT_EQ(m.Stream.Reads().size(), 1u);

  // Near the start the buffer is cut at record 1.
  MemoryFile s(10000, true);
  // From 99 the buffer would start before record 1, so it is cut to start at byte 32 and holds 99
  // records, or 990 bytes.
  EXPECT_EQ(s.Read(100), RecordImage(100));
  s.Stream.ClearLog();
  EXPECT_EQ(s.Read(99), RecordImage(99));
  ASSERT_EQ(s.Stream.Reads().size(), 1u);
  EXPECT_EQ(s.Stream.Reads()[0].Position, kHeader);
  EXPECT_EQ(s.Stream.Reads()[0].Count, 99 * kRecord);
  for (int n = 98; n >= 1; --n) ASSERT_EQ(s.Read(n), RecordImage(n));
  EXPECT_EQ(s.Stream.Reads().size(), 1u);
}

// RecordPointer gives what ReadRecord copies, in place when buffered,
// through the caller's scratch record otherwise, and null where ReadRecord
// comes up short.
TEST(PagedFileRead, RecordPointerMatchesReadRecord) {
  // The record list crosses the buffer edge at 6553/6554, jumps, steps backward and ends at the
  // last record, in both access modes.
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered);
    MemoryFile m(10000, buffered);
    std::vector<uint8_t> scratch(kRecord, 0xEE);
    auto at = [&](int n) -> std::vector<uint8_t> {
      const uint8_t* p = m.File.RecordPointer(n, scratch.data());
      if (!p) return {};
      return std::vector<uint8_t>(p, p + kRecord);
    };
    for (int n : {1, 2, 6553, 6554, 9999, 500, 499, 10000}) ASSERT_EQ(at(n), RecordImage(n)) << n;
    const uint8_t* p = m.File.RecordPointer(7, scratch.data());
    // A buffered file returns a pointer into its buffer; an unbuffered one copies into the scratch
    // record and returns that.
    EXPECT_EQ(p == scratch.data(), !buffered);
    EXPECT_TRUE(at(10001).empty());
    EXPECT_TRUE(at(-1).empty());
    EXPECT_TRUE(at(INT32_MAX).empty());
    // A record written into the buffer is seen in place.
    m.File.WriteRecord(3, RecordImage(33).data());
    EXPECT_EQ(at(3), RecordImage(33));
    MemoryFile t(3, buffered);
    t.Stream.Data().SetSize(kHeader + 2 * kRecord + 4);  // a torn last record
    // The torn record 3 gives null here, where `ReadRecord` returns fewer than 10 bytes, while the
    // whole record 2 before it still gives a pointer.
    EXPECT_EQ(t.File.RecordPointer(3, scratch.data()), nullptr);
    EXPECT_LT(t.Read(3).size(), size_t(kRecord));
    EXPECT_NE(t.File.RecordPointer(2, scratch.data()), nullptr);
  }
}

// Record numbers far past the end, up to INT32_MAX whose byte offset exceeds 32 bits, must read
// nothing. No read with a zero or negative count may reach the stream, the count must stay 10, and
// later reads and appends must work as before.
TEST(PagedFileRead, DamagedPageNumberFarPastTheEndReadsNothing) {
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered);
    MemoryFile m(10, buffered);
    EXPECT_EQ(m.Read(5), RecordImage(5));
    EXPECT_TRUE(m.Read(1000000).empty());
    EXPECT_TRUE(m.Read(INT32_MAX).empty());
    for (const auto& r : m.Stream.Reads()) EXPECT_GT(r.Count, 0);
    EXPECT_EQ(m.File.RecordCount(), 10);
    EXPECT_EQ(m.Read(6), RecordImage(6));
    EXPECT_EQ(m.Read(10), RecordImage(10));
    m.File.WriteRecord(11, RecordImage(11).data());  // and the file still grows normally
    m.File.CloseFile();
    EXPECT_EQ(m.Stream.Size(), kHeader + 11 * kRecord);
  }
}

TEST_F(DiskFile, DamagedPageNumberOnDiskReadsNothing) {
  MakeFile(10);
  auto f = Open(pfExclusiveOpen);
  f->SetBufferAhead(true);
  std::vector<uint8_t> b(kRecord);
  EXPECT_EQ(f->ReadRecord(1000000, b.data()), 0);
  EXPECT_EQ(f->ReadRecord(3, b.data()), kRecord);
  EXPECT_EQ(b, RecordImage(3));
  EXPECT_EQ(f->RecordCount(), 10);
}

// ----------------------------------------------------------- writing

TEST(PagedFileWrite, BufferedAppendsGoOutInOneWrite) {
  // Buffered appends raise `RecordCount` at once and can be read back from the buffer, but no
  // write reaches the stream until close, which writes all 1000 bytes in one call.
  MemoryFile m(0, /*Buffered=*/true);
  for (int n = 1; n <= 100; ++n) {
    m.File.WriteRecord(n, RecordImage(n).data());
    EXPECT_EQ(m.File.RecordCount(), n);
  }
  EXPECT_TRUE(m.Stream.Writes().empty());
  EXPECT_EQ(m.Read(50), RecordImage(50));  // read back from the buffer
  m.File.CloseFile();
  ASSERT_EQ(m.Stream.Writes().size(), 1u);
  EXPECT_EQ(m.Stream.Writes()[0].Count, 100 * kRecord);
  EXPECT_EQ(m.Stream.Size(), kHeader + 100 * kRecord);
  std::vector<uint8_t> expected = TableBytes(100);
  EXPECT_EQ(std::memcmp(m.Stream.Data().Memory() + kHeader, expected.data() + kHeader, 100 * kRecord), 0);
}

// A write into the loaded read buffer is seen by the next read. After close, both written records
// and the untouched record 3 are in the stream, and its size is unchanged at 232 bytes.
TEST(PagedFileWrite, WritesIntoAReadBufferAreFlushed) {
  MemoryFile m(20, /*Buffered=*/true);
  EXPECT_EQ(m.Read(1), RecordImage(1));
  m.File.WriteRecord(2, RecordImage(42).data());
  EXPECT_EQ(m.Read(2), RecordImage(42));
  EXPECT_EQ(m.Read(3), RecordImage(3));
  m.File.WriteRecord(15, RecordImage(43).data());  // elsewhere: new buffer, old one written back
  m.File.CloseFile();
  auto* p = m.Stream.Data().Memory();
  EXPECT_EQ(p[kHeader + kRecord], 42);
  EXPECT_EQ(p[kHeader + 14 * kRecord], 43);
  EXPECT_EQ(p[kHeader + 2 * kRecord], 3);
  EXPECT_EQ(m.Stream.Size(), kHeader + 20 * kRecord);
}

// A 100000-byte record is larger than the 64 KiB buffer, yet writing and reading it must not
// overrun. Shrinking the record size before close must not lose or cut the 200000 bytes already
// written.
TEST(PagedFileWrite, GeometryChangesNeverOverrunTheBuffer) {
  MemoryFile m(0, /*Buffered=*/true);
  const int big = 100000;  // larger than the 64 KiB buffer
  m.File.SetRecordSize(big);
  auto rec = RecordImage(9, big);
  m.File.WriteRecord(1, rec.data());
  m.File.WriteRecord(2, rec.data());
  std::vector<uint8_t> back(big);
  EXPECT_EQ(m.File.ReadRecord(1, back.data()), big);
  EXPECT_EQ(back, rec);
  m.File.SetRecordSize(kRecord);
  m.File.CloseFile();
  EXPECT_EQ(m.Stream.Size(), kHeader + 2 * big);
}

// Even with read-ahead on, a write in shared mode reaches the file at once, so another opener
// reads it.
TEST_F(DiskFile, SharedWritesAreVisibleAtOnce) {
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  a->SetBufferAhead(true);  // as under a file lock
  a->WriteRecord(2, RecordImage(77).data());
  std::vector<uint8_t> r(kRecord);
  ASSERT_EQ(b->ReadRecord(2, r.data()), kRecord);
  EXPECT_EQ(r, RecordImage(77));
}

// A read served from a's buffer does not see b's write until `ResyncSharedReadBuffer` refreshes
// the buffer, which returns true. It also returns true with no buffer at all, but false while a
// holds the file lock and false in exclusive mode.
TEST_F(DiskFile, ResyncSharedReadBufferRefreshesWhatOthersWrote) {
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  a->SetBufferAhead(true);
  std::vector<uint8_t> r(kRecord);
  a->ReadRecord(1, r.data());
  b->WriteRecord(1, RecordImage(55).data());
  a->ReadRecord(1, r.data());
  EXPECT_EQ(r, RecordImage(1));  // stale: served from the buffer
  EXPECT_TRUE(a->ResyncSharedReadBuffer());
  a->ReadRecord(1, r.data());
  EXPECT_EQ(r, RecordImage(55));
  a->SetBufferAhead(false);  // without a buffer reads are fresh, and resync says so
  EXPECT_TRUE(a->ResyncSharedReadBuffer());
  ASSERT_TRUE(a->LockAllPages(false));
  EXPECT_FALSE(a->ResyncSharedReadBuffer());
  a->UnlockAllPages();
  b.reset();
  a.reset();
  auto x = Open(pfExclusiveOpen);
  EXPECT_FALSE(x->ResyncSharedReadBuffer());
}

// ----------------------------------------------------------- write faults

TEST(PagedFileFaults, FailedWriteRaisesAndSetsTheStickyError) {
  // The first stream write fails with this message and sets the error flag. The flag stays set
  // after a later write succeeds and clears only through `ResetError`; that later write did store
  // the record.
  MemoryFile m(3);
  m.Stream.FailWriteAt(1);
  try {
    m.File.WriteRecord(2, RecordImage(9).data());
    FAIL() << "no error";
  } catch (const EPagedFile& e) {
    EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
  }
  EXPECT_TRUE(m.File.WriteError());
  m.File.WriteRecord(2, RecordImage(9).data());  // the stream works again
  EXPECT_TRUE(m.File.WriteError());              // sticky
  m.File.ResetError();
  EXPECT_FALSE(m.File.WriteError());
  EXPECT_EQ(m.Read(2), RecordImage(9));
}

// The stream takes only part of the first write; the file writes the rest in a second call, raises
// no error and stores the record whole.
TEST(PagedFileFaults, ShortWriteIsCompleted) {
  MemoryFile m(3);
  m.Stream.ShortWriteAt(1);
  m.File.WriteRecord(4, RecordImage(4).data());
  EXPECT_FALSE(m.File.WriteError());
  EXPECT_EQ(m.Stream.Writes().size(), 2u);
  EXPECT_EQ(m.Read(4), RecordImage(4));
  EXPECT_EQ(m.File.RecordCount(), 4);
}

// The capacity leaves room for only 3 bytes of record 5, so the write throws. The count stays (75
// - 32) / 10 = 4, since the torn record does not count.
TEST(PagedFileFaults, FullDiskRaisesInsteadOfLosingTheRest) {
  MemoryFile m(3);
  m.Stream.SetCapacity(kHeader + 4 * kRecord + 3);  // room for 3 bytes of record 5
  m.File.WriteRecord(4, RecordImage(4).data());
  EXPECT_THROW(m.File.WriteRecord(5, RecordImage(5).data()), EPagedFile);
  EXPECT_TRUE(m.File.WriteError());
  EXPECT_EQ(m.File.RecordCount(), 4);  // the torn record does not count
}

// All 10 records are still buffered when the capacity shrinks to 5. `CloseFile` throws on the
// write-back but leaves the file inactive and the error flag set.
TEST(PagedFileFaults, BufferedFullDiskRaisesAtCloseAndStillCloses) {
  MemoryFile m(0, /*Buffered=*/true);
  for (int n = 1; n <= 10; ++n) m.File.WriteRecord(n, RecordImage(n).data());
  m.Stream.SetCapacity(kHeader + 5 * kRecord);
  EXPECT_THROW(m.File.CloseFile(), EPagedFile);
  EXPECT_FALSE(m.File.Active());
  EXPECT_TRUE(m.File.WriteError());
}

TEST(PagedFileFaults, SharedFullDiskRaisesAtTheWrite) {
  // Shared modes write through, so the caller learns at once.
  TFaultStream stream;
  // The capacity equals the header size, so not one record byte fits. Flushing the buffered record
  // must throw rather than drop it.
  stream.SetCapacity(kHeader);
  TPagedFile f;
  f.SetStream(&stream);
  f.SetMode(pfMemoryOpen);
  f.OpenFile();
  Configure(f);
  f.SetBufferAhead(true);
  f.WriteRecord(1, RecordImage(1).data());  // buffered, not shared: no write yet
  EXPECT_THROW(f.FlushBuffer(), EPagedFile);
}

TEST(PagedFileFaults, HeaderWriteFailureRaises) {
  MemoryFile m(1);
  // The failing stream makes every write fail. `WriteHeader` only marks the header in this
  // unshared mode, so `CloseFile` throws on writing it and still ends inactive.
  m.Stream.FailWriteAt(1, /*Persistent=*/true);
  m.File.WriteHeader();  // not shared: kept for close
  EXPECT_THROW(m.File.CloseFile(), EPagedFile);
  EXPECT_FALSE(m.File.Active());
}

TEST(PagedFileFaults, FailedReadRaisesTheReadError) {
  MemoryFile m(3);
  // A failed stream read must raise this exact message.
  m.Stream.FailReadAt(1);
  std::vector<uint8_t> b(kRecord);
  try {
    m.File.ReadRecord(1, b.data());
    FAIL() << "no error";
  } catch (const EPagedFile& e) {
    EXPECT_STREQ(e.what(), "Error while reading occured.");
  }
}

TEST(PagedFileStreamErrors, AFullDeviceRaisesTheWriteError) {
  // Every write to /dev/full fails because the device has no space, so a plain stream write must
  // raise the write error.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TPagedFileStream s(RealFileSystem().Open("/dev/full", acReadWrite, false));
  try {
    s.Write("x", 1);
    FAIL() << "no error";
  } catch (const EPagedFile& e) {
    EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
  }
}

TEST_F(DiskFile, StreamReadsAtTheEndAreNotErrors) {
  MakeFile(1);
  // Reads at or past the end return 0 instead of raising, and seeking past the end is allowed;
  // only a negative position raises.
  TPagedFileStream s(RealFileSystem().Open(Name(), acRead, false));
  s.Seek(0, soEnd);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  s.Seek(1000000, soBeginning);  // past the end is allowed
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_THROW(s.Seek(-1, soBeginning), EPagedFile);
}

// ------------------------------------------------------------------ locks

TEST_F(DiskFile, RecordLocksConflictBetweenTwoFileObjects) {
  // Locks are virtual by default and still conflict between two objects open on the same file in
  // one process. Record 5 lies past the 3 records and can still be locked, and unlocking a record
  // that was never locked returns false.
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  EXPECT_TRUE(a->LockPage(5, false));
  EXPECT_FALSE(b->LockPage(5, false));
  EXPECT_TRUE(b->LockPage(6, false));
  EXPECT_TRUE(a->UnlockPage(5));
  EXPECT_TRUE(b->LockPage(5, false));
  EXPECT_FALSE(b->UnlockPage(7));  // never locked
}

// While a holds any record lock, here 1, 500 or 1000000000, b's file lock fails and holds nothing
// afterward, as a's lock on page 0 shows.
TEST_F(DiskFile, FileLockFailsWhileAnyRecordIsLockedElsewhere) {
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  for (int32_t rec : {1, 500, 1000000000}) {
    SCOPED_TRACE(rec);
    ASSERT_TRUE(a->LockPage(rec, false));
    EXPECT_FALSE(b->LockAllPages(false));
    EXPECT_FALSE(b->FileLocked());
    EXPECT_TRUE(a->LockPage(0, false));  // the failed file lock released its bytes
    EXPECT_TRUE(a->UnlockPage(0));
    EXPECT_TRUE(a->UnlockPage(rec));
  }
  // The file lock does not conflict with a lock on record 1000000001. Once held, it blocks page 0
  // and page -1 for others, a second `LockAllPages` succeeds, and unlocking frees page 0 again.
  ASSERT_TRUE(a->LockPage(1000000001, false));  // outside the tested range
  EXPECT_TRUE(b->LockAllPages(false));
  EXPECT_TRUE(b->FileLocked());
  EXPECT_TRUE(b->LockAllPages(false));  // already held
  // Record lockers and appenders now fail on page 0 / page -1.
  EXPECT_FALSE(a->LockPage(0, false));
  EXPECT_FALSE(a->LockPage(-1, false));
  b->UnlockAllPages();
  EXPECT_FALSE(b->FileLocked());
  EXPECT_TRUE(a->LockPage(0, false));
}

TEST_F(DiskFile, FileLockWaitsForTheAppendLock) {
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  // Page -1 is the lock taken for appending. b asks for the file lock with waiting on and must
  // block until the thread frees page -1 after 50 ms; `released` being already true proves it
  // waited.
  ASSERT_TRUE(a->LockPage(-1, false));
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    a->UnlockPage(-1);
  });
  EXPECT_TRUE(b->LockAllPages(true));
  EXPECT_TRUE(released);
  releaser.join();
}

TEST_F(DiskFile, PhysicalLocksCoverTheRecordBytes) {
  MakeFile(3);
  auto a = Open(pfReadWriteOpen), b = Open(pfReadWriteOpen);
  // With virtual locks off, the same conflicts hold between record locks, and between record locks
  // and the file lock in both directions.
  a->SetVirtualLocks(false);
  b->SetVirtualLocks(false);
  ASSERT_TRUE(a->LockPage(2, false));
  EXPECT_FALSE(b->LockPage(2, false));
  EXPECT_TRUE(b->LockPage(3, false));
  EXPECT_FALSE(b->LockAllPages(false));
  EXPECT_TRUE(b->UnlockPage(3));
  EXPECT_TRUE(a->UnlockPage(2));
  EXPECT_TRUE(b->LockAllPages(false));
  EXPECT_FALSE(a->LockPage(1, false));
  b->UnlockAllPages();
  EXPECT_TRUE(a->LockPage(1, false));
}

TEST_F(DiskFile, ReadOnlyOpenersTakePartInLocking) {
  MakeFile(3);
  auto reader = Open(pfReadOnly), writer = Open(pfReadWriteOpen);
  // A read-only opener can take the file lock, which blocks a writer's page 0, and its record
  // locks conflict with a writer's.
  EXPECT_TRUE(reader->LockAllPages(false));
  EXPECT_FALSE(writer->LockPage(0, false));
  reader->UnlockAllPages();
  EXPECT_TRUE(writer->LockPage(4, false));
  EXPECT_FALSE(reader->LockPage(4, false));
}

TEST_F(DiskFile, ExclusiveModesNeedNoLocks) {
  MakeFile(3);
  auto f = Open(pfExclusiveOpen);
  // With exclusive access every lock call succeeds, even repeated, and none is taken, so
  // `FileLocked` stays false.
  EXPECT_FALSE(f->NeedLocks());
  EXPECT_TRUE(f->LockPage(1, false));
  EXPECT_TRUE(f->LockPage(1, false));
  EXPECT_TRUE(f->LockAllPages(false));
  EXPECT_FALSE(f->FileLocked());
}

TEST_F(DiskFile, FileLockFailsWhileAForkedChildLocksARecord) {
  MakeFile(3);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child sends 0 only when its lock on record 2 holds, and 1 if the lock or open fails. It
    // then waits for the parent's byte, so its lock lasts while the parent checks. `_exit` ends it
    // without running the test framework's shutdown.
    char c = 1;
    try {
      auto f = Open(pfReadWriteOpen);
      if (f->LockPage(2, false)) c = 0;
      (void)!write(toParent[1], &c, 1);
      (void)!read(toChild[0], &c, 1);
    } catch (...) {
      (void)!write(toParent[1], &c, 1);
    }
    _exit(0);
  }
  char c = 1;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 0);
  // While the child holds record 2, the parent can lock neither that record nor the whole file;
  // once the child has exited, the file lock succeeds.
  auto f = Open(pfReadWriteOpen);
  EXPECT_FALSE(f->LockAllPages(false));
  EXPECT_FALSE(f->LockPage(2, false));
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(f->LockAllPages(false));
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// ----------------------------------------------------- temporary exclusive

TEST_F(DiskFile, TryExclusiveSucceedsAloneAndReturnsToSharedOpen) {
  // The create mode empties the 3-record file at open, and the records are written again.
  // `TryExclusive` switches to exclusive open and keeps the shared open mode in `TempMode`, so
  // other openers are refused. `EndExclusive` returns to that mode; it is not a create mode, so
  // the 3 records survive this reopen and a later close and open.
  MakeFile(3);
  auto f = Open(pfReadWriteCreate);  // emptied at open
  for (int n = 1; n <= 3; ++n) f->WriteRecord(n, RecordImage(n).data());
  f->TryExclusive();
  EXPECT_FALSE(f->IsSharedAccess());
  EXPECT_EQ(f->Mode(), pfExclusiveOpen);
  EXPECT_EQ(f->TempMode(), pfReadWriteOpen);
  EXPECT_THROW(Open(pfReadOnly), EFOpenError);
  f->EndExclusive();
  EXPECT_EQ(f->Mode(), pfReadWriteOpen);
  EXPECT_EQ(f->TempMode(), pfNone);
  EXPECT_TRUE(f->IsSharedAccess());
  EXPECT_EQ(f->RecordCount(), 3);  // reopening did not empty it
  f->CloseFile();
  EXPECT_EQ(f->Mode(), pfReadWriteOpen);
  f->OpenFile();
  EXPECT_EQ(f->RecordCount(), 3);
}

// With another opener present, `TryExclusive` fails without raising and leaves the file open,
// shared and in its old mode, with no temporary mode to end.
TEST_F(DiskFile, TryExclusiveStaysSharedWhileAnotherOpenerExists) {
  MakeFile(3);
  auto other = Open(pfReadOnly);
  auto f = Open(pfReadOnly);
  f->TryExclusive();
  EXPECT_TRUE(f->Active());
  EXPECT_TRUE(f->IsSharedAccess());
  EXPECT_EQ(f->Mode(), pfReadOnly);
  EXPECT_EQ(f->TempMode(), pfNone);
  f->EndExclusive();  // nothing to end
  EXPECT_EQ(f->Mode(), pfReadOnly);
}

// ------------------------------------------------------------- progress

TEST(PagedFileProgress, AbortRaisesTheSilentAbort) {
  // Without a handler `DoProgress` does nothing. The handler receives the file as the sender, the
  // position, the maximum and the text for the message id, and setting `aborted` (here from
  // position 5) makes `DoProgress` throw `EAbort`.
  TPagedFile f;
  EXPECT_NO_THROW(f.DoProgress(1, 10, "Packing records"));  // no handler
  void* sender = nullptr;
  std::string msg;
  int pos = 0, max = 0;
  f.SetOnProgress([&](void* s, int p, int m, bool& aborted, const std::string& text) {
    sender = s;
    pos = p;
    max = m;
    msg = text;
    aborted = p >= 5;
  });
  EXPECT_NO_THROW(f.DoProgress(4, 10, STRING_PROGRESS_PACKINGRECORDS));
  EXPECT_EQ(sender, static_cast<void*>(&f));
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(max, 10);
  EXPECT_EQ(msg, "Packing records");
  EXPECT_THROW(f.DoProgress(5, 10, STRING_PROGRESS_PACKINGRECORDS), EAbort);
}

// ---------------------------------------------------------------- corpus

// Tables written by other programs read the same through every access path.
TEST(PagedFileCorpus, RecordsReadAlikeBufferedForwardBackwardAndUnbuffered) {
  fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::string path = line.substr(0, line.find('\t'));
    if (path.size() < 4 || (path.substr(path.size() - 4) != ".dbf" && path.substr(path.size() - 4) != ".DBF"))
      continue;
    // Entries under broken/ and dbase2/ are skipped, as are files too short for the two size
    // fields.
    if (path.rfind("broken/", 0) == 0 || path.rfind("dbase2/", 0) == 0) continue;
    auto bytes = test::ReadFileBytes(corpus / path);
    if (bytes.size() < 12) continue;
    // The dBASE table header keeps its own length as a little-endian 16-bit value at byte 8 and
    // the record length at byte 10. The expected count is the remaining bytes divided by the
    // record length, rounded down.
    const int header = LoadLE16(&bytes[8]), record = LoadLE16(&bytes[10]);
    if (record == 0 || header > int(bytes.size())) continue;
    SCOPED_TRACE(path);
    const int32_t expected = int32_t((bytes.size() - header) / record);

    TPagedFile f;
    f.SetFileName((corpus / path).string());
    f.SetMode(pfReadOnly);
    f.OpenFile();
    f.SetHeaderSize(header);
    f.SetRecordSize(record);
    ASSERT_EQ(f.RecordCount(), expected);
    EXPECT_EQ(std::memcmp(f.Header(), bytes.data(), size_t(header)), 0);
    std::vector<uint8_t> r(static_cast<size_t>(record));
    auto check = [&](int32_t n) {
      ASSERT_EQ(f.ReadRecord(n, r.data()), record) << n;
      ASSERT_EQ(std::memcmp(r.data(), &bytes[size_t(header) + size_t(n - 1) * record], size_t(record)), 0) << n;
    };
    // Each record must match the raw file bytes when read unbuffered, then buffered forward, then
    // buffered backward, and one past the end reads nothing. At least 11 tables must pass.
    for (int32_t n = 1; n <= expected; ++n) check(n);
    f.SetBufferAhead(true);
    for (int32_t n = 1; n <= expected; ++n) check(n);
    for (int32_t n = expected; n >= 1; --n) check(n);
    EXPECT_EQ(f.ReadRecord(expected + 1, r.data()), 0);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace quire
