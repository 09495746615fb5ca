// check: a sound table passes; each kind of damage, made in a copy of one
// small fixture, is reported; every index of the corpus passes (except the
// ones known to be stale or broken).
#include "engine/index/index_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_layout.h"
#include "engine/memo/memo_file.h"
#include "platform/byte_order.h"
#include "platform/streams.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// With 600 records over 300 distinct keys, each key occurs exactly twice.
constexpr int kRecords = 600;

// t.dbf (K C(10), NOTE M; keys with duplicates, a memo on every tenth
// record) with tags A (K), F (K FOR .NOT. DELETED()) and U (K, unique).
void MakeFixture(const fs::path& Dir) {
  TDbaseFile t;
  t.SetFileName((Dir / "t.dbf").string());
  t.SetMode(pfExclusiveCreate);
  t.SetDbfVersion(xBaseIV);
  t.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  defs.Add("K", ftString, 10, false);
  defs.Add("NOTE", ftMemo, 0, false);
  t.FinishCreate(defs, 512);
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  for (int i = 1; i <= kRecords; ++i) {
    t.InitRecord(rec.data());
    char key[16];
    // For example, i=1 gives K0007, and i=301 gives 2107 % 300 = 7, K0007 again. Tag U keeps one
    // record for each key.
    std::snprintf(key, sizeof key, "K%04d", (i * 7) % 300);
    t.SetFieldData(0, ftString, key, rec.data(), false);
    // Every tenth record gets a memo, so record 10 is the first one that has a memo. The block
    // number returned by WriteMemo is stored in NOTE.
    if (i % 10 == 0) {
      TMemoryStream s;
      const std::string note = "note " + std::to_string(i);
      s.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
      s.SetPosition(0);
      int32_t block = 0;
      t.MemoFile()->WriteMemo(block, 0, s);
      t.SetFieldData(1, ftInteger, &block, rec.data(), true);
    }
    t.Insert(rec.data());
  }
  // The tags are built on the still-open exclusive table before it is closed.
  TIndexBuilder builder(t);
  builder.CreateTag({"K", "A", "", iuNormal, false});
  builder.CreateTag({"K", "F", ".NOT. DELETED()", iuNormal, false});
  builder.CreateTag({"K", "U", "", iuUnique, false});
  t.Close();
}

// Byte positions in the fixture's index file.
struct Places {
  std::vector<uint8_t> Mdx;
  size_t Root = 0, Leaf0 = 0, LeafU = 0;
  int EntryLen = 0;
  // The N-th entry is at page start + 8 + N*EntryLen. For example, if EntryLen were 16, N=2 would
  // be Root+40.
  size_t RootEntry(int N) const { return Root + 8 + size_t(N * EntryLen); }
  size_t Leaf0Entry(int N) const { return Leaf0 + 8 + size_t(N * EntryLen); }
};

Places Locate(const fs::path& Dir) {
  TDbaseFile t;
  t.SetFileName((Dir / "t.dbf").string());
  t.SetMode(pfReadOnly);
  t.Open();
  const TIndexLayout layout = ReadIndexLayout((Dir / "t.mdx").string(), &t);
  Places p;
  p.Mdx = ReadFileBytes(Dir / "t.mdx");
  p.EntryLen = layout.Tags[0].Info.EntryLen;
  p.Root = size_t(layout.Tags[0].Info.RootPage) * 512;
  // The first four bytes of the root's first entry are read as a child page number and multiplied
  // by 512 to get a byte offset, which treats A's root as an inner page. U's first leaf is found
  // the same way.
  p.Leaf0 = size_t(LoadLE32(p.Mdx.data() + p.RootEntry(0))) * 512;
  const size_t rootU = size_t(layout.Tags[2].Info.RootPage) * 512;
  p.LeafU = size_t(LoadLE32(p.Mdx.data() + rootU + 8)) * 512;
  return p;
}

