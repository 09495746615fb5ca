#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

[[noreturn]] void RaiseOpenError(const std::string& Path, bool Create, int Err) {
  throw EFOpenError(
      Format(Create ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s", {Path, std::strerror(Err)}));
}

// A file of the operating system.  A read-only handle takes its locks on a
// second descriptor open for writing when the file permits one (write locks
// need it), else its locks are shared.
class TRealFileHandle final : public TFileHandle {
public:
  TRealFileHandle(std::string Name, int Fd, int LockFd)
      : FName(std::move(Name)), FFd(Fd), FLockFd(LockFd), FLocks(LockFd >= 0 ? LockFd : Fd) {}
  ~TRealFileHandle() override {
    if (FLockFd >= 0) ::close(FLockFd);
    ::close(FFd);
  }

  int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count) override {
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::pread(FFd, p + done, static_cast<size_t>(Count - done), static_cast<off_t>(Offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        FLastError = errno;
        return -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  int64_t WriteAt(int64_t Offset, const void* Buffer, int64_t Count) override {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::pwrite(FFd, p + done, static_cast<size_t>(Count - done), static_cast<off_t>(Offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        FLastError = errno;
        return done > 0 ? done : -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  int64_t Size() override {
    // Only the size is asked for: a query of the file's times (as fstat
    // makes) has the kernel give the next write a fine-grained time stamp,
    // which dirties the inode at every write of a writer that asks the size
    // between its writes (a shared appender).
    struct statx stx;
    if (::statx(FFd, "", AT_EMPTY_PATH, STATX_SIZE, &stx) == 0 && (stx.stx_mask & STATX_SIZE))
      return static_cast<int64_t>(stx.stx_size);
    // A kernel or sandbox without statx.
    struct stat st;
    if (::fstat(FFd, &st) != 0) {
      FLastError = errno;
      return -1;
    }
    return static_cast<int64_t>(st.st_size);
  }

  bool Truncate(int64_t NewSize) override {
    int r;
    do {
      r = ::ftruncate(FFd, static_cast<off_t>(NewSize));
    } while (r != 0 && errno == EINTR);
    if (r != 0) FLastError = errno;
    return r == 0;
  }

  bool Sync() override {
    if (::fsync(FFd) == 0) return true;
    FLastError = errno;
    return false;
  }

  TLockResult Lock(uint64_t Offset, uint64_t Length, bool Exclusive) override {
    TLockResult r = FLocks.Lock(Offset, Length, Exclusive && !SharedLocksOnly());
    if (r != lrLocked) FLastError = FLocks.LastError();
    return r;
  }
  bool Unlock(uint64_t Offset, uint64_t Length) override { return FLocks.Unlock(Offset, Length); }
  bool UnlockPair(uint64_t Offset1, uint64_t Length1, uint64_t Offset2, uint64_t Length2) override {
    return FLocks.UnlockPair(Offset1, Length1, Offset2, Length2);
  }
  bool SharedLocksOnly() const override { return FSharedLocksOnly; }
  void SetSharedLocksOnly(bool Value) { FSharedLocksOnly = Value; }

  int LastError() const override { return FLastError; }
  const std::string& FileName() const override { return FName; }

private:
  std::string FName;
  int FFd;
  int FLockFd;
  TByteRangeLocks FLocks;
  bool FSharedLocksOnly = false;
  int FLastError = 0;
};

class TRealFileSystem final : public TFileSystem {
public:
  std::unique_ptr<TFileHandle> Open(const std::string& Path, TFileAccess Access, bool Create) override {
    const bool write = Access == acReadWrite;
    int flags = write ? O_RDWR : O_RDONLY;
    if (Create && write) flags |= O_CREAT;
    int fd = OpenRetrying(Path.c_str(), flags);
    if (fd < 0) RaiseOpenError(Path, Create && write, errno);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      RaiseOpenError(Path, false, EISDIR);
    }
    int lockFd = -1;
    if (!write) lockFd = OpenRetrying(Path.c_str(), O_RDWR);
    auto handle = std::make_unique<TRealFileHandle>(Path, fd, lockFd);
    handle->SetSharedLocksOnly(!write && lockFd < 0);
    return handle;
  }

  std::unique_ptr<TFileHandle> CreateNew(const std::string& Path) override {
    int fd = OpenRetrying(Path.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
      FLastError = errno;
      if (FLastError == EEXIST) return nullptr;
      RaiseOpenError(Path, true, FLastError);
    }
    return std::make_unique<TRealFileHandle>(Path, fd, -1);
  }

  bool Exists(const std::string& Path) override {
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0;
  }

  bool Remove(const std::string& Path) override {
    if (::unlink(Path.c_str()) == 0) return true;
    FLastError = errno;
    return false;
  }

  bool RenameNoReplace(const std::string& From, const std::string& To) override {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
    FLastError = errno;
    if (FLastError != EINVAL && FLastError != ENOSYS) return false;
    // A file system without the flag: a hard link fails when To exists, and
    // the old name goes only once the new one is there.
    if (::link(From.c_str(), To.c_str()) != 0) {
      FLastError = errno;
      return false;
    }
    ::unlink(From.c_str());
    return true;
  }

  int LastError() const override { return FLastError; }

private:
  int FLastError = 0;
};

}  // namespace

TFileSystem& RealFileSystem() {
  static TRealFileSystem* instance = new TRealFileSystem();  // lives as long as the process
  return *instance;
}

}  // namespace quire
