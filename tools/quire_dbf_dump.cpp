// quire-dbf dump FILE [--format jsonl|csv] [--deleted] [--filter EXPR]
// [--codepage N]: every record in physical order, read through the table
// dataset (TDbaseTable): the dataset skips deleted records (shown with
// --deleted, through ShowDeleted), applies the filter (--filter: a dBase
// logical expression over the fields; one that does not compile is reported
// with the parser's message), and hands out each record and its memo values
// (blob streams).  Values are decoded from the dataset's record image by the
// table's codec and converted from the table's code page straight to UTF-8.
// Memo values are shown as text, binary and general values as base64
// strings; an empty value is null.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/table/dbf_file.h"
#include "engine/dataset/dbf_table.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_file.h"
#include "platform/code_page.h"
#include "platform/streams.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_decimal.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

namespace {

// Fields a user sees: everything but the null-flags system field.
std::vector<const TDbaseFieldDef*> VisibleFields(const TDbaseFile& table) {
  std::vector<const TDbaseFieldDef*> out;
  const auto& defs = table.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->NativeFieldType() != '0') out.push_back(defs.Items(i));
  return out;
}

// Decodes one field.  A date field that holds no valid date is empty.  A
// whole number too large for a 64-bit integer (an
// N(20,0) holding 1E+19) is still a number: it is read as a float rather
// than shown as empty.
void Decode(const TDbaseFile& table, const TDbaseFieldDef* f, const uint8_t* record, TDbaseValue& v) {
  table.Codec().DecodeField(f, record, v);
  if (v.Kind == vkDate && f->NativeFieldType() == 'D' && v.DateTime == 0) {
    // A "D" field that is not a date (GDAL and others write "00000000" for
    // no date; damaged digits) decodes as the zero date, 1899-12-30.  Shown
    // as that date it would be a value nobody stored: only a field that
    // really says 18991230 is that day.
    const char* text = reinterpret_cast<const char*>(record + f->Offset());
    if (f->DiskSize() < 8 || std::string_view(text, 8) != "18991230") v.Kind = vkNull;
  }
  if (v.Kind != vkNull || (f->NativeFieldType() != 'N' && f->NativeFieldType() != 'F')) return;
  double d = 0;
  if (table.GetFieldDataFromDef(f, ftFloat, record, &d, false)) {
    v.Kind = vkFloat;
    v.Float = d;
  }
}

// A memo, binary or general field: its value through the dataset's blob
// stream.  The result's Text views `storage`.  Returns whether the field is
// a memo-type field (whose value is returned byte for byte).
bool DecodeMemo(TDbaseTable& dataset, TField* field, const TDbaseFieldDef* f, TDbaseValue& v, std::string& storage) {
  if (v.Kind != vkBlockNumber) return false;
  storage.clear();
  if (field && v.Integer > 0 && v.Integer <= INT32_MAX) {
    std::unique_ptr<TStream> s = dataset.CreateBlobStream(field, bmRead);
    storage.resize(static_cast<size_t>(s->Size()));
    if (!storage.empty()) s->ReadBuffer(storage.data(), static_cast<int64_t>(storage.size()));
  }
  if (storage.empty()) {
    v.Kind = vkNull;
    return true;
  }
  v.Text = storage;
  // Text memos are converted like character fields; the rest travels as
  // base64.
  v.Kind = f->NativeFieldType() == 'M' ? vkText : vkBytes;
  return true;
}

// An N or F field with more significant digits than any double tells apart
// (99999999999999999999 in N(20,0), 99999999999999999.99 in N(20,2)) is
// shown with the digits it stores, so that what dump shows appends back as
// it was.  Every other number keeps its usual form (the shortest text of
// the double).  Returns false when the usual form stands.
bool ExactNumber(const TDbaseFieldDef* f, const uint8_t* record, const TDbaseValue& v, std::string* text) {
  if (v.Kind == vkCurrency) {
    // A currency is a count of ten-thousandths: shown exactly where the
    // double would round it (-922337203685477.5808).
    const bool negative = v.Integer < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v.Integer) : static_cast<uint64_t>(v.Integer);
    char exactText[32];
    std::snprintf(exactText, sizeof exactText, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000), static_cast<unsigned long long>(magnitude % 10000));
    DecimalText exact, shown;
    if (!ParseDecimalText(exactText, &exact) || !ParseDecimalText(JsonNumber(v.Float), &shown)) return false;
    if (shown.negative == exact.negative && shown.digits == exact.digits && shown.pointAt == exact.pointAt)
      return false;
    *text = DecimalJson(exact);
    return true;
  }
  if (v.Kind != vkFloat && v.Kind != vkInteger) return false;
  if (f->NativeFieldType() != 'N' && f->NativeFieldType() != 'F') return false;
  std::string_view stored(reinterpret_cast<const char*>(record + f->Offset()), static_cast<size_t>(f->Size()));
  while (!stored.empty() && stored.front() == ' ') stored.remove_prefix(1);
  while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.remove_suffix(1);
  DecimalText exact, shown;
  if (!ParseDecimalText(stored, &exact) || exact.digits.size() <= 17) return false;
  const std::string usual = v.Kind == vkFloat ? JsonNumber(v.Float) : JsonNumber(v.Integer);
  if (!ParseDecimalText(usual, &shown)) return false;
  if (shown.negative == exact.negative && shown.digits == exact.digits && shown.pointAt == exact.pointAt)
    return false;
  *text = DecimalJson(exact);
  return true;
}

