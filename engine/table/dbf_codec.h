// The field value codec: how each native field type is encoded in a record
// image, and the exchange of field values with the dataset framework.
//
// Record image (record-size bytes):
//
//   offset        size        meaning
//   0             1           deletion flag: ' ' live, '*' deleted
//   field offset  field size  each field, in descriptor order, no gaps
//
// Field encodings ("binary" is little-endian unless said otherwise):
//
//   type            encoding                                   empty when
//   C               text, left-aligned, space padded           all spaces/NULs
//   N, F            decimal text, right-aligned (numeric_text) all spaces/NULs
//   L               "T"/"t"/"Y"/"y" true, anything else false  space, NUL or "?"
//   D               YYYYMMDD                                   all spaces/NULs
//   M, G, B (dBase) block number as text, "0" padded           all spaces/NULs
//   M, G size 4     block number, 32-bit binary (FoxPro)       all zero
//   I, + (not Fox)  int32 XOR 0x80000000, big-endian           all zero
//   I (FoxPro)      int32 binary                               never
//   O (dBase 7)     double, big-endian; >= 0: sign bit set;    all zero
//                   < 0: all 64 bits inverted
//   B (FoxPro)      double, binary                             never
//   @ (dBase 7)     double, big-endian: milliseconds since     all zero
//                   0001-01-01 (dtBDETimeStamp) or the
//                   TDateTime value (dtDateTime)
//   T (FoxPro)      uint32 Julian day (day number + 1721425),  both zero
//                   uint32 milliseconds of the day
//   Y (FoxPro)      int64 binary, the amount times 10000       never
//   0 (_NULLFLAGS)  bit array: bit n is bit (n mod 8) of byte (n div 8);
//                   a set bit means the field is null
//
// Lock field "_DBASELOCK" (at least 8 bytes), stamped when a record is
// locked or appended:
//
//   offset  size      meaning
//   0       2         change counter, 16-bit binary, +1 per stamp (wraps)
//   2       3         hour, minute, second of the stamp
//   5       3         year - 1900 (mod 256), month, day
//   8       size - 8  user name, at most the lock user length, space padded
//
// Value buffers (the `Dst`/`Src` of the framework exchange), by requested
// framework type: ftString char[Size + 1] zero-terminated; ftSmallint,
// ftWord, ftBoolean int16_t; ftInteger, ftAutoInc int32_t (also a memo
// field's block number); ftLargeint int64_t; ftFloat, ftCurrency double;
// ftBCD int64_t (a "Y" field's amount times 10000); ftDate, ftDateTime a
// TDateTime double, except with NativeFormat and a type other than
// ftDateTime: int32_t day number (days since 0001-01-01 counted from 1).
//
// The codec works in place on record images and never allocates, except
// BuildBlankRecord's caller-owned output.  It touches only the bytes of a
// field, [Offset, Offset + DiskSize) of its definition; TDbaseFile refuses
// tables whose fields do not lie inside the record, so callers holding
// record images of RecordSize bytes are safe.  Not thread-safe (the object
// is immutable between Setup calls, so concurrent decoding is fine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/table/dbf_common.h"
#include "engine/table/dbf_field_defs.h"
#include "platform/date_time.h"
#include "platform/field_types.h"

namespace quire {

// A decoded field value for tools and benchmarks (see DecodeField).
enum TDbaseValueKind {
  vkNull,         // empty, or null by the null flags
  vkText,         // Text (C fields; trailing spaces and NULs dropped)
  vkInteger,      // Integer
  vkFloat,        // Float
  vkCurrency,     // Integer = amount * 10000, Float = amount
  vkBoolean,      // Boolean
  vkDate,         // DateTime (whole days)
  vkDateTime,     // DateTime
  vkBlockNumber,  // Integer: memo block number
  vkBytes,        // Text: raw bytes (null flags and other opaque fields)
};

struct TDbaseValue {
  TDbaseValueKind Kind = vkNull;
  std::string_view Text;  // points into the record image
  int64_t Integer = 0;
  double Float = 0;
  bool Boolean = false;
  TDateTime DateTime = 0;
};

class TDbaseFieldCodec;

// One field read into the value buffer of one framework type, its decoder
// chosen once (TDbaseFieldCodec::ReaderFor) rather than by type on every
// read: what a dataset keeps per column to decode values on demand.  Read
// gives exactly what the codec's GetFieldDataFromDef gives for that type
// with NativeFormat false (Dst null: only the result).  The reader points at
// its codec and definition, which must outlive it; the codec's date-time
// handling is read at every call.
class TDbaseFieldReader {
public:
  TDbaseFieldReader() = default;

  bool Read(const uint8_t* Record, void* Dst) const { return FDecode(this, Record, Dst); }
  // Read as a plain function of the reader (its first argument), for
  // callers that keep a function and a context.
  using TDecode = bool (*)(const void* Reader, const uint8_t* Record, void* Dst);
  TDecode Decoder() const { return FDecode; }
  // Only for readers of text into ftString (CanViewText): the value Read
  // would copy, as a view into Record (trailing blanks dropped, up to the
  // first NUL, at most the field's Size() bytes).  Returns what Read
  // returns; Text is empty when that is false.
  bool ViewText(const uint8_t* Record, std::string_view& Text) const;
  bool CanViewText() const { return FViewable; }

