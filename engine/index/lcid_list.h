// TLCIDList: the locale ids (Windows LCIDs, e.g. 0x0409, 0x0407) the system
// supports.  On this platform they are the locales ICU knows that have a
// Windows number.  The index layer keeps one process-wide list, enumerated
// on first use; the locale check of multi-tag files does not consult it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

class TLCIDList {
public:
  // Clears the list and fills it with every supported locale id, ascending,
  // without duplicates.
  void Enumerate();

  // Adds a locale id given as hexadecimal digits ("0407", "0x0C0C"), as the
  // system reports them; false (nothing added) for empty text, a character
  // that is no hexadecimal digit, or a value above 32 bits.
  bool AddLocaleText(std::string_view Text);

  void Add(uint32_t LocaleId) { FItems.push_back(LocaleId); }
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  uint32_t operator[](int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  // Position of LocaleId, or -1.
  int IndexOf(uint32_t LocaleId) const;
  const std::vector<uint32_t>& Items() const { return FItems; }

private:
  std::vector<uint32_t> FItems;
};

// The process-wide list, enumerated when first asked for.
const TLCIDList& LCIDList();

}  // namespace quire
