// TDbaseFile: runs of appends (InsertBatch, and a shared Insert as a run of
// one record).
//
// A run keeps the append protocol of dbf_file_write.cpp, each step taken
// once for the whole run:
//
//   1. the append lock (page -1), waited for, unless the whole-file lock is
//      held;
//   2. the file's size asked; the header read again: its fixed part
//      (record count, version byte, index flag), or all of it when
//      autoincrement counters live in the field descriptors; the records
//      counted again from the size (a writer that died before its count,
//      padding after the end-of-file byte); the open's corrections applied.
//      The header is not read when the size is where this object's own
//      last append left it (FAppendMark, below);
//   3. the run's records are numbered from the count the file holds, plus
//      one; their lock bytes are taken as one range (never waited for);
//   4. the autoincrement counters advanced for every record of the run,
//      and the header holding them (and the old count) written before any
//      record: a value is never handed out twice, even when the appender
//      dies half-way;
//   5. the records and the end-of-file byte in one write;
//   6. index keys, record by record (so no index names a record the file
//      lacks; exclusively, with no other reader, the keys go first and a
//      refusal leaves no record behind);
//   7. the fixed part of the header with the new count (and the date);
//   8. the locks released.
//
// So a shared append makes six system calls (append lock, size, record
// locks, write, header write, one unlock for both locks), seven when
// another opener appended since (or the table keeps autoincrement counters
// in its descriptors): the header read.  The record-by-record protocol made
// ten (fourteen through the dataset), and a run makes the same six or seven
// for all its records.  The record lock stays although the append lock
// keeps other appenders and a whole-file locker out: readers count a whole
// record past the header's count from the file, so an editor could lock
// the new record before its count (and its index keys) are written, and
// edit a record the run may still cut away.
//
// Readers see an honest count throughout: the count is written
// after every record it counts.  A failure takes back the whole run: the
// file is cut back to where the run began (no other appender can be past
// it, we hold the append lock), the count the file held is put back, and
// every index key of the run removed.  A kill leaves the records written
// so far: whole ones past the header's count are counted by the next open
// (dbf_file.h, Record count) and the next append writes their count; a
// record cut short is not counted.
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>

#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/date_time.h"

namespace quire {

namespace {

// Up to this many bytes of records are copied beside the end-of-file byte
// and written in one call; longer runs are written from the caller's memory
// and the byte after them.
constexpr int64_t kRunCopyLimit = int64_t(1) << 20;

// The locks of a run, released when it ends however it ends: the records'
// first, then the append lock.
class TRunLocks {
public:
  TRunLocks(TPagedFile& File, bool AppendLock) : FFile(File), FAppendLock(AppendLock) {}
  ~TRunLocks() {
    if (FCount > 0 && FAppendLock) FFile.UnlockPageRunAndAppend(FFirst, FCount);
    else if (FAppendLock) FFile.UnlockPage(-1);
  }
  void HoldRecords(int32_t First, int32_t Count) {
    FFirst = First;
    FCount = Count;
  }
  TRunLocks(const TRunLocks&) = delete;
  TRunLocks& operator=(const TRunLocks&) = delete;

private:
  TPagedFile& FFile;
  bool FAppendLock;
  int32_t FFirst = 0;
  int32_t FCount = 0;
};

}  // namespace

int32_t TDbaseFile::InsertBatch(uint8_t* Records, int32_t Count) {
  CheckIndexesMaintained();
  if (!Active() || RecordSize() <= 0 || (!Records && Count > 0) || Count < 0) throw EDbaseError(STRING_WRITE_ERROR);
  if (Count == 0) return RecordCount() + 1;
  return AppendRun(Records, Count);
}

int32_t TDbaseFile::RereadAppendHeader(int64_t Size) {
  if (HeaderSize() < kDbfFixedHeaderSize) {
    RereadHeader();
    return RecordCount();
  }
  if (AutoIncInHeader()) ReloadHeader();
  else ReloadHeaderPart(kDbfFixedHeaderSize);  // nothing past it changes under other appenders
  FHeaderRecordCount = LoadLE32(Header() + kDbfRecordCountOffset);
  // Counted from the size just asked, whatever this object counted before:
  // others may have written over padding past the records, which leaves the
  // size as it was.
  ApplyHeaderCorrections(RecountRecords(Size));
  // The corrections made the header's count the one the file holds.
  return static_cast<int32_t>(LoadLE32(Header() + kDbfRecordCountOffset));
}

void TDbaseFile::WriteHeaderCount() {
  uint8_t* header = Header();
  if (!header || HeaderSize() < kDbfFixedHeaderSize) return;
  // Today's date, worked out again only when the clock's second moved
  // (the local calendar costs more than the rest of a header write).
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != FStampSecond) {
    int year, month, day;
    DecodeDate(Date(), year, month, day);
    FStamp[0] = static_cast<uint8_t>((year - 1900) & 0xFF);
    FStamp[1] = static_cast<uint8_t>(month);
    FStamp[2] = static_cast<uint8_t>(day);
    FStampSecond = now.tv_sec;
  }
  std::memcpy(header + kDbfDateOffset, FStamp, 3);
  WriteBlockAt(HeaderOffset(), header, kDbfFixedHeaderSize);
}

