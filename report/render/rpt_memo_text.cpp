/*
 * Turns a memo's text into a list of parts once per report run, then prints those parts for each
 * record. Compile scans the text for bracketed parts and merges neighbouring literal text. It
 * resolves whole field references against the report's datasets and compiles every other part into
 * an expression parser. That parser's variables point into slots owned by the part. Evaluate must
 * follow Compile: it refreshes each expression's slots from the datasets' current records and the
 * page context, runs the parsers and formats each part. The query methods read the compiled parts,
 * so they only report on the text after Compile.
 */
#include "report/render/rpt_memo_text.h"

#include <cctype>
#include <cstring>
#include <deque>

#include "engine/expr/expr_general_parser.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "report/rpt_names.h"

namespace quire {

namespace {

enum TPartKind : uint8_t { pkLiteral, pkField, pkSystem, pkExpression };
enum TSystemVar : uint8_t { svPage, svTotalPages, svLine, svDate, svTime };

// True when no byte has its high bit set, so the text reads the same in every code page and needs
// no conversion.
bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// name."field" spanning the whole text.
bool ParseFieldReference(const std::string& Text, std::string& DataSet, std::string& Field) {
  // Only a reference that spans the whole text qualifies: rptDBDataset1."NAME" gives dataset
  // rptDBDataset1 and field NAME, while UPPER(ds."X") fails because the text before the dot holds
  // '(' and is left to the expression path.
  size_t dot = Text.find(".\"");
  // Needs the dot, the opening quote, at least one more character and a quote at the very end; the
  // field is everything between the first ." and that final quote.
  if (dot == std::string::npos || Text.size() < dot + 3 || Text.back() != '"') return false;
  DataSet = Trim(std::string_view(Text).substr(0, dot));
  Field = Text.substr(dot + 2, Text.size() - dot - 3);
  if (DataSet.empty() || Field.empty() || Field.find('"') != std::string::npos) return false;
  for (char c : DataSet)
    if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '[' || c == ']') return false;
  return true;
}

// The names with and without '#' map to the same variable; Date and Time exist only in the bare
// form.
bool FindSystemVar(const std::string& Name, TSystemVar& Var) {
  static const std::pair<const char*, TSystemVar> names[] = {
      {"Page", svPage}, {"Page#", svPage}, {"TotalPages", svTotalPages}, {"TotalPages#", svTotalPages},
      {"Line", svLine}, {"Line#", svLine}, {"Date", svDate},             {"Time", svTime}};
  for (const auto& [n, v] : names)
    if (RptSameText(Name, n)) {
      Var = v;
      return true;
    }
  return false;
}

// Field of a dataset by name, ASCII case ignored: the dataset's own
// spelling, or empty.
std::string DataSetFieldName(const TRptDataSet& DataSet, const std::string& Name) {
  for (const std::string& n : DataSet.FieldNames())
    if (RptSameText(n, Name)) return n;
  return std::string();
}

// With a format, Plain still serves as the fallback when the format does not suit the value.
std::string FormatTypedValue(const TVariant& Value, const TRptDisplayFormat& Format, const std::string& Plain) {
  return Format.Kind == fkNone ? Plain : ApplyDisplayFormat(Value, Format, Plain);
}

}  // namespace

// Code page 0 means the process's ANSI code page; ASCII-only text and code page 65001 pass through
// unchanged, and everything else goes through ToUtf8.
std::string DataTextToUtf8(const std::string& Text, int CodePage) {
  if (CodePage == 0) CodePage = AnsiCodePage();
  if (IsAscii(Text) || CodePage == 65001) return Text;
  return ToUtf8(CodePage, Text);
}

// A field an expression reads, refreshed before each run.
struct TExprSlot {
  // For field slots, the dataset and the field in the dataset's own spelling; system slots leave
  // them unset.
  TRptDataSet* DataSet = nullptr;
  std::string Field;
  TRptFieldType Type = fftString;
  // Holds both numeric and date-time fields, the latter as days in a double.
  double Number = 0;
  bool Flag = false;
  bool IsNull = false;
  std::string Text;
  // The parser reads strings through this pointer, so it must point into Text again whenever Text
  // is assigned.
  const char* TextPtr = "";
  // Integer, System and IsSystem serve the Page, TotalPages and Line variables that expressions
  // use by bare name.
  int32_t Integer = 0;
  TSystemVar System = svPage;
  bool IsSystem = false;
};

