/*
 * Implements the stream classes. TStream builds whole transfers, size and copying only on the
 * virtual Read, Write and Seek, so each subclass supplies just those primitives plus SetSize.
 * TFileStream maps them onto a POSIX descriptor, retries calls interrupted by signals and records
 * errno in FLastError. TMemoryStream keeps its bytes in a vector with its own position, which may
 * lie past the end until a write fills the gap with zeros.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
  // The position is saved and restored, so measuring leaves the stream where it was.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("Stream read error");
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // Read may move fewer bytes than asked, so the loop continues; 0 (end) or -1 (error) before
    // Count is reached is a failure.
    int64_t n = Read(p + done, Count - done);
    if (n <= 0) throw EStreamError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("Stream write error");
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Write(p + done, Count - done);
    if (n <= 0) throw EStreamError("Stream write error");
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 means the whole source: it is rewound and its size becomes the count.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The buffer is at most 64 KiB and never empty; for Count 150000 the chunks are 65536, 65536 and
  // 18928 bytes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), 65536)));
  int64_t left = Count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode, uint32_t Rights)
    : FFileName(FileName) {
  int flags = O_CLOEXEC;
  // fmCreate is matched as a whole value; any other mode uses only its low two bits, so the share
  // flags in higher bits change nothing and access value 3 opens read-only.
  bool create = Mode == fmCreate;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  int fd;
  do {
    fd = ::open(FileName.c_str(), flags, static_cast<mode_t>(Rights));
  } while (fd < 0 && errno == EINTR);
  // errno is captured before fstat or close can overwrite it.
  int err = errno;
  if (fd >= 0) {
    struct stat st;
    // A directory can be opened read-only, so it is rejected here and reported as EISDIR.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      err = EISDIR;
    }
  }
  if (fd < 0) {
    throw EFOpenError(Format(create ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s",
                             {FileName, std::strerror(err)}));
  }
  FHandle = fd;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  FLastError = 0;
  while (done < Count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      // Bytes already moved are reported rather than lost; -1 appears only when nothing was
      // transferred.
      return done > 0 ? done : -1;
    }
    // End of file ends the loop with a short count, which ReadBuffer then treats as an error.
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  FLastError = 0;
  while (done < Count) {
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      return done > 0 ? done : -1;
    }
    // A write that accepts no bytes returns a short count instead of looping forever.
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) {
    FLastError = errno;
    throw EStreamError(Format("Seek error on \"%s\". %s", {FFileName, std::strerror(FLastError)}));
  }
  FLastError = 0;
  return static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
  struct stat st;
  // If fstat fails, the size is measured by seeking.
  if (fstat(FHandle, &st) != 0) return TStream::Size();
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
  int64_t pos = Seek(0, soCurrent);
  int r;
  do {
    r = ::ftruncate(FHandle, static_cast<off_t>(NewSize));
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw EStreamError(Format("Cannot set the size of \"%s\". %s", {FFileName, std::strerror(errno)}));
  // ftruncate leaves the file offset alone, so a position beyond the new end is moved back to it.
  if (pos > NewSize) Seek(NewSize, soBeginning);
}

// ---------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t size = Size();
  if (Count <= 0 || FPosition >= size) return 0;
  // At most the bytes between the position and the end are copied; a position at or past the end
  // yields 0.
  int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end = FPosition + Count;
  // Growing the vector zero-fills any gap left by a seek past the end.
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
  int64_t pos = base + Offset;
  if (pos < 0) throw EStreamError("Seek before the beginning of a memory stream");
  FPosition = pos;
  return pos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid memory stream size");
  FData.resize(static_cast<size_t>(NewSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // shrink_to_fit also releases the capacity, not just the contents.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  int64_t size = Source.Size();
  // The data is read into a separate vector first, so a failed read leaves the current contents
  // untouched.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) Source.ReadBuffer(data.data(), size);
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

void TMemoryStream::SaveToStream(TStream& Dest) {
  // Writes at Dest's current position; an empty stream writes nothing.
  if (!FData.empty()) Dest.WriteBuffer(FData.data(), Size());
}

}  // namespace quire
