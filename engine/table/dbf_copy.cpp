/*
 * Copies a table's records into a new table file, optionally at another format version or language
 * driver, and then moves the result into place under the destination name. CopyTable builds field
 * definitions from the source and creates the table and memo under temporary names. It feeds each
 * chosen record through a TRecordCopier, which maps fields in pairs, converts text and memo values
 * between code pages, writes memo values as new blocks and tracks the highest autoincrement value
 * per field. Finish must run after the last record so these counters reach a dBase 7 header. The
 * finished files are synced and renamed with link and unlink so no existing file is replaced, and
 * the temporaries are removed on any failure.
 */
#include "engine/table/dbf_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/lang/language_drivers.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_file.h"
#include "engine/table/dbf_header.h"
#include "engine/table/field_copy.h"
#include "engine/table/table_swap.h"
#include "platform/byte_order.h"
#include "platform/code_page.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace quire {

namespace {

// Filled with the record number, the field name, the specific problem and the copier's outcome
// text.
constexpr char STRING_COPY_VALUE[] = "Record %d, field %s: %s; %s.";
constexpr char STRING_COPY_EXISTS[] = "\"%s\" already exists.";

// Text from one code page in another, exactly; false when a character has
// no counterpart.
bool ConvertExactly(int From, int To, const char* Src, size_t N, std::string& Out) {
  if (From == To || From == 0 || To == 0) {
    Out.assign(Src, N);
    return true;
  }
  std::u16string wide;
  if (!MultiByteToUtf16(From, Src, N, wide)) return false;
  // The buffer is sized at four bytes per UTF-16 unit plus four, then cut back to the length
  // actually written.
  Out.assign(wide.size() * 4 + 4, '\0');
  bool lossless = false;
  const size_t n = Utf16ToMultiByte(To, wide, Out.data(), Out.size(), &lossless);
  Out.resize(n);
  // The conversion counts as successful only if the library reports it lossless, so one replaced
  // character rejects the whole value.
  return lossless;
}

void RenameNoReplace(const std::string& From, const std::string& To) {
  // A link fails when the target exists, so nothing of anyone else's is
  // replaced.
  if (::link(From.c_str(), To.c_str()) != 0) {
    // An existing target gives its own message; any other link failure, such as crossing file
    // systems, is reported as a write error.
    if (errno == EEXIST) throw EDbaseError(Format(STRING_COPY_EXISTS, {To}));
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  ::unlink(From.c_str());
}

}  // namespace

// FAutoInc holds one running maximum per destination field, by field number, starting at 0 for
// fields that receive no values.
TRecordCopier::TRecordCopier(TDbaseFile& Source, TDbaseFile& Dest, std::vector<std::pair<int, int>> Pairs,
                             std::string Outcome)
    : FSource(Source),
      FDest(Dest),
      FPairs(std::move(Pairs)),
      FOutcome(std::move(Outcome)),
      FAutoInc(static_cast<size_t>(Dest.FieldDefs().Count()), 0) {}

// Out-of-range indices are ignored, and the stored value can only grow.
void TRecordCopier::NoteAutoInc(int DestIndex, int64_t Value) {
  if (DestIndex < 0 || DestIndex >= static_cast<int>(FAutoInc.size())) return;
  FAutoInc[static_cast<size_t>(DestIndex)] = std::max(FAutoInc[static_cast<size_t>(DestIndex)], Value);
}

// Byte 0, the deletion flag, is copied unchanged. Pairs with an index outside either table are
// skipped, so those destination bytes keep what InitRecord wrote.
void TRecordCopier::Copy(const uint8_t* src, int32_t n, uint8_t* dst) {
  dst[0] = src[0];
  for (const auto& [fromIndex, toIndex] : FPairs) {
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= FSource.FieldDefs().Count() ||
        toIndex >= FDest.FieldDefs().Count())
      continue;
    const TDbaseFieldDef* from = FSource.FieldDefs().Items(fromIndex);
    const TDbaseFieldDef* to = FDest.FieldDefs().Items(toIndex);
    // Null flags travel field by field, below; the flags fields themselves
    // are laid out anew.
    if (from == FSource.NullField() || to == FDest.NullField()) continue;
    CopyPair(from, to, src, n, dst);
    // The null bit is taken from the source only when the destination has a null-flags field and
    // this field has a slot in it.
    if (FDest.NullField() && to->NullPosition() >= 0)
      FDest.Codec().SetNullBit(to, dst, FSource.Codec().IsNullBitSet(from, src));
  }
}

