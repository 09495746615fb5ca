/*
 * Implements the paged file stream and TPagedFile: page numbers become byte offsets, the file size
 * is cached, the record count is worked out from that size, and one buffer of consecutive pages
 * serves read-ahead and write-behind. OpenFile sets the state derived from the mode: FNeedLocks,
 * the buffer and the header block. Every record, header and lock call reads that state, and
 * CloseFile writes back the header, then the buffer, and resets it. Record reads and writes use
 * the buffer when one is allocated and otherwise go through ReadBlockAt and WriteBlockAt, which
 * also grow the cached size. Byte-range locks go through the file stream's handle; without a file
 * stream, lock calls succeed without a system call.
 */
#include "engine/table/paged_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/format.h"
#include "platform/system_info.h"

namespace quire {

namespace fs = std::filesystem;

namespace {

// AllocBuffer trims this capacity to a whole number of records: with 100-byte records it becomes
// 65536 - 36 = 65500 bytes.
constexpr int64_t kBufferBytes = 65536;
constexpr uint32_t kVirtualPage0 = 0xEFFFFFFEu;         // page 0's lock byte; page -1's follows
constexpr uint32_t kVirtualRecordRange = 0xB46535FEu;  // lock bytes of records 1e9 .. 1
// Length of the test lock in LockAllPages. kVirtualRecordRange is kVirtualPage0 minus this count,
// so the range ends right below page 0's byte.
constexpr uint32_t kVirtualRecordCount = 1000000000u;
// Length of the physical whole-file lock; LockAllPages takes it and UnlockAllPages releases it,
// both from offset 0.
constexpr int64_t kPhysicalFileLock = 0x7FFFFFFF;

// Memory modes never open a file, so they never get a TPagedFileStream, a lock or a sync.
bool IsMemoryMode(TPagedFileMode m) { return m == pfMemoryCreate || m == pfMemoryOpen; }
bool IsExclusiveMode(TPagedFileMode m) { return m == pfExclusiveCreate || m == pfExclusiveOpen; }

}  // namespace

// --------------------------------------------------------- TPagedFileStream

int64_t TPagedFileStream::Read(void* Buffer, int64_t Count) {
  // Non-positive counts return 0 without touching the handle, so a 0 from a real read means the
  // end of the file.
  if (Count <= 0) return 0;
  // ReadAt takes an explicit offset, so FPosition is the stream's only cursor; it advances by the
  // bytes actually read.
  int64_t n = FHandle->ReadAt(FPosition, Buffer, Count);
  if (n < 0) throw EPagedFile(STRING_READ_ERROR);
  FPosition += n;
  return n;
}

int64_t TPagedFileStream::Write(const void* Buffer, int64_t Count) {
  // A short write is followed by one for the rest; what cannot be written
  // at all (a full disk, a failing device) is a failure, never silently
  // dropped.
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = FHandle->WriteAt(FPosition, p + done, Count - done);
    if (n <= 0) throw EPagedFile(STRING_WRITE_ERROR);
    // The position moves before the next attempt, so after a later throw it stands just after the
    // bytes that reached the file.
    FPosition += n;
    done += n;
  }
  return done;
}

int64_t TPagedFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Any origin other than soBeginning and soCurrent counts from the size, which can raise a read
  // error. For example, offset -10 from the end of a 100-byte file gives 90.
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
  // Positions before the start are refused; positions past the end are accepted.
  if (base + Offset < 0) throw EPagedFile(STRING_READ_ERROR);
  FPosition = base + Offset;
  return FPosition;
}

int64_t TPagedFileStream::Size() {
  int64_t size = FHandle->Size();
  if (size < 0) throw EPagedFile(STRING_READ_ERROR);
  return size;
}

void TPagedFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || !FHandle->Truncate(NewSize)) throw EPagedFile(STRING_WRITE_ERROR);
  // The position is clamped so that it never lies past a shrunken end.
  if (FPosition > NewSize) FPosition = NewSize;
}

void TPagedFileStream::Sync() {
  if (!FHandle->Sync()) throw EPagedFile(STRING_WRITE_ERROR);
}

// -------------------------------------------------------------- TPagedFile

TPagedFile::TPagedFile() = default;

TPagedFile::~TPagedFile() {
  try {
    // The file lock is released first, because CloseFile clears FFileLocked and drops the handle.
    // The qualified call runs this class's CloseFile, since a subclass override is no longer
    // reachable here.
    if (FFileLocked) UnlockAllPages();
    TPagedFile::CloseFile();
  } catch (...) {
    // A destructor cannot report; CloseFile has closed the file regardless.
  }
}

// ---- opening and closing

