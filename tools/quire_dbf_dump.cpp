// quire-dbf dump FILE [--format jsonl|csv] [--deleted]: every record in
// physical order.  Memo values are shown as text converted to UTF-8, binary
// and general values as base64 strings; an empty value is null.
#include <cstdio>
#include <vector>

#include "engine/dbf_file.h"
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

// Decodes one field.  A whole number too large for a 64-bit integer (an
// N(20,0) holding 1E+19) is still a number: it is read as a float rather
// than shown as empty.
void Decode(const TDbaseFile& table, const TDbaseFieldDef* f, const uint8_t* record, TDbaseValue& v) {
  table.Codec().DecodeField(f, record, v);
  if (v.Kind != vkNull || (f->NativeFieldType() != 'N' && f->NativeFieldType() != 'F')) return;
  double d = 0;
  if (table.GetFieldDataFromDef(f, ftFloat, record, &d, false)) {
    v.Kind = vkFloat;
    v.Float = d;
  }
}

// A memo, binary or general field: its value from the memo file.  The
// result's Text views `storage`.
void DecodeMemo(const TDbaseFile& table, const TDbaseFieldDef* f, TDbaseValue& v, std::string& storage) {
  if (v.Kind != vkBlockNumber) return;
  TMemoFile* memo = table.MemoFile();
  storage.clear();
  if (memo && v.Integer > 0 && v.Integer <= INT32_MAX) {
    TMemoryStream s;
    memo->ReadMemo(static_cast<int32_t>(v.Integer), s);
    storage.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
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

}  // namespace

int CmdDump(const Args& argsIn) {
  Args args = argsIn;
  std::string format = "jsonl";
  TakeOption(args, "--format", &format);
  bool withDeleted = TakeFlag(args, "--deleted");
  std::string codePage;
  TakeOption(args, "--codepage", &codePage);
  RejectUnknownOptions(args);
  if (format != "jsonl" && format != "csv") throw UsageError("unknown format " + format);
  if (args.size() != 1) throw UsageError("dump needs exactly one FILE");
  const bool csv = format == "csv";
  const int cpOverride = codePage.empty() ? 0 : ParseCodePageOption(codePage);

  auto table = OpenTableForReading(args[0]);
  // Text of tables that do not say their code page (or say it wrongly) can
  // be read in the one the user knows it is in.
  const int cp = cpOverride ? cpOverride : TextCodePage(*table);
  const auto fields = VisibleFields(*table);
  std::vector<std::string> names;
  for (const auto* f : fields) names.push_back(ToUtf8(cp, f->FieldName()));

  std::string line;
  if (csv) {
    if (withDeleted) line = "_deleted";
    for (size_t i = 0; i < names.size(); ++i) {
      if (!line.empty() || i) line += ",";
      line += CsvField(names[i]);
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::vector<std::string> keys;
  for (const auto& n : names) keys.push_back(JsonString(n) + ":");

  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
  const int32_t count = table->RecordCount();
  TDbaseValue value;
  std::string plain, memoBytes;
  for (int32_t n = 1; n <= count; ++n) {
    if (table->ReadRecord(n, record.data()) < table->RecordSize()) break;
    const bool deleted = record[0] == '*';
    if (deleted && !withDeleted) continue;
    line.clear();
    if (csv) {
      if (withDeleted) line += deleted ? "true" : "false";
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(*table, fields[i], record.data(), value);
        DecodeMemo(*table, fields[i], value, memoBytes);
        ValueToJson(value, cp, &plain);
        if (withDeleted || i) line += ",";
        line += CsvField(plain);
      }
      line += "\r\n";
    } else {
      line += "{";
      if (withDeleted) {
        line += deleted ? "\"_deleted\":true" : "\"_deleted\":false";
        if (!fields.empty()) line += ",";
      }
      for (size_t i = 0; i < fields.size(); ++i) {
        Decode(*table, fields[i], record.data(), value);
        DecodeMemo(*table, fields[i], value, memoBytes);
        if (i) line += ",";
        line += keys[i];
        line += ValueToJson(value, cp);
      }
      line += "}\n";
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

}  // namespace quire::tool
