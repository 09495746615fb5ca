// Index maintenance against a model: random appends, edits, deletions and
// recalls with heavy duplicates and 100-byte keys, on every layout (dBase IV
// and dBase 7 multi-tag files, the single-index file), with pages shrunk to
// a few entries for deep trees.  The model is the list of records; each
// tag's expected walk is its accepted records sorted by (key, record
// number).  Walks in both directions, searches and ranges are compared with
// it through a reader that stays open all along (it must notice every
// change), and check passes at every checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_file.h"
#include "engine/index/index_layout.h"
#include "engine/index/table_indexes.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Drives a table with a 100-byte text field K, a number N and a 4-byte text T through random
// appends, edits, deletions and recalls, while a ModelRecord list mirrors each record. SetUp
// creates the table and its index: a single-index file for xBaseIII, otherwise four tags in one
// multi-tag file. It can shrink the pages, then opens the table for maintenance and one reader
// that is reused throughout. Append and Edit must keep Model in step with the table, with record n
// at Model[n - 1]. CompareAll checks each tag's walks, searches and ranges against sorted copies
// of the model; Check runs the index checker and a direct scan of the inner pages.
constexpr int kKeyLen = 100;

struct ModelRecord {
  // Values come from 0..11, so the 12 distinct keys are each shared by many records.
  int Key = 0;     // K holds "V%03d" padded to 100
  int Num = 0;     // N
  int Text = 0;    // T holds "T%02d"
  // Mirrors the record's deletion flag byte, which Fill writes as '*' or ' '.
  bool Deleted = false;
};

// Selects which ModelRecord field gives a tag its key, in ModelKey and ProbeKey.
enum TModelTagKind { mkKey, mkNum, mkText };

struct ModelTag {
  std::string Name;
  TModelTagKind Kind;
  bool Descending;
  // Set only for tags created with the .NOT. DELETED() filter; Accepts drops deleted records for
  // them.
  bool ForNotDeleted;
  TIndexUniqueType Unique;
};

// Zero-padded to three digits and filled to kKeyLen with 'x', so text order equals numeric order
// for 0..999; 7 gives "V007" followed by 96 'x'.
std::string KeyText(int V) {
  char b[16];
  std::snprintf(b, sizeof b, "V%03d", V);
  std::string s = b;
  s.resize(kKeyLen, 'x');
  return s;
}

// Two digits keep text order equal to numeric order for 0..29, and the result fits the 4-byte T
// field.
std::string TextText(int V) {
  char b[16];
  std::snprintf(b, sizeof b, "T%02d", V);
  return b;
}

struct Layout {
  const char* Name;
  TXBaseVersion Version;  // of the table; xBaseIII: a single-index file
  // When set, ShrinkPages rewrites every tree's page size to 4 entries before the table opens.
  bool SmallPages;
  // Opens the table with pfReadWriteOpen instead of pfExclusiveOpen.
  bool Shared;
};

class MaintainModel : public ::testing::TestWithParam<Layout> {
protected:
  TempDir Dir;
  fs::path TablePath, IndexPath;
  std::vector<ModelTag> Tags;
  std::vector<ModelRecord> Model;  // record n at n - 1
  TDbaseFile Table;
  // Opened once in SetUp and never reopened, so every comparison reads through a reader that was
  // open while the table changed the file.
  std::unique_ptr<TIndexFile> Reader;
  // A fixed seed makes every run perform the same operations.
  std::mt19937 Rng{12345};

  bool Ndx() const { return GetParam().Version == xBaseIII; }