// Takes one of three paths. Blob destinations are read from the source memo file and written as a
// new block. Character fields between different code pages are converted. Everything else goes
// through CopyFieldValue. FValue and FText are reused from one call to the next.
void TRecordCopier::CopyPair(const TDbaseFieldDef* From, const TDbaseFieldDef* To, const uint8_t* SourceRecord, int32_t RecNo,
                             uint8_t* DestRecord) {
  const int fromCp = FSource.UseCodePage(), toCp = FDest.UseCodePage();
  TMemoryStream& value = FValue;
  std::string& text = FText;
  {
    std::string error;
    if (To->IsBlob()) {
      int32_t block = 0;
      // The destination blob stays as InitRecord left it when either side lacks a memo file, the
      // source field is not a blob, or its block number cannot be read or is 0 or less.
      if (!FSource.MemoFile() || !From->IsBlob() || !FDest.MemoFile() ||
          !FSource.Codec().GetFieldDataFromDef(From, ftInteger, SourceRecord, &block, true) || block <= 0)
        return;
      TMemoFile* memo = FSource.MemoFile();
      const int64_t memoSize = memo->Stream() ? memo->Stream()->Size() : 0;
      // Block number times block size must fall inside the memo stream, so a damaged pointer is
      // reported with record, field and memo file name before any read.
      if (memo->BlockSize() == 0 || int64_t(block) * memo->BlockSize() >= memoSize)
        throw EDbaseError(Format(STRING_COPY_VALUE,
                                 {RecNo, From->FieldName(),
                                  Format("memo block %d lies outside memo file \"%s\"", {block, FSource.MemoFileName()}),
                                  FOutcome}));
      memo->ReadMemo(block, value);
      // Only destination type 'M' is converted; other blob types keep their bytes.
      if (To->NativeFieldType() == 'M' && fromCp != toCp && value.Size() > 0) {
        if (!ConvertExactly(fromCp, toCp, reinterpret_cast<const char*>(value.Memory()),
                            static_cast<size_t>(value.Size()), text))
          throw EDbaseError(Format(STRING_COPY_VALUE, {RecNo, From->FieldName(),
                                                       "a character has no counterpart in code page " +
                                                           std::to_string(toCp),
                                                       FOutcome}));
        value.Clear();
        value.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      }
      value.SetPosition(0);
      int32_t newBlock = 0;
      FDest.MemoFile()->WriteMemo(newBlock, 0, value);
      // An empty value passes nullptr, so the field gets no block number.
      FDest.Codec().SetFieldData(To, ftInteger, value.Size() > 0 ? &newBlock : nullptr, DestRecord, true);
      return;
    }
    if (To->NativeFieldType() == 'C' && From->NativeFieldType() == 'C' && fromCp != toCp) {
      const char* p = reinterpret_cast<const char*>(SourceRecord + From->Offset());
      // Trailing blanks and NULs are padding and are trimmed so they do not count against the
      // destination width; "ab  " in a 4-byte field converts just "ab".
      size_t len = static_cast<size_t>(From->DiskSize());
      while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\0')) --len;
      if (!ConvertExactly(fromCp, toCp, p, len, text))
        throw EDbaseError(Format(STRING_COPY_VALUE, {RecNo, From->FieldName(),
                                                     "a character has no counterpart in code page " +
                                                         std::to_string(toCp),
                                                     FOutcome}));
      // Conversion can change the byte length, since one character may need more bytes in the
      // target code page, so the result is checked against the destination width.
      if (text.size() > static_cast<size_t>(To->DiskSize()))
        throw EDbaseError(Format(STRING_COPY_VALUE,
                                 {RecNo, From->FieldName(),
                                  "text longer than " + std::to_string(To->DiskSize()) + " bytes in code page " +
                                      std::to_string(toCp),
                                  FOutcome}));
      // The field is filled with blanks first, so shorter text ends up blank-padded.
      std::memset(DestRecord + To->Offset(), ' ', static_cast<size_t>(To->DiskSize()));
      std::memcpy(DestRecord + To->Offset(), text.data(), text.size());
      return;
    }
    // The shared conversion's own error text is wrapped with the record and field.
    if (!CopyFieldValue(FSource.Codec(), From, SourceRecord, FDest.Codec(), To, DestRecord, error))
      throw EDbaseError(Format(STRING_COPY_VALUE, {RecNo, From->FieldName(), error, FOutcome}));
    // Autoincrement values are decoded back from the destination record, so the maximum reflects
    // what was actually stored.
    if (To->NativeFieldType() == '+') {
      TDbaseValue v;
      if (FDest.Codec().DecodeField(To, DestRecord, v) && v.Kind == vkInteger)
        FAutoInc[static_cast<size_t>(To->Index())] = std::max(FAutoInc[static_cast<size_t>(To->Index())], v.Integer);
    }
  }
}

