// TIndexBuilder: the operations (which tags a new file gets, from where)
// and the rewrite through the swap journal.  Pages are laid out by
// index_build_write.cpp.
#include "engine/index/index_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/index/index_build_write.h"
#include "engine/index/index_key_forms.h"
#include "engine/index/index_layout.h"
#include "engine/table/dbf_header.h"
#include "engine/index/table_indexes.h"
#include "engine/table/table_index_rebuild.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

// The file Rewrite produces: the header region to start from, plus every tag to write in output
// order, each with the source of its entries.
struct TIndexBuilder::TPlan {
  TIndexLayout Layout;  // the old file's header region, or a fresh one
  struct TOut {
    TIndexLayoutTag Tag;
    // True when the tag's entries are gathered from the table's records; false when they are
    // copied by walking OldIndex in the old file.
    bool FromTable = false;
    int OldIndex = -1;  // FromTable false: the old file's tag walked
  };
  std::vector<TOut> Tags;
  // True when at least one tag is copied from the old file, so WriteIndexFile must open that file
  // to walk it.
  bool Walks() const {
    for (const TOut& t : Tags)
      if (!t.FromTable) return true;
    return false;
  }
};

namespace {

// Fills a three-byte date: years since 1900 modulo 256, then the month counted from 1, then the
// day of the month.
void TodayBytes(uint8_t* Dest) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  Dest[0] = static_cast<uint8_t>(local.tm_year % 256);
  Dest[1] = static_cast<uint8_t>(local.tm_mon + 1);
  Dest[2] = static_cast<uint8_t>(local.tm_mday);
}

// Rounds key plus entry header up to a multiple of 4. A 10-byte key with an 8-byte entry header
// gives (10+8+3)&~3 = 20.
int EntryLenFor(int KeyLen, int EntryHeader) { return (KeyLen + EntryHeader + 3) & ~3; }

// A fresh multi-tag header region.
TIndexLayout NewMdxLayout(const TDbaseFile& Table, const std::string& Path) {
  TIndexLayout L;
  L.Version = Table.DbfVersion() == xBaseVII ? xBaseVII : xBaseIV;
  L.EntrySize = L.Version == xBaseVII ? kMdx7TagEntrySize : kMdx4TagEntrySize;
  L.BlockSize = 1024;
  L.PagesPerBlock = 2;
  const int tableEnd = kMdxTagTableOffset + kMdxTagSlots * L.EntrySize;
  // The header region covers the tag table, rounded up to whole blocks. A table ending at byte
  // 1500 gives a region of 2048 bytes, and the tree pages start right after it.
  const int regionSize = (tableEnd + L.BlockSize - 1) / L.BlockSize * L.BlockSize;
  L.FirstPage = static_cast<uint32_t>(regionSize / kIndexPageSize);
  L.Region.assign(static_cast<size_t>(regionSize), 0);
  uint8_t* h = L.Region.data();
  h[0] = L.Version == xBaseVII ? 3 : 2;
  TodayBytes(h + 1);
  // The stored file name is the path's stem in ASCII upper case, at most 8 bytes; a shorter name
  // is padded by the zeroed region.
  std::string base = std::filesystem::path(Path).stem().string();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::memcpy(h + 4, base.data(), std::min<size_t>(base.size(), 8));
  StoreLE16(h + kMdxPagesPerBlockOffset, 2);
  StoreLE16(h + kMdxBlockSizeOffset, 1024);
  h[24] = 1;
  h[25] = kMdxTagSlots;
  h[kMdxTagEntrySizeOffset] = static_cast<uint8_t>(L.EntrySize);
  // The file records the table's language id, which WriteIndexFile later checks against the table.
  L.LanguageId = Table.FileLangId() & 0xFF;
  h[kMdxLanguageIdOffset] = static_cast<uint8_t>(L.LanguageId);
  return L;
}

