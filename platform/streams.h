// Byte streams: the abstract stream, a file stream over a POSIX descriptor
// and a growable memory stream.
//
// All positions and sizes are 64-bit.  Read and Write transfer as much as they
// can and return the number of bytes moved (a file stream returns -1 when the
// operating system reports an error); ReadBuffer and WriteBuffer insist on the
// whole transfer and raise EStreamError otherwise.
//
// None of these classes is thread-safe; one thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quire {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Open modes of TFileStream.  The access part (low two bits) is one of
// fmOpenRead, fmOpenWrite, fmOpenReadWrite; fmCreate creates or empties the
// file and opens it for reading and writing.  The share flags are accepted
// for compatibility but have no effect: POSIX has no share modes, callers that
// need "no other opener" use the locks of platform/file_lock.h.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to Count bytes at the current position; returns the number read
  // (0 at the end), or -1 on an error of the underlying device.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes at the current position, extending the stream;
  // returns the number written, or -1 on an error of the underlying device.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position and returns the new one.  Positions before 0 raise
  // EStreamError; positions past the end are allowed (a later write fills the
  // gap with zeros).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
  // The size; the default finds it by seeking to the end and back.
  virtual int64_t Size();
  // Truncates or extends (with zeros) the stream; the position is kept,
  // or moved back to the new end when it lay beyond it.
  virtual void SetSize(int64_t NewSize) = 0;

  // Whole transfers: EStreamError "Stream read error" / "Stream write error"
  // when fewer than Count bytes could be moved.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // Copies Count bytes from Source's current position (Count 0: the whole of
  // Source from its beginning); returns the number of bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over an open file.  The stream owns its descriptor and closes it.
class TFileStream : public TStream {
public:
  // Opens FileName in Mode (see the fm constants).  Raises EFOpenError when
  // the file cannot be opened or created (a missing file included), with the
  // system's reason in the text.  Rights are the permission bits of a file
  // created by fmCreate.
  TFileStream(const std::string& FileName, uint16_t Mode, uint32_t Rights = 0666);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // Raises EStreamError when the system refuses.
  void SetSize(int64_t NewSize) override;

  // The POSIX descriptor, valid for the stream's lifetime (byte-range locks
  // are taken on it).
  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }
  // The errno of the last failed Read, Write or Seek (0 after a success).
  int LastError() const { return FLastError; }

private:
  int FHandle = -1;
  std::string FFileName;
  int FLastError = 0;
};

// A stream held in memory, grown as it is written.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  // The contents; valid until the next change of size.
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  // Empties the stream and moves to position 0.
  void Clear();

  // Replace the contents with a whole file or the whole of a stream (from its
  // beginning), position 0.  Raise EFOpenError / EStreamError on failure.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Source);
  // Write the whole contents to a new file or to a stream at its position.
  void SaveToFile(const std::string& FileName);
  void SaveToStream(TStream& Dest);

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

}  // namespace quire
