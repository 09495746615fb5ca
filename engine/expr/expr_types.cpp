/*
 * Maps type-spec letters to expression types, grows and appends to the buffer a TDynamicType
 * writes into, and reads a node's arguments. Appends keep Pos at the end of the written text with
 * a zero byte after it.
 */
#include "engine/expr/expr_types.h"

#include <algorithm>
#include <charconv>

namespace quire {

TExpressionType ExprCharToExprType(char C) {
  switch (C) {
    case 'I': return etInteger;
    case 'S': return etString;
    case 'B': return etBoolean;
    case 'L': return etLargeInt;
    case 'F': return etFloat;
    case 'D': return etDateTime;
    default: return etUnknown;
  }
}

void TDynamicType::Rewind() {
  FDest->Pos = 0;
  std::fill(FDest->Data.begin(), FDest->Data.end(), uint8_t(0));
}

void TDynamicType::AssureSpace(size_t ASize) {
  if (FDest->Pos + ASize > FDest->Data.size()) Resize(FDest->Pos + ASize, false);
}

void TDynamicType::Resize(size_t NewSize, bool Exact) {
  // Rounds up to the next multiple of 32, always adding room: 40 becomes 64, and 64 becomes 96.
  if (!Exact) NewSize = (NewSize / 32) * 32 + 32;
  // vector::resize keeps the old contents that fit and zero-fills the rest.
  FDest->Data.resize(NewSize, 0);
}

void TDynamicType::Append(const void* Source, size_t Length) {
  // The extra four bytes leave room for the zero written at Data[Pos] after the copy.
  AssureSpace(Length + 4);
  if (Length > 0) std::memcpy(FDest->Data.data() + FDest->Pos, Source, Length);
  FDest->Pos += Length;
  FDest->Data[FDest->Pos] = 0;
}

void TDynamicType::AppendInteger(int32_t Source) {
  // "-2147483648" takes 11 characters, plus one for the trailing zero.
  AssureSpace(12);
  char text[12];
  auto r = std::to_chars(text, text + sizeof text, Source);
  size_t n = static_cast<size_t>(r.ptr - text);
  std::memcpy(FDest->Data.data() + FDest->Pos, text, n);
  FDest->Pos += n;
  FDest->Data[FDest->Pos] = 0;
}

int TExpressionRec::ArgCount() const {
  int n = 0;
  while (n < MaxArg && ArgList[n]) ++n;
  return n;
}

std::string_view TExpressionRec::ArgString(int I) const {
  const TExprBuffer& b = *Args[I];
  const char* p = reinterpret_cast<const char*>(b.Data.data());
  // strnlen stops at the buffer's end when no zero byte is present.
  return std::string_view(p, strnlen(p, b.Data.size()));
}

}  // namespace quire
