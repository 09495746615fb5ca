// Byte-range locks on an open file, through Linux open file description (OFD)
// locks.
//
// Semantics (they follow the locking the engine was designed for, not plain
// POSIX record locks):
//
//  * Locks belong to one TByteRangeLocks object, that is to one opened file.
//    Two objects on the same file conflict with each other exactly like two
//    processes do, whether they live in one process or in two; closing some
//    other descriptor of the file never drops them (classic fcntl locks
//    would do both wrong).
//  * A lock is never re-entrant: asking for a range that overlaps a range
//    this object already holds fails as a lock violation, and Unlock must
//    name exactly a range that was locked.  So releasing one range can never
//    release part of another (POSIX would merge and split them silently).
//  * Offsets and lengths are 64-bit; ranges may lie far beyond the end of the
//    file (the engine locks bytes near 0xEFFFFFFF in small files).  A zero
//    length locks nothing and always succeeds.
//  * Locks are advisory: they never make a read or a write fail.  EAGAIN and
//    EACCES from the system both mean "held by another opener".
//
// Emulating exclusive opening.  Linux has no share modes, so openers of one
// file coordinate through one reserved byte, kOpenerLockOffset, far above
// every range the engine locks: an exclusive opener takes a write lock on
// it, a shared opener a read lock.  So an exclusive open fails while any
// other opener exists, and a shared open fails while an exclusive opener
// exists.  LockOpener takes that lock; it is released with the descriptor
// (or by UnlockAll).
//
// Not thread-safe; one thread uses an object at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace quire {

enum TLockResult {
  lrLocked,     // the range is now held
  lrViolation,  // another opener (or this object itself) holds part of it
  lrError,      // the system refused for another reason (see LastError)
};

// The reserved byte of the opener protocol above.
constexpr uint64_t kOpenerLockOffset = 0x7FFFFFFFFFFFFF00ull;

class TByteRangeLocks {
public:
  // Handle: an open descriptor that outlives this object (a TFileStream's).
  explicit TByteRangeLocks(int Handle) : FHandle(Handle) {}
  ~TByteRangeLocks() = default;  // locks go with the descriptor
  TByteRangeLocks(const TByteRangeLocks&) = delete;
  TByteRangeLocks& operator=(const TByteRangeLocks&) = delete;

  // One attempt, never waits.  Exclusive: a write lock (needs a descriptor
  // open for writing); otherwise a read lock (needs one open for reading).
  TLockResult Lock(uint64_t Offset, uint64_t Length, bool Exclusive = true);
  // Releases a range exactly as locked; false when no such range is held.
  bool Unlock(uint64_t Offset, uint64_t Length);
  // Releases two ranges, each exactly as locked, in one system call when no
  // other range this object holds lies between them (two calls otherwise);
  // false, with nothing released, when either is not held.
  bool UnlockPair(uint64_t Offset1, uint64_t Length1, uint64_t Offset2, uint64_t Length2);
  // Releases every range this object holds.
  void UnlockAll();
  bool IsHeld(uint64_t Offset, uint64_t Length) const;

  // The opener lock of the exclusive-open protocol (see above).
  TLockResult LockOpener(bool Exclusive) { return Lock(kOpenerLockOffset, 1, Exclusive); }

  int Handle() const { return FHandle; }
  // errno of the last failed system call.
  int LastError() const { return FLastError; }

private:
  struct Range {
    uint64_t Offset;
    uint64_t Length;
  };
  int FHandle;
  int FLastError = 0;
  std::vector<Range> FHeld;
};

}  // namespace quire
