// Memo files: the companion file that holds the values of a table's memo,
// binary and general fields.
//
// A table record stores only the number of the first block of a value; the
// value lives in the memo file, a paged file of fixed-size blocks.  Block n
// starts at byte n * BlockSize; block 0 holds the header.  Two layouts exist:
// the dBase memo file (".dbt", TDbaseMemoFile, engine/dbase_memo_file.h) and
// the FoxPro memo file (".fpt", TFoxProMemoFile, engine/foxpro_memo_file.h).
// TNullMemoFile stands in when a table declares memo fields but its memo file
// is missing.
//
// Value layouts (H = block header bytes, T = terminator bytes):
//
//   kind                         H   T   first block starts with
//   ---------------------------  --  --  -----------------------------------
//   dBase III (and earlier)      0   2   the value; it ends with 1A 1A
//   dBase IV, V, 7               8   0   FF FF 08 00, then length + 8 (LE32)
//   FoxPro                       8   0   type (BE32, 1 = text), length (BE32)
//
// A value runs on through consecutive blocks; the rest of its last block is
// blanks (0x20).  The header layouts are in the subclasses' headers.
//
// Allocation.  Blocks are never freed.  A rewritten value stays in place when
// it fits in the blocks the old value had (counted from the old length), and
// otherwise is appended at the end of the file.  Appending holds the lock on
// the header page (block 0, physical byte-range lock) from choosing the first
// block until the header with the new next-free block is written, and reads
// the header from the file again once that lock is held, so two openers (two
// processes, or two objects in one process) never append into the same
// blocks.  The first block of an appended value is the first whole block at
// or after the end of the file, or the header's next-free block when that
// lies past the end (the file lost its tail, and records may still point
// into it: those blocks are never handed out again).  A next-free block that
// points into existing data, or more than 1 GiB past the end of the file (a
// damaged header), is not trusted: it can neither overwrite values nor leave
// a huge hole.
//
// Reading trusts nothing it finds on disk: a block number past the end of the
// file reads as an empty value, a length that is negative or runs past the
// end of the file is clamped to what the file holds, and reading stops at the
// first short read.
//
// Block sizes: any size from 1 to 65535 bytes works (Visual FoxPro writes
// block size 1).  Reading and writing move at least the 8 bytes of a block
// header at a time however small the block is.  A header block size of 0 is
// damage; such a file is used with 512-byte blocks.
//
// Values travel as raw bytes; code-page translation of memo text is the
// caller's business.
//
// Not thread-safe: one thread uses a memo file object at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_common.h"
#include "engine/table/paged_file.h"
#include "platform/streams.h"

namespace quire {

// Raised (as EDbaseError) when a non-empty value is written to a table whose
// memo file is missing.  %s is the memo file name.
inline constexpr char STRING_MEMO_FILE_MISSING[] = "Memo file \"%s\" is missing; memo values cannot be stored.";
// Raised (as EDbaseError) when the header lock cannot be taken for a reason
// other than another opener holding it (a read-only file, for instance).
inline constexpr char STRING_MEMO_LOCK_FAILED[] = "Cannot lock the header of memo file \"%s\".";
// Raised (as EDbaseError) for a block size outside 1..65535 on creation.
inline constexpr char STRING_MEMO_INVALID_BLOCK_SIZE[] = "Invalid memo block size: %d (must be between 1 and 65535).";
// Raised (as EDbaseError) when a value does not fit the memo file's 32-bit
// block numbers or lengths.
inline constexpr char STRING_MEMO_TOO_LARGE[] = "Memo value too large: %d bytes.";

// The base of the memo file kinds.  Created closed; Open opens (or creates)
// the file named by FileName in Mode.  The owner (the table file) sets
// FileName, Mode, AutoCreate, MemoRecordSize and DbfVersion before Open.
class TMemoFile : public TPagedFile {
public:
  // ADbfFile: the table file that owns this memo file, or nullptr; it is
  // remembered, not owned, and must outlive this object.
  explicit TMemoFile(TPagedFile* ADbfFile);
  ~TMemoFile() override;

