// quire-dbf eval FILE EXPR [--recno N]
//
// Evaluates a dBase expression over the records of a table and prints one
// JSON value per line: for the record with physical number N, or for every
// live (not deleted) record in physical order.  The expression sees the
// table as a filter does (dump --filter): text fields trimmed of trailing
// blanks, "=" between texts taking "X*", "*X" and "*X*" as patterns, case
// significant.  Values print as dump prints them: text (trailing blanks
// removed) as UTF-8 JSON strings, numbers as numbers, logicals as true or
// false, date-times as "YYYY-MM-DDTHH:MM:SS.mmm" (the expression engine's
// dates are date-times: a date field is midnight of its day), null as null.
//
// Exit status: 0 when every value was printed; 1 for an expression that
// does not compile (the parser's message, then the expression with a caret
// under the place the error points at, when it has one), a record number
// out of range, a table that cannot be read or an evaluation error (the
// record number is named); 2 for usage errors.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_codec.h"
#include "engine/table/dbf_file.h"
#include "engine/expr/expr_dbase_parser.h"
#include "platform/code_page.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

// Number of UTF-8 characters in the first Bytes bytes of the text that a
// single-byte code page text converts to; used to place the caret.
size_t CharactersBefore(int codePage, const std::string& converted, size_t bytes) {
  const std::string utf8 = ToUtf8(codePage, converted.data(), std::min(bytes, converted.size()));
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The JSON text of the parser's current result.
// A number the parser left in its result buffer (host byte order, maybe
// unaligned).
template <typename T>
T LoadResult(const uint8_t* result) {
  T v;
  std::memcpy(&v, result, sizeof v);
  return v;
}

std::string ResultToJson(const TDbaseParser& parser, const uint8_t* result, bool isNull,
                         int codePage) {
  if (isNull || !result) return "null";
  TDbaseValue value;
  switch (parser.ResultType()) {
    case etString:
      // Text fields are not raw here: both a bound field's value and a
      // compiled result end in a zero byte.
      value.Kind = vkText;
      value.Text = std::string_view(reinterpret_cast<const char*>(result));
      break;
    case etInteger:
      value.Kind = vkInteger;
      value.Integer = LoadResult<int32_t>(result);
      break;
    case etLargeInt:
      value.Kind = vkInteger;
      value.Integer = LoadResult<int64_t>(result);
      break;
    case etFloat:
      value.Kind = vkFloat;
      value.Float = LoadResult<double>(result);
      break;
    case etDateTime:
      value.Kind = vkDateTime;
      value.DateTime = LoadResult<double>(result);
      break;
    case etBoolean:
      value.Kind = vkBoolean;
      value.Boolean = result[0] != 0;
      break;
    default:
      throw Exception("the expression has no value that can be printed");
  }
  return ValueToJson(value, codePage);
}

}  // namespace

int CmdEval(const Args& argsIn) {
  Args args = argsIn;
  std::string recNoText;
  const bool oneRecord = TakeOption(args, "--recno", &recNoText);
  RejectUnknownOptions(args);
  if (args.size() != 2) throw UsageError("eval needs a FILE and an EXPR");
  const std::string& path = args[0];
  const std::string& expression = args[1];

  int32_t recNo = 0;
  if (oneRecord) {
    const char* first = recNoText.data();
    const char* last = first + recNoText.size();
    auto [end, ec] = std::from_chars(first, last, recNo);
    if (ec != std::errc() || end != last)
      throw UsageError("--recno needs a record number, not \"" + recNoText + "\"");
  }

  std::unique_ptr<TDbaseFile> table = OpenTableForReading(path);
  // Text fields reach the expression in the process's ANSI code page (as
  // filters see them), so the expression's own texts go there too.
  const int codePage = AnsiCodePage();
  bool lossless = true;
  const std::string text = FromUtf8(codePage, expression, &lossless);
  if (!lossless)
    throw Exception(Format("the expression holds characters code page %d cannot represent",
                           {codePage}));

  TDbaseParser parser(table.get());
  parser.SetRawStringFields(false);
  parser.SetPartialMatch(true);
  parser.SetCaseInsensitive(false);
  try {
    parser.ParseExpression(text);
  } catch (const EParserError& e) {
    std::fprintf(stderr, "quire-dbf: %s\n", e.what());
    const int32_t pos = parser.ErrorPosition();
    if (pos > 0) {
      const size_t column = CharactersBefore(codePage, text, static_cast<size_t>(pos - 1));
      std::fprintf(stderr, "  %s\n  %s^ at position %zu\n", expression.c_str(),
                   std::string(column, ' ').c_str(), column + 1);
    }
    return 1;
  }
  if (parser.ResultType() == etUnknown) throw Exception("the expression is empty");

  const int32_t count = table->RecordCount();
  if (oneRecord && (recNo < 1 || recNo > count))
    throw Exception(Format("record %d is out of range: the table has %d records", {recNo, count}));

  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
  const int32_t from = oneRecord ? recNo : 1;
  const int32_t to = oneRecord ? recNo : count;
  for (int32_t n = from; n <= to; ++n) {
    if (table->ReadRecord(n, record.data()) < table->RecordSize()) {
      if (oneRecord) throw Exception(Format("record %d cannot be read", {n}));
      break;  // the file ends before its header's count: nothing more to read
    }
    if (!oneRecord && record[0] == '*') continue;
    std::string json;
    try {
      bool isNull = false;
      const uint8_t* result = parser.ExtractFromBuffer(record.data(), n, isNull);
      json = ResultToJson(parser, result, isNull, codePage);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "quire-dbf: record %d: %s\n", n, e.what());
      return 1;
    }
    json += '\n';
    std::fwrite(json.data(), 1, json.size(), stdout);
  }
  if (std::fflush(stdout) != 0) throw Exception("cannot write the values");
  return 0;
}

}  // namespace quire::tool
