/*
 * Checks a table and the files around it by reading their bytes directly rather than through the
 * open index objects. CheckTable opens the table read-only and compares its header record count
 * against the file size. It checks memo block numbers against the memo file's size, then gathers
 * the production index, the ".inf" list and the extra files, and hands each to CheckIndexFile.
 * CheckIndexFile loads one index file into memory and picks the collation. For each tag it runs a
 * TTagChecker walk whose page marks are shared by all tags of that file. When the walk completes,
 * it checks key order and compares entries with the keys recomputed from every record, in both
 * directions. Every finding becomes one line of text prefixed with the file name, and the tag name
 * for multi-tag files.
 */
#include "engine/index/index_check.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/index/index_build_write.h"
#include "engine/index/index_layout.h"
#include "engine/index/table_indexes.h"
#include "engine/memo/memo_file.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

namespace {

// Keeps only the last path component, so messages name the file without its directory.
std::string Shown(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// Walks one tag's tree once via Run, collecting leaf entries in walk order; the file bytes, the
// Seen marks and the Problems list are borrowed references that must outlive it.
class TTagChecker {
public:
  TTagChecker(const std::vector<uint8_t>& File, const TIndexLayout& L, const TIndexTagInfo& Info,
              PCollationTable Collation, uint32_t EndPage, std::vector<bool>& Seen, std::vector<std::string>& Problems,
              std::string Prefix)
      : F(File), L(L), I(Info), C(Collation), End(EndPage), Seen(Seen), P(Problems), Pre(std::move(Prefix)) {
    // The two index forms differ in entry-header and page-header sizes; every offset computed in
    // Visit depends on EH and PH.
    Ndx = L.Version == xBaseIII;
    EH = Ndx ? kNdxEntryHeaderSize : kMdxEntryHeaderSize;
    PH = Ndx ? kNdxPageHeaderSize : kMdxPageHeaderSize;
  }

  // Key points into the loaded file bytes, so an entry stays valid only as long as that byte
  // vector.
  struct TEntry {
    const uint8_t* Key;
    uint32_t RecNo;
  };
  std::vector<TEntry> Entries;
  bool Sound = true;  // the tree could be walked whole

  // The root is depth 0; the highest key Visit returns is not needed at the top.
  void Run() { Visit(I.RootPage, 0, nullptr); }

  // Negating for descending tags makes "in order" always mean Compare(previous, next) <= 0.
  int Compare(const uint8_t* A, const uint8_t* B) const {
    const int c = CompareIndexKeys(I.KeyForm, C, A, B, I.KeyLen);
    return I.Descending ? -c : c;
  }

private:
  // The cap of 1000 applies to the whole shared list, so once it is full, later walk problems from
  // any tag are dropped silently.
  void Problem(const std::string& Text) {
    if (P.size() < 1000) P.push_back(Pre + Text);
  }

  // Returns the highest entry of the subtree (null when empty or broken).
  const uint8_t* Visit(uint32_t Page, int Depth, const uint8_t*) {
    // Bounds the recursion depth independently of the page marks.
    if (Depth >= kIndexMaxDepth) {
      Problem(Format("tree deeper than %d levels at page %d", {kIndexMaxDepth, int(Page)}));
      Sound = false;
      return nullptr;
    }
    // The page and its whole block must lie in [FirstPage, End); the 64-bit sum cannot wrap. With
    // PagesPerBlock 2 and End 10, page 8 passes (8+2 = 10) and page 9 is rejected.
    if (Page < L.FirstPage || uint64_t(Page) + uint64_t(L.PagesPerBlock) > End) {
      Problem(Format("page %d lies outside the file's pages (%d..%d)", {int(Page), int(L.FirstPage), int(End) - 1}));
      Sound = false;
      return nullptr;
    }
    // Every page of a visited block is marked, so a block reached again, whether from this tag,
    // another tag or a cycle, stops the walk here.
    if (Seen[Page]) {
      Problem(Format("page %d is reached twice", {int(Page)}));
      Sound = false;
      return nullptr;
    }
    for (int k = 0; k < L.PagesPerBlock; ++k) Seen[Page + uint32_t(k)] = true;
    const uint8_t* b = F.data() + size_t(Page) * kIndexPageSize;
    // The first four bytes of a page hold its entry count.
    const uint32_t count = LoadLE32(b);
    auto entry = [&](uint32_t n) { return b + PH + size_t(n) * size_t(I.EntryLen); };
    // The number of entry slots that fit in the block after the page header.
    const size_t room = (size_t(L.BlockSize) - size_t(PH)) / size_t(I.EntryLen);
    // On NDX pages, inner pages carry a nonzero child page in their first entry. On the other
    // form, an inner page has a child pointer in the slot after its last keyed entry; a page whose
    // count equals MaxEntries has no such slot and counts as a leaf.
    bool inner;
    if (Ndx)
      inner = count > 0 ? LoadLE32(entry(0)) != 0 : (room > 0 && LoadLE32(entry(0)) != 0);
    else
      inner = count < uint32_t(I.MaxEntries) && LoadLE32(entry(count)) != 0;
    // An inner page uses count + 1 slots (its keyed entries plus the trailing child), so with room
    // 10 an inner page may hold at most 9 keyed entries.
    if (count > uint32_t(I.MaxEntries) || (inner && count + 1 > room)) {
      Problem(Format("page %d holds %d entries, more than the maximum %d", {int(Page), int(count), I.MaxEntries}));
      Sound = false;
      return nullptr;
    }
    // The first leaf reached fixes the leaf depth; every later leaf is compared against it.
    if (!inner) {
      if (LeafDepth < 0) LeafDepth = Depth;
      if (Depth != LeafDepth) {
        Problem(Format("leaf page %d at depth %d, other leaves at depth %d", {int(Page), Depth, LeafDepth}));
        Sound = false;
      }
      const uint8_t* high = nullptr;
      for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* e = entry(n);
        // The record number sits at offset 4 of an NDX entry and at offset 0 of the other form's
        // entries.
        const uint32_t rec = Ndx ? LoadLE32(e + 4) : LoadLE32(e);
        Entries.push_back({e + EH, rec});
        // The last entry of a leaf is its highest in walk order; an empty leaf returns null.
        high = e + EH;
      }
      return high;
    }
    const uint8_t* high = nullptr;
    // The loop runs count + 1 times because the trailing child has no key of its own.
    for (uint32_t n = 0; n <= count; ++n) {
      const uint8_t* e = entry(n);
      const uint32_t child = LoadLE32(e);
      // A zero child is how leaves are told apart, so on an inner page it means a broken link.
      if (child == 0) {
        Problem(Format("inner page %d has no child in entry %d", {int(Page), int(n)}));
        Sound = false;
        return nullptr;
      }
      const uint8_t* sub = Visit(child, Depth + 1, nullptr);
      // Stops at the first break; CheckIndexFile then skips every later check for this tag,
      // because the entries are incomplete.
      if (!Sound) return nullptr;
      // Only keyed entries are compared, and only when the child subtree produced a key; the
      // stored key must not sort below that subtree's highest key.
      if (n < count && sub && Compare(e + EH, sub) < 0)
        Problem(Format("inner page %d entry %d: key below the highest key of its child page %d",
                       {int(Page), int(n), int(child)}));
      // An empty child does not reset the running highest key, so an empty last child cannot hide
      // the keys before it.
      if (sub) high = sub;
    }
    return high;
  }

  const std::vector<uint8_t>& F;
  const TIndexLayout& L;
  const TIndexTagInfo& I;
  PCollationTable C;
  uint32_t End;
  std::vector<bool>& Seen;
  std::vector<std::string>& P;
  std::string Pre;
  bool Ndx;
  int EH, PH;
  int LeafDepth = -1;
};

}  // namespace

