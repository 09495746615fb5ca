// What a table opened for writing needs to keep its index files current: the
// index room (engine/index/table_indexes.cpp) implements it and installs it;
// the table room never looks inside an index.
//
// TDbaseFile::Open calls Attach for a table opened for reading and writing
// (shared or exclusive); the implementation attaches a link
// (engine/table/dbf_index_link.h) for the production index and for every
// single-index file the table's ".inf" lists, and notes the files it cannot
// open for maintenance (the table then refuses record writes while they are
// attached).  Without an installed implementation a table with an index
// file refuses record writes, as before.
#pragma once

namespace quire {

class TDbaseFile;

class TTableIndexAttach {
public:
  virtual ~TTableIndexAttach() = default;
  virtual void Attach(TDbaseFile& Table) = 0;
};

// The installed implementation, or null.
TTableIndexAttach* TableIndexAttach();
void SetTableIndexAttach(TTableIndexAttach* Value);

}  // namespace quire