// One compiled piece of the memo, where Kind decides which fields count: Text alone for literals,
// DataSet and Field for fields, System for system variables, Parser and Slots for expressions;
// Format applies to every kind but literals.
struct TRptMemoText::TPart {
  TPartKind Kind = pkLiteral;
  std::string Text;  // literal text; the source of other parts (for messages)
  TRptDisplayFormat Format;
  TRptDataSet* DataSet = nullptr;
  std::string Field;
  TSystemVar System = svPage;
  std::unique_ptr<TExpressionParser> Parser;
  // A deque, because the parser keeps raw pointers into the slots and the unknown-variable handler
  // appends slots while parsing; emplace_back on a deque leaves existing elements where they are.
  std::deque<TExprSlot> Slots;  // stable addresses for the parser's variables
  // The code page of the text an expression works on: that of the datasets
  // whose fields it reads (the first one), so that its literals compare
  // with their values.
  int TextCodePage = 0;
};

// Defaulted here, where TPart is complete, since destroying a unique_ptr<TPart> needs the full
// type.
TRptMemoText::TRptMemoText() = default;
TRptMemoText::~TRptMemoText() = default;
TRptMemoText::TRptMemoText(TRptMemoText&&) noexcept = default;
TRptMemoText& TRptMemoText::operator=(TRptMemoText&&) noexcept = default;

namespace {

// Registers the slot's storage under Name. System slots register as integers and fields by their
// type, with every other field type read as a string. IsNull is passed along so the parser sees
// null values.
void DefineSlot(TExpressionParser& P, const std::string& Name, TExprSlot& S) {
  if (S.IsSystem) {
    P.DefineIntegerVariable(Name, &S.Integer);
    return;
  }
  switch (S.Type) {
    case fftNumeric:
      P.DefineFloatVariable(Name, &S.Number, &S.IsNull);
      break;
    case fftBoolean:
      P.DefineBooleanVariable(Name, &S.Flag, &S.IsNull);
      break;
    case fftDateTime:
      P.DefineDateTimeVariable(Name, &S.Number, &S.IsNull);
      break;
    default:
      P.DefineStringVariable(Name, &S.TextPtr, &S.IsNull);
      break;
  }
}

// Runs before each parser run. A null numeric or date-time field leaves 0 in Number and a null
// logical leaves false, with IsNull set in each case.
void RefreshSlot(TExprSlot& S, const TRptEvalContext& C) {
  if (S.IsSystem) {
    S.Integer = S.System == svPage ? C.Page : S.System == svTotalPages ? C.TotalPages : C.Line;
    return;
  }
  TVariant v = S.DataSet->Value(S.Field);
  S.IsNull = v.IsNull();
  switch (S.Type) {
    case fftNumeric:
    case fftDateTime:
      S.Number = S.IsNull ? 0 : (S.Type == fftDateTime ? v.AsDateTime() : v.AsFloat());
      break;
    case fftBoolean:
      S.Flag = !S.IsNull && v.AsBoolean();
      break;
    default:
      S.Text = S.IsNull ? std::string() : v.AsString();
      // Repointing after the assignment keeps TextPtr valid, since assigning Text may move its
      // buffer.
      S.TextPtr = S.Text.c_str();
      break;
  }
}

// Returns the plain text of the parser's result and stores the typed value in Value for a display
// format; a null result gives empty text and a null Value.
std::string ExpressionResultText(TExpressionParser& P, TVariant& Value, int CodePage) {
  if (P.ResultIsNull()) {
    Value = TVariant::Null();
    return std::string();
  }
  switch (P.ResultType()) {
    case etString:
      Value = TVariant(P.ResultAsString());
      // String results are in the expression's code page, so they are converted like dataset text.
      return DataTextToUtf8(Value.AsString(), CodePage);
    case etBoolean:
      Value = TVariant(P.ResultAsBoolean());
      return P.ResultAsBoolean() ? "True" : "False";
    case etInteger:
      Value = TVariant(P.ResultAsInteger());
      return std::to_string(P.ResultAsInteger());
    case etLargeInt:
      Value = TVariant(static_cast<long long>(P.ResultAsLargeInt()));
      return std::to_string(P.ResultAsLargeInt());
    case etDateTime: {
      const double d = P.ResultAsFloat();
      // Outside the years 1 to 9999 the value is kept as a plain number and printed as one.
      if (!IsPrintableDateTime(d)) {
        Value = TVariant(d);
        return Value.AsString();
      }
      Value = TVariant::FromDateTime(d);
      // A whole day count prints as a date alone: 45000.0 gives a date, 45000.5 a date and a time.
      return DateTimeToText(d, d == static_cast<double>(static_cast<int64_t>(d)) ? dtpDate : dtpDateTime);
    }
    default:
      Value = TVariant(P.ResultAsFloat());
      return Value.AsString();
  }
}

}  // namespace

