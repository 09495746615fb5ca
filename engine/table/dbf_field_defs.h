// Field definitions of a table: what a field descriptor of the table header
// says, normalised.
//
// TDbaseFieldDef holds one field: its name, native type letter (the byte in
// the descriptor), the dataset framework type derived from it, size, decimal
// count, offset in the record, autoincrement value, null bit, and optional
// default/minimum/maximum values in record encoding.  TDbaseFieldDefs is the
// ordered collection of a table's definitions; every size and type rule
// consults the collection's table version (FoxPro and dBase 7 differ).
//
// Native type letters and their framework types (descriptor -> framework):
//   C, 0x91  ftString        D  ftDate          L  ftBoolean
//   M        ftMemo          G  ftDBaseOle      B  ftFloat (FoxPro) / ftBlob
//   N, F     ftFloat with decimals, else ftSmallint (len <= 4),
//            ftInteger (5..9), ftLargeint (10+)
//   I        ftInteger       O  ftFloat         @, T  ftDateTime
//   Y        ftBCD or ftCurrency (TDbaseGlobals::CurrencyAsBCD)
//   0        ftBytes (FoxPro null flags)
//   +        ftAutoInc (dBase 7 only; elsewhere the type is left unset)
//   other    native type 0, ftUnknown: a table holding one is refused
//
// Size rules, applied whenever the native type, size or precision is set:
//   C      0..255 (FoxPro, and fields read with a longer length: 0..65535),
//          no decimals
//   L 1, D 8, +/I 4, @/O 8, Y 8 with 4 decimals, T 8 (FoxPro, and fields
//          read with 8 bytes: FoxPro's binary date-time) / 14
//   N, F   1..20, decimals 0..size-2
//   B      FoxPro: as given; otherwise 10, no decimals
//   M, G   FoxPro: 4 or 10 (anything else 4); otherwise 10; no decimals
//
// Size() is the normalised size the dataset sees.  A field read from a file
// also keeps the length its descriptor declared (DiskSize()): that is how
// many bytes it occupies in the record, and the field codec never touches
// bytes outside [Offset(), Offset() + DiskSize()).
//
// Ownership: the collection owns its definitions; a definition keeps a plain
// back pointer to its collection (for the version and its own index).
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_common.h"
#include "platform/field_types.h"

namespace quire {

class TDbaseFieldDefs;

// FoxPro field flags (descriptor byte 18).
inline constexpr uint8_t kFoxFieldSystem = 0x01;    // hidden (_NullFlags)
inline constexpr uint8_t kFoxFieldNullable = 0x02;
inline constexpr uint8_t kFoxFieldBinary = 0x04;
inline constexpr uint8_t kFoxFieldAutoInc = 0x0C;

class TDbaseFieldDef {
public:
  // A new definition: no buffers, CopyFrom -1, NullPosition -1, everything
  // else zero or false.  `collection` may be null (version rules then use
  // xBaseV).
  explicit TDbaseFieldDef(TDbaseFieldDefs* collection = nullptr);

  TDbaseFieldDef(const TDbaseFieldDef&) = delete;
  TDbaseFieldDef& operator=(const TDbaseFieldDef&) = delete;