void TPagedFile::OpenFile() {
  if (FActive) return;
  // FUserMode keeps the caller's mode. OpenFileStream may turn an open mode into a create mode,
  // and CloseFile or a failed open restores the caller's mode.
  FUserMode = FMode;
  try {
    if (IsMemoryMode(FMode)) {
      // A supplied stream is used as it is. Otherwise a new memory stream is made and owned, and
      // the mode becomes pfMemoryCreate, so FileCreated is true and ReadHeader does not overwrite
      // the caller's header block.
      if (!FStream) {
        FMode = pfMemoryCreate;
        FOwnedStream = std::make_unique<TMemoryStream>();
        FStream = FOwnedStream.get();
      }
    } else {
      OpenFileStream();
    }
    // The size is read once here. Afterwards it is refreshed only by shared openers, or grown by
    // this object's own writes.
    FCachedSize = FStream->Size();
  } catch (...) {
    FMode = FUserMode;
    throw;
  }
  FNeedRecalc = true;
  // FNeedLocks follows the mode as OpenFileStream left it. Shared modes take page locks and write
  // the header and records through at once.
  FNeedLocks = IsSharedAccess();
  FActive = true;
  // A process-wide counter, so no two openings in the process, of any objects, get the same
  // serial.
  static std::atomic<uint64_t> openings{0};
  FOpenSerial = ++openings;
  // The buffer is allocated after FActive and FNeedLocks are set, because AllocBuffer gives a
  // buffer only to an active file and reads FNeedLocks for shared read-ahead.
  AllocBuffer();
  // A header block kept from an earlier open would be stale.  A created file
  // is empty: there the caller's block is the one to be written.
  if (FHeaderSize > 0 && !FileCreated()) ReadHeader();
}

void TPagedFile::OpenFileStream() {
  bool exists = FFileSystem->Exists(FFileName);
  // With AutoCreate, a missing file is created: exclusive open becomes exclusive create, and
  // read-write open or read-only becomes read-write create.
  if (!exists && FAutoCreate) {
    if (FMode == pfExclusiveOpen) FMode = pfExclusiveCreate;
    else if (FMode == pfReadWriteOpen || FMode == pfReadOnly) FMode = pfReadWriteCreate;
  }
  // A missing file whose mode was left as an open mode ends here. The message names the absolute,
  // normalised path, or the name as given when the path cannot be resolved.
  if (!exists && !FileCreated()) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(FFileName), ec).lexically_normal();
    throw EPagedFile(Format(STRING_FILE_NOT_FOUND, {ec ? FFileName : full.string()}));
  }
  // A missing file is created without emptying anything: the opener rule
  // is checked before any existing contents are touched.
  const bool readOnly = FMode == pfReadOnly || FMode == pfNone;
  auto stream = std::make_unique<TPagedFileStream>(
      FFileSystem->Open(FFileName, readOnly ? acRead : acReadWrite, FileCreated()));
  // Exclusive modes lock the opener byte for writing and shared modes lock it for reading. An
  // exclusive opener therefore conflicts with any other opener, while shared openers conflict only
  // with an exclusive one.
  if (stream->Handle().Lock(kOpenerLockOffset, 1, IsExclusiveMode(FMode)) == lrViolation)
    throw EFOpenError(
        Format("Cannot open file \"%s\". %s", {FFileName, "The file is in use by another program."}));
  // The truncation comes after the opener lock, so a created file starts empty even when it
  // already existed.
  if (FileCreated()) stream->SetSize(0);
  // FFileStream keeps the concrete type beside the owning pointer, because locks and Sync need the
  // handle, not only the TStream interface.
  FFileStream = stream.get();
  FOwnedStream = std::move(stream);
  FStream = FOwnedStream.get();
}

