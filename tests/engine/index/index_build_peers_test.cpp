// Built files read by other programs in Quire's order (perl DBD::XBase's
// XBase::Index for every layout, libxbase64 for single-index files), and
// edited copies of the corpus's multi-tag files keeping what their writers
// put there.
#include <gtest/gtest.h>

#include <xbase64/xbase64.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_file.h"
#include "engine/index/index_layout.h"
#include "engine/table/dbf_header.h"
#include "platform/byte_order.h"
#include "platform/date_time.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Opens an existing table for a test. The default is exclusive mode because TIndexBuilder refuses
// to create or regenerate tags on a table opened with shared access, as the refusal test in the
// build tests shows.
std::unique_ptr<TDbaseFile> OpenTable(const fs::path& Path, TPagedFileMode Mode = pfExclusiveOpen) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(Path.string());
  t->SetMode(Mode);
  t->Open();
  return t;
}

// Quire's side of each comparison. It selects Tag (the callers pass an empty name for a
// single-index file), then collects PhysicalRecNo after each successful Next that follows First. A
// failed SetIndexName is reported, but the walk still runs and returns whatever it collects.
std::vector<uint32_t> Walk(TDbaseFile& Table, const std::string& Index, const std::string& Tag) {
  TIndexFile f(&Table);
  f.SetFileName(Index);
  f.Open();
  EXPECT_TRUE(f.SetIndexName(Tag)) << Tag;
  std::vector<uint32_t> out;
  f.First();
  while (f.Next()) out.push_back(static_cast<uint32_t>(f.PhysicalRecNo()));
  return out;
}

// Table NAME C(12), AMT N(10,2), BORN D with Count records (duplicates).
void MakeTable(const fs::path& Path, TXBaseVersion Version, int Count) {
  // The version is set on both the table and the field definitions, so the field layout is built
  // for the same file version as the table.
  TDbaseFile t;
  t.SetFileName(Path.string());
  t.SetMode(pfExclusiveCreate);
  t.SetDbfVersion(Version);
  t.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(Version);
  defs.Add("NAME", ftString, 12, false);
  defs.Add("AMT", ftFloat, 10, false);
  // Items(1) is AMT, the second field added, so the field becomes N(10,2).
  defs.Items(1)->SetPrecision(2);
  defs.Add("BORN", ftDate, 0, false);
  t.FinishCreate(defs, 0);
  // One record buffer is reused for every insert and reset by InitRecord at the top of each pass.
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  for (int i = 1; i <= Count; ++i) {
    t.InitRecord(rec.data());
    char name[16];
    // The name has at most 977 distinct values, so with 3000 or 5000 records names repeat and ties
    // are exercised. For example, i=1 gives 7919 % 977 = 103, which is "N00103", and i=2 gives
    // "N00206".
    std::snprintf(name, sizeof name, "N%05d", (i * 7919) % 977);
    t.SetFieldData(0, ftString, name, rec.data(), false);
    // The amount repeats every 419 records and runs from -50 to 159 in steps of 0.5. For example,
    // i=1 gives 31*0.5-50 = -34.5.
    double amt = ((i * 31) % 419) * 0.5 - 50;
    t.SetFieldData(1, ftFloat, &amt, rec.data(), false);
    // The date falls up to 8999 days after 1960-01-01. For example, i=1 gives 13 days later.
    TDateTime born = EncodeDate(1960, 1, 1) + (i * 13) % 9000;
    t.SetFieldData(2, ftDate, &born, rec.data(), false);
    t.Insert(rec.data());
  }
  t.Close();
}

// Exit status 0 from loading the module means the perl reader is available. Its error output is
// discarded, and the callers skip instead of failing when it is absent.
bool HavePerlXBase() { return test::RunCommand("perl -MXBase::Index -e 1 2>/dev/null") == 0; }

// Record numbers in the order XBase::Index walks Index (Tag for a
// multi-tag file).
std::vector<uint32_t> PerlWalk(const fs::path& Index, const std::string& Tag) {
  // The script passes 'tag' to XBase::Index only when a second argument is given, then prints the
  // second element of each fetched entry on its own line. Each line is parsed below as a record
  // number, in fetch order.
  std::string out;
  const std::string script =
      "my $i = XBase::Index->new($ARGV[0], @ARGV > 1 ? ('tag' => $ARGV[1]) : ()) or die XBase::Index->errstr; "
      "$i->prepare_select; while (my @d = $i->fetch) { print \"$d[1]\\n\" }";
  // The script, path and tag are all shell-quoted. The tag argument is appended only when it is
  // non-empty, so for a single-index file @ARGV has one element and no tag is requested.
  const int rc = test::RunCommand("perl -MXBase::Index -e " + test::ShellQuote(script) + " " +
                                      test::ShellQuote(Index.string()) + (Tag.empty() ? "" : " " + test::ShellQuote(Tag)),
                                  &out);
  // A non-zero exit, such as the die when the index will not open, fails the test, but any lines
  // already printed are still parsed. std::stoul throws on a line that is not a number.
  EXPECT_EQ(rc, 0);
  std::vector<uint32_t> recs;
  for (const std::string& l : test::SplitLines(out)) recs.push_back(static_cast<uint32_t>(std::stoul(l)));
  return recs;
}

