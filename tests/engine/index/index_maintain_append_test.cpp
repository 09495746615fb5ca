// Appends go behind every entry of their key, also in trees shaped the way
// other writers leave them: inner keys taken from the next child's first
// key, an inner key above keys at the start of the next leaf, a leaf left
// empty.  Each case writes a single-index file over a table, bends it, then
// appends records through the table (held exclusively, whose maintenance
// keeps pages between appends, and shared) and walks the file both ways
// against the records sorted by (key, record number).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_maintain.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/index_writer.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

enum TBend {
  bNone,
  bRaiseFirstSeparator,  // the root's first key goes up by one
  bEmptySecondLeaf,      // the root's second child loses its entries
};

struct AppendCase {
  const char* Name;
  std::vector<int> Keys;      // the file's entries in order
  std::vector<int> Records;   // their record numbers (none: 1, 2, ...)
  int Fill;                   // entries a page
  bool LargeInnerKeys;        // inner keys from the next child's first key
  TBend Bend;
  std::vector<int> Appended;  // keys of the records appended
};

// Entries: (key, record number) of page Page of a single-index file.
std::vector<std::pair<int, uint32_t>> PageEntries(const std::vector<uint8_t>& File, uint32_t Page) {
  const size_t entryLen = LoadLE16(File.data() + 18);
  const uint8_t* p = File.data() + size_t(Page) * 512;
  std::vector<std::pair<int, uint32_t>> out;
  for (uint32_t i = 0; i < LoadLE32(p); ++i) {
    const uint8_t* e = p + 4 + i * entryLen;
    double v;
    std::memcpy(&v, e + 8, sizeof v);
    out.push_back({static_cast<int>(v), LoadLE32(e + 4)});
  }
  return out;
}

void BendFile(const fs::path& Path, TBend Bend, std::vector<std::pair<int, uint32_t>>& Lost) {
  if (Bend == bNone) return;
  std::vector<uint8_t> file = test::ReadFileBytes(Path);
  const size_t entryLen = LoadLE16(file.data() + 18);
  uint8_t* root = file.data() + size_t(LoadLE32(file.data())) * 512;
  ASSERT_NE(LoadLE32(root + 4), 0u) << "the root is an inner page";
  ASSERT_GE(LoadLE32(root), Bend == bEmptySecondLeaf ? 2u : 1u) << "the root's keys";
  if (Bend == bRaiseFirstSeparator) {
    double v;
    std::memcpy(&v, root + 4 + 8, sizeof v);
    v += 1;
    std::memcpy(root + 4 + 8, &v, sizeof v);
  } else {
    const uint32_t leaf = LoadLE32(root + 4 + entryLen);
    ASSERT_EQ(LoadLE32(file.data() + size_t(leaf) * 512 + 4), 0u) << "the second child is a leaf";
    Lost = PageEntries(file, leaf);
    StoreLE32(file.data() + size_t(leaf) * 512, 0);
  }
  test::WriteFileBytes(Path, file);
}

std::vector<int32_t> Walk(TIndexFile& Index, bool Forward) {
  std::vector<int32_t> out;
  Forward ? Index.First() : Index.Last();
  while (Forward ? Index.Next() : Index.Prev()) {
    out.push_back(Index.PhysicalRecNo());
    if (out.size() > 10000) break;
  }
  if (!Forward) std::reverse(out.begin(), out.end());
  return out;
}

class MaintainAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(MaintainAppend, NewRecordsFollowEveryEntryOfTheirKey) {
  const AppendCase& c = GetParam();
  for (const TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    SCOPED_TRACE(mode == pfExclusiveOpen ? "exclusive" : "shared");
    test::TempDir dir;
    // The file's entries as (key, record number), in the file's order.
    std::vector<std::pair<int, int32_t>> entries;
    for (size_t i = 0; i < c.Keys.size(); ++i)
      entries.push_back({c.Keys[i], c.Records.empty() ? static_cast<int32_t>(i + 1) : c.Records[i]});
    std::vector<std::string> values(entries.size());
    test::TestIndexTag tag{"T", "K", "", 'N', 8, 0, 4, c.Fill, c.LargeInnerKeys, {}};
    for (const auto& [key, rec] : entries) {
      values[size_t(rec - 1)] = std::to_string(key);
      tag.Entries.push_back({test::DoubleKey(key), static_cast<uint32_t>(rec)});
    }
    test::WriteTestTable(dir / "t.dbf", 'N', 10, values);
    test::WriteTestNdx(dir / "t.ndx", tag, 1);
    std::vector<std::pair<int, uint32_t>> lost;
    BendFile(dir / "t.ndx", c.Bend, lost);
    if (HasFatalFailure()) return;

    TDbaseFile table;
    table.SetFileName((dir / "t.dbf").string());
    table.SetMode(mode);
    table.Open();
    table.AttachIndexFile(std::make_unique<TIndexMaintainer>(table, (dir / "t.ndx").string()));
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    for (int k : c.Appended) {
      table.InitRecord(rec.data());
      const double v = k;
      table.SetFieldData(0, ftFloat, &v, rec.data(), false);
      table.Insert(rec.data());
    }
    table.FlushBuffer();

    // The model: the file's order kept, each new record behind the last
    // entry of its key.
    std::vector<std::pair<int, int32_t>> model;
    for (const auto& [key, rec] : entries)
      if (std::find(lost.begin(), lost.end(), std::make_pair(key, uint32_t(rec))) == lost.end())
        model.push_back({key, rec});
    for (size_t i = 0; i < c.Appended.size(); ++i) {
      const int key = c.Appended[i];
      auto at = std::find_if(model.begin(), model.end(), [key](const auto& m) { return m.first > key; });
      model.insert(at, {key, static_cast<int32_t>(entries.size() + i + 1)});
    }
    std::vector<int32_t> want;
    for (const auto& m : model) want.push_back(m.second);

    TIndexFile reader(&table);
    reader.SetFileName((dir / "t.ndx").string());
    reader.Open();
    EXPECT_EQ(Walk(reader, true), want);
    EXPECT_EQ(Walk(reader, false), want);
  }
}

// Keys of many duplicates, appended in an order that fills every run.
std::vector<int> Runs(int Count, int Distinct) {
  std::vector<int> out;
  for (int i = 0; i < Count; ++i) out.push_back((i * 7) % Distinct);
  return out;
}

std::vector<int> Sorted(std::vector<int> V) {
  std::sort(V.begin(), V.end());
  return V;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, MaintainAppend,
    ::testing::Values(
        AppendCase{"EmptyFile", {}, {}, 4, false, bNone, Runs(60, 5)},
        AppendCase{"RunsAcrossLeaves", Sorted(Runs(40, 4)), {}, 4, false, bNone, Runs(80, 6)},
        AppendCase{"InnerKeysFromTheNextChild", Sorted(Runs(60, 6)), {}, 3, true, bNone, Runs(90, 8)},
        // Equal keys out of record order stay as they are.
        AppendCase{"RunsOutOfRecordOrder", {1, 1, 3, 3, 3, 3, 3, 5, 5}, {8, 2, 9, 1, 7, 4, 6, 3, 5}, 3, false, bNone,
                   {3, 1, 5, 3, 3, 4, 1, 5}},
        // Leaves 1 2 3 | 3 3 5 under a first key of 4: the run of 3 goes on
        // in the next leaf although the separator says otherwise.
        AppendCase{"SeparatorAboveTheNextLeafsFirstKeys", {1, 2, 3, 3, 3, 5}, {}, 3, false, bRaiseFirstSeparator, {3, 2}},
        // The same leaves split by the appends: the key that goes up must
        // not land below the raised one before it (an upper page out of
        // order, which readers refuse).
        AppendCase{"SplitBehindASeparatorAboveItsKeys", {1, 2, 3, 3, 3, 5}, {}, 3, false, bRaiseFirstSeparator,
                   {3, 3}},
        // Leaves 1 2 2 | (3 3 3, emptied) | 5 6 7 under the keys 2 and 3.
        AppendCase{"EmptiedLeafBesideTheKey", {1, 2, 2, 3, 3, 3, 5, 6, 7}, {}, 3, false, bEmptySecondLeaf,
                   {3, 3, 4, 2, 5}}),
    [](const ::testing::TestParamInfo<AppendCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace quire