int32_t TDbaseFile::AppendRun(uint8_t* Records, int32_t Count) {
  const bool shared = NeedLocks();
  const bool locking = shared && !FileLocked();
  if (locking && !LockPage(-1, true)) throw EDbaseError(STRING_RECORD_LOCKED);
  TRunLocks locks(*this, locking);
  // Whatever happens below, the mark holds only if this append completes.
  const int64_t mark = FAppendMark;
  FAppendMark = -1;
  int32_t count;
  int64_t sizeBefore = -1;
  if (shared && HeaderSize() >= kDbfFixedHeaderSize) {
    sizeBefore = Stream()->Size();
    // The size is where this object's last append left the file: nobody
    // appended since (every append writes over that append's end-of-file
    // byte and past it), no failed append was cut back (that cuts the file
    // to where its records began, which drops the byte too), and nothing
    // else writes the header of a shared table.  So the header in memory is
    // the file's.  Under the file lock it is read as always.
    count = locking && mark >= 0 && sizeBefore == mark ? FAppendMarkCount : RereadAppendHeader(sizeBefore);
  } else {
    if (shared) RereadHeader();
    count = RecordCount();
  }
  if (count < 0 || count > INT32_MAX - Count) throw EDbaseWriteError(STRING_WRITE_ERROR);
  const int32_t first = count + 1, last = count + Count;
  if (locking) {
    if (!LockPageRun(first, Count)) throw EDbaseError(STRING_RECORD_LOCKED);
    locks.HoldRecords(first, Count);
  }
  const size_t size = static_cast<size_t>(RecordSize());
  auto record = [&](int32_t k) { return Records + static_cast<size_t>(k) * size; };

  if (!FInCopyFrom && FAutoIncPresent) {
    bool changed = false;
    for (int32_t k = 0; k < Count; ++k) changed = AdvanceAutoInc(record(k)) || changed;
    if (changed) {
      try {
        WriteHeader();
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception&) {
        // Whatever part of the counters reached the file only skips values.
        throw EDbaseWriteError(STRING_WRITE_ERROR);
      }
    }
  }

  auto removeKeys = [&](int32_t upTo) {
    for (int32_t k = 0; k < upTo; ++k) RemoveKeys(first + k, record(k), FIndexFiles.size());
  };
  // Every record's keys; a refusal or failure takes back the run's keys and
  // raises what the index raised.
  int32_t keyed = 0;
  auto insertKeys = [&]() {
    if (FIndexFiles.empty()) {
      keyed = Count;
      return;
    }
    try {
      for (; keyed < Count; ++keyed) InsertKeys(first + keyed, record(keyed));
    } catch (...) {
      removeKeys(keyed);
      keyed = 0;
      throw;
    }
  };
  // Exclusively nobody else reads the files: the keys go first, so that a
  // refusal leaves no record behind.  Shared, the records reach the file
  // before any index names them, and the count after the keys.
  if (!shared) insertKeys();

  // An earlier write failed and was never cleared: the file may be short.
  if (WriteError()) {
    removeKeys(keyed);
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }

  // From here on the records count as this object's own.
  const int32_t knownBefore = FKnownRecords;
  FKnownRecords = std::max(FKnownRecords, last);
  bool written = false;
  bool indexFailed = false;
  try {
    for (int32_t k = 0; k < Count; ++k) StampLockField(record(k));
    const int64_t bytes = int64_t(Count) * int64_t(size);
    if (bytes <= kRunCopyLimit) {
      FRunBuffer.resize(static_cast<size_t>(bytes) + 1);
      std::memcpy(FRunBuffer.data(), Records, static_cast<size_t>(bytes));
      FRunBuffer[static_cast<size_t>(bytes)] = kDbfEndOfFile;
      WriteRecordRun(first, FRunBuffer.data(), bytes + 1);
    } else {
      WriteRecordRun(first, Records, bytes);
      const uint8_t eof = kDbfEndOfFile;
      WriteBlockAt(CalcPageOffset(first) + bytes, &eof, 1);
    }
    written = true;
    if (shared) {
      indexFailed = true;
      insertKeys();
      indexFailed = false;
    }
    if (shared && HeaderSize() >= kDbfFixedHeaderSize) {
      StoreLE32(Header() + kDbfRecordCountOffset, static_cast<uint32_t>(last));
      FHeaderRecordCount = static_cast<uint32_t>(last);
      WriteHeaderCount();
      // This run's end-of-file byte is the file's last byte (no padding was
      // left past it): the next append may trust the header in memory while
      // the size stays.  Not where autoincrement counters live in the
      // header: a failed append elsewhere advances them and cuts its record
      // away, leaving the size.
      const int64_t end = CalcPageOffset(first) + bytes + 1;
      if (locking && end >= sizeBefore && !AutoIncInHeader()) {
        FAppendMark = end;
        FAppendMarkCount = last;
      }
    } else if (!shared) {
      FRecordCountDirty = true;
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // Nothing of the run may count: cut away whatever part of it reached
    // the file.
    FKnownRecords = knownBefore;
    CutBackBefore(first);
    if (written && shared) {
      // The count may be half written: put back the one the file holds.
      try {
        RereadAppendHeader(Stream()->Size());
        WriteHeaderCount();
      } catch (...) {
      }
    }
    removeKeys(keyed);
    // The indexes' own refusal (key violation) or failure, as they raised it.
    if (indexFailed) throw;
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  return first;
}

}  // namespace quire
