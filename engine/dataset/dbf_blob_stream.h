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
// Every handle keeps a position of its own, so a reader (a grid repainting,
// a field asked for its size) never moves a writer.  The value ends where
// the last writing handle left its position (CutAt): Commit cuts there, and
// reading handles never shorten a pending value.  A dirty stream belongs to
// one record (RecordKey: its physical number, 0 for a new record); the
// dataset never lets another record's value replace it before it is posted.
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
  // Where Commit ends the value: -1 for the whole contents.
  int64_t CutAt() const { return FCutAt; }
  void SetCutAt(int64_t Value) { FCutAt = Value; }
  // The record the value belongs to (see the unit comment); -1 none.
  int32_t RecordKey() const { return FRecordKey; }
  void SetRecordKey(int32_t Value) { FRecordKey = Value; }
  // Writing modes make the stream dirty; a dirty stream stays dirty.
  void SetMode(TBlobStreamMode Value);

  TDbaseBlobStream* AddReference() {
    ++FRefCount;
    return this;
  }
  int RefCount() const { return FRefCount; }
  // Not dirty, and the value must be read again.
  void Cancel();
  // When dirty: cuts the value at CutAt, stores it in the memo file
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
  int64_t FCutAt = -1;
  int32_t FRecordKey = -1;
};

// What TDbaseTable::CreateBlobStream returns: one reference to a stream
// (normally the cached one), given back when the handle is destroyed.  The
// handle reads and writes the shared contents at a position of its own,
// starting at 0; a handle made for writing (bmWrite, bmReadWrite) moves the
// stream's CutAt with its position on every write, seek and resize.
class TDbaseBlobStreamHandle : public TStream {
public:
  TDbaseBlobStreamHandle(std::shared_ptr<TDbaseBlobStream> Stream, bool Writing);
  ~TDbaseBlobStreamHandle() override;
  TDbaseBlobStreamHandle(const TDbaseBlobStreamHandle&) = delete;
  TDbaseBlobStreamHandle& operator=(const TDbaseBlobStreamHandle&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // A reading handle sees a pending value only up to CutAt.
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  TDbaseBlobStream& Stream() const { return *FStream; }

private:
  std::shared_ptr<TDbaseBlobStream> FStream;
  int64_t FPosition = 0;
  bool FWriting;
};

}  // namespace quire
