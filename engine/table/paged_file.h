// The paged file: the base of table, memo and index files.
//
// A paged file is an optional header block followed by fixed-size pages.
// It opens or creates the file in one of eight modes, reads and writes whole
// records by page number, keeps the header block in memory, derives the
// record count from the file size, buffers sequential access (64 KiB
// read-ahead and write-behind) and coordinates sharing with byte-range locks.
//
// Layout (all offsets 64-bit):
//
//   offset                                   size         what
//   ---------------------------------------  -----------  -------------------
//   HeaderOffset                             HeaderSize   header block
//   pages after the header (the default):
//     HeaderOffset + HeaderSize + (n-1)*PS   RecordSize   page n >= 1
//   otherwise:
//     n * PS                                 RecordSize   page n >= 0
//   (page 0 starts at 0 in both cases; PS = PageSize)
//
// Record count: (file size - HeaderOffset - HeaderSize) div PageSize with pages
// after the header, file size div PageSize otherwise; never negative, 0 when
// the page size is 0 or the file is closed.
//
// Lock bytes (byte-range locks, platform/file_lock.h; never on the data with
// virtual locks, so other openers can always read):
//
//   lock                     offset                        length
//   -----------------------  ----------------------------  -------------
//   page n, virtual          0xEFFFFFFE - n (32-bit wrap)  1
//     page 0 (file guard)    0xEFFFFFFE                    1
//     page -1 (append lock)  0xEFFFFFFF                    1
//     record 1              0xEFFFFFFD                    1
//   whole file, virtual      0xEFFFFFFE                    2, plus a test lock
//                            0xB46535FE                    1,000,000,000
//                            (the bytes of records 1..1e9; released at once)
//   page n, physical         low 32 bits of page offset    RecordSize
//   whole file, physical     0                             0x7FFFFFFF
//   opener (exclusive open)  kOpenerLockOffset             1
//
// Protocol between record locks and the file lock: a record locker takes
// page 0's byte shared without waiting (so record lockers never exclude one
// another, only a file locker), then its record's byte without waiting, then
// releases page 0's byte; an appender waits for page -1's byte (the append
// lock), then takes the new record's byte; a file locker holds both bytes
// exclusively and checks that no record byte is held.  Locks are not
// re-entrant: an object holding the file lock cannot take page 0's byte
// again.
//
// Opening: exclusive modes take a write lock on the opener byte, the other
// file modes a read lock, so "no other opener" holds between processes and
// between objects of one process (an exclusive open of a file in use fails
// with EFOpenError, which TryExclusive turns into staying shared).
//
// Not thread-safe: one thread uses a file object at a time.  Several objects
// (or processes) may share one file through the locks above.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_common.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/streams.h"

namespace quire {

enum TPagedFileMode {
  pfNone,             // no file created; read-only access, not shared
  pfMemoryCreate,     // memory stream, no file
  pfMemoryOpen,       // memory stream, no file
  pfExclusiveCreate,  // file created (emptied); read and write; no other opener
  pfExclusiveOpen,    // read and write; no other opener
  pfReadWriteCreate,  // file created (emptied); read and write; shared
  pfReadWriteOpen,    // read and write; shared
  pfReadOnly,         // read only; shared (others may read and write)
};

// The stream of a paged file over a handle of the file-and-lock seam
// (platform/file_system.h): reads, writes and seeks raise EPagedFile ("Error
// while reading occured." for reads and seeks, "Error while writing
// occurred. (Disk full?)" for writes that cannot be completed and for a
// failed SetSize).  A zero-byte read is the end of the file.  A write that
// fails part-way leaves the position after what did reach the file.
class TPagedFileStream : public TStream {
public:
  explicit TPagedFileStream(std::unique_ptr<TFileHandle> Handle) : FHandle(std::move(Handle)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  // Makes what was written durable; raises EPagedFile on failure.
  void Sync();
  TFileHandle& Handle() { return *FHandle; }

private:
  std::unique_ptr<TFileHandle> FHandle;
  int64_t FPosition = 0;
};

class TPagedFile {
public:
  TPagedFile();
  // Releases the file lock and closes the file.  Subclasses that override
  // CloseFile must close in their own destructor (a base destructor cannot
  // call the override).
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // ---- opening and closing
  // Opens (or creates) FileName in Mode, or the memory stream in a memory
  // mode.  Raises EPagedFile "Open: file not found" for a missing file that
  // may not be created, EFOpenError when the system refuses or the exclusive
  // opener rule is broken.  Nothing happens when already active.
  virtual void OpenFile();
  // Writes back the header and the buffer, closes the file (a memory stream
  // stays), restores the caller's mode.  The file is closed even when the
  // write-back fails; the failure is raised afterwards.
  virtual void CloseFile();
  // Deletes the file by name; only while not active (returns false then).
  bool DeleteFile();
  // Writes back the buffer and the header and makes the file durable (a
  // no-op for memory streams).  Raises EPagedFile when the system refuses.
  void SyncFile();

