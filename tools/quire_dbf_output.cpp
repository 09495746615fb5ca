/*
 * Formats values for the tool's output: JSON strings and numbers, CSV fields and base64 text. Each
 * Append function writes onto an existing string, and the function of the same name without Append
 * wraps it to return a new string. JSON string output is always valid UTF-8: printable ASCII is
 * copied in runs, special and control bytes are escaped, valid multi-byte sequences pass as they
 * are, and stray bytes become U+FFFD. Base64Decode accepts the padded form that Base64Encode
 * writes.
 */
#include "tools/quire_dbf_output.h"

#include <charconv>
#include <cmath>

namespace quire::tool {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  // Lead byte patterns: below 0x80 is one byte, 110xxxxx two, 1110xxxx three and 11110xxx four. A
  // continuation byte (10xxxxxx) or 0xF8 and above as lead gives 0.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, so they are refused.
  if (len == 2 && c < 0xC2) return 0;
  if (len == 3) {
    unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // Three-byte forms below 0x800 and those in the surrogate range are refused. For example E2 82
    // AC decodes to 0x20AC, which is valid.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  }
  if (len == 4) {
    unsigned cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    // Four-byte forms must land in 0x10000..0x10FFFF.
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
  }
  return len;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    // Runs of characters that need no escape are copied at once.
    size_t run = i;
    while (run < utf8.size()) {
      unsigned char c = static_cast<unsigned char>(utf8[run]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(utf8.data() + i, run - i);
      i = run;
      if (i == utf8.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
          static const char hex[] = "0123456789abcdef";
          const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(escaped, 6);
        }
      }
      ++i;
      continue;
    }
    size_t len = Utf8SequenceLength(utf8, i);
    if (len == 0) {
      // A byte that starts no valid sequence becomes U+FFFD and is skipped on its own, so the byte
      // after it gets its own chance to start a sequence.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(utf8.data() + i, len);
      i += len;
    }
  }
  out += '"';
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJsonString(out, utf8);
  return out;
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero, including -0.0, is written as plain 0.
  if (value == 0) {
    out += '0';
    return;
  }
  char buf[64];
  // to_chars without a format writes the shortest text that reads back as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void AppendJsonNumber(std::string& out, int64_t value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string JsonNumber(double value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

std::string JsonNumber(int64_t value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

void AppendCsvField(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != ',' && text[i] != '"' && text[i] != '\r' && text[i] != '\n') ++i;
  if (i == text.size()) {
    out.append(text.data(), text.size());
    return;
  }
  out += '"';
  out.append(text.data(), i);
  for (; i < text.size(); ++i) {
    if (text[i] == '"') out += '"';
    out += text[i];
  }
  out += '"';
}

std::string CsvField(std::string_view text) {
  std::string out;
  AppendCsvField(out, text);
  return out;
}

static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  // Each three bytes become four characters. For "Ma" the loop does nothing, rest is 2, and the
  // output is "TWE=".
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = b(i) << 16;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  // The length must be a multiple of four, so unpadded text and text with whitespace are refused.
  // Empty text decodes to no bytes.
  if (text.size() % 4 != 0) return false;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is only allowed in the last group, at positions 2 and 3. After one, any other
      // character fails, so "TW=E" is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      int d = val(c);
      if (d < 0 || pad) return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    *bytes += static_cast<char>(v >> 16);
    // One pad drops the last byte and two pads drop the last two, so "TWE=" decodes to the two
    // bytes of "Ma".
    if (pad < 2) *bytes += static_cast<char>((v >> 8) & 255);
    if (pad < 1) *bytes += static_cast<char>(v & 255);
  }
  return true;
}

}  // namespace quire::tool