void TPagedFile::CloseFile() {
  if (!FActive) return;
  // The header is written back first, then the buffer. Each failure is caught so that the other
  // write-back and the closing still happen, and only the first failure is rethrown at the end.
  std::exception_ptr failure;
  try {
    FlushHeader();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    FlushBuffer();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // Locks go with the handle.
  FFileLocked = false;
  // A memory stream, owned or supplied, is kept, so a later OpenFile finds FStream set and uses it
  // again.
  if (!IsMemoryMode(FMode)) {
    FFileStream = nullptr;
    FOwnedStream.reset();
    FStream = nullptr;
  }
  // The buffer memory is released; AllocBuffer makes a new one at the next OpenFile.
  FBufferPtr.clear();
  FBufferPtr.shrink_to_fit();
  FBufferMaxSize = 0;
  EmptyBuffer();
  FHeaderModified = false;
  FMode = FUserMode;
  FActive = false;
  FNeedLocks = false;
  FCachedRecordCount = 0;
  if (failure) std::rethrow_exception(failure);
}

// Refused while active, so the file is never deleted under an open handle. The result is whatever
// the file system's Remove returns.
bool TPagedFile::DeleteFile() {
  if (FActive) return false;
  return FFileSystem->Remove(FFileName);
}

void TPagedFile::SyncFile() {
  if (!FActive) return;
  FlushBuffer();
  FlushHeader();
  // Only a file stream has anything to make durable, and it is synced after both write-backs.
  if (FFileStream) FFileStream->Sync();
}

void TPagedFile::SetFileSystem(TFileSystem& Value) {
  if (!FActive) FFileSystem = &Value;
}

bool TPagedFile::FileCreated() const {
  return FMode == pfMemoryCreate || FMode == pfExclusiveCreate || FMode == pfReadWriteCreate;
}

bool TPagedFile::IsSharedAccess() const {
  // pfNone, the memory modes and the exclusive modes are not shared, so they take no page locks.
  return FMode == pfReadWriteCreate || FMode == pfReadWriteOpen || FMode == pfReadOnly;
}

void TPagedFile::CheckExclusiveAccess() const {
  if (IsSharedAccess()) throw EDbaseError(STRING_NEED_EXCLUSIVE_ACCESS);
}

void TPagedFile::DisableForceCreate() {
  if (FMode == pfExclusiveCreate) FMode = pfExclusiveOpen;
  else if (FMode == pfReadWriteCreate) FMode = pfReadWriteOpen;
}

void TPagedFile::TryExclusive() {
  // This runs only from a shared mode and only once: a set FTempMode marks an exclusive stretch in
  // progress. The mode to return to is stored as pfReadOnly or pfReadWriteOpen, so a create mode
  // is never replayed and never empties the file again.
  if (FTempMode != pfNone || !IsSharedAccess()) return;
  FTempMode = FMode == pfReadOnly ? pfReadOnly : pfReadWriteOpen;
  CloseFile();
  FMode = pfExclusiveOpen;
  // A refused open leaves the file closed with FMode at pfExclusiveOpen. EndExclusive then reopens
  // the file in the stored shared mode.
  try {
    OpenFile();
  } catch (const EFOpenError&) {
    // Someone else has the file open: stay shared.
    EndExclusive();
  }
}

void TPagedFile::EndExclusive() {
  if (FTempMode == pfNone) return;
  CloseFile();
  FMode = FTempMode;
  FTempMode = pfNone;
  OpenFile();
}

void TPagedFile::SetMode(TPagedFileMode Value) {
  if (!FActive) FMode = Value;
}

void TPagedFile::SetFileName(const std::string& Value) {
  if (!FActive) FFileName = Value;
}

void TPagedFile::SetStream(TStream* Value) {
  if (FActive) return;
  // Any owned memory stream is dropped, so a supplied stream replaces it. With a null value, a
  // memory-mode OpenFile makes a new stream.
  FOwnedStream.reset();
  FStream = Value;
}

// ---- geometry and record count

int64_t TPagedFile::CalcPageOffset(int32_t PageNo) const {
  // With pages after the header, HeaderOffset 0, HeaderSize 32 and PageSize 100, page 1 is at 32
  // and page 3 at 232; page 0 is at 0 in both layouts. Without it, page 3 is at 300.
  if (!FPageOffsetByHeader) return int64_t(PageNo) * FPageSize;
  if (PageNo == 0) return 0;
  return FHeaderOffset + FHeaderSize + (int64_t(PageNo) - 1) * FPageSize;
}

int32_t TPagedFile::RecordCount() {
  if (!FActive || FPageSize <= 0) return 0;
  // Held alone, the cached size changes only through this object's own writes and size changes, so
  // only shared openers ask the stream for its size here.
  if (FNeedLocks) {
    // Others may have appended: go by the real size.
    int64_t size = FStream->Size();
    if (size != FCachedSize) {
      FCachedSize = size;
      FNeedRecalc = true;
    }
  }
  return CountFromCachedSize();
}

int32_t TPagedFile::CountFromCachedSize() {
  if (FNeedRecalc) {
    // Example: a 1032-byte file, a 32-byte header at 0 and page size 100 give a body of 1000
    // bytes, so 10 records. A body no larger than 0 gives 0 records, and counts above INT32_MAX
    // are clamped before a subclass adjusts them.
    int64_t body = FPageOffsetByHeader ? FCachedSize - FHeaderSize - FHeaderOffset : FCachedSize;
    int64_t count = body > 0 ? body / FPageSize : 0;
    FNeedRecalc = false;
    FRecordCount = AdjustRecordCount(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  }
  return FRecordCount;
}

void TPagedFile::SetRecordCount(int32_t Value) {
  // The comparison calls RecordCount, which in shared modes first refreshes the count from the
  // real size.
  if (!FActive || Value < 0 || Value == RecordCount()) return;
  // Buffered records beyond the new end must not come back at a later flush.
  DropBuffer();
  // The new size is the end of the header plus Value pages: a 32-byte header at 0, page size 100
  // and Value 5 give 532.
  FCachedSize = (FPageOffsetByHeader ? FHeaderOffset + FHeaderSize : 0) + int64_t(FPageSize) * Value;
  FRecordCount = Value;
  FNeedRecalc = false;
  FStream->SetSize(FCachedSize);
}

void TPagedFile::SetCachedSize(int64_t Value) {
  FCachedSize = Value;
  FNeedRecalc = true;
}

// The cached size is overwritten, not grown, so a Size smaller than the cached one also takes
// effect.
int32_t TPagedFile::RecountRecords(int64_t Size) {
  if (!FActive || FPageSize <= 0) return 0;
  FCachedSize = Size;
  FNeedRecalc = true;
  return CountFromCachedSize();
}

// Only grows: writes inside the file never shrink the cached size.
void TPagedFile::GrowCachedSize(int64_t End) {
  if (End > FCachedSize) {
    FCachedSize = End;
    FNeedRecalc = true;
  }
}

void TPagedFile::SetHeaderOffset(int64_t Value) {
  if (Value == FHeaderOffset) return;
  // The header is written at the old offset, and buffered pages at their old page offsets, before
  // the geometry changes, so nothing pending lands at a new position.
  FlushHeader();
  DropBuffer();
  FHeaderOffset = Value;
  FNeedRecalc = true;
}

void TPagedFile::SetHeaderSize(int Value) {
  if (Value < 0) Value = 0;
  if (Value == FHeaderSize) return;
  FlushHeader();
  DropBuffer();  // page offsets move with the header
  FHeaderSize = Value;
  // The block is zeroed at the new size and then read at once, so Header() always spans HeaderSize
  // bytes. While inactive, the bytes stay zero.
  FHeader.assign(static_cast<size_t>(Value), 0);
  FNeedRecalc = true;
  ReadHeader();
}

void TPagedFile::SetRecordSize(int Value) {
  if (Value < 0) Value = 0;
  if (Value == FRecordSize) return;
  // The buffer was sized and filled for the old geometry.
  DropBuffer();
  FRecordSize = Value;
  // The page size follows the record size, so FPagesPerRecord is 1 for any positive size unless
  // SetPageSize is called afterwards.
  FPageSize = Value;
  FNeedRecalc = true;
  FPagesPerRecord = FPageSize > 0 ? FRecordSize / FPageSize : 0;
  AllocBuffer();
}

void TPagedFile::SetPageSize(int Value) {
  if (Value < 0) Value = 0;
  if (Value == FPageSize) return;
  DropBuffer();
  FPageSize = Value;
  FNeedRecalc = true;
  // Integer division: a 512-byte record with 128-byte pages gives 4, and a page larger than the
  // record gives 0.
  FPagesPerRecord = FPageSize > 0 ? FRecordSize / FPageSize : 0;
  AllocBuffer();
}

void TPagedFile::SetPageOffsetByHeader(bool Value) {
  if (Value == FPageOffsetByHeader) return;
  DropBuffer();
  FPageOffsetByHeader = Value;
  FNeedRecalc = true;
}

// ---- header

void TPagedFile::WriteHeader() {
  // Exclusive openers leave the write to FlushHeader at close or sync. Shared openers write
  // through, so other openers see the header at once.
  FHeaderModified = true;
  if (FNeedLocks) FlushHeader();
}

void TPagedFile::FlushHeader() {
  if (!FHeaderModified || !FActive || FHeaderSize <= 0) return;
  WriteBlockAt(FHeaderOffset, FHeader.data(), FHeaderSize);
  FHeaderModified = false;
}

void TPagedFile::ReloadHeader() {
  FHeaderModified = false;
  ReadHeader();
}

void TPagedFile::ReloadHeaderPart(int Count) {
  FHeaderModified = false;
  Count = std::min(Count, FHeaderSize);
  if (Count <= 0) return;
  // The bytes are zeroed before reading, so any part past the end of the file, where ReadBlockAt
  // returns fewer bytes, reads as zero.
  std::fill(FHeader.begin(), FHeader.begin() + Count, 0);
  if (FActive) ReadBlockAt(FHeaderOffset, FHeader.data(), Count);
}

void TPagedFile::ReadHeader() {
  FlushHeader();
  if (FHeaderSize <= 0) return;
  std::fill(FHeader.begin(), FHeader.end(), 0);
  if (FActive) ReadBlockAt(FHeaderOffset, FHeader.data(), FHeaderSize);
}

// ---- buffer

void TPagedFile::AllocBuffer() {
  EmptyBuffer();
  // A buffer exists only while active, and only with BufferAhead or, for shared openers,
  // SharedReadAhead. Without one, every record call goes straight to the stream.
  if ((FBufferAhead || (FSharedReadAhead && FNeedLocks)) && FActive) {
    int64_t size = kBufferBytes;
    // A record larger than 64 KiB gets a buffer of exactly one record: for 70000 bytes, 65536 -
    // 65536 = 0, so the maximum picks 70000.
    if (FRecordSize > 0) size = std::max<int64_t>(size - size % FRecordSize, FRecordSize);
    FBufferPtr.assign(static_cast<size_t>(size), 0);
    FBufferMaxSize = size;
  } else {
    FBufferPtr.clear();
    FBufferPtr.shrink_to_fit();
    FBufferMaxSize = 0;
  }
}

void TPagedFile::EmptyBuffer() {
  // FBufferPage -1 marks the buffer as empty; every buffer lookup tests it first.
  FBufferPage = -1;
  FBufferOffset = -1;
  FBufferSize = 0;
  FBufferModified = false;
}

void TPagedFile::DropBuffer() {
  // The flush comes before emptying, so modified records are written at the offsets they were
  // buffered for.
  FlushBuffer();
  EmptyBuffer();
}

void TPagedFile::FlushBuffer() {
  if (!FActive || !FBufferModified) return;
  // FBufferOffset was fixed when the buffer was started, so the write lands where the buffered
  // pages were.
  if (FBufferPage != -1 && FBufferSize > 0) WriteBlockAt(FBufferOffset, FBufferPtr.data(), FBufferSize);
  FBufferModified = false;
}

void TPagedFile::SetBufferAhead(bool Value) {
  if (Value == FBufferAhead) return;
  FlushBuffer();
  FBufferAhead = Value;
  AllocBuffer();
}

void TPagedFile::SetSharedReadAhead(bool Value) {
  if (Value == FSharedReadAhead) return;
  FlushBuffer();
  FSharedReadAhead = Value;
  AllocBuffer();
}

void TPagedFile::RefillBuffer(int32_t PageNo) {
  // The buffer is written back before the new read overwrites it.
  FlushBuffer();
  // Shared openers refresh the cached size, so the read below can reach records that others
  // appended.
  if (FNeedLocks) {
    int64_t size = FStream->Size();
    if (size != FCachedSize) {
      FCachedSize = size;
      FNeedRecalc = true;
    }
  }
  // Next to the buffer (either side): sequential access, read a whole buffer.
  // Elsewhere: a jump, read one record.
  bool sequential = FBufferPage == -1 ||
                    (int64_t(PageNo) >= int64_t(FBufferPage) - 1 &&
                     int64_t(PageNo) <= int64_t(FBufferPage) + FBufferSize / FPageSize);
  // Take page size 100 and a buffer at page 10 holding 5 pages: pages 9 to 15 are sequential, with
  // 9 going backwards and 15 continuing past the valid part. Page 40 is a jump and reads only
  // FRecordSize bytes. An empty buffer always reads a whole buffer.
  int64_t readSize = sequential ? FBufferMaxSize : FRecordSize;
  int64_t first = PageNo;
  // Backwards example: a buffer of 65500 bytes (655 pages of 100) wanted for page 9 would start at
  // page -645, below page 1. It therefore starts at page 1 and shrinks by 646 pages to 900 bytes,
  // which covers pages 1 to 9.
  if (FBufferPage != -1 && PageNo < FBufferPage) {
    // Reading backwards: the buffer ends at PageNo.
    first = int64_t(PageNo) + 1 - readSize / FPageSize;
    if (first < LowestPage()) {
      readSize -= (LowestPage() - first) * FPageSize;
      first = LowestPage();
    }
  }
  FBufferReadSize = std::max<int64_t>(readSize, 0);
  FBufferPage = static_cast<int32_t>(first);
  FBufferOffset = CalcPageOffset(FBufferPage);
  // Never read past the known end of the file; a page far beyond it (a
  // damaged pointer) gets an empty buffer, not a negative read size.
  if (FBufferOffset + readSize > FCachedSize) readSize = FCachedSize - FBufferOffset;
  if (readSize < 0 || FBufferOffset < 0) readSize = 0;
  // FBufferSize is what was actually read, so lookups treat only those bytes as valid.
  FBufferSize = readSize > 0 ? ReadBlockAt(FBufferOffset, FBufferPtr.data(), readSize) : 0;
}

bool TPagedFile::ResyncSharedReadBuffer() {
  // While this object holds the file lock no one else can change the file, so there is nothing to
  // resync.
  if (!FActive || !FNeedLocks || FFileLocked) return false;
  // Without a buffer every read goes to the file already; with one, drop its
  // contents so that the next read fetches them again.
  if (!FBufferPtr.empty()) DropBuffer();
  // The refreshed count is the bound IsRecordPresent uses until a higher record number is asked
  // for.
  FCachedRecordCount = RecordCount();
  return true;
}

void TPagedFile::ResyncSharedFlushBuffer() {
  if (FNeedLocks) FlushBuffer();
}

// ---- records

int TPagedFile::ReadRecord(int32_t IntRecNum, void* Buffer) {
  if (!FActive || FRecordSize <= 0 || IntRecNum < 0) return 0;
  // Without a buffer, or with page size 0, the record is read straight at its offset; at or past
  // the end, fewer bytes come back.
  if (FBufferPtr.empty() || FPageSize <= 0) {
    int64_t offset = CalcPageOffset(IntRecNum);
    if (offset < 0) return 0;
    return static_cast<int>(ReadBlockAt(offset, Buffer, FRecordSize));
  }
  // A hit needs the whole record inside the valid bytes; a partly buffered record falls through to
  // a refill.
  if (FBufferPage != -1 && IntRecNum >= FBufferPage) {
    int64_t pos = (int64_t(IntRecNum) - FBufferPage) * FPageSize;
    if (pos + FRecordSize <= FBufferSize) {
      std::memcpy(Buffer, FBufferPtr.data() + pos, static_cast<size_t>(FRecordSize));
      return FRecordSize;
    }
  }
  RefillBuffer(IntRecNum);
  // Even after a refill the page can be missing: a page below LowestPage, or a record past the
  // end, returns 0.
  if (IntRecNum < FBufferPage) return 0;
  int64_t pos = (int64_t(IntRecNum) - FBufferPage) * FPageSize;
  if (pos + FRecordSize > FBufferSize) return 0;
  std::memcpy(Buffer, FBufferPtr.data() + pos, static_cast<size_t>(FRecordSize));
  return FRecordSize;
}

const uint8_t* TPagedFile::FetchRecordPointer(int32_t IntRecNum, uint8_t* Scratch) {
  if (!FActive || FRecordSize <= 0 || IntRecNum < 0) return nullptr;
  // With no buffer, the qualified call uses the base read into Scratch even when a subclass
  // overrides ReadRecord.
  if (FBufferPtr.empty() || FPageSize <= 0)
    return TPagedFile::ReadRecord(IntRecNum, Scratch) == FRecordSize ? Scratch : nullptr;
  // The refill happens only when the record is not wholly inside the valid part. A hit returns a
  // pointer into the buffer, so no copy is made.
  if (FBufferPage == -1 || IntRecNum < FBufferPage ||
      (int64_t(IntRecNum) - FBufferPage) * FPageSize + FRecordSize > FBufferSize)
    RefillBuffer(IntRecNum);
  if (IntRecNum < FBufferPage) return nullptr;
  const int64_t pos = (int64_t(IntRecNum) - FBufferPage) * FPageSize;
  if (pos + FRecordSize > FBufferSize) return nullptr;
  return FBufferPtr.data() + pos;
}

void TPagedFile::WriteRecord(int32_t IntRecNum, const void* Buffer) {
  if (FRecordSize <= 0) return;
  // FWriteError is set before raising, so WriteError still reports the failure after the exception
  // is handled.
  if (!FActive || IntRecNum < 0 || CalcPageOffset(IntRecNum) < 0) {
    FWriteError = true;
    throw EPagedFile(STRING_WRITE_ERROR);
  }
  if (FBufferPtr.empty() || FPageSize <= 0) {
    WriteBlockAt(CalcPageOffset(IntRecNum), Buffer, FRecordSize);
    return;
  }
  if (!FBufferAhead) {
    // A buffer for shared reading only: the record alone goes to the file
    // (writing the buffer back would undo other openers' changes around
    // it), and the buffer's copy follows.
    WriteBlockAt(CalcPageOffset(IntRecNum), Buffer, FRecordSize);
    if (FBufferPage != -1 && IntRecNum >= FBufferPage) {
      const int64_t at = (int64_t(IntRecNum) - FBufferPage) * FPageSize;
      if (at + FRecordSize <= FBufferSize) std::memcpy(FBufferPtr.data() + at, Buffer, static_cast<size_t>(FRecordSize));
    }
    return;
  }
  // In write-behind, pos is the record's byte offset in the buffer. Take a buffer at page 10
  // holding 300 bytes of 100-byte records: page 12 overwrites in place, page 13 appends (end 400),
  // and page 15 starts a new buffer.
  int64_t pos = FBufferPage == -1 ? -1 : (int64_t(IntRecNum) - FBufferPage) * FPageSize;
  int64_t end = pos + FRecordSize;
  if (FBufferPage == -1 || IntRecNum < FBufferPage || end > FBufferMaxSize || end > FBufferSize + FRecordSize) {
    // Neither inside the buffer's valid part nor directly after it: start a
    // new buffer at this record.
    FlushBuffer();
    FBufferPage = IntRecNum;
    FBufferOffset = CalcPageOffset(IntRecNum);
    FBufferSize = FRecordSize;
    pos = 0;
    end = FRecordSize;
  } else if (end > FBufferSize) {
    FBufferSize = end;  // appending
  }
  std::memcpy(FBufferPtr.data() + pos, Buffer, static_cast<size_t>(FRecordSize));
  FBufferModified = true;
  // The cached size covers appended records while they are still only in the buffer, so
  // RecordCount already includes them.
  GrowCachedSize(FBufferOffset + end);
  // Shared openers write through at once.
  if (FNeedLocks) FlushBuffer();
}

void TPagedFile::WriteRecordRun(int32_t First, const void* Data, int64_t Count) {
  const int64_t offset = CalcPageOffset(First);
  if (!FActive || First < 0 || offset < 0) {
    FWriteError = true;
    throw EPagedFile(STRING_WRITE_ERROR);
  }
  // Pending buffered writes go first, so an older buffered copy cannot overwrite this run later.
  FlushBuffer();
  // A buffer that overlaps the written bytes would hold stale copies, so it is forgotten; a buffer
  // elsewhere is kept.
  if (FBufferPage != -1 && FBufferOffset < offset + Count && offset < FBufferOffset + FBufferSize) EmptyBuffer();
  WriteBlockAt(offset, Data, Count);
}

// ---- block helpers

void TPagedFile::WriteAll(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n;
    // This works over any TStream, memory streams included. An exception from the stream sets
    // FWriteError before it propagates.
    try {
      n = FStream->Write(p + done, Count - done);
    } catch (...) {
      FWriteError = true;
      throw;
    }
    // A short write is retried for the rest; no progress at all means the
    // device is full or failing.
    if (n <= 0) {
      FWriteError = true;
      throw EPagedFile(STRING_WRITE_ERROR);
    }
    done += n;
  }
}

// Reads until Count bytes have arrived or the stream returns 0; a negative count from the stream
// raises.
int64_t TPagedFile::ReadRetrying(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = FStream->Read(p + done, Count - done);
    if (n < 0) throw EPagedFile(STRING_READ_ERROR);
    if (n == 0) break;  // end of file
    done += n;
  }
  return done;
}