  // The file-and-lock seam the file is opened through (RealFileSystem() by
  // default).  Not owned; it must outlive the object's use of it.  Only
  // while not active; ignored otherwise.
  TFileSystem& FileSystem() const { return *FFileSystem; }
  void SetFileSystem(TFileSystem& Value);

  bool FileCreated() const;
  bool IsSharedAccess() const;
  // Raises EDbaseError "Exclusive access is required for this operation."
  // when access is shared.
  void CheckExclusiveAccess() const;
  // Turns the create modes into the matching open modes.
  void DisableForceCreate();

  // Temporary exclusive access for maintenance: from a shared mode, reopens
  // exclusively; if that is refused the file stays (or is reopened) shared
  // and IsSharedAccess tells the caller.  EndExclusive returns to shared
  // access (pfReadWriteOpen, or pfReadOnly).
  virtual void TryExclusive();
  virtual void EndExclusive();

  // ---- records
  int64_t CalcPageOffset(int32_t PageNo) const;
  // Refreshes the cached count when needed; true when 0 <= n <= that count.
  // Shared, the count is read again only for a record past the one known
  // (ResyncSharedReadBuffer reads it at a scan's start); held alone, the
  // count worked out last stands until this object changes the file's size.
  bool IsRecordPresent(int32_t IntRecNum) {
    if (FNeedLocks) {
      if (IntRecNum > FCachedRecordCount) FCachedRecordCount = RecordCount();
    } else {
      FCachedRecordCount = FNeedRecalc || !FActive || FPageSize <= 0 ? RecordCount() : FRecordCount;
    }
    return IntRecNum >= 0 && IntRecNum <= FCachedRecordCount;
  }
  // Copies record IntRecNum (record-size bytes at its page) into Buffer and
  // returns the bytes read: the record size, or less (0 included) at or past
  // the end of the file or for a negative page number.  Raises EPagedFile on
  // a read failure.  Buffer holds at least RecordSize bytes.
  virtual int ReadRecord(int32_t IntRecNum, void* Buffer);
  // Record IntRecNum without a copy, as TPagedFile::ReadRecord reads it: a
  // pointer to its RecordSize bytes, or null where ReadRecord would return
  // fewer.  With the read-ahead buffer on the pointer points into it; with
  // it off, the record is read into Scratch (RecordSize bytes, caller-owned)
  // and the result is Scratch.  The pointer is valid until the next call
  // that reads, writes, flushes or closes this file.
  const uint8_t* RecordPointer(int32_t IntRecNum, uint8_t* Scratch) {
    // A record inside the buffer's valid part (a buffer only holds pages
    // while the file is active) is there without a call.
    if (FBufferPage != -1 && IntRecNum >= FBufferPage) {
      const int64_t pos = (int64_t(IntRecNum) - FBufferPage) * FPageSize;
      if (pos + FRecordSize <= FBufferSize && FRecordSize > 0) return FBufferPtr.data() + pos;
    }
    return FetchRecordPointer(IntRecNum, Scratch);
  }
  // Writes record IntRecNum from Buffer (RecordSize bytes).  A write that
  // cannot be completed sets WriteError and raises EPagedFile "Error while
  // writing occurred. (Disk full?)"; with buffering on that can happen at a
  // later flush.
  virtual void WriteRecord(int32_t IntRecNum, const void* Buffer);
  // Writes Count bytes from Data straight to the file at page First's
  // offset (a run of whole records, perhaps with bytes after them), in one
  // write: the write-behind buffer is written back first, and whatever the
  // buffer held of the stretch is forgotten.  Raises as WriteRecord does.
  void WriteRecordRun(int32_t First, const void* Data, int64_t Count);

  // ---- header block
  // Marks the header modified; in a shared mode writes it back at once.
  virtual void WriteHeader();
  // Writes back the header when it is marked modified.
  void FlushHeader();
  // Writes back a pending header, then reads the header block from the file
  // (the part beyond the end of the file is zero).
  void ReadHeader();
  // Reads the header block from the file, dropping a pending header that
  // could not be written (the file's header is the one that counts).
  void ReloadHeader();
  // ReloadHeader for the first Count bytes only (the rest of the block
  // stays as it was): for callers that know nothing else can have changed.
  void ReloadHeaderPart(int Count);