// The index NAME names as the dataset takes it: a tag, or an index file
// (a path from the working directory when it exists there, else beside the
// table).
std::string IndexNameForDataset(const std::string& Name) {
  if (!std::filesystem::path(Name).has_extension()) return Name;
  std::error_code ec;
  if (std::filesystem::exists(Name, ec)) return std::filesystem::absolute(Name).lexically_normal().string();
  return Name;
}

// Standard output through one large buffer.  Only whole lines are written:
// a line an error cut short stays out.
class TOutputBuffer {
public:
  static constexpr size_t kFlushBytes = size_t(1) << 20;
  TOutputBuffer() { FText.reserve(kFlushBytes + 4096); }
  ~TOutputBuffer() { Flush(); }
  TOutputBuffer(const TOutputBuffer&) = delete;
  TOutputBuffer& operator=(const TOutputBuffer&) = delete;
  std::string& Text() { return FText; }
  // After each whole line.
  void LineDone() {
    FDone = FText.size();
    if (FDone >= kFlushBytes) Flush();
  }

private:
  void Flush() {
    if (FDone) std::fwrite(FText.data(), 1, FDone, stdout);
    FText.clear();
    FDone = 0;
  }

  std::string FText;
  size_t FDone = 0;
};

}  // namespace

int KeyFromUserText(TIndexFile& Index, const std::string& Text, uint8_t* Key) {
  switch (Index.KeyType()) {
    case 'C': Index.TextToKey(Text, Key); return static_cast<int>(Text.size());
    case 'D': {
      double days = 0;
      if (!ParseIsoDate(Text, days)) throw UsageError("a date key is written YYYY-MM-DD: " + Text);
      Index.DateToKey(days, Key);
      return 0;
    }
    default: {
      const char* begin = Text.c_str();
      char* end = nullptr;
      const double v = std::strtod(begin, &end);
      if (end == begin || *end != 0) throw UsageError("not a number: " + Text);
      if (v == static_cast<double>(static_cast<int64_t>(v)) && std::fabs(v) < 9e15)
        Index.IntegerToKey(static_cast<int64_t>(v), Key);
      else
        Index.NumberToKey(v, Key);
      return 0;
    }
  }
}

namespace {

int DumpOrSeek(const Args& argsIn, bool Seek) {
  Args args = argsIn;
  std::string format = "jsonl";
  TakeOption(args, "--format", &format);
  bool withDeleted = TakeFlag(args, "--deleted");
  std::string codePage, filter;
  TakeOption(args, "--codepage", &codePage);
  const bool filtered = TakeOption(args, "--filter", &filter);
  std::string indexName, from, to;
  const bool indexed = TakeOption(args, "--index", &indexName);
  const bool hasFrom = TakeOption(args, "--from", &from);
  const bool hasTo = TakeOption(args, "--to", &to);
  const bool descending = TakeFlag(args, "--descending");
  const bool near = Seek && TakeFlag(args, "--near");
  const bool withRecNo = TakeFlag(args, "--recno");
  RejectUnknownOptions(args);
  if (format != "jsonl" && format != "csv") throw UsageError("unknown format " + format);
  if (Seek) {
    if (!indexed) throw UsageError("seek needs --index NAME");
    if (args.size() != 2) throw UsageError("seek needs a FILE and a KEY");
  } else if (args.size() != 1) {
    throw UsageError("dump needs exactly one FILE");
  }
  if ((hasFrom || hasTo || descending) && !indexed) throw UsageError("--from, --to and --descending need --index");
  const bool csv = format == "csv";
  const int cpOverride = codePage.empty() ? 0 : ParseCodePageOption(codePage);

  // The names as the table stores them: the dataset tells fields of one
  // name apart (NAME, NAME2), the dump shows what the file says.
  // Likewise the code page: a table that names none is read in the table
  // file's default (the dataset would take the code page new tables get).
  std::vector<std::string> storedNames;
  int storedCodePage = 0;
  {
    auto plain = OpenTableForReading(args[0]);
    for (const auto* f : VisibleFields(*plain)) storedNames.push_back(f->FieldName());
    storedCodePage = TextCodePage(*plain);
  }

  TDbaseTable dataset;
  dataset.SetShowDeleted(withDeleted);
  OpenDataset(dataset, args[0], true);
  TIndexFile* index = nullptr;
  if (indexed) {
    dataset.SetIndexName(IndexNameForDataset(indexName));
    index = dataset.ActiveIndexFile();
    std::vector<uint8_t> low(static_cast<size_t>(index->KeyLen()) + 1), high(low.size());
    int highLen = 0;
    if (hasFrom) KeyFromUserText(*index, from, low.data());
    if (hasTo) highLen = KeyFromUserText(*index, to, high.data());
    if (hasFrom || hasTo) index->SetRange(hasFrom ? low.data() : nullptr, hasTo ? high.data() : nullptr, highLen);
  }
  if (filtered) {
    dataset.SetFilter(filter);  // the parser's error for a text that does not compile
    dataset.SetFiltered(true);
  }
  const TDbaseFile& table = *dataset.DbfFile();
  // Text of tables that do not say their code page (or say it wrongly) can
  // be read in the one the user knows it is in.
  const int cp = cpOverride ? cpOverride : storedCodePage;
  const auto fields = VisibleFields(table);
  std::vector<TField*> fieldObjects;
  std::vector<std::string> names;
  if (storedNames.size() != fields.size()) throw EDbaseError(STRING_INVALID_DBF_FILE);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TDbaseFieldDef* f = fields[i];
    names.push_back(ToUtf8(cp, storedNames[i]));
    fieldObjects.push_back(FieldOfColumn(dataset, table.FieldDefs().IndexOf(f)));
  }

