// Keeping one index file current on every record write: the link the table
// file calls (engine/table/dbf_index_link.h) for all tags of the file.
//
// Per tag and per record change, with each tag's own unique mode:
//
//   old in tag (FOR)  new in tag (FOR)  what happens
//   ----------------  ----------------  ------------------------------------
//   no                no                nothing
//   yes               no                (old key, record) leaves
//   no                yes               (new key, record) enters
//   yes               yes               nothing when the key bytes are equal,
//                                       else leave, then enter
//
// Entering: a normal tag takes every record; a unique tag keeps only the
// record that holds a key first (others are skipped silently); a distinct
// tag refuses a key another record holds, and the whole operation over the
// file is dropped (no tag of the file changes) and reported as a key
// violation.  Leaving matches key and record number: a unique tag that
// never held the record is left alone, and when the record that held a key
// leaves, the next record of the table with that key takes its place.
// Deletion and recall change only the deletion flag, which FOR expressions
// such as ".NOT. DELETED()" look at: the record leaves or enters as the
// expression says.
//
// Each operation is one update bracket of the file (TIndexFile::BeginUpdate,
// exclusive lock byte): every tag changes or none.  Any failure (a refusal,
// an exception while building a key, a lock that cannot be had, a write
// error, which puts the old pages back) leaves the file as it was; pending
// errors do not outlive the operation that met them.
//
// Use (the table attaches these itself when it opens for writing, see
// engine/index/table_indexes.h):
//
//   table.AttachIndexFile(std::make_unique<TIndexMaintainer>(table, "people.mdx"));
//
// Not thread-safe, like the table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/table/dbf_index_link.h"

namespace quire {

class TIndexMaintainer : public TDbaseIndexLink {
public:
  // Opens Path for maintenance over Table (open).  Raises what
  // TIndexFile::Open raises, and EDbaseIndexError when the file refuses to
  // open (its language driver differs from the table's) or may only be
  // read.  AttachedOnOpen: the table attached it by itself (see
  // TDbaseIndexLink).
  // FileSystem: the file-and-lock seam the file opens through (tests put
  // failing ones there); null for the real one.
  TIndexMaintainer(TDbaseFile& Table, const std::string& Path, bool AttachedOnOpen = false,
                   TFileSystem* FileSystem = nullptr);
  ~TIndexMaintainer() override;

  bool Insert(int32_t RecNo, const uint8_t* Buffer) override;
  void Delete(int32_t RecNo, const uint8_t* Buffer) override;
  bool Update(int32_t RecNo, const uint8_t* OldBuffer, const uint8_t* NewBuffer) override;
  void RecordDeleted(int32_t RecNo, const uint8_t* Buffer) override;
  void RecordRecalled(int32_t RecNo, const uint8_t* Buffer) override;
  [[noreturn]] void RaiseKeyViolation() override;
  std::string IndexFileName() const override { return FPath; }
  bool AttachedOnOpen() const override { return FAttachedOnOpen; }

  // The file object (for tests and tools; its navigation state is its own).
  TIndexFile& File() { return *FFile; }
  // The pending key-violation text ("" when none).
  const std::string& KeyViolation() const { return FViolation; }

private:
  // Moves RecNo from image Old to image New in every tag (either may be
  // null: entering or leaving); false on a refusal (FViolation set).
  // Appending: RecNo is a new record, beyond every record the tags hold.
  bool Change(int32_t RecNo, const uint8_t* Old, const uint8_t* New, bool Appending = false);
  // A unique tag lost the record holding Key: the next record with it.
  void Readmit(int Tag, const uint8_t* Key, int32_t Except);
  bool FlagChange(int32_t RecNo, const uint8_t* Buffer, bool Deleting);

  TDbaseFile& FTable;
  std::string FPath;
  std::unique_ptr<TIndexFile> FFile;
  std::string FViolation;
  bool FAttachedOnOpen;
  std::vector<uint8_t> FOldKey, FNewKey;  // one tag's keys in Change
};

}  // namespace quire
