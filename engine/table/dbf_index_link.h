// What the table file needs of an index file attached to it.
//
// The table file keeps its open index files in a list and tells each of them
// about every record change: an append inserts keys, posting an edit updates
// them, deletion and recall are announced.  The index layer implements this
// interface; the table file never looks inside an index.
//
// Contract for implementers:
//   * Insert returns false when a unique index refuses the key (a key
//     violation); the refusing index keeps the error text and raises it from
//     RaiseKeyViolation.  Any exception from Insert is an index failure (a
//     write error); the table then takes back the keys of the other indexes
//     and raises "Error while writing occurred; indexes probably corrupted.
//     (Disk full?)".
//   * Update returns false on a key violation, as Insert.
//   * Delete takes back what Insert added for the same record image; it is
//     called while unwinding and should not raise.
//   * Buffer arguments are complete record images (RecordSize bytes).
//   * RecordDeleted and RecordRecalled get the image with or without the
//     deletion flag (either); an index whose FOR expression looks at the
//     flag moves the record in or out.  RecordRecalled raises the index's
//     key violation when a distinct index refuses the record back.
// Not thread-safe, like the table file.
#pragma once

#include <cstdint>
#include <string>

namespace quire {

class TDbaseIndexLink {
public:
  virtual ~TDbaseIndexLink() = default;

  virtual bool Insert(int32_t RecNo, const uint8_t* Buffer) = 0;
  virtual void Delete(int32_t RecNo, const uint8_t* Buffer) = 0;
  virtual bool Update(int32_t RecNo, const uint8_t* OldBuffer, const uint8_t* NewBuffer) = 0;
  virtual void RecordDeleted(int32_t RecNo, const uint8_t* Buffer) = 0;
  virtual void RecordRecalled(int32_t RecNo, const uint8_t* Buffer) = 0;
  // Raises the stored key-violation error (EDbaseIndexError).
  [[noreturn]] virtual void RaiseKeyViolation() = 0;
  // The index file kept current, as named when attached ("" when none).
  virtual std::string IndexFileName() const { return {}; }
  // True for the links the index room attaches by itself when the table
  // opens (engine/table/table_index_attach.h): closing the table drops
  // them, whole-table operations rebuild their files.
  virtual bool AttachedOnOpen() const { return false; }
};

}  // namespace quire
