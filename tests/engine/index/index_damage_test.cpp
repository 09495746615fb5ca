// Damaged index files end in the corruption error in bounded time: bad
// geometry at open, page numbers outside the file, cycles, oversize counts,
// zero child pointers, keys out of order, truncation; and a byte-flip sweep
// over the header and first pages ends in an error or a sound read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key_forms.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/index_writer.h"
#include "support/test_support.h"

namespace quire {
namespace {

constexpr int kRecords = 120;

class IndexDamage : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<std::string> values;
    for (int i = 0; i < kRecords; ++i) values.push_back(std::to_string(i));
    test::WriteTestTable(Dir / "t.dbf", 'N', 10, values);
    Table.SetFileName((Dir / "t.dbf").string());
    Table.SetMode(pfReadOnly);
    Table.Open();
    test::TestIndexTag ndx{"T", "K", "", 'N', 8, 0, 4, 4, false, {}};
    test::TestIndexTag mdx{"T", "K", "", 'N', 12, 0, 4, 4, false, {}};
    for (int i = 0; i < kRecords; ++i) {
      ndx.Entries.push_back({test::DoubleKey(i), static_cast<uint32_t>(i + 1)});
      std::vector<uint8_t> k(12);
      ixkeys::EncodeBcdKey(int64_t(i), k.data());
      mdx.Entries.push_back({k, static_cast<uint32_t>(i + 1)});
    }
    test::WriteTestNdx(Dir / "good.ndx", ndx, 1);
    test::WriteTestMdx(Dir / "good.mdx", 2, {mdx});
    Ndx = test::ReadFileBytes(Dir / "good.ndx");
    Mdx = test::ReadFileBytes(Dir / "good.mdx");
  }

  // Opens Bytes as an index file and walks it both ways and seeks (with
  // ForwardOnly, only walks it forward); returns the error text, "" when
  // everything read soundly.
  std::string ReadAll(const std::vector<uint8_t>& Bytes, const std::string& Ext, bool ForwardOnly = false) {
    test::WriteFileBytes(Dir / ("bad" + Ext), Bytes);
    TIndexFile index(&Table);
    index.SetFileName((Dir / ("bad" + Ext)).string());
    try {
      index.Open();
      if (index.ForceClose()) return "force-closed";
      int steps = 0;
      index.First();
      while (index.Next())
        if (++steps > 10 * kRecords) return "unbounded walk";
      if (ForwardOnly) return "";
      index.Last();
      while (index.Prev())
        if (++steps > 20 * kRecords) return "unbounded walk";
      std::vector<uint8_t> key(static_cast<size_t>(index.KeyLen()));
      index.NumberToKey(77, key.data());
      index.SearchKey(key.data(), stEqual);
      index.SearchKey(key.data(), stGreater);
      return "";
    } catch (const EDbaseIndexError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      return e.what();
    } catch (const Exception& e) {
      return std::string("other: ") + e.what();
    }
  }

  uint32_t Root(const std::vector<uint8_t>& Bytes, bool IsMdx) {
    return IsMdx ? LoadLE32(Bytes.data() + 4 * 512) : LoadLE32(Bytes.data());
  }

  test::TempDir Dir;
  TDbaseFile Table;
  std::vector<uint8_t> Ndx, Mdx;
};

TEST_F(IndexDamage, GoodFilesReadSoundly) {
  EXPECT_EQ(ReadAll(Ndx, ".ndx"), "");
  EXPECT_EQ(ReadAll(Mdx, ".mdx"), "");
}