  void SetUp() override {
    const Layout& L = GetParam();
    TablePath = Dir / "t.dbf";
    {
      TDbaseFile t;
      t.SetFileName(TablePath.string());
      t.SetMode(pfExclusiveCreate);
      // The single-index layout still gets a dBase IV table; only the index file differs.
      t.SetDbfVersion(L.Version == xBaseVII ? xBaseVII : xBaseIV);
      t.Open();
      TDbaseFieldDefs defs;
      defs.SetDbfVersion(L.Version == xBaseVII ? xBaseVII : xBaseIV);
      defs.Add("K", ftString, kKeyLen, false);
      defs.Add("N", ftFloat, 6, false);
      defs.Add("T", ftString, 4, false);
      t.FinishCreate(defs, 0);
      t.Close();
    }
    {
      TDbaseFile t;
      t.SetFileName(TablePath.string());
      t.SetMode(pfExclusiveOpen);
      t.Open();
      TIndexBuilder builder(t);
      if (Ndx()) {
        IndexPath = Dir / "k.ndx";
        builder.CreateIndexFile(IndexPath.string(), {"K", "", "", iuNormal, false});
        Tags = {{"K", mkKey, false, false, iuNormal}};
        // Names k.ndx for the table; SetUp's final assertion expects the table to attach exactly
        // one index file when it opens.
        std::ofstream(Dir / "t.inf") << "[dBase III]\r\nNDX1=k.ndx\r\n";
      } else {
        // dBase 7 tags get no filter, so their ForNotDeleted is false and deleted records stay in
        // them.
        const bool iv = L.Version != xBaseVII;
        builder.CreateTag({"K", "KEY", "", iuNormal, false});
        builder.CreateTag({"K", "KDESC", iv ? ".NOT. DELETED()" : "", iuNormal, true});
        builder.CreateTag({"N", "NUM", iv ? ".NOT. DELETED()" : "", iuNormal, false});
        // Unique on T: at most one entry per distinct text, so at most 30 entries.
        builder.CreateTag({"T", "UNQ", "", iuUnique, false});
        Tags = {{"KEY", mkKey, false, false, iuNormal},
                {"KDESC", mkKey, true, iv, iuNormal},
                {"NUM", mkNum, false, iv, iuNormal},
                {"UNQ", mkText, false, false, iuUnique}};
        IndexPath = Dir / "t.mdx";
      }
      t.Close();
    }
    // Must run after the builder has closed the file and before the table opens it, since it
    // rewrites the file's bytes directly.
    if (L.SmallPages) ShrinkPages();
    Table.SetFileName(TablePath.string());
    Table.SetMode(L.Shared ? pfReadWriteOpen : pfExclusiveOpen);
    Table.Open();
    ASSERT_EQ(Table.IndexFileCount(), 1) << "the table attaches its index file for maintenance";
    Reader = std::make_unique<TIndexFile>(&Table);
    Reader->SetFileName(IndexPath.string());
    Reader->Open();
  }

  // Every (empty) tree gets a maximum of 4 entries a page: deep trees soon.
  void ShrinkPages() {
    std::vector<uint8_t> bytes = test::ReadFileBytes(IndexPath);
    std::vector<size_t> headers;
    if (Ndx()) {
      headers.push_back(0);
    } else {
      // Multi-tag file: the tag table's entry size comes from byte 26 and the tag count from the
      // 16-bit value at byte 28.
      const int entrySize = bytes[26];
      const int count = LoadLE16(bytes.data() + 28);
      // The tag table starts at byte 512 with entry 0 skipped; tag i's header page number comes
      // from entry i + 1 and becomes a byte offset.
      for (int i = 0; i < count; ++i) headers.push_back(size_t(LoadLE32(bytes.data() + 512 + (i + 1) * entrySize)) * 512);
    }
    // Writes the 16-bit value 4 at offset 14 of each tag header, the page limit the comment above
    // describes.
    for (size_t h : headers) StoreLE16(bytes.data() + h + 14, 4);
    test::WriteFileBytes(IndexPath, bytes);
  }

  // Builds a whole record image from M; the deletion flag byte Rec[0] is written last, after the
  // field writes.
  void Fill(uint8_t* Rec, const ModelRecord& M) {
    Table.InitRecord(Rec);
    const std::string k = KeyText(M.Key), t = TextText(M.Text);
    Table.SetFieldData(0, ftString, k.c_str(), Rec, false);
    double n = M.Num;
    Table.SetFieldData(1, ftFloat, &n, Rec, false);
    Table.SetFieldData(2, ftString, t.c_str(), Rec, false);
    Rec[0] = M.Deleted ? '*' : ' ';
  }

  ModelRecord RandomRecord() {
    ModelRecord m;
    m.Key = static_cast<int>(Rng() % 12);  // heavy duplicates
    // Num ranges over -20..19 and Text over 0..29.
    m.Num = static_cast<int>(Rng() % 40) - 20;
    m.Text = static_cast<int>(Rng() % 30);
    return m;
  }

