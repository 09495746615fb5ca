/*
 * Implements the file transport and the path helpers it relies on. Reading opens the resolved path
 * directly. Writing runs GetStream, FreeStream and CloseFilter in that order, sharing FTarget and
 * FTempName. GetStream creates the temporary file and FreeStream commits it by rename, clearing
 * FTempName; CloseFilter or the destructor delete any temporary file still recorded.
 */
#include "report/rpt_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "engine/table/dbf_common.h"
#include "platform/exceptions.h"

namespace quire {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Reason(int err) { return std::strerror(err); }

// Creates a new empty file next to Target, exclusively; returns its name.
std::string CreateTempBeside(const std::string& Target) {
  // Seeded once per process. Each name is the target plus ".~" and six characters from the
  // 62-character alphabet; sizeof minus one skips the terminating NUL.
  static std::mt19937_64 rng{std::random_device{}()};
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  int lastErr = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = Target + ".~";
    for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
    // O_EXCL fails instead of reusing an existing file. Only EEXIST leads to another of the 100
    // attempts; any other error ends the loop.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    lastErr = errno;
    if (lastErr != EEXIST) break;
  }
  throw EFOpenError("Cannot create file " + Quoted(Target) + ". " + Reason(lastErr));
}

}  // namespace

std::string RptExtractFilePath(const std::string& Path) {
  for (size_t i = Path.size(); i > 0; --i)
    if (IsDelimiter(Path[i - 1]) || (i == 2 && Path[1] == ':')) return Path.substr(0, i);
  return std::string();
}

std::string RptExtractFileName(const std::string& Path) { return Path.substr(RptExtractFilePath(Path).size()); }

bool RptFileExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------

void TRptCustomIOTransport::AssignShared(const TRptCustomIOTransport& Source) {
  FFilterAccess = Source.FFilterAccess;
  FFileName = Source.FFileName;
  FBasePath = Source.FBasePath;
}

std::string TRptCustomIOTransport::FullPath(const std::string& FileName) const {
  std::string name = FileName.empty() ? FFileName : FileName;
  // A name with a directory part of its own is taken as it is.
  if (name.empty() || !RptExtractFilePath(name).empty() || FBasePath.empty()) return name;
  // With BasePath "tpl", the name "x.qrt" becomes "tpl/x.qrt"; a base already ending in a
  // delimiter gets none added.
  std::string base = FBasePath;
  if (!IsDelimiter(base.back())) base += '/';
  return base + name;
}

// ---------------------------------------------------------------------------

TRptIOTransportFile::~TRptIOTransportFile() {
  // A transport dropped in the middle of a write leaves no temporary file.
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

std::unique_ptr<TRptCustomIOTransport> TRptIOTransportFile::CreateCopy() const {
  auto copy = std::make_unique<TRptIOTransportFile>();
  copy->AssignShared(*this);
  return copy;
}

std::unique_ptr<TStream> TRptIOTransportFile::GetStream(const std::string& FileName) {
  std::string path = FullPath(FileName);
  if (FilterAccess() == faRead) return std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  if (path.empty()) throw EFOpenError("Cannot create file \"\". No file name");
  if (!FTempName.empty()) throw EStreamError("A template is already being written to " + Quoted(FTarget));
  FTarget = path;
  FTempName = CreateTempBeside(path);
  // If the stream cannot be opened, the new temporary file is removed here, because once FTempName
  // is cleared CloseFilter would no longer find it.
  try {
    return std::make_unique<TFileStream>(FTempName, fmOpenReadWrite);
  } catch (...) {
    ::unlink(FTempName.c_str());
    FTempName.clear();
    throw;
  }
}

void TRptIOTransportFile::FreeStream(std::unique_ptr<TStream> Stream) {
  if (FilterAccess() != faWrite || FTempName.empty()) {
    Stream.reset();
    return;
  }
  auto* file = dynamic_cast<TFileStream*>(Stream.get());
  if (file != nullptr) {
    // The data is synced before the rename, so the new contents are on disk before they replace
    // the target.
    if (::fsync(file->Handle()) != 0) throw EStreamError("Stream write error: " + Reason(errno));
    // Keep the permission bits of the template being replaced.
    struct stat st;
    // Without an existing target, stat fails and the temporary file keeps its creation mode.
    if (::stat(FTarget.c_str(), &st) == 0 && ::fchmod(file->Handle(), st.st_mode & 07777) != 0)
      throw EStreamError("Cannot set the permissions of " + Quoted(FTempName) + ": " + Reason(errno));
  }
  // The stream is closed before the rename. A throw above leaves FTempName set, so CloseFilter
  // deletes the temporary file and the target is untouched.
  Stream.reset();
  if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
    throw EStreamError("Cannot rename " + Quoted(FTempName) + " to " + Quoted(FTarget) + ": " + Reason(errno));
  // Cleared right after the rename so that CloseFilter and the destructor cannot delete what is
  // now the target.
  FTempName.clear();
  // Make the rename itself durable.
  std::string dir = RptExtractFilePath(FTarget);
  // Best effort: a directory that cannot be opened or synced raises nothing.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void TRptIOTransportFile::CloseFilter() {
  if (FTempName.empty()) return;
  // Moved out, and the moved-from string cleared, before unlinking, so a failed delete is not
  // retried by the destructor. A file already gone counts as deleted.
  std::string name = std::move(FTempName);
  FTempName.clear();
  if (::unlink(name.c_str()) != 0 && errno != ENOENT)
    throw EStreamError("Cannot delete " + Quoted(name) + ": " + Reason(errno));
}

}  // namespace quire