int64_t TPagedFile::ReadBlockAt(int64_t Offset, void* Buffer, int64_t Count) {
  // A missing stream, a negative offset or an empty count reads nothing and returns 0, which
  // callers treat like the end of the file.
  if (!FStream || Offset < 0 || Count <= 0) return 0;
  FStream->Seek(Offset, soBeginning);
  return ReadRetrying(Buffer, Count);
}

void TPagedFile::WriteBlockAt(int64_t Offset, const void* Buffer, int64_t Count) {
  // Unlike reads, a write with a missing stream or a negative offset is a failure.
  if (!FStream || Offset < 0) {
    FWriteError = true;
    throw EPagedFile(STRING_WRITE_ERROR);
  }
  if (Count <= 0) return;
  FStream->Seek(Offset, soBeginning);
  try {
    WriteAll(Buffer, Count);
  } catch (...) {
    GrowCachedSize(FStream->Position());  // whatever did reach the file
    throw;
  }
  GrowCachedSize(Offset + Count);
}

// Reads at the current position, so callers set the position first.
bool TPagedFile::ReadByteAtPosition(uint8_t& Value) {
  if (!FStream) return false;
  return ReadRetrying(&Value, 1) == 1;
}

void TPagedFile::WriteByteAtPosition(uint8_t Value) {
  if (!FStream) {
    FWriteError = true;
    throw EPagedFile(STRING_WRITE_ERROR);
  }
  WriteAll(&Value, 1);
}

