/*
 * Turns search values into the stored key bytes of the index file's selected tag, and pads short
 * text keys for text tags. TIndexCursor does no key encoding of its own: it checks the value's
 * type against the tag's key type, then calls the index file's text, number, integer or date
 * encoder. ParseIsoDate and a local number parser convert text values before encoding.
 */
#include "engine/index/index_cursor.h"

#include <cstdlib>
#include <cstring>

#include "platform/date_time.h"
#include "platform/format.h"

namespace quire {

TIndexCursor::TIndexCursor(TIndexFile* AIndexFile) : TVirtualCursor(AIndexFile), FIndexFile(AIndexFile) {}

// Accepts dashed or 8-digit dates only. Any character after the day is caught by %c, making sscanf
// return 4, so the text is rejected; TryEncodeDate rejects impossible days.
bool ParseIsoDate(const std::string& Text, double& DayCount) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(Text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 &&
      !(Text.size() == 8 && std::sscanf(Text.c_str(), "%4d%2d%2d%c", &y, &m, &d, &tail) == 3))
    return false;
  TDateTime value;
  if (!TryEncodeDate(y, m, d, value)) return false;
  DayCount = value;
  return true;
}

namespace {

// Blanks may surround the number, but everything else must be consumed; empty or all-blank text
// fails.
bool ParseNumber(const std::string& Text, double& Value) {
  const char* begin = Text.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  Value = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ') ++end;
  return *end == 0;
}

}  // namespace

TExpressionType TIndexCursor::VariantToBuffer(const TVariant& Key, uint8_t* ABuffer) {
  const TIndexTagInfo& tag = FIndexFile->Selected();
  const int len = tag.KeyLen;
  // Zeroes KeyLen + 1 bytes, so the buffer always ends in a NUL after the key.
  std::memset(ABuffer, 0, static_cast<size_t>(len) + 1);
  // Throws; the declared return type lets the lambda stand in return statements.
  auto refuse = [&](const char* What) -> TExpressionType {
    throw EDbaseError(Format(STRING_INDEX_NO_STORED_FORM, {What, tag.Name, std::string(1, tag.KeyType)}));
  };
  switch (tag.KeyType) {
    case 'C':
      if (!Key.IsNull() && Key.VarType() != varString) return refuse("non-text");
      FIndexFile->TextToKey(Key.IsNull() ? std::string() : Key.AsString(), ABuffer);
      return etString;
    case 'D': {
      double days = 0;
      // Date, float and integer values are taken as day counts directly.
      if (Key.VarType() == varDate || Key.VarType() == varDouble || Key.VarType() == varInteger)
        days = Key.AsDateTime();
      else if (Key.VarType() != varString || !ParseIsoDate(Key.AsString(), days))
        return refuse("non-date");
      FIndexFile->DateToKey(days, ABuffer);
      return etDateTime;
    }
    case 'N':
    case 'F':
    case 'I':
    case '+':
    case 'O': {
      switch (Key.VarType()) {
        case varInteger: FIndexFile->IntegerToKey(Key.AsInteger(), ABuffer); return etInteger;
        case varDouble: FIndexFile->NumberToKey(Key.AsFloat(), ABuffer); return etFloat;
        case varString: {
          double v;
          if (!ParseNumber(Key.AsString(), v)) return refuse("text");
          FIndexFile->NumberToKey(v, ABuffer);
          return etFloat;
        }
        default: return refuse("non-numeric");
      }
    }
    default: return refuse("any");
  }
}

// StringBuf must hold KeyLen + 1 bytes. With KeyLen 5, "AB" becomes "AB" plus three blanks; keys
// already KeyLen long or longer come back unchanged.
const char* TIndexCursor::CheckUserKey(const char* Key, char* StringBuf) const {
  const TIndexTagInfo& tag = FIndexFile->Selected();
  if (tag.KeyType != 'C') return Key;
  const size_t len = std::strlen(Key);
  if (len >= static_cast<size_t>(tag.KeyLen)) return Key;
  std::memcpy(StringBuf, Key, len);
  std::memset(StringBuf + len, ' ', static_cast<size_t>(tag.KeyLen) - len);
  StringBuf[tag.KeyLen] = 0;
  return StringBuf;
}

}  // namespace quire
