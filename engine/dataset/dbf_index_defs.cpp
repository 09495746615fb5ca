/*
 * Carries out index creation, deletion, regeneration, repaging and compaction for a table file,
 * and implements the collection of index definitions. Each of the five operations holds the table
 * through TExclusiveForBuild for the length of the call and works through a TIndexBuilder whose
 * progress goes to the table file. Each is installed as the default of one of the DbaseXxx hooks.
 * For a multi-tag file a tag is added or deleted; a single-index file is also added to or removed
 * from the table's ".inf" list. Definitions store their name normalized, so every lookup compares
 * keys made by IndexDefKey.
 */
#include "engine/dataset/dbf_index_defs.h"

#include <cstdio>
#include <filesystem>

#include "engine/dataset/dbf_table.h"
#include "engine/index/index_build.h"
#include "engine/index/inf_file.h"
#include "engine/table/table_swap.h"
#include "platform/class_registry.h"
#include "platform/format.h"

namespace quire {

// Example: "  people.ndx\t" becomes "PEOPLE.NDX", and a text of only blanks and tabs gives an
// empty string. Bytes outside a to z keep their case.
std::string IndexDefKey(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  std::string out = Text.substr(b, e - b);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// The same trimming as IndexDefKey without the upper-casing; expressions keep their case.
std::string Trimmed(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  return Text.substr(b, e - b);
}

constexpr char STRING_INDEX_BUILD_READ_ONLY[] =
    "Table \"%s\" is open read-only; indexes are built, dropped and rewritten only on a table opened for writing.";

// Index building needs the table to itself: a shared opener tries to have it
// exclusively for the time of the call and returns to shared use afterwards,
// however the call ends.
class TExclusiveForBuild {
public:
  // FWasShared is taken before TryExclusive, so the destructor knows whether to return to shared
  // use. A throw from a constructor skips the destructor, so the read-only test comes before any
  // change of mode.
  explicit TExclusiveForBuild(TDbaseFile& Table) : FTable(Table), FWasShared(Table.IsSharedAccess()) {
    // A table opened read-only is never written, not even to build an index.
    if (Table.Mode() == pfReadOnly || Table.Mode() == pfNone)
      throw EDbaseError(Format(STRING_INDEX_BUILD_READ_ONLY, {Table.FileName()}));
    if (FWasShared) FTable.TryExclusive();
  }
  // Only a shared opener changed mode, so only it calls EndExclusive. A failure there is
  // swallowed, so it cannot replace an exception that is already propagating from the build, and
  // it cannot escape a destructor during unwinding.
  ~TExclusiveForBuild() {
    if (!FWasShared) return;
    try {
      FTable.EndExclusive();
    } catch (...) {
      // The build's own outcome is what the caller hears of.
    }
  }
  TExclusiveForBuild(const TExclusiveForBuild&) = delete;
  TExclusiveForBuild& operator=(const TExclusiveForBuild&) = delete;

private:
  TDbaseFile& FTable;
  bool FWasShared;
};

// The lambda captures Table by reference, so the builder must not outlive the table; each caller
// here uses it within the same call.
TIndexBuilder BuilderFor(TDbaseFile& Table) {
  TIndexBuilder builder(Table);
  // The table file's progress (the dataset's handler, while it builds).
  builder.SetOnProgress([&Table](void*, int Position, int Max, bool&, const std::string& Msg) {
    Table.DoProgress(Position, Max, Msg);
  });
  return builder;
}

// Example: ixPrimary | ixUnique gives iuDistinct, because primary is tested first. With neither
// flag, UniqueMode keeps TIndexBuildDef's default. Only ixDescending is carried over besides these
// two.
TIndexBuildDef BuildDefOf(const TDbaseIndexRequest& Request) {
  TIndexBuildDef def;
  def.Expression = Request.Expression;
  def.TagName = Request.TagName;
  // A primary index refuses duplicates; a unique one keeps the first record
  // of each key.
  if (Request.Options & ixPrimary)
    def.UniqueMode = iuDistinct;
  else if (Request.Options & ixUnique)
    def.UniqueMode = iuUnique;
  def.Descending = (Request.Options & ixDescending) != 0;
  return def;
}

// A multi-tag file only gets a new tag. A single-index file is created and then listed; if listing
// fails, the new file is removed before the error propagates.
void BuildIndex(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  TExclusiveForBuild exclusive(Table);
  TIndexBuilder builder = BuilderFor(Table);
  if (IsMultiTagIndexFile(Request.FileName)) {
    builder.CreateTag(BuildDefOf(Request));
    return;
  }
  builder.CreateIndexFile(Request.FileName, BuildDefOf(Request));
  // The table's ".inf" lists it, so that the table's other openers, pack
  // and restructure know of it.
  try {
    AddInfIndexFile(Table.FileName(), Request.FileName);
  } catch (...) {
    std::remove(Request.FileName.c_str());
    throw;
  }
}

// An unknown tag and a file that cannot be removed both raise STRING_INDEX_NOT_EXIST, naming the
// tag or the file.
void DropIndex(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  TExclusiveForBuild exclusive(Table);
  if (IsMultiTagIndexFile(Request.FileName)) {
    TIndexBuilder builder = BuilderFor(Table);
    if (!builder.DeleteTag(Request.TagName))
      throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Request.TagName}));
    return;
  }
  // Out of the list first: a crash between leaves an unlisted file.
  RemoveInfIndexFile(Table.FileName(), Request.FileName);
  std::error_code ec;
  // remove returns false when no such file existed, so a missing file is reported like a failed
  // delete.
  if (!std::filesystem::remove(Request.FileName, ec) || ec)
    throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Request.FileName}));
  SyncDirectoryOf(Request.FileName);
}

