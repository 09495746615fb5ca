// Transports: what connects a template file (or another store) to the
// report's stream load and save (TRptReport::ProcessIOTransport).
//
// A transport is used for one operation:
//   OpenFilter              prepare; false refuses the operation
//   GetStream(FileName)     the stream to read or write, or null
//   DoFilterProcessStream   true when the transport handled the stream
//                           itself (the report then neither loads nor saves)
//   FreeStream(Stream)      the operation on the stream succeeded: finish it
//   CloseFilter             always called last, also after an error
//
// TRptIOTransportFile is the transport for plain files.  Reading opens the
// file read-only.  Writing never touches the target until the template is
// complete: the stream is a new temporary file in the target's directory
// ("<name>.~XXXXXX", created exclusively); FreeStream flushes it to disk,
// gives it the target's permission bits and renames it over the target.
// When anything fails before that, CloseFilter deletes the temporary file
// and the target keeps its old contents.  Every delete and rename is
// checked: a failure raises EStreamError ("Cannot rename "<tmp>" to
// "<target>": <reason>", "Cannot delete "<tmp>": <reason>").
//
// Not thread-safe; a transport is used by one report at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/streams.h"

namespace quire {

class TRptReport;

enum TRptFilterAccess : uint8_t { faRead, faWrite };

class TRptCustomIOTransport {
public:
  TRptCustomIOTransport() = default;
  virtual ~TRptCustomIOTransport() = default;
  TRptCustomIOTransport(const TRptCustomIOTransport&) = delete;
  TRptCustomIOTransport& operator=(const TRptCustomIOTransport&) = delete;

  // A new transport of the same class with the shared properties
  // (file name, base path, access) of this one.
  virtual std::unique_ptr<TRptCustomIOTransport> CreateCopy() const = 0;

  virtual bool OpenFilter() { return true; }
  virtual std::unique_ptr<TStream> GetStream(const std::string& FileName) = 0;
  virtual bool DoFilterProcessStream(TStream& Stream, TRptReport* Report) { return false; }
  virtual void FreeStream(std::unique_ptr<TStream> Stream) { Stream.reset(); }
  virtual void CloseFilter() {}

  TRptFilterAccess FilterAccess() const { return FFilterAccess; }
  void SetFilterAccess(TRptFilterAccess Value) { FFilterAccess = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // The directory relative file names are taken from (with or without a
  // trailing '/'); empty: the working directory.
  const std::string& BasePath() const { return FBasePath; }
  void SetBasePath(const std::string& Value) { FBasePath = Value; }
  TRptReport* Report() const { return FReport; }
  void SetReport(TRptReport* Value) { FReport = Value; }

protected:
  void AssignShared(const TRptCustomIOTransport& Source);
  // FileName (or this transport's FileName when empty), prefixed with
  // BasePath when it is a bare name without a directory part.
  std::string FullPath(const std::string& FileName) const;

private:
  TRptFilterAccess FFilterAccess = faRead;
  std::string FFileName;
  std::string FBasePath;
  TRptReport* FReport = nullptr;
};

class TRptIOTransportFile : public TRptCustomIOTransport {
public:
  TRptIOTransportFile() = default;
  ~TRptIOTransportFile() override;

  std::unique_ptr<TRptCustomIOTransport> CreateCopy() const override;
  std::unique_ptr<TStream> GetStream(const std::string& FileName) override;
  // For writing: commits the temporary file (see the head comment).
  void FreeStream(std::unique_ptr<TStream> Stream) override;
  // Deletes a temporary file that was not committed.
  void CloseFilter() override;

  // The temporary file of a write in progress, else empty.
  const std::string& TempFileName() const { return FTempName; }

private:
  std::string FTarget;
  std::string FTempName;
};

// The directory part of a path including its trailing delimiter ('/' or
// '\'; "" when there is none), and the name part.
std::string RptExtractFilePath(const std::string& Path);
std::string RptExtractFileName(const std::string& Path);
// A regular file (or a link to one) exists under Path.
bool RptFileExists(const std::string& Path);

}  // namespace quire
