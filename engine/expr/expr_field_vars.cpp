/*
 * Reads one table field from a record image into the value a parser's variable word points at.
 * Each Refresh asks the table's GetFieldDataFromDef for the value, whose false return marks the
 * field null. Text fields either point into the record or keep a trimmed, code-page-converted
 * copy.
 */
#include "engine/expr/expr_field_vars.h"

#include <cstring>

#include "engine/lang/dbase_globals.h"
#include "platform/code_page.h"

namespace quire {

TFieldVar::TFieldVar(const TDbaseFieldDef* UseFieldDef, const TDbaseFile* ADbfFile)
    : FFieldDef(UseFieldDef), FDbfFile(ADbfFile), FFieldName(UseFieldDef->FieldName()) {}

TStringFieldVar::TStringFieldVar(const TDbaseFieldDef* UseFieldDef, const TDbaseFile* ADbfFile)
    : TFieldVar(UseFieldDef, ADbfFile) {}

void TStringFieldVar::SetRawStringField(bool Raw) {
  FRawStringField = Raw;
  if (Raw) {
    FBuffer.clear();
    FBuffer.shrink_to_fit();
  } else {
    // Room for three output bytes per field byte plus the terminating NUL; a 10-byte field gets 31
    // bytes.
    FBuffer.assign(static_cast<size_t>(FFieldDef->Size()) * 3 + 1, 0);
  }
  // Cleared so no pointer into the old buffer or an earlier record is used before the next
  // Refresh.
  FFieldVal = nullptr;
  // -1 makes the word read the copy up to its terminating NUL.
  if (FExprWord) FExprWord->SetFixedLen(Raw ? FFieldDef->Size() : -1);
}

void TStringFieldVar::Refresh(const uint8_t* Buffer) {
  // Called with no destination only to learn whether the field holds a value.
  FIsNull = !FDbfFile->GetFieldDataFromDef(FFieldDef, FFieldDef->FieldType(), Buffer, nullptr, false);
  const char* field = reinterpret_cast<const char*>(Buffer + FFieldDef->Offset());
  if (FRawStringField) {
    FFieldVal = field;
    return;
  }
  int len = FFieldDef->Size();
  while (len > 0 && (field[len - 1] == ' ' || field[len - 1] == '\0')) --len;
  int written = 0;
  if (len > 0) {
    written = ConvertCodePage(FDbfFile->UseCodePage(), AnsiCodePage(), field, FBuffer.data(), len);
    if (written <= 0) {
      // No conversion available: the bytes as they stand.
      std::memcpy(FBuffer.data(), field, static_cast<size_t>(len));
      written = len;
    }
  }
  FBuffer[static_cast<size_t>(written)] = '\0';
  FFieldVal = FBuffer.data();
}

void TIntegerFieldVar::Refresh(const uint8_t* Buffer) {
  bool ok;
  // Small integers decode into 16 bits and are widened to the 32-bit value.
  if (FFieldDef->FieldType() == ftSmallint) {
    int16_t v = 0;
    ok = FDbfFile->GetFieldDataFromDef(FFieldDef, ftSmallint, Buffer, &v, false);
    FFieldVal = v;
  } else {
    int32_t v = 0;
    ok = FDbfFile->GetFieldDataFromDef(FFieldDef, FFieldDef->FieldType(), Buffer, &v, false);
    FFieldVal = v;
  }
  if (!ok) FFieldVal = 0;
  FIsNull = !ok;
}

void TLargeIntFieldVar::Refresh(const uint8_t* Buffer) {
  int64_t v = 0;
  bool ok = FDbfFile->GetFieldDataFromDef(FFieldDef, FFieldDef->FieldType(), Buffer, &v, false);
  FFieldVal = ok ? v : 0;
  FIsNull = !ok;
}

void TFloatFieldVar::Refresh(const uint8_t* Buffer) {
  double v = 0;
  bool ok = FDbfFile->GetFieldDataFromDef(FFieldDef, FFieldDef->FieldType(), Buffer, &v, false);
  FFieldVal = ok ? v : 0.0;
  FIsNull = !ok;
}

void TDateTimeFieldVar::Refresh(const uint8_t* Buffer) {
  double v = 0;
  // Date fields are requested as date-times, giving midnight of their day.
  bool ok = FDbfFile->GetFieldDataFromDef(FFieldDef, ftDateTime, Buffer, &v, false);
  FFieldVal = ok ? v : 0.0;
  FIsNull = !ok;
}

void TBooleanFieldVar::Refresh(const uint8_t* Buffer) {
  int16_t v = 0;
  // The codec writes the boolean as a 16-bit value; any non-zero value reads as true.
  bool ok = FDbfFile->GetFieldDataFromDef(FFieldDef, ftBoolean, Buffer, &v, false);
  FFieldVal = ok && v != 0;
  FIsNull = !ok;
}

}  // namespace quire