// Joining all lines lets one substring search cover every reported message.
std::string AllText(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

TEST(IndexCheck, FindsEachKindOfDamage) {
  TempDir master;
  MakeFixture(master.Path());
  // The master must pass clean, so each later message comes from its own damage alone.
  ASSERT_EQ(CheckTable((master / "t.dbf").string()), std::vector<std::string>{});
  const Places at = Locate(master.Path());
  const std::vector<uint8_t> dbf = ReadFileBytes(master / "t.dbf");
  // Header size and record size are read as little-endian words at bytes 8 and 10 of the table.
  const size_t headerSize = LoadLE16(dbf.data() + 8), recordSize = LoadLE16(dbf.data() + 10);
  const int el = at.EntryLen;

  struct Damage {
    const char* Name;
    bool Table;  // else the index file
    std::function<void(std::vector<uint8_t>&)> Do;
    const char* Expected;
  };
  // Each case edits a copy of either the table or the index bytes and expects a substring in the
  // report. The memo case writes into the NOTE field of record 10 (row 9, offset 11, after the
  // flag byte and the 10-byte key). The FOR case marks record 1 deleted without touching tag F.
  const std::vector<Damage> damages = {
      {"count above the records", true, [](auto& b) { StoreLE32(b.data() + 4, kRecords + 5); }, "header says"},
      {"bytes past the records", true, [](auto& b) { b.insert(b.end(), 100, ' '); }, "bytes past"},
      {"memo pointer out of range", true,
       [&](auto& b) { std::memcpy(b.data() + headerSize + 9 * recordSize + 11, "    999999", 10); },
       "lies outside the memo file"},
      {"record outside FOR", true, [&](auto& b) { b[headerSize] = '*'; }, "FOR expression rejects"},
      {"keys out of order", false,
       [&](auto& b) {
         // In each entry, the 10-byte key follows the 4-byte record number. Swapping the keys of
         // entries 0 and 40 breaks the sort order inside the leaf.
         std::swap_ranges(b.begin() + long(at.Leaf0Entry(0) + 4), b.begin() + long(at.Leaf0Entry(0) + 14),
                          b.begin() + long(at.Leaf0Entry(40) + 4));
       },
       "sorts before"},
      {"entry missing", false,
       [&](auto& b) {
         // Entry 0 taken out: the rest shift down, the freed slot zeroed.
         const uint32_t n = LoadLE32(b.data() + at.Leaf0);
         // The leaf's first four bytes are read as its entry count n. Entries 1..n-1 move down
         // over entry 0.
         std::memmove(b.data() + at.Leaf0Entry(0), b.data() + at.Leaf0Entry(1), size_t((n - 1) * uint32_t(el)));
         // The last slot is zeroed, and the count drops by one, so record 0's entry is gone with
         // no other trace.
         std::memset(b.data() + at.Leaf0Entry(int(n) - 1), 0, size_t(el));
         StoreLE32(b.data() + at.Leaf0, n - 1);
       },
       "has no entry"},
      {"record twice", false,
       [&](auto& b) { StoreLE32(b.data() + at.Leaf0Entry(1), LoadLE32(b.data() + at.Leaf0Entry(0))); },
       "more than one entry"},
      {"key differs from the record", false, [&](auto& b) { b[at.Leaf0Entry(0) + 4] = 'A'; }, "stored under"},
      {"page reached twice", false,
       [&](auto& b) { StoreLE32(b.data() + at.RootEntry(1), LoadLE32(b.data() + at.RootEntry(0))); },
       "reached twice"},
      {"cycle", false, [&](auto& b) { StoreLE32(b.data() + at.RootEntry(0), uint32_t(at.Root / 512)); },
       "reached twice"},
      {"count over the maximum", false, [&](auto& b) { StoreLE32(b.data() + at.Leaf0, 500); },
       "more than the maximum"},
      {"page outside the file", false, [&](auto& b) { StoreLE32(b.data() + at.RootEntry(0), 60000); },
       "outside the file"},
      {"inner key too low", false, [&](auto& b) { std::memcpy(b.data() + at.RootEntry(0) + 4, "A         ", 10); },
       "key below the highest key"},
      {"next free page past the end", false, [](auto& b) { StoreLE32(b.data() + 32, 99999); }, "next free page"},
      {"unique key repeated", false,
       [&](auto& b) { std::memcpy(b.data() + at.LeafU + 8 + el + 4, b.data() + at.LeafU + 8 + 4, 10); },
       "repeats the key"},
      {"leaves at two depths", false,
       [&](auto& b) {
         // A new inner page between the root and its first leaf.
         const uint32_t page = uint32_t(b.size() / 512);
         // The new block is 1024 bytes (two pages) appended at the old end. Its first entry points
         // at the old first leaf, and the root's entry 0 is redirected to it. Byte 32 is moved
         // past the block so that only the depth check fires.
         std::vector<uint8_t> block(1024, 0);
         StoreLE32(block.data() + 8, LoadLE32(b.data() + at.RootEntry(0)));
         b.insert(b.end(), block.begin(), block.end());
         StoreLE32(b.data() + at.RootEntry(0), page);
         StoreLE32(b.data() + 32, page + 2);
       },
       "at depth"},
  };
  // Each case works in its own directory with fresh copies of all three files, and only the
  // damaged file is rewritten.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.Name);
    TempDir dir;
    for (const char* f : {"t.dbf", "t.dbt", "t.mdx"}) fs::copy_file(master / f, dir / f);
    std::vector<uint8_t> bytes = d.Table ? dbf : at.Mdx;
    d.Do(bytes);
    WriteFileBytes(dir / (d.Table ? "t.dbf" : "t.mdx"), bytes);
    const std::string found = AllText(CheckTable((dir / "t.dbf").string()));
    EXPECT_NE(found.find(d.Expected), std::string::npos) << found;
  }
}

