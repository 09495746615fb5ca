// Field variables: the values of one table field, read out of a record image
// before each evaluation of a table-bound expression.
//
// A TFieldVar belongs to a TDbaseParser (engine/expr_dbase_parser.h), which
// defines a variable word over the field variable's value and null flag;
// Refresh reads the field from the record image through the table's field
// codec.  A field without a value is null and holds 0, 0.0, false or (for a
// text field) whatever bytes the field holds.
//
// The record image handed to Refresh must hold the whole record of the
// bound table and stay unchanged until the evaluation's result has been
// used: raw text fields point into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_field_defs.h"
#include "engine/table/dbf_file.h"
#include "engine/expr/expr_types.h"
#include "engine/expr/expr_words.h"

namespace quire {

class TFieldVar {
public:
  // The definition and table must outlive the variable.
  TFieldVar(const TDbaseFieldDef* UseFieldDef, const TDbaseFile* ADbfFile);
  virtual ~TFieldVar() = default;
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;

  // The address of the value (for a text field: of the pointer to the text).
  virtual const void* FieldVal() const = 0;
  virtual TExpressionType FieldType() const = 0;
  void SetExprWord(TExprWord* Word) { FExprWord = Word; }
  // Reads the value from the record image Buffer.
  virtual void Refresh(const uint8_t* Buffer) = 0;

  const TDbaseFieldDef* FieldDef() const { return FFieldDef; }
  const TDbaseFile* DbfFile() const { return FDbfFile; }
  const std::string& FieldName() const { return FFieldName; }
  TExprWord* ExprWord() const { return FExprWord; }
  const bool* IsNullPtr() const { return &FIsNull; }
  bool IsNull() const { return FIsNull; }

protected:
  const TDbaseFieldDef* FFieldDef;
  const TDbaseFile* FDbfFile;
  std::string FFieldName;
  TExprWord* FExprWord = nullptr;
  bool FIsNull = false;
};

// A character field.  Raw (the default): the value points at the field's
// bytes inside the record image, and the word's fixed length is the field
// size, so the bytes are used exactly (trailing spaces kept).  Not raw: the
// value is the variable's own copy of the text without trailing spaces and
// NULs, converted from the table's code page to the process's ANSI code
// page, zero-terminated.
class TStringFieldVar : public TFieldVar {
public:
  TStringFieldVar(const TDbaseFieldDef* UseFieldDef, const TDbaseFile* ADbfFile);
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etString; }
  void Refresh(const uint8_t* Buffer) override;
  bool RawStringField() const { return FRawStringField; }
  // Switches the mode and updates the word's fixed length.
  void SetRawStringField(bool Raw);
  // The text: in raw mode FieldDef()->Size() bytes, not zero-terminated.
  const char* Text() const { return FFieldVal; }

private:
  const char* FFieldVal = nullptr;
  bool FRawStringField = true;
  std::vector<char> FBuffer;  // the converted text (not raw)
};

class TIntegerFieldVar : public TFieldVar {
public:
  using TFieldVar::TFieldVar;
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etInteger; }
  void Refresh(const uint8_t* Buffer) override;

private:
  int32_t FFieldVal = 0;
};

class TLargeIntFieldVar : public TFieldVar {
public:
  using TFieldVar::TFieldVar;
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etLargeInt; }
  void Refresh(const uint8_t* Buffer) override;

private:
  int64_t FFieldVal = 0;
};

class TFloatFieldVar : public TFieldVar {
public:
  using TFieldVar::TFieldVar;
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etFloat; }
  void Refresh(const uint8_t* Buffer) override;

private:
  double FFieldVal = 0;
};

// Dates and date-times, as the platform's date-time double (a date field
// gives midnight of its day).
class TDateTimeFieldVar : public TFieldVar {
public:
  using TFieldVar::TFieldVar;
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etDateTime; }
  void Refresh(const uint8_t* Buffer) override;

private:
  double FFieldVal = 0;
};

class TBooleanFieldVar : public TFieldVar {
public:
  using TFieldVar::TFieldVar;
  const void* FieldVal() const override { return &FFieldVal; }
  TExpressionType FieldType() const override { return etBoolean; }
  void Refresh(const uint8_t* Buffer) override;

private:
  bool FFieldVal = false;
};

}  // namespace quire
