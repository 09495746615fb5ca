// TDbaseFile's whole-table operations: emptying and packing.
//
// Both build the new table under temporary names beside the old one while
// this object holds the table exclusively, then swap the files in through
// the journal of engine/table/table_swap.h, so a kill or power loss leaves
// exactly the old table or exactly the new one.  After the swap the object
// is opened again on the new files.
//
// A packed table keeps its header byte for byte (version, flags, language,
// autoincrement counters, dBase 7 field properties, the FoxPro database
// backlink) except the record count and the date; its memo values are
// copied to fresh blocks of a new memo file.  An emptied table keeps its
// header the same way with count 0, and gets an empty memo file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/memo/memo_file.h"
#include "engine/table/dbf_file.h"
#include "engine/table/table_index_rebuild.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

std::string TDbaseFile::TempNameFor(const std::string& FileName) {
  // The extension stays last, so a new table's memo file (named after the
  // table) is the temporary name of the memo file too.
  const size_t slash = FileName.rfind('/');
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileName + ".quire-new";
  return FileName.substr(0, dot) + ".quire-new" + FileName.substr(dot);
}

namespace {

constexpr char STRING_TABLE_HAS_INDEXES[] =
    "Table \"%s\" has index files that this operation cannot keep current yet.";
constexpr char STRING_MEMO_POINTER_INVALID[] =
    "Record %d, field %s: memo block %d lies outside memo file \"%s\".";
constexpr char STRING_TEMP_FILE_EXISTS[] = "A file named \"%s\" is in the way; remove it and try again.";


// Appends to a new file through a large buffer; every failure raises the
// engine's write error.  The file is removed again by the swap's clean-up.
class TRawWriter {
public:
  explicit TRawWriter(const std::string& FileName) : FFileName(FileName) {
    FHandle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (FHandle < 0) {
      if (errno == EEXIST) throw EDbaseError(Format(STRING_TEMP_FILE_EXISTS, {FileName}));
      throw EDbaseWriteError(STRING_WRITE_ERROR);
    }
    FBuffer.reserve(kBufferSize);
  }
  ~TRawWriter() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TRawWriter(const TRawWriter&) = delete;
  TRawWriter& operator=(const TRawWriter&) = delete;

  void Append(const void* Data, size_t Count) {
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    FBuffer.insert(FBuffer.end(), p, p + Count);
    if (FBuffer.size() >= kBufferSize) FlushBuffer();
  }
  void WriteAt(int64_t Offset, const void* Data, size_t Count) {
    FlushBuffer();
    WriteAll(Offset, static_cast<const uint8_t*>(Data), Count);
  }
  void Finish() {
    FlushBuffer();
    if (::close(FHandle) != 0) {
      FHandle = -1;
      throw EDbaseWriteError(STRING_WRITE_ERROR);
    }
    FHandle = -1;
  }

private:
  static constexpr size_t kBufferSize = 1 << 20;
  void FlushBuffer() {
    if (FBuffer.empty()) return;
    WriteAll(FOffset, FBuffer.data(), FBuffer.size());
    FOffset += static_cast<int64_t>(FBuffer.size());
    FBuffer.clear();
  }
  void WriteAll(int64_t Offset, const uint8_t* Data, size_t Count) {
    while (Count > 0) {
      const ssize_t n = ::pwrite(FHandle, Data, Count, Offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EDbaseWriteError(STRING_WRITE_ERROR);
      Data += n;
      Count -= static_cast<size_t>(n);
      Offset += n;
    }
  }

  std::string FFileName;
  int FHandle = -1;
  int64_t FOffset = 0;
  std::vector<uint8_t> FBuffer;
};

// Header bytes 1..3 (today) and 4..7 (the record count) of a table header.
void StampCountAndDate(uint8_t* Header, int32_t Count) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  Header[1] = static_cast<uint8_t>(local.tm_year % 256);
  Header[2] = static_cast<uint8_t>(local.tm_mon + 1);
  Header[3] = static_cast<uint8_t>(local.tm_mday);
  StoreLE32(Header + kDbfRecordCountOffset, static_cast<uint32_t>(Count));
}

}  // namespace

std::vector<uint8_t> TDbaseFile::ReadHeaderFromDisk() {
  std::vector<uint8_t> header(static_cast<size_t>(HeaderSize()));
  if (ReadBlockAt(HeaderOffset(), header.data(), HeaderSize()) != HeaderSize())
    throw EDbaseError(STRING_INVALID_DBF_FILE);
  return header;
}

void TDbaseFile::CheckWholeTableOperation(bool KeepsIndexes) {
  CheckExclusiveAccess();
  if (FForceClose || RecordSize() <= 0 || HeaderSize() <= 0) throw EDbaseError(STRING_INVALID_DBF_FILE);
  // An operation that renumbers records would leave indexes naming other
  // rows: it rebuilds them into its swap when the index layer is there to do
  // it (and no index object holds them open), else it is refused.
  // Links the index room attached on open follow the rebuilt files (the
  // table attaches them again when it reopens); others are the caller's.
  int callerLinks = 0;
  for (const auto& link : FIndexFiles)
    if (!link->AttachedOnOpen()) ++callerLinks;
  bool indexed = IndexFileCount() > 0;
  if (!indexed && !FMdxFileName.empty()) indexed = ::access(FMdxFileName.c_str(), F_OK) == 0;
  if (indexed && !(KeepsIndexes && TableIndexRebuild() && callerLinks == 0))
    throw EDbaseError(Format(STRING_TABLE_HAS_INDEXES, {FileName()}));
  // Memo values are copied from the memo file; without it the pointers
  // (the only trace of the values) would be dropped.
  if (!FMemoFileName.empty() && (!FMemoFile || FMemoFile->BlockSize() == 0))
    throw EDbaseError(Format(STRING_MEMO_FILE_MISSING, {FMemoFileName}));
}

