// The CSV reader of quire-dbf append: rows of fields from a file
// descriptor, read a large block at a time and split in place (a field is a
// view into the reader's buffer; a quoted field's doubled quotes are undone
// where it lies), so that a row costs no allocation.
//
// The dialect is the one quire-dbf dump writes, read leniently:
//   * fields are separated by commas, rows end at a line feed or the end of
//     the input; an unquoted field loses one carriage return at the end of
//     its row ("\r\n" line ends);
//   * a field that starts with a quote is quoted up to the next single
//     quote; "" inside stands for one quote, and line feeds and commas are
//     text; after the closing quote, carriage returns are dropped and other
//     characters up to the next separator are text;
//   * a quote inside an unquoted field is text;
//   * a quoted field whose input ends first is an error ("unterminated
//     quoted value"), and so is a row longer than kMaxRowBytes (which ends
//     the input: an input without line ends cannot grow without bound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quire::tool {

class TCsvReader {
public:
  static constexpr size_t kMaxRowBytes = size_t{64} << 20;

  // Reads from the descriptor Fd (not closed here).  BeforeWait, when set,
  // is called before each read that may wait for the input (a pipe or a
  // terminal, not a regular file), so that the caller can finish what it
  // has before it sleeps.
  explicit TCsvReader(int Fd, std::function<void()> BeforeWait = nullptr);
  // Reads from memory (the fuzz target and tests): all at once, or Chunk
  // bytes at a time into a buffer that starts small, as a slow pipe would
  // deliver it.  Text must outlive the reader.
  explicit TCsvReader(std::string_view Text, size_t Chunk = 0);

  // The next row; false at the end of the input (or after an error that
  // ends it).  A row that cannot be read sets *Error and returns true; the
  // fields read so far are kept.  Fields stay valid until the next call.
  bool Next(std::string* Error);
  size_t FieldCount() const { return FFields.size(); }
  std::string_view Field(size_t I) const {
    return std::string_view(FBuffer.data() + FRowStart + FFields[I].start, FFields[I].length);
  }
  bool Quoted(size_t I) const { return FFields[I].quoted; }
  // The line the last row started on (1-based).
  long Line() const { return FRowLine; }
  // A read of the input failed (errno in ReadErrno()).
  bool ReadFailed() const { return FReadErrno != 0; }
  int ReadErrno() const { return FReadErrno; }

private:
  struct FieldRef {
    size_t start = 0;  // relative to the row's start
    size_t length = 0;
    bool quoted = false;
  };
  enum TState { sFieldStart, sUnquoted, sQuoted, sAfterQuote };

  // Makes room and reads more input; false at the end of the input.
  bool Fill();
  void EndField();

  int FFd = -1;
  bool FFromMemory = false;
  std::string_view FSource;  // memory input not yet read
  size_t FChunk = 0;
  bool FMayWait = false;
  std::function<void()> FBeforeWait;
  std::vector<char> FBuffer;
  size_t FRowStart = 0;  // where the current row starts
  size_t FPos = 0;       // next byte to look at
  size_t FOut = 0;       // where the current field's next byte goes
  size_t FEnd = 0;       // end of the bytes read
  bool FEof = false;
  bool FStopped = false;
  int FReadErrno = 0;
  long FLine = 1;
  long FRowLine = 0;
  TState FState = sFieldStart;
  size_t FFieldStart = 0;  // absolute
  bool FFieldQuoted = false;
  std::vector<FieldRef> FFields;
};

}  // namespace quire::tool
