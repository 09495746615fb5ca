/*
 * Queries the host name, the effective user, the executable's directory and the temporary
 * directory, and sleeps, each with a fallback when the system call fails.
 */
#include "platform/system_info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace quire {

namespace {

std::string WithTrailingSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

}  // namespace

std::string ComputerName() {
  // The buffer is zeroed and one byte is withheld from gethostname, so the name stays terminated
  // even when truncated.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  if (name.size() > 15) name.resize(15);
  return name;
}

std::string UserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when there is no limit, so a fixed size is used instead.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
    return result->pw_name;
  // The environment is consulted only when the password database has no entry; empty variables are
  // ignored.
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return {};
}

std::string ExecutableDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) {
    // readlink does not terminate its result, so the returned length bounds the string.
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  if (char* cwd = getcwd(nullptr, 0)) {
    std::string dir(cwd);
    std::free(cwd);
    return WithTrailingSlash(dir);
  }
  return "./";
}

std::string TempDirectory() {
  const char* t = std::getenv("TMPDIR");
  return WithTrailingSlash(t && *t ? t : "/tmp");
}

void Sleep(unsigned Milliseconds) {
  if (Milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec req;
  req.tv_sec = Milliseconds / 1000;
  req.tv_nsec = static_cast<long>(Milliseconds % 1000) * 1000000L;
  // nanosleep writes the unslept time back into req, so a retry after a signal sleeps only the
  // rest; 1500 ms is 1 s plus 500000000 ns.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace quire
