// Cursors: a table dataset's position in its table and the order it walks.
//
// The dataset holds exactly one cursor while open and talks to it only
// through TVirtualCursor, so that fetching, bookmarks and record numbers work
// alike in physical order (TDbaseCursor, here) and in index order (the index
// cursor).
//
// Two numbers describe a position:
//   physical record number    1-based position in the table file; what
//                             bookmarks store
//   sequential record number  position in the cursor's order; what RecNo
//                             reports
// Both have a value before the first record (0) and one after the last, so
// that Next from the start and Prev from the end reach the first and last
// record.  In physical order both numbers are the same.
//
// Cursors raise nothing of their own: the setters accept any position, and a
// position outside the table shows up as a failed move or as an absent
// record when the dataset reads it.
//
// Ownership: a cursor does not own its file; the dataset owns the cursor and
// frees it before the file.
#pragma once

#include <cstdint>

#include "engine/table/paged_file.h"

namespace quire {

class TDbaseFile;

class TVirtualCursor {
public:
  explicit TVirtualCursor(TPagedFile* pFile) : FFile(pFile) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  TPagedFile* PagedFile() const { return FFile; }
  // The file's record size, 0 without a file.
  int RecordSize() const { return FFile ? FFile->RecordSize() : 0; }

  // The cursor's operations.
  virtual int32_t GetPhysicalRecNo() = 0;
  virtual int64_t GetSequentialRecNo() = 0;
  virtual int64_t GetSequentialRecordCount() = 0;
  virtual void SetPhysicalRecNo(int32_t RecNo) = 0;
  virtual void SetSequentialRecNo(int64_t RecNo) = 0;
  // Move one record; false when there is none in that direction.
  virtual bool Next() = 0;
  virtual bool Prev() = 0;
  // Before the first / after the last record.
  virtual void First() = 0;
  virtual void Last() = 0;

  int32_t PhysicalRecNo() { return GetPhysicalRecNo(); }
  int64_t SequentialRecNo() { return GetSequentialRecNo(); }
  int64_t SequentialRecordCount() { return GetSequentialRecordCount(); }

protected:
  TPagedFile* FFile;
};

// Physical order: position 0 is before record 1, record count + 1 after the
// last record, 1 to record count a record.  Deleted records are walked like
// any other; skipping them is the dataset's business.
class TDbaseCursor final : public TVirtualCursor {
public:
  explicit TDbaseCursor(TDbaseFile* DbfFile);

  int32_t GetPhysicalRecNo() override { return FPhysicalRecNo; }
  int64_t GetSequentialRecNo() override { return FPhysicalRecNo; }
  // The table's record count, deleted records included.
  int64_t GetSequentialRecordCount() override;
  void SetPhysicalRecNo(int32_t RecNo) override {
    FPhysicalRecNo = RecNo;
    FFoundRecNo = -1;
  }
  // Takes the low 32 bits.
  void SetSequentialRecNo(int64_t RecNo) override { SetPhysicalRecNo(static_cast<int32_t>(RecNo)); }
  // From a position the file does not hold, snaps to the cached record
  // count + 1 and fails; otherwise steps forward and tells whether a record
  // is there.  Inline: the dataset's scan calls it on this class directly.
  bool Next() override {
    if (!FFile) return false;
    // Stepping on from the record the last step found needs no second look
    // at the table: records are only taken away by whole-table operations,
    // which the dataset follows with First.
    if (FPhysicalRecNo != FFoundRecNo && !FFile->IsRecordPresent(FPhysicalRecNo)) {
      FPhysicalRecNo = FFile->CachedRecordCount() + 1;
      return false;
    }
    ++FPhysicalRecNo;
    const bool present = FFile->IsRecordPresent(FPhysicalRecNo);
    FFoundRecNo = present ? FPhysicalRecNo : -1;
    return present;
  }
  // Steps back, never below 0; true when on a record.  From beyond the
  // table it lands on the last record.
  bool Prev() override;
  void First() override { SetPhysicalRecNo(0); }
  // Record count + 1, or 0 for an empty table.
  void Last() override;

private:
  int32_t FPhysicalRecNo = 0;
  // The record the last of an unbroken run of Next calls found present
  // (-1: none; any other move forgets it).
  int32_t FFoundRecNo = -1;
};

}  // namespace quire