// The tag a definition describes, for the layout's version: key form,
// lengths and a fresh header (and tag table entry for a multi-tag file).
TIndexLayoutTag NewTag(TDbaseFile& Table, const TIndexLayout& L, const TIndexBuildDef& Def,
                       const std::string& StoredName) {
  const bool ndx = L.Version == xBaseIII;
  // Only the dBase IV layout keeps a FOR expression, so this is refused before any parsing.
  if (!Def.ForExpression.empty() && L.Version != xBaseIV) throw EDbaseError(STRING_FOR_NOT_STORED);
  TDbaseIndexParser parser(&Table);
  parser.ParseExpression(Def.Expression);
  // The key's type comes from compiling the expression over this table, so an expression naming an
  // unknown field throws here.
  char type = parser.KeyType();
  if (!Def.ForExpression.empty()) {
    TDbaseIndexParser forParser(&Table);
    forParser.ParseExpression(Def.ForExpression);
    if (forParser.ResultType() != etBoolean) throw EDbaseErrorInvalidIndex(STRING_INVALID_INDEX_TYPE);
  }
  TIndexLayoutTag tag;
  TIndexTagInfo& info = tag.Info;
  info.Name = StoredName;
  info.Expression = Def.Expression;
  info.ForExpression = Def.ForExpression;
  info.Descending = Def.Descending;
  info.UniqueMode = Def.UniqueMode;
  switch (type) {
    case 'C':
      info.KeyForm = kfText;
      info.KeyLen = parser.KeyWidth();
      break;
    case 'N':
      // Numbers become 8-byte doubles in a single-index file and BCD keys in a multi-tag file.
      info.KeyForm = ndx ? kfDouble : kfBcd;
      info.KeyLen = ndx ? 8 : BCD_KEY_SIZE;
      break;
    case 'D':
      info.KeyForm = kfDouble;
      info.KeyLen = 8;
      break;
    case 'I':
    case '+':
    case 'O':
    case '@':
      // A single-index file stores integer-like keys as type 'N' doubles, but '@' has no form
      // there and is refused. A multi-tag file keeps them raw, 4 bytes for 'I' and '+' and 8 for
      // the rest.
      if (ndx) {
        if (type == '@') throw EDbaseError(STRING_INVALID_INDEX_TYPE);
        type = 'N';
        info.KeyForm = kfDouble;
        info.KeyLen = 8;
      } else {
        info.KeyForm = kfRaw;
        info.KeyLen = (type == 'I' || type == '+') ? 4 : 8;
      }
      break;
    default: throw EDbaseError(STRING_INVALID_INDEX_TYPE);
  }
  if (info.KeyLen > kIndexMaxKeyLen)
    throw EDbaseError(Format(STRING_INDEX_EXPRESSION_TOO_LONG, {Def.Expression, info.KeyLen}));
  // A text expression whose width comes out as zero gives no usable key.
  if (info.KeyLen < 1) throw EDbaseError(STRING_INVALID_INDEX_TYPE);
  info.KeyType = type;
  const int entryHeader = ndx ? kNdxEntryHeaderSize : kMdxEntryHeaderSize;
  const int pageHeader = ndx ? kNdxPageHeaderSize : kMdxPageHeaderSize;
  info.EntryLen = EntryLenFor(info.KeyLen, entryHeader);
  // Four bytes beyond the page header are reserved. With a 1024-byte block, an 8-byte page header
  // and 20-byte entries, (1024-8-4)/20 = 50 entries per page.
  info.MaxEntries = (L.BlockSize - pageHeader - 4) / info.EntryLen;

  tag.Header.assign(static_cast<size_t>(L.BlockSize), 0);
  uint8_t* h = tag.Header.data();
  // Every multi-tag header carries 0x10; a single-index file keeps byte 8
  // to the order flags (a peer reads bytes 8-11 as a count).
  uint8_t flags = ndx ? 0 : 0x10;
  if (info.Descending) flags |= kIdxFlagDescending;
  if (info.UniqueMode == iuUnique) flags |= kIdxFlagUnique;
  if (info.UniqueMode == iuDistinct) flags |= kIdxFlagUnique | kIdxFlagDistinct;
  h[kIdxFlagsOffset] = flags;
  StoreLE16(h + kIdxKeyLenOffset, static_cast<uint16_t>(info.KeyLen));
  StoreLE16(h + kIdxMaxEntriesOffset, static_cast<uint16_t>(info.MaxEntries));
  StoreLE16(h + kIdxEntryLenOffset, static_cast<uint16_t>(info.EntryLen));
  if (ndx) {
    StoreLE16(h + kIdxKeyFormOffset, info.KeyForm == kfText ? kNdxKeyFormText : kNdxKeyFormDouble);
    // A single-index file records the unique mode as 33 for distinct, 1 for unique and 0
    // otherwise.
    h[kIdxUniqueOffset] = info.UniqueMode == iuDistinct ? 33 : (info.UniqueMode == iuUnique ? 1 : 0);
  } else {
    StoreLE32(h + 4, static_cast<uint32_t>(L.PagesPerBlock));
    h[kIdxKeyTypeOffset] = static_cast<uint8_t>(type);
    if (type == 'D') StoreLE16(h + kIdxKeyFormOffset, 1);
    h[20] = 4;
    if (info.UniqueMode == iuDistinct)
      h[kIdxUniqueOffset] = 33;
    else if (info.UniqueMode == iuUnique)
      h[kIdxUniqueOffset] = L.Version == xBaseIV ? 0x40 : 1;
    h[246] = 1;
    if (L.Version == xBaseIV && !info.ForExpression.empty()) {
      h[kIdxHasForOffset] = 1;
      // The FOR text must leave one zero byte after it within the block.
      const size_t room = static_cast<size_t>(L.BlockSize - kIdxForOffset - 1);
      if (info.ForExpression.size() > room) throw EDbaseError(STRING_FOR_NOT_STORED);
      std::memcpy(h + kIdxForOffset, info.ForExpression.data(), info.ForExpression.size());
    }
    tag.Entry.assign(static_cast<size_t>(L.EntrySize), 0);
    uint8_t* e = tag.Entry.data();
    // The tag table entry carries the name from byte 4; its first 4 bytes receive the header page
    // in WriteIndexFile.
    std::memcpy(e + 4, StoredName.data(), StoredName.size());
    const int fmtAt = L.Version == xBaseVII ? 37 : 15;
    e[fmtAt] = 0x10;
    e[fmtAt + 4] = 2;
    e[fmtAt + 5] = static_cast<uint8_t>(type);
  }
  // Expressions longer than 219 bytes are stored cut to 219.
  std::memcpy(h + kIdxExpressionOffset, Def.Expression.data(), std::min<size_t>(Def.Expression.size(), 219));
  return tag;
}