  void Append() {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    ModelRecord m = RandomRecord();
    Fill(rec.data(), m);
    const int32_t n = Table.Insert(rec.data());
    // Insert must hand out the next record number, or the rule that record n sits at Model[n - 1]
    // breaks.
    ASSERT_EQ(n, static_cast<int32_t>(Model.size()) + 1);
    Model.push_back(m);
  }

  // LockRecord gets the record's old image and UnlockRecord the rewritten one; a flag change is
  // reported through RecordDeleted or RecordRecalled between the two calls.
  void Edit(int32_t N, const ModelRecord& M) {
    std::vector<uint8_t> rec(static_cast<size_t>(Table.RecordSize()));
    ASSERT_EQ(Table.ReadRecord(N, rec.data()), Table.RecordSize());
    Table.LockRecord(N, rec.data(), false);
    // Computed from the model before Model is overwritten at the end.
    const bool flagChange = Model[size_t(N - 1)].Deleted != M.Deleted;
    Fill(rec.data(), M);
    if (flagChange) {
      if (M.Deleted)
        Table.RecordDeleted(N, rec.data());
      else
        Table.RecordRecalled(N, rec.data());
    }
    Table.UnlockRecord(N, rec.data());
    Model[size_t(N - 1)] = M;
  }

  // A tag without the filter accepts every record, deleted or not.
  bool Accepts(const ModelTag& T, const ModelRecord& M) const { return !T.ForNotDeleted || !M.Deleted; }
  int ModelKey(const ModelTag& T, const ModelRecord& M) const {
    return T.Kind == mkKey ? M.Key : T.Kind == mkNum ? M.Num : M.Text;
  }

