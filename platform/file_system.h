// The file-and-lock seam: every file the engine's paged files open, every
// byte-range lock they take and every file they create, remove or rename
// goes through a TFileSystem.  The real one (RealFileSystem) talks to the
// operating system; tests put doubles in its place that fail chosen calls
// or lose what was not synced at a chosen moment (tests/support/).
//
// Contracts every implementation keeps:
//
//  * ReadAt and WriteAt are positional; they return the bytes moved (fewer
//    than asked: the end of the file for a read, a short write for a write)
//    or -1 with LastError set.  A short write is not a failure by itself;
//    the caller writes the rest or gives up.
//  * Truncate sets the size (a longer size extends with zeros); Sync makes
//    everything written so far durable.  Both return false with LastError.
//  * Locks follow platform/file_lock.h: they belong to one handle, conflict
//    between handles exactly as between processes, are not re-entrant, may
//    lie far beyond the end of the file, and are released with the handle.
//    A read-only handle still takes exclusive locks where the file's
//    permissions allow a writable descriptor for them; otherwise its locks
//    are shared.
//  * Open raises EFOpenError (with the system's reason) when the file
//    cannot be opened or created.  A handle never outlives its file system.
//
// Not thread-safe; one thread uses a file system and its handles at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace quire {

enum TFileAccess {
  acRead,       // reading only
  acReadWrite,  // reading and writing
};

class TFileHandle {
public:
  virtual ~TFileHandle() = default;

  virtual int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count) = 0;
  virtual int64_t WriteAt(int64_t Offset, const void* Buffer, int64_t Count) = 0;
  // The size, or -1 with LastError.
  virtual int64_t Size() = 0;
  virtual bool Truncate(int64_t NewSize) = 0;
  virtual bool Sync() = 0;

  // One attempt, never waits (see the unit comment).
  virtual TLockResult Lock(uint64_t Offset, uint64_t Length, bool Exclusive) = 0;
  // Releases a range exactly as locked; false when no such range is held.
  virtual bool Unlock(uint64_t Offset, uint64_t Length) = 0;
  // Releases two ranges each exactly as locked, in one system call where
  // the handle can (platform/file_lock.h); false when either is not held.
  virtual bool UnlockPair(uint64_t Offset1, uint64_t Length1, uint64_t Offset2, uint64_t Length2) {
    const bool first = Unlock(Offset1, Length1);
    return Unlock(Offset2, Length2) && first;
  }
  // Whether the handle's locks are shared only (a read-only file without a
  // writable descriptor for locks).
  virtual bool SharedLocksOnly() const = 0;

  // errno of the last failed call.
  virtual int LastError() const = 0;
  virtual const std::string& FileName() const = 0;
};

class TFileSystem {
public:
  virtual ~TFileSystem() = default;

  // Opens Path.  Create: an existing file is opened as it is (never
  // emptied), a missing one is created empty (acReadWrite only).  Raises
  // EFOpenError when the system refuses (a missing file without Create
  // included).
  virtual std::unique_ptr<TFileHandle> Open(const std::string& Path, TFileAccess Access, bool Create) = 0;
  // Creates Path, which must not exist, and opens it for reading and
  // writing.  Null with LastError EEXIST when it exists (no existing file
  // is ever touched); EFOpenError for any other refusal.
  virtual std::unique_ptr<TFileHandle> CreateNew(const std::string& Path) = 0;
  virtual bool Exists(const std::string& Path) = 0;
  // Removes a file; false with LastError when it cannot.
  virtual bool Remove(const std::string& Path) = 0;
  // Gives file From the name To, unless To exists (then false with LastError
  // EEXIST and nothing changes).  Atomic: no moment exists without either
  // name, and an existing To is never replaced.
  virtual bool RenameNoReplace(const std::string& From, const std::string& To) = 0;
  virtual int LastError() const = 0;
};

// The operating system's files (POSIX descriptors, Linux OFD locks).  One
// instance for the process; it lives as long as the process.
TFileSystem& RealFileSystem();

}  // namespace quire
