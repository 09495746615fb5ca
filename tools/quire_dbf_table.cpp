// Opening tables and rendering values for quire-dbf.
#include <charconv>
#include <cstdio>

#include <filesystem>

#include "engine/table/dbf_file.h"
#include "engine/dataset/dbf_table.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "engine/index/table_indexes.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

// The caller owns the returned table, opened read-only; when the header is unusable it is closed
// before the throw, so no open file is left behind.
std::unique_ptr<TDbaseFile> OpenTableForReading(const std::string& path) {
  auto table = std::make_unique<TDbaseFile>();
  table->SetFileName(path);
  table->SetMode(pfReadOnly);
  table->Open();
  if (table->ForceClose()) {
    // A header with a zero header or record size: nothing to read.
    table->Close();
    throw EDbaseError(STRING_INVALID_DBF_FILE);
  }
  return table;
}

// The dataset is handed an absolute, normalized path, so "a/../t.dbf" and "t.dbf" name the same
// table.
void OpenDataset(TDbaseTable& dataset, const std::string& path, bool readOnly) {
  // The dataset resolves a relative path against the executable's
  // directory; on the command line it is the working directory's.
  dataset.SetTableName(std::filesystem::absolute(path).lexically_normal().string());
  dataset.SetReadOnly(readOnly);
  try {
    dataset.Open();
  } catch (const EAbort&) {
    // A header with a zero header or record size: nothing to read.
    throw EDbaseError(STRING_INVALID_DBF_FILE);
  }
  // Open can return without raising and still leave the dataset inactive; that case is reported as
  // an invalid file too.
  if (!dataset.Active()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  // Transliteration is turned off on every field, so text values are read without that conversion;
  // callers convert them to UTF-8 with a code page themselves.
  for (int i = 0; i < dataset.FieldCount(); ++i) dataset.Fields()[i].SetTransliterate(false);
}

// Each "--index-file PATH" pair is taken out of args in command-line order: "t.dbf --index-file a
// --index-file b" gives {a, b} and leaves {t.dbf}.
std::vector<std::string> TakeIndexFiles(Args& args) {
  std::vector<std::string> paths;
  std::string one;
  while (TakeOption(args, "--index-file", &one)) {
    if (one.empty()) throw UsageError("--index-file needs a path");
    paths.push_back(one);
  }
  return paths;
}

void AttachIndexFiles(TDbaseFile& table, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    // Paths are checked one at a time, so a missing second file raises after the first one is
    // already attached.
    if (!std::filesystem::is_regular_file(p)) throw Exception("index file \"" + p + "\" does not exist");
    AttachIndexForMaintenance(table, std::filesystem::absolute(p).lexically_normal().string());
  }
}

TField* FieldOfColumn(TDbaseTable& dataset, int column) {
  for (int i = 0; i < dataset.FieldCount(); ++i)
    if (dataset.Fields()[i].FieldNo() == column + 1) return &dataset.Fields()[i];
  return nullptr;
}

int TextCodePage(const TDbaseFile& table) {
  int cp = table.UseCodePage();
  // A code page of zero or below from the table falls back to the system's ANSI page.
  return cp > 0 ? cp : AnsiCodePage();
}

namespace {

std::string DateText(TDateTime dt, bool withTime) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  char buf[40];
  if (!withTime) {
    // The 40-byte buffer has room for years wider than four digits or negative; %04d pads, so year
    // 7 prints as "0007".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  } else {
    int hh, mm, ss, ms;
    DecodeTime(dt, hh, mm, ss, ms);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, hh, mm, ss, ms);
  }
  return buf;
}

}  // namespace

// Returns the JSON text; when plain is given it receives the same value unquoted, which stays
// empty for null.
std::string ValueToJson(const TDbaseValue& v, int codePage, std::string* plain, bool wholeText) {
  std::string text;
  std::string json;
  switch (v.Kind) {
    case vkNull:
      json = "null";
      break;
    case vkText: {
      size_t n = v.Text.size();
      while (!wholeText && n > 0 && (v.Text[n - 1] == ' ' || v.Text[n - 1] == '\0')) --n;
      text = ToUtf8(codePage, v.Text.data(), n);
      json = JsonString(text);
      break;
    }
    case vkInteger:
    case vkBlockNumber:
      text = json = JsonNumber(v.Integer);
      break;
    case vkFloat:
    case vkCurrency:
      text = json = JsonNumber(v.Float);
      break;
    case vkBoolean:
      text = json = v.Boolean ? "true" : "false";
      break;
    case vkDate:
      text = DateText(v.DateTime, false);
      json = JsonString(text);
      break;
    case vkDateTime:
      text = DateText(v.DateTime, true);
      json = JsonString(text);
      break;
    case vkBytes:
      text = Base64Encode(v.Text);
      json = JsonString(text);
      break;
  }
  if (plain) *plain = std::move(text);
  return json;
}