  // The expected walk of tag T: record numbers (normal tags), or for a
  // unique tag the distinct keys in order.
  std::vector<int32_t> Expected(const ModelTag& T) const {
    std::vector<std::pair<int, int32_t>> e;
    for (size_t i = 0; i < Model.size(); ++i)
      if (Accepts(T, Model[i])) e.push_back({ModelKey(T, Model[i]), int32_t(i + 1)});
    std::sort(e.begin(), e.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return T.Descending ? a.first > b.first : a.first < b.first;
      return a.second < b.second;
    });
    std::vector<int32_t> out;
    for (size_t i = 0; i < e.size(); ++i) {
      if (T.Unique != iuNormal) {
        // Unique tags are compared by key, so Walk accepts whichever accepted record the tag keeps
        // for that key.
        if (i > 0 && e[i].first == e[i - 1].first) continue;
        out.push_back(e[i].first);
      } else {
        out.push_back(e[i].second);
      }
    }
    return out;
  }

  // For unique tags each visited record becomes its current model key; a record number outside the
  // model becomes -999, so the walk fails to compare instead of indexing past Model.
  std::vector<int32_t> Walk(const ModelTag& T, bool Forward) {
    EXPECT_TRUE(Reader->SetIndexName(T.Name));
    std::vector<int32_t> out;
    Forward ? Reader->First() : Reader->Last();
    while (Forward ? Reader->Next() : Reader->Prev()) {
      const int32_t r = Reader->PhysicalRecNo();
      if (T.Unique != iuNormal) {
        EXPECT_TRUE(r >= 1 && r <= int32_t(Model.size()) && Accepts(T, Model[size_t(r - 1)]));
        out.push_back(r >= 1 && r <= int32_t(Model.size()) ? ModelKey(T, Model[size_t(r - 1)]) : -999);
      } else {
        out.push_back(r);
      }
      // Stops a few entries past the record count, so a cycle among the pages ends in a mismatch
      // instead of an endless loop.
      if (out.size() > Model.size() + 5) break;
    }
    // A backward walk is reversed so it compares with the same forward-ordered list.
    if (!Forward) std::reverse(out.begin(), out.end());
    return out;
  }

  // Builds the probe in the reader's key format for the currently selected tag.
  void ProbeKey(const ModelTag& T, int V, uint8_t* Key) {
    if (T.Kind == mkKey)
      Reader->TextToKey(KeyText(V), Key);
    else if (T.Kind == mkNum)
      Reader->NumberToKey(V, Key);
    else
      Reader->TextToKey(TextText(V), Key);
  }

  void CompareAll(const std::string& When) {
    for (const ModelTag& T : Tags) {
      const std::vector<int32_t> want = Expected(T);
      ASSERT_EQ(Walk(T, true), want) << When << " tag " << T.Name << " forward";
      ASSERT_EQ(Walk(T, false), want) << When << " tag " << T.Name << " backward";
      if (T.Unique != iuNormal) continue;
      // Searches: the first entry not below a probe, the first above it.
      std::vector<uint8_t> key(static_cast<size_t>(Reader->KeyLen()));
      // Probes run two values past the stored range (-22..21 against -20..19, 0..13 against
      // 0..11), so searches also miss at both ends.
      const int probe = T.Kind == mkNum ? int(Rng() % 44) - 22 : int(Rng() % 14);
      ProbeKey(T, probe, key.data());
      for (TSearchKeyType type : {stEqual, stGreaterEqual, stGreater}) {
        int32_t expect = -1;
        // want is in tag order, so the first hit is the expected record; stEqual stops once past
        // the probe. With ascending keys 1, 3, 3, 5 and probe 4, stEqual gives -1 while
        // stGreaterEqual and stGreater both give 5's record.
        for (int32_t r : want) {
          const int k = ModelKey(T, Model[size_t(r - 1)]);
          const bool hit = type == stEqual        ? k == probe
                           : type == stGreaterEqual ? (T.Descending ? k <= probe : k >= probe)
                                                    : (T.Descending ? k < probe : k > probe);
          if (hit) {
            expect = r;
            break;
          }
          if (type == stEqual && (T.Descending ? k < probe : k > probe)) break;
        }
        // Each search starts from the same position.
        Reader->First();
        const bool found = Reader->SearchKey(key.data(), type);
        EXPECT_EQ(found, expect > 0) << When << " " << T.Name << " search " << type << " for " << probe;
        if (found) EXPECT_EQ(Reader->PhysicalRecNo(), expect) << When << " " << T.Name << " search " << type;
      }
      // A range over two neighbouring keys, walked both ways.
      if (T.Kind == mkKey && !T.Descending) {
        std::vector<uint8_t> low(key.size()), high(key.size());
        // b can be 12, which no record holds, so the range may contain only a's entries.
        const int a = int(Rng() % 12), b = a + 1;
        ProbeKey(T, a, low.data());
        ProbeKey(T, b, high.data());
        Reader->SetRange(low.data(), high.data());
        std::vector<int32_t> inRange, back;
        for (int32_t r : want) {
          const int k = ModelKey(T, Model[size_t(r - 1)]);
          // Both bounds are inclusive.
          if (k >= a && k <= b) inRange.push_back(r);
        }
        Reader->First();
        std::vector<int32_t> got;
        while (Reader->Next()) got.push_back(Reader->PhysicalRecNo());
        EXPECT_EQ(got, inRange) << When << " range forward";
        Reader->Last();
        while (Reader->Prev()) back.push_back(Reader->PhysicalRecNo());
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, inRange) << When << " range backward";
        // Clears the range so the next tag's walks are not limited by it.
        Reader->CancelRange();
      }
    }
  }

  void Check(const std::string& When) {
    std::vector<std::string> problems;
    // Flushes the table before the checker reads the files directly.
    Table.FlushBuffer();
    CheckIndexFile(Table, IndexPath.string(), problems);
    // The message, which uses problems.front(), is only built when the assertion fails.
    ASSERT_TRUE(problems.empty()) << When << ": " << problems.front();
    ExpectKeyedInnerPages(When);
  }

  // No reachable inner page is left with a single child and no key (some
  // readers skip such pages); inner rightmost entries carry only a pointer.
  void ExpectKeyedInnerPages(const std::string& When) {
    // Walks each tag's tree from its root with an explicit stack, reading the raw bytes of the
    // file.
    const TIndexLayout L = ReadIndexLayout(IndexPath.string(), &Table);
    const std::vector<uint8_t> bytes = test::ReadFileBytes(IndexPath);
    const bool ndx = L.Version == xBaseIII;
    // Pages begin with 4 header bytes in a single-index file and 8 in a multi-tag file.
    const size_t ph = ndx ? 4 : 8;
    for (const TIndexLayoutTag& tag : L.Tags) {
      const TIndexTagInfo& I = tag.Info;
      std::vector<uint32_t> todo{I.RootPage};
      while (!todo.empty()) {
        const uint32_t page = todo.back();
        todo.pop_back();
        // The whole block must lie inside the file before any of its bytes are read.
        ASSERT_LE(size_t(page) * 512 + size_t(L.BlockSize), bytes.size());
        const uint8_t* b = bytes.data() + size_t(page) * 512;
        const uint32_t n = LoadLE32(b);
        auto entry = [&](uint32_t i) { return b + ph + size_t(i) * size_t(I.EntryLen); };
        // A single-index page is inner when its first entry has a child pointer; a multi-tag page
        // is inner when the slot after its n keys still fits and holds a pointer.
        const bool inner = ndx ? LoadLE32(entry(0)) != 0 : (n < uint32_t(I.MaxEntries) && LoadLE32(entry(n)) != 0);
        if (!inner) continue;
        EXPECT_GT(n, 0u) << When << ": tag " << I.Name << " page " << page << " has one child and no key";
        // Only the first 4 bytes of the rightmost entry, the child pointer, may be nonzero.
        for (size_t k = 4; k < size_t(I.EntryLen); ++k)
          if (entry(n)[k] != 0) {
            ADD_FAILURE() << When << ": tag " << I.Name << " page " << page << " rightmost entry byte " << k;
            break;
          }
        // n keys give n + 1 children, the rightmost entry included.
        for (uint32_t i = 0; i <= n; ++i) todo.push_back(LoadLE32(entry(i)));
      }
    }
  }
};

