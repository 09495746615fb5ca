/*
 * Escapes text for report-template XML as numeric character references and reads it back, turns
 * property values into attribute text, and converts between Windows-1252 bytes and UTF-8. Both
 * encoders scan byte by byte and copy each run of unescaped bytes in one append. The decoder jumps
 * between '&' characters with memchr and tries a numeric reference, then the four named ones, and
 * otherwise copies the '&' as text. The UTF-8 encoder and decoder here are shared by the reference
 * decoder and the code-page conversions.
 */
#include "report/xml_text.h"

#include <cstring>

#include "platform/exceptions.h"

namespace quire {

namespace {

// Takes the byte as unsigned, so every byte of 0x80 and above is left alone and multi-byte UTF-8
// sequences pass through unchanged.
bool IsEscaped(unsigned char c) {
  return c == 0 || c == '\n' || c == '\r' || c == '"' || c == '&' || c == '<' || c == '>';
}

// Writes the byte's decimal value, so '"' (34) becomes "&#34;" and a NUL becomes "&#0;".
void AppendReference(std::string& Out, unsigned char c) {
  Out += "&#";
  Out += std::to_string(static_cast<unsigned>(c));
  Out += ';';
}

// Parses the number of a numeric reference: decimal, or hexadecimal after
// "x", "X", "0x", "0X" or "$"; an optional sign.  False when the text is not
// a number or it lies outside the range of code points.
bool ParseReferenceNumber(std::string_view T, uint32_t& Code) {
  size_t i = 0;
  bool negative = false;
  if (i < T.size() && (T[i] == '+' || T[i] == '-')) {
    negative = T[i] == '-';
    ++i;
  }
  int base = 10;
  // '$' is tested before "0x", and "0x" needs two characters, so "0" alone is decimal zero while
  // "$1F", "x1F" and "0x1F" are all hexadecimal.
  if (i < T.size() && T[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < T.size() && T[i] == '0' && (T[i + 1] == 'x' || T[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < T.size() && (T[i] == 'x' || T[i] == 'X')) {
    base = 16;
    ++i;
  }
  // A prefix or sign with no digits after it, such as "x" or "-", is not a number.
  if (i >= T.size()) return false;
  uint64_t v = 0;
  for (; i < T.size(); ++i) {
    char c = T[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    // Checking after every digit keeps v below 0x10FFFF * 16 + 16, so it cannot overflow, and a
    // long run of digits stops early.
    if (v > 0x10FFFF) return false;
  }
  // A sign is accepted, but a minus only with a zero value: "+5" and "-0" parse, "-5" does not.
  if (negative && v != 0) return false;
  if (v >= 0xD800 && v <= 0xDFFF) return false;
  Code = static_cast<uint32_t>(v);
  return true;
}

// Windows-1252 bytes 0x80..0x9F; the undefined ones map to the C1 controls.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int UnicodeToCp1252(uint32_t cp) {
  // Code points below 0x80 and from 0xA0 to 0xFF have the same byte value; anything else is looked
  // up in the table, so U+0081 maps back to byte 0x81, and -1 means no byte exists.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at S[i]; returns its length, or 0 when the bytes
// there are not a valid, shortest-form sequence.
size_t DecodeUTF8(std::string_view S, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(S[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid.
  if (i + len > S.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(S[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so the length is
  // 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

// Callers pass values from ParseReferenceNumber or the code-page table, which never exceed
// 0x10FFFF. For example, 0xE9 takes the two-byte branch and gives C3 A9.
void AppendUTF8(std::string& Out, uint32_t cp) {
  if (cp < 0x80) {
    Out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    Out += static_cast<char>(0xC0 | (cp >> 6));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (cp >> 12));
    Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (cp >> 18));
    Out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string EncodeXMLText(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 16);
  // For "a<b", the byte '<' at i = 1 flushes "a", appends "&#60;" and sets run to 2, and the final
  // append adds "b".
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < S.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (!IsEscaped(c)) continue;
    out.append(S.data() + run, i - run);
    AppendReference(out, c);
    run = i + 1;
  }
  out.append(S.data() + run, S.size() - run);
  return out;
}

// Unlike EncodeXMLText, this keeps '"', CR and LF as they are, because they need no escaping
// between tags.
std::string EncodeXMLContent(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 16);
  size_t run = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c != 0 && c != '&' && c != '<' && c != '>') continue;
    out.append(S.data() + run, i - run);
    AppendReference(out, c);
    run = i + 1;
  }
  out.append(S.data() + run, S.size() - run);
  return out;
}

std::string DecodeXMLText(std::string_view S) {
  // A reference longer than this cannot hold a valid number, so the search
  // for its ';' stops there (this keeps the scan linear on hostile text).
  constexpr size_t kMaxReference = 24;
  const char* amp = static_cast<const char*>(std::memchr(S.data(), '&', S.size()));
  // Text with no '&' at all is returned as a copy without building anything.
  if (amp == nullptr) return std::string(S);
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    const char* p = static_cast<const char*>(std::memchr(S.data() + i, '&', S.size() - i));
    if (p == nullptr) {
      out.append(S.data() + i, S.size() - i);
      break;
    }
    size_t a = static_cast<size_t>(p - S.data());
    out.append(S.data() + i, a - i);
    i = a;
    std::string_view rest = S.substr(a);
    // A numeric reference: "&#", at least one character, then ';' (found
    // from the reference's fourth character on).
    if (rest.size() > 3 && rest[1] == '#') {
      // The ';' search covers at most the first 24 bytes of the remaining text.
      size_t limit = std::min(rest.size(), kMaxReference);
      size_t semi = rest.substr(0, limit).find(';', 3);
      uint32_t code;
      // When there is no ';' or the number is not valid, control drops to the end of the loop,
      // which copies only the '&'. The following characters are then copied as plain text.
      if (semi != std::string_view::npos && ParseReferenceNumber(rest.substr(2, semi - 2), code)) {
        AppendUTF8(out, code);
        i = a + semi + 1;
        continue;
      }
    } else if (rest.size() > 1) {
      static const struct {
        std::string_view Name;
        char Char;
      } kNamed[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
      bool done = false;
      for (const auto& n : kNamed) {
        // The comparison is an exact prefix match, so "&AMP;" and "&apos;" stay as text.
        if (rest.substr(0, n.Name.size()) == n.Name) {
          out += n.Char;
          i = a + n.Name.size();
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    // Scanning resumes one byte after the unmatched '&', so "&&amp;" decodes to "&&".
    out += '&';
    ++i;
  }
  return out;
}

std::string ValueToXMLText(const TVariant& V) {
  // Only dates and strings pass through EncodeXMLText; integer, float and Boolean text is returned
  // unescaped.
  switch (V.VarType()) {
    case varInteger:
      return std::to_string(V.AsInteger());
    case varDouble:
      return FloatToPropText(V.AsFloat());
    case varDate:
      return EncodeXMLText(DateTimeToText(V.AsDateTime(), dtpDateTime));
    case varString:
      return EncodeXMLText(V.AsString());
    case varBoolean:
      return V.AsBoolean() ? "1" : "0";
    default:
      return std::string();
  }
}

double XMLStrToFloat(std::string_view S) {
  double v;
  if (!PropTextToFloat(S, v))
    throw Exception("'" + std::string(S) + "' is not a valid floating point value");
  return v;
}

std::string XMLAnsiToUTF8(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 8);
  // Bytes from 0xA0 to 0xFF are their own code points, so 0xE9 becomes C3 A9. Bytes from 0x80 to
  // 0x9F go through the table.
  for (unsigned char c : S) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0xA0) AppendUTF8(out, kCp1252High[c - 0x80]);
    else AppendUTF8(out, c);
  }
  return out;
}

std::string XMLUTF8ToAnsi(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len = DecodeUTF8(S, i, cp);
    // A byte that does not start a valid sequence, including a stray continuation byte, is copied
    // as it is and the scan moves on by one byte.
    if (len == 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int b = UnicodeToCp1252(cp);
    // A character with no byte in the code page becomes '?'.
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

}  // namespace quire
