/*
 * Checks the host queries against what the process can find out for itself: the host name from
 * gethostname and the executable's path from /proc/self/exe. It also checks that the temporary
 * directory, the user name and Sleep give usable results.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quire {
namespace {

TEST(SystemInfo, ComputerNameIsTheHostNameCutTo15) {
  char buf[256] = {};
  ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
  std::string host(buf);
  // A host name longer than 15 characters is cut to its first 15; a shorter one comes back whole.
  EXPECT_EQ(ComputerName(), host.substr(0, 15));
  EXPECT_LE(ComputerName().size(), 15u);
}

TEST(SystemInfo, ExecutableDirectoryHoldsThisTest) {
  std::string dir = ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.front(), '/');
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  // The directory ends with '/', so appending the file name gives the executable's full path.
  EXPECT_TRUE(std::filesystem::equivalent(dir + self.filename().string(), self));
  EXPECT_EQ(dir, self.parent_path().string() + "/");
}

TEST(SystemInfo, TempDirectoryEndsWithSlashAndExists) {
  std::string t = TempDirectory();
  EXPECT_EQ(t.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(t));
}

TEST(SystemInfo, UserNameIsKnown) { EXPECT_FALSE(UserName().empty()); }

TEST(SystemInfo, SleepReturns) {
  Sleep(0);
  Sleep(2);
}

}  // namespace
}  // namespace quire
