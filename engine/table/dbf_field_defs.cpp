/*
 * Turns field descriptors into consistent definitions. Setting a framework type derives the native
 * letter and then a default size. Setting a native letter derives the framework type. Every change
 * to size or precision then passes through CheckSizePrecision, which takes its version rules from
 * the owning collection. Assign and AssignDb build a definition whole, including the default,
 * minimum and maximum buffers, which are kept in one vector. Add drops a definition whose type has
 * no native letter, so the collection never keeps a half-set entry.
 */
#include "engine/table/dbf_field_defs.h"

#include <algorithm>
#include <cstring>

#include "engine/lang/dbase_globals.h"
#include "platform/format.h"

namespace quire {

TDbaseFieldDef::TDbaseFieldDef(TDbaseFieldDefs* collection) : FCollection(collection) {}

TXBaseVersion TDbaseFieldDef::DbfVersion() const {
  // A definition without a collection follows the dBase V rules.
  return FCollection ? FCollection->DbfVersion() : xBaseV;
}

// IndexOf scans the collection linearly, so each call costs time in proportion to the field count.
int TDbaseFieldDef::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TDbaseFieldDef::SetFieldType(TFieldType Value) {
  FFieldType = Value;
  // The native letter must be set before SetDefaultSize, because its final CheckSizePrecision
  // switches on that letter.
  VCLToNative();
  SetDefaultSize();
}

void TDbaseFieldDef::SetNativeFieldType(char Value) {
  // Only ASCII a-z is upper-cased; a byte such as 0x91 is kept as it is.
  if (Value >= 'a' && Value <= 'z') Value = static_cast<char>(Value - 'a' + 'A');
  FNativeFieldType = Value;
  // NativeToVCL reads the current FSize and FPrecision for N and F, so the framework type follows
  // whatever size is set at that moment.
  NativeToVCL();
  CheckSizePrecision();
}

void TDbaseFieldDef::SetSize(int Value) {
  FSize = Value;
  CheckSizePrecision();
}

void TDbaseFieldDef::SetPrecision(int Value) {
  FPrecision = Value;
  CheckSizePrecision();
}

void TDbaseFieldDef::NativeToVCL() {
  const TXBaseVersion version = DbfVersion();
  switch (static_cast<uint8_t>(FNativeFieldType)) {
    case 'C':
    case 0x91:
      FFieldType = ftString;
      break;
    case 'D':
      FFieldType = ftDate;
      break;
    case 'L':
      FFieldType = ftBoolean;
      break;
    case 'M':
      FFieldType = ftMemo;
      break;
    case 'G':
      FFieldType = ftDBaseOle;
      break;
    case 'B':
      FFieldType = version == xFoxPro ? ftFloat : ftBlob;
      break;
    case 'N':
    case 'F':
      // Decimals always give ftFloat. Otherwise the digit count decides: for example N of size 7
      // with precision 0 gives ftInteger, and size 12 gives ftLargeint.
      if (FPrecision != 0)
        FFieldType = ftFloat;
      else if (FSize <= 4)
        FFieldType = ftSmallint;
      else if (FSize <= 9)
        FFieldType = ftInteger;
      else
        FFieldType = ftLargeint;
      break;
    case 'I':
      FFieldType = ftInteger;
      break;
    case 'O':
      FFieldType = ftFloat;
      break;
    case '@':
    case 'T':
      FFieldType = ftDateTime;
      break;
    case 'Y':
      FFieldType = EngineGlobals().CurrencyAsBCD() ? ftBCD : ftCurrency;
      break;
    case '0':
      FFieldType = ftBytes;
      break;
    // Outside dBase 7 FFieldType keeps its previous value; on a fresh definition that is
    // ftUnknown.
    case '+':
      if (version == xBaseVII) FFieldType = ftAutoInc;
      break;
    default:
      // A native type of 0 marks the descriptor as unknown, and callers test for it.
      FNativeFieldType = 0;
      FFieldType = ftUnknown;
      break;
  }
}

void TDbaseFieldDef::VCLToNative() {
  const TXBaseVersion version = DbfVersion();
  char native = 0;
  switch (FFieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      native = 'C';
      break;
    case ftSmallint:
    case ftWord:
    case ftFloat:
    case ftLargeint:
      native = 'N';
      break;
    case ftInteger:
      native = version == xBaseVII ? 'I' : 'N';
      break;
    case ftBoolean:
      native = 'L';
      break;
    case ftCurrency:
    case ftBCD:
      // Outside FoxPro the native type stays 0, so the throw below refuses currency fields.
      if (version == xFoxPro) native = 'Y';
      break;
    case ftDate:
      native = 'D';
      break;
    case ftDateTime:
      // Levels other than dBase 7 and FoxPro store a date-time as the date type 'D'.
      native = version == xBaseVII ? '@' : version == xFoxPro ? 'T' : 'D';
      break;
    case ftAutoInc:
      native = '+';
      break;
    case ftBlob:
      native = 'B';
      break;
    case ftMemo:
      native = 'M';
      break;
    case ftDBaseOle:
      native = 'G';
      break;
    default:
      break;
  }
  FNativeFieldType = native;
  if (native == 0)
    throw EDbaseError(Format(STRING_FIELD_TYPE_NOT_SUPPORTED,
                             {DisplayName(), static_cast<int>(FFieldType)}));
}

void TDbaseFieldDef::SetDefaultSize() {
  switch (FFieldType) {
    case ftSmallint:
    case ftWord:
      FSize = 4;
      FPrecision = 0;
      break;
    case ftInteger:
    case ftAutoInc:
      // ftAutoInc maps to '+', and CheckSizePrecision then forces that to 4 at every version.
      FSize = DbfVersion() == xBaseVII ? 4 : 9;
      FPrecision = 0;
      break;
    case ftFloat:
      FSize = 18;
      FPrecision = 8;
      break;
    case ftCurrency:
    case ftBCD:
      FSize = 8;
      FPrecision = 4;
      break;
    case ftLargeint:
      FSize = 18;
      FPrecision = 0;
      break;
    default:
      break;
  }
  // CheckSizePrecision runs last, so the version's rules win over the defaults set above.
  CheckSizePrecision();
}

void TDbaseFieldDef::CheckSizePrecision() {
  const bool fox = DbfVersion() == xFoxPro;
  switch (FNativeFieldType) {
    case 'C':
      if (FSize < 0) FSize = 0;
      // A field read from a file keeps the length its descriptor gives
      // (Clipper writes character fields of up to 65535 bytes as FoxPro does).
      FSize = std::min(FSize, fox || FDiskSize > 255 ? 65535 : 255);
      FPrecision = 0;
      break;
    case 'L':
      FSize = 1;
      FPrecision = 0;
      break;
    case 'N':
    case 'F':
      FSize = std::clamp(FSize, 1, 20);
      // This keeps room for the point and a digit: for example size 5 with precision 4 becomes
      // precision 3.
      if (FPrecision > FSize - 2) FPrecision = FSize - 2;
      if (FPrecision < 0) FPrecision = 0;
      break;
    case 'D':
      FSize = 8;
      FPrecision = 0;
      break;
    case 'B':
      if (!fox) {
        FSize = 10;
        FPrecision = 0;
      }
      break;
    case 'M':
    case 'G':
      if (fox) {
        // A FoxPro memo pointer takes 4 or 10 bytes; any other size, 0 included, becomes 4.
        if (FSize != 4 && FSize != 10) FSize = 4;
      } else {
        FSize = 10;
      }
      FPrecision = 0;
      break;
    case '+':
    case 'I':
      FSize = 4;
      FPrecision = 0;
      break;
    case '@':
    case 'O':
      FSize = 8;
      FPrecision = 0;
      break;
    case 'T':
      // Eight bytes on disk outside FoxPro: the FoxPro binary date-time
      // (dBase III tables written by other programs carry it).
      FSize = fox || FDiskSize == 8 ? 8 : 14;
      FPrecision = 0;
      break;
    case 'Y':
      FSize = 8;
      FPrecision = 4;
      break;
    default:
      break;
  }
}

void TDbaseFieldDef::Assign(const TDbaseFieldDef& Source) {
  if (&Source == this) return;
  FFieldName = Source.FFieldName;
  FFieldType = Source.FFieldType;
  FNativeFieldType = Source.FNativeFieldType;
  FSize = Source.FSize;
  FPrecision = Source.FPrecision;
  FRequired = Source.FRequired;
  FIsLockField = Source.FIsLockField;
  FNullPosition = Source.FNullPosition;
  FOffset = Source.FOffset;
  FAutoInc = Source.FAutoInc;
  FDiskSize = Source.FDiskSize;
  FFoxFlags = Source.FFoxFlags;
  FFoxAutoIncNext = Source.FFoxAutoIncNext;
  FFoxAutoIncStep = Source.FFoxAutoIncStep;
  // The source's index is -1 when it belongs to no collection.
  FCopyFrom = Source.Index();
  // The buffers are sized by the FSize just copied, which may differ from the source's FAllocSize.
  AllocBuffers();
  FHasDefault = Source.FHasDefault;
  FHasMin = Source.FHasMin;
  FHasMax = Source.FHasMax;
  // The source's buffers may have been allocated for another size: copy what
  // both hold, per buffer.
  const int n = std::min(FAllocSize, Source.FAllocSize);
  // When either side has no buffers, n is 0 and nothing is copied.
  if (n > 0) {
    std::memcpy(DefaultBuf(), Source.DefaultBuf(), n);
    std::memcpy(MinBuf(), Source.MinBuf(), n);
    std::memcpy(MaxBuf(), Source.MaxBuf(), n);
  }
}

void TDbaseFieldDef::AssignDb(const std::string& Name, TFieldType DataType, int Size,
                              int Precision, bool Required, int SourceIndex) {
  FFieldName = Name;
  FFieldType = DataType;
  FSize = Size;
  FPrecision = Precision;
  FRequired = Required;
  FCopyFrom = SourceIndex;
  FIsLockField = false;
  FDiskSize = -1;
  VCLToNative();
  // A size of 0 means the caller wants the type's default size.
  if (FSize != 0)
    CheckSizePrecision();
  else
    SetDefaultSize();
  AllocBuffers();
  FHasDefault = FHasMin = FHasMax = false;
  FOffset = 0;
  FAutoInc = 0;
}

void TDbaseFieldDef::AllocBuffers() {
  // When the size is unchanged the buffer contents are kept; otherwise all three buffers are
  // zeroed.
  if (FAllocSize == FSize) return;
  FBuffers.assign(static_cast<size_t>(FSize) * 3, 0);
  FAllocSize = FSize;
}

bool TDbaseFieldDef::IsBlob() const {
  return FNativeFieldType == 'B' || FNativeFieldType == 'G' || FNativeFieldType == 'M';
}

TDbaseFieldDef* TDbaseFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size,
                                     bool Required) {
  TDbaseFieldDef* def = AddFieldDef();
  def->SetFieldName(Name);
  try {
    def->SetFieldType(DataType);
  } catch (...) {
    // The failed definition is the last item, so removing it leaves the collection as it was.
    FItems.pop_back();
    throw;
  }
  if (Size != 0) def->SetSize(Size);
  def->SetRequired(Required);
  return def;
}

TDbaseFieldDef* TDbaseFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TDbaseFieldDef>(this));
  return FItems.back().get();
}

int TDbaseFieldDefs::IndexOf(const TDbaseFieldDef* Def) const {
  // Matching is by pointer identity, not by name.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Def) return static_cast<int>(i);
  return -1;
}

}  // namespace quire