// These three only hold the table exclusively and pass the file (and, for regeneration, the tag
// name) to the builder.
void RegenerateIndexFile(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  TExclusiveForBuild exclusive(Table);
  BuilderFor(Table).RegenerateIndexes(Request.FileName, Request.TagName);
}

void RepageIndexFile(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  TExclusiveForBuild exclusive(Table);
  BuilderFor(Table).RepageFile(Request.FileName);
}

void CompactIndexFile(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  TExclusiveForBuild exclusive(Table);
  BuilderFor(Table).CompactFile(Request.FileName);
}

}  // namespace

// Replacing one of these changes what the dataset's matching index call does.
TDbaseIndexHook DbaseCreateIndex = &BuildIndex;
TDbaseIndexHook DbaseDeleteIndex = &DropIndex;
TDbaseIndexHook DbaseRegenerateIndexes = &RegenerateIndexFile;
TDbaseIndexHook DbaseRepageIndex = &RepageIndexFile;
TDbaseIndexHook DbaseCompactIndex = &CompactIndexFile;

// The names are listed in the same order as the enum's values.
const TEnumInfo& IndexOptionInfo() {
  static const TEnumInfo info{"TIndexOption",
                              {"ixPrimary", "ixUnique", "ixDescending", "ixCaseInsensitive", "ixExpression",
                               "ixNonMaintained"}};
  return info;
}

// --- TDbaseIndexDef -----------------------------------------------------------------

const TClassInfo& TDbaseIndexDef::StaticClassInfo() {
  using T = TDbaseIndexDef;
  // IndexFile and SortField are registered with their normalizing setters; Temporary is not
  // registered.
  static const TClassInfo info = TClassBuilder<T, TCollectionItem>("TDbaseIndexDef")
                                     .String("IndexFile", &T::IndexFile, &T::SetIndexFile)
                                     .String("SortField", &T::SortField, &T::SetSortField)
                                     .Set("Options", IndexOptionInfo(), &T::Options, &T::SetOptions)
                                     .Build();
  return info;
}

// Name and IndexFile share FIndexName, so both setters normalize the same way.
void TDbaseIndexDef::SetIndexFile(const std::string& Value) { FIndexName = IndexDefKey(Value); }

void TDbaseIndexDef::SetSortField(const std::string& Value) { FExpression = Trimmed(Value); }

// Temporary stays as it was on this item, so SetItems never turns a declared definition temporary,
// nor the other way round.
void TDbaseIndexDef::Assign(const TDbaseIndexDef& Source) {
  FIndexName = Source.FIndexName;
  FExpression = Source.FExpression;
  FOptions = Source.FOptions;
}

// --- TDbaseIndexDefs ----------------------------------------------------------------

const TClassInfo& TDbaseIndexDefs::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TDbaseIndexDefs, TCollection>("TDbaseIndexDefs").Build();
  return info;
}

TDbaseIndexDefs::TDbaseIndexDefs(TDbaseTable* AOwner)
    : TCollection(TDbaseIndexDef::StaticClassInfo()), FOwner(AOwner) {}

TDbaseIndexDef* TDbaseIndexDefs::Add() { return static_cast<TDbaseIndexDef*>(TCollection::Add()); }

TDbaseIndexDef* TDbaseIndexDefs::Items(int N) const { return static_cast<TDbaseIndexDef*>(TCollection::Items(N)); }

// Stored names are already normalized, so only the argument goes through IndexDefKey; an empty
// name matches a definition whose name is empty.
TDbaseIndexDef* TDbaseIndexDefs::GetIndexByName(const std::string& Name) const {
  const std::string key = IndexDefKey(Name);
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() == key) return Items(i);
  return nullptr;
}

// Unlike the name lookup, an empty key matches nothing. Stored expressions keep their case, so
// each one is normalized for the comparison.
TDbaseIndexDef* TDbaseIndexDefs::GetIndexByField(const std::string& Name) const {
  const std::string key = IndexDefKey(Name);
  if (key.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i)
    if (IndexDefKey(Items(i)->Expression()) == key) return Items(i);
  return nullptr;
}

void TDbaseIndexDefs::Remove(TDbaseIndexDef* Def) {
  const int at = IndexOf(Def);
  if (at >= 0) Delete(at);
}

void TDbaseIndexDefs::RemoveTemporary() {
  // Walks from the end, so the shift that Delete causes cannot skip an item.
  for (int i = Count() - 1; i >= 0; --i)
    if (Items(i)->Temporary()) Delete(i);
}

void TDbaseIndexDefs::Update() {
  // Without an owner nothing happens.
  if (FOwner) FOwner->UpdateIndexDefs();
}

}  // namespace quire
