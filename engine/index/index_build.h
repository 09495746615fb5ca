// Building index files: new tags and single-index files, dropping tags,
// regenerating, repaging and compacting.
//
// One way produces every file: a complete new file is written under a
// temporary name beside the old one (TDbaseFile::TempNameFor), then synced
// and renamed over it through the table's swap journal
// (engine/table/table_swap.h), so a crash leaves the old file or the new one
// and the next open of the table clears a half-written copy away.  Nothing
// is written into the old file, so a failed or cancelled build leaves it
// exactly as it was.
//
// Each tag of the new file takes its entries either from the table (read
// every record, keep those its FOR expression accepts, build the keys, sort
// them stably by key so equal keys stay in record order) or from the old
// file's walk (entries in the file's own order).  Pages are filled left to
// right, leaves full, the inner levels above them spread evenly: no tree
// search per key.
//
// Header bytes this code does not own are carried over from the old file
// (see engine/index/index_layout.h for what other writers put there).
//
// Every operation needs the table opened exclusively (EDbaseError
// "Exclusive access is required for this operation." otherwise).
//
// Use:
//
//   TDbaseFile table; table.SetFileName("people.dbf");
//   table.SetMode(pfExclusiveOpen); table.Open();
//   TIndexBuilder builder(table);
//   builder.CreateTag({"UPPER(NAME)", "NAME", ".NOT. DELETED()", iuNormal, false});
//   builder.RegenerateIndexes(table.MdxFileName());
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "engine/index/index_file.h"
#include "engine/table/dbf_file.h"
#include "engine/table/paged_file.h"

namespace quire {

inline constexpr char STRING_TAG_NAME_COLLIDES[] =
    "Tag name \"%s\" is stored as \"%s\", which tag \"%s\" already uses.";
inline constexpr char STRING_TAG_NAME_EMPTY[] = "A tag needs a name.";
inline constexpr char STRING_FOR_NOT_STORED[] =
    "This index layout has no place for a FOR expression (only dBase IV .mdx files keep one).";
inline constexpr char STRING_TAG_LOST_IN_RESTRUCTURE[] =
    "Index \"%s\" (key \"%s\") does not fit the new fields: %s; nothing was changed.";
inline constexpr char STRING_INDEX_FILE_EXISTS[] = "Index file \"%s\" exists already.";

struct TIndexBuildDef {
  std::string Expression;
  std::string TagName;        // multi-tag files; ignored for a single-index file
  std::string ForExpression;  // "" for none (dBase IV layout only)
  TIndexUniqueType UniqueMode = iuNormal;
  bool Descending = false;
};

class TIndexBuilder {
public:
  explicit TIndexBuilder(TDbaseFile& Table);

  // Progress while reading, sorting and writing (the paged file's event).
  void SetOnProgress(TPagedFileProgressEvent Value) { FOnProgress = std::move(Value); }

  // A new tag in the table's production index; creates the ".mdx" (dBase 7
  // layout for a dBase 7 table, dBase IV otherwise) and sets header byte 28
  // when the table has none.  Raises EDbaseError for 47 tags, a key type
  // other than text/number/date ("Invalid index type: ..."), a key over 100
  // bytes, a name that collides with a tag's after cutting; EDbaseIndexError
  // with the key-violation text for a distinct tag over duplicate keys.
  void CreateTag(const TIndexBuildDef& Def);
  // A new single-index file at Path (refused when it exists).
  void CreateIndexFile(const std::string& Path, const TIndexBuildDef& Def);
  // Removes tag Name from the production index; false when it has none of
  // that name.  The last tag gone deletes the file and clears byte 28.
  bool DeleteTag(const std::string& Name);
  // Rebuilds every tag of the index file Path from the table, or only tag
  // TagName (EDbaseError "Index ... does not exist." when unknown).  Works on
  // files whose pages are damaged: only the header region is read.
  void RegenerateIndexes(const std::string& Path, const std::string& TagName = "");
  // Rewrites Path with every tree copied in order into consecutive full
  // pages (both operations give the same file here).
  void RepageFile(const std::string& Path);
  void CompactFile(const std::string& Path);
  // Writes at Temp (a new file) the index file Path with every tag rebuilt
  // from this builder's table, keeping Path's header bytes; Path is not
  // touched.  Pack and zap use it inside their own swap.  NewFields: the
  // table has other fields than Path was built for (restructure): each tag
  // is defined again from its expressions over this table, keeping its old
  // header where key type and width stay; a tag whose expression does not
  // compile any more raises EDbaseError STRING_TAG_LOST_IN_RESTRUCTURE.
  void RebuildInto(const std::string& Path, const std::string& Temp, bool NewFields = false);

private:
  struct TPlan;
  void Rewrite(const std::string& Path, TPlan& Plan);
  void WriteIndexFile(const std::string& Path, const std::string& Temp, TPlan& Plan);
  void Progress(int Position, int Max, const std::string& Msg);

  TDbaseFile& FTable;
  TPagedFileProgressEvent FOnProgress;
};

}  // namespace quire