// Only a dBase 7 header keeps an autoincrement counter in each field descriptor. The counter holds
// the next value to hand out and is only raised, never lowered. The header is written once if any
// counter changed.
void TRecordCopier::Finish() {
  if (FDest.DbfVersion() != xBaseVII || !FDest.Header()) return;
  bool changed = false;
  for (int i = 0; i < FDest.FieldDefs().Count(); ++i) {
    TDbaseFieldDef* def = FDest.FieldDefs().Items(i);
    if (def->NativeFieldType() != '+') continue;
    // Descriptor i starts after the fixed header at i descriptor sizes; a counter lying past
    // HeaderSize is skipped.
    const int64_t at = int64_t(kDbf7FixedHeaderSize) + int64_t(kDbf7DescriptorSize) * i + kDbf7AutoIncOffset;
    if (at + 4 > FDest.HeaderSize()) continue;
    // A highest copied value of 41 stores 42 if the header held less.
    const uint32_t next = static_cast<uint32_t>(FAutoInc[static_cast<size_t>(i)] + 1);
    if (next > LoadLE32(FDest.Header() + at)) {
      StoreLE32(FDest.Header() + at, next);
      def->SetAutoInc(next);
      changed = true;
    }
  }
  if (changed) FDest.WriteHeader();
}

