// Input records of quire-dbf append: JSON lines and CSV, in the shapes that
// quire-dbf dump writes.
//
// A JSON line is one object whose members are field names with scalar
// values (strings, numbers, true, false, null); nested objects and arrays
// are refused.  A CSV input starts with a header row of field names; its
// values are all texts, and an empty value is null.  Both readers keep the
// members in input order.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quire::tool {

struct InputValue {
  enum Kind { Null, Boolean, Number, Text };
  Kind kind = Null;
  bool boolean = false;
  std::string text;  // a number's text as written, or the UTF-8 text
};

using InputRecord = std::vector<std::pair<std::string, InputValue>>;

// Parses one JSON object.  Returns false with a message in *error for text
// that is not a flat JSON object.
bool ParseJsonObject(std::string_view line, InputRecord* record, std::string* error);

// Reads records from a stream, one at a time.
class RecordReader {
public:
  // csv: CSV with a header row; otherwise JSON lines (blank lines skipped).
  RecordReader(std::FILE* in, bool csv) : FIn(in), FCsv(csv) {}
  // The next record; false at the end of the input.  A record that cannot
  // be parsed sets *error (and returns true).
  bool Next(InputRecord* record, std::string* error);
  // 1-based number of the record Next returned last.
  long RecordNumber() const { return FRecordNumber; }
  // The input line it started on (JSON lines; 0 for CSV).
  long LineNumber() const { return FLineNumber; }
  // Whether input is waiting in the stream's buffer (so that the next
  // record can be read without waiting).
  bool Buffered() const;

  // The longest record line (or CSV row) read: longer ones end the input
  // with an error, so that an input without line ends cannot grow without
  // bound.
  static constexpr size_t kMaxRecordBytes = size_t{64} << 20;

private:
  bool ReadLine(std::string* line, bool* tooLong);
  static std::string TooLongMessage();
  bool ReadCsvRow(std::vector<std::string>* row, std::vector<bool>* quoted, std::string* error);

  std::FILE* FIn;
  bool FCsv;
  bool FHaveHeader = false;
  std::vector<std::string> FHeader;
  long FRecordNumber = 0;
  long FLineNumber = 0;
  long FLinesRead = 0;
  bool FStopped = false;  // an error that ends the input was reported
};

}  // namespace quire::tool