// ---- locks

bool TPagedFile::LockByteRange(int64_t Offset, int64_t Length, bool Wait) {
  if (!FFileStream) return true;  // a memory stream: nobody to share with
  for (;;) {
    // Always asks for an exclusive lock. With Wait, it polls every 10 ms while another holder has
    // the lock; any result other than a violation fails at once.
    TLockResult r = FFileStream->Handle().Lock(static_cast<uint64_t>(Offset), static_cast<uint64_t>(Length), true);
    if (r == lrLocked) return true;
    if (r != lrViolation || !Wait) return false;
    Sleep(10);
  }
}

bool TPagedFile::UnlockByteRange(int64_t Offset, int64_t Length) {
  if (!FFileStream) return true;
  return FFileStream->Handle().Unlock(static_cast<uint64_t>(Offset), static_cast<uint64_t>(Length));
}

bool TPagedFile::LockPage(int32_t PageNo, bool Wait) {
  if (!FNeedLocks) return true;
  // Virtual lock bytes count down from page 0's byte with a 32-bit wrap: page 5 is at 0xEFFFFFF9
  // and page -1 at 0xEFFFFFFF.
  if (FVirtualLocks) return LockByteRange(uint32_t(kVirtualPage0 - uint32_t(PageNo)), 1, Wait);
  // Physical locks cover the record's bytes from the low 32 bits of its offset: a page at offset
  // 0x100000020 locks from 0x20.
  return LockByteRange(CalcPageOffset(PageNo) & 0xFFFFFFFF, FRecordSize, Wait);
}

