// quire-dbf append FILE [--input F] [--format jsonl|csv]: appends records
// given as quire-dbf dump writes them (JSON lines by default, from standard
// input without --input).
//
// The table is opened shared through the table dataset (TDbaseTable), which
// attaches its index files, and records are appended in runs
// (TDbaseFile::InsertBatch: the append lock, the header and the count once
// per run of up to kAppendRunRecords records), so several processes may
// append to one table at the same time and none waits long.  A run is also
// cut before the input is waited for (a pipe or a terminal), so what was
// typed is in the table before more is asked for.  CSV input is read a large
// block at a time and split in place (tools/quire_dbf_csv.h).
//
// Each record is checked whole before anything of it is written: an unknown
// field, or a value that does not fit its field (text too long or not in the
// table's code page, a number too wide, a bad date), stops the run with a
// message naming the record, the field and the input line; nothing of that
// record is appended, and the records before it are (the pending run is
// appended first).  A run the table refuses (a full disk, an index key
// violation) is appended again record by record, so that the message names
// the record at fault and the records before it stay.  Memo values are
// written to the memo file when their record has been checked, before the
// record, so a record never points at a memo value that was not written.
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/table/dbf_file.h"
#include "engine/dataset/dbf_table.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_csv.h"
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

int Digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "YYYY-MM-DD", optionally followed by "THH:MM[:SS[.mmm]]" when withTime.
bool ParseDateText(std::string_view s, bool withTime, TDateTime* out) {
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
      SetField(def, value.kind == InputValue::Null, TextOf(value));
    }
  }

  // A CSV column: its name and the field it fills (null: none such).
  struct Column {
    std::string name;
    const TDbaseFieldDef* def = nullptr;
    bool deleted = false;  // the "_deleted" column
  };
  std::vector<Column> Columns(const TCsvReader& header) const {
    std::vector<Column> columns;
    for (size_t i = 0; i < header.FieldCount(); ++i) {
      Column c;
      c.name = std::string(header.Field(i));
      c.deleted = c.name == "_deleted";
      if (!c.deleted) {
        c.def = FTable.GetFieldInfo(c.name);
        if (c.def && c.def->NativeFieldType() == '0') c.def = nullptr;
      }
      columns.push_back(std::move(c));
    }
    return columns;
  }

  // Builds the record image from a CSV row (as many values as columns; an
  // empty unquoted value is null); raises Refusal with the column in *field.
  void Build(const std::vector<Column>& columns, const TCsvReader& row, const std::string** field) {
    FTable.InitRecord(FRecord.data());
    FMemos.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      *field = &c.name;
      const std::string_view text = row.Field(i);
      const bool null = text.empty() && !row.Quoted(i);
      if (c.deleted) {
        if (text == "true" || text == "false") FRecord[0] = text == "true" ? '*' : ' ';
        else if (!null) throw Refusal{"expected true or false"};
        continue;
      }
      if (!c.def) throw Refusal{"no such field in the table"};
      SetField(c.def, null, text);
    }
  }

  // Writes the memo values of the record Build made, and points its fields
  // at them.
  void WriteMemos(TMemoFile* memo, const std::string** field) {
    for (const PendingMemo& m : FMemos) {
      *field = &m.def->FieldName();
      if (!memo) throw Refusal{Format(STRING_MEMO_FILE_MISSING, {FTable.MemoFileName()})};
      TMemoryStream value;
      value.Write(m.bytes.data(), static_cast<int64_t>(m.bytes.size()));
      int32_t block = 0;
      memo->WriteMemo(block, 0, value);
      FTable.SetFieldData(FTable.FieldDefs().IndexOf(m.def), ftInteger, &block, FRecord.data(), true);
    }
  }

  const uint8_t* Record() const { return FRecord.data(); }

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
  static std::string_view TextOf(const InputValue& v) {
    if (v.kind == InputValue::Boolean) return v.boolean ? "true" : "false";
    return v.text;
  }

  // Whether every ASCII text is its own image in the table's code page.
  bool AsciiIsIdentity() {
    if (FAsciiIdentity < 0) {
      FAsciiIdentity = 1;
      for (int c = 0; c < 0x80 && FAsciiIdentity; ++c) {
        const std::string one(1, static_cast<char>(c));
        bool lossless = true;
        if (FromUtf8(FCodePage, one, &lossless) != one || !lossless) FAsciiIdentity = 0;
      }
    }
    return FAsciiIdentity == 1;
  }

  static bool IsAscii(std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }

  void SetField(const TDbaseFieldDef* def, bool null, std::string_view text) {
    const char type = def->NativeFieldType();
    const TDbaseFieldCodec& codec = FTable.Codec();
    uint8_t* rec = FRecord.data();
    if (type == '+') return;  // the table numbers these
    if (null) {
      codec.SetFieldData(def, def->FieldType(), nullptr, rec, false);
      return;
    }
    switch (type) {
      case 'C': {
        std::string& bytes = FScratch;
        if (IsAscii(text) && AsciiIsIdentity()) {
          bytes.assign(text);
        } else {
          bool lossless = true;
          bytes = FromUtf8(FCodePage, text, &lossless);
          if (!lossless) throw Refusal{"text not representable in code page " + std::to_string(FCodePage)};
        }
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
          throw Refusal{"bad date \"" + std::string(text) + "\" (expected YYYY-MM-DD" + std::string(type != 'D' ? "[THH:MM:SS.mmm]" : "") + ")"};
        if (type == 'D' && text.size() != 10) throw Refusal{"bad date \"" + std::string(text) + "\""};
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
        } else if (!Base64Decode(std::string(text), &bytes)) {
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
      if (!ParseDecimalText(text, &dec)) throw Refusal{"not a number: \"" + std::string(text) + "\""};
      if (!FormatDecimalField(dec, def->Size(), def->Precision(), &field))
        throw Refusal{"number " + std::string(text) + " does not fit " + std::string(1, type) + "(" + std::to_string(def->Size()) +
                      "," + std::to_string(def->Precision()) + ")"};
      std::memcpy(rec + def->Offset(), field.data(), field.size());
      codec.SetNullBit(def, rec, false);
      return;
    }
    if (type == 'Y') {
      // A count of ten-thousandths, reached from the digits.
      DecimalText dec;
      if (!ParseDecimalText(text, &dec)) throw Refusal{"not a number: \"" + std::string(text) + "\""};
      int64_t scaled = 0;
      if (!DecimalToScaled(dec, 4, &scaled)) throw Refusal{"amount out of range"};
      codec.SetFieldData(def, ftBCD, &scaled, rec, false);
      return;
    }
    FScratch.assign(text);
    const std::string& numberText = FScratch;
    double d;
    if (!ParseDouble(numberText, &d)) throw Refusal{"not a number: \"" + numberText + "\""};
    switch (type) {
      case 'I': {
        int64_t whole;
        if (!ParseWhole(FScratch, &whole) || whole < INT32_MIN || whole > INT32_MAX)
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
  int FAsciiIdentity = -1;  // unknown yet
  std::vector<uint8_t> FRecord;
  std::vector<PendingMemo> FMemos;
  std::string FScratch;
};

}  // namespace

namespace {

// The records checked and waiting to be appended, in runs.
class RunWriter {
public:
  RunWriter(TDbaseFile& table) : FTable(table), FSize(static_cast<size_t>(table.RecordSize())) {
    FRecords.resize(FSize * static_cast<size_t>(TDbaseFile::kAppendRunRecords));
  }

  // Adds the image of input record Number; a full run is appended at once.
  void Add(const uint8_t* image, long number) {
    if (FCount == 0) FFirst = number;
    std::memcpy(FRecords.data() + FSize * static_cast<size_t>(FCount), image, FSize);
    if (++FCount == TDbaseFile::kAppendRunRecords) Commit();
  }

  // Appends the waiting records.  A run the table refuses is appended again
  // record by record: the records before the one at fault stay, and the
  // error names it.
  void Commit() {
    if (FCount == 0) return;
    const int32_t count = FCount;
    FCount = 0;
    try {
      FTable.InsertBatch(FRecords.data(), count);
      FAppended += count;
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception&) {
    }
    for (int32_t k = 0; k < count; ++k) {
      try {
        FTable.Insert(FRecords.data() + FSize * static_cast<size_t>(k));
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& e) {
        throw Exception("record " + std::to_string(FFirst + k) + ": " + e.what());
      }
      ++FAppended;
    }
  }

  long Appended() const { return FAppended; }

private:
  TDbaseFile& FTable;
  size_t FSize;
  std::vector<uint8_t> FRecords;
  int32_t FCount = 0;
  long FFirst = 0;
  long FAppended = 0;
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
  const bool csv = format == "csv";

  int fd = STDIN_FILENO;
  if (haveInput) {
    // A file of records, or a pipe; a directory or a device is refused
    // before anything is read.
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) throw Exception("cannot open \"" + input + "\": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Exception("cannot read \"" + input + "\": it is a directory");
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
      throw Exception("cannot read \"" + input + "\": not a regular file");
    fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Exception("cannot open \"" + input + "\": " + std::strerror(errno));
  }
  std::FILE* in = nullptr;
  struct Closer {
    int fd;
    std::FILE*& f;
    ~Closer() {
      if (f && f != stdin) std::fclose(f);
      else if (!f && fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd, in};
  struct stat inputStat {};
  const bool mayWait = ::fstat(fd, &inputStat) != 0 || !S_ISREG(inputStat.st_mode);
  if (!csv) {
    in = fd == STDIN_FILENO ? stdin : ::fdopen(fd, "rb");
    if (!in) throw Exception("cannot open \"" + input + "\": " + std::strerror(errno));
  }

  TDbaseTable dataset;
  OpenDataset(dataset, args[0], false);
  TDbaseFile& table = *dataset.DbfFile();
  AttachIndexFiles(table, indexFiles);

  const bool progress = isatty(STDERR_FILENO) != 0;
  auto lastShown = std::chrono::steady_clock::now();
  bool shown = false;
  Appender appender(table, TextCodePage(table));
  RunWriter writer(table);
  long number = 0;        // of the input record
  long line = 0;          // where it starts
  bool checked = false;   // the table takes appends
  std::string error;
  const std::string* field = nullptr;

  // Stops the run at input record `number`: the records before it go in
  // first.
  auto fail = [&](const std::string& what) {
    writer.Commit();
    throw Exception((number == 0 ? std::string("the header row") : "record " + std::to_string(number)) + what +
                    " (line " + std::to_string(line) + ")");
  };
  // One record checked: its memo values written, then queued.
  auto take = [&]() {
    if (!checked) {
      // What the dataset's Append would refuse, refused before anything is
      // written.
      if (!dataset.CanModify()) fail(": Cannot modify a read-only dataset");
      try {
        table.CheckIndexesMaintained();
      } catch (const std::exception& e) {
        fail(std::string(": ") + e.what());
      }
      checked = true;
    }
    try {
      appender.WriteMemos(dataset.MemoFile(), &field);
    } catch (const Refusal& r) {
      fail(", field " + *field + ": " + r.reason);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      fail(", field " + *field + ": " + e.what());
    }
    writer.Add(appender.Record(), number);
    if (progress && (number & 1023) == 0) {
      auto now = std::chrono::steady_clock::now();
      if (now - lastShown > std::chrono::milliseconds(500)) {
        std::fprintf(stderr, "\rappended %ld records", writer.Appended());
        lastShown = now;
        shown = true;
      }
    }
  };

  try {
    if (csv) {
      // Before the input is waited for, what was read goes in.
      TCsvReader reader(fd, [&] { writer.Commit(); });
      if (reader.Next(&error)) {
        line = reader.Line();
        if (!error.empty()) fail(": " + error);
        const std::vector<Appender::Column> columns = appender.Columns(reader);
        while (reader.Next(&error)) {
          // A blank line.
          if (error.empty() && reader.FieldCount() == 1 && reader.Field(0).empty() && !reader.Quoted(0)) continue;
          ++number;
          line = reader.Line();
          if (!error.empty()) fail(": " + error);
          if (reader.FieldCount() != columns.size())
            fail(": has " + std::to_string(reader.FieldCount()) + " values for " + std::to_string(columns.size()) +
                 " columns");
          try {
            appender.Build(columns, reader, &field);
          } catch (const Refusal& r) {
            fail(", field " + *field + ": " + r.reason);
          }
          take();
        }
      }
      if (reader.ReadFailed())
        throw Exception("error while reading the input after record " + std::to_string(number) + ": " +
                        std::strerror(reader.ReadErrno()));
    } else {
      RecordReader reader(in);
      InputRecord record;
      std::string name;
      while (reader.Next(&record, &error)) {
        number = reader.RecordNumber();
        line = reader.LineNumber();
        if (!error.empty()) fail(": " + error);
        try {
          appender.Build(record, &name);
        } catch (const Refusal& r) {
          fail(", field " + name + ": " + r.reason);
        }
        take();
        // Before the input is waited for, what was read goes in.
        if (mayWait && !reader.Buffered()) writer.Commit();
      }
      if (std::ferror(in)) throw Exception("error while reading the input after record " + std::to_string(number));
    }
    writer.Commit();
  } catch (...) {
    // The error message goes on a line of its own.
    if (shown) std::fprintf(stderr, "\rappended %ld records\n", writer.Appended());
    throw;
  }
  if (shown) std::fprintf(stderr, "\rappended %ld records\n", writer.Appended());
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
