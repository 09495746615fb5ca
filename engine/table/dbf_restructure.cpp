// TDbaseFile::RestructureTable: the table rebuilt with other fields (or at
// another level), through the same swap as packing (engine/table/dbf_pack.cpp,
// engine/table/table_swap.h).  The old table is kept under the next free
// "<name>_<n>" name with its memo file.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/memo/memo_file.h"
#include "engine/table/dbf_file.h"
#include "engine/table/dbf_header.h"
#include "engine/table/field_copy.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

namespace {

constexpr char STRING_VALUE_DOES_NOT_FIT[] = "Record %d, field %s: %s; nothing was changed.";
constexpr char STRING_RESTRUCTURE_NULL_FLAGS[] =
    "Table \"%s\" keeps null flags; restructuring it would lose them, so it is refused.";

bool HasBlob(const TDbaseFieldDefs& Defs) {
  for (int i = 0; i < Defs.Count(); ++i)
    if (Defs.Items(i)->IsBlob()) return true;
  return false;
}

}  // namespace

int32_t TDbaseFile::RestructureTable(TDbaseFieldDefs& DbfFieldDefs, bool Pack, TXBaseVersion NewVersion) {
  CheckWholeTableOperation();
  if (FNullField) throw EDbaseError(Format(STRING_RESTRUCTURE_NULL_FLAGS, {FileName()}));
  const TXBaseVersion version = NewVersion == xUnknown ? FDbfVersion : NewVersion;
  Flush();
  if (FMemoFile) FMemoFile->Flush();

  const std::string table = FileName();
  const std::string tempTable = TempNameFor(table);
  DbfFieldDefs.SetDbfVersion(version);
  const bool newHasMemo = HasBlob(DbfFieldDefs);
  const std::string oldMemo = FMemoFileName;
  const std::string newMemoName = MemoFileNameFor(table, version);
  const std::string tempMemo = MemoFileNameFor(tempTable, version);
  int counter = 0;
  const std::string backupTable = NextFreeFileName(table, counter);
  const std::string backupMemo = MemoFileNameFor(backupTable, FDbfVersion);

  std::vector<TSwapEntry> entries{{table, tempTable, backupTable}};
  if (!oldMemo.empty() && (!newHasMemo || oldMemo != newMemoName)) entries.push_back({oldMemo, "", backupMemo});
  if (newHasMemo) entries.push_back({newMemoName, tempMemo, oldMemo == newMemoName ? backupMemo : ""});
  for (const TSwapEntry& e : entries)
    if (!e.Temp.empty() && ::access(e.Temp.c_str(), F_OK) == 0)
      throw EDbaseError(Format("A file named \"%s\" is in the way; remove it and try again.", {e.Temp}));

  TTableSwap swap(table);
  swap.Prepare(entries);
  int32_t written = 0;
  {
    TDbaseFile out;
    out.SetFileName(tempTable);
    out.SetMode(pfExclusiveCreate);
    out.SetDbfVersion(version);
    out.SetFileLangId(FFileLangId);
    out.Open();
    out.FinishCreate(DbfFieldDefs, FMemoFile && FMemoFile->BlockSize() > 0 ? static_cast<int>(FMemoFile->BlockSize()) : 512);
    out.UpdateLock();
    out.BatchStart();

    const TDbaseFieldDefs& newDefs = out.FieldDefs();
    const int newCount = newDefs.Count();
    std::vector<const TDbaseFieldDef*> sources(static_cast<size_t>(newCount), nullptr);
    for (int i = 0; i < newCount; ++i) {
      const int from = DbfFieldDefs.Items(i)->CopyFrom();
      if (from >= 0 && from < FFieldDefs.Count()) sources[static_cast<size_t>(i)] = FFieldDefs.Items(from);
    }
    // Autoincrement fields: the largest value copied, or a count for a new
    // field.
    std::vector<int64_t> autoInc(static_cast<size_t>(newCount), 0);

    const int32_t oldCount = RecordCount();
    std::vector<uint8_t> oldRec(static_cast<size_t>(RecordSize()));
    std::vector<uint8_t> newRec(static_cast<size_t>(out.RecordSize()));
    TMemoryStream value;
    const int64_t memoFileSize = FMemoFile && FMemoFile->Stream() ? FMemoFile->Stream()->Size() : 0;
    const uint32_t memoBlockSize = FMemoFile ? FMemoFile->BlockSize() : 0;
    DoProgress(0, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    for (int32_t n = 1; n <= oldCount; ++n) {
      if (ReadRecord(n, oldRec.data()) < RecordSize()) break;
      if (Pack && oldRec[0] == '*') continue;
      out.InitRecord(newRec.data());
      newRec[0] = oldRec[0];
      for (int i = 0; i < newCount; ++i) {
        const TDbaseFieldDef* to = newDefs.Items(i);
        const TDbaseFieldDef* from = sources[static_cast<size_t>(i)];
        if (to->NativeFieldType() == '+' && !from) {
          const int32_t v = static_cast<int32_t>(++autoInc[static_cast<size_t>(i)]);
          out.Codec().SetFieldData(to, ftAutoInc, &v, newRec.data(), false);
          continue;
        }
        if (!from) continue;
        if (to->IsBlob()) {
          int32_t block = 0;
          if (!from->IsBlob() || !FCodec.GetFieldDataFromDef(from, ftInteger, oldRec.data(), &block, true) ||
              block <= 0)
            continue;
          if (int64_t(block) * memoBlockSize >= memoFileSize)
            throw EDbaseError(Format(STRING_VALUE_DOES_NOT_FIT,
                                     {n, from->FieldName(),
                                      Format("memo block %d lies outside memo file \"%s\"", {block, oldMemo})}));
          value.Clear();
          FMemoFile->ReadMemo(block, value);
          value.SetPosition(0);
          int32_t newBlock = 0;
          out.MemoFile()->WriteMemo(newBlock, 0, value);
          out.Codec().SetFieldData(to, ftInteger, value.Size() > 0 ? &newBlock : nullptr, newRec.data(), true);
          continue;
        }
        std::string error;
        if (!CopyFieldValue(FCodec, from, oldRec.data(), out.Codec(), to, newRec.data(), error))
          throw EDbaseError(Format(STRING_VALUE_DOES_NOT_FIT, {n, from->FieldName(), error}));
        if (to->NativeFieldType() == '+') {
          TDbaseValue v;
          if (out.Codec().DecodeField(to, newRec.data(), v) && v.Kind == vkInteger)
            autoInc[static_cast<size_t>(i)] = std::max(autoInc[static_cast<size_t>(i)], v.Integer);
        }
      }
      out.Insert(newRec.data());
      ++written;
      if ((n & 1023) == 0) DoProgress(n, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    }
    DoProgress(oldCount, oldCount, STRING_PROGRESS_PACKINGRECORDS);

    // Every autoincrement counter goes past what the records hold.
    if (version == xBaseVII) {
      for (int i = 0; i < newCount; ++i) {
        if (newDefs.Items(i)->NativeFieldType() != '+') continue;
        const int64_t at = int64_t(kDbf7FixedHeaderSize) + int64_t(kDbf7DescriptorSize) * i + kDbf7AutoIncOffset;
        if (at + 4 > out.HeaderSize()) continue;
        const uint32_t next = static_cast<uint32_t>(autoInc[static_cast<size_t>(i)] + 1);
        StoreLE32(out.Header() + at, std::max(next, LoadLE32(out.Header() + at)));
      }
      out.WriteHeader();
    }
    out.BatchUpdate();
    out.BatchFinish();
    out.Close();
  }
  swap.Commit();

  const TPagedFileMode mode = Mode();
  FRecordCountDirty = false;
  try {
    Close();
  } catch (...) {
  }
  SetMode(mode);
  Open();
  return written;
}

}  // namespace quire