std::string MdxPathOf(const TDbaseFile& Table) {
  // Uses the table's recorded production index name, or else a ".mdx" companion beside the table.
  return Table.MdxFileName().empty() ? CompanionFileName(Table.FileName(), ".mdx") : Table.MdxFileName();
}

bool FileExists(const std::string& Path) {
  std::error_code ec;
  // Errors and anything that is not a regular file, such as a directory, count as absent instead
  // of throwing.
  return std::filesystem::is_regular_file(Path, ec);
}

}  // namespace

TIndexBuilder::TIndexBuilder(TDbaseFile& Table) : FTable(Table) {}

void TIndexBuilder::Progress(int Position, int Max, const std::string& Msg) {
  // With no handler set, progress is skipped and a build cannot be cancelled.
  if (!FOnProgress) return;
  bool aborted = false;
  FOnProgress(this, Position, Max, aborted, Msg);
  // Throwing unwinds out of the write before the swap commits, so the old file stays in place.
  if (aborted) throw EAbort();
}

void TIndexBuilder::CreateTag(const TIndexBuildDef& Def) {
  FTable.CheckExclusiveAccess();
  const std::string path = MdxPathOf(FTable);
  // The file counts as existing only when the table's flag is set and the file is there; otherwise
  // a fresh layout is built, replacing any stray file at that path.
  const bool existing = FTable.HasMdxFlag() && FileExists(path);
  TPlan plan;
  plan.Layout = existing ? ReadIndexLayout(path, &FTable) : NewMdxLayout(FTable, path);
  // The limit is checked before the new tag is counted.
  if (plan.Layout.Tags.size() >= size_t(kMdxMaxTags)) throw EDbaseError(STRING_TOO_MANY_INDEXES);
  const std::string name = StoredTagName(Def.TagName, plan.Layout.Version);
  if (name.empty()) throw EDbaseError(STRING_TAG_NAME_EMPTY);
  for (size_t i = 0; i < plan.Layout.Tags.size(); ++i) {
    const TIndexLayoutTag& old = plan.Layout.Tags[i];
    // The collision is checked on stored names, so two requested names that cut to the same stored
    // name clash.
    if (old.Info.Name == name) throw EDbaseError(Format(STRING_TAG_NAME_COLLIDES, {Def.TagName, name, old.Info.Name}));
    TPlan::TOut out;
    // Existing tags keep their headers and are copied from the old file's walk; only the added tag
    // reads the table.
    out.Tag = old;
    out.OldIndex = static_cast<int>(i);
    plan.Tags.push_back(std::move(out));
  }
  TPlan::TOut added;
  added.Tag = NewTag(FTable, plan.Layout, Def, name);
  added.FromTable = true;
  plan.Tags.push_back(std::move(added));
  // The new tag goes last in the tag table.
  Rewrite(path, plan);
  if (!existing) {
    // The file is in place before the table names it: a crash between
    // leaves the table as it was, with an unattached file beside it.
    FTable.SetMdxFlag(true);
    FTable.WriteHeader();
    FTable.FlushHeader();
    SyncFileByName(FTable.FileName());
    FTable.ReattachIndexes();
  }
}

