// libFuzzer entry point: quire-dbf append's CSV reader over arbitrary bytes.
//
// The first byte chooses how the input arrives (all at once, or a few bytes
// at a time into a buffer that starts small and grows, as from a slow pipe);
// the rows must come out the same either way, and the same as a plain
// character-at-a-time reading of the dialect (below).  Never a crash, a hang
// or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quire_dbf_csv.h"

namespace {

using quire::tool::TCsvReader;

struct Row {
  std::vector<std::string> fields;
  std::vector<bool> quoted;
  std::string error;
  long line = 0;
  bool operator==(const Row&) const = default;
};

// The dialect read one character at a time (tools/quire_dbf_csv.h).
std::vector<Row> Reference(std::string_view in) {
  std::vector<Row> rows;
  size_t p = 0;
  long line = 1;
  while (p < in.size()) {
    Row row;
    row.line = line;
    std::string field;
    bool inQuotes = false, wasQuoted = false;
    for (;;) {
      const int c = p < in.size() ? static_cast<unsigned char>(in[p++]) : -1;
      if (inQuotes) {
        if (c < 0) {
          row.error = "unterminated quoted value";
          row.fields.push_back(field);
          row.quoted.push_back(true);
          rows.push_back(row);
          return rows;
        }
        if (c == '"') {
          if (p < in.size() && in[p] == '"') {
            field += '"';
            ++p;
          } else {
            inQuotes = false;
          }
        } else {
          if (c == '\n') ++line;
          field += static_cast<char>(c);
        }
        continue;
      }
      if (c == '"' && field.empty() && !wasQuoted) {
        inQuotes = wasQuoted = true;
        continue;
      }
      if (c == ',' || c == '\n' || c < 0) {
        if (c != ',' && !wasQuoted && !field.empty() && field.back() == '\r') field.pop_back();
        row.fields.push_back(field);
        row.quoted.push_back(wasQuoted);
        field.clear();
        wasQuoted = false;
        if (c == ',') continue;
        if (c == '\n') ++line;
        break;
      }
      if (c == '\r' && wasQuoted) continue;
      field += static_cast<char>(c);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> Read(TCsvReader& reader, std::string_view whole) {
  std::vector<Row> rows;
  std::string error;
  while (reader.Next(&error)) {
    Row row;
    row.error = error;
    row.line = reader.Line();
    for (size_t i = 0; i < reader.FieldCount(); ++i) {
      row.fields.emplace_back(reader.Field(i));
      row.quoted.push_back(reader.Quoted(i));
    }
    rows.push_back(row);
    if (rows.size() > whole.size() + 1) std::abort();  // a row per byte at most
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Row> expected = Reference(text);
  TCsvReader whole(text);
  TCsvReader pieces(text, chunk);
  const std::vector<Row> a = Read(whole, text);
  const std::vector<Row> b = Read(pieces, text);
  if (a != expected || b != expected) std::abort();
  return 0;
}
