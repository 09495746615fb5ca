/*
 * Parses the JSON-lines input of append. RecordReader pulls one line at a time from a stdio
 * stream, skips blank ones and passes each to ParseJsonObject, which runs a JsonParser over that
 * line alone. JsonParser is a single forward cursor (FPos) over the view FS; each helper either
 * consumes what it matched or reports failure, and the first failure ends the parse with a
 * message. The reader keeps three counters (lines read, record number, and the line a record
 * started on), and it stops for good after reporting an over-long line.
 */
#include "tools/quire_dbf_json.h"

#include <cstdint>

namespace quire::tool {

namespace {

class JsonParser {
public:
  explicit JsonParser(std::string_view s) : FS(s) {}

  // Fills *out with the members in input order, and a repeated name is kept as a separate entry.
  // On failure *error names the problem and its column, and *out keeps whatever members were
  // parsed before it.
  bool Object(InputRecord* out, std::string* error) {
    out->clear();
    SkipSpace();
    if (!Eat('{')) return Fail("a record must be a JSON object", error);
    SkipSpace();
    // An empty object "{}" is accepted and yields no members.
    if (Eat('}')) return End(error);
    for (;;) {
      SkipSpace();
      std::string name;
      if (Peek() != '"' || !String(&name)) return Fail("expected a member name", error);
      SkipSpace();
      if (!Eat(':')) return Fail("expected ':' after \"" + name + "\"", error);
      SkipSpace();
      InputValue v;
      if (!Value(&v)) return Fail("bad value for \"" + name + "\"", error);
      out->emplace_back(std::move(name), std::move(v));
      SkipSpace();
      if (Eat(',')) continue;
      if (Eat('}')) return End(error);
      return Fail("expected ',' or '}'", error);
    }
  }

private:
  bool End(std::string* error) {
    SkipSpace();
    // Only whitespace may follow the closing brace, so "{} x" fails here.
    if (FPos != FS.size()) return Fail("text after the object", error);
    return true;
  }
  bool Fail(const std::string& what, std::string* error) {
    *error = what + " (at column " + std::to_string(FPos + 1) + ")";
    return false;
  }
  char Peek() const { return FPos < FS.size() ? FS[FPos] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c || FPos >= FS.size()) return false;
    ++FPos;
    return true;
  }
  void SkipSpace() {
    while (FPos < FS.size() && (FS[FPos] == ' ' || FS[FPos] == '\t' || FS[FPos] == '\r' || FS[FPos] == '\n')) ++FPos;
  }
  bool Word(std::string_view w) {
    if (FS.substr(FPos, w.size()) != w) return false;
    FPos += w.size();
    return true;
  }
  // The literals are tried before numbers. Anything else, including '{' and '[', falls through to
  // Number and fails there, which is how nested values are refused.
  bool Value(InputValue* v) {
    char c = Peek();
    if (c == '"') {
      v->kind = InputValue::Text;
      return String(&v->text);
    }
    if (Word("true")) {
      v->kind = InputValue::Boolean;
      v->boolean = true;
      return true;
    }
    if (Word("false")) {
      v->kind = InputValue::Boolean;
      v->boolean = false;
      return true;
    }
    if (Word("null")) {
      v->kind = InputValue::Null;
      return true;
    }
    return Number(v);
  }
  bool Digits() {
    size_t start = FPos;
    while (FPos < FS.size() && FS[FPos] >= '0' && FS[FPos] <= '9') ++FPos;
    return FPos > start;
  }
  bool Number(InputValue* v) {
    size_t start = FPos;
    Eat('-');
    if (!Digits()) return false;
    // A '.' must be followed by at least one digit, and an exponent mark by an optional sign and
    // digits: "-1.5e+3" is accepted, but "1." and "1e" are not. The number keeps its exact text.
    if (Eat('.') && !Digits()) return false;
    if (Peek() == 'e' || Peek() == 'E') {
      ++FPos;
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    v->kind = InputValue::Number;
    v->text = std::string(FS.substr(start, FPos - start));
    return true;
  }
  // Writes one code point as UTF-8 bytes; for example U+00E9 becomes 0xC3 0xA9.
  static void PutUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Needs exactly four hex digits, in either case, and fails when fewer remain.
  bool Hex4(uint32_t* out) {
    if (FPos + 4 > FS.size()) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = FS[FPos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }
  bool String(std::string* out) {
    out->clear();
    if (!Eat('"')) return false;
    while (FPos < FS.size()) {
      char c = FS[FPos++];
      if (c == '"') return true;
      // Raw control characters below 0x20 have to be escaped, so one that appears as is inside a
      // string fails it.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (FPos >= FS.size()) return false;
      char e = FS[FPos++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t lo;
            if (!Eat('\\') || !Eat('u') || !Hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          PutUtf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    // Reaching the end of the line without a closing quote fails.
    return false;
  }

  std::string_view FS;
  size_t FPos = 0;
};

}  // namespace

bool ParseJsonObject(std::string_view line, InputRecord* record, std::string* error) {
  return JsonParser(line).Object(record, error);
}

bool RecordReader::Buffered() const {
#ifdef __GLIBC__
  // With glibc this compares the stream's read pointer with the end of its buffer. With other C
  // libraries it always reports nothing buffered.
  return FIn->_IO_read_ptr < FIn->_IO_read_end;
#else
  return false;
#endif
}

bool RecordReader::ReadLine(std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  // Each call counts one line, so FLinesRead stays the number of the line just read.
  ++FLinesRead;
  int c;
  bool any = false;
  while ((c = std::fgetc(FIn)) != EOF) {
    any = true;
    if (c == '\n') break;
    // The check runs before the byte is stored. A line of exactly kMaxRecordBytes bytes therefore
    // passes, and only the byte after that marks it too long; the rest of that line stays unread.
    if (line->size() >= kMaxRecordBytes) {
      // An input without line ends (a device, a binary file) ends here.
      *tooLong = true;
      return true;
    }
    *line += static_cast<char>(c);
  }
  // A CR before the LF is dropped, so CRLF input parses the same way. A last line with no LF still
  // returns true.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

std::string RecordReader::TooLongMessage() {
  return "longer than " + std::to_string(kMaxRecordBytes) + " bytes (is the input a file of records?)";
}

bool RecordReader::Next(InputRecord* record, std::string* error) {
  error->clear();
  record->clear();
  // After an over-long line the stream sits in the middle of a line, so every later call ends the
  // input.
  if (FStopped) return false;
  std::string line;
  bool tooLong = false;
  for (;;) {
    if (!ReadLine(&line, &tooLong)) return false;
    if (tooLong) {
      ++FRecordNumber;
      FLineNumber = FLinesRead;
      *error = TooLongMessage();
      FStopped = true;
      return true;
    }
    // Lines of only spaces or tabs are skipped but still counted, so LineNumber gives the real
    // line of the record.
    if (line.find_first_not_of(" \t") != std::string::npos) break;
  }
  ++FRecordNumber;
  FLineNumber = FLinesRead;
  // The parse result is not checked: a failure shows in *error while Next still returns true, so
  // the caller can report it with RecordNumber and LineNumber.
  ParseJsonObject(line, record, error);
  return true;
}

}  // namespace quire::tool
