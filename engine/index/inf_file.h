// Writing a table's ".inf" list of single-index files (reading it is
// InfIndexFiles in engine/index/table_indexes.h).
//
//   [dBase III]
//   NDX1=name.ndx
//   NDX2=/elsewhere/other.ndx
//
// Every change replaces the file whole: written beside it, synced and
// renamed over it, so a crash leaves the old list or the new one.  Other
// sections and lines are kept as they are.
#pragma once

#include <string>

namespace quire {

// Adds Index to the [dBase III] section (created when missing) under the
// next free NDXn, by a name relative to the table's directory when it lies
// there.  Raises EDbaseWriteError when the file cannot be replaced.
void AddInfIndexFile(const std::string& TableFile, const std::string& Index);
// Removes Index's entry; false when it is not listed.
bool RemoveInfIndexFile(const std::string& TableFile, const std::string& Index);

}  // namespace quire
