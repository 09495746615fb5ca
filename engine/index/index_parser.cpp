/*
 * Adapts the table-bound dBase parser for index keys and FOR conditions. Dotted dBase words are
 * rewritten before the base parser compiles the text. DELETED() is registered as a placeholder
 * function, and after optimization each placeholder node is swapped for a variable that reads
 * FDeleted. Evaluate sets that flag from the record image before extracting the value, so
 * DELETED() answers per record. ValidateExpression derives the key width from the field type, the
 * result type or a trial run on a blank record.
 */
#include "engine/index/index_parser.h"

#include <cstring>
#include <vector>

#include "engine/index/index_format.h"
#include "engine/table/dbf_common.h"
#include "platform/format.h"

namespace quire {

namespace {

// DELETED() until the tree is bound to the parser's flag.
void FuncDeleted(TExpressionRec* Rec) { Rec->SetBoolean(false); }

// Recursion cap for ReplaceDeleted; a DELETED() node deeper than this keeps the placeholder and
// yields false.
constexpr int MaxDeletedDepth = 4000;

}  // namespace

TDbaseIndexParser::TDbaseIndexParser(TDbaseFile* ADbfFile) : TDbaseParser(ADbfFile) {
  SetCaseInsensitive(false);
  ExpressionContext().DbaseNumbers = true;
}

// Text inside single or double quotes is copied verbatim up to the matching quote. Outside quotes,
// each '.' is tried against the words ignoring case. For example, a.and.'x.or.y' becomes a AND
// 'x.or.y'. Replacements carry spaces so they never fuse with neighbouring names.
std::string TDbaseIndexParser::TranslateDotWords(std::string_view Text) {
  static const struct {
    const char* Word;
    const char* Replacement;
  } words[] = {{".NOT.", " NOT "}, {".AND.", " AND "}, {".OR.", " OR "},   {".TRUE.", " (1=1) "},
               {".FALSE.", " (1=0) "}, {".T.", " (1=1) "}, {".F.", " (1=0) "}, {".Y.", " (1=1) "},
               {".N.", " (1=0) "}};
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      out += c;
      ++i;
      continue;
    }
    bool replaced = false;
    if (c == '.') {
      for (const auto& w : words) {
        const size_t n = std::strlen(w.Word);
        // Skips a word longer than the remaining text, so the compare never reads past the end.
        if (Text.size() - i < n) continue;
        bool same = true;
        for (size_t k = 0; k < n && same; ++k) {
          char t = Text[i + k];
          if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
          same = t == w.Word[k];
        }
        if (same) {
          out += w.Replacement;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += c;
      ++i;
    }
  }
  return out;
}

void TDbaseIndexParser::ParseExpression(std::string_view AExpression) {
  TDbaseParser::ParseExpression(TranslateDotWords(AExpression));
}

void TDbaseIndexParser::FillExpressList() {
  TDbaseParser::FillExpressList();
  // Zero arguments and a boolean result; ReplaceDeleted later finds these nodes by the FuncDeleted
  // pointer.
  WordsList().Add(std::make_shared<TVaryingFunction>("DELETED", "", "", 0, etBoolean, FuncDeleted, ""));
}

// Every compile error surfaces as an invalid-index error.
void TDbaseIndexParser::RaiseParserError(const std::string& Msg) const { throw EDbaseErrorInvalidIndex(Msg); }

void TDbaseIndexParser::OptimizeTree(std::unique_ptr<TExpressionRec>& Node) {
  TDbaseParser::OptimizeTree(Node);
  ReplaceDeleted(Node, 0);
}

void TDbaseIndexParser::ReplaceDeleted(std::unique_ptr<TExpressionRec>& Node, int Depth) {
  if (!Node || Depth > MaxDeletedDepth) return;
  if (Node->Oper == FuncDeleted) {
    // Created once and bound to FDeleted by address; every replaced node shares it, and the parser
    // holds it so it lives as long as the tree.
    if (!FDeletedVariable) FDeletedVariable = std::make_shared<TBooleanVariable>("", &FDeleted);
    std::unique_ptr<TExpressionRec> rec = MakeRec();
    rec->ExprWord = FDeletedVariable.get();
    rec->Oper = FDeletedVariable->ExprFunc();
    rec->ValuePtr = FDeletedVariable->AsPointer();
    rec->IsNullPtr = &rec->IsNull;
    rec->Resolved = true;
    Node = std::move(rec);
    return;
  }
  // Visits arguments up to MaxArg or the first empty slot.
  for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i) ReplaceDeleted(Node->ArgList[i], Depth + 1);
}

const uint8_t* TDbaseIndexParser::Evaluate(const uint8_t* Buffer, int32_t RecNo, bool& IsNull) {
  // The '*' in byte 0 marks a deleted record; a null buffer counts as not deleted. This is set
  // first because the tree reads FDeleted while extracting.
  FDeleted = Buffer && Buffer[0] == '*';
  return ExtractFromBuffer(Buffer, RecNo, IsNull);
}

char TDbaseIndexParser::KeyType() const {
  if (!IsExpression()) {
    if (const TDbaseFieldDef* def = DbfFieldDef()) {
      const char native = def->NativeFieldType();
      // Only a bare field of these stored types keeps its own letter; everything else is typed by
      // its result.
      if (native == 'I' || native == '+' || native == '@' || native == 'O') return native;
    }
  }
  switch (ResultType()) {
    case etInteger:
    case etLargeInt:
    case etFloat: return 'N';
    case etString: return 'C';
    case etDateTime: return 'D';
    default: throw EDbaseError(STRING_INVALID_INDEX_TYPE);
  }
}

void TDbaseIndexParser::ValidateExpression(std::string_view AExpression) {
  FKeyWidth = 0;
  // The width stays 0 for a boolean result.
  if (ResultType() == etBoolean) return;  // FOR conditions
  const int32_t fixed = ResultLen();
  if (fixed >= 0) {
    if (!IsExpression()) {
      if (const TDbaseFieldDef* def = DbfFieldDef()) {
        switch (def->NativeFieldType()) {
          case 'I':
          // 'I' and '+' keys take 4 bytes; '@' and 'O' take 8. Other fields use the fixed result
          // length, and with no field definition the width stays 0.
          case '+': FKeyWidth = 4; break;
          case '@':
          case 'O': FKeyWidth = 8; break;
          default: FKeyWidth = fixed; break;
        }
      }
    } else {
      FKeyWidth = fixed;
    }
  } else if (ResultType() == etLargeInt) {
    FKeyWidth = 8;
  } else if (ResultType() == etString && DbfFile() && DbfFile()->RecordSize() > 0) {
    // A compiled text: measured on a record of spaces, so a text field
    // counts with its full size whatever the table's blank records hold.
    std::vector<uint8_t> blank(static_cast<size_t>(DbfFile()->RecordSize()), ' ');
    // An evaluation error leaves the width at 0, meaning unknown.
    try {
      bool isNull = false;
      const uint8_t* text = Evaluate(blank.data(), 0, isNull);
      const size_t size = ExpResultSize();
      // Counts up to the first zero byte, bounded by the result size; a 20-byte result with no
      // zero gives 20.
      FKeyWidth = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(text), size));
    } catch (const Exception&) {
      FKeyWidth = 0;
    }
  }
  // Rejects keys wider than the format allows, naming the expression and its width.
  if (FKeyWidth > kIndexMaxKeyLen)
    throw EDbaseErrorInvalidIndex(Format(STRING_INDEX_EXPRESSION_TOO_LONG, {std::string(AExpression), FKeyWidth}));
}

}  // namespace quire
