// Copying a table into a new table file, possibly at another level or in
// another code page (quire-dbf copy).
//
// The new table gets the source's fields (at the new level: a type it
// cannot hold fails before anything is written) and every record the
// caller accepts, with its deletion flag.  Values travel by value
// (engine/table/field_copy.h); character and memo text is converted between
// the code pages and fails, naming record and field, when a character has
// no counterpart or the text no longer fits; binary memo values travel as
// bytes.  Autoincrement counters end past the values copied.  The new files
// are written under temporary names and renamed into place when complete,
// so an interrupted copy never leaves a half table under the new name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_common.h"
#include "platform/streams.h"

namespace quire {

class TDbaseFile;
class TDbaseFieldDef;

struct TTableCopyOptions {
  TXBaseVersion Version = xUnknown;  // xUnknown: the source's
  int LanguageId = -1;               // -1: the source's (or one for its code page at the new level)
  // Which records to copy (the record image and its number); all when empty.
  std::function<bool(const uint8_t* Record, int32_t RecNo)> Accept;
  // The order of the records: each call gives the next record number, 0 at
  // the end (an index order, say).  Physical order when empty.
  std::function<int32_t()> NextRecNo;
  TPagedFileProgressEvent OnProgress;
};

// Carries record images of one open table into another, field pairs by
// position (source column, destination column), by the rules above.  Dest
// must be writable; its memo file receives the memo values.
class TRecordCopier {
public:
  // Outcome: what a failure message says happened ("no table was written").
  TRecordCopier(TDbaseFile& Source, TDbaseFile& Dest, std::vector<std::pair<int, int>> Pairs,
                std::string Outcome = "no table was written");
  // Fills DestRecord (a blank record of Dest, or one being edited) from
  // SourceRecord, including the deletion flag; raises EDbaseError naming
  // record RecNo and the field when a value cannot be carried exactly or a
  // memo pointer lies outside the source's memo file.
  void Copy(const uint8_t* SourceRecord, int32_t RecNo, uint8_t* DestRecord);
  // An autoincrement value the caller gave field DestIndex itself.
  void NoteAutoInc(int DestIndex, int64_t Value);
  // Raises every autoincrement counter of Dest above the values copied or
  // noted (written to Dest's header).
  void Finish();

private:
  void CopyPair(const TDbaseFieldDef* From, const TDbaseFieldDef* To, const uint8_t* SourceRecord, int32_t RecNo,
                uint8_t* DestRecord);

  TDbaseFile& FSource;
  TDbaseFile& FDest;
  std::vector<std::pair<int, int>> FPairs;
  std::string FOutcome;
  std::vector<int64_t> FAutoInc;
  // Reused from record to record: a memo value and converted text.
  TMemoryStream FValue;
  std::string FText;
};

// Copies the open table Source into the new table DestFileName (which must
// not exist, nor its memo file).  Returns the number of records written.
int32_t CopyTable(TDbaseFile& Source, const std::string& DestFileName, const TTableCopyOptions& Options);

}  // namespace quire
