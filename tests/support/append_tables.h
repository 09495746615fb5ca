// The small tables the append and sharing tests share: NAME C(12) (or as
// wide as asked), with an autoincrement ID in front at dBase 7, and what
// such a table holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_file.h"

namespace quire::test {

void CreateNameTable(const std::string& Path, TXBaseVersion Version, int NameWidth = 12);
std::unique_ptr<TDbaseFile> OpenTable(const std::string& Path, TPagedFileMode Mode, TFileSystem* FileSystem = nullptr);
int NameColumn(const TDbaseFile& Table);
// Record images of Table with the names, one after another.
std::vector<uint8_t> NameImages(TDbaseFile& Table, const std::vector<std::string>& Names);

struct TStoredNames {
  std::vector<std::string> Names;
  std::vector<int32_t> Ids;  // dBase 7: the autoincrement values
  uint32_t Header = 0;       // the header's record count
  bool EndMark = false;      // an end-of-file byte right after the last record
};
TStoredNames ReadNames(const std::string& Path);

// "w<writer>:<seq>" as {writer, seq}; {-1, -1} for anything else.
std::pair<int, int> ParseWriterName(const std::string& Name);

}  // namespace quire::test
