// TDbaseTable, second part: creating tables, editing, searching and blob
// streams.  Opening, fetching, field values and record numbers are in
// engine/dbf_table.cpp.

#include <string_view>

#include "engine/dataset/dbf_table.h"
#include "engine/dataset/dbf_table_buffer.h"
#include "platform/exceptions.h"

namespace quire {

using namespace dbf_buffer;

namespace {

// Case folding of the system's ANSI code page (1252): ASCII and the
// Latin-1 letters.
unsigned char FoldAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

bool SameAnsiText(std::string_view a, std::string_view b, bool caseInsensitive) {
  if (a.size() != b.size()) return false;
  if (!caseInsensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAnsi(static_cast<unsigned char>(a[i])) != FoldAnsi(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// --- Creating ------------------------------------------------------------------------------------

void TDbaseTable::CreateTableEx(TDbaseFieldDefs* dbfFieldDefs) {
  if (Active()) throw EDatabaseError(kOpenDataset);
  if (FStorage != stoFile) throw EDatabaseError("Capability not supported");
  std::unique_ptr<TDbaseFieldDefs> temporary;
  if (!dbfFieldDefs) {
    temporary = std::make_unique<TDbaseFieldDefs>();
    temporary->SetDbfVersion(TableLevelToVersion(FTableLevel));
    if (FieldDefs().Count() == 0) {
      FieldDefs().BeginUpdate();
      for (int i = 0; i < Fields().Count(); ++i) {
        TField& f = Fields()[i];
        if (f.FieldKind() == fkData) FieldDefs().Add(f.FieldName(), f.DataType(), f.Size(), f.Required());
      }
      FieldDefs().EndUpdate();
    }
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      const TFieldDef& def = FieldDefs()[i];
      TDbaseFieldDef* d = temporary->AddFieldDef();
      d->SetFieldName(def.Name());
      d->SetFieldType(def.DataType());
      if (def.Size() >= 1) {
        d->SetSize(def.Size());
        d->SetPrecision(def.Precision());
      }
    }
    dbfFieldDefs = temporary.get();
  }
  InitTableFile(pfExclusiveCreate);
  std::unique_ptr<TDbaseFile> file = std::move(FDbfFile);
  file->SetDbfVersion(TableLevelToVersion(FTableLevel));
  file->SetFileLangId(FLanguageID);
  // Made under a temporary name and given its name only when complete and
  // only when nobody else has the name: a table another program holds (or
  // made first) is never emptied or deleted.
  file->CreateTableFile(*dbfFieldDefs, 512);
  FieldDefs().SetUpdated(false);
}

// --- Editing -------------------------------------------------------------------------------------

void TDbaseTable::CancelBlobStreams() {
  for (const std::shared_ptr<TDbaseBlobStream>& s : FBlobStreams)
    if (s) s->Cancel();
}

void TDbaseTable::BeginRecordEdit() {
  FEditingRecNo = FCursor->PhysicalRecNo();
  CancelBlobStreams();
  try {
    FDbfFile->LockRecord(FEditingRecNo, ActiveBuffer() + kHeaderSize, BufferCount() == 1);
  } catch (...) {
    FEditingRecNo = -1;
    throw;
  }
  const uint8_t* image = ActiveBuffer() + kHeaderSize;
  FLockedImage.assign(image, image + RecordDataSize());
  FRecalledOnDisk = false;
}

void TDbaseTable::PostRecord() { WriteActiveRecord(true); }

void TDbaseTable::WriteActiveRecord(bool checkRequired) {
  if (checkRequired) CheckRequiredFields();
  for (const std::shared_ptr<TDbaseBlobStream>& s : FBlobStreams)
    if (s) s->Commit();
  uint8_t* buffer = ActiveBuffer();
  if (State() == dsEdit) {
    const int32_t recNo = FEditingRecNo;
    FDbfFile->UnlockRecord(recNo, buffer + kHeaderSize);
    FEditingRecNo = -1;
    FRecalledOnDisk = false;
    // In index order the record may have moved with its key.
    if (FActiveIndex) {
      FCursor->SetPhysicalRecNo(recNo);
      SetBufSeqNo(buffer, FCursor->SequentialRecNo());
    }
  } else if (State() == dsInsert) {
    int32_t recNo = FDbfFile->Insert(buffer + kHeaderSize);
    if (recNo > 0) {
      FCursor->SetPhysicalRecNo(recNo);
      SetBufRecNo(buffer, recNo);
      buffer[kFlagOffset] = bfCurrent;
      SetBufSeqNo(buffer, FCursor->SequentialRecNo());
    }
  }
  FPosting = true;
}

void TDbaseTable::AddRecordBuffer(uint8_t* buffer, bool) {
  int32_t recNo = FDbfFile->Insert(buffer + kHeaderSize);
  if (recNo > 0) FCursor->SetPhysicalRecNo(recNo);
  FPosting = true;
}

void TDbaseTable::CancelRecord() {
  CancelBlobStreams();
  if (FEditingRecNo >= 0 && FDbfFile) {
    int32_t recNo = FEditingRecNo;
    FEditingRecNo = -1;
    const bool restore = FRecalledOnDisk && static_cast<int>(FLockedImage.size()) == RecordDataSize();
    FRecalledOnDisk = false;
    try {
      // An Undelete of this edit went to disk at once: put the record back
      // as it was when locked, still under the lock.
      if (restore) {
        FDbfFile->WriteRecord(recNo, FLockedImage.data());
        FDbfFile->RecordDeleted(recNo, FLockedImage.data());
      }
    } catch (...) {
      FDbfFile->CancelRecordLock(recNo);
      throw;
    }
    FDbfFile->CancelRecordLock(recNo);
  }
}

void TDbaseTable::DeleteCurrentRecord() {
  BeginRecordEdit();
  SetState(dsEdit);
  uint8_t* image = ActiveBuffer() + kHeaderSize;
  image[0] = '*';
  FDbfFile->RecordDeleted(FEditingRecNo, image);
  // A record on its way out need not satisfy required fields.
  WriteActiveRecord(false);
}

void TDbaseTable::Undelete() {
  if (State() != dsEdit && State() != dsInsert) Edit();
  uint8_t* image = GetCurrentBuffer();
  if (!image || image[0] != '*') return;
  if (State() != dsEdit || FEditingRecNo < 0) {
    // A new record is not in the file yet (and the cursor's record is
    // another one, not locked by us): only the buffer's flag changes.
    image[0] = ' ';
    return;
  }
  // The record this edit holds locked.  Only the flag goes to disk now:
  // what the edit changed so far is written by Post, and forgotten by
  // Cancel, which also puts the flag back.
  const int32_t recNo = FEditingRecNo;
  std::vector<uint8_t> recalled = FLockedImage;
  if (static_cast<int>(recalled.size()) != RecordDataSize()) recalled.assign(image, image + RecordDataSize());
  recalled[0] = ' ';
  FDbfFile->RecordRecalled(recNo, recalled.data());
  FDbfFile->WriteRecord(recNo, recalled.data());
  FRecalledOnDisk = true;
  image[0] = ' ';
}

// --- Searching ------------------------------------------------------------------------------------

std::vector<TField*> TDbaseTable::FieldList(const std::string& names) const {
  std::vector<TField*> list;
  size_t at = 0;
  while (at <= names.size()) {
    size_t end = names.find(';', at);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(at, end - at);
    size_t b = name.find_first_not_of(' ');
    size_t e = name.find_last_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    if (!name.empty()) list.push_back(&FieldByName(name));
    at = end + 1;
  }
  return list;
}

TVariant TDbaseTable::FieldValues(const std::string& names) const {
  std::vector<TField*> list = FieldList(names);
  if (list.size() == 1) return list[0]->Value();
  std::vector<TVariant> values;
  for (TField* f : list) values.push_back(f->Value());
  return TVariant::Array(std::move(values));
}

bool TDbaseTable::Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  if (!FCursor) return false;
  CheckBrowseMode();
  NotifyBeforeScroll();
  int64_t saved = FCursor->SequentialRecNo();
  bool found = false;
  try {
    found = LocateRecord(keyFields, keyValues, options);
  } catch (...) {
    FCursor->SetSequentialRecNo(saved);
    CursorPosChanged();
    FScrolling = false;
    throw;
  }
  CursorPosChanged();
  if (found) {
    Resync(0);
    NotifyAfterScroll();
  } else {
    FCursor->SetSequentialRecNo(saved);
    FScrolling = false;
  }
  return found;
}

TVariant TDbaseTable::Lookup(const std::string& keyFields, const TVariant& keyValues,
                             const std::string& resultFields) {
  TVariant result = TVariant::Null();
  if (!FCursor || keyValues.IsNull()) return result;
  int64_t saved = FCursor->SequentialRecNo();
  try {
    if (LocateRecord(keyFields, keyValues, 0)) {
      TDataSetState st = SetTempState(dsFilter);  // fields read the found record
      try {
        if (FieldValues(keyFields) == keyValues) result = FieldValues(resultFields);
      } catch (...) {
        RestoreState(st);
        throw;
      }
      RestoreState(st);
    }
  } catch (...) {
    FCursor->SetSequentialRecNo(saved);
    throw;
  }
  FCursor->SetSequentialRecNo(saved);
  return result;
}

bool TDbaseTable::LocateLinear(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  std::vector<TField*> fields = FieldList(keyFields);
  size_t count = fields.size();
  bool fits = keyValues.IsArray() ? static_cast<size_t>(keyValues.ArrayCount()) == count : count == 1;
  if (!fits || count == 0) return false;

  FFilterBuffer = SpareBuffer();
  TDataSetState st = SetTempState(dsFilter);
  bool found = false;
  try {
    FCursor->First();
    while (!found && FCursor->Next()) {
      bool acceptable = false;
      if (!ReadCurrentRecord(FFilterBuffer, acceptable)) break;
      if (!acceptable) continue;
      SetBufRecNo(FFilterBuffer, FCursor->PhysicalRecNo());
      FFilterBuffer[kFlagOffset] = bfCurrent;
      SetBufSeqNo(FFilterBuffer, FCursor->SequentialRecNo());
      GetCalcFields(FFilterBuffer);
      if (Filtered()) EvaluateFilter(acceptable);
      if (!acceptable) continue;
      found = RecordMatches(fields, keyValues, options);
    }
  } catch (...) {
    RestoreState(st);
    throw;
  }
  RestoreState(st);
  return found;
}

// The fields' values in the record being filtered (dsFilter) against the
// values looked for: text exactly or ignoring case, the last text field as a
// prefix with loPartialKey; other fields as variants.
bool TDbaseTable::RecordMatches(const std::vector<TField*>& fields, const TVariant& keyValues,
                                TLocateOptions options) {
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  const bool partial = (options & loPartialKey) != 0;
  const size_t count = fields.size();
  bool match = true;
  for (size_t i = 0; i < count && match; ++i) {
    TField* f = fields[i];
    const TVariant& value = keyValues.IsArray() ? keyValues.Item(static_cast<int>(i)) : keyValues;
    TFieldType t = f->DataType();
    if (t == ftString || t == ftFixedChar || t == ftWideString) {
      std::string s = value.IsNull() ? std::string() : value.AsString();
      std::string v = f->AsString();
      match = SameAnsiText(v, s, caseInsensitive);
      if (!match && i == count - 1 && partial && s.size() < v.size())
        match = s.empty() || SameAnsiText(std::string_view(v).substr(0, s.size()), s, caseInsensitive);
    } else {
      match = f->Value() == value;
    }
  }
  return match;
}

// --- Blobs -------------------------------------------------------------------------------------

std::unique_ptr<TStream> TDbaseTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TDataSetState st = State();
  const bool writing = mode == bmWrite || mode == bmReadWrite;
  if (writing && st != dsEdit && st != dsInsert) throw EDatabaseError("Dataset not in edit or insert mode");
  if (!FCursor) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  int slot = field->FieldNo() - 1;
  if (slot < 0 || slot >= static_cast<int>(FBlobStreams.size()))
    throw EDatabaseError("Capability not supported");
  uint8_t* buffer = BufferOfState();
  // No current record (an empty table): an empty value, nothing cached.
  if (!buffer) return std::make_unique<TDbaseBlobStreamHandle>(std::make_shared<TDbaseBlobStream>(this, field), false);
  const int32_t key = ReadBookmarkFlag(buffer) == bfInserted ? 0 : BufRecNo(buffer);

  std::shared_ptr<TDbaseBlobStream>& cached = FBlobStreams[static_cast<size_t>(slot)];
  if (!cached) cached = std::make_shared<TDbaseBlobStream>(this, field);
  // A value not yet posted belongs to its record: another record's value
  // (a grid repainting the rows around the edited one) is read into a
  // stream of its own and never replaces it.
  std::shared_ptr<TDbaseBlobStream> stream = cached;
  if (cached->Dirty() && cached->RecordKey() != key) stream = std::make_shared<TDbaseBlobStream>(this, field);
  TDbaseBlobStream& s = *stream;

  int32_t block = 0;
  const uint8_t* image = buffer + kHeaderSize;
  bool hasBlock = FDbfFile->GetFieldData(slot, ftInteger, image, &block, true);
  if (hasBlock) {
    if (mode == bmWrite) {
      s.Clear();
      s.SetReadSize(0);
    } else if (s.MemoRecNo() != block) {
      if (TMemoFile* memo = MemoFile())
        memo->ReadMemo(block, s);
      else
        s.Clear();
      s.SetReadSize(static_cast<int32_t>(s.Size()));
      s.TranslateContents(false);
      s.SetCutAt(-1);
    }
    s.SetMemoRecNo(block);
  } else if (!s.Dirty() || mode == bmWrite) {
    s.Clear();
    s.SetReadSize(0);
    s.SetMemoRecNo(0);
    s.SetCutAt(-1);
  }
  s.SetMode(mode);
  if (writing) s.SetRecordKey(key);
  s.SetPosition(0);
  return std::make_unique<TDbaseBlobStreamHandle>(stream, writing);
}

}  // namespace quire
