// Building indexes against a model: every key type in every layout, with
// descending, unique and FOR variants, walks in the order of a stable sort
// of the records and passes check; the refusals leave the old file byte for
// byte; the tag table stays a search tree by name while tags come and go.
#include "engine/index/index_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_check.h"
#include "engine/index/index_file.h"
#include "engine/index/index_layout.h"
#include "engine/table/dbf_header.h"
#include "platform/byte_order.h"
#include "platform/date_time.h"
#include "platform/format.h"
#include "support/expect_error.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// A table with one field K of Type (and a text field T) whose record i
// (1-based) holds value Values[i-1]; the records in Deleted are flagged.
void MakeTable(const fs::path& Path, TXBaseVersion Version, char Type, int Size, const std::vector<int>& Values,
               const std::set<int>& Deleted = {}) {
  TDbaseFile t;
  t.SetFileName(Path.string());
  t.SetMode(pfExclusiveCreate);
  t.SetDbfVersion(Version);
  t.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(Version);
  // An unrecognised Type leaves the field as ftString.
  TFieldType ft = ftString;
  switch (Type) {
    case 'C': ft = ftString; break;
    case 'N': ft = ftFloat; break;
    case 'D': ft = ftDate; break;
    case 'I': ft = ftInteger; break;
    case '+': ft = ftAutoInc; break;
    case '@': ft = ftDateTime; break;
  }
  // Size is used only for 'C'. 'N' gets width 10 and, below, precision 2, while the other types
  // pass 0.
  defs.Add("K", ft, Type == 'C' ? Size : (Type == 'N' ? 10 : 0), false);
  if (Type == 'N') defs.Items(0)->SetPrecision(2);
  defs.Add("T", ftString, 4, false);
  t.FinishCreate(defs, 0);
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  for (size_t i = 0; i < Values.size(); ++i) {
    t.InitRecord(rec.data());
    const int v = Values[i];
    switch (Type) {
      case 'C': {
        char text[16];
        std::snprintf(text, sizeof text, "K%04d", v);
        std::string s = text;
        // The key is zero-padded and then filled with 'x' up to Size, so text order follows v. For
        // example, v=42 with Size 8 gives "K0042xxx".
        if (Size > 5) s += std::string(static_cast<size_t>(Size - 5), 'x');
        t.SetFieldData(0, ftString, s.c_str(), rec.data(), false);
        break;
      }
      case 'N': {
        // This mapping rises with v, so key order matches value order. For example, v=0 gives -40
        // and v=10 gives -25.
        double d = v * 1.5 - 40;
        t.SetFieldData(0, ftFloat, &d, rec.data(), false);
        break;
      }
      case 'D': {
        TDateTime d = EncodeDate(1990, 1, 1) + v;
        t.SetFieldData(0, ftDate, &d, rec.data(), false);
        break;
      }
      case 'I': {
        // Subtracting 50 makes some values negative, so sign handling is exercised. For example,
        // v=3 gives -47.
        int32_t n = v - 50;
        t.SetFieldData(0, ftInteger, &n, rec.data(), false);
        break;
      }
      case '@': {
        // Quarter-day steps make the time part matter. For example, v=1 is 06:00 on 2020-05-01.
        TDateTime d = EncodeDate(2020, 5, 1) + v * 0.25;
        t.SetFieldData(0, ftDateTime, &d, rec.data(), false);
        break;
      }
      // '+' writes no value. The test gives autoinc tables values 0..n-1 in record order, so the
      // model expects plain record order.
      default: break;
    }
    // The deletion flag is written straight into the first byte of the record buffer, and record
    // numbers are 1-based.
    if (Deleted.count(static_cast<int>(i + 1))) rec[0] = '*';
    t.Insert(rec.data());
  }
  t.Close();
}

std::unique_ptr<TDbaseFile> OpenTable(const fs::path& Path, TPagedFileMode Mode = pfExclusiveOpen) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(Path.string());
  t->SetMode(Mode);
  t->Open();
  return t;
}

// Record numbers of the tag's walk.
std::vector<uint32_t> Walk(TDbaseFile& Table, const std::string& Index, const std::string& Tag) {
  // Same walk as the peers test: the record number is taken after each successful Next following
  // First.
  TIndexFile f(&Table);
  f.SetFileName(Index);
  f.Open();
  EXPECT_TRUE(f.SetIndexName(Tag)) << Tag;
  std::vector<uint32_t> out;
  f.First();
  while (f.Next()) out.push_back(static_cast<uint32_t>(f.PhysicalRecNo()));
  return out;
}

