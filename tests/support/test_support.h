// Helpers shared by the tests: where the corpus and the built tools are, and
// a scratch directory that removes itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quire::test {

// The shared corpus of tables written by other programs, or an empty path
// when it is absent (tests that need it then GTEST_SKIP()).
std::filesystem::path CorpusDir();

// Directory of the built command-line tools.
std::filesystem::path ToolsDir();

// The preload library that kills a process at its Nth file-changing call
// (support/crash_shim/crash_at_call.c: QUIRE_CRASH_AT, QUIRE_CRASH_COUNT_FILE).
std::filesystem::path CrashShim();
// The project's source directory.
std::filesystem::path SourceDir();

// A fresh directory under the system temp directory, removed with its
// contents when the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
  std::filesystem::path FPath;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Runs a shell command, returns its exit status and fills out with its
// standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);

// The outcome of running one of the built command-line tools.
struct ToolResult {
  int status;
  std::string out;
};

// Runs ToolsDir()/tool with args (already shell-quoted as needed); standard
// error is merged into out when asked, else dropped.
ToolResult RunTool(const std::string& tool, const std::string& args, bool mergeStderr = false);

// The lines of a text, without their CR LF or LF endings.
std::vector<std::string> SplitLines(const std::string& text);

// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// Forks a child running Body; the child exits with Body's result (99 on an
// exception).
pid_t SpawnProcess(const std::function<int()>& Body);
// Waits for the child: its exit status, or 100 + the signal that ended it.
int WaitProcess(pid_t Pid);

}  // namespace quire::test