void TIndexBuilder::CreateIndexFile(const std::string& Path, const TIndexBuildDef& Def) {
  FTable.CheckExclusiveAccess();
  // Refused up front so an existing file is never replaced.
  if (FileExists(Path)) throw EDbaseError(Format(STRING_INDEX_FILE_EXISTS, {Path}));
  TPlan plan;
  plan.Layout.Version = xBaseIII;
  plan.Layout.BlockSize = kNdxBlockSize;
  plan.Layout.PagesPerBlock = 1;
  plan.Layout.FirstPage = 1;
  // A single-index file has no tag table, so the tag name comes from the file's stem in upper case
  // and Def.TagName goes unused.
  std::string name = std::filesystem::path(Path).stem().string();
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  TPlan::TOut out;
  out.Tag = NewTag(FTable, plan.Layout, Def, name);
  out.FromTable = true;
  plan.Tags.push_back(std::move(out));
  // No region is read here; WriteIndexFile takes the tag's header as the region.
  Rewrite(Path, plan);
}

bool TIndexBuilder::DeleteTag(const std::string& Name) {
  FTable.CheckExclusiveAccess();
  const std::string path = MdxPathOf(FTable);
  // With no production index in use, there is nothing to delete.
  if (!FTable.HasMdxFlag() || !FileExists(path)) return false;
  TPlan plan;
  plan.Layout = ReadIndexLayout(path, &FTable);
  // Names are compared in stored form, as CreateTag stores them.
  const std::string wanted = StoredTagName(Name, plan.Layout.Version);
  bool found = false;
  for (size_t i = 0; i < plan.Layout.Tags.size(); ++i) {
    if (plan.Layout.Tags[i].Info.Name == wanted) {
      found = true;
      continue;
    }
    TPlan::TOut out;
    out.Tag = plan.Layout.Tags[i];
    out.OldIndex = static_cast<int>(i);
    plan.Tags.push_back(std::move(out));
  }
  // An unknown name returns false with no file written.
  if (!found) return false;
  if (plan.Tags.empty()) {
    // The table lets go of the file before it goes: a crash between leaves
    // an unattached file, never a table naming a missing one.
    FTable.SetMdxFlag(false);
    FTable.WriteHeader();
    FTable.FlushHeader();
    SyncFileByName(FTable.FileName());
    // An entry with no replacement name has the journal remove the file when it commits.
    TTableSwap swap(FTable.FileName());
    swap.Prepare({{path, "", ""}});
    swap.Commit();
    FTable.ReattachIndexes();
    return true;
  }
  Rewrite(path, plan);
  return true;
}