  TFieldType DataType() const { return FDataType; }
  const TDbaseFieldDef* Def() const { return FDef; }

private:
  friend class TDbaseFieldCodec;
  struct TDecoders;
  TDecode FDecode = nullptr;
  const TDbaseFieldCodec* FCodec = nullptr;
  const TDbaseFieldDef* FDef = nullptr;
  TFieldType FDataType = ftUnknown;
  int FOffset = 0;
  int FDiskSize = 0;
  int FSize = 0;
  // The null flag of the field: byte of the record and bit mask; -1: none.
  int FNullByte = -1;
  uint8_t FNullMask = 0;
  bool FViewable = false;

  bool IsNull(const uint8_t* Record) const { return FNullByte >= 0 && (Record[FNullByte] & FNullMask) != 0; }
};

class TDbaseFieldCodec {
public:
  TDbaseFieldCodec() = default;

  // The table the codec works for.  `nullField` is the "_NULLFLAGS" field
  // or null.  The definitions must outlive their use here.
  void Setup(TXBaseVersion Version, const TDbaseFieldDef* NullField) {
    FDbfVersion = Version;
    FNullField = NullField;
  }
  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  const TDbaseFieldDef* NullField() const { return FNullField; }
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling Value) { FDateTimeHandling = Value; }

  // Decodes the field of record image Src into the value buffer Dst for
  // DataType.  Returns true when the field holds a value (and, for
  // text-encoded numbers, the text could be converted).  Src null: false.
  // Dst null: only the result.  A field whose null bit is set is empty.
  bool GetFieldDataFromDef(const TDbaseFieldDef* Def, TFieldType DataType, const uint8_t* Src,
                           void* Dst, bool NativeFormat) const;

  // Encodes the value buffer Src (null: the field becomes empty/null) into
  // the record image Dst.
  void SetFieldData(const TDbaseFieldDef* Def, TFieldType DataType, const void* Src,
                    uint8_t* Dst, bool NativeFormat) const;

  // Decodes a field by its own framework type into `Value`, without
  // copying or allocating (Text views point into Record).  Returns whether
  // the field holds a value (Kind is vkNull otherwise).  The values are
  // those GetFieldDataFromDef gives for the field's own type; this is the
  // fastest way to read whole records (C, N, F, D and L fields are decoded
  // in place without a detour through the value buffers).
  bool DecodeField(const TDbaseFieldDef* Def, const uint8_t* Record, TDbaseValue& Value) const;

  // A reader of Def's value as DataType (see TDbaseFieldReader): text,
  // numbers, dates and logicals stored as text get decoders of their own,
  // every other pairing the general path of GetFieldDataFromDef.  Def must
  // lie inside the record (TDbaseFile sees to that).
  TDbaseFieldReader ReaderFor(const TDbaseFieldDef* Def, TFieldType DataType) const;

  // Null flags.  A field without a null bit, or a table without null flags,
  // is never null by them.
  bool IsNullBitSet(const TDbaseFieldDef* Def, const uint8_t* Record) const;
  void SetNullBit(const TDbaseFieldDef* Def, uint8_t* Record, bool Null) const;

  // Fills Dest (RecordSize bytes) with the table's blank record: spaces; the
  // null flags all set; binary fields ("+", "0", "I", "O", "Y", "@", FoxPro
  // "T" and "B", 4-byte "M" and "G"), and for dBase 7 "C" fields without a
  // default, zero-filled; then each default value, with its null bit
  // cleared.
  void BuildBlankRecord(const TDbaseFieldDefs& Defs, uint8_t* Dest, int RecordSize) const;

  // Stamps the lock field of Record: counter + 1, the local date and time,
  // and at most LockUserLen bytes of UserName, space padded.
  static void StampLockField(const TDbaseFieldDef* LockField, uint8_t* Record,
                             const std::string& UserName, int LockUserLen, TDateTime When);

private:
  bool GetBinaryField(const TDbaseFieldDef* Def, TFieldType DataType, const uint8_t* Field,
                      void* Dst, bool NativeFormat, bool& Handled) const;
  bool GetTextField(const TDbaseFieldDef* Def, TFieldType DataType, const uint8_t* Field,
                    void* Dst, bool NativeFormat) const;
  bool SetBinaryField(const TDbaseFieldDef* Def, TFieldType DataType, const void* Src,
                      uint8_t* Field, bool NativeFormat) const;
  void SetTextField(const TDbaseFieldDef* Def, TFieldType DataType, const void* Src,
                    uint8_t* Field, bool NativeFormat) const;

  TXBaseVersion FDbfVersion = xBaseV;
  const TDbaseFieldDef* FNullField = nullptr;
  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
};

}  // namespace quire
