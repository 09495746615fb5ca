// TDbaseFile::RestructureTable: the table rebuilt with other fields (or at
// another level), through the same swap as packing (engine/table/dbf_pack.cpp,
// engine/table/table_swap.h).  The old table is kept under the next free
// "<name>_<n>" name with its memo file; the index files are built again over
// the new fields inside the swap.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/memo/memo_file.h"
#include "engine/table/dbf_copy.h"
#include "engine/table/dbf_file.h"
#include "engine/table/dbf_header.h"
#include "engine/table/field_copy.h"
#include "engine/table/table_index_rebuild.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

namespace {

constexpr int kFoxBacklinkSize = 263;

bool HasBlob(const TDbaseFieldDefs& Defs) {
  for (int i = 0; i < Defs.Count(); ++i)
    if (Defs.Items(i)->IsBlob()) return true;
  return false;
}

}  // namespace

int32_t TDbaseFile::RestructureTable(TDbaseFieldDefs& DbfFieldDefs, bool Pack, TXBaseVersion NewVersion) {
  CheckWholeTableOperation(true);
  const TXBaseVersion version = NewVersion == xUnknown ? FDbfVersion : NewVersion;
  Flush();
  if (FMemoFile) FMemoFile->Flush();

  const std::string table = FileName();
  const std::string tempTable = TempNameFor(table);
  DbfFieldDefs.SetDbfVersion(version);
  // A copied field keeps its FoxPro flags (nullable, binary, its counter)
  // unless the caller set others.
  if (version == xFoxPro && FDbfVersion == xFoxPro)
    for (int i = 0; i < DbfFieldDefs.Count(); ++i) {
      TDbaseFieldDef* def = DbfFieldDefs.Items(i);
      const int from = def->CopyFrom();
      if (from < 0 || from >= FFieldDefs.Count() || def->FoxFlags() != 0) continue;
      const TDbaseFieldDef* old = FFieldDefs.Items(from);
      def->SetFoxFlags(old->FoxFlags());
      def->SetFoxAutoInc(old->FoxAutoIncNext(), old->FoxAutoIncStep());
    }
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
  // Index files are built again over the new fields into the swap; the old
  // ones are replaced (the backup table keeps none).
  TTableIndexRebuild* rebuild = TableIndexRebuild();
  const std::vector<std::string> indexes = rebuild ? rebuild->IndexFiles(*this) : std::vector<std::string>{};
  const bool productionIndex = HasMdxFlag() && !FMdxFileName.empty() &&
                               std::find(indexes.begin(), indexes.end(), FMdxFileName) != indexes.end();
  for (const std::string& index : indexes) entries.push_back({index, TempNameFor(index), ""});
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
    if (version == xFoxPro && FDbfVersion == xFoxPro) {
      // The table stays a member of its database container: its backlink
      // (the 263 bytes behind the field list) goes with it.
      const int64_t oldAt = int64_t(32) * (FFieldDefs.Count() + 1) + 1;
      const int64_t newAt = int64_t(32) * (out.FieldDefs().Count() + 1) + 1;
      if (oldAt + kFoxBacklinkSize <= HeaderSize() && newAt + kFoxBacklinkSize <= out.HeaderSize()) {
        std::memcpy(out.Header() + newAt, Header() + oldAt, kFoxBacklinkSize);
        out.WriteHeader();
      }
    }
    if (productionIndex && out.HeaderSize() > kDbfMdxFlagOffset) {
      // The production index comes along: the new header names it.
      out.Header()[kDbfMdxFlagOffset] = 1;
      out.WriteHeader();
    }
    out.UpdateLock();
    out.BatchStart();

    const TDbaseFieldDefs& newDefs = out.FieldDefs();
    const int newCount = newDefs.Count();
    // Each new field names the definition it was made from (the table lays
    // out its null flags itself, so positions may differ), which names the
    // old field it copies, if any.
    auto oldFieldOf = [&](int NewIndex) {
      const int given = newDefs.Items(NewIndex)->CopyFrom();
      if (given < 0 || given >= DbfFieldDefs.Count()) return -1;
      const int from = DbfFieldDefs.Items(given)->CopyFrom();
      return from >= 0 && from < FFieldDefs.Count() ? from : -1;
    };
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < newCount; ++i) {
      const int from = oldFieldOf(i);
      if (from >= 0) pairs.emplace_back(from, i);
    }
    // New autoincrement fields (copying no old field) number the records.
    std::vector<int> numbered;
    std::vector<int64_t> counters;
    for (int i = 0; i < newCount; ++i)
      if (newDefs.Items(i)->NativeFieldType() == '+' && oldFieldOf(i) < 0) numbered.push_back(i);
    counters.assign(numbered.size(), 0);
    TRecordCopier copier(*this, out, std::move(pairs), "nothing was changed");

    const int32_t oldCount = RecordCount();
    std::vector<uint8_t> oldRec(static_cast<size_t>(RecordSize()));
    std::vector<uint8_t> newRec(static_cast<size_t>(out.RecordSize()));
    DoProgress(0, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    for (int32_t n = 1; n <= oldCount; ++n) {
      if (ReadRecord(n, oldRec.data()) < RecordSize()) break;
      if (Pack && oldRec[0] == '*') continue;
      out.InitRecord(newRec.data());
      copier.Copy(oldRec.data(), n, newRec.data());
      for (size_t k = 0; k < numbered.size(); ++k) {
        const int32_t v = static_cast<int32_t>(++counters[k]);
        out.Codec().SetFieldData(newDefs.Items(numbered[k]), ftAutoInc, &v, newRec.data(), false);
        copier.NoteAutoInc(numbered[k], v);
      }
      out.Insert(newRec.data());
      ++written;
      if ((n & 1023) == 0) DoProgress(n, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    }
    DoProgress(oldCount, oldCount, STRING_PROGRESS_PACKINGRECORDS);
    // Every autoincrement counter goes past what the records hold.
    copier.Finish();
    out.BatchUpdate();
    out.BatchFinish();
    out.Close();
  }
  if (!indexes.empty()) {
    TDbaseFile fresh;
    fresh.SetFileName(tempTable);
    fresh.SetMode(pfExclusiveOpen);
    fresh.Open();
    for (const std::string& index : indexes) rebuild->Rebuild(fresh, index, TempNameFor(index), true);
    fresh.Close();
  }
  swap.Commit();

  ReopenAfterSwap();
  return written;
}

}  // namespace quire