int32_t TDbaseFile::RebuildInto(bool KeepRecords, const std::string& TempTable, const std::string& TempMemo) {
  std::vector<uint8_t> header = ReadHeaderFromDisk();
  const int recordSize = RecordSize();
  const int32_t oldCount = RecordCount();

  // The memo file first: created through the memo layer, so its header is
  // what this table's kind of memo file has.
  std::unique_ptr<TMemoFile> newMemo;
  int64_t memoFileSize = 0;
  uint32_t memoBlockSize = 0;
  if (!TempMemo.empty()) {
    memoBlockSize = FMemoFile->BlockSize();
    if (::access(TempMemo.c_str(), F_OK) == 0) throw EDbaseError(Format(STRING_TEMP_FILE_EXISTS, {TempMemo}));
    newMemo = CreateMemoFile(this, TempMemo, pfExclusiveCreate, FDbfVersion, static_cast<int32_t>(memoBlockSize));
    memoFileSize = FMemoFile->Stream() ? FMemoFile->Stream()->Size() : 0;
  }

  TRawWriter out(TempTable);
  out.Append(header.data(), header.size());
  std::vector<uint8_t> record(static_cast<size_t>(recordSize));
  TMemoryStream value;
  int32_t written = 0;
  if (KeepRecords) {
    DoProgress(0, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    for (int32_t n = 1; n <= oldCount; ++n) {
      if (ReadRecord(n, record.data()) < recordSize) break;
      if (record[0] == '*') continue;
      if (newMemo) {
        for (int i = 0; i < FFieldDefs.Count(); ++i) {
          const TDbaseFieldDef* def = FFieldDefs.Items(i);
          if (!def->IsBlob()) continue;
          int32_t block = 0;
          if (!FCodec.GetFieldDataFromDef(def, ftInteger, record.data(), &block, true) || block <= 0) continue;
          if (int64_t(block) * memoBlockSize >= memoFileSize)
            throw EDbaseError(
                Format(STRING_MEMO_POINTER_INVALID, {n, def->FieldName(), block, FMemoFileName}));
          value.Clear();
          FMemoFile->ReadMemo(block, value);
          value.SetPosition(0);
          int32_t newBlock = 0;
          newMemo->WriteMemo(newBlock, 0, value);
          FCodec.SetFieldData(def, ftInteger, value.Size() > 0 ? &newBlock : nullptr, record.data(), true);
        }
      }
      out.Append(record.data(), record.size());
      ++written;
      if ((n & 1023) == 0) DoProgress(n, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    }
    DoProgress(oldCount, oldCount, STRING_PROGRESS_PACKINGRECORDS);
  }
  const uint8_t eof = kDbfEndOfFile;
  out.Append(&eof, 1);
  StampCountAndDate(header.data(), written);
  out.WriteAt(0, header.data(), 8);
  out.Finish();
  if (newMemo) newMemo->Close();
  return written;
}

int32_t TDbaseFile::ReplaceTable(bool KeepRecords) {
  CheckWholeTableOperation(true);
  // Everything this object owes the old files goes there first; afterwards
  // nothing is written to them again.
  Flush();
  if (FMemoFile) FMemoFile->Flush();
  const std::string table = FileName();
  const std::string memo = FMemoFileName;
  TTableSwap swap(table);
  std::vector<TSwapEntry> entries{{table, TempNameFor(table), ""}};
  if (!memo.empty()) entries.push_back({memo, TempNameFor(memo), ""});
  TTableIndexRebuild* rebuild = TableIndexRebuild();
  const std::vector<std::string> indexes = rebuild ? rebuild->IndexFiles(*this) : std::vector<std::string>{};
  for (const std::string& index : indexes) entries.push_back({index, TempNameFor(index), ""});
  for (const TSwapEntry& e : entries)
    if (::access(e.Temp.c_str(), F_OK) == 0) throw EDbaseError(Format(STRING_TEMP_FILE_EXISTS, {e.Temp}));
  swap.Prepare(entries);
  const int32_t oldCount = RecordCount();
  const int32_t kept = RebuildInto(KeepRecords, entries[0].Temp, memo.empty() ? std::string() : entries[1].Temp);
  if (!indexes.empty()) {
    // The indexes are built from the new table, under its temporary name.
    TDbaseFile fresh;
    fresh.SetFileName(entries[0].Temp);
    fresh.SetMode(pfExclusiveOpen);
    fresh.Open();
    for (const std::string& index : indexes) rebuild->Rebuild(fresh, index, TempNameFor(index), false);
    fresh.Close();
  }
  swap.Commit();

  ReopenAfterSwap();
  return oldCount - kept;
}

void TDbaseFile::ReopenAfterSwap() {
  // This object still holds the old files (the table stayed exclusively
  // ours through the swap); drop them without writing and open the new ones.
  const TPagedFileMode mode = Mode();
  FRecordCountDirty = false;
  try {
    Close();
  } catch (...) {
  }
  SetMode(mode);
  Open();
}

int32_t TDbaseFile::Zap() { return ReplaceTable(false); }

int32_t TDbaseFile::PackTable() { return ReplaceTable(true); }

}  // namespace quire