  // Opens (or creates) the memo file; nothing when already open.  Raises what
  // the paged file raises (EPagedFile for a missing file that may not be
  // created, EFOpenError when the system or another opener refuses), and
  // EDbaseError STRING_MEMO_INVALID_BLOCK_SIZE when a new file is asked for
  // with a block size above 65535 or below 0.  A new file (or an existing
  // empty one opened for writing) gets a fresh header: block size
  // MemoRecordSize (512 when 0; always 512 for dBase III), next free block
  // 512 div block size (1 for blocks of 512 bytes or more).
  virtual void Open();
  // Closes the file and frees the block buffer; nothing when not open.
  virtual void Close();
  bool Opened() const { return FOpened; }

  // Replaces the contents of DestStream with the value that starts at block
  // BlockNo (its position ends after the value).  Block numbers of 0 or
  // less, and block numbers past the end of the file, give an empty value.
  // Raises EPagedFile on a read failure of the file.
  void ReadMemo(int32_t BlockNo, TStream& DestStream);

  // Stores the whole of Src (read from its beginning) as a field's value.
  // BlockNo: on entry the value's current first block (0 for none), on
  // return its first block (0 when Src is empty; unchanged when this
  // raises).  ReadSize: the byte length of the value as it was read (0 for a
  // new value); the value is rewritten in place when it fits in
  // ceil(ReadSize / BlockSize) blocks, and appended otherwise.  Waits for the
  // header lock while appending in a shared mode.  Raises EPagedFile on a
  // write failure, EDbaseError when there is no usable memo file
  // (STRING_MEMO_FILE_MISSING), when the header lock cannot be had
  // (STRING_MEMO_LOCK_FAILED) or when the value is too large
  // (STRING_MEMO_TOO_LARGE).  Precondition: for a rewrite in place, the
  // caller holds the lock on the table record that owns the value.
  void WriteMemo(int32_t& BlockNo, int64_t ReadSize, TStream& Src);

  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetDbfVersion(TXBaseVersion Value) { FDbfVersion = Value; }
  // Block size for a file created by Open; 0 when opening an existing file
  // (its header decides).
  int32_t MemoRecordSize() const { return FMemoRecordSize; }
  void SetMemoRecordSize(int32_t Value) { FMemoRecordSize = Value; }
  // The block size in use while open (0 when closed, and for the null file).
  uint32_t BlockSize() const { return FBlockSize; }
  TPagedFile* DbfFile() const { return FDbfFile; }

protected:
  // ---- the layout of the header and of a value's block header, per kind
  // Block size stored in the header (may be 0: damage).
  virtual uint32_t GetBlockSize() = 0;
  // The length announced by the block header at the start of FBuffer: for a
  // value with a block header the data length (0 for a damaged dBase length
  // below 8), otherwise -1.  FBuffer holds at least 8 bytes.
  virtual int64_t GetMemoLength() = 0;
  virtual uint32_t GetFreeBlock() = 0;
  virtual void SetFreeBlock(uint32_t BlockNo) = 0;
  virtual void SetBlockSize(uint32_t BlockSize) = 0;
  // Writes the block header of a value of Length bytes into Dest (8 bytes).
  virtual void MakeBlockHeader(uint8_t* Dest, uint32_t Length) = 0;
  // Bytes at the start of the file that belong to the header, where no value
  // may be written: the header block unless the format reserves more.
  virtual int64_t HeaderAreaBytes() const { return HeaderSize(); }

  // The null memo file counts as open once Open ran.
  void SetOpened(bool Value) { FOpened = Value; }

  // The block buffer: at least one block and at least 8 bytes, a whole
  // number of blocks, followed by two bytes that are always 0.
  std::vector<uint8_t> FBuffer;

private:
  // Restores what this object keeps in the header block after it was read
  // from the file: the dBase III version byte, a repaired block size.
  void PrepareHeader();
  void InitHeader();
  // Bytes of block header (8 or 0) and terminator (0 or 2) a written value
  // carries.
  int ValueHeaderBytes() const;
  // Whether the first Size bytes of Src hold what ends a terminated value.
  static bool HoldsEndMark(TStream& Src, int64_t Size);
  int TerminatorBytes() const;
  // The lowest block a value may occupy: the first one past the header
  // area.
  int64_t FirstDataBlock() const;
  // The first block an appended value may use; the header page lock is held.
  int64_t AppendBlock();
  // The size of the file, asked of the system only when End lies past the
  // size seen last.
  int64_t KnownFileSize(int64_t End);
  void ReadCounted(int64_t Offset, int64_t Got, int64_t Length, TStream& Dest);
  void ReadTerminated(int64_t Offset, int64_t Got, TStream& Dest);
  void WriteValue(int64_t FirstBlock, int64_t Blocks, TStream& Src, int64_t Size);