// XBase::Index does not read the dBase 7 layout at all (it finds no tag in
// the corpus's dBASE PLUS files either), so the multi-tag side is the
// dBase IV layout; single-index files come from both kinds of table.
TEST(IndexBuildPeers, PerlReadsDbase4AndSingleIndexFilesInQuiresOrder) {
  if (!HavePerlXBase()) GTEST_SKIP() << "perl XBase absent";
  // Both table versions build the same four tags in t.mdx and the same two standalone files.
  for (TXBaseVersion version : {xBaseIV, xBaseVII}) {
    SCOPED_TRACE(version);
    TempDir dir;
    MakeTable(dir / "t.dbf", version, 3000);
    auto t = OpenTable(dir / "t.dbf");
    TIndexBuilder builder(*t);
    builder.CreateTag({"NAME", "NAME", "", iuNormal, false});
    builder.CreateTag({"AMT", "AMT", "", iuNormal, false});
    builder.CreateTag({"BORN", "BORN", "", iuNormal, false});
    // UNAME is a unique tag over the same NAME key. With at most 977 names across 3000 records it
    // holds far fewer entries than NAME, so the comparison also checks that both readers keep the
    // same record for each repeated name.
    builder.CreateTag({"NAME", "UNAME", "", iuUnique, false});
    // An empty tag name in the definition is used for the standalone .ndx files, and both walkers
    // later open them with an empty tag.
    builder.CreateIndexFile((dir / "name.ndx").string(), {"NAME", "", "", iuNormal, false});
    builder.CreateIndexFile((dir / "amt.ndx").string(), {"AMT", "", "", iuNormal, false});
    const std::string mdx = (dir / "t.mdx").string();
    for (const char* tag : {"NAME", "AMT", "BORN", "UNAME"}) {
      // The break skips only the multi-tag comparison for the dBase 7 layout. The .ndx loop below
      // still runs for both versions.
      if (version == xBaseVII) break;
      SCOPED_TRACE(tag);
      // Whole vectors are compared, so a difference in entry count fails the test just as a
      // difference in order does.
      EXPECT_EQ(PerlWalk(mdx, tag), Walk(*t, mdx, tag));
    }
    for (const char* ndx : {"name.ndx", "amt.ndx"}) {
      SCOPED_TRACE(ndx);
      EXPECT_EQ(PerlWalk(dir / ndx, ""), Walk(*t, (dir / ndx).string(), ""));
    }
  }
}

// Record numbers in libxbase64's walk of Ndx over Table; -1 first when it
// cannot walk.
std::vector<long> XbaseWalk(const fs::path& Table, const fs::path& Ndx, const char* BuildExpression = nullptr) {
  // Fresh library objects on every call keep each walk independent; they are released when the
  // function returns.
  xbXBase x;
  xbDbf dbf(&x);
  xbNdx ndx(&dbf);
  if (dbf.OpenDatabase(Table.c_str()) != XB_NO_ERROR) return {-1};
  // With BuildExpression, the library creates the index itself (overlaying any file at Ndx) and
  // reindexes it, which gives a reference walk of its own. Without it, the file at Ndx is only
  // opened.
  if (BuildExpression) {
    if (ndx.CreateIndex(Ndx.c_str(), BuildExpression, XB_NOT_UNIQUE, XB_OVERLAY) != XB_NO_ERROR ||
        ndx.ReIndex() != XB_NO_ERROR)
      return {-1};
  } else if (ndx.OpenIndex(Ndx.c_str()) != XB_NO_ERROR) {
    return {-1};
  }
  std::vector<long> recs;
  xbShort rc;
  // The loop stops at the first status other than XB_NO_ERROR. After each key, dbf is positioned
  // on that key's record and its number is read.
  for (rc = ndx.GetFirstKey(); rc == XB_NO_ERROR; rc = ndx.GetNextKey()) recs.push_back(dbf.GetCurRecNo());
  // A walk that ends on anything but XB_EOF failed partway. A -1 is put in front of the records
  // gathered so far, so callers test recs[0]; for example, failing on the third key gives {-1, r1,
  // r2}.
  if (rc != XB_EOF) recs.insert(recs.begin(), -1);
  ndx.CloseIndex();
  dbf.CloseDatabase();
  return recs;
}

