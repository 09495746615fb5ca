/*
 * Tests TLCIDList, a list of locale identifiers. Enumerate clears the list and refills it with the
 * locales of the language drivers' table; the result must be sorted, free of duplicates, unchanged
 * when it is repeated and equal to what LCIDList() gives. AddLocaleText parses hexadecimal text
 * into one 32-bit entry, or adds nothing when the text is rejected.
 */
#include "engine/index/lcid_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quire {
namespace {

TEST(LCIDListTest, EnumerateListsTheDriversLocalesOnceEach) {
  TLCIDList L;
  // A value outside the table, added first, shows whether Enumerate clears what the list held
  // before.
  L.Add(0xDEAD);
  L.Enumerate();
  ASSERT_GT(L.Count(), 50);
  EXPECT_EQ(L.IndexOf(0xDEAD), -1);  // cleared first
  // Locales of the language drivers' table.
  for (uint32_t Id : {0x0409u, 0x0407u, 0x040Cu, 0x0411u, 0x0419u, 0x041Fu, 0x0804u, 0x0C0Cu})
    EXPECT_GE(L.IndexOf(Id), 0) << std::hex << Id;
  EXPECT_TRUE(std::is_sorted(L.Items().begin(), L.Items().end()));
  // Combined with the sort check, finding no equal neighbours means no duplicates.
  EXPECT_EQ(std::adjacent_find(L.Items().begin(), L.Items().end()), L.Items().end());
  const int Count = L.Count();
  // A second Enumerate must not append to the first one's entries.
  L.Enumerate();
  EXPECT_EQ(L.Count(), Count);
  EXPECT_EQ(LCIDList().Items(), L.Items());
}

TEST(LCIDListTest, LocaleTextIsHexadecimal) {
  struct Case {
    const char* Text;
    bool Ok;
    uint32_t Value;
  };
  // Accepts an optional 0x prefix and up to 32 bits. Rejects text that overflows, is empty, is a
  // bare prefix, or contains a space, a sign or a non-hex digit.
  const Case Cases[] = {
      {"0407", true, 0x0407},     {"0c0c", true, 0x0C0C},     {"0x21004", true, 0x21004},
      {"FFFFFFFF", true, 0xFFFFFFFF}, {"100000000", false, 0}, {"", false, 0},
      {"0x", false, 0},           {"04 07", false, 0},        {"-407", false, 0},
      {"040G", false, 0},
  };
  for (const Case& C : Cases) {
    TLCIDList L;
    EXPECT_EQ(L.AddLocaleText(C.Text), C.Ok) << C.Text;
    ASSERT_EQ(L.Count(), C.Ok ? 1 : 0) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(L[0], C.Value) << C.Text;
    }
  }
}

}  // namespace
}  // namespace quire
