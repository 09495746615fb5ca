// quire-dbf append FILE [--input F] [--format jsonl|csv]: appends records
// given as quire-dbf dump writes them (JSON lines by default, from standard
// input without --input).
//
// The table is opened shared through the table dataset (TDbaseTable) and
// every record is added by Append and Post, which go through the engine's
// shared append (append lock, header re-read, record lock), so several
// processes may append to one table at the same time.  Each record is
// checked whole before anything of it is written: an unknown field, or a
// value that does not fit its field (text too long or not in the table's
// code page, a number too wide, a bad date), stops the run with a message
// naming the record and the field; the records before it stay.  Memo values
// are written to the memo file first (the blob streams commit at Post) and
// the record last, so a record never points at a memo value that was not
// written.
//
// "_deleted": true appends a record flagged deleted.  Autoincrement fields
// get their values from the table, whatever the input says.
//
// quire-dbf set FILE RECNO FIELD=VALUE...: changes fields of one record
// (by physical record number) through Edit and Post, under the record's
// lock (a record another program is editing fails with "Record locked.").
// Values are checked as append checks them; "null" clears a field.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/table/dbf_file.h"
#include "engine/dataset/dbf_table.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/streams.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_decimal.h"
#include "tools/quire_dbf_json.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

namespace {

// A value refused for a field; the caller adds the record and field names.
struct Refusal {
  std::string reason;
};

struct PendingMemo {
  const TDbaseFieldDef* def;
  std::string bytes;
};

bool ParseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*out);
}

bool ParseWhole(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *out = v;
  return true;
}

int Digits(const std::string& s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD", optionally followed by "THH:MM[:SS[.mmm]]" when withTime.
bool ParseDateText(const std::string& s, bool withTime, TDateTime* out) {
  const int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || y < 1 || m < 0 || d < 0) return false;
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  if (s.size() == 10) {
    *out = date;
    return true;
  }
  if (!withTime || (s[10] != 'T' && s[10] != ' ') || s.size() < 16 || s[13] != ':') return false;
  int hh = Digits(s, 11, 2), mi = Digits(s, 14, 2), ss = 0, ms = 0;
  size_t pos = 16;
  if (pos < s.size()) {
    if (s[pos] != ':' || (ss = Digits(s, pos + 1, 2)) < 0) return false;
    pos += 3;
    if (pos < s.size()) {
      if (s[pos] != '.') return false;
      size_t n = s.size() - pos - 1;
      if (n < 1 || n > 3 || (ms = Digits(s, pos + 1, n)) < 0) return false;
      for (size_t k = n; k < 3; ++k) ms *= 10;
    }
  }
  TDateTime time;
  if (hh < 0 || mi < 0 || !TryEncodeTime(hh, mi, ss, ms, time)) return false;
  *out = date >= 0 ? date + time : date - time;
  return true;
}

// What TMemoFile refuses in a dBase III memo value: 1A followed by 1A or
// 00, or a 1A at the end (it ends the value on reading).
bool HoldsDbase3EndMark(const std::string& bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == '\x1A' && (bytes[i + 1] == '\x1A' || bytes[i + 1] == '\0')) return true;
  return !bytes.empty() && bytes.back() == '\x1A';
}

class Appender {
public:
  Appender(TDbaseFile& table, int codePage) : FTable(table), FCodePage(codePage) {
    FRecord.resize(static_cast<size_t>(table.RecordSize()));
  }

  // Builds the record image from input; raises Refusal naming the field.
  void Build(const InputRecord& in, std::string* field) {
    FTable.InitRecord(FRecord.data());
    FMemos.clear();
    for (const auto& [name, value] : in) {
      *field = name;
      if (name == "_deleted") {
        if (value.kind == InputValue::Boolean) FRecord[0] = value.boolean ? '*' : ' ';
        else if (value.kind == InputValue::Text && (value.text == "true" || value.text == "false"))
          FRecord[0] = value.text == "true" ? '*' : ' ';
        else if (value.kind != InputValue::Null) throw Refusal{"expected true or false"};
        continue;
      }
      const TDbaseFieldDef* def = FTable.GetFieldInfo(name);
      if (!def || def->NativeFieldType() == '0') throw Refusal{"no such field in the table"};
      SetField(def, value);
    }
  }

