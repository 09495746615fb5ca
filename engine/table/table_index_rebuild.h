// What pack, zap and restructure need to keep a table's index files: the index room
// (engine/index/index_build.cpp) implements it and installs it; the table
// room never looks inside an index.  Without an installed implementation a
// table with index files is refused by those operations, as before.
//
// The operation asks for the table's index files, adds each to its swap
// (engine/table/table_swap.h) under TDbaseFile::TempNameFor, writes the new
// table, opens it exclusively and has every index rebuilt from it into the
// temporary name; the swap then replaces table, memo and indexes as one.
#pragma once

#include <string>
#include <vector>

namespace quire {

class TDbaseFile;

class TTableIndexRebuild {
public:
  virtual ~TTableIndexRebuild() = default;
  // The index files of the table (production index, the ".inf" list) that
  // exist.
  virtual std::vector<std::string> IndexFiles(TDbaseFile& Table) = 0;
  // Writes at Temp (a new file) the index file Final rebuilt over NewTable
  // (open exclusively), keeping Final's header bytes.  NewFields: NewTable
  // has other fields than the table Final was built for (a restructure):
  // every tag's key and FOR expressions are compiled again and a key whose
  // width or type changed gets a new tag header.  Raises on failure (a tag
  // whose expression no longer compiles names itself).
  virtual void Rebuild(TDbaseFile& NewTable, const std::string& Final, const std::string& Temp,
                       bool NewFields) = 0;
};

// The installed implementation, or null.
TTableIndexRebuild* TableIndexRebuild();
void SetTableIndexRebuild(TTableIndexRebuild* Value);

}  // namespace quire