void TRptMemoText::Compile(const std::string& Text, const std::string& Owner, const TRptDataSetResolver& Resolve,
                           TRptDataSet* DefaultDataSet) {
  // Compiling again replaces the earlier parts.
  FParts.clear();
  // Merges with a preceding literal, so text split around an escaped bracket stays a single part;
  // empty pieces add nothing.
  auto addLiteral = [&](std::string_view s) {
    if (s.empty()) return;
    if (!FParts.empty() && FParts.back()->Kind == pkLiteral) {
      FParts.back()->Text.append(s);
      return;
    }
    auto part = std::make_unique<TPart>();
    part->Text = std::string(s);
    FParts.push_back(std::move(part));
  };
  auto findDataSet = [&](const std::string& Name, const std::string& Source) -> TRptDataSet* {
    // Without a resolver every dataset name counts as unknown.
    TRptDataSet* ds = Resolve ? Resolve(Name) : nullptr;
    if (ds == nullptr)
      throw ERptRenderError(Owner + ": dataset '" + Name + "' of [" + Source + "] is not a dataset of the report");
    return ds;
  };
  // The field as the dataset spells it (references ignore ASCII case).
  auto checkField = [&](TRptDataSet* ds, const std::string& Field, const std::string& Source) {
    const std::string name = DataSetFieldName(*ds, Field);
    if (name.empty())
      throw ERptRenderError(Owner + ": field '" + Field + "' of [" + Source + "] not found in dataset '" +
                            ds->UserName() + "'");
    return name;
  };

  size_t p = 0;
  while (p < Text.size()) {
    size_t open = Text.find('[', p);
    if (open == std::string::npos) {
      addLiteral(std::string_view(Text).substr(p));
      break;
    }
    addLiteral(std::string_view(Text).substr(p, open - p));
    if (open + 1 < Text.size() && Text[open + 1] == '[') {
      // "[[": the first bracket is text.
      addLiteral("[");
      // Only the first bracket is consumed: the second still opens a part, so "[[Page#]" prints
      // "[" followed by the page number.
      p = open + 1;
      continue;
    }
    // The matching ']', skipping quoted text and nested brackets.
    size_t q = open + 1;
    // Depth counts brackets outside quotes, so [a[1]] ends at its outer ']'; a quote closes only
    // at the same quote character that opened it.
    int depth = 1;
    char quote = 0;
    for (; q < Text.size(); ++q) {
      const char c = Text[q];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        break;
      }
    }
    if (q >= Text.size()) {
      // No closing bracket: the rest is text.
      addLiteral(std::string_view(Text).substr(open));
      break;
    }
    const std::string source = Text.substr(open + 1, q - open - 1);
    p = q + 1;
    auto part = std::make_unique<TPart>();
    part->Text = source;
    std::string expr;
    // The format is split off before the kind of part is decided, so fields, system variables and
    // expressions all take formats alike.
    SplitDisplayFormat(Trim(source), expr, part->Format);
    expr = Trim(expr);
    // A bracket that holds only blanks or only a format is printed as written, brackets included.
    if (expr.empty()) {
      addLiteral(std::string_view(Text).substr(open, q - open + 1));
      continue;
    }
    std::string dsName, field;
    // A whole field reference is tried first, then a system variable name; anything else is an
    // expression.
    if (ParseFieldReference(expr, dsName, field)) {
      part->Kind = pkField;
      part->DataSet = findDataSet(dsName, source);
      part->Field = checkField(part->DataSet, field, source);
    } else if (FindSystemVar(expr, part->System)) {
      part->Kind = pkSystem;
    } else {
      part->Kind = pkExpression;
      // Dataset."Field" references become variables named QRPTF<n>.
      std::string rewritten;
      char quoteChar = 0;
      // Rewrites references in order of appearance, numbered from 1, with one slot per occurrence:
      // UPPER(ds."CITY") + ds."ZIP" becomes UPPER(QRPTF1) + QRPTF2.
      for (size_t i = 0; i < expr.size();) {
        const char c = expr[i];
        // Inside quotes everything is copied unchanged, so reference-like text within a string
        // literal stays text.
        if (quoteChar != 0) {
          rewritten += c;
          if (c == quoteChar) quoteChar = 0;
          ++i;
          continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
          size_t e = i;
          while (e < expr.size() && (std::isalnum(static_cast<unsigned char>(expr[e])) || expr[e] == '_')) ++e;
          if (e + 1 < expr.size() && expr[e] == '.' && expr[e + 1] == '"') {
            size_t close = expr.find('"', e + 2);
            // The field name must be non-empty; otherwise the identifier is copied as written and
            // scanning goes on after it.
            if (close != std::string::npos && close > e + 2) {
              const std::string name = expr.substr(i, e - i);
              const std::string fld = expr.substr(e + 2, close - e - 2);
              TRptDataSet* ds = findDataSet(name, source);
              const std::string canonical = checkField(ds, fld, source);
              TExprSlot& slot = part->Slots.emplace_back();
              slot.DataSet = ds;
              slot.Field = canonical;
              slot.Type = ds->FieldType(canonical);
              rewritten += "QRPTF" + std::to_string(part->Slots.size());
              i = close + 1;
              continue;
            }
          }
          rewritten.append(expr, i, e - i);
          i = e;
          continue;
        }
        if (c == '"' || c == '\'') quoteChar = c;
        rewritten += c;
        ++i;
      }
      part->Parser = std::make_unique<TExpressionParser>();
      TExpressionParser& parser = *part->Parser;
      // The names match those written by the rewrite, since slot i was the (i+1)-th reference.
      for (size_t i = 0; i < part->Slots.size(); ++i)
        DefineSlot(parser, "QRPTF" + std::to_string(i + 1), part->Slots[i]);
      // The TPart lives on the heap, so this pointer stays valid after the unique_ptr is moved
      // into FParts.
      TPart* raw = part.get();
      // Resolves bare names during parsing. Page, TotalPages and Line, with or without '#', become
      // integer slots, while Date and Time are refused. Any other name becomes a field of
      // DefaultDataSet under the name as written. Slots added here follow the numbered ones.
      parser.OnUnknownVariable = [raw, DefaultDataSet](TExpressionParser& P, const std::string& Name) {
        TSystemVar sv;
        if (FindSystemVar(Name, sv) && sv != svDate && sv != svTime) {
          TExprSlot& slot = raw->Slots.emplace_back();
          slot.IsSystem = true;
          slot.System = sv;
          DefineSlot(P, Name, slot);
          return;
        }
        // Without a default dataset the name stays unknown and the parse fails.
        if (DefaultDataSet == nullptr) return;
        // Nothing may leave this handler but a defined word: the parser
        // reports the name as unknown otherwise.
        std::string field;
        try {
          field = DataSetFieldName(*DefaultDataSet, Name);
        } catch (const Exception&) {
          return;
        }
        if (field.empty()) return;
        TExprSlot& slot = raw->Slots.emplace_back();
        slot.DataSet = DefaultDataSet;
        slot.Field = field;
        slot.Type = DefaultDataSet->FieldType(field);
        DefineSlot(P, Name, slot);
      };
      try {
        // Only the rewrite's explicit references exist as slots at this point, so the code page
        // comes from the first of them, else the default dataset, else ANSI.
        TRptDataSet* textSource = !part->Slots.empty() ? part->Slots.front().DataSet : DefaultDataSet;
        const int cp = textSource ? textSource->TextCodePage() : AnsiCodePage();
        part->TextCodePage = cp;
        // The rewritten text is UTF-8 and is converted to that code page before parsing, so its
        // literals compare with the field values.
        const std::string ansi = cp == 65001 ? rewritten : FromUtf8(cp, rewritten);
        parser.ParseExpression(ansi);
      } catch (const Exception& e) {
        throw ERptRenderError(Owner + ": expression [" + source + "] does not compile: " + e.Message());
      }
    }
    FParts.push_back(std::move(part));
  }
}