  // Published properties.
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value) { FFieldName = Value; }
  TFieldType FieldType() const { return FFieldType; }
  // Derives the native type and applies the framework type's default size.
  // Raises EDbaseError "Cannot create field ..." when no native type fits at
  // the collection's version.
  void SetFieldType(TFieldType Value);
  char NativeFieldType() const { return FNativeFieldType; }
  // Upper-cases a-z, derives the framework type and applies the size rules.
  void SetNativeFieldType(char Value);
  int NullPosition() const { return FNullPosition; }
  void SetNullPosition(int Value) { FNullPosition = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value);
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }

  // Public properties.  The buffers are Size() bytes each, or null before
  // AllocBuffers.
  uint8_t* DefaultBuf() { return FAllocSize ? FBuffers.data() : nullptr; }
  uint8_t* MinBuf() { return FAllocSize ? FBuffers.data() + FAllocSize : nullptr; }
  uint8_t* MaxBuf() { return FAllocSize ? FBuffers.data() + 2 * FAllocSize : nullptr; }
  const uint8_t* DefaultBuf() const { return FAllocSize ? FBuffers.data() : nullptr; }
  const uint8_t* MinBuf() const { return FAllocSize ? FBuffers.data() + FAllocSize : nullptr; }
  const uint8_t* MaxBuf() const { return FAllocSize ? FBuffers.data() + 2 * FAllocSize : nullptr; }
  int AllocSize() const { return FAllocSize; }
  bool HasDefault() const { return FHasDefault; }
  void SetHasDefault(bool Value) { FHasDefault = Value; }
  bool HasMin() const { return FHasMin; }
  void SetHasMin(bool Value) { FHasMin = Value; }
  bool HasMax() const { return FHasMax; }
  void SetHasMax(bool Value) { FHasMax = Value; }
  int Offset() const { return FOffset; }
  void SetOffset(int Value) { FOffset = Value; }
  uint32_t AutoInc() const { return FAutoInc; }
  void SetAutoInc(uint32_t Value) { FAutoInc = Value; }
  bool IsLockField() const { return FIsLockField; }
  void SetIsLockField(bool Value) { FIsLockField = Value; }
  int CopyFrom() const { return FCopyFrom; }
  void SetCopyFrom(int Value) { FCopyFrom = Value; }
  // FoxPro descriptor byte 18: kFoxFieldSystem, kFoxFieldNullable,
  // kFoxFieldBinary, kFoxFieldAutoInc; and the counter of an autoincrement
  // field (bytes 19-22 next value, 23 step).  Zero at other levels.
  uint8_t FoxFlags() const { return FFoxFlags; }
  void SetFoxFlags(uint8_t Value) { FFoxFlags = Value; }
  uint32_t FoxAutoIncNext() const { return FFoxAutoIncNext; }
  uint8_t FoxAutoIncStep() const { return FFoxAutoIncStep; }
  void SetFoxAutoInc(uint32_t Next, uint8_t Step) {
    FFoxAutoIncNext = Next;
    FFoxAutoIncStep = Step;
  }

  // Bytes the field occupies in the record: the descriptor's length for a
  // field read from a file (0 to 65535), Size() otherwise.  SetDiskSize(-1)
  // makes it follow Size() again.
  int DiskSize() const { return FDiskSize >= 0 ? FDiskSize : FSize; }
  void SetDiskSize(int Value) { FDiskSize = Value; }

  // Copies name, both types, size, precision, required, lock flag, null
  // position, offset, autoincrement value, FoxPro flags and counter and
  // disk size, sets CopyFrom to
  // the source's index and copies the three value buffers with their flags.
  void Assign(const TDbaseFieldDef& Source);
  // Defines the field from a dataset framework field definition (given by
  // its parts): derives the native type (raising as SetFieldType does),
  // applies the size rules for a non-zero size or else the type's default
  // size, allocates the buffers and clears the value flags, offset and
  // autoincrement value.  CopyFrom becomes SourceIndex.
  void AssignDb(const std::string& Name, TFieldType DataType, int Size, int Precision,
                bool Required, int SourceIndex);

  // (Re)allocates the three value buffers for the current size (contents
  // zeroed when reallocated).
  void AllocBuffers();
  // Native type B, G or M, whatever the version.
  bool IsBlob() const;
  const std::string& DisplayName() const { return FFieldName; }
  // Position in the collection, -1 without one.
  int Index() const;
  TXBaseVersion DbfVersion() const;
  TDbaseFieldDefs* Collection() const { return FCollection; }

private:
  void NativeToVCL();
  void VCLToNative();
  void SetDefaultSize();
  void CheckSizePrecision();

  TDbaseFieldDefs* FCollection;
  std::string FFieldName;
  TFieldType FFieldType = ftUnknown;
  char FNativeFieldType = 0;
  std::vector<uint8_t> FBuffers;  // default, minimum, maximum
  int FSize = 0;
  int FPrecision = 0;
  bool FHasDefault = false;
  bool FHasMin = false;
  bool FHasMax = false;
  int FAllocSize = 0;
  int FCopyFrom = -1;
  int FOffset = 0;
  uint32_t FAutoInc = 0;
  bool FRequired = false;
  bool FIsLockField = false;
  int FNullPosition = -1;
  int FDiskSize = -1;
  uint8_t FFoxFlags = 0;
  uint32_t FFoxAutoIncNext = 0;
  uint8_t FFoxAutoIncStep = 0;
};

class TDbaseFieldDefs {
public:
  explicit TDbaseFieldDefs(void* Owner = nullptr) : FOwner(Owner) {}

  TDbaseFieldDefs(const TDbaseFieldDefs&) = delete;
  TDbaseFieldDefs& operator=(const TDbaseFieldDefs&) = delete;

  // Appends a definition: name, framework type (native type and default
  // size follow), then the size when not 0 (normalised), then Required.
  // Raises as TDbaseFieldDef::SetFieldType.
  TDbaseFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0,
                      bool Required = false);
  // Appends and returns an empty definition.
  TDbaseFieldDef* AddFieldDef();

  int Count() const { return static_cast<int>(FItems.size()); }
  // REQUIRES: 0 <= Idx < Count().
  TDbaseFieldDef* Items(int Idx) const { return FItems[static_cast<size_t>(Idx)].get(); }
  TDbaseFieldDef* GetItem(int Idx) const { return Items(Idx); }
  int IndexOf(const TDbaseFieldDef* Def) const;
  void Clear() { FItems.clear(); }

  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetDbfVersion(TXBaseVersion Value) { FDbfVersion = Value; }
  void* Owner() const { return FOwner; }

private:
  void* FOwner;
  TXBaseVersion FDbfVersion = xBaseV;
  std::vector<std::unique_ptr<TDbaseFieldDef>> FItems;
};

}  // namespace quire
