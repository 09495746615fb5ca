// Streaming reader of report template XML.
//
// The dialect is narrow.  The reader understands the header line
// (<?xml ...?>), start tags, end tags, empty-element tags and comments
// (<!-- ... -->); character content between tags is skipped.  A tag's bytes
// after the name, up to the closing '>' (or "/>"), are the element's raw
// attribute text; they are not parsed here (see TRptXMLItem::GetProp).
//
// Encodings: element names are in the system ANSI code page (Windows-1252)
// and become UTF-8; attribute text is UTF-8, or Windows-1252 in documents of
// the old format (a header with version "1.0" and no "standalone="), which
// is converted to UTF-8.  UTF-8 attribute text is taken byte for byte
// (invalid sequences are not repaired), so a document saved again is
// byte-identical.
//
// Partial loading: an element whose attribute text holds the marker
// ' ld="0"' is unloadable.  Read with ReadChildren false, its children are
// parsed and dropped, and the element only remembers the stream position its
// reading began at (Offset); ReadRootItem on that element at that position
// reads the children back later.
//
// Errors: every format error raises TRptInvalidXMLException "Invalid file
// format".  Elements read before the error stay in the tree.  Nesting deeper
// than kMaxXMLDepth levels is a format error, so hostile input cannot
// exhaust the stack.  Stream errors pass through unchanged.
//
// The reader does not own the stream.  It reads through a 4096-byte buffer
// and keeps its own 64-bit logical position; when it is destroyed the stream
// is left just behind the last byte consumed.  Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace quire {

class TRptXMLItem;

// The format error of report templates; its message is always
// "Invalid file format".
class TRptInvalidXMLException : public Exception {
public:
  TRptInvalidXMLException() : Exception("Invalid file format") {}
};

// Deepest element nesting the reader accepts and the writer produces (the
// top element is level 1).
inline constexpr int kMaxXMLDepth = 256;

class TRptXMLReader {
public:
  // Reading starts at the stream's current position; Size is taken now.
  explicit TRptXMLReader(TStream& Stream);
  virtual ~TRptXMLReader();
  TRptXMLReader(const TRptXMLReader&) = delete;
  TRptXMLReader& operator=(const TRptXMLReader&) = delete;

  [[noreturn]] void RaiseException();

  // Reads the header tag; raises when the first tag is not "<?xml ...?>".
  // Sets OldFormat from it.
  void ReadHeader();

  // Reads one element with its subtree into Item.  A loaded Item (or one
  // without a name) takes the name and attribute text of the tag read; an
  // unloaded Item keeps its own (it is being read back from its Offset).
  // With ReadChildren false, marked elements below are unloaded (see head).
  // Raises when the data ends before the element is complete.
  void ReadRootItem(TRptXMLItem& Item, bool ReadChildren = true);

  int64_t Position() const { return FPosition; }
  // Moves the logical position (and the stream) and empties the buffer.
  void SetPosition(int64_t Value);
  int64_t Size() const { return FSize; }
  bool OldFormat() const { return FOldFormat; }
  void SetOldFormat(bool Value) { FOldFormat = Value; }

protected:
  bool AtEndOfStream() const { return FPosition >= FSize; }
  // Refills the buffer with one stream read; false when nothing came.
  bool FillBuffer();
  // Consumes one byte through the buffer; false at the end of the data.
  bool ReadChar(uint8_t& C) {
    if (FBufPos == FBufEnd && !FillBuffer()) return false;
    C = FBuffer[FBufPos++];
    ++FPosition;
    return true;
  }
  // Reads one tag: its name and attribute text (both UTF-8).  Both are empty
  // when the data ends outside any tag.
  void ReadTag(std::string& Name, std::string& Text);

private:
  // Returns true when no element was read (end of data or an end tag).
  bool ReadElement(TRptXMLItem& Item, bool IntoItem, bool ReadChildren, int Depth);

  static constexpr uint32_t kBufferSize = 4096;
  std::unique_ptr<uint8_t[]> FBuffer;
  uint32_t FBufPos = 0;
  uint32_t FBufEnd = 0;
  int64_t FPosition = 0;
  int64_t FSize = 0;
  TStream* FStream;
  bool FOldFormat = false;
  std::string FTag;       // the bytes of the tag being read; reused
  std::string FLastName;  // name of the last tag read in ReadRootItem
};

}  // namespace quire