// Returns the records written, which is fewer than those read when Accept rejects some.
int32_t CopyTable(TDbaseFile& Source, const std::string& DestFileName, const TTableCopyOptions& Options) {
  const TXBaseVersion version = Options.Version == xUnknown ? Source.DbfVersion() : Options.Version;
  int langId = Options.LanguageId;
  // A negative LanguageId keeps the source's driver. If the version changes, the driver for the
  // same code page and locale in the target family (FoxPro or not) is chosen instead.
  if (langId < 0) {
    langId = Source.FileLangId();
    if (version != Source.DbfVersion() && Source.UseCodePage() != 0)
      langId = LanguageIdForCodePage(Source.UseCodePage(), LanguageLocale(static_cast<uint8_t>(langId)),
                                     version == xFoxPro);
  }

  const std::string memoName = MemoFileNameFor(DestFileName, version);
  // The destination names are checked before anything is created; the link in RenameNoReplace
  // still fails if a file appears in the meantime.
  if (::access(DestFileName.c_str(), F_OK) == 0) throw EDbaseError(Format(STRING_COPY_EXISTS, {DestFileName}));
  const std::string tempTable = TDbaseFile::TempNameFor(DestFileName);
  const std::string tempMemo = MemoFileNameFor(tempTable, version);

  TDbaseFieldDefs defs;
  defs.SetDbfVersion(version);
  for (int i = 0; i < Source.FieldDefs().Count(); ++i) {
    const TDbaseFieldDef* from = Source.FieldDefs().Items(i);
    TDbaseFieldDef* def = defs.AddFieldDef();
    def->Assign(*from);
    def->SetCopyFrom(i);
  }
  bool hasMemo = false;
  for (int i = 0; i < defs.Count(); ++i) hasMemo = hasMemo || defs.Items(i)->IsBlob();
  if (hasMemo && ::access(memoName.c_str(), F_OK) == 0) throw EDbaseError(Format(STRING_COPY_EXISTS, {memoName}));

  // The temporaries are removed on every exit, exceptions included, until Keep is set after the
  // table rename succeeds.
  struct TTempFiles {
    std::string Table, Memo;
    bool Keep = false;
    ~TTempFiles() {
      if (Keep) return;
      ::unlink(Table.c_str());
      if (!Memo.empty()) ::unlink(Memo.c_str());
    }
  } temps{tempTable, hasMemo ? tempMemo : std::string()};

  int32_t written = 0;
  {
    TDbaseFile out;
    out.SetFileName(tempTable);
    out.SetMode(pfExclusiveCreate);
    out.SetDbfVersion(version);
    out.SetFileLangId(langId);
    out.Open();
    const TMemoFile* srcMemo = Source.MemoFile();
    // The new memo file takes the source's block size, or 512 when the source has none.
    out.FinishCreate(defs, srcMemo && srcMemo->BlockSize() > 0 ? static_cast<int>(srcMemo->BlockSize()) : 512);
    out.UpdateLock();
    out.BatchStart();
    out.SetOnProgress(Options.OnProgress);
    // Each new field names its definition in defs, which names the source's.
    std::vector<std::pair<int, int>> pairs;
    // A created field whose CopyFrom is negative or out of range gets no pair and keeps its
    // initial value.
    for (int i = 0; i < out.FieldDefs().Count(); ++i) {
      const int given = out.FieldDefs().Items(i)->CopyFrom();
      if (given >= 0 && given < defs.Count()) pairs.emplace_back(defs.Items(given)->CopyFrom(), i);
    }
    TRecordCopier copier(Source, out, std::move(pairs));
    std::vector<uint8_t> src(static_cast<size_t>(Source.RecordSize())), dst(static_cast<size_t>(out.RecordSize()));
    const int32_t count = Source.RecordCount();
    out.DoProgress(0, count, STRING_PROGRESS_APPENDINGRECORDS);
    int32_t taken = 0;
    // Without NextRecNo the loop walks physical records 1..count. With it, the callback supplies
    // record numbers, and any number outside 1..count ends the copy, as does a short read.
    for (int32_t physical = 1;; ++physical) {
      const int32_t n = Options.NextRecNo ? Options.NextRecNo() : physical;
      if (n <= 0 || n > count) break;
      ++taken;
      if (Source.ReadRecord(n, src.data()) < Source.RecordSize()) break;
      if (Options.Accept && !Options.Accept(src.data(), n)) continue;
      out.InitRecord(dst.data());
      copier.Copy(src.data(), n, dst.data());
      out.Insert(dst.data());
      ++written;
      // Progress is reported every 1024 records taken, rejected ones included, since taken & 1023
      // is 0 at 1024, 2048 and so on.
      if ((taken & 1023) == 0) out.DoProgress(std::min(taken, count), count, STRING_PROGRESS_APPENDINGRECORDS);
    }
    out.DoProgress(count, count, STRING_PROGRESS_APPENDINGRECORDS);
    // Finish must follow the last insert so the header counters cover every copied value.
    copier.Finish();
    out.BatchUpdate();
    out.BatchFinish();
    out.Close();
  }
  // Data reaches the disk before the renames, so the final names never point at unsynced content.
  SyncFileByName(tempTable);
  if (hasMemo) SyncFileByName(tempMemo);
  // The memo file first: a table under the new name always has its memo.
  if (hasMemo) RenameNoReplace(tempMemo, memoName);
  // If the table rename fails, the memo already under its final name is removed so it is not left
  // without its table.
  try {
    RenameNoReplace(tempTable, DestFileName);
  } catch (...) {
    if (hasMemo) ::unlink(memoName.c_str());
    throw;
  }
  temps.Keep = true;
  // Syncing the directory makes the new names themselves durable.
  SyncDirectoryOf(DestFileName);
  return written;
}

}  // namespace quire