  // Assigns the values of a record Build accepted to the fields of the
  // dataset's record in edit or insert state, through the field objects:
  // each value as the check encoded it.  Autoincrement fields are left to
  // the table when skipAutoInc, and assigned (which the dataset refuses)
  // otherwise.  Raises what the dataset raises, with the field in *field.
  void Assign(TDbaseTable& dataset, const InputRecord& in, bool skipAutoInc, std::string* field) {
    const TDbaseFieldCodec& codec = FTable.Codec();
    for (const auto& [name, value] : in) {
      if (name == "_deleted") continue;
      *field = name;
      const TDbaseFieldDef* def = FTable.GetFieldInfo(name);
      TField* target = FieldOfColumn(dataset, FTable.FieldDefs().IndexOf(def));
      if (!target) throw Refusal{"no such field in the table"};
      const char type = def->NativeFieldType();
      if (type == '+' && skipAutoInc) continue;
      if (type == 'N' || type == 'F' || type == 'Y') {
        // The checked image is the value: a field object would take it
        // through a 64-bit integer or a double and lose what lies beyond.
        uint8_t* image = dataset.GetCurrentBuffer();
        std::memcpy(image + def->Offset(), FRecord.data() + def->Offset(), static_cast<size_t>(def->Size()));
        codec.SetNullBit(def, image, codec.IsNullBitSet(def, FRecord.data()));
        continue;
      }
      if (target->IsBlob()) {
        const PendingMemo* memo = nullptr;
        for (const PendingMemo& m : FMemos)
          if (m.def == def) memo = &m;
        if (memo) target->SetAsString(memo->bytes);
        else target->Clear();
        continue;
      }
      TDbaseValue v;
      codec.DecodeField(def, FRecord.data(), v);
      switch (v.Kind) {
        case vkNull: target->Clear(); break;
        case vkText: target->SetAsString(std::string(v.Text)); break;
        case vkInteger: target->SetAsLargeInt(v.Integer); break;
        case vkFloat: target->SetAsFloat(v.Float); break;
        case vkCurrency: target->SetAsCurrency(v.Float); break;
        case vkBoolean: target->SetAsBoolean(v.Boolean); break;
        case vkDate:
        case vkDateTime: target->SetAsDateTime(v.DateTime); break;
        default: throw Refusal{"fields of type " + std::string(1, type) + " cannot be written"};
      }
    }
  }

  // The deletion flag the input asked for.
  bool Deleted() const { return FRecord[0] == '*'; }

private:
  std::string TextOf(const InputValue& v) {
    if (v.kind == InputValue::Boolean) return v.boolean ? "true" : "false";
    return v.text;
  }

