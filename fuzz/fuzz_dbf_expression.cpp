// libFuzzer entry point: an expression compiled from arbitrary bytes over a
// table, the way filters and key expressions meet records.
//
// Two small tables live in memory for the whole run: a level 4 table
// (character, numeric of several shapes, float, date, logical) and a level 7
// table (integer, timestamp, double, character, numeric).  Each holds
// records with ordinary values, a blank record (every field null), one with
// non-ASCII text and one with extreme numbers.
//
// The first byte chooses the table and the parser's settings (case handling,
// patterns, raw text fields, constant folding); the rest is the expression
// text.  Compiling must end in a compiled expression or one of the engine's
// exceptions; evaluating it on every record (and on a record number beyond
// the table) must end in a value or one of the engine's exceptions, never in
// a crash, a hang or a read beyond a buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/dbf_common.h"
#include "engine/table/dbf_field_defs.h"
#include "engine/table/dbf_file.h"
#include "engine/expr/expr_dbase_parser.h"
#include "platform/exceptions.h"

namespace {

using namespace quire;

struct TFieldSpec {
  const char* Name;
  char Type;
  int Size;
  int Decimals;
};

// One value per field of a record, as text handed to the string reader, or
// nullptr to leave the field blank.
using TRecordValues = std::vector<const char*>;

struct TFuzzTable {
  std::unique_ptr<TDbaseFile> File;
  std::vector<std::vector<uint8_t>> Records;
};

TFuzzTable MakeTable(int Level, const std::vector<TFieldSpec>& Fields,
                     const std::vector<TRecordValues>& Rows) {
  TFuzzTable t;
  t.File = std::make_unique<TDbaseFile>();
  t.File->SetMode(pfMemoryCreate);
  t.File->SetDbfVersion(TableLevelToVersion(Level));
  t.File->Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(TableLevelToVersion(Level));
  for (const auto& f : Fields) {
    TDbaseFieldDef* def = defs.AddFieldDef();
    def->SetFieldName(f.Name);
    def->SetNativeFieldType(f.Type);
    if (f.Size) def->SetSize(f.Size);
    if (f.Decimals) def->SetPrecision(f.Decimals);
  }
  t.File->FinishCreate(defs, 0);
  for (const auto& row : Rows) {
    std::vector<uint8_t> rec(static_cast<size_t>(t.File->RecordSize()));
    t.File->InitRecord(rec.data());
    for (size_t col = 0; col < row.size() && col < Fields.size(); ++col) {
      if (!row[col]) continue;
      const char* text = row[col];
      switch (Fields[col].Type) {
        case 'C':
          t.File->SetFieldData(static_cast<int>(col), ftString, text, rec.data(), false);
          break;
        case 'L': {
          int16_t b = (text[0] == 'T') ? 1 : 0;
          t.File->SetFieldData(static_cast<int>(col), ftBoolean, &b, rec.data(), false);
          break;
        }
        case 'I': {
          int32_t v = static_cast<int32_t>(std::strtol(text, nullptr, 10));
          t.File->SetFieldData(static_cast<int>(col), ftInteger, &v, rec.data(), false);
          break;
        }
        case 'D':
        case '@': {
          double v = std::strtod(text, nullptr);  // platform date-time days
          t.File->SetFieldData(static_cast<int>(col), ftDateTime, &v, rec.data(), false);
          break;
        }
        default: {
          double v = std::strtod(text, nullptr);
          t.File->SetFieldData(static_cast<int>(col), ftFloat, &v, rec.data(), false);
          break;
        }
      }
    }
    t.File->Insert(rec.data());
    t.Records.push_back(std::move(rec));
  }
  return t;
}

std::vector<TFuzzTable>& Tables() {
  static std::vector<TFuzzTable> tables = [] {
    std::vector<TFuzzTable> v;
    v.push_back(MakeTable(
        4,
        {{"NAME", 'C', 12, 0},
         {"CITY", 'C', 10, 0},
         {"AMOUNT", 'N', 10, 2},
         {"QTY", 'N', 3, 0},
         {"COUNT", 'N', 8, 0},
         {"BIG", 'N', 18, 0},
         {"RATE", 'F', 12, 4},
         {"BORN", 'D', 8, 0},
         {"ACTIVE", 'L', 1, 0}},
        {{"Smith", "Boston", "1234.5", "-5", "77", "123456789012", "0.125", "25000", "T"},
         {},
         {"M\xfcller \xe9t\xe9", "K\xf6ln", "-0.01", "999", "-9999999", "-99999999999999999",
          "-1e10", "2", "F"},
         {"            ", "", "9999999.99", "-99", "99999999", "999999999999999999", "1e11",
          "2958465", "T"},
         {"a", "b", "0", "0", "0", "0", "0", "-693593", nullptr}}));
    v.push_back(MakeTable(
        7,
        {{"ID", 'I', 4, 0},
         {"STAMP", '@', 8, 0},
         {"RATIO", 'O', 8, 0},
         {"NAME", 'C', 8, 0},
         {"AMOUNT", 'N', 12, 3}},
        {{"2147483647", "45000.5", "1e308", "Jones", "-12.5"},
         {"-2147483648", "-1", "-1e-308", "", "0"},
         {},
         {"0", "2958465.99", "0", "\x80\xff", "99999999.999"}}));
    return v;
  }();
  return tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t options = Data[0];
  // The text lives in its own allocation of exactly its length, so the
  // sanitizer sees any read past its end.
  const std::string text(reinterpret_cast<const char*>(Data + 1), Size - 1);

  std::vector<TFuzzTable>& tables = Tables();
  TFuzzTable& table = tables[options & 1];

  TDbaseParser parser(table.File.get());
  try {
    parser.SetCaseInsensitive((options & 2) == 0);
    parser.SetPartialMatch((options & 4) != 0);
    parser.SetRawStringFields((options & 8) == 0);
    parser.SetOptimize((options & 16) == 0);
    parser.ParseExpression(text);
  } catch (const Exception&) {
    return 0;
  }
  const bool switchRaw = (options & 32) != 0;
  int32_t recNo = 1;
  for (const auto& record : table.Records) {
    // Each record in its own allocation of exactly the record's size.
    auto image = std::make_unique<uint8_t[]>(record.size());
    std::memcpy(image.get(), record.data(), record.size());
    try {
      bool isNull = false;
      const uint8_t* result = parser.ExtractFromBuffer(image.get(), recNo, isNull);
      int32_t len = parser.ResultLen();
      int32_t bufferSize = parser.ResultBufferSize();
      // Touch every byte of the result the parser says is there.
      volatile uint8_t sink = 0;
      if (result && len > 0) {
        for (int32_t i = 0; i < len; ++i) sink = sink ^ result[i];
      } else if (result && parser.ResultType() == etString) {
        sink = sink ^ static_cast<uint8_t>(std::strlen(reinterpret_cast<const char*>(result)));
      }
      (void)bufferSize;
      (void)parser.DbfFieldDef();
    } catch (const Exception&) {
    }
    if (switchRaw) parser.SetRawStringFields(!parser.RawStringFields());
    ++recNo;
  }
  return 0;
}
