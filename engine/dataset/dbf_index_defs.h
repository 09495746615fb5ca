// The index definitions a table dataset keeps (TDbaseIndexDefs of
// TDbaseIndexDef), and the seam through which the dataset asks the table
// level to create or delete an index.
//
// A definition names an index and its key expression:
//   IndexFile / Name        a tag name of the production index, or the file
//                           name of a single-index file ("PEOPLE.NDX");
//                           stored trimmed and upper-cased
//   SortField / Expression  the key expression, stored trimmed
//   Options                 ixPrimary, ixUnique, ... used when it is created
//   Temporary               discovered from an index file when the dataset
//                           opened (the tags of the production index, the
//                           index files opened by OpenIndexFile); removed
//                           again at close.  Declared definitions are not
//                           temporary.
//
// Lookups compare trimmed, ASCII-upper-cased texts: GetIndexByName by name,
// GetIndexByField by expression ("  name " finds the definition whose
// expression is NAME).
//
// Not thread-safe; one thread uses a dataset and its definitions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/persistent.h"

namespace quire {

class TDbaseTable;
class TDbaseFile;

enum TIndexOption : uint32_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = uint32_t;

const TEnumInfo& IndexOptionInfo();

class TDbaseIndexDef : public TCollectionItem {
  QUIRE_PERSISTENT(TDbaseIndexDef)

public:
  TDbaseIndexDef() = default;

  const std::string& IndexFile() const { return FIndexName; }
  // Trims and upper-cases.
  void SetIndexFile(const std::string& Value);
  const std::string& SortField() const { return FExpression; }
  // Trims.
  void SetSortField(const std::string& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value) { FOptions = Value; }

  const std::string& Name() const { return FIndexName; }
  void SetName(const std::string& Value) { SetIndexFile(Value); }
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& Value) { SetSortField(Value); }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }

  // Name, expression and options (not Temporary).
  void Assign(const TDbaseIndexDef& Source);

private:
  std::string FIndexName;
  std::string FExpression;
  TIndexOptions FOptions = 0;
  bool FTemporary = false;
};

class TDbaseIndexDefs : public TCollection {
  QUIRE_PERSISTENT(TDbaseIndexDefs)

public:
  explicit TDbaseIndexDefs(TDbaseTable* AOwner);

  TDbaseIndexDef* Add() override;
  TDbaseIndexDef* Items(int N) const;
  // Replaces item N's name, expression and options with Value's.
  void SetItems(int N, const TDbaseIndexDef& Value) { Items(N)->Assign(Value); }
  TDbaseTable* Owner() const { return FOwner; }
  // Null when none matches.
  TDbaseIndexDef* GetIndexByName(const std::string& Name) const;
  TDbaseIndexDef* GetIndexByField(const std::string& Name) const;
  // Removes the definition (nothing when it is not in this collection).
  void Remove(TDbaseIndexDef* Def);
  // Removes every temporary definition.
  void RemoveTemporary();
  // Asks the owner to update its field definitions, which discovers the
  // production index's tags again.
  void Update();

private:
  TDbaseTable* FOwner;
};

// Trimmed (blanks, tabs) and ASCII upper-cased.
std::string IndexDefKey(const std::string& Text);

// What the dataset asks the table level to create or delete.
struct TDbaseIndexRequest {
  std::string FileName;    // the index file: the production index or a single-index file
  std::string TagName;     // upper-cased tag name (the file's base name for a single-index file)
  std::string Expression;  // the key expression (creation only)
  TIndexOptions Options = 0;
};

// The table level's index building.  The dataset has closed its own view of
// FileName before the call and opens it again afterwards, with its active
// index, its range and its record as they were.  A regeneration is asked for
// one file at a time.  The defaults build through TIndexBuilder
// (engine/index/index_build.h), with the table exclusively held for the time
// of the call (a shared opener tries to have it to itself and goes back to
// shared use afterwards); tests put stand-ins in their place.
using TDbaseIndexHook = std::function<void(TDbaseFile& Table, const TDbaseIndexRequest& Request)>;
extern TDbaseIndexHook DbaseCreateIndex;       // AddIndex: a new tag or single-index file
extern TDbaseIndexHook DbaseDeleteIndex;       // DeleteIndex
extern TDbaseIndexHook DbaseRegenerateIndexes; // RegenerateIndexes: every open index, rebuilt
extern TDbaseIndexHook DbaseRepageIndex;       // RepageIndexFile
extern TDbaseIndexHook DbaseCompactIndex;      // CompactIndexFile


}  // namespace quire
