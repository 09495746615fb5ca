/*
 * Splits CSV input into rows of fields inside one growing buffer. Next runs a four-state machine
 * over the bytes, writing each field's text back onto itself at FOut, which falls behind FPos only
 * where a doubled quote is undone. When the buffer is used up, Fill moves the current row to the
 * front, doubles the buffer if the row still fills it, and reads more. EndField records each field
 * relative to the row's start, so those records stay valid across these moves.
 */
#include "tools/quire_dbf_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quire::tool {

namespace {

// Descriptor input starts with a 1 MiB buffer.
constexpr size_t kReadBlock = size_t{1} << 20;

}  // namespace

TCsvReader::TCsvReader(int Fd, std::function<void()> BeforeWait) : FFd(Fd), FBeforeWait(std::move(BeforeWait)) {
  struct stat st {};
  // Waits are assumed for anything but a regular file, including a descriptor fstat cannot
  // describe, so BeforeWait is skipped for plain files.
  FMayWait = ::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode);
  FBuffer.resize(kReadBlock);
}

TCsvReader::TCsvReader(std::string_view Text, size_t Chunk) : FFromMemory(true), FChunk(Chunk) {
  // With Chunk 0 the whole text is in the buffer and FEof is set, so Fill never reads.
  if (Chunk == 0) {
    FBuffer.assign(Text.begin(), Text.end());
    FEnd = FBuffer.size();
    FEof = true;
  } else {
    FSource = Text;
    // In chunk mode the buffer starts at Chunk bytes. With Chunk 4 and a 10-byte row it grows 4 →
    // 8 → 16.
    FBuffer.resize(Chunk);
  }
}

bool TCsvReader::Fill() {
  if (FEof) return false;
  // The current row moves to the front; a row filling the whole buffer
  // makes it grow.
  if (FRowStart > 0) {
    // Bytes before FRowStart belong to rows already returned. Every absolute position shifts by
    // the same amount, while FFields entries are row-relative and need no change.
    std::memmove(FBuffer.data(), FBuffer.data() + FRowStart, FEnd - FRowStart);
    FPos -= FRowStart;
    FOut -= FRowStart;
    FFieldStart -= FRowStart;
    FEnd -= FRowStart;
    FRowStart = 0;
  }
  if (FEnd == FBuffer.size()) FBuffer.resize(FBuffer.size() * 2);
  if (FFromMemory) {
    // Each step copies no more than the chunk, the rest of the text or the free space.
    const size_t n = std::min({FChunk, FSource.size(), FBuffer.size() - FEnd});
    if (n == 0) {
      FEof = true;
      return false;
    }
    std::memcpy(FBuffer.data() + FEnd, FSource.data(), n);
    FSource.remove_prefix(n);
    FEnd += n;
    return true;
  }
  for (;;) {
    if (FMayWait && FBeforeWait) FBeforeWait();
    const ssize_t n = ::read(FFd, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    // An interrupted read is retried; any other failure keeps errno for ReadErrno() and ends the
    // input like end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) FReadErrno = errno;
      FEof = true;
      return false;
    }
    FEnd += static_cast<size_t>(n);
    return true;
  }
}

void TCsvReader::EndField() {
  // The length is the field's length after unescaping, FOut - FFieldStart, not the span of input
  // it came from.
  FFields.push_back({FFieldStart - FRowStart, FOut - FFieldStart, FFieldQuoted});
  FFieldStart = FOut;
  FFieldQuoted = false;
}

bool TCsvReader::Next(std::string* Error) {
  Error->clear();
  FFields.clear();
  if (FStopped) return false;
  // A row begins where the previous one ended, with output and input positions together.
  FRowStart = FOut = FFieldStart = FPos;
  FFieldQuoted = false;
  FState = sFieldStart;
  FRowLine = FLine;
  if (FPos == FEnd && !Fill()) return false;
  char* b = FBuffer.data();
  for (;;) {
    if (FPos == FEnd) {
      // The limit is tested only when the buffer runs dry, so a row may pass it by up to one read
      // before the error. FStopped makes every later call return false.
      if (FPos - FRowStart > kMaxRowBytes) {
        *Error = "longer than " + std::to_string(kMaxRowBytes) + " bytes (is the input a file of records?)";
        EndField();
        FStopped = true;
        return true;
      }
      const bool more = Fill();
      b = FBuffer.data();
      if (!more) {
        // The end of the input ends the row.
        if (FState == sQuoted) {
          *Error = "unterminated quoted value";
          EndField();
          FStopped = true;
          return true;
        }
        // At end of input an unquoted last field loses a final '\r', as at a line feed.
        if (FState == sUnquoted && FOut > FFieldStart && b[FOut - 1] == '\r') --FOut;
        EndField();
        return true;
      }
    }
    const char c = b[FPos];
    switch (FState) {
      case sFieldStart:
        if (c == '"') {
          FState = sQuoted;
          FFieldQuoted = true;
          ++FPos;
          continue;
        }
        FState = sUnquoted;
        [[fallthrough]];
      case sUnquoted:
        if (c == ',') {
          EndField();
          ++FPos;
          FState = sFieldStart;
          continue;
        }
        if (c == '\n') {
          if (FOut > FFieldStart && b[FOut - 1] == '\r') --FOut;
          EndField();
          ++FPos;
          ++FLine;
          return true;
        }
        b[FOut++] = c;
        ++FPos;
        continue;
      case sQuoted:
        if (c == '"') {
          // A closing quote at the buffer's end is ambiguous, so more input is read first. If Fill
          // finds the end, FEof is now set and the next pass treats the quote as closing.
          if (FPos + 1 == FEnd && !FEof) {
            // The quote's meaning depends on the next byte: read it first
            // (the loop comes back here).
            Fill();
            b = FBuffer.data();
            continue;
          }
          // For a doubled quote one quote is written and two bytes are consumed, leaving FOut one
          // byte further behind FPos.
          if (FPos + 1 < FEnd && b[FPos + 1] == '"') {
            b[FOut++] = '"';
            FPos += 2;
          } else {
            FState = sAfterQuote;
            ++FPos;
          }
          continue;
        }
        // Line feeds inside a quoted field are counted too, so Line() stays right for the rows
        // after it.
        if (c == '\n') ++FLine;
        b[FOut++] = c;
        ++FPos;
        continue;
      case sAfterQuote:
        if (c == ',') {
          EndField();
          ++FPos;
          FState = sFieldStart;
          continue;
        }
        if (c == '\n') {
          EndField();
          ++FPos;
          ++FLine;
          return true;
        }
        // Text after the closing quote joins the field: "ab"c becomes abc, with any '\r' dropped.
        if (c != '\r') b[FOut++] = c;
        ++FPos;
        continue;
    }
  }
}

}  // namespace quire::tool
