/*
 * Checks that Format fills %s, %d and %x in order, with %x in upper-case hex and %% as one percent
 * sign, and leaves argument-less placeholders or a trailing lone percent as written.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(FormatTest, FillsPlaceholdersInOrder) {
  struct Case {
    std::string fmt;
    std::string want;
  };
  EXPECT_EQ(Format("Open: file not found: \"%s\".", {"/x/test.dbf"}), "Open: file not found: \"/x/test.dbf\".");
  EXPECT_EQ(Format("Record=%d Key='%s'.", {7, "ABC"}), "Record=7 Key='ABC'.");
  EXPECT_EQ(Format("type %x", {255}), "type FF");
  EXPECT_EQ(Format("100%%"), "100%");
}

TEST(FormatTest, MissingArgumentsAreLeftAsWritten) {
  EXPECT_EQ(Format("a %s b %d"), "a %s b %d");
  EXPECT_EQ(Format("end %"), "end %");
}

}  // namespace
}  // namespace quire