  void SetField(const TDbaseFieldDef* def, const InputValue& v) {
    const char type = def->NativeFieldType();
    const TDbaseFieldCodec& codec = FTable.Codec();
    uint8_t* rec = FRecord.data();
    if (type == '+') return;  // the table numbers these
    if (v.kind == InputValue::Null) {
      codec.SetFieldData(def, def->FieldType(), nullptr, rec, false);
      return;
    }
    const std::string text = TextOf(v);
    switch (type) {
      case 'C': {
        bool lossless = true;
        std::string bytes = FromUtf8(FCodePage, text, &lossless);
        if (!lossless) throw Refusal{"text not representable in code page " + std::to_string(FCodePage)};
        if (static_cast<int>(bytes.size()) > def->Size())
          throw Refusal{"text of " + std::to_string(bytes.size()) + " bytes is too long (the field holds " +
                        std::to_string(def->Size()) + ")"};
        codec.SetFieldData(def, ftString, bytes.c_str(), rec, false);
        // A text holding a zero byte would be cut short by the codec.
        if (bytes.find('\0') != std::string::npos) throw Refusal{"text holds a zero character"};
        return;
      }
      case 'L': {
        int16_t b;
        if (text == "true" || text == "T" || text == "t") b = 1;
        else if (text == "false" || text == "F" || text == "f") b = 0;
        else throw Refusal{"expected true or false"};
        codec.SetFieldData(def, ftBoolean, &b, rec, false);
        return;
      }
      case 'D':
      case '@':
      case 'T': {
        TDateTime dt;
        if (!ParseDateText(text, type != 'D', &dt))
          throw Refusal{"bad date \"" + text + "\" (expected YYYY-MM-DD" + std::string(type != 'D' ? "[THH:MM:SS.mmm]" : "") + ")"};
        if (type == 'D' && text.size() != 10) throw Refusal{"bad date \"" + text + "\""};
        codec.SetFieldData(def, type == 'D' ? ftDate : ftDateTime, &dt, rec, false);
        return;
      }
      case 'M':
      case 'G':
      case 'B': {
        if (type == 'B' && FTable.DbfVersion() == xFoxPro) break;  // a FoxPro double
        std::string bytes;
        if (type == 'M') {
          bool lossless = true;
          bytes = FromUtf8(FCodePage, text, &lossless);
          if (!lossless) throw Refusal{"text not representable in code page " + std::to_string(FCodePage)};
        } else if (!Base64Decode(text, &bytes)) {
          throw Refusal{"expected base64 text"};
        }
        if (FTable.MemoVersion() <= xBaseIII && HoldsDbase3EndMark(bytes)) throw Refusal{STRING_MEMO_HOLDS_END_MARK};
        if (!bytes.empty()) FMemos.push_back({def, std::move(bytes)});
        return;
      }
      default:
        break;
    }
    // Numbers.  N and F fields are text on disk: the number is stored as
    // the digits given (rounded to the field's decimals), never through a
    // double, so that every value the field can show is stored exactly.
    if (type == 'N' || type == 'F') {
      DecimalText dec;
      std::string field;
      if (!ParseDecimalText(text, &dec)) throw Refusal{"not a number: \"" + text + "\""};
      if (!FormatDecimalField(dec, def->Size(), def->Precision(), &field))
        throw Refusal{"number " + text + " does not fit " + std::string(1, type) + "(" + std::to_string(def->Size()) +
                      "," + std::to_string(def->Precision()) + ")"};
      std::memcpy(rec + def->Offset(), field.data(), field.size());
      codec.SetNullBit(def, rec, false);
      return;
    }
    if (type == 'Y') {
      // A count of ten-thousandths, reached from the digits.
      DecimalText dec;
      if (!ParseDecimalText(text, &dec)) throw Refusal{"not a number: \"" + text + "\""};
      int64_t scaled = 0;
      if (!DecimalToScaled(dec, 4, &scaled)) throw Refusal{"amount out of range"};
      codec.SetFieldData(def, ftBCD, &scaled, rec, false);
      return;
    }
    double d;
    if (!ParseDouble(text, &d)) throw Refusal{"not a number: \"" + text + "\""};
    switch (type) {
      case 'I': {
        int64_t whole;
        if (!ParseWhole(text, &whole) || whole < INT32_MIN || whole > INT32_MAX)
          throw Refusal{"expected a whole number within 32 bits"};
        // Outside FoxPro the stored form of -2147483648 is four zero bytes,
        // which every reader takes for an empty field.
        if (whole == INT32_MIN && FTable.DbfVersion() != xFoxPro)
          throw Refusal{"-2147483648 cannot be stored (the field would read as empty)"};
        const int32_t i = static_cast<int32_t>(whole);
        codec.SetFieldData(def, ftInteger, &i, rec, false);
        return;
      }
      case 'O':
      case 'B':
        codec.SetFieldData(def, ftFloat, &d, rec, false);
        return;
      default:
        throw Refusal{"fields of type " + std::string(1, type) + " cannot be written"};
    }
  }

  TDbaseFile& FTable;
  int FCodePage;
  std::vector<uint8_t> FRecord;
  std::vector<PendingMemo> FMemos;
};

}  // namespace

