// Blob streams of the table dataset: memo values as streams.
//
// TDbaseTable keeps one TDbaseBlobStream per memo-type field (a cache slot)
// while open.  CreateBlobStream hands out a TDbaseBlobStreamHandle over the
// cached stream: reading, writing and seeking go to the cached stream, so
// every handle of a field shares one value and one position.
//
// The cached stream holds the value in the system's ANSI code page (memo
// text is translated from the table's code page when read, and back when
// committed, for fields whose Transliterate flag is set).  MemoRecNo is the
// first memo block of the value held (0 none, -1 unknown: read again);
// ReadSize the value's length as read from the memo file (0 for a new
// value).  A stream handed out for writing is dirty until Commit (at Post)
// stores it in the memo file, or Cancel forgets it.
//
// Reference counting: the cache slot holds one reference, every handle one
// more.  When the last handle of a dirty stream is freed, the dataset gets a
// field-change event for the field.  The dataset drops its references when
// it closes and detaches the streams from itself; a handle a caller still
// holds stays usable (it reads what the stream held) and never reaches into
// the closed dataset.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/fields.h"
#include "platform/streams.h"

namespace quire {

class TDbaseTable;

class TDbaseBlobStream : public TMemoryStream {
public:
  TDbaseBlobStream(TDbaseTable* DataSet, TField* FieldVal);

  TField* BlobField() const { return FBlobField; }
  bool Dirty() const { return FDirty; }
  bool Transliterate() const { return FBlobField && FBlobField->Transliterate(); }
  int32_t MemoRecNo() const { return FMemoRecNo; }
  void SetMemoRecNo(int32_t Value) { FMemoRecNo = Value; }
  int32_t ReadSize() const { return FReadSize; }
  void SetReadSize(int32_t Value) { FReadSize = Value; }
  // Writing modes make the stream dirty; a dirty stream stays dirty.
  void SetMode(TBlobStreamMode Value);

  TDbaseBlobStream* AddReference() {
    ++FRefCount;
    return this;
  }
  int RefCount() const { return FRefCount; }
  // Not dirty, and the value must be read again.
  void Cancel();
  // When dirty: cuts the value at the position, stores it in the memo file
  // and writes its block number (or no memo, for an empty value) into the
  // record being edited.  Raises what the memo file raises; the stream stays
  // dirty then.
  void Commit();
  // Gives up one reference (see the unit comment).
  void Release();
  // The dataset closes: forget it and the field.
  void Detach();
  // Translates the contents between the table's code page and the system's
  // (ToOem: towards the table) in chunks of at most 512 bytes, when the
  // field's Transliterate flag is set.
  void TranslateContents(bool ToOem);

private:
  TDbaseTable* FDataSet;
  TField* FBlobField;
  TBlobStreamMode FMode = bmRead;
  bool FDirty = false;
  int32_t FMemoRecNo = 0;
  int32_t FReadSize = 0;
  int32_t FRefCount = 1;
};

// What TDbaseTable::CreateBlobStream returns: one reference to a cached
// stream, given back when the handle is destroyed.
class TDbaseBlobStreamHandle : public TStream {
public:
  explicit TDbaseBlobStreamHandle(std::shared_ptr<TDbaseBlobStream> Stream);
  ~TDbaseBlobStreamHandle() override;
  TDbaseBlobStreamHandle(const TDbaseBlobStreamHandle&) = delete;
  TDbaseBlobStreamHandle& operator=(const TDbaseBlobStreamHandle&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override { return FStream->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override { return FStream->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FStream->Seek(Offset, Origin); }
  int64_t Size() override { return FStream->Size(); }
  void SetSize(int64_t NewSize) override { FStream->SetSize(NewSize); }
  TDbaseBlobStream& Stream() const { return *FStream; }

private:
  std::shared_ptr<TDbaseBlobStream> FStream;
};

}  // namespace quire
