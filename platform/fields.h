// Field objects of the dataset framework.
//
// A TField presents one column of its dataset's current record.  Reading a
// typed accessor (AsString, AsInteger, AsFloat, AsDateTime, AsBoolean, Value)
// asks the dataset for the field's value buffer (TDataSet::GetFieldData) and
// converts it; writing one converts the value into a value buffer and hands
// it to the dataset (TDataSet::SetFieldData).  Nothing is cached: every access
// decodes the current record again, so a field always shows the record the
// dataset is on.  A dataset may give a data field a reader of its record
// buffers (TFieldReader): the field then reads the active buffer itself in
// dsBrowse, dsEdit and dsInsert, with the same result.
//
// Value buffers (what GetFieldData fills and SetFieldData reads), by class:
//   TStringField          Size + 1 bytes: text, zero-terminated
//   TSmallintField        int16       TWordField      uint16
//   TIntegerField,
//   TAutoIncField         int32       TLargeintField  int64
//   TFloatField,
//   TCurrencyField        double (currency as the amount)
//   TBCDField             int64, the amount times 10000
//   TBooleanField         16-bit integer, 0 false, anything else true
//   TDateField, TTimeField,
//   TDateTimeField        double TDateTime (the framework always asks with
//                         NativeFormat false)
//   TBytesField           Size bytes     TVarBytesField  uint16 length + Size bytes
//   TBlobField and kin    none: the value is read and written through the
//                         dataset's blob streams (CreateBlobStream)
// Multi-byte values in value buffers are in host order: they never reach a
// file without going through the storage's codec.
//
// A null field: GetFieldData returns false.  Null reads as "" (AsString), 0,
// false or the zero date; Value gives a null variant; Clear() writes null.
//
// Errors (EDatabaseError): reading or writing while the dataset is closed
// ("Cannot perform this operation on a closed dataset"), writing outside the
// edit, insert and key states ("Dataset not in edit or insert mode"), writing
// a read-only field ("Field '%s' cannot be modified"), an accessor the type
// has no conversion for ("Cannot access field '%s' as type %s"), text that is
// not a value of the type ("'%s' is not a valid integer value", ...), an
// integer outside the type's range ("%d is not a valid value for field '%s'.
// The allowed range is %d to %d").
//
// Ownership: fields belong to their dataset's field list (TFields), which
// owns them.  Access is from the dataset's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/field_types.h"
#include "platform/variant.h"

namespace quire {

class TDataSet;
class TStream;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// A storage's reader of one data field straight from its record buffers,
// given to the field by its dataset after binding (TDataSet::SetFieldReader)
// so that reading the field in dsBrowse, dsEdit and dsInsert costs no call
// through the dataset.  The storage's record starts Offset bytes into the
// active record buffer.
//   Read      gives exactly what the dataset's GetFieldData(Field, Dst,
//             false) gives
//   ViewText  text fields (may be null): 1 when Text holds the value
//             GetFieldText would view (with the field's Transliterate
//             given), 0 for null, -1 when the field must read through the
//             dataset this time
struct TFieldReader {
  bool (*Read)(const void* Context, const uint8_t* Record, void* Dst) = nullptr;
  const void* Context = nullptr;
  int (*ViewText)(const void* TextContext, const uint8_t* Record, bool Transliterate, std::string_view& Text) = nullptr;
  const void* TextContext = nullptr;
  int Offset = 0;
};

class TField {
public:
  TField(TFieldType DataType, int Size = 0);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return FDataSet; }

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  // The label when one is set, else the field name; used in messages.
  const std::string& DisplayName() const { return DisplayLabel(); }

  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  // Only while the dataset is closed.
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated || FFieldKind == fkInternalCalc; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // 1-based column of a bound data field; negative for calculated and
  // lookup fields; 0 before binding.
  int FieldNo() const { return FFieldNo; }
  // Position in the dataset's field list, -1 when not in one.
  int Index() const;
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Bytes of the value buffer (see the table above).
  virtual int DataSize() const;
  // Offset of a calculated field's slot in the calculated-field area of a
  // record buffer (presence byte, then DataSize bytes).
  int Offset() const { return FOffset; }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  // Text is converted between the storage's code page and the system's
  // (TDataSet::Translate) when set; on by default for text and memo fields.
  bool Transliterate() const { return FTransliterate; }
  void SetTransliterate(bool Value) { FTransliterate = Value; }
  virtual bool IsBlob() const { return false; }