int CmdAppend(const Args& argsIn) {
  Args args = argsIn;
  std::string input, format = "jsonl";
  const bool haveInput = TakeOption(args, "--input", &input);
  TakeOption(args, "--format", &format);
  const std::vector<std::string> indexFiles = TakeIndexFiles(args);
  RejectUnknownOptions(args);
  if (format != "jsonl" && format != "csv") throw UsageError("unknown format " + format);
  if (args.size() != 1) throw UsageError("append needs exactly one FILE");

  std::FILE* in = stdin;
  if (haveInput) {
    // A file of records, or a pipe; a directory or a device is refused
    // before anything is read.
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) throw Exception("cannot open \"" + input + "\": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Exception("cannot read \"" + input + "\": it is a directory");
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
      throw Exception("cannot read \"" + input + "\": not a regular file");
    in = std::fopen(input.c_str(), "rb");
    if (!in) throw Exception("cannot open \"" + input + "\": " + std::strerror(errno));
  }
  struct Closer {
    std::FILE* f;
    ~Closer() {
      if (f && f != stdin) std::fclose(f);
    }
  } closer{in};

  TDbaseTable dataset;
  OpenDataset(dataset, args[0], false);
  TDbaseFile& table = *dataset.DbfFile();
  AttachIndexFiles(table, indexFiles);

  const bool progress = isatty(STDERR_FILENO) != 0;
  auto lastShown = std::chrono::steady_clock::now();
  long appended = 0;
  Appender appender(table, TextCodePage(table));
  RecordReader reader(in, format == "csv");
  InputRecord record;
  std::string error, field;
  bool shown = false;
  try {
    while (reader.Next(&record, &error)) {
      const std::string where = "record " + std::to_string(reader.RecordNumber());
      if (!error.empty()) throw Exception(where + ": " + error);
      try {
        appender.Build(record, &field);
      } catch (const Refusal& r) {
        throw Exception(where + ", field " + field + ": " + r.reason);
      }
      field.clear();
      try {
        dataset.Append();
        appender.Assign(dataset, record, true, &field);
        if (appender.Deleted()) dataset.GetCurrentBuffer()[0] = '*';
        dataset.Post();
      } catch (const Refusal& r) {
        if (dataset.State() == dsInsert) dataset.Cancel();
        throw Exception(where + ", field " + field + ": " + r.reason);
      } catch (const std::exception& e) {
        if (dataset.State() == dsInsert) dataset.Cancel();
        throw Exception(where + (field.empty() ? "" : ", field " + field) + ": " + e.what());
      }
      ++appended;
      if (progress) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastShown > std::chrono::milliseconds(500)) {
          std::fprintf(stderr, "\rappended %ld records", appended);
          lastShown = now;
          shown = true;
        }
      }
    }
  } catch (...) {
    // The error message goes on a line of its own.
    if (shown) std::fprintf(stderr, "\rappended %ld records\n", appended);
    throw;
  }
  if (shown) std::fprintf(stderr, "\rappended %ld records\n", appended);
  if (std::ferror(in)) throw Exception("error while reading the input after record " + std::to_string(appended));
  dataset.Close();
  return 0;
}

int CmdSet(const Args& argsIn) {
  Args args = argsIn;
  const std::vector<std::string> indexFiles = TakeIndexFiles(args);
  RejectUnknownOptions(args);
  if (args.size() < 3) throw UsageError("set needs FILE, RECNO and at least one FIELD=VALUE");
  int32_t recNo = 0;
  {
    const std::string& a = args[1];
    auto r = std::from_chars(a.data(), a.data() + a.size(), recNo);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size() || recNo < 1) throw UsageError("bad record number " + a);
  }
  InputRecord record;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("expected FIELD=VALUE, not " + a);
    InputValue v;
    std::string name = a.substr(0, eq);
    if (name == "_deleted") throw UsageError("the deleted flag is changed by delete and recall");
    v.text = a.substr(eq + 1);
    v.kind = v.text == "null" ? InputValue::Null : InputValue::Text;
    record.emplace_back(std::move(name), std::move(v));
  }

  TDbaseTable dataset;
  dataset.SetShowDeleted(true);  // a deleted record can be edited too
  OpenDataset(dataset, args[0], false);
  TDbaseFile& table = *dataset.DbfFile();
  AttachIndexFiles(table, indexFiles);
  const std::string where = "record " + std::to_string(recNo);
  const int32_t count = dataset.PhysicalRecordCount();
  if (recNo > count)
    throw Exception(where + " does not exist (the table has " + std::to_string(count) + " records)");

  Appender checker(table, TextCodePage(table));
  std::string field;
  try {
    checker.Build(record, &field);
  } catch (const Refusal& r) {
    throw Exception(where + ", field " + field + ": " + r.reason);
  }
  field.clear();
  try {
    dataset.SetPhysicalRecNo(recNo);
    if (dataset.PhysicalRecNo() != recNo) throw EDbaseError(STRING_READ_ERROR);
    dataset.Edit();
    try {
      checker.Assign(dataset, record, false, &field);
      dataset.Post();
    } catch (...) {
      if (dataset.State() == dsEdit) dataset.Cancel();
      throw;
    }
  } catch (const Refusal& r) {
    throw Exception(where + ", field " + field + ": " + r.reason);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(where + (field.empty() ? "" : ", field " + field) + ": " + e.what());
  }
  dataset.Close();
  return 0;
}

}  // namespace quire::tool