// The Debian build of libxbase64 on 64-bit machines fails to walk any
// single-index file, its own included (a seek to a garbage offset): then
// the order cannot be compared and the test says so; opening must work.
TEST(IndexBuildPeers, Xbase64ReadsTheSingleIndexFiles) {
  TempDir dir;
  // A dBase III table is used, so only the standalone .ndx files are involved here.
  MakeTable(dir / "t.dbf", xBaseIII, 5000);
  auto t = OpenTable(dir / "t.dbf");
  TIndexBuilder builder(*t);
  // The keys are two single fields and a NAME+STR(AMT,10,2) string concatenation. std::map walks
  // these files in name order: amt, both, then name.
  const std::map<std::string, std::string> files{{"name.ndx", "NAME"}, {"amt.ndx", "AMT"}, {"both.ndx", "NAME+STR(AMT,10,2)"}};
  for (const auto& [file, expr] : files) builder.CreateIndexFile((dir / file).string(), {expr, "", "", iuNormal, false});
  // The library's own NAME index is built once. Whether it can walk that index decides whether the
  // order comparisons below are run at all.
  const std::vector<long> own = XbaseWalk(dir / "t.dbf", dir / "own.ndx", "NAME");
  for (const auto& [file, expr] : files) {
    SCOPED_TRACE(file);
    {
      xbXBase x;
      xbDbf dbf(&x);
      xbNdx ndx(&dbf);
      ASSERT_EQ(dbf.OpenDatabase((dir / "t.dbf").c_str()), XB_NO_ERROR);
      EXPECT_EQ(ndx.OpenIndex((dir / file).c_str()), XB_NO_ERROR);
    }
    // This skips only the order comparison, and only when the library failed on its own index.
    if (!own.empty() && own[0] == -1) continue;
    const std::vector<long> theirs = XbaseWalk(dir / "t.dbf", dir / file);
    const std::vector<uint32_t> ours = Walk(*t, (dir / file).string(), "");
    // Quire's numbers are widened to long to match. A leading -1 in theirs would show up here as a
    // mismatch.
    EXPECT_EQ(theirs, std::vector<long>(ours.begin(), ours.end()));
  }
  // The skip comes after the loop, so the open checks above are still counted.
  if (!own.empty() && own[0] == -1) GTEST_SKIP() << "libxbase64 cannot walk even the index it builds itself here";
}

// Holds corpus-relative paths for one table, its multi-tag index and its optional memo file.
struct CorpusMdx {
  const char* Table;
  const char* Mdx;
  const char* Memo;  // "" when none
};

