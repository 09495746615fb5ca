// TDbaseIndexParser: the table-bound parser for index keys and FOR
// conditions.
//
// It differs from the filter parser: string comparison is case-sensitive,
// compile errors raise EDbaseErrorInvalidIndex, + and - may join text with a
// number or date (dBase keys such as NAME + DTOS(D) or TYP + NUMMER), and it
// knows DELETED() (true when the record image handed to Evaluate is flagged
// deleted), which FOR conditions of other programs use (".NOT. DELETED()").
//
// KeyType() is the stored key type the compiled key would have: "C", "N",
// "D", or for a single field of stored type "I", "+", "@" or "O" that letter.
// KeyWidth() is the key's width taken from the expression's types (a field's
// size, 8 for numbers and dates, ...) or, for a compiled text, from its
// value on a blank record of spaces; 0 when it cannot be told.  An existing
// index keeps the length in its header; the width matters only to new keys.
//
// One parser per tag; used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/expr_dbase_parser.h"
#include "engine/expr/expr_words.h"

namespace quire {

class TDbaseIndexParser : public TDbaseParser {
public:
  explicit TDbaseIndexParser(TDbaseFile* ADbfFile);

  // Also takes dBase's dotted words (.NOT. .AND. .OR. .T. .F. ...).
  void ParseExpression(std::string_view AExpression) override;
  // The text with dotted words in the parser's own spelling (quoted text
  // untouched).
  static std::string TranslateDotWords(std::string_view Text);

  // The key type letter; raises EDbaseError "Invalid index type: can only be
  // string or float." for a logical or other result.
  char KeyType() const;
  int32_t KeyWidth() const { return FKeyWidth; }

  // Evaluates on the record image Buffer (RecordSize bytes): the value as
  // ExtractFromBuffer gives it, with DELETED() answered from byte 0.
  const uint8_t* Evaluate(const uint8_t* Buffer, int32_t RecNo, bool& IsNull);

protected:
  void FillExpressList() override;
  void OptimizeTree(std::unique_ptr<TExpressionRec>& Node) override;
  bool MixedStringOperandsAllowed() const override { return true; }
  [[noreturn]] void RaiseParserError(const std::string& Msg) const override;
  void ValidateExpression(std::string_view AExpression) override;

private:
  void ReplaceDeleted(std::unique_ptr<TExpressionRec>& Node, int Depth);

  bool FDeleted = false;
  std::shared_ptr<TBooleanVariable> FDeletedVariable;
  int32_t FKeyWidth = 0;
};

}  // namespace quire
