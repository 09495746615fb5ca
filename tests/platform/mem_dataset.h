// A small in-memory dataset for testing the dataset framework: records in a
// std::vector, the override points implemented over it in the plainest way.
//
// Columns: ID integer, NAME string(10), AMOUNT float, FLAG boolean,
// BORN date.  Record buffer: int32 bookmark (the record's id), flag byte,
// then per column a presence byte and the value buffer, then the
// calculated-field area.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/dataset.h"
#include "platform/exceptions.h"

namespace quire::test {

// Keeps stored rows in FRows, each a bookmark id plus a value image. A record buffer is that id, a
// flag byte, the image and then the calculated-field area. FCursor is the row index the fetch and
// move overrides work from.
class TMemDataSet : public TDataSet {
public:
  // Size is only used for strings, as the text length without its terminator.
  struct Column {
    const char* Name;
    TFieldType Type;
    int Size;
  };
  static constexpr Column kColumns[] = {
      {"ID", ftInteger, 0}, {"NAME", ftString, 10}, {"AMOUNT", ftFloat, 0},
      {"FLAG", ftBoolean, 0}, {"BORN", ftDate, 0}};
  static constexpr int kColumnCount = 5;

  // Lays the columns out one after another, each a presence byte then its value: ID at 0 (5
  // bytes), NAME at 5 (12), AMOUNT at 17 (9), FLAG at 26 (3), BORN at 29 (9), giving an image of
  // 38 bytes.
  TMemDataSet() {
    int off = 0;
    for (int i = 0; i < kColumnCount; ++i) {
      FOffsets[i] = off;
      off += 1 + ValueSize(kColumns[i]);
    }
    FImageSize = off;
  }
  ~TMemDataSet() override { Close(); }

  // Adds a stored record directly (before opening, or followed by Refresh).
  void AddRow(int id, const std::string& name, double amount = 0) {
    // The row's bookmark id comes from FNextId and is separate from the ID column value id; FLAG
    // and BORN stay absent because the image starts zeroed.
    Row r;
    r.Id = FNextId++;
    r.Image.assign(static_cast<size_t>(FImageSize), 0);
    PutValue(r.Image.data(), 0, &id);
    // The name is cut to 10 characters and the eleventh byte keeps the terminator.
    char text[11] = {};
    std::strncpy(text, name.c_str(), 10);
    PutValue(r.Image.data(), 1, text);
    PutValue(r.Image.data(), 2, &amount);
    FRows.push_back(std::move(r));
  }
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // Reads the ID column value, skipping its presence byte; row is an unchecked index into FRows.
  int RowValueId(int row) const {
    int32_t v;
    std::memcpy(&v, FRows[static_cast<size_t>(row)].Image.data() + FOffsets[0] + 1, 4);
    return v;
  }

  bool ReadOnlyFlag = false;
  bool DeclineOpen = false;
  bool FailOpen = false;
  int Allocations = 0;
  bool LockFails = false;  // BeginRecordEdit raises, like a record locked elsewhere

  bool CanModify() const override { return Active() && !ReadOnlyFlag; }

  // Gives the 1-based position of the shown record, or 0 when there is no buffer, the buffer is
  // not bfCurrent (for example an inserted one) or its row no longer exists.
  int RecNo() const override {
    uint8_t* b = CurrentBuffer();
    if (!b || BufferFlag(b) != bfCurrent) return 0;
    int idx = IndexOfId(BufferId(b));
    return idx < 0 ? 0 : idx + 1;
  }
  int RecordCount() const override { return Active() ? static_cast<int>(FRows.size()) : 0; }
  bool BookmarkValid(const TBookmark& b) override {
    if (b.size() != 4) return false;
    int32_t id;
    std::memcpy(&id, b.data(), 4);
    return IndexOfId(id) >= 0;
  }

  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

  // Negative field numbers are calculated fields, kept with their own presence byte at
  // field->Offset() past the image; others map to column FieldNo - 1. A null buffer only asks
  // whether the value is present.
  bool GetFieldData(TField* field, void* buffer, bool) override {
    uint8_t* b = CurrentBuffer();
    if (!b) return false;
    if (field->FieldNo() < 0) {
      uint8_t* slot = b + kHeader + FImageSize + field->Offset();
      if (!slot[0]) return false;
      if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
      return true;
    }
    int col = field->FieldNo() - 1;
    const uint8_t* p = b + kHeader + FOffsets[col];
    if (!p[0]) return false;
    if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(ValueSize(kColumns[col])));
    return true;
  }