  // Lines gather in one large buffer that goes out when full, and at the
  // end or on an error (what was read before the error is written).
  TOutputBuffer out;
  std::string& line = out.Text();
  if (csv) {
    const size_t start = line.size();
    if (withRecNo) line += "_recno";
    if (withDeleted) line += line.size() > start ? ",_deleted" : "_deleted";
    for (size_t i = 0; i < names.size(); ++i) {
      if (line.size() > start || i) line += ",";
      AppendCsvField(line, names[i]);
    }
    line += "\r\n";
    out.LineDone();
  }
  std::vector<std::string> keys;
  for (const auto& n : names) keys.push_back(JsonString(n) + ":");

  TValueWriter writer(cp);
  TDbaseValue value;
  std::string plain, memoBytes;
  auto emit = [&]() {
    const uint8_t* record = dataset.GetCurrentBuffer();
    const bool deleted = dataset.IsDeleted();
    if (csv) {
      if (withRecNo) line += std::to_string(dataset.PhysicalRecNo());
      if (withDeleted) line += std::string(withRecNo ? "," : "") + (deleted ? "true" : "false");
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(table, fields[i], record, value);
        const bool memo = DecodeMemo(dataset, fieldObjects[i], fields[i], value, memoBytes);
        if (withDeleted || withRecNo || i) line += ',';
        if (ExactNumber(fields[i], record, value, &plain))
          AppendCsvField(line, plain);
        else
          writer.AppendCsv(line, value, memo);
      }
      line += "\r\n";
    } else {
      line += '{';
      if (withRecNo) {
        line += "\"_recno\":" + std::to_string(dataset.PhysicalRecNo());
        if (withDeleted || !fields.empty()) line += ',';
      }
      if (withDeleted) {
        line += deleted ? "\"_deleted\":true" : "\"_deleted\":false";
        if (!fields.empty()) line += ',';
      }
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(table, fields[i], record, value);
        const bool memo = DecodeMemo(dataset, fieldObjects[i], fields[i], value, memoBytes);
        if (i) line += ',';
        line += keys[i];
        if (ExactNumber(fields[i], record, value, &plain))
          line += plain;
        else
          writer.AppendJson(line, value, memo);
      }
      line += "}\n";
    }
    out.LineDone();
  };

  if (Seek) {
    std::vector<uint8_t> key(static_cast<size_t>(index->KeyLen()) + 1);
    KeyFromUserText(*index, args[1], key.data());
    if (!index->SearchKey(key.data(), near ? stGreaterEqual : stEqual)) {
      std::fputs("not found\n", stderr);
      return 1;
    }
    dataset.SetPhysicalRecNo(index->PhysicalRecNo());
    emit();
    return 0;
  }
  if (descending) {
    for (dataset.Last(); !dataset.Bof(); dataset.Prior()) emit();
  } else {
    for (dataset.First(); !dataset.Eof(); dataset.Next()) emit();
  }
  return 0;
}

}  // namespace

int CmdDump(const Args& args) { return DumpOrSeek(args, false); }
int CmdSeek(const Args& args) { return DumpOrSeek(args, true); }

}  // namespace quire::tool
