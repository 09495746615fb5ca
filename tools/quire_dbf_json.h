// Input records of quire-dbf append in JSON lines, the shape quire-dbf dump
// writes (CSV input has its reader in tools/quire_dbf_csv.h).
//
// A JSON line is one object whose members are field names with scalar
// values (strings, numbers, true, false, null); nested objects and arrays
// are refused.  The reader keeps the members in input order.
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
  // JSON lines (blank lines skipped); CSV has its own reader
  // (tools/quire_dbf_csv.h).
  explicit RecordReader(std::FILE* in) : FIn(in) {}
  // The next record; false at the end of the input.  A record that cannot
  // be parsed sets *error (and returns true).
  bool Next(InputRecord* record, std::string* error);
  // 1-based number of the record Next returned last.
  long RecordNumber() const { return FRecordNumber; }
  // The input line it started on.
  long LineNumber() const { return FLineNumber; }
  // Whether input is waiting in the stream's buffer (so that the next
  // record can be read without waiting).
  bool Buffered() const;

  // The longest record line read: longer ones end the input
  // with an error, so that an input without line ends cannot grow without
  // bound.
  static constexpr size_t kMaxRecordBytes = size_t{64} << 20;

private:
  bool ReadLine(std::string* line, bool* tooLong);
  static std::string TooLongMessage();

  std::FILE* FIn;
  long FRecordNumber = 0;
  long FLineNumber = 0;
  long FLinesRead = 0;
  bool FStopped = false;  // an error that ends the input was reported
};

}  // namespace quire::tool
