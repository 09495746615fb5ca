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
// Not thread-safe, like the table file.
#pragma once

#include <cstdint>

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
};

}  // namespace quire