  // ---- buffering
  // Writes back the read-ahead buffer when it holds unwritten records.
  void FlushBuffer();
  // In a shared mode without the file lock: reloads the buffer (when there is
  // one) and the record count, and returns true, telling the caller that a
  // ReadRecord now returns what the file holds.  False otherwise.
  bool ResyncSharedReadBuffer();
  // In a shared mode writes back the buffer.
  void ResyncSharedFlushBuffer();

  // ---- locks (false: held by another opener; never raises)
  virtual bool LockByteRange(int64_t Offset, int64_t Length, bool Wait);
  virtual bool UnlockByteRange(int64_t Offset, int64_t Length);
  bool LockPage(int32_t PageNo, bool Wait);
  // Page PageNo's lock taken shared (never waits): shared holders do not
  // exclude each other, only an exclusive holder (the file lock).  Released
  // with UnlockPage.
  bool LockPageShared(int32_t PageNo);
  bool UnlockPage(int32_t PageNo);
  // The locks of pages First .. First+Count-1 taken (never waiting) and
  // released as one: one system call where the lock bytes are contiguous,
  // which they are for virtual locks and for physical ones within one 4 GiB
  // stretch; page by page otherwise.  All or none are held on return.
  bool LockPageRun(int32_t First, int32_t Count);
  void UnlockPageRun(int32_t First, int32_t Count);
  // UnlockPageRun and the append lock (page -1) released together: one
  // system call with virtual locks when this object holds no lock between
  // them.
  void UnlockPageRunAndAppend(int32_t First, int32_t Count);
  bool LockAllPages(bool Wait);
  void UnlockAllPages();

  // ---- errors and progress
  virtual void ResetError();
  virtual void Flush();
  // Calls OnProgress; raises EAbort when the handler sets Aborted.
  void DoProgress(int Position, int Max, const std::string& Msg);

  // ---- properties
  bool Active() const { return FActive; }
  bool AutoCreate() const { return FAutoCreate; }
  void SetAutoCreate(bool Value) { FAutoCreate = Value; }
  TPagedFileMode Mode() const { return FMode; }
  // Only while not active; ignored otherwise.
  void SetMode(TPagedFileMode Value);
  TPagedFileMode TempMode() const { return FTempMode; }
  bool NeedLocks() const { return FNeedLocks; }
  // Unique to each opening of the file in this process (TryExclusive and
  // EndExclusive open it again): what was learnt of the file while it was
  // held exclusively holds only while this stays the same.
  uint64_t OpenSerial() const { return FOpenSerial; }
  bool VirtualLocks() const { return FVirtualLocks; }
  void SetVirtualLocks(bool Value) { FVirtualLocks = Value; }
  int64_t HeaderOffset() const { return FHeaderOffset; }
  virtual void SetHeaderOffset(int64_t Value);
  int HeaderSize() const { return FHeaderSize; }
  virtual void SetHeaderSize(int Value);
  int RecordSize() const { return FRecordSize; }
  virtual void SetRecordSize(int Value);
  int PageSize() const { return FPageSize; }
  void SetPageSize(int Value);
  int PagesPerRecord() const { return FPagesPerRecord; }
  int32_t RecordCount();
  // Truncates or extends the file to hold exactly Value records.
  void SetRecordCount(int32_t Value);
  int32_t CachedRecordCount() const { return FCachedRecordCount; }
  bool PageOffsetByHeader() const { return FPageOffsetByHeader; }
  virtual void SetPageOffsetByHeader(bool Value);
  bool FileLocked() const { return FFileLocked; }
  // The header block (HeaderSize bytes), or nullptr when there is none.
  uint8_t* Header() { return FHeader.empty() ? nullptr : FHeader.data(); }
  const uint8_t* Header() const { return FHeader.empty() ? nullptr : FHeader.data(); }
  const std::string& FileName() const { return FFileName; }
  // Only while not active; ignored otherwise.
  void SetFileName(const std::string& Value);
  TStream* Stream() const { return FStream; }
  // Supplies the stream of a memory mode.  Not owned: it must outlive the
  // file object's use of it.  Only while not active; ignored otherwise.
  void SetStream(TStream* Value);
  bool BufferAhead() const { return FBufferAhead; }
  void SetBufferAhead(bool Value);
  // Reading ahead in a shared mode.  With it on, a shared opener without the
  // read-ahead buffer still reads 64 KiB at a time, into a buffer that only
  // reads use: every write goes to the file at once (only the record
  // written, never the buffer around it) and the buffer's copy of the
  // record follows, so this opener always reads what it wrote.  What other
  // openers changed inside the buffered stretch is seen when the buffer is
  // read again: past its end, or after ResyncSharedReadBuffer (a scan's
  // start, a record lock, a refresh).  Off by default; the table file turns
  // it on.  Takes effect at the next open or buffer change.
  bool SharedReadAhead() const { return FSharedReadAhead; }
  void SetSharedReadAhead(bool Value);
  bool WriteError() const { return FWriteError; }
  const TPagedFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TPagedFileProgressEvent Value) { FOnProgress = std::move(Value); }

protected:
  // The file size the record count is computed from.  Subclasses may shrink
  // it, for example to leave out an end-of-file marker byte.
  int64_t CachedSize() const { return FCachedSize; }
  void SetCachedSize(int64_t Value);
  // The record count worked out again from Size, the file's size as the
  // caller has just asked it, whatever was cached: a shared appender under
  // the append lock, where another opener may have written over bytes past
  // the records (padding) without changing the size.
  int32_t RecountRecords(int64_t Size);
  // Called whenever the record count is worked out from the file size:
  // a subclass may count fewer (bytes after the last real record that are
  // not records).  Count is at least 0.
  virtual int32_t AdjustRecordCount(int32_t Count) { return Count; }