TEST(IndexCheck, CorpusIndexesPass) {
  const fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  struct Pair {
    const char* Table;
    const char* Index;  // "" for the production index alone
  };
  const Pair pairs[] = {
      {"mdx/step7/XUTILS/listen/XR000001.DBF", ""},
      {"mdx/step7/YDBs/18761/SYMLIST.DBF", ""},
      {"mdx/step7/YDBs/SYMLISTS.DBF", ""},
      {"mdx/step7/hOmSave7/s7hstatx/HRELATI1.DBF", ""},
      {"mdx/step7/ombstx/offline/00000001/BAUSTEIN.DBF", ""},
      {"mdx/step7/s7asrcom/00000001/S7CONTAI.DBF", ""},
      {"mdx7/dbaseplus/qaid.DBF", ""},
      {"mdx7/dbaseplus/engineer.dbf", ""},
      {"ndx/dbd-xbase/ndx-char.dbf", "ndx/dbd-xbase/ndx-char.ndx"},
      {"ndx/dbd-xbase/ndx-date.dbf", "ndx/dbd-xbase/ndx-date.ndx"},
      {"ndx/dbd-xbase/ndx-num.dbf", "ndx/dbd-xbase/ndx-num.ndx"},
      {"ndx/ndbfreaderex/test_ix.DBF", "ndx/ndbfreaderex/test_ix.NDX"},
      {"ndx/xbasej/class.dbf", "ndx/xbasej/classId.ndx"},
      {"ndx/xbasej/class.dbf", "ndx/xbasej/TchrClass.ndx"},
      {"ndx/xbasej/testupdidx.dbf", "ndx/xbasej/testupdidx.ndx"},
      {"ndx/xbasej/testIndexAfterAdding.dbf", "ndx/xbasej/testIndexAfterAdding_elmno.ndx"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.Table);
    if (!fs::exists(corpus / p.Table)) continue;
    std::vector<std::string> extra;
    // An extra index is passed only for the .ndx pairs. For the other pairs, only the production
    // index is checked.
    if (*p.Index) extra.push_back((corpus / p.Index).string());
    EXPECT_EQ(CheckTable((corpus / p.Table).string(), extra), std::vector<std::string>{});
  }
  // engineer.ndx is older than its table (the corpus says so): check says
  // what is stale.
  if (fs::exists(corpus / "mdx7/dbaseplus/engineer.ndx")) {
    // This standalone index is expected to be stale, so CheckTable must name a key that the table
    // no longer has rather than pass.
    const std::string found = AllText(CheckTable((corpus / "mdx7/dbaseplus/engineer.dbf").string(),
                                                 {(corpus / "mdx7/dbaseplus/engineer.ndx").string()}));
    EXPECT_NE(found.find("which the table does not have"), std::string::npos) << found;
  }
}

}  // namespace
}  // namespace quire