bool TPagedFile::LockPageShared(int32_t PageNo) {
  if (!FNeedLocks) return true;
  // Physical locks have no shared form here; they fall back to an exclusive LockPage that does not
  // wait.
  if (!FVirtualLocks) return LockPage(PageNo, false);
  if (!FFileStream) return true;
  // The lock is taken non-exclusive and without retry, so shared holders coexist, while a file
  // locker's exclusive hold makes it fail.
  return FFileStream->Handle().Lock(uint32_t(kVirtualPage0 - uint32_t(PageNo)), 1, false) == lrLocked;
}

bool TPagedFile::UnlockPage(int32_t PageNo) {
  if (!FNeedLocks) return true;
  if (FVirtualLocks) return UnlockByteRange(uint32_t(kVirtualPage0 - uint32_t(PageNo)), 1);
  return UnlockByteRange(CalcPageOffset(PageNo) & 0xFFFFFFFF, FRecordSize);
}

namespace {

// The byte range of the physical locks of pages First .. First+Count-1
// when it is contiguous (no wrap at 4 GiB).
bool PhysicalRun(int64_t Start, int64_t Bytes, int64_t& Offset) {
  // Example with 100-byte pages: a 200-byte run from 0xFFFFFFC0 crosses 4 GiB and cannot be one
  // range, while a run from 0x100 can.
  Offset = Start & 0xFFFFFFFF;
  return Bytes > 0 && (Start >> 32) == ((Start + Bytes - 1) >> 32);
}

}  // namespace

