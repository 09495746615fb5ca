// Checking a table and everything attached to it, without trusting any of
// it: the table header against the file size, memo pointers against the
// memo file, and every index file (production index, the ".inf" list, extra
// files) page by page:
//
//   * every page inside the file and below its next free page, reached
//     once over all tags (no page shared, no cycle), at most 16 levels;
//   * entry counts within the tag's maximum, all leaves at one depth, every
//     inner key at least the highest key of its child's subtree;
//   * the walk in order under the tag's collation (descending reversed),
//     no equal keys in a unique or distinct tag;
//   * every entry names a record of the table whose key equals the entry's
//     key and which the FOR expression accepts; every record the FOR
//     expression accepts has its key once (a unique tag: its key once, from
//     whichever record); deleted records may be absent (their keys may be
//     kept or dropped).
//
// Each problem is one line of text naming the file (and the tag).  No
// problem means the table is sound.
#pragma once

#include <string>
#include <vector>

#include "engine/table/dbf_file.h"

namespace quire {

// Opens TableFile read-only (shared) and checks it with its memo file and
// every index file: the production index, the ".inf" list and
// ExtraIndexFiles.  Raises only when the table itself cannot be opened.
std::vector<std::string> CheckTable(const std::string& TableFile,
                                    const std::vector<std::string>& ExtraIndexFiles = {});

// Checks one index file over an open table; problems are appended.
void CheckIndexFile(TDbaseFile& Table, const std::string& Path, std::vector<std::string>& Problems);

}  // namespace quire
