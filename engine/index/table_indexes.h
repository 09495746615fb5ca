// The index files of a table: its production index (".mdx" named by the
// table header), the single-index files its ".inf" file lists, and index
// files named by path.
//
// ".inf" file (text, beside the table, same base name):
//
//   [dBase III]
//   NDX1=name.ndx
//   NDX2=other.ndx
//
// Names are relative to the table's directory; section and key names are
// compared without regard to ASCII case.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/table/dbf_file.h"

namespace quire {

// The production index file when the header names one and it exists, else "".
std::string ProductionIndexFile(const TDbaseFile& Table);

// The single-index files the table's ".inf" lists, as paths (existing or
// not), in NDX1, NDX2, ... order.
std::vector<std::string> InfIndexFiles(const std::string& TableFile);

// Opens the index file Path over the open table; nullptr when it refuses to
// open (a language mismatch without handler).  Raises what TIndexFile::Open
// raises.  The table is told the index is not maintained (writes refused).
std::unique_ptr<TIndexFile> OpenTableIndex(TDbaseFile& Table, const std::string& Path,
                                           TDbaseLocaleErrorEvent OnLocaleError = nullptr);

// A path relative to the table's directory (absolute paths stay).
std::string IndexPathBesideTable(const std::string& TableFile, const std::string& Name);

}  // namespace quire
