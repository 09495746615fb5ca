/*
 * Serializes a tree of TRptXMLItem into the stream given to the constructor, through a string
 * buffer that is written out in pieces. WriteElement recurses depth first and writes each
 * element's start tag, then its children, then its end tag. Elements that are not loaded are read
 * back from a side stream only while they are written, and are cleared again afterwards. The
 * stream pointers are borrowed, so the streams must outlive the writer.
 */
#include "report/xml_writer.h"

#include "report/xml_item.h"
#include "report/xml_reader.h"
#include "report/xml_text.h"

namespace quire {

namespace {

constexpr size_t kFlushSize = 4096;

// A name made only of ASCII bytes is returned without conversion; one byte of 0x80 or more sends
// the whole name through XMLUTF8ToAnsi.
std::string NameToAnsi(const std::string& Name) {
  for (unsigned char c : Name)
    if (c >= 0x80) return XMLUTF8ToAnsi(Name);
  return Name;
}

}  // namespace

TRptXMLWriter::TRptXMLWriter(TStream& Stream) : FStream(&Stream) {}

void TRptXMLWriter::WriteHeader() {
  WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
}

void TRptXMLWriter::WriteRootItem(TRptXMLItem& RootItem) {
  WriteElement(RootItem, 0, 1);
  FlushBuffer();
}

void TRptXMLWriter::FlushBuffer() {
  if (FBuffer.empty()) return;
  FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FBuffer.clear();
}

void TRptXMLWriter::WriteLine(const std::string& S) {
  FBuffer += S;
  if (FAutoIndent) FBuffer += "\r\n";
  // The flush happens only after the buffer exceeds 4096 bytes, so each write is slightly larger
  // than that.
  if (FBuffer.size() > kFlushSize) FlushBuffer();
}

void TRptXMLWriter::WriteElement(TRptXMLItem& Item, int Level, int Depth) {
  // WriteRootItem starts at depth 1, and the check comes before any read-back, so a tree that is
  // too deep is refused before the side stream is touched.
  if (Depth > kMaxXMLDepth) throw TRptInvalidXMLException();
  // Without AutoIndent, Level is reset on every call, so every depth is written with no
  // indentation.
  if (!FAutoIndent) Level = 0;

  bool readBack = false;
  if (Item.FUnloadable && !Item.FLoaded) {
    // Items unloaded into the temporary file are always read from TempStream. Other items come
    // from SourceStream, or from TempStream when no source stream is set. With neither stream set,
    // the item is written as it stands.
    TStream* side = Item.FInTempFile ? FTempStream : (FSourceStream ? FSourceStream : FTempStream);
    if (side != nullptr) {
      TRptXMLReader reader(*side);
      reader.SetOldFormat(!Item.FInTempFile && FSourceStream != nullptr && FSourceOldFormat);
      reader.SetPosition(Item.FOffset);
      reader.ReadRootItem(Item, true);
      readBack = true;
    }
  }
  // The destructor runs on both return paths and when an exception is thrown, so a read-back item
  // is always cleared again.
  struct ClearAgain {
    TRptXMLItem& item;
    bool active;
    ~ClearAgain() {
      if (active) item.Clear();
    }
  } clearAgain{Item, readBack};

  const std::string name = NameToAnsi(Item.FName);
  std::string tag(static_cast<size_t>(Level), ' ');
  tag += '<';
  tag += name;
  if (!Item.FText.empty() || Item.FUnloadable) {
    std::string attrs = Item.FText;
    if (Item.FUnloadable) attrs += " ld=\"0\"";
    // attrs is not empty here, because either Text is not empty or " ld=\"0\"" was just appended,
    // so attrs[0] can be read.
    if (attrs[0] != ' ') tag += ' ';
    tag += attrs;
  }
  const bool hasChildren = !Item.FItems.empty();
  if (hasChildren) {
    tag += '>';
  } else if (!Item.FValue.empty()) {
    tag += '>';
    tag += EncodeXMLContent(Item.FValue);
    tag += "</";
    tag += name;
    tag += '>';
  } else {
    tag += "/>";
  }
  WriteLine(tag);
  if (!hasChildren) return;
  for (auto& child : Item.FItems) WriteElement(*child, Level + 2, Depth + 1);
  std::string end(static_cast<size_t>(Level), ' ');
  end += "</";
  end += name;
  end += '>';
  WriteLine(end);
}

}  // namespace quire
