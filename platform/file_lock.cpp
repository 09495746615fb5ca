/*
 * Keeps track of the byte ranges this object has locked on one file handle, using non-blocking
 * open file description locks set through fcntl. Each granted range is recorded in FHeld, and
 * Unlock, UnlockPair and IsHeld act only on a range whose offset and length exactly match a
 * recorded one. Lock refuses any range that overlaps one already held here. Every range is clipped
 * to the largest off_t before a system call, and fcntl failures are kept in FLastError.
 */
#include "platform/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace quire {

namespace {

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

// Ranges must fit in off_t; a range reaching past the largest offset is cut
// there (nothing can be stored beyond it anyway).
bool ClipRange(uint64_t Offset, uint64_t& Length) {
  // Example: an offset 10 below the limit with length 100 is cut to length 10; an offset at or
  // past the limit is refused.
  if (Offset >= kMaxOffset) return false;
  Length = std::min(Length, kMaxOffset - Offset);
  return Length > 0;
}

int SetLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for OFD locks
  int r;
  do {
    // F_OFD_SETLK does not wait on a conflicting lock; a call interrupted by a signal is retried.
    r = fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

}  // namespace

TLockResult TByteRangeLocks::Lock(uint64_t Offset, uint64_t Length, bool Exclusive) {
  // Zero length succeeds without a system call, since fcntl treats an l_len of 0 as reaching to
  // end of file.
  if (Length == 0) return lrLocked;
  if (!ClipRange(Offset, Length)) {
    FLastError = EINVAL;
    return lrError;
  }
  // Ranges are half-open: held [0,10) and a request starting at 10 do not overlap.
  for (const Range& r : FHeld)
    if (Offset < r.Offset + r.Length && r.Offset < Offset + Length) return lrViolation;
  int err = SetLock(FHandle, Exclusive ? F_WRLCK : F_RDLCK, Offset, Length);
  if (err == 0) {
    FHeld.push_back({Offset, Length});
    return lrLocked;
  }
  FLastError = err;
  // EAGAIN or EACCES means another holder conflicts, reported as a violation rather than an error.
  return err == EAGAIN || err == EACCES ? lrViolation : lrError;
}

bool TByteRangeLocks::UnlockPair(uint64_t Offset1, uint64_t Length1, uint64_t Offset2, uint64_t Length2) {
  if (Length1 == 0) return Unlock(Offset2, Length2);
  if (Length2 == 0) return Unlock(Offset1, Length1);
  if (!ClipRange(Offset1, Length1) || !ClipRange(Offset2, Length2)) return false;
  auto held = [&](uint64_t o, uint64_t l) {
    return std::find_if(FHeld.begin(), FHeld.end(), [&](const Range& r) { return r.Offset == o && r.Length == l; });
  };
  if (held(Offset1, Length1) == FHeld.end() || held(Offset2, Length2) == FHeld.end()) return false;
  // The span from the first range's start to the second's end; the bytes
  // between them are released too, which is harmless only when this object
  // holds none of them.
  const uint64_t from = std::min(Offset1, Offset2);
  const uint64_t to = std::max(Offset1 + Length1, Offset2 + Length2);
  // A single unlock of the span would also release any other held range touching it, so in that
  // case each range is unlocked separately.
  bool alone = true;
  for (const Range& r : FHeld) {
    if ((r.Offset == Offset1 && r.Length == Length1) || (r.Offset == Offset2 && r.Length == Length2)) continue;
    if (r.Offset < to && from < r.Offset + r.Length) alone = false;
  }
  if (!alone) return Unlock(Offset1, Length1) && Unlock(Offset2, Length2);
  int err = SetLock(FHandle, F_UNLCK, from, to - from);
  if (err != 0) {
    FLastError = err;
    return false;
  }
  // Each range is looked up again because the first erase invalidates iterators.
  FHeld.erase(held(Offset1, Length1));
  FHeld.erase(held(Offset2, Length2));
  return true;
}

bool TByteRangeLocks::Unlock(uint64_t Offset, uint64_t Length) {
  if (Length == 0) return true;
  if (!ClipRange(Offset, Length)) return false;
  auto it = std::find_if(FHeld.begin(), FHeld.end(),
                         [&](const Range& r) { return r.Offset == Offset && r.Length == Length; });
  if (it == FHeld.end()) return false;
  int err = SetLock(FHandle, F_UNLCK, Offset, Length);
  if (err != 0) {
    FLastError = err;
    return false;
  }
  FHeld.erase(it);
  return true;
}

void TByteRangeLocks::UnlockAll() {
  // Unlock errors are ignored and the list is emptied regardless.
  for (const Range& r : FHeld) SetLock(FHandle, F_UNLCK, r.Offset, r.Length);
  FHeld.clear();
}

bool TByteRangeLocks::IsHeld(uint64_t Offset, uint64_t Length) const {
  if (!ClipRange(Offset, Length)) return false;
  return std::any_of(FHeld.begin(), FHeld.end(),
                     [&](const Range& r) { return r.Offset == Offset && r.Length == Length; });
}

}  // namespace quire
