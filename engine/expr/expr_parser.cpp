/*
 * Compiles one expression text into a tree of TExpressionRec nodes, then flattens it into a list
 * of steps that Run executes in order. AddExpression drives the stages: Tokenize (with ScanWord
 * and ConstantFromText), CheckTokens, BuildTree, ResolveNode, LinkValuePointers, optional folding,
 * and LinkChain. The word list is filled lazily by EnsureWords and holds built-ins, variables and
 * functions; ResolveNode reads it, and may reorder it, when choosing overloads. Constants created
 * while compiling are owned by FConstantsList, and tree nodes keep raw pointers to them and to
 * list words. FErrorAt follows the token being worked on, so that a raised error can report where
 * in the text it arose.
 */
#include "engine/expr/expr_parser.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_operators.h"
#include "platform/format.h"

namespace quire {

namespace {

// Deepest tree the compiler builds; deeper nesting is refused so that the
// recursive stages cannot exhaust the stack.
constexpr int MaxTreeDepth = 2000;

// Character classes are plain ASCII ranges, independent of locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

std::string_view TrimText(std::string_view s) {
  // Every byte up to and including space counts as blank, so tabs and line breaks are trimmed too.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Brackets and commas are words in the list, told apart only by their result type.
bool IsLeftBracket(const TExprWord* w) { return w->ResultType() == etLeftBracket; }
bool IsRightBracket(const TExprWord* w) { return w->ResultType() == etRightBracket; }
bool IsComma(const TExprWord* w) { return w->ResultType() == etComma; }
bool IsSignWord(const TExprWord* w) { return w->Name() == "-" || w->Name() == "+"; }

}  // namespace

TCustomExpressionParser::TCustomExpressionParser() = default;

// Steps and chain hold raw pointers into the tree, so they are emptied before the tree that owns
// the nodes is freed.
TCustomExpressionParser::~TCustomExpressionParser() {
  FSteps.clear();
  FChain.clear();
  FRoot.reset();
}

void TCustomExpressionParser::EnsureWords() {
  // The flag is set before filling, so an EnsureWords call reached during FillExpressList returns
  // at once instead of filling again.
  if (FWordsFilled) return;
  FWordsFilled = true;
  FillExpressList();
}

TExpressList& TCustomExpressionParser::WordsList() {
  EnsureWords();
  return FWordsList;
}

std::unique_ptr<TExpressionRec> TCustomExpressionParser::MakeRec() {
  auto rec = std::make_unique<TExpressionRec>();
  // Every node shares the parser's context, which FuncMixedMinus reads to decide about padding.
  rec->ExpressionContext = &FExpressionContext;
  return rec;
}

[[noreturn]] void TCustomExpressionParser::RaiseParserError(const std::string& Msg) const {
  throw EParserError(Msg);
}

TExpressionType TCustomExpressionParser::GetResultType() const {
  // Steps are in post-order, so the last chain node is the root and its word gives the result
  // type; with nothing compiled, the type is unknown.
  if (FChain.empty()) return etUnknown;
  return FChain.back()->ExprWord->ResultType();
}

// ---- variables and functions ------------------------------------------------

TExprWord* TCustomExpressionParser::DefineIntegerVariable(const std::string& AVarName,
                                                          const int32_t* AValue,
                                                          const bool* AIsNullPtr,
                                                          const TVariableFieldInfo* AFieldInfo) {
  // Built-ins are loaded first, so a variable can never be followed by a late fill of the list.
  // The variable is given the address of the caller's value and null flag, not a copy of the
  // value.
  EnsureWords();
  auto w = std::make_shared<TIntegerVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  // The returned pointer stays usable while the word list holds the word.
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineLargeIntVariable(const std::string& AVarName,
                                                           const int64_t* AValue,
                                                           const bool* AIsNullPtr,
                                                           const TVariableFieldInfo* AFieldInfo) {
  EnsureWords();
  auto w = std::make_shared<TLargeIntVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineDateTimeVariable(const std::string& AVarName,
                                                           const double* AValue,
                                                           const bool* AIsNullPtr,
                                                           const TVariableFieldInfo* AFieldInfo) {
  EnsureWords();
  auto w = std::make_shared<TDateTimeVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineBooleanVariable(const std::string& AVarName,
                                                          const bool* AValue,
                                                          const bool* AIsNullPtr,
                                                          const TVariableFieldInfo* AFieldInfo) {
  EnsureWords();
  auto w = std::make_shared<TBooleanVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineFloatVariable(const std::string& AVarName,
                                                        const double* AValue,
                                                        const bool* AIsNullPtr,
                                                        const TVariableFieldInfo* AFieldInfo) {
  EnsureWords();
  auto w = std::make_shared<TFloatVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineStringVariable(const std::string& AVarName,
                                                         const char* const* AValue,
                                                         const bool* AIsNullPtr,
                                                         const TVariableFieldInfo* AFieldInfo) {
  EnsureWords();
  auto w = std::make_shared<TStringVariable>(AVarName, AValue, AIsNullPtr, AFieldInfo);
  FWordsList.Add(w);
  return w.get();
}

TExprWord* TCustomExpressionParser::DefineFunction(const std::string& AFunctName,
                                                   const std::string& AShortName,
                                                   const std::string& ADescription,
                                                   const std::string& ATypeSpec,
                                                   int AMinFunctionArg, TExpressionType AResultType,
                                                   TExprFunc AFuncAddress) {
  // The minimum argument count and the type spec become the rules that CheckArguments checks calls
  // against.
  EnsureWords();
  auto w = std::make_shared<TFunction>(AFunctName, AShortName, ATypeSpec, AMinFunctionArg,
                                       AResultType, AFuncAddress, ADescription);
  FWordsList.Add(w);
  return w.get();
}

// ---- compiling ----------------------------------------------------------------

int TCustomExpressionParser::AddExpression(std::string_view AnExpression) {
  EnsureWords();
  // One expression at a time: whatever was compiled before goes, with the
  // constants only it referred to.
  FSteps.clear();
  // The old tree goes before the constants, because its nodes point at them.
  FChain.clear();
  FRoot.reset();
  FConstantsList.clear();
  // No error position yet; a later failure sets it through NoteErrorAt.
  FErrorAt = -1;
  FErrorPosition = 0;
  std::string_view text = TrimText(AnExpression);
  // Blank or all-space text compiles nothing and returns -1 without raising.
  if (text.empty()) return -1;
  try {
    TExprCollection tokens;
    Tokenize(text, tokens);
    CheckTokens(tokens);
    std::unique_ptr<TExpressionRec> root = BuildTree(tokens, 0, tokens.Count() - 1, 0);
    if (!root) RaiseParserError(SExprOperatorMissing);
    ResolveNode(root.get(), 0);
    // Resolution is done; clearing the position keeps later failures from pointing at the last
    // resolved node.
    NoteErrorAt(-1);
    LinkValuePointers(root.get());
    if (FOptimize) OptimizeTree(root);
    // The result buffer starts at position 0, so the root's routine is the first writer and
    // rewinds it on each run.
    FExpResult.Pos = 0;
    std::vector<TChainStep> steps;
    LinkChain(root.get(), &FExpResult, steps);
    std::vector<TExpressionRec*> chain;
    // Guard steps have no node; only real nodes are linked through Next, in the order they run.
    for (const TChainStep& step : steps)
      if (step.Node) {
        if (!chain.empty()) chain.back()->Next = step.Node;
        chain.push_back(step.Node);
      }
    // The compiled state is replaced only after every stage has succeeded; on failure nothing
    // half-built stays behind.
    FRoot = std::move(root);
    FSteps = std::move(steps);
    FChain = std::move(chain);
  } catch (...) {
    FSteps.clear();
    FChain.clear();
    FRoot.reset();
    if (FErrorAt >= 0 && static_cast<size_t>(FErrorAt) < text.size())
      FErrorPosition = static_cast<int32_t>(text.data() - AnExpression.data() + FErrorAt + 1);
    throw;
  }
  return 0;
}

void TCustomExpressionParser::Evaluate(std::string_view AnExpression) {
  if (AnExpression.empty()) return;
  // Compilation errors propagate as exceptions; only blank text skips the run.
  if (AddExpression(AnExpression) == 0) Run();
}

// Executes the last compiled steps, leaving the result in FExpResult; after ClearExpressions there
// is nothing to run.
void TCustomExpressionParser::Run() { RunChain(FSteps); }

void TCustomExpressionParser::ClearExpressions() {
  FSteps.clear();
  FChain.clear();
  FRoot.reset();
}

void TCustomExpressionParser::Tokenize(std::string_view Text, TExprCollection& Tokens) {
  const size_t n = Text.size();
  size_t pos = 0;
  while (pos < n) {
    while (pos + 1 < n && Text[pos] == ' ') ++pos;
    bool isConstant = false;
    size_t end = ScanWord(Text, pos, isConstant);
    if (end <= pos) end = pos + 1;  // every scan consumes at least one character
    if (end > n) end = n;
    // The word is trimmed, and its position is that of its first non-blank byte, for use in error
    // reports.
    std::string_view word = TrimText(Text.substr(pos, end - pos));
    const int32_t wordPos = static_cast<int32_t>(word.empty() ? pos : word.data() - Text.data());
    pos = end;
    // Errors about this word, including an unknown name, point at it.
    NoteErrorAt(wordPos);
    if (isConstant) {
      // The constant is owned by FConstantsList; the token holds only a raw pointer to it.
      std::shared_ptr<TExprWord> constant = ConstantFromText(word);
      Tokens.Add(constant.get(), std::string(), wordPos);
      FConstantsList.push_back(std::move(constant));
      continue;
    }
    if (word.empty()) continue;
    int index;
    if (!FWordsList.Search(word, index)) {
      // An unknown name gets one chance to be defined by HandleUnknownVariable before the search
      // is repeated and an error is raised.
      HandleUnknownVariable(std::string(word));
      if (!FWordsList.Search(word, index))
        RaiseParserError(Format(SExprUnknownVariable, {std::string(word)}));
    }
    TExprWord* found = FWordsList.Items(index);
    if (!found->IsFunction()) {
      // A variable named like a function's short name ("UPPER") still leaves
      // the function to a call with brackets.
      size_t next = pos;
      while (next < n && Text[next] == ' ') ++next;
      int fn;
      if (next < n && Text[next] == '(' && FWordsList.SearchShortName(word, fn) &&
          FWordsList.Items(fn)->IsFunction())
        found = FWordsList.Items(fn);
    }
    // The written text is stored only when it differs from the word's own name; BuildTree and
    // ResolveNode use it to look up the name as written.
    Tokens.Add(found, SameTextAscii(found->Name(), word) ? std::string() : std::string(word),
               wordPos);
  }
  NoteErrorAt(-1);
}

size_t TCustomExpressionParser::ScanWord(std::string_view Text, size_t Pos,
                                         bool& IsConstant) const {
  const size_t n = Text.size();
  // Reading past the end yields a NUL, so the look-ahead checks below need no separate bound
  // tests.
  auto at = [&](size_t i) -> char { return i < n ? Text[i] : '\0'; };
  auto scanName = [&](size_t i) {
    while (i < n && IsNameChar(Text[i])) ++i;
    return i;
  };
  // Digits, an optional fraction after FDecimalSeparator and an optional exponent with a
  // lower-case 'e' and optional sign form one constant. ConstantFromText decides later whether
  // that text is valid.
  auto scanNumber = [&](size_t i, bool hex) {
    IsConstant = true;
    while (i < n && (IsDigit(Text[i]) || (hex && IsHexDigit(Text[i])))) ++i;
    if (at(i) == FDecimalSeparator) {
      ++i;
      while (i < n && IsDigit(Text[i])) ++i;
    }
    if (at(i) == 'e') {
      ++i;
      if (at(i) == '+' || at(i) == '-') ++i;
      while (i < n && IsDigit(Text[i])) ++i;
    }
    return i;
  };

  IsConstant = false;
  if (Pos >= n) return n;
  const char c = Text[Pos];
  if (c == FHexChar) {
    // FHexChar starts a hex number only when a hex digit follows it; otherwise it is scanned as
    // part of a name.
    if (IsHexDigit(at(Pos + 1))) return scanNumber(Pos + 1, true);
    return scanName(Pos + 1);
  }
  if (c == FDecimalSeparator || IsDigit(c)) return scanNumber(Pos, false);
  if (c == '\'' || c == '"') {
    IsConstant = true;
    size_t i = Pos + 1;
    while (i < n) {
      if (Text[i] == c) {
        // A doubled quote inside a string is part of the string; an unterminated string runs to
        // the end of the text.
        if (at(i + 1) == c) {
          i += 2;
          continue;
        }
        return i + 1;
      }
      ++i;
    }
    return n;
  }
  if (IsLetter(c) || c == '_') return scanName(Pos);
  switch (c) {
    case '<':
    case '>':
    case '=': {
      char d = at(Pos + 1);
      // "<", ">" and "=" join any following "<", "=" or ">" into one token, such as "<=" or "<>";
      // the word list decides whether that token exists.
      return (d == '<' || d == '=' || d == '>') ? Pos + 2 : Pos + 1;
    }
    case '!':
    case ':':
      return at(Pos + 1) == '=' ? Pos + 2 : Pos + 1;
    case '&':
    case '|':
      return at(Pos + 1) == c ? Pos + 2 : Pos + 1;
    case '+':
    case '-': {
      // "++" and "--" are one token only if the word list defines them. Otherwise "A--B" scans as
      // "A", "-", "-", "B", and CheckTokens folds the signs.
      if (at(Pos + 1) == c) {
        int index;
        if (FWordsList.Search(std::string(2, c), index)) return Pos + 2;
      }
      return Pos + 1;
    }
    default:
      return Pos + 1;
  }
}

std::shared_ptr<TExprWord> TCustomExpressionParser::ConstantFromText(std::string_view Text) {
  std::string text(Text);
  if (!text.empty() && text[0] == FHexChar) {
    // Hexadecimal: up to 16 digits, read as the bits of a 64-bit integer.
    std::string_view digits = std::string_view(text).substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    uint64_t value = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || digits.size() > 16 || r.ec != std::errc() ||
        r.ptr != digits.data() + digits.size())
      RaiseParserError(Format(SExprInvalidInteger, {"$" + text.substr(1)}));
    // The 64 bits are reread as signed and rewritten in decimal, then handled like any integer.
    // Sixteen F digits give -1, which fits 32 bits and becomes an integer constant.
    text = std::to_string(static_cast<int64_t>(value));
  }
  // Quoted text keeps its quotes and is handed whole to TStringConstant.
  if (!text.empty() && (text[0] == '\'' || text[0] == '"'))
    return std::make_shared<TStringConstant>(text);
  size_t sep = text.find(FDecimalSeparator);
  if (sep == std::string::npos) {
    int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto r = std::from_chars(first, last, value);
    // An empty or partly numeric text fails, and so does a value beyond 64 bits, because
    // from_chars then reports out of range.
    if (text.empty() || r.ec != std::errc() || r.ptr != last)
      RaiseParserError(Format(SExprInvalidInteger, {text}));
    // The narrowest type that holds the value is used: 100 becomes an integer constant, 3000000000
    // a large integer.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
      return std::make_shared<TIntegerConstant>(static_cast<int32_t>(value));
    return std::make_shared<TLargeIntConstant>(value);
  }
  std::string number = text;
  // from_chars always expects '.', so the configured separator is replaced in a copy; the original
  // text is kept for the error message and the constant.
  number[sep] = '.';
  double value = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), value,
                           std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size())
    RaiseParserError(Format(SExprInvalidFloat, {text}));
  return TFloatConstant::CreateAsDouble(text, value);
}

void TCustomExpressionParser::CheckTokens(TExprCollection& Tokens) {
  // The collection's own checks raise through the parser, so they carry the error position too.
  Tokens.Check([this](const std::string& msg) { RaiseParserError(msg); });
  // Refuse deep bracket nesting before the tree stages recurse into it.
  int nesting = 0;
  for (int i = 0; i < Tokens.Count(); ++i) {
    NoteErrorAt(Tokens.Pos(i));
    // Only the bracket count is measured here; BuildTree and ResolveNode still check their
    // recursion depth separately.
    if (IsLeftBracket(Tokens.Items(i)) && ++nesting > MaxTreeDepth) RaiseParserError(SExprTooDeep);
    if (IsRightBracket(Tokens.Items(i))) --nesting;
  }
  for (int i = 0; i < Tokens.Count(); ++i) {
    TExprWord* w = Tokens.Items(i);
    // A run of signs where an operand is expected becomes one unary minus
    // (odd number of "-") or keeps its first sign.
    if (IsSignWord(w)) {
      // A sign is in operand position at the start, after a comma or "(", or after a binary
      // operator. In "5 - - 2" the second "-" follows the binary "-", so it is folded.
      bool operandPos = i == 0;
      if (!operandPos) {
        TExprWord* prev = Tokens.Items(i - 1);
        operandPos = IsComma(prev) || IsLeftBracket(prev) ||
                     (prev->IsOperator() && prev->MaxFunctionArg() == 2);
      }
      if (operandPos) {
        bool negative = w->Name() == "-";
        int j = i + 1;
        // The run continues only while the sign before it is taken as a binary operator. Each
        // further "-" flips the sign, and the extra signs are deleted.
        while (j < Tokens.Count() && IsSignWord(Tokens.Items(j)) &&
               Tokens.Items(j - 1)->IsOperator() && Tokens.Items(j - 1)->MaxFunctionArg() == 2) {
          if (Tokens.Items(j)->Name() == "-") negative = !negative;
          ++j;
        }
        for (int k = j - 1; k > i; --k) Tokens.Delete(k);
        if (negative) {
          int index;
          // A negative run becomes the single unary word "-@"; if the list has no such word, the
          // first sign stays.
          if (FWordsList.Search("-@", index)) Tokens.SetItem(i, FWordsList.Items(index));
        }
        w = Tokens.Items(i);
      }
    }
    TExprWord* next = i + 1 < Tokens.Count() ? Tokens.Items(i + 1) : nullptr;
    // Errors about a pair point at its second token.
    NoteErrorAt(Tokens.Pos(next ? i + 1 : i));
    // Two variables side by side, such as "A B", have no operator between them.
    if (next && w->IsVariable() && next->IsVariable())
      RaiseParserError(Format(SExprMissingOperatorBetween, {w->Name(), next->Name()}));
    if (IsLeftBracket(w) && !next) {
      NoteErrorAt(Tokens.Pos(i));
      RaiseParserError(SExprMissingClosingBracket);
    }
    // ")(" and ") X" lack an operator after the bracket; "X (" with a variable X lacks one before
    // it.
    if (next && IsRightBracket(w) && IsLeftBracket(next))
      RaiseParserError(SExprMissingOperatorBrackets);
    if (next && IsRightBracket(w) && next->IsVariable())
      RaiseParserError(SExprMissingOperatorAfterBracket);
    if (i > 0 && IsLeftBracket(w) && Tokens.Items(i - 1)->IsVariable()) {
      NoteErrorAt(Tokens.Pos(i));
      RaiseParserError(SExprMissingOperatorBeforeBracket);
    }
  }
  NoteErrorAt(-1);
}

std::unique_ptr<TExpressionRec> TCustomExpressionParser::NodeFor(TExprWord* Word) {
  std::unique_ptr<TExpressionRec> rec = MakeRec();
  rec->ExprWord = Word;
  // The routine may be null; LinkChain then lets the node's arguments write into the parent's
  // destination.
  rec->Oper = Word->ExprFunc();
  return rec;
}

std::unique_ptr<TExpressionRec> TCustomExpressionParser::BuildTree(const TExprCollection& Tokens,
                                                                   int Start, int End, int Depth) {
  if (Start >= 0 && Start < Tokens.Count()) NoteErrorAt(Tokens.Pos(Start));
  // Depth grows by one per recursion, so nesting beyond MaxTreeDepth is refused before the stack
  // runs out.
  if (Depth > MaxTreeDepth) RaiseParserError(SExprTooDeep);
  for (int i = Start; i < End; ++i)
    if (IsLeftBracket(Tokens.Items(i)) && IsRightBracket(Tokens.Items(i + 1)) &&
        !(i > 0 && Tokens.Items(i - 1)->IsFunction())) {
      NoteErrorAt(Tokens.Pos(i));
      RaiseParserError(SExprEmptyParentheses);
    }

  // Strip brackets that enclose the whole range.
  int lead = 0, trail = 0;
  while (Start + lead <= End && IsLeftBracket(Tokens.Items(Start + lead))) ++lead;
  while (End - trail >= Start && IsRightBracket(Tokens.Items(End - trail))) ++trail;
  // Outer brackets are stripped only if they enclose the whole range. In "(A)+(B)" the depth drops
  // to 0 after "A", so minDepth is 0 and nothing is stripped; "((A))" loses both pairs.
  int k = std::min({lead, trail, (End - Start + 1) / 2});
  if (k > 0) {
    int depth = k, minDepth = k;
    for (int i = Start + k; i <= End - k; ++i) {
      if (IsLeftBracket(Tokens.Items(i))) ++depth;
      else if (IsRightBracket(Tokens.Items(i))) minDepth = std::min(minDepth, --depth);
    }
    if (minDepth > 0) {
      Start += minDepth;
      End -= minDepth;
    }
  }
  if (Start > End) return nullptr;

  // A single token becomes a leaf; a lone bracket or comma has no operand to be.
  if (Start == End) {
    TExprWord* w = Tokens.Items(Start);
    NoteErrorAt(Tokens.Pos(Start));
    if (IsComma(w) || IsLeftBracket(w) || IsRightBracket(w)) RaiseParserError(SExprOperatorMissing);
    std::unique_ptr<TExpressionRec> node = NodeFor(w);
    node->WrittenName = Tokens.Written(Start);
    node->TextPos = Tokens.Pos(Start);
    return node;
  }

  // The loosest-binding operator outside brackets becomes the root; among
  // equal binding numbers the rightmost, so that equal levels group from the
  // left.
  int best = -1, bestPrec = std::numeric_limits<int>::min(), depth = 0;
  for (int i = Start; i <= End; ++i) {
    TExprWord* w = Tokens.Items(i);
    if (IsLeftBracket(w)) ++depth;
    else if (IsRightBracket(w)) --depth;
    else if (depth == 0 && w->IsOperator() && w->OperPrec() >= bestPrec) {
      best = i;
      bestPrec = w->OperPrec();
    }
  }
  if (best >= 0) {
    std::unique_ptr<TExpressionRec> node = NodeFor(Tokens.Items(best));
    node->TextPos = Tokens.Pos(best);
    NoteErrorAt(node->TextPos);
    // An operator at the end of its range has no right operand.
    if (best == End) RaiseParserError(SExprOperatorMissing);
    int argc = 0;
    // An operator at the start, such as "-@" or NOT, gets only a right operand, in slot 0.
    if (best > Start) {
      std::unique_ptr<TExpressionRec> left = BuildTree(Tokens, Start, best - 1, Depth + 1);
      NoteErrorAt(node->TextPos);
      if (!left) RaiseParserError(SExprOperatorMissing);
      node->ArgList[argc++] = std::move(left);
    }
    std::unique_ptr<TExpressionRec> right = BuildTree(Tokens, best + 1, End, Depth + 1);
    NoteErrorAt(node->TextPos);
    if (!right) RaiseParserError(SExprOperatorMissing);
    node->ArgList[argc++] = std::move(right);
    return node;
  }

  TExprWord* first = Tokens.Items(Start);
  NoteErrorAt(Tokens.Pos(Start));
  // Without a top-level operator, the range must be a call: a function word followed by "(".
  if (!first->IsFunction() || !IsLeftBracket(Tokens.Items(Start + 1)))
    RaiseParserError(SExprOperatorMissing);
  std::unique_ptr<TExpressionRec> node = NodeFor(first);
  node->TextPos = Tokens.Pos(Start);
  // Marks the node as written with brackets, which CheckArguments requires for functions and
  // refuses for other words.
  node->WantsFunction = true;
  int argc = 0;
  bool hadComma = false;
  int argStart = Start + 2;
  int level = 1;
  int i = Start + 2;
  auto addArgument = [&](int from, int to) {
    std::unique_ptr<TExpressionRec> arg = BuildTree(Tokens, from, to, Depth + 1);
    NoteErrorAt(node->TextPos);
    if (!arg) {
      // Only "F()" may be empty; "F(A,,B)" lacks an argument.
      if (hadComma) RaiseParserError(SExprOperatorMissing);
      return;
    }
    if (argc >= MaxArg) RaiseParserError(SExprTooManyArguments);
    node->ArgList[argc++] = std::move(arg);
  };
  // Commas split arguments only at bracket level 1, so "F(G(A, B), C)" gets two arguments.
  for (; i <= End; ++i) {
    TExprWord* w = Tokens.Items(i);
    if (IsLeftBracket(w)) {
      ++level;
    } else if (IsRightBracket(w)) {
      if (--level == 0) break;
    } else if (IsComma(w) && level == 1) {
      hadComma = true;
      addArgument(argStart, i - 1);
      argStart = i + 1;
    }
  }
  NoteErrorAt(node->TextPos);
  // The closing bracket must be the last token of the range, so "F(A) B" is refused.
  if (level != 0 || i != End) RaiseParserError(SExprOperatorMissing);
  addArgument(argStart, i - 1);
  return node;
}

// ---- resolving ------------------------------------------------------------------

bool TCustomExpressionParser::IsMixedStringWord(const TExprWord* Word) const {
  // The mixed concatenations are recognised by their routine, whatever their names.
  return Word->ExprFunc() == FuncMixedPlus || Word->ExprFunc() == FuncMixedMinus;
}

// 0: the word fits; 1 too few arguments; 2 a type differs; 3 too many
// arguments; 4 brackets where none belong, or none where they do.
int TCustomExpressionParser::CheckArguments(TExpressionRec* Node, int Depth) {
  TExprWord* w = Node->ExprWord;
  NoteErrorAt(Node->TextPos);
  if (!w->IsFunction() && !w->IsVariable()) RaiseParserError(SExprOperatorMissing);
  // Functions that are not operators must be called with brackets, and nothing else may be. A
  // mismatch gives 4.
  if ((w->IsFunction() && !w->IsOperator()) != Node->WantsFunction) return 4;
  const std::string argTypes = w->TypeSpec();
  const int maxArg = w->MaxFunctionArg();
  int count = 0;
  for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i) {
    if (i < maxArg) {
      // Each child is resolved before its type is compared. A child that is already resolved
      // returns at once, so trying several overloads does not repeat its work.
      ResolveNode(Node->ArgList[i].get(), Depth + 1);
      // Argument i is checked against the i-th letter of the word's type spec.
      if (Node->ArgList[i]->ExprWord->ResultType() != ExprCharToExprType(argTypes[static_cast<size_t>(i)]))
        return 2;
    }
    ++count;
  }
  // Every argument is counted, including those beyond maxArg, so too many arguments is reported as
  // 3.
  if (count < w->MinFunctionArg()) return 1;
  if (count > maxArg) return 3;
  return 0;
}

void TCustomExpressionParser::ResolveNode(TExpressionRec* Node, int Depth) {
  if (Node->Resolved) return;
  NoteErrorAt(Node->TextPos);
  if (Depth > MaxTreeDepth) RaiseParserError(SExprTooDeep);
  bool triedVariable = false;
  for (;;) {
    int state = CheckArguments(Node, Depth);
    if (state == 0) break;
    // The next overload of the same name, stepping on from the current word.
    TExprWord* w = Node->ExprWord;
    // Overloads are tried by stepping to the next list entry while it has the same name; the first
    // one that fits wins.
    int index = FWordsList.IndexOf(w);
    if (index >= 0 && index + 1 < FWordsList.Count() &&
        SameTextAscii(FWordsList.Items(index + 1)->Name(), w->Name())) {
      Node->ExprWord = FWordsList.Items(index + 1);
      Node->Oper = Node->ExprWord->ExprFunc();
      continue;
    }
    // A name written without brackets may be a variable hidden behind a
    // function of the same name.
    if (!triedVariable && !Node->WantsFunction && !w->IsOperator()) {
      triedVariable = true;
      // The name as written: a short name ("UPPER") may be a field's name.
      const std::string name = Node->WrittenName.empty() ? w->Name() : Node->WrittenName;
      NoteErrorAt(Node->TextPos);
      HandleUnknownVariable(name);
      int first;
      if (FWordsList.SearchName(name, first)) {
        int variable = -1, lastFunction = -1;
        // Scans every entry of that name, noting the first variable and the last function.
        for (int i = first; i < FWordsList.Count() && SameTextAscii(FWordsList.Items(i)->Name(), name); ++i) {
          if (FWordsList.Items(i)->IsFunction()) lastFunction = i;
          else if (variable < 0) variable = i;
        }
        if (variable >= 0) {
          // Keep the functions first, so the name still finds them.
          if (lastFunction > variable) {
            // The variable is moved behind the functions of its name, so name searches still find
            // a function first while this node uses the variable.
            FWordsList.Move(variable, lastFunction);
            variable = lastFunction;
          }
          Node->ExprWord = FWordsList.Items(variable);
          Node->Oper = Node->ExprWord->ExprFunc();
          continue;
        }
      }
    }
    NoteErrorAt(Node->TextPos);
    // The message reflects the last overload tried, not the closest one.
    RaiseParserError(state == 1   ? SExprTooFewArguments
                     : state == 2 ? SExprTypeMismatch
                     : state == 3 ? SExprTooManyArguments
                                  : SExprNoFunction);
  }
  NoteErrorAt(Node->TextPos);
  // Mixed string words are refused only after resolution, because only then is it known which
  // overload was chosen.
  if (IsMixedStringWord(Node->ExprWord) && !MixedStringOperandsAllowed())
    RaiseParserError(SExprTypeMismatch);
  Node->Resolved = true;
}

// ---- folding and linking ----------------------------------------------------------

void TCustomExpressionParser::LinkValueNode(TExpressionRec* Node) {
  TExprWord* w = Node->ExprWord;
  // For a variable these pointers reach the caller's storage passed to the Define routines, so
  // each run reads the current values.
  Node->ValuePtr = w->AsPointer();
  Node->FixedLenPtr = w->LenAsPointer();
  Node->IsNullPtr = w->IsNullPtr();
}

void TCustomExpressionParser::LinkValuePointers(TExpressionRec* Node) {
  // Children are linked first. A node that is not a variable reports null through its own IsNull,
  // which RunChain clears before each call.
  for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i) LinkValuePointers(Node->ArgList[i].get());
  if (Node->ExprWord->IsVariable()) LinkValueNode(Node);
  else Node->IsNullPtr = &Node->IsNull;
}

bool TCustomExpressionParser::CanVaryTree(const TExpressionRec* Node) {
  // A subtree is constant only if no word in it, down to the argument slots each word accepts, can
  // vary.
  if (Node->ExprWord->CanVary()) return true;
  const int maxArg = Node->ExprWord->MaxFunctionArg();
  for (int i = 0; i < maxArg && i < MaxArg && Node->ArgList[i]; ++i)
    if (CanVaryTree(Node->ArgList[i].get())) return true;
  return false;
}

void TCustomExpressionParser::OptimizeTree(std::unique_ptr<TExpressionRec>& Node) { FoldTree(Node); }

void TCustomExpressionParser::FoldTree(std::unique_ptr<TExpressionRec>& Node) {
  if (!Node) return;
  // Only the largest constant subtrees are folded; a varying node keeps its own routine and folds
  // only its constant children.
  if (CanVaryTree(Node.get())) {
    const int maxArg = Node->ExprWord->MaxFunctionArg();
    for (int i = 0; i < maxArg && i < MaxArg && Node->ArgList[i]; ++i) FoldTree(Node->ArgList[i]);
  } else if (!Node->ExprWord->IsVariable()) {
    FoldNode(Node);
  }
}

void TCustomExpressionParser::FoldNode(std::unique_ptr<TExpressionRec>& Node) {
  // Every fold writes from the start of the result buffer; otherwise a
  // second folded string would follow the first one and read back as it.
  FExpResult.Pos = 0;
  std::vector<TChainStep> chain;
  // The subtree is linked and run on its own, into the parser's result buffer.
  LinkChain(Node.get(), &FExpResult, chain);
  try {
    // A math error leaves the subtree unfolded; LinkChain in AddExpression links it again, so the
    // error arises only if that step actually runs.
    RunChain(chain);
  } catch (const EMathError&) {
    // Left to be evaluated with the rest (linking again replaces what was
    // linked here): the error then arises only where the value is needed,
    // not in an IIF branch that is never taken.
    return;
  }
  const uint8_t* result = FExpResult.Data.data();
  std::shared_ptr<TExprWord> constant;
  // The last step is the subtree's root, so its word gives the type of the bytes just written.
  switch (chain.back().Node->ExprWord->ResultType()) {
    case etInteger: {
      int32_t v;
      std::memcpy(&v, result, sizeof v);
      constant = std::make_shared<TIntegerConstant>(v);
      break;
    }
    case etString: {
      const char* p = reinterpret_cast<const char*>(result);
      // A string runs up to the first NUL, and never beyond the buffer's size.
      constant = TStringConstant::CreateRaw(std::string(p, strnlen(p, FExpResult.Data.size())));
      break;
    }
    case etBoolean:
      constant = std::make_shared<TBooleanConstant>("", result[0] != 0);
      break;
    case etLargeInt: {
      int64_t v;
      std::memcpy(&v, result, sizeof v);
      constant = std::make_shared<TLargeIntConstant>("", v);
      break;
    }
    case etFloat: {
      double v;
      std::memcpy(&v, result, sizeof v);
      constant = TFloatConstant::CreateAsDouble("", v);
      break;
    }
    case etDateTime: {
      double v;
      std::memcpy(&v, result, sizeof v);
      constant = std::make_shared<TDateTimeConstant>("", v);
      break;
    }
    default:
      return;  // nothing a constant could hold: keep the subtree
  }
  std::unique_ptr<TExpressionRec> folded = MakeRec();
  folded->ExprWord = constant.get();
  folded->Oper = constant->ExprFunc();
  folded->Resolved = true;
  LinkValueNode(folded.get());
  // The new leaf points at the constant, which FConstantsList owns, and the old subtree is freed
  // when Node is replaced.
  FConstantsList.push_back(std::move(constant));
  Node = std::move(folded);
}

void TCustomExpressionParser::LinkChain(TExpressionRec* Node, TExprBuffer* Dest,
                                        std::vector<TChainStep>& Steps) {
  if (Node->Oper) {
    // The first node to write into a destination rewinds it at each run; the
    // position moves on by one byte here only to mark it as taken.
    Node->ResetDest = Dest->Pos == 0;
    Dest->Pos += 1;
    // A conditional evaluates only the branch its condition picks, so that
    // IIF(N = 0, 0, 100 / N) never divides by zero.
    const bool conditional = IsConditionalRoutine(Node->Oper);
    for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i) {
      // Argument types are recorded for routines such as AppendMixedOperand that switch on them.
      Node->ArgsType[i] = Node->ArgList[i]->ExprWord->ResultType();
      Node->Args[i] = std::make_unique<TExprBuffer>();
      // For a conditional, a guard step is placed before the steps of argument 1 and of argument
      // 2. Argument 0 is linked first, so its buffer holds the condition when the guard reads it.
      const bool guarded = conditional && (i == 1 || i == 2);
      const size_t guardAt = Steps.size();
      if (guarded) Steps.push_back({nullptr, Node->Args[0].get(), i == 1, 0});
      LinkChain(Node->ArgList[i].get(), Node->Args[i].get(), Steps);
      // Skip is the number of steps the branch took. For IIF(C, X, Y) the list is C, guard(true,
      // |X|), X, guard(false, |Y|), Y, IIF.
      if (guarded) Steps[guardAt].Skip = static_cast<int32_t>(Steps.size() - guardAt - 1);
    }
    // Res writes into the parent's destination, or into the parser's result for the root.
    Node->Res = std::make_unique<TDynamicType>(Dest);
  } else {
    // A node without a routine passes its own destination to its arguments, so with the "SS" "+"
    // both strings are written one after the other into the same buffer.
    for (int i = 0; i < MaxArg && Node->ArgList[i]; ++i)
      LinkChain(Node->ArgList[i].get(), Dest, Steps);
  }
  Node->Next = nullptr;
  // Each node's step follows the steps of its arguments, so operands are always computed before
  // the node that uses them.
  Steps.push_back({Node, nullptr, false, 0});
}

void TCustomExpressionParser::RunChain(const std::vector<TChainStep>& Steps) {
  const size_t n = Steps.size();
  for (size_t i = 0; i < n; ++i) {
    const TChainStep& step = Steps[i];
    TExpressionRec* node = step.Node;
    if (!node) {
      // A guard skips its branch when the condition's first byte, read as a boolean, differs from
      // the value it expects.
      if ((step.Guard->Data[0] != 0) != step.When) i += static_cast<size_t>(step.Skip);
      continue;
    }
    // Steps without a routine have nothing to compute; their values are read through the pointers
    // set by LinkValueNode.
    if (!node->Oper) continue;
    if (node->ResetDest) node->Res->Rewind();
    node->IsNull = false;
    node->Oper(node);
  }
}

// ---- results and descriptions -------------------------------------------------------

bool TCustomExpressionParser::ResultIsNull() const {
  if (FChain.empty()) return false;
  // For a variable root this is the variable's own null flag; otherwise the root's IsNull.
  const bool* p = FChain.back()->IsNullPtr;
  return p != nullptr && *p;
}

int32_t TCustomExpressionParser::ResultAsInteger() const {
  int32_t v;
  // The result is the first bytes of FExpResult; it has meaning only after Run, and only when read
  // as the type GetResultType reports.
  std::memcpy(&v, FExpResult.Data.data(), sizeof v);
  return v;
}

int64_t TCustomExpressionParser::ResultAsLargeInt() const {
  int64_t v;
  std::memcpy(&v, FExpResult.Data.data(), sizeof v);
  return v;
}

double TCustomExpressionParser::ResultAsFloat() const {
  double v;
  std::memcpy(&v, FExpResult.Data.data(), sizeof v);
  return v;
}

bool TCustomExpressionParser::ResultAsBoolean() const { return FExpResult.Data[0] != 0; }

std::string TCustomExpressionParser::ResultAsString() const {
  const char* p = reinterpret_cast<const char*>(FExpResult.Data.data());
  // The text runs to the first NUL, bounded by the buffer's size.
  return std::string(p, strnlen(p, FExpResult.Data.size()));
}

std::string TCustomExpressionParser::GetFunctionDescription(std::string_view AFunction) {
  EnsureWords();
  // Anything from "(" onward is ignored, so "UPPER(X)" looks up "UPPER"; an unknown name gives an
  // empty description.
  std::string_view name = AFunction.substr(0, AFunction.find('('));
  int index;
  if (!FWordsList.Search(TrimText(name), index)) return std::string();
  return FWordsList.Items(index)->Description();
}

void TCustomExpressionParser::GetFunctionNames(std::vector<std::string>& AList) {
  EnsureWords();
  for (int i = 0; i < FWordsList.Count(); ++i) {
    TExprWord* w = FWordsList.Items(i);
    // Only words with a description are listed.
    if (w->Description().empty()) continue;
    std::string entry = w->Name();
    if (w->MaxFunctionArg() > 0)
      entry += "(" + std::string(static_cast<size_t>(std::max(1, w->MaxFunctionArg() - 1)), FArgSeparator) + ")";
    AList.push_back(entry);
  }
}

}  // namespace quire