// The model: records in by FOR (not deleted, when asked), stably sorted by
// value (descending reversed), unique keeping the first of each value.
std::vector<uint32_t> Model(const std::vector<int>& Values, bool Descending, bool Unique,
                            const std::set<int>& Excluded) {
  // Excluded holds 1-based record numbers, the ones that a FOR .NOT. DELETED() filter would leave
  // out.
  std::vector<uint32_t> recs;
  for (size_t i = 0; i < Values.size(); ++i)
    if (!Excluded.count(static_cast<int>(i + 1))) recs.push_back(static_cast<uint32_t>(i + 1));
  // The stable sort keeps equal values in record order, and the descending comparator only flips
  // the value test, so ties stay in ascending record order either way. For example, values
  // {5,3,5,1} give 4,2,1,3 ascending and 1,3,2,4 descending.
  std::stable_sort(recs.begin(), recs.end(), [&](uint32_t a, uint32_t b) {
    return Descending ? Values[a - 1] > Values[b - 1] : Values[a - 1] < Values[b - 1];
  });
  // Unique keeps the first record of each run of equal values. In the ascending example that gives
  // 4,2,1, because record 3 repeats record 1's value.
  if (Unique) {
    std::vector<uint32_t> kept;
    for (uint32_t r : recs)
      if (kept.empty() || Values[kept.back() - 1] != Values[r - 1]) kept.push_back(r);
    recs = kept;
  }
  return recs;
}

struct BuildCase {
  const char* Name;
  TXBaseVersion Version;
  bool Ndx;
  char Type;
  int Size;
  bool Descending;
  TIndexUniqueType Unique;
  bool For;  // ".NOT. DELETED()" with some records deleted
  int Records;
};

TEST(IndexBuild, BuiltTagsWalkInModelOrderAndPassCheck) {
  const BuildCase cases[] = {
      {"mdx4 text", xBaseIV, false, 'C', 8, false, iuNormal, false, 3000},
      {"mdx4 text 100 deep", xBaseIV, false, 'C', 100, false, iuNormal, false, 5000},
      {"mdx4 numeric desc", xBaseIV, false, 'N', 0, true, iuNormal, false, 3000},
      {"mdx4 date unique", xBaseIV, false, 'D', 0, false, iuUnique, false, 3000},
      {"mdx4 text for", xBaseIV, false, 'C', 8, false, iuNormal, true, 2000},
      {"mdx4 numeric unique desc for", xBaseIV, false, 'N', 0, true, iuUnique, true, 2000},
      {"mdx7 text", xBaseVII, false, 'C', 20, false, iuNormal, false, 3000},
      {"mdx7 numeric", xBaseVII, false, 'N', 0, false, iuNormal, false, 3000},
      {"mdx7 date desc", xBaseVII, false, 'D', 0, true, iuNormal, false, 2000},
      {"mdx7 integer", xBaseVII, false, 'I', 0, false, iuNormal, false, 3000},
      {"mdx7 autoinc", xBaseVII, false, '+', 0, false, iuNormal, false, 3000},
      {"mdx7 timestamp unique", xBaseVII, false, '@', 0, false, iuUnique, false, 2000},
      {"ndx text", xBaseIV, true, 'C', 12, false, iuNormal, false, 3000},
      {"ndx text 100", xBaseIII, true, 'C', 100, false, iuNormal, false, 2000},
      {"ndx numeric unique", xBaseIII, true, 'N', 0, false, iuUnique, false, 3000},
      {"ndx date", xBaseIII, true, 'D', 0, false, iuNormal, false, 3000},
      {"ndx integer", xBaseVII, true, 'I', 0, false, iuNormal, false, 2000},
      {"empty mdx4", xBaseIV, false, 'C', 8, false, iuNormal, false, 0},
      {"empty ndx", xBaseIII, true, 'N', 0, false, iuNormal, false, 0},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    // The generator is reseeded with 7 for every case, so each case's values can be reproduced on
    // its own.
    std::mt19937 rng(7);
    std::vector<int> values(static_cast<size_t>(c.Records));
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = c.Type == '+' ? static_cast<int>(i) : static_cast<int>(rng() % 300);
    std::set<int> deleted;
    // Records 3, 10, 17 and so on, one in seven, are deleted for the FOR cases.
    if (c.For)
      for (int r = 3; r <= c.Records; r += 7) deleted.insert(r);
    const fs::path table = dir / "t.dbf";
    MakeTable(table, c.Version, c.Type, c.Size, values, deleted);
    auto t = OpenTable(table);
    TIndexBuilder builder(*t);
    // The fields are key expression, tag name, FOR expression, unique type and descending.
    TIndexBuildDef def{"K", "KEY", c.For ? ".NOT. DELETED()" : "", c.Unique, c.Descending};
    std::string index;
    if (c.Ndx) {
      index = (dir / "k.ndx").string();
      builder.CreateIndexFile(index, def);
    } else {
      builder.CreateTag(def);
      index = (dir / "t.mdx").string();
      // Creating a production tag must set the table header's MDX flag to 1.
      EXPECT_EQ(t->Header()[kDbfMdxFlagOffset], 1);
    }
    // Any unique type other than iuNormal is modelled as keeping only the first record of each
    // value.
    EXPECT_EQ(Walk(*t, index, "KEY"), Model(values, c.Descending, c.Unique != iuNormal, deleted));
    t->Close();
    // CheckTable runs after Close. A standalone .ndx is passed to it explicitly, while the
    // production .mdx is not.
    EXPECT_EQ(CheckTable(table.string(), c.Ndx ? std::vector<std::string>{index} : std::vector<std::string>{}),
              std::vector<std::string>{});
  }
}