// Concatenates the parts for the datasets' current records; Context supplies only Page, TotalPages
// and Line.
std::string TRptMemoText::Evaluate(const TRptEvalContext& Context) {
  std::string out;
  for (auto& part : FParts) {
    switch (part->Kind) {
      case pkLiteral:
        out += part->Text;
        break;
      case pkField: {
        TRptDataSet& ds = *part->DataSet;
        if (part->Format.Kind == fkNone) {
          out += DataTextToUtf8(ds.DisplayText(part->Field), ds.TextCodePage());
        } else {
          TVariant v = ds.Value(part->Field);
          // A null field under a format prints nothing.
          if (!v.IsNull()) {
            // The dataset's own text only when the format does not suit.
            static const std::string kUnsuited("\x01");
            // The marker is passed as the fallback, so an unsuited value can be told apart from
            // formatted text and printed as the dataset shows it.
            std::string text = ApplyDisplayFormat(v, part->Format, kUnsuited);
            out += text == kUnsuited ? DataTextToUtf8(ds.DisplayText(part->Field), ds.TextCodePage()) : text;
          }
        }
        break;
      }
      case pkSystem: {
        TVariant v;
        std::string plain;
        switch (part->System) {
          case svPage:
            v = TVariant(Context.Page);
            break;
          case svTotalPages:
            v = TVariant(Context.TotalPages);
            break;
          case svLine:
            v = TVariant(Context.Line);
            break;
          case svDate:
            // Date and Time read the clock at each evaluation; their plain text comes from
            // DateTimeToText, while page numbers print as the variant's text.
            v = TVariant::FromDateTime(Date());
            plain = DateTimeToText(v.AsDateTime(), dtpDate);
            break;
          case svTime:
            v = TVariant::FromDateTime(Now());
            plain = DateTimeToText(v.AsDateTime(), dtpTime);
            break;
        }
        if (plain.empty()) plain = v.AsString();
        out += FormatTypedValue(v, part->Format, plain);
        break;
      }
      case pkExpression: {
        // Run reads the slots through the pointers registered at compile time, so they must be
        // refreshed first.
        for (TExprSlot& s : part->Slots) RefreshSlot(s, Context);
        part->Parser->Run();
        TVariant v;
        std::string plain = ExpressionResultText(*part->Parser, v, part->TextCodePage);
        out += FormatTypedValue(v, part->Format, plain);
        break;
      }
    }
  }
  return out;
}

// Also true for an empty text, which has no parts.
bool TRptMemoText::IsConstant() const {
  for (const auto& part : FParts)
    if (part->Kind != pkLiteral) return false;
  return true;
}

// Slots added by the unknown-variable handler count too, so a bare TotalPages inside an expression
// is found.
bool TRptMemoText::UsesTotalPages() const {
  for (const auto& part : FParts) {
    if (part->Kind == pkSystem && part->System == svTotalPages) return true;
    for (const TExprSlot& s : part->Slots)
      if (s.IsSystem && s.System == svTotalPages) return true;
  }
  return false;
}

// Each dataset appears once, in order of first use; literals and system parts carry no dataset and
// are skipped.
std::vector<TRptDataSet*> TRptMemoText::DataSets() const {
  std::vector<TRptDataSet*> out;
  auto add = [&](TRptDataSet* ds) {
    if (ds == nullptr) return;
    for (TRptDataSet* d : out)
      if (d == ds) return;
    out.push_back(ds);
  };
  for (const auto& part : FParts) {
    add(part->DataSet);
    for (const TExprSlot& s : part->Slots) add(s.DataSet);
  }
  return out;
}

}  // namespace quire