void TIndexBuilder::RegenerateIndexes(const std::string& Path, const std::string& TagName) {
  FTable.CheckExclusiveAccess();
  TPlan plan;
  plan.Layout = ReadIndexLayout(Path, &FTable);
  // An empty TagName rebuilds every tag, so there is no name to miss.
  bool found = TagName.empty();
  for (size_t i = 0; i < plan.Layout.Tags.size(); ++i) {
    TPlan::TOut out;
    out.Tag = plan.Layout.Tags[i];
    // A single-index file holds one tag, which is rebuilt whatever name is asked for; tags not
    // named keep their entries from the old file.
    const bool rebuild = TagName.empty() || plan.Layout.Version == xBaseIII ||
                         out.Tag.Info.Name == StoredTagName(TagName, plan.Layout.Version);
    found = found || rebuild;
    out.FromTable = rebuild;
    out.OldIndex = static_cast<int>(i);
    plan.Tags.push_back(std::move(out));
  }
  if (!found) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {TagName}));
  Rewrite(Path, plan);
}

// Every tag is copied from the old file's walk, so the table is not read and the trees are
// rewritten into consecutive full pages.
void TIndexBuilder::RepageFile(const std::string& Path) {
  FTable.CheckExclusiveAccess();
  TPlan plan;
  plan.Layout = ReadIndexLayout(Path, &FTable);
  for (size_t i = 0; i < plan.Layout.Tags.size(); ++i) {
    TPlan::TOut out;
    out.Tag = plan.Layout.Tags[i];
    out.OldIndex = static_cast<int>(i);
    plan.Tags.push_back(std::move(out));
  }
  Rewrite(Path, plan);
}

void TIndexBuilder::CompactFile(const std::string& Path) { RepageFile(Path); }

// Every caller goes through here: it writes the new file at the temporary name, then swaps it in
// through the table's journal.
void TIndexBuilder::Rewrite(const std::string& Path, TPlan& Plan) {
  const std::string temp = TDbaseFile::TempNameFor(Path);
  // Refused rather than overwritten, because the page writer opens the temporary file exclusively
  // anyway.
  if (FileExists(temp)) throw EDbaseError(Format("A file named \"%s\" is in the way; remove it and try again.", {temp}));
  TTableSwap swap(FTable.FileName());
  // The swap is prepared before anything is written, so a crash mid-write leaves a journal the
  // next open can clear up.
  swap.Prepare({{Path, temp, ""}});
  WriteIndexFile(Path, temp, Plan);
  swap.Commit();
  // The table's maintenance links still hold the old file.
  FTable.ReattachIndexes();
}

void TIndexBuilder::RebuildInto(const std::string& Path, const std::string& Temp, bool NewFields) {
  FTable.CheckExclusiveAccess();
  TPlan plan;
  // After a restructure, the old expressions may fail to compile against the new table. The layout
  // is then read without the table, so only the header bytes are taken.
  if (NewFields) {
    // The old key expressions may name fields the table no longer has.
    try {
      plan.Layout = ReadIndexLayout(Path, &FTable);
    } catch (const EDbaseErrorInvalidIndex&) {
      plan.Layout = ReadIndexLayout(Path, nullptr);
    } catch (const EParserError&) {
      plan.Layout = ReadIndexLayout(Path, nullptr);
    }
  } else {
    plan.Layout = ReadIndexLayout(Path, &FTable);
  }
  for (const TIndexLayoutTag& tag : plan.Layout.Tags) {
    TPlan::TOut out;
    out.Tag = tag;
    // Every tag is rebuilt from the table; the old file is never walked here.
    out.FromTable = true;
    if (NewFields) {
      const TIndexTagInfo& was = tag.Info;
      TIndexBuildDef def{was.Expression, was.Name, was.ForExpression, was.UniqueMode, was.Descending};
      TIndexLayoutTag fresh;
      try {
        fresh = NewTag(FTable, plan.Layout, def, was.Name);
      } catch (const EAbort&) {
        throw;
      } catch (const Exception& e) {
        throw EDbaseError(Format(STRING_TAG_LOST_IN_RESTRUCTURE, {was.Name, was.Expression, e.what()}));
      }
      const TIndexTagInfo& now = fresh.Info;
      // When the key geometry changes, the fresh header replaces the old one. When it stays the
      // same, the old header is kept and only the key type is refreshed.
      if (now.KeyLen != was.KeyLen || now.KeyType != was.KeyType || now.KeyForm != was.KeyForm ||
          now.EntryLen != was.EntryLen) {
        // Another key geometry: the new header, under the old tag table
        // entry (name and the bytes other writers keep there).
        if (!tag.Entry.empty()) fresh.Entry = tag.Entry;
        out.Tag = std::move(fresh);
      } else {
        out.Tag.Info.KeyType = now.KeyType;
      }
    }
    plan.Tags.push_back(std::move(out));
  }
  WriteIndexFile(Path, Temp, plan);
}