bool TPagedFile::LockPageRun(int32_t First, int32_t Count) {
  if (!FNeedLocks || Count <= 0) return true;
  if (Count == 1) return LockPage(First, false);
  const int32_t last = First + (Count - 1);
  // Virtual bytes run downwards, so the range starts at the last page's byte: pages 3 to 5 lock 3
  // bytes from kVirtualPage0 - 5.
  if (FVirtualLocks) return LockByteRange(uint32_t(kVirtualPage0 - uint32_t(last)), Count, false);
  int64_t offset;
  // One range fits only when pages and records have the same size, so the run's bytes are exactly
  // the pages' lock bytes.
  if (FPageSize == FRecordSize && PhysicalRun(CalcPageOffset(First), int64_t(Count) * FPageSize, offset))
    return LockByteRange(offset, int64_t(Count) * FPageSize, false);
  // Page by page: on the first refusal, the pages already locked are released, so nothing stays
  // held.
  for (int32_t n = First; n <= last; ++n) {
    if (LockPage(n, false)) continue;
    for (int32_t k = First; k < n; ++k) UnlockPage(k);
    return false;
  }
  return true;
}

void TPagedFile::UnlockPageRun(int32_t First, int32_t Count) {
  if (!FNeedLocks || Count <= 0) return;
  if (Count == 1) {
    UnlockPage(First);
    return;
  }
  const int32_t last = First + (Count - 1);
  if (FVirtualLocks) {
    UnlockByteRange(uint32_t(kVirtualPage0 - uint32_t(last)), Count);
    return;
  }
  int64_t offset;
  if (FPageSize == FRecordSize && PhysicalRun(CalcPageOffset(First), int64_t(Count) * FPageSize, offset)) {
    UnlockByteRange(offset, int64_t(Count) * FPageSize);
    return;
  }
  for (int32_t n = First; n <= last; ++n) UnlockPage(n);
}

