// The table file: a paged file whose header is the table header (layout in
// engine/dbf_header.h) and whose pages are the table records (layout and
// field encodings in engine/dbf_codec.h).
//
// TDbaseFile opens a table of any supported version: it reads the header,
// decides the version, reads the field descriptors into its TDbaseFieldDefs,
// works out the language driver and code page, keeps the header's record
// count equal to the file size, and names the companion memo file (".dbt",
// FoxPro ".fpt") and production index (".mdx") the header calls for.  Field
// values are decoded and encoded through its TDbaseFieldCodec.
//
// Typical read-only use (a tool):
//
//   TDbaseFile table;
//   table.SetFileName("/data/people.dbf");
//   table.SetMode(pfReadOnly);            // or pfReadWriteOpen (shared)
//   table.Open();                         // raises EDbaseError / EPagedFile
//   if (table.ForceClose()) { ... the header has no geometry; give up ... }
//   std::vector<uint8_t> rec(table.RecordSize());
//   for (int32_t n = 1; n <= table.RecordCount(); ++n) {
//     if (table.ReadRecord(n, rec.data()) < table.RecordSize()) break;
//     for (int i = 0; i < table.FieldDefs().Count(); ++i) {
//       TDbaseValue v;
//       table.Codec().DecodeField(table.FieldDefs().Items(i), rec.data(), v);
//     }
//   }
//
// Opening changes the file only in a writable mode, and only to keep the
// header consistent: a stale record count, bit 7 of the version byte (memo
// fields present) outside FoxPro, and the production index flag when the
// index is missing and OnIndexMissing agrees (each such write stamps today's
// date).  A header with a zero header or record size opens with
// ForceClose() set and nothing read; the owner abandons the open.
//
// The memo file and index files are not opened here yet: MemoFileName() and
// MdxFileName() tell which files the header names (an existing file of any
// letter case is found; see CompanionFileName).
//
// Not thread-safe.  The field definitions, codec and buffers belong to the
// object and live until the next Open or destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf_codec.h"
#include "engine/dbf_common.h"
#include "engine/dbf_field_defs.h"
#include "engine/dbf_header.h"
#include "engine/paged_file.h"

namespace quire {

// The name of a companion file of TableFile with extension Extension (".dbt",
// ".fpt", ".mdx"): the table's last path component with its extension
// replaced.  File names are case-sensitive here, so an existing file is
// looked for as the extension in the table extension's case, in lower case,
// in upper case, and then by a case-blind match of the whole name in the
// table's directory ("TEST.DBT" beside "test.dbf").  When none exists, the
// name with the extension in the table extension's case.
std::string CompanionFileName(const std::string& TableFile, const std::string& Extension);

class TDbaseFile : public TPagedFile {
public:
  TDbaseFile();
  ~TDbaseFile() override;

  // Opens the table (see the unit comment).  The caller has set FileName,
  // Mode and the events.  Nothing happens when already active.  Raises
  // EPagedFile "Open: file not found: ..." for a missing file (unless the
  // mode creates it), EDbaseError "Invalid DBF file." for an unknown version
  // byte or bad descriptors (see ReadFieldDescriptors) and "Invalid field
  // count: ..."; the file is closed again after a failure.  In a create
  // mode the file is left empty for FinishCreate.
  void Open();
  // Writes back a dirty record count with the end-of-file byte, closes the
  // file and forgets the per-open state.  Nothing happens when closed.
  void Close();

  // The first definition whose name equals FieldName with a-z upper-cased,
  // or null.
  TDbaseFieldDef* GetFieldInfo(const std::string& FieldName) const;

  // ---- field values (engine/dbf_codec.h for buffers and encodings)
  bool GetFieldData(int Column, TFieldType DataType, const uint8_t* Src, void* Dst,
                    bool NativeFormat) const;
  bool GetFieldDataFromDef(const TDbaseFieldDef* AFieldDef, TFieldType DataType,
                           const uint8_t* Src, void* Dst, bool NativeFormat) const {
    return FCodec.GetFieldDataFromDef(AFieldDef, DataType, Src, Dst, NativeFormat);
  }
  void SetFieldData(int Column, TFieldType DataType, const void* Src, uint8_t* Dst,
                    bool NativeFormat) const;
  // Copies the blank record (built on first use) into DestBuf, RecordSize
  // bytes.
  void InitRecord(uint8_t* DestBuf);
  // Stamps the lock field of Record, when the table has one.
  void StampLockField(uint8_t* Record) const;
  const TDbaseFieldCodec& Codec() const { return FCodec; }

