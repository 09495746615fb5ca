/*
 * Holds locale ids in a plain vector: Enumerate fills it from the platform's supported set,
 * AddLocaleText parses hexadecimal text, and LCIDList builds one list on its first call and
 * returns it thereafter.
 */
#include "engine/index/lcid_list.h"

#include <algorithm>

#include "platform/code_page_locale.h"

namespace quire {

void TLCIDList::Enumerate() {
  Clear();
  for (uint32_t Id : SupportedLocaleIds()) Add(Id);
}

bool TLCIDList::AddLocaleText(std::string_view Text) {
  // The prefix is dropped only when digits follow it, so "0x" alone fails on the 'x'.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.remove_prefix(2);
  if (Text.empty()) return false;
  uint64_t Value = 0;
  for (char c : Text) {
    int Digit;
    if (c >= '0' && c <= '9') Digit = c - '0';
    else if (c >= 'a' && c <= 'f') Digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') Digit = c - 'A' + 10;
    else return false;
    Value = Value * 16 + static_cast<uint64_t>(Digit);
    // Checked after each digit, so the value never exceeds 36 bits; nine significant digits such
    // as "100000000" are refused.
    if (Value > UINT32_MAX) return false;
  }
  // Add does not check for duplicates.
  Add(static_cast<uint32_t>(Value));
  return true;
}

int TLCIDList::IndexOf(uint32_t LocaleId) const {
  // Linear search; the first occurrence wins.
  auto It = std::find(FItems.begin(), FItems.end(), LocaleId);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

const TLCIDList& LCIDList() {
  // A function-local static, built once on first call even with concurrent callers.
  static const TLCIDList List = [] {
    TLCIDList L;
    L.Enumerate();
    return L;
  }();
  return List;
}

}  // namespace quire