  // --- Values -------------------------------------------------------------
  bool IsNull() const;
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& Value) { SetAsStringImpl(Value); }
  // The typed reads of a field's own type take the direct way where the
  // field has one (see TDirectRead): the same read its class's accessor
  // makes, without the virtual call.
  int32_t AsInteger() const {
    return FDirectRead >= drInt16 && FDirectRead <= drInt32 ? static_cast<int32_t>(DirectInteger()) : GetAsInteger();
  }
  void SetAsInteger(int32_t Value) { SetAsIntegerImpl(Value); }
  int64_t AsLargeInt() const {
    return FDirectRead >= drInt16 && FDirectRead <= drInt64 ? DirectInteger() : GetAsLargeInt();
  }
  void SetAsLargeInt(int64_t Value) { SetAsLargeIntImpl(Value); }
  double AsFloat() const { return FDirectRead == drFloat ? DirectDouble() : GetAsFloat(); }
  void SetAsFloat(double Value) { SetAsFloatImpl(Value); }
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double Value) { SetAsFloatImpl(Value); }
  bool AsBoolean() const { return FDirectRead == drBoolean ? DirectBoolean() : GetAsBoolean(); }
  void SetAsBoolean(bool Value) { SetAsBooleanImpl(Value); }
  double AsDateTime() const { return FDirectRead == drDateTime ? DirectDouble() : GetAsDateTime(); }
  void SetAsDateTime(double Value) { SetAsDateTimeImpl(Value); }
  // The text AsString gives, without building a string where the dataset
  // can show the value where it holds it (TDataSet::GetFieldText): valid
  // until this field is read or written again or its dataset moves.
  std::string_view AsStringView() const { return GetAsStringView(); }
  TVariant Value() const { return GetAsVariant(); }
  // A null or unassigned variant clears the field.
  void SetValue(const TVariant& Value);
  TVariant AsVariant() const { return GetAsVariant(); }
  void SetAsVariant(const TVariant& Value) { SetValue(Value); }
  // Writes null.
  virtual void Clear();

  // Raw value buffer access (see the table above).  GetData with a null
  // Buffer only tells whether the field has a value.  SetData with a null
  // Buffer writes null.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);

  // Called after the field's value changed (the dataset's field-change
  // event).
  std::function<void(TField& Sender)> OnChange;