void TIndexBuilder::WriteIndexFile(const std::string& Path, const std::string& Temp, TPlan& Plan) {
  TIndexLayout& L = Plan.Layout;
  const bool ndx = L.Version == xBaseIII;
  // The order keys are built in: the reader's choice for this table.
  PCollationTable collation = BinaryCollation();
  if (!ndx) {
    // Language ids are compared on their low byte. A table id of zero takes the file's id; two
    // different nonzero ids refuse the build.
    const int table = FTable.FileLangId() & 0xFF;
    int id = table;
    if (table == 0)
      id = L.LanguageId;
    else if (L.LanguageId != 0 && L.LanguageId != table)
      throw EDbaseIndexError(Format(STRING_INDEX_LOCALE_MISMATCH, {Path, L.LanguageId, table}));
    // An id with no registered collation falls back to binary order.
    if (id != 0 && CollationFor(id)) collation = CollationFor(id);
  }

  std::unique_ptr<TIndexFile> old;
  if (Plan.Walks()) {
    old = std::make_unique<TIndexFile>(&FTable);
    old->SetFileName(Path);
    old->Open();
    // The old file refused to stay open, which is reported as the same locale mismatch.
    if (old->ForceClose()) throw EDbaseIndexError(Format(STRING_INDEX_LOCALE_MISMATCH, {Path, L.LanguageId, FTable.FileLangId() & 0xFF}));
  }

  {
    TIndexPageWriter writer(Temp, ndx ? kNdxBlockSize : L.BlockSize, ndx ? 1 : L.PagesPerBlock);
    const size_t regionSize = ndx ? size_t(kNdxBlockSize) : L.Region.size();
    // The header region is reserved as zeros and patched at the end, once every tag's pages and
    // root are known.
    writer.AppendZeros(regionSize);
    for (TPlan::TOut& out : Plan.Tags) {
      TIndexTagInfo& info = out.Tag.Info;
      uint32_t headerPage = 0;
      if (!ndx) {
        // In a multi-tag file, each tag's header takes one block just before its tree; the header
        // is patched in after the tree is written.
        headerPage = writer.NextPage();
        writer.AppendZeros(static_cast<size_t>(L.BlockSize));
      }
      TIndexEntries entries(info.KeyLen);
      if (out.FromTable) {
        GatherTableKeys(FTable, info, collation, entries,
                        [this](int P, int M, const std::string& Msg) { Progress(P, M, Msg); });
      } else {
        old->SelectIndex(out.OldIndex);
        old->First();
        while (old->Next()) entries.Add(old->CurrentKey(), static_cast<uint32_t>(old->PhysicalRecNo()));
        // Walked entries come out already in key order, so Order is the identity and no sort is
        // needed.
        entries.Order.resize(entries.Count());
        for (uint32_t i = 0; i < entries.Order.size(); ++i) entries.Order[i] = i;
      }
      Progress(0, static_cast<int>(entries.Order.size()), STRING_PROGRESS_WRITINGRECORDS);
      const uint32_t root = WriteIndexTree(writer, info, ndx, entries);
      Progress(static_cast<int>(entries.Order.size()), static_cast<int>(entries.Order.size()),
               STRING_PROGRESS_WRITINGRECORDS);
      uint8_t* h = out.Tag.Header.data();
      // The root is known only after the tree is written, so the header is filled in afterwards.
      StoreLE32(h + kIdxRootOffset, root);
      if (ndx) {
        // A single-index file's region is simply the tag's header.
        L.Region = out.Tag.Header;
        continue;
      }
      // dBase 7 also stores the root at bytes 248 and 252 and a date at 257. dBase IV instead
      // marks at byte 246 whether the tag has any entries.
      if (L.Version == xBaseVII) {
        StoreLE32(h + 248, root);
        StoreLE32(h + 252, root);
        TodayBytes(h + 257);
      } else {
        h[246] = entries.Order.empty() ? 0 : 1;
      }
      // The tag table entry points at the tag's header page.
      StoreLE32(out.Tag.Entry.data(), headerPage);
      writer.PatchAt(int64_t(headerPage) * kIndexPageSize, out.Tag.Header.data(), out.Tag.Header.size());
    }
    uint8_t* r = L.Region.data();
    if (ndx) {
      StoreLE32(r + 4, writer.NextPage());
    } else {
      std::vector<TIndexLayoutTag> tags;
      for (TPlan::TOut& out : Plan.Tags) tags.push_back(out.Tag);
      // Each tag's entry is linked into a tree, and the root's slot number goes to a byte of slot
      // 0.
      const int root = LinkTagTree(tags, L.Version);
      std::fill(r + kMdxTagTableOffset, r + kMdxTagTableOffset + kMdxTagSlots * L.EntrySize, uint8_t(0));
      // Slot 0 holds no tag; tags fill the slots from 1, in plan order. Cleared slots drop entries
      // left over from the old file.
      for (size_t i = 0; i < tags.size(); ++i)
        std::memcpy(r + kMdxTagTableOffset + (i + 1) * size_t(L.EntrySize), tags[i].Entry.data(),
                    std::min<size_t>(tags[i].Entry.size(), size_t(L.EntrySize)));
      r[kMdxTagTableOffset + (L.Version == xBaseVII ? 39 : 17)] = static_cast<uint8_t>(root);
      StoreLE16(r + kMdxTagCountOffset, static_cast<uint16_t>(tags.size()));
      if (L.Version == xBaseVII) r[30] = static_cast<uint8_t>(tags.size() + 1);
      // Stores the page count at the end of the file.
      StoreLE32(r + 32, writer.NextPage());
      TodayBytes(r + 44);
    }
    // The region is patched last, so it lands over the zeros appended first.
    writer.PatchAt(0, L.Region.data(), L.Region.size());
    writer.Finish();
  }
  // The old file closes only after Finish has closed the new one.
  if (old) old->Close();
}

namespace {

// Pack, zap and restructure rebuild the table's index files inside their swap.
class TIndexRebuildOnSwap : public TTableIndexRebuild {
public:
  // Lists the production index, when the table's flag is set and the file exists, plus every
  // existing file the table's .inf names.
  std::vector<std::string> IndexFiles(TDbaseFile& Table) override {
    std::vector<std::string> files;
    if (Table.HasMdxFlag() && FileExists(MdxPathOf(Table))) files.push_back(MdxPathOf(Table));
    for (const std::string& f : InfIndexFiles(Table.FileName()))
      if (FileExists(f)) files.push_back(f);
    return files;
  }
  void Rebuild(TDbaseFile& NewTable, const std::string& Final, const std::string& Temp, bool NewFields) override {
    // The builder works on the rebuilt table, so keys come from its records and fields.
    TIndexBuilder(NewTable).RebuildInto(Final, Temp, NewFields);
  }
};

TIndexRebuildOnSwap g_rebuildOnSwap;
// The comma expression registers the handler during static initialization, before any table
// operation can need it.
[[maybe_unused]] const bool g_rebuildInstalled = (SetTableIndexRebuild(&g_rebuildOnSwap), true);

}  // namespace

}  // namespace quire