  TPagedFile* FDbfFile;
  TXBaseVersion FDbfVersion = xUnknown;
  int32_t FMemoRecordSize = 0;
  bool FOpened = false;
  uint32_t FBlockSize = 0;
  // Bytes read for the first block of a value: the block size rounded up to
  // hold the 8-byte block header.
  int64_t FFirstRead = 0;
  // Bytes moved per read or write after the first block.
  int64_t FChunkSize = 0;
  // The largest file size seen while reading (memo files only grow).
  int64_t FKnownSize = 0;
};

// The memo file of a table whose memo file is missing: nothing touches a
// disk, every value reads as empty, and storing a non-empty value raises
// EDbaseError STRING_MEMO_FILE_MISSING (storing an empty one succeeds).
class TNullMemoFile : public TMemoFile {
public:
  explicit TNullMemoFile(TPagedFile* ADbfFile);
  ~TNullMemoFile() override;

  void Open() override;
  void Close() override;

  void OpenFile() override {}
  void CloseFile() override {}
  void SetHeaderOffset(int64_t) override { TPagedFile::SetHeaderOffset(0); }
  void SetRecordSize(int) override { TPagedFile::SetRecordSize(0); }
  void SetHeaderSize(int) override { TPagedFile::SetHeaderSize(0); }
  bool LockByteRange(int64_t, int64_t, bool) override { return true; }
  bool UnlockByteRange(int64_t, int64_t) override { return true; }
  int ReadRecord(int32_t, void*) override { return 0; }
  void WriteRecord(int32_t, const void*) override {}

protected:
  uint32_t GetBlockSize() override { return 0; }
  int64_t GetMemoLength() override { return 0; }
  uint32_t GetFreeBlock() override { return 0; }
  void SetFreeBlock(uint32_t) override {}
  void SetBlockSize(uint32_t) override {}
  void MakeBlockHeader(uint8_t*, uint32_t) override {}
};

// ---- how the table file finds, opens and creates its memo file

// The memo file name of a table: TableFileName with its extension replaced
// by ".fpt" for FoxPro and ".dbt" otherwise (appended when there is none).
std::string MemoFileNameFor(const std::string& TableFileName, TXBaseVersion Version);

// The memo file that belongs to TableFileName: MemoFileNameFor when that
// file exists, otherwise a file in the same directory whose name differs
// from it only in letter case (tables copied from case-insensitive systems
// carry "NAME.DBT" or "name.DBt"), otherwise MemoFileNameFor.
std::string FindMemoFile(const std::string& TableFileName, TXBaseVersion Version);

// Opens the memo file of an existing table that has memo-type fields.
// MemoFileName: as from FindMemoFile.  When that file exists: a
// TFoxProMemoFile (Version xFoxPro) or TDbaseMemoFile (any other version),
// opened in Mode (the table's open mode) without automatic creation, block
// size from its header.  When it does not: an opened TNullMemoFile.  Raises
// what TMemoFile::Open raises; nothing is left open then.
std::unique_ptr<TMemoFile> OpenMemoFile(TPagedFile* ADbfFile, const std::string& MemoFileName, TPagedFileMode Mode,
                                        TXBaseVersion Version);

// Creates (or empties) and opens the memo file of a new table.  Mode: the
// table's create mode (pfExclusiveCreate, pfReadWriteCreate or
// pfMemoryCreate); BlockSize: 1..65535, or 0 for 512 (dBase III always uses
// 512).  Raises what TMemoFile::Open raises.
std::unique_ptr<TMemoFile> CreateMemoFile(TPagedFile* ADbfFile, const std::string& MemoFileName, TPagedFileMode Mode,
                                          TXBaseVersion Version, int32_t BlockSize);

}  // namespace quire