protected:
  virtual std::string GetAsString() const;
  // The default keeps GetAsString's result in the field.
  virtual std::string_view GetAsStringView() const;
  virtual void SetAsStringImpl(const std::string& Value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerImpl(int32_t Value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntImpl(int64_t Value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double Value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool Value);
  virtual double GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(double Value);
  virtual TVariant GetAsVariant() const;

  // Raises "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(const char* TypeName) const;

  // The direct way of the typed reads: which value buffer the field's class
  // reads, and through which accessor of its own type, with nothing else
  // done (no conversion, no check).  Only the classes themselves answer,
  // never a class derived from them, which may override the accessors:
  //   drInt16, drUInt16, drInt32   TIntegerField and kin: AsInteger, AsLargeInt
  //   drInt64                      TLargeintField: AsLargeInt
  //   drFloat                      TFloatField: AsFloat (and AsCurrency)
  //   drBoolean                    TBooleanField: AsBoolean (uint16 != 0)
  //   drDateTime                   TDateTimeField and kin: AsDateTime
  // Taken when the dataset gives the field a reader (SetFieldReader).
  enum TDirectRead : uint8_t { drNone, drInt16, drUInt16, drInt32, drInt64, drFloat, drBoolean, drDateTime };
  virtual TDirectRead DirectReadOfClass() const { return drNone; }
  // Scratch of DataSize() bytes, allocated once when the size is known.
  uint8_t* ValueBuffer() const {
    if (FValueBuffer.empty()) AllocateValueBuffer();
    return FValueBuffer.data();
  }
  // Raises unless the field belongs to an open dataset.
  void CheckDataSet() const;
  // The record the field's reader reads now, or null when the field reads
  // through its dataset (no reader, another state, no current record).
  // Defined in platform/dataset.h, which every field unit includes.
  inline const uint8_t* ReaderRecord() const;
  // GetData for the typed accessors: the reader is called here, with the
  // record in hand, and only the other cases go through GetData.
  inline bool ReadData(void* Buffer) const;
  // A value buffer of one fixed-size value (int16, int32, int64, double),
  // read straight into Value; false, and Value zero, when null.
  template <typename T>
  bool ReadAs(T& Value) const {
    if (ReadData(&Value)) return true;
    Value = T();
    return false;
  }
  const TFieldReader& Reader() const { return FReader; }

private:
  // The direct reads (FDirectRead names the buffer); defined in
  // platform/dataset.h beside ReadData.
  inline int64_t DirectInteger() const;
  inline double DirectDouble() const;
  inline bool DirectBoolean() const;

  friend class TDataSet;
  friend class TFields;
  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FSize;
  int FOffset = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  bool FTransliterate = false;
  mutable std::vector<uint8_t> FValueBuffer;
  mutable std::string FTextScratch;
  TFieldReader FReader;
  TDirectRead FDirectRead = drNone;
  void AllocateValueBuffer() const;
};

// --- Text -------------------------------------------------------------------

class TStringField : public TField {
public:
  explicit TStringField(int Size = 20, TFieldType DataType = ftString);
  int DataSize() const override { return Size() + 1; }

protected:
  std::string GetAsString() const override;
  std::string_view GetAsStringView() const override;
  void SetAsStringImpl(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool Value) override;
  double GetAsDateTime() const override;
  void SetAsDateTimeImpl(double Value) override;
  TVariant GetAsVariant() const override;

private:
  // The value as the field's reader views it, as the dataset shows it
  // (GetFieldText), or read into the scratch buffer and translated; false
  // when null.
  bool ReadText(const char*& Text, size_t& Length) const;
  // ReadText's ways through the dataset, kept out of the reader's way.
  [[gnu::noinline]] bool ReadTextThroughDataSet(const char*& Text, size_t& Length) const;
};

// --- Numbers ----------------------------------------------------------------

// Integer fields of 16 and 32 bits, signed or not (the class by data type).
class TIntegerField : public TField {
public:
  explicit TIntegerField(TFieldType DataType = ftInteger);
  int DataSize() const override;
  int64_t MinValue() const { return FMinValue; }
  int64_t MaxValue() const { return FMaxValue; }

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool Value) override;
  TVariant GetAsVariant() const override;

  bool ReadValue(int64_t& Value) const;
  void WriteValue(int64_t Value);
  TDirectRead DirectReadOfClass() const override;

private:
  int64_t FMinValue;
  int64_t FMaxValue;
};