  // Calculated values always go into CalcBuffer; a null buffer marks the value absent. No
  // field-change event is sent while calculating or filtering.
  void SetFieldData(TField* field, const void* buffer, bool) override {
    if (field->FieldNo() < 0) {
      uint8_t* slot = CalcBuffer() + kHeader + FImageSize + field->Offset();
      slot[0] = buffer ? 1 : 0;
      if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
      return;
    }
    uint8_t* b = ActiveBuffer();
    PutValue(b + kHeader, field->FieldNo() - 1, buffer);
    if (State() != dsCalcFields && State() != dsFilter) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

protected:
  // DeclineOpen returns without setting FOpen, so CursorIsOpen reports the cursor as not opened.
  // The bookmark size of 4 matches the int32 row id, and the cursor starts before the first row.
  void OpenCursor() override {
    if (DeclineOpen) return;
    if (FailOpen) throw EDatabaseError("cannot open");
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    FCursor = -1;
    FOpen = true;
  }
  void CloseCursor() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  bool CursorIsOpen() const override { return FOpen; }
  void InitializeFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& c : kColumns) FieldDefs().Add(c.Name, c.Type, c.Size, false);
  }

  TRecordBuffer AllocateRecordBuffer() override {
    ++Allocations;
    // The buffer holds the 5-byte header, the value image and CalcFieldsSize bytes for calculated
    // fields.
    return TRecordBuffer(new uint8_t[static_cast<size_t>(kHeader + FImageSize + CalcFieldsSize())]);
  }

  // Loops so gmNext and gmPrior skip rows the filter rejects. Running off either end pins FCursor
  // at -1 or at the row count. gmCurrent returns grError on a rejected row because it would
  // otherwise read the same row forever.
  TGetResult FetchRecord(uint8_t* buffer, TGetMode mode, bool) override {
    int n = static_cast<int>(FRows.size());
    for (;;) {
      if (mode == gmNext) {
        if (FCursor + 1 >= n) {
          FCursor = n;
          return grEOF;
        }
        ++FCursor;
      } else if (mode == gmPrior) {
        if (FCursor - 1 < 0) {
          FCursor = -1;
          return grBOF;
        }
        --FCursor;
      } else if (FCursor < 0 || FCursor >= n) {
        return grError;
      }
      const Row& r = FRows[static_cast<size_t>(FCursor)];
      std::memcpy(buffer, &r.Id, 4);
      buffer[4] = bfCurrent;
      std::memcpy(buffer + kHeader, r.Image.data(), static_cast<size_t>(FImageSize));
      GetCalcFields(buffer);
      bool accept = true;
      if (Filtered() && OnFilterRecord) {
        // CurrentBuffer returns FFilterBuffer in dsFilter, so the filter handler reads field
        // values from this buffer; the state is restored on both the normal and the throwing path.
        FFilterBuffer = buffer;
        TDataSetState saved = SetTempState(dsFilter);
        try {
          OnFilterRecord(*this, accept);
        } catch (...) {
          RestoreState(saved);
          throw;
        }
        RestoreState(saved);
      }
      if (accept) return grOK;
      if (mode == gmCurrent) return grError;
    }
  }

  void MoveBeforeFirst() override { FCursor = -1; }
  void MoveAfterLast() override { FCursor = static_cast<int>(FRows.size()); }
  void ReadBookmarkData(const uint8_t* buffer, void* data) const override { std::memcpy(data, buffer, 4); }
  void WriteBookmarkData(uint8_t* buffer, const void* data) override { std::memcpy(buffer, data, 4); }
  TBookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) const override { return BufferFlag(buffer); }
  void WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override { buffer[4] = value; }
  // An unknown id parks the cursor after the last row.
  void MoveToBookmark(const void* bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark, 4);
    int idx = IndexOfId(id);
    FCursor = idx < 0 ? static_cast<int>(FRows.size()) : idx;
  }
  // An inserted buffer has no stored row yet, and an id that is gone leaves the cursor where it
  // is.
  void MoveToBufferRecord(const uint8_t* buffer) override {
    if (BufferFlag(buffer) == bfInserted) return;
    int idx = IndexOfId(BufferId(buffer));
    if (idx >= 0) FCursor = idx;
  }

  // Clears only header and image; ClearCalculatedFields clears the calculated area.
  void InitializeRecord(uint8_t* buffer) override {
    std::memset(buffer, 0, static_cast<size_t>(kHeader + FImageSize));
  }
  void BeginRecordEdit() override {
    if (LockFails) throw EDatabaseError("Record locked.");
  }
  void ClearCalculatedFields(uint8_t* buffer) override {
    std::memset(buffer + kHeader + FImageSize, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  // An edit overwrites the image of the row named by the buffer's id. An insert gets a fresh id
  // and goes before the row whose id an bfInserted buffer holds, at the front for bfBOF, or else
  // at the end. With rows 100 and 101 and an inserted buffer holding 101, the new row 102 lands at
  // index 1.
  void PostRecord() override {
    CheckRequiredFields();
    uint8_t* b = ActiveBuffer();
    if (State() == dsEdit) {
      int idx = IndexOfId(BufferId(b));
      FRows[static_cast<size_t>(idx)].Image.assign(b + kHeader, b + kHeader + FImageSize);
      FCursor = idx;
      return;
    }
    Row r;
    r.Id = FNextId++;
    r.Image.assign(b + kHeader, b + kHeader + FImageSize);
    int at = static_cast<int>(FRows.size());
    if (BufferFlag(b) == bfInserted) {
      int idx = IndexOfId(BufferId(b));
      if (idx >= 0) at = idx;
    } else if (BufferFlag(b) == bfBOF) {
      at = 0;
    }
    FRows.insert(FRows.begin() + at, std::move(r));
    FCursor = at;
    // The buffer takes the new id and bfCurrent so that it now names the stored row.
    std::memcpy(b, &FRows[static_cast<size_t>(at)].Id, 4);
    b[4] = bfCurrent;
  }
  void DeleteCurrentRecord() override {
    if (FCursor >= 0 && FCursor < static_cast<int>(FRows.size())) FRows.erase(FRows.begin() + FCursor);
  }

private:
  // Four bytes of row id plus the bookmark flag byte.
  static constexpr int kHeader = 5;
  struct Row {
    int32_t Id;
    std::vector<uint8_t> Image;
  };
  std::vector<Row> FRows;
  int32_t FNextId = 100;
  int FOffsets[kColumnCount] = {};
  int FImageSize = 0;
  int FCursor = -1;
  bool FOpen = false;
  uint8_t* FFilterBuffer = nullptr;

  // Strings get one extra byte for the terminator; float and date values take 8 bytes.
  static int ValueSize(const Column& c) {
    switch (c.Type) {
      case ftInteger: return 4;
      case ftString: return c.Size + 1;
      case ftBoolean: return 2;
      default: return 8;
    }
  }
  // A null value only clears the presence byte and leaves the old bytes in place.
  void PutValue(uint8_t* image, int col, const void* value) {
    uint8_t* p = image + FOffsets[col];
    p[0] = value ? 1 : 0;
    if (value) std::memcpy(p + 1, value, static_cast<size_t>(ValueSize(kColumns[col])));
  }
  static TBookmarkFlag BufferFlag(const uint8_t* b) { return static_cast<TBookmarkFlag>(b[4]); }
  static int32_t BufferId(const uint8_t* b) {
    int32_t id;
    std::memcpy(&id, b, 4);
    return id;
  }
  int IndexOfId(int32_t id) const {
    for (size_t i = 0; i < FRows.size(); ++i)
      if (FRows[i].Id == id) return static_cast<int>(i);
    return -1;
  }
  // Field reads and writes must use the buffer the current state works on: the calc buffer, the
  // record being filtered or the active record.
  uint8_t* CurrentBuffer() const {
    switch (State()) {
      case dsCalcFields: return CalcBuffer();
      case dsFilter: return FFilterBuffer;
      default: return ActiveBuffer();
    }
  }
};

}  // namespace quire::test
