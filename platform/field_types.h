// The dataset framework's field types.
//
// TFieldType names the kind of value a dataset field holds, independent of
// how a particular storage encodes it.  The ordinals are those of the classic
// component library and are shown to users (an unsupported type is reported
// with its ordinal in hexadecimal), so the order below is frozen: append new
// values at the end only.
//
// Value buffers exchanged between a dataset and its storage hold, per type:
//   ftString, ftFixedChar     zero-terminated single-byte text
//   ftSmallint, ftWord,
//   ftBoolean                 16-bit integer (Boolean: 0 false, non-zero true)
//   ftInteger, ftAutoInc      32-bit integer
//   ftLargeint                64-bit integer
//   ftFloat, ftCurrency       double (currency as the amount, not scaled)
//   ftBCD                     storage-defined (the dBase "Y" field hands over
//                             the 64-bit amount times 10000)
//   ftDate, ftTime,
//   ftDateTime                double date-time (TDateTime) unless the storage
//                             says otherwise
#pragma once

#include <cstdint>

namespace quire {

enum TFieldType : uint8_t {
  ftUnknown,      // 0x00
  ftString,       // 0x01
  ftSmallint,     // 0x02
  ftInteger,      // 0x03
  ftWord,         // 0x04
  ftBoolean,      // 0x05
  ftFloat,        // 0x06
  ftCurrency,     // 0x07
  ftBCD,          // 0x08
  ftDate,         // 0x09
  ftTime,         // 0x0A
  ftDateTime,     // 0x0B
  ftBytes,        // 0x0C
  ftVarBytes,     // 0x0D
  ftAutoInc,      // 0x0E
  ftBlob,         // 0x0F
  ftMemo,         // 0x10
  ftGraphic,      // 0x11
  ftFmtMemo,      // 0x12
  ftParadoxOle,   // 0x13
  ftDBaseOle,     // 0x14
  ftTypedBinary,  // 0x15
  ftCursor,       // 0x16
  ftFixedChar,    // 0x17
  ftWideString,   // 0x18
  ftLargeint,     // 0x19
  ftADT,          // 0x1A
  ftArray,        // 0x1B
  ftReference,    // 0x1C
  ftDataSet,      // 0x1D
  ftOraBlob,      // 0x1E
  ftOraClob,      // 0x1F
  ftVariant,      // 0x20
  ftInterface,    // 0x21
  ftIDispatch,    // 0x22
  ftGuid,         // 0x23
  ftTimeStamp,    // 0x24
  ftFMTBcd,       // 0x25
};

// Number of values of TFieldType (for tables indexed by type).
inline constexpr int kFieldTypeCount = ftFMTBcd + 1;

// The type's name as the framework spells it ("ftString"), for tools and
// messages; "ftUnknown" for values outside the enumeration.
inline const char* FieldTypeName(TFieldType t) {
  static const char* const kNames[kFieldTypeCount] = {
      "ftUnknown",   "ftString",    "ftSmallint",   "ftInteger",   "ftWord",
      "ftBoolean",   "ftFloat",     "ftCurrency",   "ftBCD",       "ftDate",
      "ftTime",      "ftDateTime",  "ftBytes",      "ftVarBytes",  "ftAutoInc",
      "ftBlob",      "ftMemo",      "ftGraphic",    "ftFmtMemo",   "ftParadoxOle",
      "ftDBaseOle",  "ftTypedBinary", "ftCursor",   "ftFixedChar", "ftWideString",
      "ftLargeint",  "ftADT",       "ftArray",      "ftReference", "ftDataSet",
      "ftOraBlob",   "ftOraClob",   "ftVariant",    "ftInterface", "ftIDispatch",
      "ftGuid",      "ftTimeStamp", "ftFMTBcd"};
  return t < kFieldTypeCount ? kNames[t] : kNames[0];
}

// Blob-like types: held outside the record (memo files) and reached through
// blob streams.
inline bool IsBlobFieldType(TFieldType t) {
  return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo ||
         t == ftParadoxOle || t == ftDBaseOle || t == ftTypedBinary ||
         t == ftOraBlob || t == ftOraClob;
}

}  // namespace quire