TEST(IndexBuildPeers, EditedCorpusFilesKeepTheirWritersBytes) {
  const fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  const CorpusMdx files[] = {
      {"mdx/step7/XUTILS/listen/XR000001.DBF", "mdx/step7/XUTILS/listen/XR000001.MDX",
       "mdx/step7/XUTILS/listen/XR000001.DBT"},
      {"mdx/step7/YDBs/18761/SYMLIST.DBF", "mdx/step7/YDBs/18761/SYMLIST.MDX", ""},
      {"mdx/step7/ombstx/offline/00000001/BAUSTEIN.DBF", "mdx/step7/ombstx/offline/00000001/BAUSTEIN.MDX",
       "mdx/step7/ombstx/offline/00000001/BAUSTEIN.DBT"},
      {"mdx/step7/s7asrcom/00000001/S7CONTAI.DBF", "mdx/step7/s7asrcom/00000001/S7CONTAI.MDX", ""},
      {"mdx7/dbaseplus/qaid.DBF", "mdx7/dbaseplus/qaid.MDX", "mdx7/dbaseplus/qaid.DBT"},
      {"mdx7/dbaseplus/engineer.dbf", "mdx7/dbaseplus/engineer.MDX", ""},
  };
  for (const CorpusMdx& f : files) {
    SCOPED_TRACE(f.Table);
    // A corpus entry that is missing is skipped on its own. Each entry that is present is edited
    // in its own TempDir, so the corpus files themselves are only read.
    if (!fs::exists(corpus / f.Mdx)) continue;
    TempDir dir;
    const fs::path table = dir / fs::path(f.Table).filename();
    const fs::path mdx = dir / fs::path(f.Mdx).filename();
    fs::copy_file(corpus / f.Table, table);
    fs::copy_file(corpus / f.Mdx, mdx);
    // The memo file is copied beside the table when the entry names one.
    if (*f.Memo) fs::copy_file(corpus / f.Memo, dir / fs::path(f.Memo).filename());
    const std::vector<uint8_t> original = ReadFileBytes(mdx);
    // A first byte of 3 is taken as the dBase 7 layout. This decides which header bytes may change
    // below and whether the added tag gets a FOR expression.
    const bool v7 = original[0] == 3;
    auto t = OpenTable(table);
    // The layout and each existing tag's walk are captured before any edit, to compare against
    // afterwards.
    const TIndexLayout before = ReadIndexLayout(mdx.string(), t.get());
    std::map<std::string, std::vector<uint32_t>> walks;
    for (const auto& tag : before.Tags) walks[tag.Info.Name] = Walk(*t, mdx.string(), tag.Info.Name);

    TIndexBuilder builder(*t);
    // The first field of the table is used as the key so that the expression is valid for every
    // table in the list.
    const std::string field = t->FieldDefs().Items(0)->FieldName();
    builder.CreateTag({field, "QUIRE_ADDED", v7 ? "" : ".NOT. DELETED()", iuNormal, false});
    // Regeneration is given the first existing tag's name, an existing tag as the refusal test
    // requires. The checks that follow still demand that old headers keep their bytes outside the
    // listed exceptions.
    builder.RegenerateIndexes(mdx.string(), before.Tags[0].Info.Name);
    const TIndexLayout after = ReadIndexLayout(mdx.string(), t.get());
    // Exactly one tag is added, and the old tags keep their positions, so before.Tags[i] pairs
    // with after.Tags[i].
    ASSERT_EQ(after.Tags.size(), before.Tags.size() + 1);
    const std::vector<uint8_t> now = ReadFileBytes(mdx);
    // File header bytes nobody here owns.
    for (int i : {0, 4, 20, 22, 24, 25, 26, 31}) EXPECT_EQ(now[size_t(i)], original[size_t(i)]) << "file byte " << i;
    // For the dBase 7 layout, this byte must equal the new tag count plus one, the same rule
    // ExpectTagTree checks. The dBase IV layout keeps the writer's value.
    EXPECT_EQ(now[30], v7 ? after.Tags.size() + 1 : original[30]);
    for (size_t i = 0; i < before.Tags.size(); ++i) {
      const auto& a = before.Tags[i];
      const auto& b = after.Tags[i];
      SCOPED_TRACE(a.Info.Name);
      EXPECT_EQ(b.Info.Name, a.Info.Name);
      // Each old tag's 1024 header bytes are compared except the first four and a few
      // version-specific bytes: 248–255 and 257–259 for dBase 7, and 246 for dBase IV. Byte 256 of
      // a dBase 7 header is still compared.
      for (int k = 0; k < 1024; ++k) {
        if (k < 4 || (v7 && ((k >= 248 && k < 256) || (k >= 257 && k < 260))) || (!v7 && k == 246)) continue;
        EXPECT_EQ(b.Header[size_t(k)], a.Header[size_t(k)]) << "tag header byte " << k;
      }
      // In the dBase 7 layout, both little-endian words at 248 and 252 must hold the tag's current
      // root page.
      if (v7) {
        EXPECT_EQ(LoadLE32(b.Header.data() + 248), b.Info.RootPage);
        EXPECT_EQ(LoadLE32(b.Header.data() + 252), b.Info.RootPage);
      }
      // Each old tag must still walk to the same record order it had before the edit.
      EXPECT_EQ(Walk(*t, mdx.string(), a.Info.Name), walks[a.Info.Name]);
    }
    const auto& added = after.Tags.back();
    // The added tag must have bit 0x10 set in its header byte 8.
    EXPECT_EQ(added.Header[8] & 0x10, 0x10);
    if (!v7) EXPECT_EQ(added.Info.ForExpression, ".NOT. DELETED()");
    // The added tag is removed again. CheckTable after Close must then find the file consistent
    // with the table.
    EXPECT_TRUE(builder.DeleteTag("QUIRE_ADDED"));
    t->Close();
    EXPECT_EQ(CheckTable(table.string()), std::vector<std::string>{});
    // For the dBase IV files, perl re-reads every original tag and must give the walk captured
    // before the edit.
    if (HavePerlXBase() && !v7)
      for (const auto& tag : before.Tags) EXPECT_EQ(PerlWalk(mdx, tag.Info.Name), walks[tag.Info.Name]) << tag.Info.Name;
  }
}

}  // namespace
}  // namespace quire
