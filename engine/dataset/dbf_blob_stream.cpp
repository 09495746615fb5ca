#include "engine/dataset/dbf_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/dbf_table.h"
#include "engine/memo/memo_file.h"
#include "platform/format.h"

namespace quire {

TDbaseBlobStream::TDbaseBlobStream(TDbaseTable* dataSet, TField* fieldVal)
    : FDataSet(dataSet), FBlobField(fieldVal) {}

void TDbaseBlobStream::SetMode(TBlobStreamMode value) {
  FMode = value;
  if (value == bmWrite || value == bmReadWrite) FDirty = true;
}

void TDbaseBlobStream::Cancel() {
  FDirty = false;
  FMemoRecNo = -1;
  FCutAt = -1;
  FRecordKey = -1;
}

void TDbaseBlobStream::Detach() {
  FDataSet = nullptr;
  FBlobField = nullptr;
}

void TDbaseBlobStream::TranslateContents(bool toOem) {
  if (!FDataSet || !Transliterate() || Size() == 0) return;
  // The value's length in one code page says nothing of its length in the
  // other (a double-byte character may become one "?" and back): the
  // contents are replaced by the translation, whatever its size.
  const int64_t position = Position();
  const std::string translated = FDataSet->TranslateText(
      std::string_view(reinterpret_cast<const char*>(Memory()), static_cast<size_t>(Size())), toOem);
  SetSize(static_cast<int64_t>(translated.size()));
  if (!translated.empty()) std::memcpy(Memory(), translated.data(), translated.size());
  SetPosition(std::min<int64_t>(position, Size()));
}

void TDbaseBlobStream::Commit() {
  if (!FDirty || !FDataSet || !FBlobField) return;
  // The last writer's position marks the end of the new value.
  if (FCutAt >= 0 && FCutAt < Size()) SetSize(FCutAt);
  TranslateContents(true);
  TMemoFile* memo = FDataSet->MemoFile();
  int32_t block = FMemoRecNo < 0 ? 0 : FMemoRecNo;
  try {
    if (memo) {
      memo->WriteMemo(block, FReadSize, *this);
    } else if (Size() > 0) {
      throw EDbaseError(Format(STRING_MEMO_FILE_MISSING, {FDataSet->DbfFile()->MemoFileName()}));
    } else {
      block = 0;
    }
  } catch (...) {
    TranslateContents(false);
    throw;
  }
  // What the memo file holds now decides how many blocks a later rewrite
  // may reuse: its size in the table's code page.
  const int64_t storedSize = Size();
  TranslateContents(false);  // the cache keeps the value in the system's code page
  FMemoRecNo = block;
  FReadSize = static_cast<int32_t>(storedSize);
  uint8_t* image = FDataSet->GetCurrentBuffer();
  if (image) {
    int32_t value = FMemoRecNo;
    FDataSet->DbfFile()->SetFieldData(FBlobField->FieldNo() - 1, ftInteger, storedSize > 0 ? &value : nullptr,
                                      image, true);
  }
  FDirty = false;
  FCutAt = -1;
}

void TDbaseBlobStream::Release() {
  if (FRefCount == 1) {
    Clear();
  } else if (FRefCount == 2 && FDirty && FDataSet && FBlobField) {
    TDataSetState st = FDataSet->State();
    if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
      FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FBlobField));
  }
  if (FRefCount > 0) --FRefCount;
}

TDbaseBlobStreamHandle::TDbaseBlobStreamHandle(std::shared_ptr<TDbaseBlobStream> stream, bool writing)
    : FStream(std::move(stream)), FWriting(writing) {
  FStream->AddReference();
  if (FWriting) FStream->SetCutAt(0);
}

int64_t TDbaseBlobStreamHandle::Size() {
  int64_t size = FStream->Size();
  // A reader sees a pending value as it will be posted.
  if (!FWriting && FStream->Dirty() && FStream->CutAt() >= 0 && FStream->CutAt() < size) size = FStream->CutAt();
  return size;
}

int64_t TDbaseBlobStreamHandle::Read(void* buffer, int64_t count) {
  count = std::max<int64_t>(0, std::min(count, Size() - FPosition));
  FStream->SetPosition(FPosition);
  int64_t n = FStream->Read(buffer, count);
  FPosition = FStream->Position();
  return n;
}

int64_t TDbaseBlobStreamHandle::Write(const void* buffer, int64_t count) {
  FStream->SetPosition(FPosition);
  int64_t n = FStream->Write(buffer, count);
  FPosition = FStream->Position();
  if (FWriting) FStream->SetCutAt(FPosition);
  return n;
}

int64_t TDbaseBlobStreamHandle::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? FPosition : Size());
  FStream->SetPosition(base);
  FPosition = FStream->Seek(offset, soCurrent);
  if (FWriting) FStream->SetCutAt(FPosition);
  return FPosition;
}

void TDbaseBlobStreamHandle::SetSize(int64_t newSize) {
  FStream->SetSize(newSize);
  if (FPosition > newSize) FPosition = newSize;
  if (FWriting) FStream->SetCutAt(FPosition);
}

TDbaseBlobStreamHandle::~TDbaseBlobStreamHandle() {
  try {
    FStream->Release();
  } catch (...) {
    // A data event handler failing while a stream is given back cannot be
    // reported from a destructor.
  }
}

}  // namespace quire
