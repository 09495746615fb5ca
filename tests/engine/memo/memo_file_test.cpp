/*
 * Exercises the memo files of dBase III, dBase IV, V and 7, and FoxPro. Values of many lengths are
 * written and read back across block sizes, and the exact bytes of new headers and stored values
 * are checked. Other tests cover where rewrites and appends land, how damaged lengths, pointers
 * and headers are handled, and how dBase III end marks are read and refused. The rest cover odd
 * files, the null memo file, file naming, and several openers or processes sharing one file. Write
 * returns the block a value landed at, which later Reads and rewrites pass back. Block numbers
 * count from the start of the file, so the 512-byte header fills the first blocks.
 */
#include "engine/memo/memo_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/memo/dbase_memo_file.h"
#include "engine/memo/foxpro_memo_file.h"
#include "memo_test_util.h"
#include "platform/byte_order.h"

namespace quire {
namespace {

using namespace memo_test;
namespace fs = std::filesystem;

// ------------------------------------------------------------ round trips

struct Kind {
  const char* Label;
  TXBaseVersion Version;
  int32_t BlockSize;  // asked for on creation
  int64_t Block;      // in use
  int64_t Overhead;   // block header + terminator bytes per value
  int64_t FirstFree;  // first block of a new file
};

// FirstFree is the 512-byte header rounded up to whole blocks: 512 / 64 = 8, 512 / 100 rounds up
// to 6, 512 / 7 to 74, and 512 / 1 = 512; dBase III uses 512-byte blocks even when 64 is asked
// for.
const Kind kKinds[] = {
    {"dBaseIII", xBaseIII, 0, 512, 2, 1},        {"dBaseIV_512", xBaseIV, 512, 512, 8, 1},
    {"dBaseV_64", xBaseV, 64, 64, 8, 8},         {"dBase7_1024", xBaseVII, 1024, 1024, 8, 1},
    {"dBase7_100", xBaseVII, 100, 100, 8, 6},    {"FoxPro_64", xFoxPro, 64, 64, 8, 8},
    {"FoxPro_512", xFoxPro, 512, 512, 8, 1},     {"FoxPro_1", xFoxPro, 1, 1, 8, 512},
    {"FoxPro_7", xFoxPro, 7, 7, 8, 74},          {"dBaseIII_asks64", xBaseIII, 64, 512, 2, 1},
};

// Runs once per kKinds entry, on the MemoFileTest scratch directory.
class MemoRoundTrip : public MemoFileTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(MemoRoundTrip, ValuesOfEveryLengthSurviveReopening) {
  const Kind& k = GetParam();
  // For FoxPro_64, 64 - 8 = 56 bytes fill one block; dBase III, with 2 terminator bytes, fits 510
  // in a 512-byte block.
  const int64_t oneBlock = k.Block - k.Overhead;  // fills its block exactly
  std::vector<int64_t> sizes = {1, 2, 3 * 1024 * 1024 + 17, 511, 513};
  // Appended after the five fixed sizes, so these two sit at indices 5 and 6 of stored.
  if (oneBlock > 0) sizes.insert(sizes.end(), {oneBlock, oneBlock + 1});
  auto memo = Create("m.memo", k.Version, k.BlockSize);
  ASSERT_EQ(memo->BlockSize(), uint32_t(k.Block));

  std::vector<std::pair<int32_t, Bytes>> stored;
  int64_t expectBlock = k.FirstFree;
  uint32_t seed = 1;
  for (int64_t n : sizes) {
    // Versions from xBaseIV on get binary values; dBase III gets text values, since a dBase III
    // value holding its end mark is refused.
    Bytes v = k.Version >= xBaseIV ? BinaryValue(size_t(n), seed++) : TextValue(size_t(n), seed++);
    int32_t block = Write(*memo, v);
    EXPECT_EQ(block, expectBlock) << "size " << n;
    // Blocks taken are value plus overhead rounded up: 511 bytes in dBase III make 513, so two
    // 512-byte blocks.
    expectBlock += (n + k.Overhead + k.Block - 1) / k.Block;
    stored.emplace_back(block, v);
    EXPECT_EQ(Read(*memo, block), v) << "size " << n;
  }
  if (oneBlock > 0) {
    // A value that fills its block exactly takes one block; one byte more, two.
    EXPECT_EQ(stored[6].first - stored[5].first, 1);
    EXPECT_EQ(stored[6].first + 2, expectBlock);
  }
  memo->Close();
  // The file ends exactly at the next free block, so its size is a whole number of blocks.
  EXPECT_EQ(FileSize(Name("m.memo")), expectBlock * k.Block);

