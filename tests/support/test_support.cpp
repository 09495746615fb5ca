/*
 * Gives tests their build-set directories, temporary folders, file helpers and ways to run tools
 * and child processes. CorpusDir returns an empty path when its folder is missing or cannot be
 * resolved, so callers can test for that.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quire::test {

namespace fs = std::filesystem;

fs::path CorpusDir() {
  fs::path p = QUIRE_CORPUS_DIR;
  std::error_code ec;
  if (fs::is_directory(p, ec)) return fs::canonical(p, ec);
  return {};
}

fs::path ToolsDir() { return QUIRE_TOOLS_DIR; }

fs::path CrashShim() { return QUIRE_CRASH_SHIM; }

fs::path SourceDir() { return QUIRE_SOURCE_DIR; }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "quire-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  if (out) *out = std::move(text);
  // Returns -1 when popen fails or the command ends by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolResult RunTool(const std::string& tool, const std::string& args, bool mergeStderr) {
  ToolResult r;
  // Only the tool path is quoted; callers must quote args themselves.
  std::string cmd = ShellQuote((ToolsDir() / tool).string()) + " " + args;
  cmd += mergeStderr ? " 2>&1" : " 2>/dev/null";
  r.status = RunCommand(cmd, &r.out);
  return r;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    // A \r before each \n is dropped, and a final \n adds no empty line.
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Example: it's becomes 'it'\''s', which closes the quote, adds an escaped quote and reopens.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

pid_t SpawnProcess(const std::function<int()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = Body();
    } catch (...) {
    }
    // _exit skips the child's destructors and atexit handlers, so copied objects such as a TempDir
    // are not removed by the child; a throwing Body exits with 99.
    _exit(code);
  }
  return pid;
}

int WaitProcess(pid_t Pid) {
  int status = 0;
  waitpid(Pid, &status, 0);
  // A signal adds 100 to the result, so a kill by signal 9 gives 109.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace quire::test
