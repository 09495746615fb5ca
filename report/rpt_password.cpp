/*
 * Converts between UTF-8 and UTF-16 with its own strict decoder, and builds the template password
 * scrambling on top of it. Saving runs ScramblePassword, which shifts code units and may leave
 * lone surrogates in their three-byte form, then EncodeLoneSurrogates, which turns those forms in
 * attribute text into numeric references. Loading reverses this: DecodeScrambledValue rebuilds the
 * code units from the escaped text, handling surrogate references itself, and UnscramblePassword
 * shifts them back to UTF-8.
 */
#include "report/rpt_password.h"

#include <cstdint>

#include "report/xml_text.h"

namespace quire {

namespace {

// For U+1F600: 0x1F600 minus 0x10000 is 0xF600, which gives the pair D83D (0xD800 + 0x3D) and DE00
// (0xDC00 + 0x200).
void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// The three-byte form of any 16-bit value (surrogates included).
void Append3(std::string& out, uint32_t cu) {
  // For example, 0xDFF6 gives ED BF B6, the byte pattern EncodeLoneSurrogates looks for.
  out += static_cast<char>(0xE0 | (cu >> 12));
  out += static_cast<char>(0x80 | ((cu >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cu & 0x3F));
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string UTF8ToUTF16(std::string_view S) {
  std::u16string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    uint8_t b = static_cast<uint8_t>(S[i]);
    uint32_t cp;
    size_t len;
    // Stray continuation bytes 80 to BF and the lead bytes C0, C1 and F5 to FF reach the else
    // branch, and each yields one U+FFFD.
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A truncated or broken sequence consumes only its lead byte, so the bytes after it are read
    // again as possible starts. A valid case: E2 82 AC builds 2, then 0x82, then 0x20AC.
    bool ok = i + len <= S.size();
    for (size_t k = 1; ok && k < len; ++k) {
      uint8_t c = static_cast<uint8_t>(S[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    AppendCodePoint(out, cp);
    i += len;
  }
  return out;
}

std::string UTF16ToUTF8(std::u16string_view S, bool KeepLoneSurrogates) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    char16_t c = S[i];
    if (IsHigh(c) && i + 1 < S.size() && IsLow(S[i + 1])) {
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      AppendUTF8(out, cp);
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      if (KeepLoneSurrogates) Append3(out, c);
      else AppendUTF8(out, 0xFFFD);
    } else {
      AppendUTF8(out, c);
    }
  }
  return out;
}

std::string ScramblePassword(std::string_view Clear) {
  std::u16string units = UTF8ToUTF16(Clear);
  // The cast wraps modulo 65536: 'A' (0x41) becomes 0x37, and U+0005 becomes U+FFFB.
  // KeepLoneSurrogates is true because the shift can produce surrogates that must survive until
  // EncodeLoneSurrogates.
  for (char16_t& c : units) c = static_cast<char16_t>(c - 10);
  return UTF16ToUTF8(units, true);
}

std::string UnscramblePassword(std::u16string_view Scrambled) {
  std::u16string units(Scrambled);
  for (char16_t& c : units) c = static_cast<char16_t>(c + 10);
  // Surrogates that no longer pair after the shift back become U+FFFD.
  return UTF16ToUTF8(units, false);
}

std::string EncodeLoneSurrogates(std::string_view AttributeText) {
  std::string out;
  out.reserve(AttributeText.size());
  for (size_t i = 0; i < AttributeText.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(AttributeText[i]);
    // ED followed by A0 to BF is the three-byte form of D800 to DFFF. For example, ED BF B6 gives
    // 0xD000 | 0xFC0 | 0x36 = 0xDFF6, written as "&#57334;".
    if (b == 0xED && i + 2 < AttributeText.size()) {
      uint8_t b1 = static_cast<uint8_t>(AttributeText[i + 1]), b2 = static_cast<uint8_t>(AttributeText[i + 2]);
      if (b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80) {
        uint32_t cu = 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        out += "&#" + std::to_string(cu) + ";";
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(b);
  }
  return out;
}

namespace {

// A numeric reference at Text[p] ("&#N;", "&#xN;", "&#XN;", "&#0xN;",
// "&#$N;"): its value and length, or false.
bool NumericReference(std::string_view Text, size_t p, uint32_t& Value, size_t& Length) {
  if (Text.compare(p, 2, "&#") != 0) return false;
  size_t q = p + 2;
  int base = 10;
  if (q < Text.size() && (Text[q] == 'x' || Text[q] == 'X' || Text[q] == '$')) {
    base = 16;
    ++q;
  } else if (Text.compare(q, 2, "0x") == 0) {
    base = 16;
    q += 2;
  }
  uint64_t v = 0;
  size_t digits = 0;
  // At most twelve digits are read, which keeps v within 64 bits. A value above U+10FFFF or a
  // missing ';' rejects the reference; "&#57334;" yields 57334 with Length 8.
  while (q < Text.size() && digits < 12) {
    char c = Text[q];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
    if (d < 0) break;
    v = v * base + d;
    ++digits;
    ++q;
  }
  if (digits == 0 || q >= Text.size() || Text[q] != ';' || v > 0x10FFFF) return false;
  Value = static_cast<uint32_t>(v);
  Length = q + 1 - p;
  return true;
}

}  // namespace

std::u16string DecodeScrambledValue(std::string_view RawValue) {
  // References to surrogates are taken here; everything between them goes
  // through the ordinary attribute decoding.
  std::u16string out;
  size_t start = 0, p = 0;
  while ((p = RawValue.find("&#", p)) != std::string_view::npos) {
    uint32_t v;
    size_t len;
    // Only surrogate references are taken here, because DecodeXMLText yields UTF-8, which cannot
    // hold them. Any other or malformed reference is skipped by two characters and left in the
    // text for DecodeXMLText.
    if (NumericReference(RawValue, p, v, len) && v >= 0xD800 && v <= 0xDFFF) {
      out += UTF8ToUTF16(DecodeXMLText(RawValue.substr(start, p - start)));
      out += static_cast<char16_t>(v);
      p += len;
      start = p;
    } else {
      p += 2;
    }
  }
  out += UTF8ToUTF16(DecodeXMLText(RawValue.substr(start)));
  return out;
}

}  // namespace quire