TEST(IndexBuild, RefusalsLeaveTheFileAsItWas) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  // Record 3 repeats record 1's key, and the distinct refusal below must name Record=3.
  std::vector<int> values{5, 3, 5, 1};
  // Size 100 makes each key exactly 100 characters, so appending one more character overflows.
  MakeTable(table, xBaseIV, 'C', 100, values);
  auto t = OpenTable(table);
  TIndexBuilder builder(*t);
  builder.CreateTag({"K", "FIRST", "", iuNormal, false});
  const fs::path mdx = dir / "t.mdx";
  // same() compares the whole file with this snapshot after each refusal.
  const std::vector<uint8_t> before = ReadFileBytes(mdx);
  auto same = [&] { EXPECT_EQ(ReadFileBytes(mdx), before); };

  // A distinct tag over duplicate keys fails; a unique one keeps the first.
  try {
    builder.CreateTag({"K", "DIST", "", iuDistinct});
    ADD_FAILURE() << "no key violation";
  } catch (const EDbaseIndexError& e) {
    // rfind(..., 0) == 0 checks that the message starts with the key-violation text.
    EXPECT_EQ(std::string(e.what()).rfind("Key violation. (Key already present in file).", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("Record=3"), std::string::npos) << e.what();
  }
  same();
  // Appending "x" to the 100-character key gives 101 characters, and the build is refused without
  // writing anything.
  EXPECT_ERROR_TEXT(builder.CreateTag({"K+\"x\"", "LONG", "", iuNormal, false}), EDbaseError,
                    "Index result for \"K+\"x\"\" too long, >100 characters (101).");
  same();
  EXPECT_ERROR_TEXT(builder.CreateTag({"K = \"a\"", "LOGIC", "", iuNormal, false}), EDbaseError,
                    "Invalid index type: can only be string or float.");
  same();
  // " first " is stored trimmed and uppercased as FIRST, which collides with the existing tag.
  EXPECT_ERROR_TEXT(builder.CreateTag({"K", " first ", "", iuNormal, false}), EDbaseError,
                    "Tag name \" first \" is stored as \"FIRST\", which tag \"FIRST\" already uses.");
  // customer_name is stored as CUSTOMER_N, its first ten characters uppercased. CUSTOMER_NO cuts
  // down to the same ten, so the next create is refused.
  builder.CreateTag({"K", "customer_name", "", iuNormal, false});
  EXPECT_ERROR_TEXT(builder.CreateTag({"K", "CUSTOMER_NO", "", iuNormal, false}), EDbaseError,
                    "Tag name \"CUSTOMER_NO\" is stored as \"CUSTOMER_N\", which tag \"CUSTOMER_N\" already uses.");
  // An unknown name makes DeleteTag return false, while regenerating an unknown tag throws.
  EXPECT_FALSE(builder.DeleteTag("NOSUCH"));
  EXPECT_ERROR_TEXT(builder.RegenerateIndexes(mdx.string(), "NOSUCH"), EDbaseError, "Index \"NOSUCH\" does not exist.");
  // A cancelled build.
  const std::vector<uint8_t> withTwo = ReadFileBytes(mdx);
  // The callback sets aborted on its first call. The build must then throw EAbort, leave the .mdx
  // as it was, and leave no other files in the directory.
  builder.SetOnProgress([](void*, int, int, bool& aborted, const std::string&) { aborted = true; });
  EXPECT_THROW(builder.CreateTag({"K", "THIRD", "", iuNormal, false}), EAbort);
  EXPECT_EQ(ReadFileBytes(mdx), withTwo);
  for (const auto& e : fs::directory_iterator(dir.Path()))
    EXPECT_TRUE(e.path().filename() == "t.dbf" || e.path().filename() == "t.mdx") << e.path();
  // The table is closed before it is reopened with shared access.
  t->Close();

  // Shared access is refused.
  auto shared = OpenTable(table, pfReadWriteOpen);
  TIndexBuilder sharedBuilder(*shared);
  EXPECT_ERROR_TEXT(sharedBuilder.CreateTag({"K", "OTHER", "", iuNormal, false}), EDbaseError,
                    "Exclusive access is required for this operation.");
  EXPECT_ERROR_TEXT(sharedBuilder.RegenerateIndexes(mdx.string()), EDbaseError,
                    "Exclusive access is required for this operation.");
}

