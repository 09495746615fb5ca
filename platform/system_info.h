// Facts about the machine and the process, and sleeping.
#pragma once

#include <string>

namespace quire {

// The host name, cut to 15 characters (the length the engine's lock fields
// and the original platform allow).
std::string ComputerName();
// The name of the effective user; empty when the system cannot tell.
std::string UserName();
// Directory of the running executable, with a trailing "/" (from
// /proc/self/exe); the current directory when that cannot be read.
std::string ExecutableDirectory();
// The directory for temporary files ($TMPDIR, else /tmp), with a trailing "/".
std::string TempDirectory();
// Suspends the calling thread for at least Milliseconds (0 yields).
void Sleep(unsigned Milliseconds);

}  // namespace quire
