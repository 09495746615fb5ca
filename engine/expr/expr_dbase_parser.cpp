/*
 * Binds table fields and RECNO() to the generic expression parser and evaluates the result against
 * a record image. ParseExpression clears the previous state, then either binds a text that is
 * exactly one field name directly or compiles it, and each name the compiler meets without a
 * built-in word arrives at HandleUnknownVariable. That call creates a field variable and a
 * variable word over its value. OptimizeTree then swaps every RECNO() call for a node over one
 * shared record-number variable. ExtractFromBuffer refreshes all bound variables and the record
 * number before running the compiled tree or handing out the single field's value.
 */
#include "engine/expr/expr_dbase_parser.h"

#include "engine/table/dbf_common.h"
#include "engine/expr/expr_library.h"
#include "platform/format.h"

namespace quire {

namespace {

// RECNO() before it is bound to the record number (Optimize off).
void FuncRecNo(TExpressionRec* Rec) { Rec->SetInteger(-1); }

// Bounds the recursion of ReplaceRecNo; a RECNO() node deeper than this keeps FuncRecNo and
// evaluates to -1.
constexpr int MaxRecNoDepth = 4000;

}  // namespace

// The base variable reads FRecNo through its address, so Refresh changes what every bound RECNO()
// node reads.
TRecNoVariable::TRecNoVariable() : TIntegerVariable("", &FRecNo) {}

// DbfLangId is taken only here, from the table passed to the constructor.
TDbaseParser::TDbaseParser(TDbaseFile* ADbfFile) : FDbfFile(ADbfFile) {
  if (ADbfFile) ExpressionContext().DbfLangId = ADbfFile->FileLangId();
}

// Frees the bound fields' words from the word list before the field variables themselves are
// destroyed.
TDbaseParser::~TDbaseParser() { ClearExpressions(); }

// The text is saved first because ClearExpressions empties FCurrentExpression; the words are
// rebuilt with the current case and partial-match settings plus RECNO(), and the saved text is
// compiled again.
void TDbaseParser::FillExpressList() {
  std::string kept = FCurrentExpression;
  ClearExpressions();
  TExpressList& words = WordsList();
  words.FreeAll();
  FillStandardWords(words, FCaseInsensitive, FPartialMatch);
  words.Add(std::make_shared<TVaryingFunction>("RECNO", "", "", 0, etInteger, FuncRecNo, ""));
  if (!kept.empty()) ParseExpression(kept);
}

void TDbaseParser::SetCaseInsensitive(bool Value) {
  if (Value == FCaseInsensitive) return;
  FCaseInsensitive = Value;
  FillExpressList();
}

void TDbaseParser::SetPartialMatch(bool Value) {
  if (Value == FPartialMatch) return;
  FPartialMatch = Value;
  FillExpressList();
}

// Only the bound text variables change mode (and their words' fixed length); the compiled tree is
// kept.
void TDbaseParser::SetRawStringFields(bool Value) {
  if (Value == FRawStringFields) return;
  FRawStringFields = Value;
  for (auto& entry : FFieldVarList)
    if (auto* s = dynamic_cast<TStringFieldVar*>(entry.second.get())) s->SetRawStringField(Value);
}

// Without a table every name is unknown.
const TDbaseFieldDef* TDbaseParser::FindFieldDef(const std::string& FieldName) const {
  return FDbfFile ? FDbfFile->GetFieldInfo(FieldName) : nullptr;
}

void TDbaseParser::ClearExpressions() {
  TCustomExpressionParser::ClearExpressions();
  FFieldType = etUnknown;
  FIsExpression = false;
  // Each bound field's word is removed from the word list before its variable goes, so no word
  // outlives the value it reads.
  if (!FFieldVarList.empty()) {
    TExpressList& words = WordsList();
    for (auto& entry : FFieldVarList)
      if (entry.second->ExprWord()) words.DoFree(entry.second->ExprWord());
    FFieldVarList.clear();
  }
  FCurrentExpression.clear();
}

void TDbaseParser::ParseExpression(std::string_view AExpression) {
  // Fill the word list first: the first filling clears the parser's state.
  WordsList();
  ClearExpressions();
  const std::string text(AExpression);
  SetErrorPosition(0);
  try {
    // The match ignores the case of a-z, so "name" takes the single-field path for a field NAME
    // and nothing is compiled.
    if (FindFieldDef(text)) {
      // A field that cannot be bound is the whole text.
      SetErrorPosition(1);
      HandleUnknownVariable(text);
      SetErrorPosition(0);
      // The variable just bound is the only entry, so its type is the result type.
      FFieldType = FFieldVarList.back().second->FieldType();
    } else {
      FIsExpression = true;
      AddExpression(text);
    }
    // Still inside the try, so a refusal by a subclass clears the state like any other failure.
    ValidateExpression(AExpression);
  } catch (...) {
    // Leaves nothing parsed, so Expression() is empty after any failure.
    ClearExpressions();
    throw;
  }
  // Stored only after the whole parse succeeded.
  FCurrentExpression = text;
}

void TDbaseParser::HandleUnknownVariable(const std::string& VarName) {
  const TDbaseFieldDef* def = FindFieldDef(VarName);
  if (!def) RaiseParserError(Format(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, {VarName}));
  // The definition travels in the word's field info, which is how DbfFieldDef finds the field
  // again from a compiled tree.
  TVariableFieldInfo info{def, def->NativeFieldType(), def->Size(), def->Precision()};
  std::unique_ptr<TFieldVar> var;
  TExprWord* word = nullptr;
  switch (def->FieldType()) {
    case ftString: {
      auto s = std::make_unique<TStringFieldVar>(def, FDbfFile);
      // The word gets the address of the variable's text pointer, which Refresh repoints on each
      // read.
      word = DefineStringVariable(VarName, static_cast<const char* const*>(s->FieldVal()),
                                  s->IsNullPtr(), &info);
      s->SetExprWord(word);
      // Called after the word is set, so the word's fixed length follows the current raw setting.
      s->SetRawStringField(FRawStringFields);
      var = std::move(s);
      break;
    }
    // Small integers and auto-increment fields are read as 32-bit integers.
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
      var = std::make_unique<TIntegerFieldVar>(def, FDbfFile);
      word = DefineIntegerVariable(VarName, static_cast<const int32_t*>(var->FieldVal()),
                                   var->IsNullPtr(), &info);
      break;
    case ftLargeint:
      var = std::make_unique<TLargeIntFieldVar>(def, FDbfFile);
      word = DefineLargeIntVariable(VarName, static_cast<const int64_t*>(var->FieldVal()),
                                    var->IsNullPtr(), &info);
      break;
    case ftFloat:
      var = std::make_unique<TFloatFieldVar>(def, FDbfFile);
      word = DefineFloatVariable(VarName, static_cast<const double*>(var->FieldVal()),
                                 var->IsNullPtr(), &info);
      break;
    // Dates and date-times share one double variable.
    case ftDate:
    case ftDateTime:
      var = std::make_unique<TDateTimeFieldVar>(def, FDbfFile);
      word = DefineDateTimeVariable(VarName, static_cast<const double*>(var->FieldVal()),
                                    var->IsNullPtr(), &info);
      break;
    case ftBoolean:
      var = std::make_unique<TBooleanFieldVar>(def, FDbfFile);
      word = DefineBooleanVariable(VarName, static_cast<const bool*>(var->FieldVal()),
                                   var->IsNullPtr(), &info);
      break;
    default:
      RaiseParserError(Format(STRING_INDEX_BASED_ON_INVALID_FIELD, {VarName}));
  }
  var->SetExprWord(word);
  FFieldVarList.emplace_back(VarName, std::move(var));
}

TExpressionType TDbaseParser::GetResultType() const {
  return FIsExpression ? TCustomExpressionParser::GetResultType() : FFieldType;
}

// Replacement runs after the base optimization on the finished tree.
void TDbaseParser::OptimizeTree(std::unique_ptr<TExpressionRec>& Node) {
  TCustomExpressionParser::OptimizeTree(Node);
  ReplaceRecNo(Node, 0);
}

void TDbaseParser::ReplaceRecNo(std::unique_ptr<TExpressionRec>& Node, int Depth) {
  if (!Node || Depth > MaxRecNoDepth) return;
  // RECNO() calls are found by their function pointer.
  if (Node->Oper == FuncRecNo) {
    if (!FRecNoVariable) FRecNoVariable = std::make_shared<TRecNoVariable>();
    // The new leaf is bound to the shared variable and points its null flag at its own IsNull
    // field.
    std::unique_ptr<TExpressionRec> rec = MakeRec();
    rec->ExprWord = FRecNoVariable.get();
    rec->Oper = FRecNoVariable->ExprFunc();
    rec->ValuePtr = FRecNoVariable->AsPointer();
    rec->IsNullPtr = &rec->IsNull;
    rec->Resolved = true;
    Node = std::move(rec);
    return;
  }
  // Arguments are filled from the front, so the walk stops at the first empty slot.
  for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i) ReplaceRecNo(Node->ArgList[i], Depth + 1);
}