TEST(IndexBuild, FortySevenTagsAndNoMore) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  MakeTable(table, xBaseIV, 'C', 8, {1, 2, 3});
  auto t = OpenTable(table);
  TIndexBuilder builder(*t);
  // Forty-seven tags fit. The next create is refused, and the full file must still pass
  // CheckTable.
  for (int i = 0; i < 47; ++i) builder.CreateTag({"K", "T" + std::to_string(i), "", iuNormal, false});
  EXPECT_ERROR_TEXT(builder.CreateTag({"K", "T47", "", iuNormal, false}), EDbaseError, "Can not create index: too many indexes in file.");
  t->Close();
  EXPECT_EQ(CheckTable(table.string()), std::vector<std::string>{});
}

// The tag table as a tree: in-order walk sorted, parent links agreeing,
// every slot reached once from slot 0's right link.
void ExpectTagTree(const fs::path& Mdx, const std::set<std::string>& Names) {
  // Byte 26 gives the entry size. Slots start at byte 512. Each entry holds its name at offset 4,
  // 11 or 33 bytes long depending on the layout, and three one-byte links (left, right, parent) at
  // offsets link, link+1 and link+2.
  const std::vector<uint8_t> b = ReadFileBytes(Mdx);
  const bool v7 = b[0] == 3;
  const int es = b[26], nameLen = v7 ? 33 : 11, link = v7 ? 38 : 16;
  const int count = LoadLE16(b.data() + 28);
  auto entry = [&](int slot) { return b.data() + 512 + slot * es; };
  auto name = [&](int slot) {
    const char* p = reinterpret_cast<const char*>(entry(slot) + 4);
    // strnlen stops at nameLen when a name fills its field with no terminating zero.
    return std::string(p, strnlen(p, size_t(nameLen)));
  };
  std::vector<std::string> inorder;
  std::set<int> seen;
  // A link of 0 means no child. The seen set catches a slot reached twice, which covers cycles and
  // shared children, and each slot's parent byte must be the slot it was reached from.
  std::function<void(int, int)> visit = [&](int slot, int parent) {
    if (slot == 0) return;
    ASSERT_LE(slot, count);
    ASSERT_TRUE(seen.insert(slot).second);
    EXPECT_EQ(entry(slot)[link + 2], parent) << name(slot);
    visit(entry(slot)[link], slot);
    inorder.push_back(name(slot));
    visit(entry(slot)[link + 1], slot);
  };
  // The tree's root is slot 0's right link.
  visit(entry(0)[link + 1], 0);
  EXPECT_EQ(static_cast<int>(seen.size()), count);
  EXPECT_TRUE(std::is_sorted(inorder.begin(), inorder.end()));
  EXPECT_EQ(std::set<std::string>(inorder.begin(), inorder.end()), Names);
  // Slots from count+1 through 47 must begin with four zero bytes, so deleted tags leave nothing
  // behind in slots beyond the live count.
  for (int slot = count + 1; slot < 48; ++slot) EXPECT_EQ(LoadLE32(entry(slot)), 0u);
  if (v7) {
    EXPECT_EQ(b[30], count + 1);
  }
}