class TSmallintField : public TIntegerField {
public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField : public TIntegerField {
public:
  TWordField() : TIntegerField(ftWord) {}
};

class TAutoIncField : public TIntegerField {
public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};

class TLargeintField : public TField {
public:
  TLargeintField() : TField(ftLargeint) {}
  int DataSize() const override { return 8; }

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  TVariant GetAsVariant() const override;
  TDirectRead DirectReadOfClass() const override;
};

class TFloatField : public TField {
public:
  explicit TFloatField(TFieldType DataType = ftFloat) : TField(DataType) {}
  int DataSize() const override { return 8; }
  // Significant digits shown by AsString (2..15, default 15).
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  TVariant GetAsVariant() const override;
  TDirectRead DirectReadOfClass() const override;

private:
  int FPrecision = 15;
};

class TCurrencyField : public TFloatField {
public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// Fixed-point amounts with four decimals, exchanged as int64 times 10000.
class TBCDField : public TField {
public:
  explicit TBCDField(int Size = 4) : TField(ftBCD, Size) {}
  int DataSize() const override { return 8; }

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  TVariant GetAsVariant() const override;
};

// --- Booleans and dates -------------------------------------------------------

class TBooleanField : public TField {
public:
  TBooleanField() : TField(ftBoolean) {}
  int DataSize() const override { return 2; }

protected:
  // "True" / "False"; writing accepts those (any case), "T"/"F", "Y"/"N",
  // "1"/"0", and "" for null.
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool Value) override;
  TVariant GetAsVariant() const override;
  TDirectRead DirectReadOfClass() const override;

private:
  // Value false when null; returns whether there is a value.
  bool ReadBoolean(bool& Value) const {
    uint16_t w;
    const bool present = ReadAs(w);
    Value = w != 0;
    return present;
  }
};

// Date, time and date-time fields; AsString shows the date, the time or
// both in the process format settings.
class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TFieldType DataType = ftDateTime) : TField(DataType) {}
  int DataSize() const override { return 8; }

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double Value) override;
  double GetAsDateTime() const override;
  void SetAsDateTimeImpl(double Value) override;
  TVariant GetAsVariant() const override;
  TDirectRead DirectReadOfClass() const override;
};

class TDateField : public TDateTimeField {
public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// --- Bytes --------------------------------------------------------------------

class TBytesField : public TField {
public:
  explicit TBytesField(int Size = 16, TFieldType DataType = ftBytes) : TField(DataType, Size) {}
  int DataSize() const override { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

protected:
  // The bytes as they are (AsString) or as a byte-array variant (Value).
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  TVariant GetAsVariant() const override;
};

class TVarBytesField : public TBytesField {
public:
  explicit TVarBytesField(int Size = 16) : TBytesField(Size, ftVarBytes) {}
};

// --- Blobs --------------------------------------------------------------------

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TBlobField : public TField {
public:
  explicit TBlobField(TFieldType DataType = ftBlob);
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }

  // Length of the value in bytes (reads it).
  int64_t BlobSize() const;
  // Whole value to and from streams (the stream's position on; Source from
  // its current position to its end).
  void LoadFromStream(TStream& Source);
  void SaveToStream(TStream& Dest) const;
  void Clear() override;

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& Value) override;
  TVariant GetAsVariant() const override;
};

class TMemoField : public TBlobField {
public:
  explicit TMemoField(TFieldType DataType = ftMemo) : TBlobField(DataType) {}
};

class TGraphicField : public TBlobField {
public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// A new field object of the class that presents DataType (TStringField for
// ftString and ftFixedChar, ...), or null for types without one.
std::unique_ptr<TField> CreateFieldOfType(TFieldType DataType, int Size);

// --- The field list -------------------------------------------------------------

class TFields {
public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TField& operator[](int Index) const;
  TField& Fields(int Index) const { return (*this)[Index]; }

  // Takes a field into the list (it becomes the dataset's).  Only while the
  // dataset is closed; raises "Duplicate field name '%s'" for a name already
  // in the list.
  TField& Add(std::unique_ptr<TField> Field);
  // Removes and destroys one field; only while the dataset is closed.
  void Remove(TField& Field);
  void Clear();

  // Case-insensitive; FindField gives null when absent, FieldByName raises
  // "Field '%s' not found".
  TField* FindField(const std::string& Name) const;
  TField& FieldByName(const std::string& Name) const;
  // The data field bound to column FieldNo, or null.
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField& Field) const;

private:
  friend class TDataSet;
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TField>> FItems;
};

}  // namespace quire