// A layout that cannot be read becomes one problem line, and the file is not checked further.
void CheckIndexFile(TDbaseFile& Table, const std::string& Path, std::vector<std::string>& Problems) {
  const std::string file = Shown(Path);
  TIndexLayout L;
  try {
    L = ReadIndexLayout(Path, &Table);
  } catch (const std::exception& e) {
    Problems.push_back(file + ": " + e.what());
    return;
  }
  std::ifstream in(Path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Rounds a partial last page up, so a file of 2.5 pages counts as 3.
  const uint32_t filePages = static_cast<uint32_t>((bytes.size() + kIndexPageSize - 1) / kIndexPageSize);
  // Zero padding of one extra page keeps reads of the partial last page and of its entry slots
  // inside the vector.
  bytes.resize(size_t(filePages + 1) * kIndexPageSize, 0);
  uint32_t endPage = filePages;
  // The header's next-free page sits at offset 4 in NDX files and at offset 32 otherwise.
  const uint32_t nextFree = LoadLE32(L.Region.data() + (L.Version == xBaseIII ? 4 : 32));
  if (nextFree > filePages)
    Problems.push_back(Format("%s: header's next free page %d lies beyond the file's %d pages",
                              {file, int(nextFree), int(filePages)}));
  // Pages from the next-free page on count as outside the trees, unless the header value lies
  // below FirstPage or beyond the file; in those cases the file's page count stays the limit.
  if (nextFree < endPage && nextFree >= L.FirstPage) endPage = nextFree;

  // NDX files stay binary. Otherwise the table's language id is used, or the file's id when the
  // table has none. When both are set and differ, the mismatch is reported and the file's own id
  // is used; an id with no collation leaves binary.
  PCollationTable collation = BinaryCollation();
  if (L.Version != xBaseIII) {
    const int table = Table.FileLangId() & 0xFF;
    int id = table == 0 ? L.LanguageId : table;
    if (table != 0 && L.LanguageId != 0 && L.LanguageId != table) {
      Problems.push_back(Format(STRING_INDEX_LOCALE_MISMATCH, {file, L.LanguageId, table}));
      id = L.LanguageId;
    }
    if (id != 0 && CollationFor(id)) collation = CollationFor(id);
  }

  // Two spare slots cover the marks written for a block at the end of the file. Tag header pages
  // are pre-marked, so a tree that points at a header is reported as reaching it twice.
  std::vector<bool> seen(size_t(filePages) + 2, false);
  for (uint32_t p = 0; p < L.FirstPage && p < seen.size(); ++p) seen[p] = true;
  for (const TIndexLayoutTag& t : L.Tags)
    if (L.Version != xBaseIII && t.Info.HeaderPage < filePages)
      for (int k = 0; k < L.PagesPerBlock && t.Info.HeaderPage + uint32_t(k) < seen.size(); ++k)
        seen[t.Info.HeaderPage + uint32_t(k)] = true;

  const int32_t records = Table.RecordCount();
  std::vector<uint8_t> scratch(static_cast<size_t>(Table.RecordSize()));
  for (const TIndexLayoutTag& t : L.Tags) {
    const TIndexTagInfo& info = t.Info;
    // An NDX file holds one tag, so its prefix names only the file.
    const std::string pre = L.Version == xBaseIII ? file + ": " : file + ": tag " + info.Name + ": ";
    TTagChecker walk(bytes, L, info, collation, endPage, seen, Problems, pre);
    walk.Run();
    if (!walk.Sound) continue;
    const auto& entries = walk.Entries;
    // Only the first disorder is reported. Equal neighbours are allowed only in a normal
    // (non-unique) tag.
    for (size_t i = 1; i < entries.size(); ++i) {
      const int c = walk.Compare(entries[i - 1].Key, entries[i].Key);
      if (c > 0 || (c == 0 && info.UniqueMode != iuNormal)) {
        Problems.push_back(pre + Format("entry %d (record %d) %s entry %d (record %d)",
                                        {int(i), int(entries[i].RecNo), std::string(c > 0 ? "sorts before" : "repeats the key of"),
                                         int(i - 1), int(entries[i - 1].RecNo)}));
        break;
      }
    }
    // Records against entries.
    TDbaseIndexParser parser(&Table);
    std::unique_ptr<TDbaseIndexParser> forParser;
    // A tag whose key or FOR expression does not parse against the table is reported once and
    // skipped.
    try {
      parser.ParseExpression(info.Expression);
      if (!info.ForExpression.empty()) {
        forParser = std::make_unique<TDbaseIndexParser>(&Table);
        forParser->ParseExpression(info.ForExpression);
      }
    } catch (const std::exception& e) {
      Problems.push_back(pre + "expression does not compile: " + e.what());
      continue;
    }
    // Counts entries per record number (slot 0 unused); a duplicate is reported once, when the
    // count reaches 2.
    std::vector<uint8_t> perRecord(size_t(records) + 1, 0);
    std::vector<std::vector<uint8_t>> keyOf(0);
    std::vector<uint8_t> key(static_cast<size_t>(info.KeyLen));
    // Expected keys, computed once per record.
    std::vector<uint8_t> expected(size_t(records + 1) * size_t(info.KeyLen));
    // Flags are indexed by record number: whether the FOR expression admits the record, and
    // whether it is marked deleted.
    std::vector<uint8_t> inTag(size_t(records) + 1, 0), deleted(size_t(records) + 1, 0);
    try {
      for (int32_t n = 1; n <= records; ++n) {
        const uint8_t* rec = Table.RecordPointer(n, scratch.data());
        // A record that cannot be read ends the scan; later records stay outside the tag and so
        // are never reported missing.
        if (!rec) break;
        deleted[size_t(n)] = rec[0] == '*';
        if (forParser) {
          bool isNull = false;
          const uint8_t* v = forParser->Evaluate(rec, n, isNull);
          // A null or false FOR result leaves the record out of the tag, with no key computed.
          if (isNull || v[0] == 0) continue;
        }
        inTag[size_t(n)] = 1;
        MakeIndexKey(info, parser, rec, n, expected.data() + size_t(n) * size_t(info.KeyLen));
      }
    } catch (const std::exception& e) {
      Problems.push_back(pre + "keys cannot be built: " + e.what());
      continue;
    }
    // At most 20 lines per tag are written here; the rest are only counted and summarised after
    // the loop.
    int reported = 0;
    auto report = [&](const std::string& text) {
      if (++reported <= 20) Problems.push_back(pre + text);
    };
    for (const auto& e : entries) {
      if (e.RecNo < 1 || e.RecNo > uint32_t(records)) {
        report(Format("entry for record %d, which the table does not have", {int(e.RecNo)}));
        continue;
      }
      if (!inTag[e.RecNo]) {
        report(Format("record %d is in the tag though its FOR expression rejects it", {int(e.RecNo)}));
        continue;
      }
      // Keys are compared under the tag's collation, so a stored key the collation treats as equal
      // is accepted.
      if (walk.Compare(e.Key, expected.data() + size_t(e.RecNo) * size_t(info.KeyLen)) != 0)
        report(Format("record %d stored under \"%s\", its key is \"%s\"",
                      {int(e.RecNo), IndexKeyText(info, e.Key),
                       IndexKeyText(info, expected.data() + size_t(e.RecNo) * size_t(info.KeyLen))}));
      if (++perRecord[e.RecNo] == 2) report(Format("record %d has more than one entry", {int(e.RecNo)}));
    }
    // Records admitted by the FOR expression but without an entry are reported, except deleted
    // ones, which may be absent.
    for (int32_t n = 1; n <= records; ++n) {
      if (!inTag[size_t(n)] || perRecord[size_t(n)] || deleted[size_t(n)]) continue;
      const uint8_t* want = expected.data() + size_t(n) * size_t(info.KeyLen);
      // In a unique or distinct tag, a record may lack an entry if some other record's entry
      // carries its key; this is found by binary search over the entries in walk order.
      if (info.UniqueMode != iuNormal) {
        auto it = std::lower_bound(entries.begin(), entries.end(), want,
                                   [&](const TTagChecker::TEntry& a, const uint8_t* k) { return walk.Compare(a.Key, k) < 0; });
        if (it != entries.end() && walk.Compare(it->Key, want) == 0) continue;
      }
      report(Format("record %d (key \"%s\") has no entry", {int(n), IndexKeyText(info, want)}));
    }
    if (reported > 20) Problems.push_back(pre + Format("%d more problems of these kinds", {reported - 20}));
  }
}

// Opens the table read-only; a table the open marks for forced close yields the single
// invalid-file problem and nothing else.
std::vector<std::string> CheckTable(const std::string& TableFile, const std::vector<std::string>& ExtraIndexFiles) {
  std::vector<std::string> problems;
  TDbaseFile table;
  table.SetFileName(TableFile);
  table.SetMode(pfReadOnly);
  table.Open();
  const std::string shown = Shown(TableFile);
  if (table.ForceClose()) {
    problems.push_back(shown + ": " + STRING_INVALID_DBF_FILE);
    return problems;
  }
  {
    // The file must hold at least header + count × record size bytes, with at most one more byte
    // allowed. With a 65-byte header and 10 records of 20 bytes, need is 265: sizes 265 and 266
    // pass, 267 reports 2 extra bytes.
    std::ifstream in(TableFile, std::ios::binary | std::ios::ate);
    const int64_t size = static_cast<int64_t>(in.tellg());
    uint8_t fixed[12] = {};
    std::ifstream head(TableFile, std::ios::binary);
    head.read(reinterpret_cast<char*>(fixed), sizeof fixed);
    // The record count is read from bytes 4–7 of the file itself, not from the opened table.
    const int64_t count = LoadLE32(fixed + 4);
    const int64_t need = int64_t(table.HeaderSize()) + count * table.RecordSize();
    if (size < need)
      problems.push_back(Format("%s: header says %d records (%d bytes), the file holds %d bytes",
                                {shown, int(count), int(need), int(size)}));
    else if (size > need + 1)
      problems.push_back(Format("%s: the file holds %d bytes past the %d records its header counts",
                                {shown, int(size - need), int(count)}));
  }
  TMemoFile* memo = table.MemoFile();
  // Memo pointers are checked only when the table names a memo file. A block is reported when
  // block × block size reaches the memo file's size: with 512-byte blocks and a 5120-byte file,
  // block 10 is reported. Reports stop at 20, with no summary line.
  if (!table.MemoFileName().empty()) {
    if (!memo || memo->BlockSize() == 0) {
      problems.push_back(Format("%s: memo file \"%s\" is missing or unreadable", {shown, Shown(table.MemoFileName())}));
    } else {
      const int64_t memoSize = memo->Stream() ? memo->Stream()->Size() : 0;
      std::vector<uint8_t> scratch(static_cast<size_t>(table.RecordSize()));
      int reported = 0;
      for (int32_t n = 1; n <= table.RecordCount(); ++n) {
        const uint8_t* rec = table.RecordPointer(n, scratch.data());
        if (!rec) break;
        for (int i = 0; i < table.FieldDefs().Count(); ++i) {
          const TDbaseFieldDef* def = table.FieldDefs().Items(i);
          if (!def->IsBlob()) continue;
          int32_t block = 0;
          // A field that cannot be read as an integer, or whose block number is not positive,
          // holds no memo and is skipped.
          if (!table.Codec().GetFieldDataFromDef(def, ftInteger, rec, &block, true) || block <= 0) continue;
          if (int64_t(block) * memo->BlockSize() >= memoSize && ++reported <= 20)
            problems.push_back(Format("%s: record %d, field %s: memo block %d lies outside the memo file",
                                      {shown, n, def->FieldName(), block}));
        }
      }
    }
  }
  std::vector<std::string> files;
  // When no production index is found but the table's flag and name say there should be one, it is
  // reported as missing.
  if (std::string mdx = ProductionIndexFile(table); !mdx.empty()) files.push_back(mdx);
  else if (table.HasMdxFlag() && !table.MdxFileName().empty())
    problems.push_back(Format("%s: production index \"%s\" is missing", {shown, Shown(table.MdxFileName())}));
  for (const std::string& ndx : InfIndexFiles(TableFile)) {
    // The error_code overload keeps a failing existence check from throwing; the file is then
    // reported missing.
    std::error_code ec;
    if (std::filesystem::exists(ndx, ec))
      files.push_back(ndx);
    else
      problems.push_back(Format("%s: index file \"%s\" listed in the .inf file is missing", {shown, Shown(ndx)}));
  }
  // Extra files are not checked for existence here; an unreadable one surfaces as CheckIndexFile's
  // layout problem.
  for (const std::string& extra : ExtraIndexFiles) files.push_back(extra);
  for (const std::string& f : files) CheckIndexFile(table, f, problems);
  return problems;
}

}  // namespace quire