TEST(IndexBuild, TagTableStaysASearchTreeAsTagsComeAndGo) {
  for (TXBaseVersion version : {xBaseIV, xBaseVII}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const fs::path table = dir / "t.dbf";
    MakeTable(table, version, 'C', 8, {4, 2, 9, 2});
    auto t = OpenTable(table);
    TIndexBuilder builder(*t);
    std::vector<std::string> names{"MANGO", "APPLE", "ZEBRA", "KIWI", "BANANA", "ORANGE", "LIME", "CHERRY", "FIG"};
    // Seed 3 fixes a non-alphabetical insertion order, so the tree has to be built from names
    // arriving out of order.
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    std::set<std::string> live;
    for (const std::string& n : names) {
      // The descending flag alternates with the live count, so ascending and descending tags are
      // mixed.
      builder.CreateTag({"K", n, "", iuNormal, live.size() % 2 == 1});
      live.insert(n);
      ExpectTagTree(dir / "t.mdx", live);
    }
    for (const char* gone : {"KIWI", "APPLE", "ZEBRA"}) {
      EXPECT_TRUE(builder.DeleteTag(gone));
      live.erase(gone);
      ExpectTagTree(dir / "t.mdx", live);
    }
    // The lowercase "lime" names the tag LIME. The tree must survive regeneration and repaging
    // unchanged.
    builder.RegenerateIndexes((dir / "t.mdx").string(), "lime");
    builder.RepageFile((dir / "t.mdx").string());
    ExpectTagTree(dir / "t.mdx", live);
    // Deleting the last tag removes the .mdx and clears the header flag, and the reopened table
    // must no longer report the flag.
    for (const std::string& n : std::vector<std::string>(live.begin(), live.end())) EXPECT_TRUE(builder.DeleteTag(n));
    EXPECT_FALSE(fs::exists(dir / "t.mdx"));
    EXPECT_EQ(t->Header()[kDbfMdxFlagOffset], 0);
    t->Close();
    auto again = OpenTable(table, pfReadOnly);
    EXPECT_FALSE(again->HasMdxFlag());
  }
}

TEST(IndexBuild, RegenerateMendsDamagedPagesAndRepageKeepsTheWalk) {
  TempDir dir;
  const fs::path table = dir / "t.dbf";
  std::vector<int> values;
  // There are 501 distinct values over 4000 records, about eight records each. For example, i=1
  // gives 37.
  for (int i = 0; i < 4000; ++i) values.push_back((i * 37) % 501);
  MakeTable(table, xBaseIV, 'C', 10, values);
  auto t = OpenTable(table);
  TIndexBuilder builder(*t);
  builder.CreateTag({"K", "A", "", iuNormal, false});
  builder.CreateTag({"K", "B", "", iuNormal, true});
  const std::string mdx = (dir / "t.mdx").string();
  const std::vector<uint32_t> a = Walk(*t, mdx, "A"), b = Walk(*t, mdx, "B");
  // Repaging must leave both the ascending and descending walks exactly as they were.
  builder.RepageFile(mdx);
  EXPECT_EQ(Walk(*t, mdx, "A"), a);
  EXPECT_EQ(Walk(*t, mdx, "B"), b);
  // Smash the pages behind the tag headers: only regeneration can mend it.
  std::vector<uint8_t> bytes = ReadFileBytes(mdx);
  // Every 37th byte from page 8 onward is overwritten. The tag headers, read from the undamaged
  // file, are then copied back, so only the pages behind them stay damaged.
  for (size_t i = 8 * 512; i < bytes.size(); i += 37) bytes[i] = 0xEE;
  const TIndexLayout layout = ReadIndexLayout(mdx, t.get());
  for (const auto& tag : layout.Tags)
    std::copy(tag.Header.begin(), tag.Header.end(), bytes.begin() + tag.Info.HeaderPage * 512);
  test::WriteFileBytes(mdx, bytes);
  t->Close();
  // The damaged file must be reported by CheckTable before regeneration.
  EXPECT_FALSE(CheckTable(table.string()).empty());
  t = OpenTable(table);
  TIndexBuilder again(*t);
  // Regenerating with no tag name must restore both walks and leave a file that CheckTable passes.
  again.RegenerateIndexes(mdx);
  EXPECT_EQ(Walk(*t, mdx, "A"), a);
  EXPECT_EQ(Walk(*t, mdx, "B"), b);
  t->Close();
  EXPECT_EQ(CheckTable(table.string()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quire
