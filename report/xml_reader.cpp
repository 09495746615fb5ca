/*
 * Implements the streaming reader: a buffered byte source, a tag scanner, header detection and a
 * recursive element parser. ReadTag drives a small state machine over the buffer, skipping content
 * and comments and splitting each tag into its name and raw attribute text. ReadElement calls
 * ReadTag once per tag and recurses once per child with a depth count, matching each element's end
 * tag by name; FLastName carries the tag that stopped a child loop back to the parent's check.
 * FPosition counts consumed bytes apart from the stream, so element offsets stay exact although
 * the stream itself can run up to a buffer ahead.
 */
#include "report/xml_reader.h"

#include <cstring>

#include "report/xml_item.h"
#include "report/xml_text.h"

namespace quire {

namespace {

bool AllAscii(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Pure ASCII is copied as it is; any other bytes go through the ANSI-to-UTF-8 conversion.
void AssignFromAnsi(std::string& Out, const char* p, size_t n) {
  if (AllAscii(p, n)) Out.assign(p, n);
  else Out = XMLAnsiToUTF8(std::string_view(p, n));
}

// Position of ' ld="0"' in Text ignoring ASCII case, or npos.
size_t FindUnloadMarker(const std::string& Text) {
  static const char kMarker[] = " ld=\"0\"";
  const size_t n = sizeof kMarker - 1;
  // The search stops only on spaces, which supplies the marker's first character; the inner loop
  // then compares the remaining six, lowering ASCII capitals in the text. In Name="x" LD="0" the
  // match starts at 8.
  for (size_t p = Text.find(' '); p != std::string::npos && p + n <= Text.size();
       p = Text.find(' ', p + 1)) {
    bool match = true;
    for (size_t k = 1; k < n && match; ++k) {
      char c = Text[p + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      match = c == kMarker[k];
    }
    if (match) return p;
  }
  return std::string::npos;
}

}  // namespace

TRptXMLReader::TRptXMLReader(TStream& Stream)
    : FBuffer(new uint8_t[kBufferSize]), FStream(&Stream) {
  FPosition = Stream.Position();
  // Size is taken once, so growth of the stream after construction is not seen.
  FSize = Stream.Size();
  FTag.reserve(kBufferSize);
}

TRptXMLReader::~TRptXMLReader() {
  try {
    // Buffered reads may have carried the stream past the bytes consumed; seeking back to
    // FPosition leaves it behind the last one.
    FStream->Seek(FPosition, soBeginning);
  } catch (...) {
    // A destructor must not throw; the stream position is then unspecified.
  }
}

void TRptXMLReader::RaiseException() { throw TRptInvalidXMLException(); }

void TRptXMLReader::SetPosition(int64_t Value) {
  FStream->Seek(Value, soBeginning);
  FPosition = Value;
  // Emptying the buffer makes the next read refill from the new position.
  FBufPos = FBufEnd = 0;
}

bool TRptXMLReader::FillBuffer() {
  FBufPos = FBufEnd = 0;
  if (AtEndOfStream()) return false;
  int64_t want = std::min<int64_t>(kBufferSize, FSize - FPosition);
  int64_t got = FStream->Read(FBuffer.get(), want);
  if (got < 0) throw EStreamError("Stream read error");
  // A read that returns more than was asked is clamped to the request.
  FBufEnd = static_cast<uint32_t>(std::min(got, want));
  return FBufEnd > 0;
}

void TRptXMLReader::ReadTag(std::string& Name, std::string& Text) {
  enum { kOutside, kInTag, kComment, kDone } state = kOutside;
  int dashes = 0;
  FTag.clear();
  while (state != kDone) {
    // When the data ends in kOutside, the loop stops with an empty tag, which the caller takes as
    // no element.
    if (FBufPos == FBufEnd && !FillBuffer()) break;
    const uint8_t* b = FBuffer.get() + FBufPos;
    const uint32_t n = FBufEnd - FBufPos;
    uint32_t used = 0;
    switch (state) {
      case kOutside: {
        const void* lt = std::memchr(b, '<', n);
        if (lt == nullptr) {
          used = n;
        } else {
          used = static_cast<uint32_t>(static_cast<const uint8_t*>(lt) - b) + 1;
          state = kInTag;
        }
        break;
      }
      case kInTag: {
        // The first three bytes of a tag are taken one at a time so that "!--" is recognised even
        // when it is split across buffer refills.
        if (FTag.size() < 3) {
          // The first bytes decide whether this is a comment.
          uint8_t c = b[0];
          used = 1;
          if (c == '>') {
            state = kDone;
          } else if (c == '<') {
            // The offending byte is counted as consumed before raising, so Position points behind
            // it.
            FBufPos += used;
            FPosition += used;
            RaiseException();
          } else {
            FTag += static_cast<char>(c);
            if (FTag.size() == 3 && FTag == "!--") {
              state = kComment;
              dashes = 0;
              FTag.clear();
            }
          }
          break;
        }
        uint32_t i = 0;
        while (i < n && b[i] != '>' && b[i] != '<') ++i;
        FTag.append(reinterpret_cast<const char*>(b), i);
        if (i == n) {
          used = n;
        } else {
          used = i + 1;
          if (b[i] == '<') {
            FBufPos += used;
            FPosition += used;
            RaiseException();
          }
          state = kDone;
        }
        break;
      }
      case kComment: {
        // A comment ends at the first "-->" (a third dash before the '>'
        // resets the count, as older readers did).
        while (used < n && state == kComment) {
          uint8_t c = b[used++];
          if (dashes == 2) {
            // After the closing '>', the state returns to kOutside and the loop goes on to the
            // next tag, so callers never see comments.
            if (c == '>') state = kOutside;
            else dashes = 0;
          } else if (c == '-') {
            ++dashes;
          } else {
            dashes = 0;
          }
        }
        break;
      }
      case kDone:
        break;
    }
    FBufPos += used;
    FPosition += used;
  }
  // The data ended inside a tag or inside a comment.
  if (state == kInTag || state == kComment) RaiseException();

  size_t len = FTag.size();
  // One trailing space, as before "/>", is dropped; the first space then splits the name from the
  // attribute text, e.g. item a="1" gives the name item and the text a="1".
  if (len > 0 && FTag[len - 1] == ' ') --len;
  const char* p = FTag.data();
  const void* sp = std::memchr(p, ' ', len);
  if (sp == nullptr) {
    AssignFromAnsi(Name, p, len);
    Text.clear();
    return;
  }
  size_t nameLen = static_cast<size_t>(static_cast<const char*>(sp) - p);
  AssignFromAnsi(Name, p, nameLen);
  // Old-format documents carry Windows-1252 attribute text, which is converted; otherwise the
  // bytes are kept unchanged.
  if (FOldFormat) AssignFromAnsi(Text, p + nameLen + 1, len - nameLen - 1);
  else Text.assign(p + nameLen + 1, len - nameLen - 1);
}

void TRptXMLReader::ReadHeader() {
  std::string name, text;
  bool old = FOldFormat;
  FOldFormat = false;  // the header itself is always UTF-8
  try {
    ReadTag(name, text);
  } catch (...) {
    // Restores the caller's format setting when the header tag cannot be read.
    FOldFormat = old;
    throw;
  }
  if (name.compare(0, 4, "?xml") != 0) RaiseException();
  std::string version;
  size_t v = text.find("version=");
  // Takes the three characters after version= and its opening quote, so version="1.0" yields 1.0.
  if (v != std::string::npos && v + 9 <= text.size()) version = text.substr(v + 9, 3);
  FOldFormat = version == "1.0" && text.find("standalone=") == std::string::npos;
}

void TRptXMLReader::ReadRootItem(TRptXMLItem& Item, bool ReadChildren) {
  FLastName.clear();
  // An element already loaded, or a fresh one without a name, receives the tag's name and text; an
  // unloaded one is being reread at its Offset and keeps its own. True from ReadElement means no
  // element was found, which is an error here.
  if (ReadElement(Item, Item.FLoaded || Item.FName.empty(), ReadChildren, 1)) RaiseException();
}

bool TRptXMLReader::ReadElement(TRptXMLItem& Item, bool IntoItem, bool ReadChildren, int Depth) {
  // The position before the tag, which may lie before whitespace or comments that precede it, is
  // what an unloaded element records as its Offset.
  const int64_t start = FPosition;
  std::string scratchName, scratchText;
  std::string& name = IntoItem ? Item.FName : scratchName;
  std::string& text = IntoItem ? Item.FText : scratchText;
  ReadTag(name, text);
  FLastName = name;
  // An empty name (end of data, or an empty tag) or an end tag stops the caller's child loop.
  if (name.empty() || name[0] == '/') return true;
  // The depth limit is checked only for start tags, so an end tag at any depth still closes its
  // element.
  if (Depth > kMaxXMLDepth) RaiseException();
  // In <item/> the slash stays on the name; when the tag has attributes, the slash ends the text
  // instead. Either way the element has no children.
  if (name.back() == '/') {
    name.pop_back();
    return false;
  }
  if (!text.empty() && text.back() == '/') {
    text.pop_back();
    return false;
  }
  for (;;) {
    auto child = std::make_unique<TRptXMLItem>();
    // Each child is read into a fresh element; the first tag that is not a start tag ends the loop
    // and is left in FLastName.
    if (ReadElement(*child, true, ReadChildren, Depth + 1)) break;
    Item.AddItem(std::move(child));
  }
  // The data ended before this element's end tag, or the end tag belongs to
  // another element.
  if (FLastName.size() != Item.FName.size() + 1 || FLastName[0] != '/' ||
      !SameNameIgnoringCase(std::string_view(FLastName).substr(1), Item.FName))
    RaiseException();
  size_t marker = FindUnloadMarker(text);
  if (marker != std::string::npos) {
    // The 7-byte marker is removed from the text, so the attributes held in memory do not contain
    // it.
    text.erase(marker, 7);
    Item.FUnloadable = true;
    // The children were parsed only to consume them and check the nesting; they are dropped, and
    // the element records where its tag began so that LoadItem can reread it.
    if (!ReadChildren) {
      Item.Clear();
      Item.FOffset = start;
      Item.FLoaded = false;
      Item.FInTempFile = false;
    }
  }
  return false;
}

}  // namespace quire
