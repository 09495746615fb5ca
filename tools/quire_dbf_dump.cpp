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
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/table/dbf_file.h"
#include "engine/dataset/dbf_table.h"
#include "platform/code_page.h"
#include "platform/streams.h"
#include "tools/quire_dbf_commands.h"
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
// stream.  The result's Text views `storage`.
void DecodeMemo(TDbaseTable& dataset, TField* field, const TDbaseFieldDef* f, TDbaseValue& v, std::string& storage) {
  if (v.Kind != vkBlockNumber) return;
  storage.clear();
  if (field && v.Integer > 0 && v.Integer <= INT32_MAX) {
    std::unique_ptr<TStream> s = dataset.CreateBlobStream(field, bmRead);
    storage.resize(static_cast<size_t>(s->Size()));
    if (!storage.empty()) s->ReadBuffer(storage.data(), static_cast<int64_t>(storage.size()));
  }
  if (storage.empty()) {
    v.Kind = vkNull;
    return;
  }
  v.Text = storage;
  // Text memos are converted like character fields; the rest travels as
  // base64.
  v.Kind = f->NativeFieldType() == 'M' ? vkText : vkBytes;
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

int CmdDump(const Args& argsIn) {
  Args args = argsIn;
  std::string format = "jsonl";
  TakeOption(args, "--format", &format);
  bool withDeleted = TakeFlag(args, "--deleted");
  std::string codePage, filter;
  TakeOption(args, "--codepage", &codePage);
  const bool filtered = TakeOption(args, "--filter", &filter);
  RejectUnknownOptions(args);
  if (format != "jsonl" && format != "csv") throw UsageError("unknown format " + format);
  if (args.size() != 1) throw UsageError("dump needs exactly one FILE");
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
    if (withDeleted) line += "_deleted";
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
  std::string memoBytes;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    const uint8_t* record = dataset.GetCurrentBuffer();
    const bool deleted = dataset.IsDeleted();
    if (csv) {
      if (withDeleted) line += deleted ? "true" : "false";
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(table, fields[i], record, value);
        DecodeMemo(dataset, fieldObjects[i], fields[i], value, memoBytes);
        if (withDeleted || i) line += ',';
        writer.AppendCsv(line, value);
      }
      line += "\r\n";
    } else {
      line += '{';
      if (withDeleted) {
        line += deleted ? "\"_deleted\":true" : "\"_deleted\":false";
        if (!fields.empty()) line += ',';
      }
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(table, fields[i], record, value);
        DecodeMemo(dataset, fieldObjects[i], fields[i], value, memoBytes);
        if (i) line += ',';
        line += keys[i];
        writer.AppendJson(line, value);
      }
      line += "}\n";
    }
    out.LineDone();
  }
  return 0;
}

}  // namespace quire::tool