  // Each open mode must read back the same block size from the header and every stored value.
  for (TPagedFileMode mode : {pfExclusiveOpen, pfReadOnly, pfReadWriteOpen}) {
    auto again = Open("m.memo", k.Version, mode);
    ASSERT_EQ(again->BlockSize(), uint32_t(k.Block));
    for (auto& [block, v] : stored) EXPECT_EQ(Read(*again, block), v) << "block " << block;
  }
  // Appending after reopening continues at the end.
  auto again = Open("m.memo", k.Version, pfReadWriteOpen);
  // The next free block stored on close is where the next value goes.
  EXPECT_EQ(Write(*again, TextValue(10, 99)), expectBlock);
}

// Instances are named after the Kind's Label.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoRoundTrip, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(MemoFileTest, NewFileHeaders) {
  struct Case {
    TXBaseVersion Version;
    int32_t BlockSize;
    Bytes Expected;  // first 24 header bytes
  } cases[] = {
      {xBaseIII, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x00, 0x02, 0, 0}},
      {xBaseIV, 64, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0, 0}},
      {xFoxPro, 64, {0, 0, 0, 8, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {xFoxPro, 0, {0, 0, 0, 1, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // dBase keeps the next free block little-endian at offset 0 and, for IV, the block size at 20
  // (0x40 = 64, next free 8); FoxPro keeps both big-endian, next free at 0 and a 16-bit size at 6,
  // and asking for 0 gives 512 with next free 1.
  for (const auto& c : cases) {
    Create("h.memo", c.Version, c.BlockSize)->Close();
    Bytes file = test::ReadFileBytes(Dir / "h.memo");
    // A new file is its 512-byte header and nothing more.
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 24), c.Expected) << c.Version << "/" << c.BlockSize;
  }
}

TEST_F(MemoFileTest, ValueLayoutsOnDisk) {
  {
    // Each file is written in its own scope, so the memo object is destroyed before the bytes are
    // read.
    auto memo = Create("d3.dbt", xBaseIII, 0);
    Write(*memo, {'a', 'b', 'c'});
  }
  Bytes d3 = test::ReadFileBytes(Dir / "d3.dbt");
  ASSERT_EQ(d3.size(), 1024u);
  // A dBase III value is followed by two 0x1A bytes and the block is padded with spaces to 1024
  // bytes.
  EXPECT_EQ(Bytes(d3.begin() + 512, d3.begin() + 518), (Bytes{'a', 'b', 'c', 0x1A, 0x1A, ' '}));
  EXPECT_EQ(d3.back(), ' ');

  {
    auto memo = Create("d4.dbt", xBaseIV, 512);
    Write(*memo, {'a', 'b', 'c'});
  }
  Bytes d4 = test::ReadFileBytes(Dir / "d4.dbt");
  // dBase IV puts FF FF 08 00 before the value, then a little-endian length of 11: 3 data bytes
  // plus the 8-byte block header.
  EXPECT_EQ(Bytes(d4.begin() + 512, d4.begin() + 524),
            (Bytes{0xFF, 0xFF, 0x08, 0x00, 11, 0, 0, 0, 'a', 'b', 'c', ' '}));

  {
    auto memo = Create("f.fpt", xFoxPro, 64);
    Write(*memo, {'a', 'b', 'c'});
  }
  Bytes f = test::ReadFileBytes(Dir / "f.fpt");
  ASSERT_EQ(f.size(), 576u);
  // FoxPro's block header is a big-endian type 1 and a big-endian data length of 3, the header not
  // counted.
  EXPECT_EQ(Bytes(f.begin() + 512, f.begin() + 524), (Bytes{0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', ' '}));
  // The 576-byte file is nine 64-byte blocks, so the next free block is 9.
  EXPECT_EQ(LoadBE32(f.data()), 9u);
}

// ------------------------------------------------------------ allocation

TEST_F(MemoFileTest, RewriteStaysInPlaceOnlyWhenItFits) {
  auto memo = Create("r.dbt", xBaseIV, 512);
  int32_t a = Write(*memo, TextValue(600, 1));  // blocks 1-2
  int32_t b = Write(*memo, TextValue(10, 2));   // block 3
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 3);
  Bytes v900 = TextValue(900, 3);
  // The old length 600 plus 8 fills two blocks, and 900 + 8 = 908 still fits in two, so the value
  // stays at block 1.
  EXPECT_EQ(Write(*memo, v900, a, 600), a);  // Had 2, Needed 2
  EXPECT_EQ(Read(*memo, a), v900);
  Bytes v1100 = TextValue(1100, 4);
  // 1100 + 8 needs three blocks; with block 3 taken the value goes to the end, block 4, and b is
  // untouched.
  int32_t moved = Write(*memo, v1100, a, 900);  // Needed 3: appended
  EXPECT_EQ(moved, 4);
  EXPECT_EQ(Read(*memo, moved), v1100);
  EXPECT_EQ(Read(*memo, b), TextValue(10, 2));
}

TEST_F(MemoFileTest, EmptyValueWritesNothing) {
  auto memo = Create("e.fpt", xFoxPro, 64);
  int32_t block = 8;
  TMemoryStream empty;
  // WriteMemo takes the block by reference; an empty value sets it to 0 and writes no block, so
  // the file stays at its 512-byte header.
  memo->WriteMemo(block, 100, empty);
  EXPECT_EQ(block, 0);
  memo->Close();
  EXPECT_EQ(FileSize(Name("e.fpt")), 512);
}

TEST_F(MemoFileTest, RewriteNeverLandsInTheHeader) {
  auto memo = Create("h.fpt", xFoxPro, 64);
  // A damaged record pointing into the header area, with a length that
  // would allow a rewrite in place, must not overwrite the header.
  int32_t block = Write(*memo, TextValue(20, 1), 2, 500);
  EXPECT_EQ(block, 8);
  memo->Close();
  Bytes f = test::ReadFileBytes(Dir / "h.fpt");
  EXPECT_EQ(LoadBE16(f.data() + 6), 64);
}

TEST_F(MemoFileTest, OutOfRangeBlocksReadEmpty) {
  auto memo = Create("o.dbt", xBaseIV, 512);
  int32_t block = Write(*memo, TextValue(30, 1));
  // Block 0, negative numbers including INT32_MIN, the block after the last value and numbers far
  // past the end all read empty.
  for (int32_t b : {0, -1, -2147483647 - 1, block + 1, 1000000, 2147483647}) EXPECT_TRUE(Read(*memo, b).empty()) << b;
  auto fox = Create("o.fpt", xFoxPro, 1);
  // With 1-byte blocks the header spans blocks 0 to 511, so block 600 lies past the end of this
  // header-only file.
  for (int32_t b : {0, -5, 600, 2147483647}) EXPECT_TRUE(Read(*fox, b).empty()) << b;
}

TEST_F(MemoFileTest, DamagedHeaderPointerNeverOverwritesOrLeavesHoles) {
  {
    auto memo = Create("p.dbt", xBaseIV, 512);
    Write(*memo, TextValue(1000, 1));  // blocks 1-2
  }
  Bytes file = test::ReadFileBytes(Dir / "p.dbt");
  // A next free pointer of 0 or 1 points at the existing value and one of 0x01000000 lies far past
  // the end; each time the write goes to block 3, right after the value's two blocks, and the
  // header becomes 4.
  for (uint32_t bad : {0u, 1u, 0x01000000u}) {
    StoreLE32(file.data(), bad);
    test::WriteFileBytes(Dir / "p.dbt", file);
    auto memo = Open("p.dbt", xBaseIV, pfReadWriteOpen);
    EXPECT_EQ(Write(*memo, TextValue(5, 2)), 3) << bad;
    EXPECT_EQ(Read(*memo, 1), TextValue(1000, 1));
    memo->Close();
    EXPECT_EQ(FileSize(Name("p.dbt")), 4 * 512);
    EXPECT_EQ(LoadLE32(test::ReadFileBytes(Dir / "p.dbt").data()), 4u);
  }
}

TEST_F(MemoFileTest, InvalidBlockSizesAreRefusedOnCreation) {
  for (int32_t bad : {-1, 65536, 1 << 30})
    EXPECT_THROW(Create("bad.fpt", xFoxPro, bad), EDbaseError) << bad;
  EXPECT_NO_THROW(Create("ok.fpt", xFoxPro, 65535));
}

// ------------------------------------------------------------ damaged values

// A 2-block FoxPro file (block size 512) whose value at block 1 announces
// Length bytes; Data bytes of it are present.
Bytes FoxFile(uint32_t length, size_t data) {
  // A zero-filled header with next free 2 and block size 512 at offset 6, both big-endian; the
  // block header holds type 1 and the announced length, and the data bytes are 'x' so header bytes
  // stand out.
  Bytes f(512 + 8 + data, 'x');
  std::fill(f.begin(), f.begin() + 512, 0);
  StoreBE32(f.data(), 2);
  StoreBE16(f.data() + 6, 512);
  StoreBE32(f.data() + 512, 1);
  StoreBE32(f.data() + 516, length);
  return f;
}

TEST_F(MemoFileTest, DamagedLengthsAreClampedToTheFile) {
  struct Case {
    const char* Label;
    Bytes File;
    TXBaseVersion Version;
    size_t Expected;
  };
  // A dBase IV file with 512-byte blocks and 40 'y' data bytes; 0x0008FFFF stored little-endian is
  // the FF FF 08 00 block mark.
  Bytes d4(512 + 8 + 40, 'y');
  std::fill(d4.begin(), d4.begin() + 512, 0);
  StoreLE16(d4.data() + 20, 512);
  StoreLE32(d4.data() + 512, 0x0008FFFF);
  auto dbase = [&](uint32_t stored) {
    Bytes f = d4;
    // The dBase length counts the 8-byte block header, so 20 means 12 data bytes, while 0, 5 and 7
    // leave none.
    StoreLE32(f.data() + 516, stored);
    return f;
  };
  const Bytes fox = FoxFile(10, 0);
  Case cases[] = {
      {"fox huge", FoxFile(0xFFFFFFF0u, 100), xFoxPro, 100},
      {"fox past end", FoxFile(150, 100), xFoxPro, 100},
      {"fox zero", FoxFile(0, 100), xFoxPro, 0},
      {"fox exact", FoxFile(100, 100), xFoxPro, 100},
      {"fox header cut", Bytes(fox.begin(), fox.begin() + 515), xFoxPro, 0},
      {"dbase zero", dbase(0), xBaseIV, 0},
      {"dbase below 8", dbase(5), xBaseIV, 0},
      {"dbase 7 stored (-1)", dbase(7), xBaseIV, 0},
      {"dbase huge", dbase(0xFFFFFFF0u), xBaseIV, 40},
      {"dbase ok", dbase(8 + 12), xBaseIV, 12},
  };
  for (const auto& c : cases) {
    std::string name = c.Version == xFoxPro ? "d.fpt" : "d.dbt";
    test::WriteFileBytes(Dir / name, c.File);
    auto memo = Open(name, c.Version, pfReadOnly);
    Bytes v = Read(*memo, 1);
    EXPECT_EQ(v.size(), c.Expected) << c.Label;
    // Every byte returned must be data, never a header byte.
    for (uint8_t ch : v) ASSERT_TRUE(ch == 'x' || ch == 'y') << c.Label;
  }
}

// ------------------------------------------------------------ dBase III terminators

TEST_F(MemoFileTest, DbaseIIIValueMayHoldALone1A) {
  auto memo = Create("t.dbt", xBaseIII, 0);
  Bytes a = TextValue(100, 1);
  a[10] = 0x1A;  // a lone 1A inside the value
  Bytes b = TextValue(300, 2);
  Bytes c = TextValue(600, 3);
  c[511] = 0x1A;  // the last byte of the first block, followed by data
  int32_t ba = Write(*memo, a);
  int32_t bb = Write(*memo, b);
  int32_t bc = Write(*memo, c);
  Bytes readA = Read(*memo, ba);
  EXPECT_EQ(readA, a);
  EXPECT_EQ(Read(*memo, bc), c);
  // Rewriting a with what was read must not run over b.
  Bytes longer = TextValue(400, 4);
  // Given the length read back, 100, the old value holds one block; 400 + 2 still fits in it, so
  // the rewrite stays at ba and b is untouched.
  EXPECT_EQ(Write(*memo, longer, ba, int64_t(readA.size())), ba);
  EXPECT_EQ(Read(*memo, ba), longer);
  EXPECT_EQ(Read(*memo, bb), b);
}

// A dBase III value that holds what ends a value on reading (1A 1A, 1A 00,
// or a 1A just before the terminator) would read back cut short: it is
// refused and nothing is written.  Values with a block header take them.
TEST_F(MemoFileTest, DbaseIIIValueHoldingTheEndMarkIsRefused) {
  auto memo = Create("e.dbt", xBaseIII, 0);
  auto withBlockHeader = Create("e4.dbt", xBaseIV, 512);
  const Bytes cases[] = {
      {'a', 'b', 0x1A, 0x1A, 'c', 'd'},
      {'a', 'b', 0x1A, 0x00, 'c', 'd'},
      {'a', 'b', 'c', 0x1A},
  };
  for (const Bytes& v : cases) {
    SCOPED_TRACE(Hex(v));
    const int64_t before = FileSize(Name("e.dbt"));
    try {
      Write(*memo, v);
      ADD_FAILURE() << "accepted";
    } catch (const EDbaseError& e) {
      // The refusal carries the STRING_MEMO_HOLDS_END_MARK message, and the file keeps its size.
      EXPECT_EQ(std::string(e.what()), STRING_MEMO_HOLDS_END_MARK);
    }
    EXPECT_EQ(FileSize(Name("e.dbt")), before);
    // The same bytes in a dBase IV file come back whole, since its block header gives the length.
    EXPECT_EQ(Read(*withBlockHeader, Write(*withBlockHeader, v)), v);
  }
}

TEST_F(MemoFileTest, DbaseIIITerminatorsAsOtherProgramsWriteThem) {
  struct Case {
    const char* Label;
    Bytes Block1;   // bytes from block 1 on (the file ends after them)
    std::string Expected;
  } cases[] = {
      {"1A 1A", {'h', 'i', 0x1A, 0x1A, ' ', ' '}, "hi"},
      {"1A 00", {'h', 'i', 0x1A, 0, 0, 0}, "hi"},
      {"lone 1A then text", {'h', 0x1A, 'i', 0x1A, 0x1A}, "h\x1Ai"},
      {"no terminator", {'h', 'i', '!'}, "hi!"},
      {"1A at the end of the file", {'h', 'i', 0x1A}, "hi"},
  };
  for (const auto& c : cases) {
    Bytes f(512, 0);
    // The header's next free block is 2, and each case's bytes start at block 1.
    StoreLE32(f.data(), 2);
    f.insert(f.end(), c.Block1.begin(), c.Block1.end());
    test::WriteFileBytes(Dir / "x.dbt", f);
    auto memo = Open("x.dbt", xBaseIII, pfReadOnly);
    Bytes v = Read(*memo, 1);
    EXPECT_EQ(std::string(v.begin(), v.end()), c.Expected) << c.Label;
  }

  // A terminator straddling a block boundary, and a lone 1A at a block's end.
  Bytes f(512, 0);
  Bytes body = TextValue(1024, 5);
  body[511] = 0x1A;
  body[512] = 0x1A;
  f.insert(f.end(), body.begin(), body.end());
  test::WriteFileBytes(Dir / "x.dbt", f);
  auto memo = Open("x.dbt", xBaseIII, pfReadOnly);
  // The 1A pair at offsets 511 and 512 ends the value after 511 bytes, though the pair spans two
  // blocks.
  EXPECT_EQ(Read(*memo, 1), Bytes(body.begin(), body.begin() + 511));
  memo->Close();
  // Replacing the second 1A with 'z' leaves a lone 1A at the block's end, which stays in the
  // value, and the read runs to the end of the file: all 1024 bytes.
  f[512 + 512] = 'z';
  test::WriteFileBytes(Dir / "x.dbt", f);
  memo = Open("x.dbt", xBaseIII, pfReadOnly);
  Bytes v = Read(*memo, 1);
  EXPECT_EQ(v.size(), 1024u);
}

TEST_F(MemoFileTest, DbaseIIITerminatorsAtEveryReadBoundary) {
  // The reads after a value's first block grow (a few blocks, then more, up
  // to 64 KiB): a terminator split between two reads, and a lone 1A ending
  // a read, wherever the boundary falls, within and past the largest read.
  for (size_t boundary : {512u, 2560u, 10752u, 43520u, 109056u, 174592u}) {
    Bytes f(512, 0);
    // The 700 bytes past each boundary keep the file going beyond the pair.
    Bytes body = TextValue(boundary + 700, uint32_t(boundary));
    body[boundary - 1] = 0x1A;
    body[boundary] = 0x1A;
    f.insert(f.end(), body.begin(), body.end());
    test::WriteFileBytes(Dir / "b.dbt", f);
    {
      auto memo = Open("b.dbt", xBaseIII, pfReadOnly);
      // The value ends just before the 1A pair, boundary - 1 bytes long.
      EXPECT_EQ(Read(*memo, 1), Bytes(body.begin(), body.begin() + long(boundary) - 1)) << boundary;
    }
    // A lone 1A as a read's last byte is part of the value.
    f[512 + boundary] = 'z';
    test::WriteFileBytes(Dir / "b.dbt", f);
    auto memo = Open("b.dbt", xBaseIII, pfReadOnly);
    EXPECT_EQ(Read(*memo, 1).size(), body.size()) << boundary;
  }
}

// ------------------------------------------------------------ odd files

TEST_F(MemoFileTest, EmptyExistingFptIsInitialised) {
  for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    test::WriteFileBytes(Dir / "z.fpt", {});
    auto memo = Open("z.fpt", xFoxPro, mode);
    // An empty file opened for writing gets a header with the default 512-byte block size.
    EXPECT_EQ(memo->BlockSize(), 512u);
    Bytes v = TextValue(700, 1);
    int32_t block = Write(*memo, v);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(Read(*memo, block), v);
    memo->Close();
    Bytes f = test::ReadFileBytes(Dir / "z.fpt");
    // 700 + 8 bytes take two blocks after the header block, so the file is 3 blocks and the next
    // free block is 3.
    ASSERT_EQ(f.size(), 3u * 512);
    EXPECT_EQ(LoadBE32(f.data()), 3u);
    EXPECT_EQ(LoadBE16(f.data() + 6), 512);
  }
  // Read-only: nothing to read, nothing written.
  test::WriteFileBytes(Dir / "z.fpt", {});
  auto memo = Open("z.fpt", xFoxPro, pfReadOnly);
  EXPECT_EQ(memo->BlockSize(), 512u);
  EXPECT_TRUE(Read(*memo, 1).empty());
  memo->Close();
  // Read-only leaves the empty file at zero bytes.
  EXPECT_EQ(FileSize(Name("z.fpt")), 0);
}

TEST_F(MemoFileTest, ZeroBlockSizeInHeaderMeans512) {
  for (TXBaseVersion v : {xFoxPro, xBaseIV}) {
    std::string name = v == xFoxPro ? "b.fpt" : "b.dbt";
    Bytes f(512, 0);
    if (v == xFoxPro) {
      StoreBE32(f.data(), 2);
      Bytes h = {0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c'};
      f.insert(f.end(), h.begin(), h.end());
    } else {
      StoreLE32(f.data(), 2);
      Bytes h = {0xFF, 0xFF, 0x08, 0x00, 11, 0, 0, 0, 'a', 'b', 'c'};
      f.insert(f.end(), h.begin(), h.end());
    }
    test::WriteFileBytes(Dir / name, f);
    auto memo = Open(name, v, pfReadWriteOpen);
    // A block size field of 0 reads as 512, so block 1 sits at offset 512, where the value was
    // placed.
    EXPECT_EQ(memo->BlockSize(), 512u);
    EXPECT_EQ(Read(*memo, 1), (Bytes{'a', 'b', 'c'}));
    // 'abc' plus its 8-byte header fills only block 1, so the next value goes to block 2.
    EXPECT_EQ(Write(*memo, TextValue(9, 1)), 2);
    EXPECT_EQ(Read(*memo, 2), TextValue(9, 1));
  }
}

TEST_F(MemoFileTest, TinyBlockSizesNeverShortenTheBlockHeader) {
  // Block sizes 1 to 7 are smaller than the 8-byte block header, which must still be written and
  // read whole across blocks.
  for (int32_t size = 1; size < 8; ++size) {
    auto memo = Create("s.fpt", xFoxPro, size);
    ASSERT_EQ(memo->BlockSize(), uint32_t(size));
    std::vector<std::pair<int32_t, Bytes>> values;
    for (size_t n : {1u, 7u, 8u, 9u, 1000u}) values.emplace_back(Write(*memo, BinaryValue(n, uint32_t(n))), BinaryValue(n, uint32_t(n)));
    memo->Close();
    memo = Open("s.fpt", xFoxPro, pfReadOnly);
    for (auto& [block, v] : values) EXPECT_EQ(Read(*memo, block), v) << size;
  }
}

TEST_F(MemoFileTest, MemoryModeKeepsValuesInTheStream) {
  TMemoryStream store;
  {
    TFoxProMemoFile memo(nullptr);
    // In pfMemoryOpen mode the values live in the given stream; a block size of 64 is asked for.
    memo.SetMode(pfMemoryOpen);
    memo.SetStream(&store);
    memo.SetDbfVersion(xFoxPro);
    memo.SetMemoRecordSize(64);
    memo.Open();
    int32_t block = 0;
    TMemoryStream src;
    src.WriteBuffer("hello", 5);
    memo.WriteMemo(block, 0, src);
    // With 64-byte blocks, the first free block after the 512-byte header is 8.
    EXPECT_EQ(block, 8);
  }
  // Once the memo object is gone, the stream holds the header and one 64-byte block.
  ASSERT_EQ(store.Size(), 576);
  TFoxProMemoFile again(nullptr);
  again.SetMode(pfMemoryOpen);
  again.SetStream(&store);
  again.SetDbfVersion(xFoxPro);
  // Reopened without a block size, the value is still found at block 8, so the size comes from the
  // stream's header.
  again.Open();
  EXPECT_EQ(Read(again, 8), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

// ------------------------------------------------------------ the null memo file

TEST_F(MemoFileTest, MissingMemoFileReadsEmptyAndRefusesValues) {
  auto memo = OpenMemoFile(nullptr, Name("missing.dbt"), pfReadWriteOpen, xBaseIV);
  // A missing file yields a TNullMemoFile, which reports itself open.
  ASSERT_NE(dynamic_cast<TNullMemoFile*>(memo.get()), nullptr);
  EXPECT_TRUE(memo->Opened());
  EXPECT_TRUE(Read(*memo, 1).empty());
  // An empty value is accepted and gives block 0.
  EXPECT_EQ(Write(*memo, {}, 5), 0);
  try {
    Write(*memo, {'x'});
    FAIL() << "a value was dropped silently";
  } catch (const EDbaseError& e) {
    // A non-empty value throws, and the message names the missing file.
    EXPECT_NE(std::string(e.what()).find("missing.dbt"), std::string::npos);
  }
  EXPECT_TRUE(memo->LockPage(0, false));
  // Locking succeeds, and the file is never created.
  EXPECT_FALSE(fs::exists(Dir / "missing.dbt"));
}

TEST_F(MemoFileTest, FileNamesAndKinds) {
  // The extension becomes .dbt for dBase versions and .fpt for FoxPro, whatever the old one's
  // case; a dot in a directory name is left alone, and a name without an extension gets one.
  EXPECT_EQ(MemoFileNameFor("/d/t.dbf", xBaseIV), "/d/t.dbt");
  EXPECT_EQ(MemoFileNameFor("/d/t.DBF", xFoxPro), "/d/t.fpt");
  EXPECT_EQ(MemoFileNameFor("/d.x/t", xBaseIII), "/d.x/t.dbt");
  EXPECT_EQ(MemoFileNameFor("C:\\d.x\\t.dbf", xBaseVII), "C:\\d.x\\t.dbt");

  test::WriteFileBytes(Dir / "UPPER.DBT", Bytes(512, 0));
  test::WriteFileBytes(Dir / "mixed.DBt", Bytes(512, 0));
  // FindMemoFile returns an existing file whose extension differs only in case, and the built name
  // when there is none.
  EXPECT_EQ(FindMemoFile(Name("UPPER.DBF"), xBaseIV), Name("UPPER.DBT"));
  EXPECT_EQ(FindMemoFile(Name("mixed.dbf"), xBaseIV), Name("mixed.DBt"));
  EXPECT_EQ(FindMemoFile(Name("none.dbf"), xFoxPro), Name("none.fpt"));

  auto d = OpenMemoFile(nullptr, Name("UPPER.DBT"), pfReadOnly, xBaseIII);
  EXPECT_NE(dynamic_cast<TDbaseMemoFile*>(d.get()), nullptr);
  test::WriteFileBytes(Dir / "f.fpt", Bytes(512, 0));
  auto f = OpenMemoFile(nullptr, Name("f.fpt"), pfReadOnly, xFoxPro);
  EXPECT_NE(dynamic_cast<TFoxProMemoFile*>(f.get()), nullptr);
}

TEST_F(MemoFileTest, OpeningATableInACreateModeKeepsAnExistingMemoFile) {
  {
    auto memo = Create("k.dbt", xBaseIV, 512);
    Write(*memo, TextValue(10, 1));
  }
  // Opening in pfExclusiveCreate keeps the file's contents: the old value is still at block 1.
  auto memo = OpenMemoFile(nullptr, Name("k.dbt"), pfExclusiveCreate, xBaseIV);
  EXPECT_EQ(Read(*memo, 1), TextValue(10, 1));
}

// ------------------------------------------------------------ sharing

TEST_F(MemoFileTest, TwoOpenersAppendingNeverOverwriteEachOther) {
  for (TXBaseVersion v : {xBaseIII, xBaseIV, xFoxPro}) {
    Create("s.memo", v, 64)->Close();
    auto a = Open("s.memo", v, pfReadWriteOpen);
    auto b = Open("s.memo", v, pfReadWriteOpen);  // both read the header now
    std::vector<std::pair<int32_t, Bytes>> values;
    // Writes alternate between the openers, with sizes from 200 to 1700, so each must see the
    // other's appends through the header.
    for (int i = 0; i < 6; ++i) {
      TMemoFile& m = i % 2 ? *b : *a;
      Bytes value = TextValue(size_t(200 + 300 * i), uint32_t(i));
      values.emplace_back(Write(m, value), value);
    }
    for (auto& [block, value] : values) {
      EXPECT_EQ(Read(*a, block), value) << v << " block " << block;
      EXPECT_EQ(Read(*b, block), value) << v << " block " << block;
    }
    std::set<int32_t> distinct;
    for (auto& p : values) distinct.insert(p.first);
    // No two values start at the same block.
    EXPECT_EQ(distinct.size(), values.size());
  }
}

// Reads a value into a file stream: the path for streams that are not in
// memory, which moves the value chunk by chunk.
Bytes ReadThroughFile(TMemoFile& memo, int32_t block, const fs::path& path) {
  {
    // The stream is created with five stale bytes first; callers compare the whole file with the
    // value, so ReadMemo must leave only the value in it.
    TFileStream s(path.string(), fmCreate);
    s.WriteBuffer("stale", 5);
    memo.ReadMemo(block, s);
  }
  // The stream was destroyed with the inner scope before the file is read back.
  return test::ReadFileBytes(path);
}

TEST_F(MemoFileTest, ReaderSeesValuesAppendedByAnotherOpenerAfterItsFirstRead) {
  // The reader has read (and so has seen the file's size) before each of the
  // writer's values, each longer than the file was: every one must come back
  // whole, into memory and into a file.
  for (TXBaseVersion v : {xBaseIII, xBaseIV, xFoxPro}) {
    Create("g.memo", v, 64)->Close();
    auto writer = Open("g.memo", v, pfReadWriteOpen);
    auto reader = Open("g.memo", v, pfReadOnly);
    Bytes first = TextValue(10, 1);
    const int32_t firstBlock = Write(*writer, first);
    ASSERT_EQ(Read(*reader, firstBlock), first) << v;
    // Sizes from 100 to 200000 bytes, each larger than the file the reader last saw.
    for (size_t size : {100u, 5000u, 70000u, 200000u}) {
      Bytes value = TextValue(size, uint32_t(size));
      const int32_t block = Write(*writer, value);
      EXPECT_EQ(Read(*reader, block), value) << v << " size " << size;
      EXPECT_EQ(ReadThroughFile(*reader, block, Dir / "out.bin"), value) << v << " size " << size;
      // The first value still reads correctly after each later append.
      EXPECT_EQ(Read(*reader, firstBlock), first) << v;
    }
  }
}

TEST_F(MemoFileTest, DamagedLengthsAreClampedWhateverTheDestination) {
  // A length past the end, read into a file stream after an earlier value
  // made the reader remember the file's size.
  Bytes f = FoxFile(0xFFFFFFF0u, 100);
  test::WriteFileBytes(Dir / "e.fpt", f);
  auto memo = Open("e.fpt", xFoxPro, pfReadOnly);
  EXPECT_EQ(Read(*memo, 1).size(), 100u);
  // A FoxPro length of 0xFFFFFFF0 over 100 data bytes gives 100 bytes, both into memory and
  // through a file stream.
  EXPECT_EQ(ReadThroughFile(*memo, 1, Dir / "out.bin").size(), 100u);
}

TEST_F(MemoFileTest, AppendingRereadsTheHeaderUnderTheLock) {
  Create("r.dbt", xBaseIV, 512)->Close();
  auto a = Open("r.dbt", xBaseIV, pfReadWriteOpen);
  auto b = Open("r.dbt", xBaseIV, pfReadWriteOpen);
  Write(*a, TextValue(10, 1));
  // Another program stamps the header (dBase IV keeps the file name there).
  Bytes f = test::ReadFileBytes(Dir / "r.dbt");
  std::memcpy(f.data() + 8, "STAMPED!", 8);
  test::WriteFileBytes(Dir / "r.dbt", f);
  // Opener b read the header before a wrote; it must reread the next free block, now 2, under the
  // lock instead of reusing block 1.
  EXPECT_EQ(Write(*b, TextValue(10, 2)), 2);
  Bytes after = test::ReadFileBytes(Dir / "r.dbt");
  // Only the next free block changes, to 3: the stamp at bytes 8 to 15 survives b's append.
  EXPECT_EQ(LoadLE32(after.data()), 3u);
  EXPECT_EQ(std::string(after.begin() + 8, after.begin() + 16), "STAMPED!");
}

TEST_F(MemoFileTest, WritingAReadOnlyMemoFileFailsAndReleasesTheLock) {
  Create("ro.fpt", xFoxPro, 64)->Close();
  auto ro = Open("ro.fpt", xFoxPro, pfReadOnly);
  int32_t block = 0;
  TMemoryStream src;
  src.WriteBuffer("x", 1);
  // The write throws and leaves the block unchanged.
  EXPECT_THROW(ro->WriteMemo(block, 0, src), Exception);
  EXPECT_EQ(block, 0);
  auto rw = Open("ro.fpt", xFoxPro, pfReadWriteOpen);
  // A second opener can lock page 0 afterwards, so the failed write left no lock behind.
  EXPECT_TRUE(rw->LockPage(0, false));
  rw->UnlockPage(0);
}

TEST_F(MemoFileTest, AppendWaitsForTheHeaderLock) {
  Create("w.fpt", xFoxPro, 64)->Close();
  auto a = Open("w.fpt", xFoxPro, pfReadWriteOpen);
  auto b = Open("w.fpt", xFoxPro, pfReadWriteOpen);
  ASSERT_TRUE(a->LockPage(0, false));
  // Page 0 is the lock an appender takes, and one opener holding it keeps the other out.
  EXPECT_FALSE(b->LockPage(0, false));  // the lock the appender takes
  a->UnlockPage(0);
  EXPECT_TRUE(b->LockPage(0, false));
  b->UnlockPage(0);
}

TEST_F(MemoFileTest, ForkedProcessesAppendingConcurrently) {
  constexpr int kChildren = 4;
  constexpr int kValues = 40;
  for (TXBaseVersion v : {xBaseIV, xFoxPro}) {
    const std::string name = v == xFoxPro ? "c.fpt" : "c.dbt";
    Create(name, v, 64)->Close();
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      // The child writes and logs its values, then leaves with _exit, which skips the parent's
      // exit handlers and the test framework's cleanup; status 1 reports an exception.
      if (pid == 0) {
        int status = 0;
        try {
          auto memo = Open(name, v, pfReadWriteOpen);
          std::ofstream out(Name("blocks" + std::to_string(c)));
          for (int i = 0; i < kValues; ++i) {
            uint32_t seed = uint32_t(c * 1000 + i);
            // Sizes run from 1 to 700 bytes; seed 1001 gives 1 + 37037 % 700 = 638.
            Bytes value = BinaryValue(size_t(1 + (seed * 37) % 700), seed);
            out << Write(*memo, value) << ' ' << seed << ' ' << value.size() << '\n';
          }
        } catch (...) {
          status = 1;
        }
        _exit(status);
      }
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto memo = Open(name, v, pfReadOnly);
    std::map<int32_t, int64_t> extents;  // first block -> blocks used
    int count = 0;
    for (int c = 0; c < kChildren; ++c) {
      std::ifstream in(Name("blocks" + std::to_string(c)));
      int32_t block;
      uint32_t seed;
      size_t size;
      while (in >> block >> seed >> size) {
        ++count;
        EXPECT_EQ(Read(*memo, block), BinaryValue(size, seed)) << "block " << block;
        // With 64-byte blocks and an 8-byte header, 638 bytes take (638 + 8 + 63) / 64 = 11
        // blocks.
        extents[block] = (int64_t(size) + 8 + 63) / 64;
      }
    }
    // Every child logged all of its values.
    EXPECT_EQ(count, kChildren * kValues);
    int64_t end = 0;
    for (auto& [first, blocks] : extents) {
      // Taken in order of first block, each value must start at or after the end of the one
      // before.
      EXPECT_GE(first, end) << "values overlap";
      end = first + blocks;
    }
  }
}

}  // namespace
}  // namespace quire