TEST_F(IndexDamage, BadGeometryIsRefusedAtOpen) {
  struct Case {
    const char* Name;
    bool IsMdx;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  const uint32_t tagHeader = 4 * 512;
  const std::vector<Case> cases{
      {"zero pages per block", true, [](auto& b) { StoreLE16(b.data() + 20, 0); }},
      {"block not 512 x pages", true, [](auto& b) { StoreLE16(b.data() + 22, 1000); }},
      {"48 tags", true, [](auto& b) { StoreLE16(b.data() + 28, 48); }},
      {"tag header beyond the file", true, [](auto& b) { StoreLE32(b.data() + 512 + 32, 9999); }},
      {"tag header inside the file header", true, [](auto& b) { StoreLE32(b.data() + 512 + 32, 1); }},
      {"entry shorter than key", true, [=](auto& b) { StoreLE16(b.data() + tagHeader + 18, 12); }},
      {"too many entries for the block", true, [=](auto& b) { StoreLE16(b.data() + tagHeader + 14, 200); }},
      {"key length 0", true, [=](auto& b) { StoreLE16(b.data() + tagHeader + 12, 0); }},
      {"numeric key not 12 bytes", true, [=](auto& b) { StoreLE16(b.data() + tagHeader + 12, 8); }},
      {"root beyond the file", true, [=](auto& b) { StoreLE32(b.data() + tagHeader, 0x7FFFFFF0); }},
      {"ndx root 0", false, [](auto& b) { StoreLE32(b.data(), 0); }},
      {"ndx entry shorter than key", false, [](auto& b) { StoreLE16(b.data() + 18, 8); }},
      {"ndx too many entries", false, [](auto& b) { StoreLE16(b.data() + 14, 40); }},
      {"ndx key length above 100", false, [](auto& b) { StoreLE16(b.data() + 12, 101); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.IsMdx ? Mdx : Ndx;
    c.Damage(bytes);
    const std::string error = ReadAll(bytes, c.IsMdx ? ".mdx" : ".ndx");
    EXPECT_EQ(error, c.IsMdx ? STRING_INVALID_MDX_FILE : STRING_INVALID_NDX_FILE) << c.Name;
  }
}

TEST_F(IndexDamage, BadPagesStopTheWalkWithTheCorruptionError) {
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&, size_t RootAt, int EntryLen, int PageHeader)> Damage;
  };
  // Where the N-th leaf lies: the test writer lays leaves out one after
  // another (single-index: 512-byte pages from page 1; multi-tag: 1 KiB
  // blocks behind the header and the tag header).
  auto leafAt = [](int PageHeader, int N) -> size_t { return PageHeader == 4 ? 512 * size_t(1 + N) : 512 * size_t(6 + 2 * N); };
  auto recNoAt = [](int PageHeader, int EntryLen, int Entry) -> size_t {
    return size_t(PageHeader + Entry * EntryLen + (PageHeader == 4 ? 4 : 0));
  };
  auto swapFirstTwo = [](std::vector<uint8_t>& b, size_t r, int el, int ph) {
    std::swap_ranges(b.begin() + static_cast<long>(r) + ph, b.begin() + static_cast<long>(r) + ph + el,
                     b.begin() + static_cast<long>(r) + ph + el);
  };
  const std::vector<Case> cases{
      {"child beyond the file", [](auto& b, size_t r, int el, int ph) { StoreLE32(b.data() + r + ph + el, 0x100000); }},
      {"child is the root (cycle)",
       [](auto& b, size_t r, int el, int ph) { StoreLE32(b.data() + r + ph + el, static_cast<uint32_t>(r / 512)); }},
      {"oversize count", [](auto& b, size_t r, int, int) { StoreLE32(b.data() + r, 0xFFFFFFF0u); }},
      {"zero child", [](auto& b, size_t r, int el, int ph) { StoreLE32(b.data() + r + ph, 0); }},
      // The third entry of the first leaf names no record of the table: the
      // walk reaches the first two, then stops there.
      {"record number 0 in a leaf",
       [=](auto& b, size_t, int el, int ph) { StoreLE32(b.data() + leafAt(ph, 0) + recNoAt(ph, el, 2), 0); }},
      {"record number beyond the table in a leaf",
       [=](auto& b, size_t, int el, int ph) {
         StoreLE32(b.data() + leafAt(ph, 0) + recNoAt(ph, el, 2), kRecords + 7);
       }},
      {"keys out of order in a leaf", [=](auto& b, size_t, int el, int ph) { swapFirstTwo(b, leafAt(ph, 0), el, ph); }},
      // The same damage where a walk reaches it by stepping on from the leaf
      // before, not by a descent from the root.
      {"record number 0 first in the second leaf",
       [=](auto& b, size_t, int el, int ph) { StoreLE32(b.data() + leafAt(ph, 1) + recNoAt(ph, el, 0), 0); }},
      {"record number beyond the table first in the second leaf",
       [=](auto& b, size_t, int el, int ph) {
         StoreLE32(b.data() + leafAt(ph, 1) + recNoAt(ph, el, 0), kRecords + 7);
       }},
      {"keys out of order in the second leaf",
       [=](auto& b, size_t, int el, int ph) { swapFirstTwo(b, leafAt(ph, 1), el, ph); }},
  };
  // Held exclusively, pages found sound are not checked again: each damaged
  // file is new to the reader all the same.
  for (TPagedFileMode mode : {pfReadOnly, pfExclusiveOpen})
  for (bool isMdx : {false, true}) {
    Table.Close();
    Table.SetMode(mode);
    Table.Open();
    for (const Case& c : cases) {
      std::vector<uint8_t> bytes = isMdx ? Mdx : Ndx;
      const size_t rootAt = static_cast<size_t>(Root(bytes, isMdx)) * 512;
      c.Damage(bytes, rootAt, isMdx ? 16 : 16, isMdx ? 8 : 4);
      // The child pointer of a single-index entry is its first word; a
      // multi-tag inner entry's too: both layouts take the damage alike.
      // Every damage lies where a forward walk alone meets it.
      for (bool forwardOnly : {false, true})
        EXPECT_EQ(ReadAll(bytes, isMdx ? ".mdx" : ".ndx", forwardOnly),
                  isMdx ? STRING_INVALID_MDX_FILE : STRING_INVALID_NDX_FILE)
            << c.Name << (isMdx ? " (mdx)" : " (ndx)") << (mode == pfExclusiveOpen ? ", exclusive" : "")
            << (forwardOnly ? ", forward walk" : "");
    }
  }
}

// A table taken exclusively after a shared stretch: what the reader learnt
// of the file before (pages found in order, the path it stands on) may be
// older than the file, since another process could write in between.
TEST_F(IndexDamage, WhatWasReadWhileTheTableWasSharedIsNotTrustedOnceItIsHeldExclusively) {
  const auto path = Dir / "x.ndx";
  // The first leaf's first two entries swapped, as another writer's damage.
  std::vector<uint8_t> damaged = Ndx;
  std::swap_ranges(damaged.begin() + 512 + 4, damaged.begin() + 512 + 4 + 16, damaged.begin() + 512 + 4 + 16);
  // The same keys with one more after every second one: every page moves.
  test::TestIndexTag grown{"T", "K", "", 'N', 8, 0, 4, 4, false, {}};
  for (int i = 0; i < kRecords; ++i) {
    grown.Entries.push_back({test::DoubleKey(i), static_cast<uint32_t>(i + 1)});
    if (i % 2 == 0) grown.Entries.push_back({test::DoubleKey(i + 0.5), static_cast<uint32_t>((i * 7) % kRecords + 1)});
  }
  test::WriteTestNdx(Dir / "grown.ndx", grown, 1);
  const std::vector<uint8_t> grownBytes = test::ReadFileBytes(Dir / "grown.ndx");

  auto walkOnExclusively = [&](TIndexFile& index, const std::vector<uint8_t>& Replacement, int Before) {
    test::WriteFileBytes(path, Ndx);
    index.SetFileName(path.string());
    index.Open();
    Table.TryExclusive();
    ASSERT_FALSE(Table.IsSharedAccess());
    index.First();
    for (int i = 0; i < Before; ++i) ASSERT_TRUE(index.Next());
    Table.EndExclusive();
    test::WriteFileBytes(path, Replacement);  // another process writes
    Table.TryExclusive();
    ASSERT_FALSE(Table.IsSharedAccess());
  };

  // Every page was found in order in the first stretch; the damaged one is
  // found out of order in the second.
  TIndexFile index(&Table);
  walkOnExclusively(index, damaged, kRecords);
  EXPECT_FALSE(index.Next());
  index.First();
  try {
    while (index.Next()) {
    }
    ADD_FAILURE() << "the damaged leaf was walked";
  } catch (const EDbaseIndexError& e) {
    EXPECT_STREQ(e.what(), STRING_INVALID_NDX_FILE);
  }
  Table.EndExclusive();

  // Two leaves walked (four keys each), then the file rewritten: the walk
  // goes on from its key and record in the new file.
  TIndexFile walker(&Table);
  walkOnExclusively(walker, grownBytes, 8);
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> rest, expected;
  while (walker.Next()) {
    const uint8_t* key = walker.CurrentKey();
    rest.emplace_back(std::vector<uint8_t>(key, key + 8), static_cast<uint32_t>(walker.PhysicalRecNo()));
  }
  bool behind = false;
  for (const auto& e : grown.Entries) {
    if (behind) expected.emplace_back(e.Key, e.RecNo);
    behind = behind || (e.Key == test::DoubleKey(7) && e.RecNo == 8);
  }
  EXPECT_EQ(rest, expected);
  Table.EndExclusive();
}

TEST_F(IndexDamage, TruncatedFilesEndInTheCorruptionError) {
  for (size_t keep : {size_t(600), Ndx.size() / 2, Ndx.size() - 100}) {
    std::vector<uint8_t> bytes(Ndx.begin(), Ndx.begin() + static_cast<long>(keep));
    const std::string error = ReadAll(bytes, ".ndx");
    EXPECT_TRUE(error == STRING_INVALID_NDX_FILE || error.empty()) << keep << ": " << error;
  }
  std::vector<uint8_t> bytes(Mdx.begin(), Mdx.begin() + 700);
  EXPECT_EQ(ReadAll(bytes, ".mdx"), STRING_INVALID_MDX_FILE);
}

TEST_F(IndexDamage, ByteFlipSweepEndsInAnErrorOrASoundRead) {
  for (bool isMdx : {false, true}) {
    const std::vector<uint8_t>& good = isMdx ? Mdx : Ndx;
    const size_t end = std::min<size_t>(good.size(), isMdx ? 4 * 512 + 1024 + 64 : 512 + 96);
    for (size_t at = 0; at < end; at += isMdx ? 7 : 3) {
      std::vector<uint8_t> bytes = good;
      bytes[at] ^= 0xA5;
      const std::string error = ReadAll(bytes, isMdx ? ".mdx" : ".ndx");
      EXPECT_NE(error, "unbounded walk") << at;
    }
  }
}

}  // namespace
}  // namespace quire
