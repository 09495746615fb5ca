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

// Opens the index file Path over the open table for reading (navigation,
// ranges, searches); nullptr when it refuses to open (a language mismatch
// without handler).  Raises what TIndexFile::Open raises.  The file is kept
// current on record writes: when no link of the table maintains it yet, one
// is attached (a table open for writing); a file that cannot be maintained
// is noted and the table refuses record writes while it is open.  The
// reader notices the maintenance object's changes by itself (it compares
// what it keeps with the file at each call), so it stays correct after the
// table's own writes.
std::unique_ptr<TIndexFile> OpenTableIndex(TDbaseFile& Table, const std::string& Path,
                                           TDbaseLocaleErrorEvent OnLocaleError = nullptr);

// ---- maintenance
// A table opened for reading and writing (pfReadWriteOpen, pfExclusiveOpen)
// attaches its production index and the ".inf" list by itself (the hook of
// engine/table/table_index_attach.h, installed by this unit).  These calls
// are for everything else:
//
// Attaches index file Path for maintenance unless the table already keeps
// it current.  Raises what opening raises (EDbaseIndexError for a file that
// cannot be maintained, EFOpenError, ...); nothing is attached then.
void AttachIndexForMaintenance(TDbaseFile& Table, const std::string& Path);
// The production index, the ".inf" list and Extra, each attached unless
// kept current already; a file that cannot be opened for maintenance is
// noted (NoteUnmaintainedIndex: record writes are refused), not raised.
void AttachTableIndexes(TDbaseFile& Table, const std::vector<std::string>& Extra = {});

// A path relative to the table's directory (absolute paths stay).
std::string IndexPathBesideTable(const std::string& TableFile, const std::string& Name);

}  // namespace quire
