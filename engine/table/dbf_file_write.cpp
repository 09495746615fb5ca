// TDbaseFile: appending and editing records, with their index keys and the
// locks that let several openers share a table.
//
// Shared appends (NeedLocks), one record or a run of them (the run in
// dbf_file_append.cpp takes each step once for the whole run):
//
//   1. wait for the append lock (page -1), unless this object holds the
//      whole-file lock (which includes it);
//   2. read the header again, also under the file lock: another opener may
//      have appended, or moved an autoincrement value on, since this object
//      last looked; the open's corrections (record count, memo bit) are
//      applied to the fresh header;
//   3. the new record number is the count the file holds, plus one; take
//      its lock byte (never waited for);
//   4. autoincrement values: the header with the advanced counters (and the
//      old record count) is written before the record, so that no value is
//      handed out twice even when the appender dies half-way;
//   5. the record, then the end-of-file byte 0x1A after it;
//   6. index keys (the record is in the file before any index names it; a
//      refusal or failure cuts the record away again);
//   7. the header with the new record count: the record first, then the
//      count, so that the header never counts a record the file lacks;
//   8. release the record's lock and the append lock.
//
// The guard byte (page 0) is not taken by appenders: holding the append lock
// already keeps a whole-file locker out (it needs both bytes).  Record
// lockers take the guard byte shared, so that they never exclude each
// other, only a whole-file locker.
//
// A crash at any point leaves a table that opens as before the append or
// after it: a record cut short is not counted (record counts truncate), a
// whole record whose count was not written yet is counted from the file
// (and the next append writes its count), and the header never counts more
// records than the file holds.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "engine/table/dbf_file.h"
#include "engine/table/table_index_attach.h"
#include "platform/byte_order.h"
#include "platform/format.h"

namespace quire {

bool TDbaseFile::LockTablePage(int32_t PageNo, bool Wait) {
  if (!NeedLocks() || FileLocked()) return true;
  return LockPage(PageNo, Wait);
}

void TDbaseFile::UnlockTablePage(int32_t PageNo) {
  // Under the file lock nothing was taken, and releasing page 0 or -1 would
  // release half of the file lock itself.
  if (!NeedLocks() || FileLocked()) return;
  UnlockPage(PageNo);
}

void TDbaseFile::RereadHeader() {
  if (HeaderSize() <= 0) return;
  ReloadHeader();
  if (HeaderSize() >= kDbfFixedHeaderSize) FHeaderRecordCount = LoadLE32(Header() + kDbfRecordCountOffset);
  ApplyHeaderCorrections();
}

void TDbaseFile::CheckIndexesMaintained() const {
  std::error_code ec;
  // The file system is asked only when no attached link names the file.
  if (!FMdxFileName.empty() && !IndexMaintained(FMdxFileName) && std::filesystem::is_regular_file(FMdxFileName, ec))
    throw EDbaseError(Format(STRING_INDEX_NOT_MAINTAINED, {FileName(), FMdxFileName}));
  if (!FUnmaintainedIndexes.empty())
    throw EDbaseError(Format(STRING_INDEX_NOT_MAINTAINED, {FileName(), FUnmaintainedIndexes.front()}));
}

bool TDbaseFile::IndexMaintained(const std::string& Path) const {
  for (const auto& link : FIndexFiles) {
    const std::string name = link->IndexFileName();
    if (name.empty()) continue;
    if (name == Path) return true;
    std::error_code ec;
    if (std::filesystem::equivalent(name, Path, ec) && !ec) return true;
  }
  return false;
}

void TDbaseFile::AttachIndexFile(std::unique_ptr<TDbaseIndexLink> AIndexFile) {
  if (AIndexFile) FIndexFiles.push_back(std::move(AIndexFile));
}

void TDbaseFile::DropAttachedIndexes() {
  std::vector<std::unique_ptr<TDbaseIndexLink>> kept;
  for (auto& link : FIndexFiles)
    if (!link->AttachedOnOpen()) kept.push_back(std::move(link));
  FIndexFiles.swap(kept);
  // The dropped links close their files as they go (errors stay inside).
  kept.clear();
}

void TDbaseFile::AttachIndexesOnOpen() {
  if (Mode() != pfReadWriteOpen && Mode() != pfExclusiveOpen) return;
  if (TTableIndexAttach* attach = TableIndexAttach()) attach->Attach(*this);
}

void TDbaseFile::ReattachIndexes() {
  if (!Active()) return;
  // A production index created since the open is named by the header now.
  if (FMdxFileName.empty() && Header() && HeaderSize() > kDbfMdxFlagOffset && Header()[kDbfMdxFlagOffset] != 0)
    FMdxFileName = CompanionFileName(FileName(), ".mdx");
  DropAttachedIndexes();
  AttachIndexesOnOpen();
}

void TDbaseFile::RemoveKeys(int32_t RecNo, const uint8_t* Buffer, size_t Count) {
  for (size_t i = 0; i < Count && i < FIndexFiles.size(); ++i) {
    try {
      FIndexFiles[i]->Delete(RecNo, Buffer);
    } catch (...) {
      // Unwinding: the first error is the one reported.
    }
  }
}

void TDbaseFile::RevertKeys(int32_t RecNo, const uint8_t* Old, const uint8_t* New, size_t Count) {
  for (size_t j = std::min(Count, FIndexFiles.size()); j-- > 0;) {
    try {
      FIndexFiles[j]->Update(RecNo, New, Old);
    } catch (...) {
    }
  }
}

int32_t TDbaseFile::Insert(uint8_t* Buffer) {
  CheckIndexesMaintained();
  if (!Active() || RecordSize() <= 0 || !Buffer) throw EDbaseError(STRING_WRITE_ERROR);
  // Shared: a run of one record (dbf_file_append.cpp), the same protocol in
  // fewer system calls.
  if (NeedLocks()) return AppendRun(Buffer, 1);
  return InsertLocked(Buffer, RecordCount() + 1);
}

void TDbaseFile::InsertKeys(int32_t RecNo, const uint8_t* Buffer) {
  // A refusal or failure takes back the earlier files' keys.
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    bool accepted;
    try {
      accepted = FIndexFiles[i]->Insert(RecNo, Buffer);
    } catch (...) {
      RemoveKeys(RecNo, Buffer, i);
      ResetError();
      throw EDbaseWriteError(STRING_WRITE_INDEX_ERROR);
    }
    if (!accepted) {
      RemoveKeys(RecNo, Buffer, i);
      ResetError();
      FIndexFiles[i]->RaiseKeyViolation();
    }
  }
}