TEST_P(MaintainModel, RandomOperationsKeepEveryTagEqualToTheModel) {
  const int kOps = 900;
  for (int i = 0; i < 40; ++i) Append();
  CompareAll("after the first appends");
  for (int op = 1; op <= kOps; ++op) {
    // 0..2 append (30%), 3..6 edit (40%), 7..9 delete or recall (30%).
    const unsigned what = Rng() % 10;
    if (what < 3 || Model.empty()) {
      Append();
    } else {
      const int32_t n = static_cast<int32_t>(Rng() % Model.size()) + 1;
      ModelRecord m = Model[size_t(n - 1)];
      if (what < 7) {
        // Edit: the key, the number or the text (or nothing at all).
        switch (Rng() % 4) {
          case 0: m.Key = int(Rng() % 12); break;
          case 1: m.Num = int(Rng() % 40) - 20; break;
          case 2: m.Text = int(Rng() % 30); break;
          // The record is still rewritten through LockRecord and UnlockRecord with unchanged
          // values.
          default: break;
        }
      } else {
        m.Deleted = !m.Deleted;  // delete or recall
      }
      Edit(n, m);
    }
    if (HasFatalFailure()) return;
    // Every 60 operations: 15 checkpoints over 900.
    if (op % 60 == 0) {
      CompareAll("after op " + std::to_string(op));
      Check("after op " + std::to_string(op));
      if (HasFatalFailure()) return;
    }
  }
  CompareAll("at the end");
  Check("at the end");
  // Everything removed again: empty tags that still work.
  for (int32_t n = 1; n <= int32_t(Model.size()); ++n) {
    ModelRecord m = Model[size_t(n - 1)];
    m.Deleted = true;
    Edit(n, m);
  }
  CompareAll("all deleted");
  Check("all deleted");
}

// Each index kind runs with normal and shrunk pages, with shared and exclusive opening spread
// across them.
INSTANTIATE_TEST_SUITE_P(Layouts, MaintainModel,
                         ::testing::Values(Layout{"Mdx4", xBaseIV, false, false}, Layout{"Mdx4Deep", xBaseIV, true, true},
                                           Layout{"Mdx7", xBaseVII, false, true}, Layout{"Mdx7Deep", xBaseVII, true, false},
                                           Layout{"Ndx", xBaseIII, false, true}, Layout{"NdxDeep", xBaseIII, true, false}),
                         [](const ::testing::TestParamInfo<Layout>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace quire