const uint8_t* TDbaseParser::ExtractFromBuffer(const uint8_t* Buffer, int32_t RecNo) {
  bool isNull;
  return ExtractFromBuffer(Buffer, RecNo, isNull);
}

// Every bound field is refreshed even on the compiled path, since the tree reads their values
// through the words.
const uint8_t* TDbaseParser::ExtractFromBuffer(const uint8_t* Buffer, int32_t RecNo, bool& IsNull) {
  for (auto& entry : FFieldVarList) entry.second->Refresh(Buffer);
  if (FRecNoVariable) FRecNoVariable->Refresh(RecNo);
  if (FIsExpression) {
    Run();
    IsNull = ResultIsNull();
    return ResultBuffer();
  }
  if (!FFieldVarList.empty()) {
    const TFieldVar* var = FFieldVarList.front().second.get();
    IsNull = var->IsNull();
    // A text variable's value address points at a pointer, so the text itself is handed out
    // instead.
    if (const auto* s = dynamic_cast<const TStringFieldVar*>(var))
      return reinterpret_cast<const uint8_t*>(s->Text());
    return static_cast<const uint8_t*>(var->FieldVal());
  }
  // Nothing parsed: no null, and the parser's result buffer as it stands.
  IsNull = false;
  return ResultBuffer();
}