void TDbaseFile::CutBackBefore(int32_t RecNo) noexcept {
  // No other appender can be past us: the append lock is held (or the
  // table is ours alone).
  try {
    const int64_t end = CalcPageOffset(RecNo);
    if (Stream()->Size() > end) Stream()->SetSize(end);
    SetCachedSize(end);
  } catch (...) {
  }
}

int32_t TDbaseFile::InsertLocked(uint8_t* Buffer, int32_t RecNo) {
  // Exclusive use only: shared appends are runs (dbf_file_append.cpp).
  if (!FInCopyFrom) ApplyAutoIncToBuffer(Buffer);

  // Nobody else reads the files: the keys go first, so that a refusal
  // leaves no record behind (the record would sit in the write-behind
  // buffer).
  InsertKeys(RecNo, Buffer);

  // An earlier write failed and was never cleared: the file may be short.
  if (WriteError()) {
    RemoveKeys(RecNo, Buffer, FIndexFiles.size());
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }

  // From here on the record counts as this object's own (its slot may sit
  // in the write-behind buffer, not yet in the file).
  const int32_t knownBefore = FKnownRecords;
  FKnownRecords = std::max(FKnownRecords, RecNo);
  try {
    StampLockField(Buffer);
    WriteRecord(RecNo, Buffer);
    FRecordCountDirty = true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    // Nothing of this record may count: cut away whatever part of it
    // reached the file.  Records before it that wait in the write-behind
    // buffer were acknowledged: they stay counted and stay in the buffer
    // for the next flush.
    FKnownRecords = knownBefore;
    CutBackBefore(RecNo);
    RemoveKeys(RecNo, Buffer, FIndexFiles.size());
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  return RecNo;
}

void TDbaseFile::ApplyAutoIncToBuffer(uint8_t* DestBuf) {
  if (AdvanceAutoInc(DestBuf)) WriteHeader();
}

bool TDbaseFile::AdvanceAutoInc(uint8_t* DestBuf) {
  if (!FAutoIncPresent || !DestBuf || FDbfVersion != xBaseVII) return false;
  uint8_t* header = Header();
  bool changed = false;
  for (int k = 0; k < FFieldDefs.Count(); ++k) {
    TDbaseFieldDef* def = FFieldDefs.Items(k);
    if (def->NativeFieldType() != '+') continue;
    const int64_t at = int64_t(kDbf7FixedHeaderSize) + int64_t(kDbf7DescriptorSize) * k + kDbf7AutoIncOffset;
    const bool inHeader = header && at + 4 <= HeaderSize();
    // Shared: the header was read again under the append lock, so its value
    // is the one other openers left.
    uint32_t next = def->AutoInc();
    if (NeedLocks() && inHeader) next = LoadLE32(header + at);
    const int32_t value = static_cast<int32_t>(next);
    FCodec.SetFieldData(def, ftAutoInc, &value, DestBuf, false);
    def->SetAutoInc(next + 1);
    if (inHeader) {
      StoreLE32(header + at, next + 1);
      changed = true;
    }
  }
  return changed;
}

void TDbaseFile::LockRecord(int32_t RecNo, uint8_t* Buffer, bool Resync) {
  CheckIndexesMaintained();
  const bool locking = NeedLocks() && !FileLocked();
  if (locking) {
    // The guard byte shared: record lockers never exclude each other, only
    // a whole-file locker (who holds it exclusively) excludes them.
    bool guard = true;
    if (VirtualLocks()) guard = LockPageShared(0);
    if (!guard) throw EDbaseError(STRING_RECORD_LOCKED);
    const bool locked = LockPage(RecNo, false);
    if (VirtualLocks()) UnlockPage(0);
    if (!locked) throw EDbaseError(STRING_RECORD_LOCKED);
  }
  try {
    // Shared without the file lock, another opener may have posted since
    // this image was read: the edit and the indexes' old image start from
    // what the file holds now.
    const bool reread = (locking && ResyncSharedReadBuffer()) || (Resync && ResyncSharedReadBuffer());
    if (reread && Buffer) {
      std::vector<uint8_t> current(static_cast<size_t>(RecordSize()));
      // A record the file does not hold (yet) keeps the caller's image.
      if (ReadRecord(RecNo, current.data()) == RecordSize())
        std::memcpy(Buffer, current.data(), current.size());
    }
    if (Buffer && !FPrevBuffer.empty()) std::memcpy(FPrevBuffer.data(), Buffer, FPrevBuffer.size());
    if (FLockField && Buffer) {
      StampLockField(Buffer);
      WriteRecord(RecNo, Buffer);
    }
  } catch (...) {
    if (locking) UnlockPage(RecNo);
    throw;
  }
}

void TDbaseFile::UnlockRecord(int32_t RecNo, const uint8_t* Buffer) {
  // Shared, the record reaches the file before its keys (a refusal puts the
  // old image back); exclusively the keys go first.
  const bool shared = NeedLocks();
  if (shared) WriteRecord(RecNo, Buffer);
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    bool accepted = false;
    bool failed = false;
    try {
      accepted = FIndexFiles[i]->Update(RecNo, FPrevBuffer.data(), Buffer);
    } catch (...) {
      failed = true;
    }
    if (accepted) continue;
    RevertKeys(RecNo, FPrevBuffer.data(), Buffer, i);
    if (shared) {
      try {
        WriteRecord(RecNo, FPrevBuffer.data());
      } catch (...) {
      }
    }
    if (failed) {
      ResetError();
      throw EDbaseWriteError(STRING_WRITE_INDEX_ERROR);
    }
    FIndexFiles[i]->RaiseKeyViolation();
  }
  if (!shared) WriteRecord(RecNo, Buffer);
  UnlockTablePage(RecNo);
}