namespace {

// Writes exactly width digits from the right, dropping any higher digits, so the caller keeps
// value non-negative and below 10^width.
char* PutDigits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SS.mmm" by hand; years outside 0..9999
// go the general way, as DateText writes them.
void AppendDate(std::string& out, TDateTime dt, bool withTime) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  // Without this check PutDigits would write only the last four digits of the year.
  if (y < 0 || y > 9999) {
    out += DateText(dt, withTime);
    return;
  }
  // The longest form, "YYYY-MM-DDTHH:MM:SS.mmm", is 23 characters.
  char buf[24];
  char* p = PutDigits(buf, y, 4);
  *p++ = '-';
  p = PutDigits(p, m, 2);
  *p++ = '-';
  p = PutDigits(p, d, 2);
  if (withTime) {
    int hh, mm, ss, ms;
    DecodeTime(dt, hh, mm, ss, ms);
    *p++ = 'T';
    p = PutDigits(p, hh, 2);
    *p++ = ':';
    p = PutDigits(p, mm, 2);
    *p++ = ':';
    p = PutDigits(p, ss, 2);
    *p++ = '.';
    p = PutDigits(p, ms, 3);
  }
  out.append(buf, p);
}

}  // namespace

TValueWriter::TValueWriter(int codePage) : FCodePage(codePage) {
  // Text that is all ASCII needs no conversion when the code page maps
  // every ASCII byte to itself (the pages of dBase tables do; a page that
  // did not would still be converted).
  char ascii[128];
  for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
  // Computed once per writer, so Utf8Text can skip conversion for all-ASCII text without asking
  // the code page again.
  FAsciiIdentity = ToUtf8(codePage, ascii, sizeof ascii) == std::string_view(ascii, sizeof ascii);
}

// The result points either into bytes or into FText, so it stays valid only while bytes lives and
// until the next call replaces FText.
std::string_view TValueWriter::Utf8Text(std::string_view bytes, bool wholeText) {
  size_t n = bytes.size();
  while (!wholeText && n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\0')) --n;
  bytes = bytes.substr(0, n);
  if (FAsciiIdentity) {
    bool ascii = true;
    for (char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) return bytes;
  }
  FText = ToUtf8(FCodePage, bytes.data(), bytes.size());
  return FText;
}

void TValueWriter::AppendJson(std::string& out, const TDbaseValue& v, bool wholeText) {
  Append(out, v, wholeText, true);
}

void TValueWriter::AppendCsv(std::string& out, const TDbaseValue& v, bool wholeText) {
  Append(out, v, wholeText, false);
}

// JSON and CSV write numbers and booleans alike; JSON quotes text, dates
// and base64 and writes null, CSV escapes text and leaves null empty.
void TValueWriter::Append(std::string& out, const TDbaseValue& v, bool wholeText, bool json) {
  switch (v.Kind) {
    case vkNull:
      if (json) out += "null";
      break;
    case vkText:
      if (json)
        AppendJsonString(out, Utf8Text(v.Text, wholeText));
      else
        AppendCsvField(out, Utf8Text(v.Text, wholeText));
      break;
    case vkInteger:
    case vkBlockNumber:
      // CSV gets the same number text as JSON.
      AppendJsonNumber(out, v.Integer);
      break;
    case vkFloat:
    case vkCurrency:
      AppendJsonNumber(out, v.Float);
      break;
    case vkBoolean:
      out += v.Boolean ? "true" : "false";
      break;
    case vkDate:
    case vkDateTime:
      // The date itself never needs CSV quoting, so only JSON adds the quotes.
      if (json) out += '"';
      AppendDate(out, v.DateTime, v.Kind == vkDateTime);
      if (json) out += '"';
      break;
    case vkBytes:
      if (json) out += '"';
      out += Base64Encode(v.Text);
      if (json) out += '"';
      break;
  }
}

// Only the first occurrence and its value are removed: args {"--level", "3", "t.dbf"} give "3" and
// leave {"t.dbf"}; a later duplicate stays for another call.
bool TakeOption(Args& args, const std::string& name, std::string* value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
    *value = args[i + 1];
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return false;
}

// Removes only the first occurrence of the flag.
bool TakeFlag(Args& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

int ParseCodePageOption(const std::string& text) {
  int cp = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), cp);
  // The whole text must be digits of a page that is available: "437x" and the empty string are
  // rejected.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !IsCodePageAvailable(cp))
    throw UsageError("unknown code page " + text);
  return cp;
}

// Anything longer than "--" that starts with it counts as an unknown option, so this runs after
// every TakeOption and TakeFlag; a bare "--" or a single-dash word passes through.
void RejectUnknownOptions(const Args& args) {
  for (const auto& a : args)
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) throw UsageError("unknown option " + a);
}

}  // namespace quire::tool
