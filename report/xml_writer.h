// Streaming writer of report template XML.
//
// Output, in order:
//   1. the header  <?xml version="1.0" encoding="utf-8" standalone="no"?>
//   2. the top element, depth first.  A start tag is '<', the name (in the
//      system ANSI code page, Windows-1252), the attribute part and a closing
//      part:
//        attribute part: empty when Text is empty and the element is not
//          unloadable; otherwise Text (UTF-8, already escaped), then
//          ' ld="0"' for an unloadable element, with one space in front when
//          the result does not begin with one;
//        closing part: '>' when the element has children; else, when Value
//          is not empty, '>' + Value (escaped by EncodeXMLContent) + "</" +
//          name + '>'; else "/>".
//      An element with children ends with "</" + name + '>' after them.
//   With AutoIndent every piece (header, start tag, end tag) is followed by
//   CR LF and an element is indented two spaces per nesting level; without
//   it there are no line breaks and no indentation at all.
//
// Unloaded elements (see TRptXMLDocument) are read back from their side
// stream for the time of writing them and left unloaded afterwards.
//
// Trees deeper than kMaxXMLDepth are refused with TRptInvalidXMLException,
// since the reader would refuse the file.  Output is collected and written
// in pieces of a little over 4096 bytes; WriteRootItem flushes at the end.
// The writer owns none of the streams.  Not thread-safe.
#pragma once

#include <string>

#include "platform/streams.h"

namespace quire {

class TRptXMLItem;

class TRptXMLWriter {
public:
  explicit TRptXMLWriter(TStream& Stream);
  TRptXMLWriter(const TRptXMLWriter&) = delete;
  TRptXMLWriter& operator=(const TRptXMLWriter&) = delete;

  void WriteHeader();
  void WriteRootItem(TRptXMLItem& RootItem);
  // Writes the pending output to the stream.
  void FlushBuffer();

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool Value) { FAutoIndent = Value; }
  // Where unloaded elements are read back from: TempStream for elements put
  // there by TRptXMLDocument::UnloadItem; SourceStream (when set, else
  // TempStream) for elements left unloaded by a partial load, whose attribute
  // text is in the old format when SourceOldFormat is set.
  TStream* TempStream() const { return FTempStream; }
  void SetTempStream(TStream* Value) { FTempStream = Value; }
  TStream* SourceStream() const { return FSourceStream; }
  void SetSourceStream(TStream* Value) { FSourceStream = Value; }
  bool SourceOldFormat() const { return FSourceOldFormat; }
  void SetSourceOldFormat(bool Value) { FSourceOldFormat = Value; }

private:
  void WriteLine(const std::string& S);
  void WriteElement(TRptXMLItem& Item, int Level, int Depth);

  bool FAutoIndent = false;
  std::string FBuffer;
  TStream* FStream;
  TStream* FTempStream = nullptr;
  TStream* FSourceStream = nullptr;
  bool FSourceOldFormat = false;
};

}  // namespace quire