// For example, a single raw text field of size 10 gives 10, and a compiled string expression gives
// -1.
int32_t TDbaseParser::ResultLen() const {
  switch (GetResultType()) {
    case etInteger: return 4;
    case etBoolean: return 1;
    case etFloat:
    case etDateTime: return 8;
    case etString:
      if (!FIsExpression && !FFieldVarList.empty()) {
        const auto* s = dynamic_cast<const TStringFieldVar*>(FFieldVarList.front().second.get());
        if (s && s->RawStringField()) return s->FieldDef()->Size();
      }
      return -1;
    default: return -1;
  }
}

int32_t TDbaseParser::ResultBufferSize() const {
  int32_t len = ResultLen();
  return len >= 0 ? len : static_cast<int32_t>(ExpResultSize());
}

const TDbaseFieldDef* TDbaseParser::DbfFieldDef() const {
  // A compiled text reports a field only when its last node is a field variable.
  if (!FIsExpression) return FFieldVarList.empty() ? nullptr : FFieldVarList.front().second->FieldDef();
  const TExpressionRec* last = LastRec();
  if (!last) return nullptr;
  const auto* var = dynamic_cast<const TVariable*>(last->ExprWord);
  if (!var || !var->FieldInfo()) return nullptr;
  return static_cast<const TDbaseFieldDef*>(var->FieldInfo()->DbfFieldDef);
}

}  // namespace quire