  // ---- properties
  TDbaseFieldDefs& FieldDefs() { return FFieldDefs; }
  const TDbaseFieldDefs& FieldDefs() const { return FFieldDefs; }
  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetDbfVersion(TXBaseVersion Value) { FDbfVersion = Value; }
  // Byte 29 of the header (0 when closed).
  uint8_t LanguageId() const;
  // dBase 7: the language driver name of the header; empty otherwise.
  std::string LanguageStr() const;
  // The language driver id found for the table (dBase 7: from its name).
  int FileLangId() const { return FFileLangId; }
  int FileCodePage() const { return FFileCodePage; }
  // The file code page, or TDbaseGlobals::DefaultOpenCodePage when it is 0.
  int UseCodePage() const { return FUseCodePage; }
  void SetUseCodePage(int Value) { FUseCodePage = Value; }
  // Byte 28 of the header: a production index belongs to the table.
  bool HasMdxFlag() const;
  // The memo file the table needs (when it has blob fields), else "".
  const std::string& MemoFileName() const { return FMemoFileName; }
  // The production index the header names (byte 28 non-zero), else "".
  const std::string& MdxFileName() const { return FMdxFileName; }
  bool ForceClose() const { return FForceClose; }
  const TDbaseFieldDef* LockField() const { return FLockField; }
  const TDbaseFieldDef* NullField() const { return FNullField; }
  int LockUserLen() const { return FLockUserLen; }
  bool AutoIncPresent() const { return FAutoIncPresent; }
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling Value);
  bool CopyDateTimeAsString() const { return FCopyDateTimeAsString; }
  void SetCopyDateTimeAsString(bool Value) { FCopyDateTimeAsString = Value; }
  bool RecordCountDirty() const { return FRecordCountDirty; }
  void SetRecordCountDirty(bool Value) { FRecordCountDirty = Value; }
  // The copy of a record taken when it was locked for editing (RecordSize
  // bytes).
  uint8_t* PrevBuffer() { return FPrevBuffer.data(); }
  int CurIndex() const { return FCurIndex; }

  void SetOnLocaleError(TDbaseLocaleErrorEvent Value) { FOnLocaleError = std::move(Value); }
  void SetOnIndexInvalid(TDbaseIndexInvalidEvent Value) { FOnIndexInvalid = std::move(Value); }
  void SetOnIndexMissing(TDbaseIndexMissingEvent Value) { FOnIndexMissing = std::move(Value); }

  // ---- TPagedFile overrides
  void SetRecordSize(int Value) override;
  // Stamps today's date into bytes 1 to 3, then writes as the paged file
  // does.  Nothing when there is no header.
  void WriteHeader() override;
  // Writes back the read-ahead buffer and a pending header.
  void Flush() override;
  void TryExclusive() override;
  void EndExclusive() override;

private:
  void OpenExisting();
  void ReadDescriptors();
  void DecideLanguage();
  void ExcludeEndOfFileByte();
  void ResetOpenState();

  // Later work: the memo file and index file objects (Part of the memo and
  // index layers) are held here once those layers exist.
  TDbaseFieldDefs FFieldDefs;
  TXBaseVersion FDbfVersion = xUnknown;
  std::vector<uint8_t> FPrevBuffer;
  std::vector<uint8_t> FDefaultBuffer;
  int FLockUserLen = 0;
  int FFileCodePage = 0;
  int FUseCodePage = 0;
  int FFileLangId = 0;
  int FCurIndex = -1;
  bool FForceClose = false;
  const TDbaseFieldDef* FLockField = nullptr;
  const TDbaseFieldDef* FNullField = nullptr;
  bool FAutoIncPresent = false;
  bool FCopyDateTimeAsString = false;
  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
  bool FInCopyFrom = false;
  TDbaseLocaleErrorEvent FOnLocaleError;
  TDbaseIndexInvalidEvent FOnIndexInvalid;
  TDbaseIndexMissingEvent FOnIndexMissing;
  bool FRecordCountDirty = false;
  bool FHeaderChanged = false;
  std::string FMemoFileName;
  std::string FMdxFileName;
  TDbaseFieldCodec FCodec;
};

}  // namespace quire