void TPagedFile::UnlockPageRunAndAppend(int32_t First, int32_t Count) {
  if (!FNeedLocks) return;
  if (FVirtualLocks && FFileStream && Count > 0) {
    // Page -1's byte lies just above page 0's, so the run and the append byte are two separate
    // ranges released in one call. If UnlockPair fails, they are released one after the other.
    const uint32_t last = uint32_t(First) + uint32_t(Count - 1);
    if (FFileStream->Handle().UnlockPair(uint32_t(kVirtualPage0 - last), uint64_t(Count), uint32_t(kVirtualPage0 + 1), 1))
      return;
  }
  UnlockPageRun(First, Count);
  UnlockPage(-1);
}

bool TPagedFile::LockAllPages(bool Wait) {
  if (!FNeedLocks || FFileLocked) return true;
  bool locked;
  if (FVirtualLocks) {
    // Taking page 0's and page -1's bytes together keeps out new record lockers and appenders. The
    // record-range test follows, and a failed test releases both bytes, so the file lock is taken
    // fully or not at all.
    locked = LockByteRange(kVirtualPage0, 2, Wait);
    if (locked) {
      // Any record lock held elsewhere makes this test fail.
      if (LockByteRange(kVirtualRecordRange, kVirtualRecordCount, false)) {
        UnlockByteRange(kVirtualRecordRange, kVirtualRecordCount);
      } else {
        UnlockByteRange(kVirtualPage0, 2);
        locked = false;
      }
    }
  } else {
    locked = LockByteRange(0, kPhysicalFileLock, Wait);
  }
  FFileLocked = locked;
  return locked;
}

void TPagedFile::UnlockAllPages() {
  if (!FNeedLocks || !FFileLocked) return;
  // FFileLocked stays set when the system refuses the release, so a later UnlockAllPages tries
  // again.
  bool released = FVirtualLocks ? UnlockByteRange(kVirtualPage0, 2) : UnlockByteRange(0, kPhysicalFileLock);
  if (released) FFileLocked = false;
}

// ---- errors and progress

void TPagedFile::ResetError() { FWriteError = false; }

void TPagedFile::Flush() {}

void TPagedFile::DoProgress(int Position, int Max, const std::string& Msg) {
  if (!FOnProgress) return;
  bool aborted = false;
  // Abort runs after the handler returns, so a handler stops the work by setting aborted rather
  // than by raising.
  FOnProgress(this, Position, Max, aborted, Msg);
  if (aborted) Abort();
}

}  // namespace quire