void TDbaseFile::CancelRecordLock(int32_t RecNo) { UnlockTablePage(RecNo); }

void TDbaseFile::RecordDeleted(int32_t RecNo, const uint8_t* Buffer) {
  CheckIndexesMaintained();
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    try {
      FIndexFiles[i]->RecordDeleted(RecNo, Buffer);
    } catch (...) {
      for (size_t j = i; j-- > 0;) {
        try {
          FIndexFiles[j]->RecordRecalled(RecNo, Buffer);
        } catch (...) {
        }
      }
      throw;
    }
  }
}

void TDbaseFile::RecordRecalled(int32_t RecNo, const uint8_t* Buffer) {
  CheckIndexesMaintained();
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    try {
      FIndexFiles[i]->RecordRecalled(RecNo, Buffer);
    } catch (...) {
      for (size_t j = i; j-- > 0;) {
        try {
          FIndexFiles[j]->RecordDeleted(RecNo, Buffer);
        } catch (...) {
        }
      }
      throw;
    }
  }
}

void TDbaseFile::BatchUpdate() {
  if (!Active() || NeedLocks()) return;
  if (FRecordCountDirty && HeaderSize() >= kDbfFixedHeaderSize) {
    FlushBuffer();
    StoreLE32(Header() + kDbfRecordCountOffset, static_cast<uint32_t>(RecordCount()));
    WriteHeader();
    FlushHeader();
    // Still dirty: Close writes the end-of-file byte after the last record.
  }
}

void TDbaseFile::UpdateLock() { SetBufferAhead(!IsSharedAccess() || FileLocked()); }

}  // namespace quire