  // Block helpers for subclasses.  ReadBlockAt returns the bytes read (fewer
  // at the end of the file); WriteBlockAt writes all or raises (setting
  // WriteError).  Both raise EPagedFile on a stream failure.
  int64_t ReadBlockAt(int64_t Offset, void* Buffer, int64_t Count);
  void WriteBlockAt(int64_t Offset, const void* Buffer, int64_t Count);
  // One byte at the current stream position; ReadByteAtPosition returns
  // false at the end of the file.
  bool ReadByteAtPosition(uint8_t& Value);
  void WriteByteAtPosition(uint8_t Value);
  // Reads up to Count bytes at the current position (all of them unless the
  // file ends).  Linux locks never make a read fail, so no retry is needed.
  int64_t ReadRetrying(void* Buffer, int64_t Count);

private:
  // RecordPointer for a record outside the buffer.
  const uint8_t* FetchRecordPointer(int32_t IntRecNum, uint8_t* Scratch);
  void AllocBuffer();
  void EmptyBuffer();
  // Flushes and empties the buffer before a change of geometry.
  void DropBuffer();
  void RefillBuffer(int32_t PageNo);
  int32_t LowestPage() const { return FPageOffsetByHeader ? 1 : 0; }
  void GrowCachedSize(int64_t End);
  // RecordCount from the cached size, worked out again when marked.
  int32_t CountFromCachedSize();
  void WriteAll(const void* Buffer, int64_t Count);
  void OpenFileStream();

  TFileSystem* FFileSystem = &RealFileSystem();
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;  // the file stream, or the memory stream we made
  TPagedFileStream* FFileStream = nullptr;  // FOwnedStream in a file mode (locks, sync)
  int64_t FHeaderOffset = 0;
  int FHeaderSize = 0;
  int FRecordSize = 0;
  int FPageSize = 0;
  int32_t FRecordCount = 0;
  int FPagesPerRecord = 0;
  int64_t FCachedSize = 0;
  int32_t FCachedRecordCount = 0;
  std::vector<uint8_t> FHeader;
  bool FActive = false;
  bool FNeedRecalc = false;
  bool FHeaderModified = false;
  bool FPageOffsetByHeader = true;
  TPagedFileMode FMode = pfReadOnly;
  TPagedFileMode FTempMode = pfNone;
  TPagedFileMode FUserMode = pfReadOnly;
  bool FAutoCreate = false;
  bool FNeedLocks = false;
  uint64_t FOpenSerial = 0;
  bool FVirtualLocks = true;
  bool FFileLocked = false;
  std::string FFileName;
  std::vector<uint8_t> FBufferPtr;
  bool FBufferAhead = false;
  bool FSharedReadAhead = false;
  int32_t FBufferPage = -1;
  int64_t FBufferOffset = -1;
  int64_t FBufferSize = 0;
  int64_t FBufferReadSize = 0;
  int64_t FBufferMaxSize = 0;
  bool FBufferModified = false;
  bool FWriteError = false;
  TPagedFileProgressEvent FOnProgress;
};

}  // namespace quire
