// The table-bound expression parser: filters, master/detail keys and (as
// the base of the index key parser) index keys.
//
// TDbaseParser knows a table: every name that is not a built-in word is
// taken as a field of the table and bound to a field variable
// (engine/expr_field_vars.h), which reads the field out of the record image
// given to ExtractFromBuffer before each evaluation.  It adds RECNO(), the
// physical record number passed to ExtractFromBuffer.  A text that is
// exactly one field name is not compiled at all: ExtractFromBuffer then
// hands out the field's value directly.
//
// Settings (each starts as noted):
//   CaseInsensitive  string comparisons ignore the case of ASCII letters
//                    (true); changing it rebuilds the word list and
//                    recompiles the current text
//   PartialMatch     string "=" takes its right operand as a pattern
//                    ("AB*", "*BC", "*B*") (false); changing it recompiles
//   RawStringFields  text fields are the record's bytes as they stand,
//                    trailing spaces included (true); otherwise trimmed
//                    copies converted to the process's ANSI code page.
//                    Changing it switches the bound fields, no recompiling.
//
// Typical filter use:
//   TDbaseParser filter(&table);
//   filter.SetRawStringFields(false);
//   filter.SetPartialMatch(true);
//   filter.ParseExpression("NAME = 'SM*' AND AGE > 30");
//   if (filter.ResultType() != etBoolean) ... refuse: a filter is logical
//   bool accept = filter.ExtractFromBuffer(record, recNo)[0] != 0;
//
// The table must outlive the parser (or be replaced through SetDbfFile
// before the next parse).  One parser serves one cursor on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/dbf_field_defs.h"
#include "engine/table/dbf_file.h"
#include "engine/expr/expr_field_vars.h"
#include "engine/expr/expr_parser.h"

namespace quire {

// The record number variable behind RECNO(): an integer variable with an
// empty name over its own value.
class TRecNoVariable : public TIntegerVariable {
public:
  TRecNoVariable();
  void Refresh(int32_t RecNo) { FRecNo = RecNo; }

private:
  int32_t FRecNo = 0;
};

class TDbaseParser : public TCustomExpressionParser {
public:
  // ADbfFile may be null (names then fail as unknown fields until a table
  // is set).
  explicit TDbaseParser(TDbaseFile* ADbfFile);
  ~TDbaseParser() override;

  TDbaseFile* DbfFile() const { return FDbfFile; }
  void SetDbfFile(TDbaseFile* Value) { FDbfFile = Value; }
  // The text last parsed successfully (empty when nothing is parsed).
  const std::string& Expression() const { return FCurrentExpression; }
  bool IsExpression() const { return FIsExpression; }

  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool Value);
  bool RawStringFields() const { return FRawStringFields; }
  void SetRawStringFields(bool Value);
  bool PartialMatch() const { return FPartialMatch; }
  void SetPartialMatch(bool Value);

  // Compiles or binds a text; on failure nothing is parsed and Expression()
  // is empty.  Raises the parser's exception class with "Unknown field
  // "%s"." for a name the table lacks and "Invalid field type for field
  // '%s'." for a field expressions cannot read (currency, memo, binary).
  // After a failure ErrorPosition() tells the 1-based position in
  // AExpression the error points at (0: none).
  virtual void ParseExpression(std::string_view AExpression);
  // Evaluates the current text on the record image Buffer (the whole record
  // of the table) with the physical record number RecNo.  Returns the
  // result: the parser's result buffer, or for a single field the field
  // variable's value (a raw text field: a pointer into Buffer, ResultLen()
  // bytes, not zero-terminated).  Valid until the next evaluation or parse.
  const uint8_t* ExtractFromBuffer(const uint8_t* Buffer, int32_t RecNo);
  const uint8_t* ExtractFromBuffer(const uint8_t* Buffer, int32_t RecNo, bool& IsNull);

  // Bytes of the result by type: integer 4, boolean 1, float and date-time
  // 8, a single raw text field its size; -1 when not fixed (other texts,
  // large integers, nothing parsed).
  int32_t ResultLen() const;
  // ResultLen when it is fixed, else the result buffer's current size.
  int32_t ResultBufferSize() const;
  // For a single field, or a compiled text whose last node is a field
  // variable, that field's definition; else null.
  const TDbaseFieldDef* DbfFieldDef() const;

  void ClearExpressions() override;

protected:
  virtual const TDbaseFieldDef* FindFieldDef(const std::string& FieldName) const;
  // Called after every successful parse; the index key parser checks here.
  virtual void ValidateExpression(std::string_view AExpression) {}

  void FillExpressList() override;
  void HandleUnknownVariable(const std::string& VarName) override;
  std::string GetCurrentExpression() const override { return FCurrentExpression; }
  TExpressionType GetResultType() const override;
  void OptimizeTree(std::unique_ptr<TExpressionRec>& Node) override;

private:
  void ReplaceRecNo(std::unique_ptr<TExpressionRec>& Node, int Depth);

  TDbaseFile* FDbfFile;
  // Bound fields in binding order, with the names as written.
  std::vector<std::pair<std::string, std::unique_ptr<TFieldVar>>> FFieldVarList;
  bool FIsExpression = false;
  TExpressionType FFieldType = etUnknown;
  bool FCaseInsensitive = true;
  bool FRawStringFields = true;
  bool FPartialMatch = false;
  std::shared_ptr<TRecNoVariable> FRecNoVariable;
  std::string FCurrentExpression;
};

}  // namespace quire
