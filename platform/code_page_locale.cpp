#include "platform/code_page_locale.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>

namespace quire {
namespace {

constexpr uint32_t kEnglishUnitedStates = 0x0409;
// ICU's number for its POSIX and root locales: Windows' invariant locale,
// which no user has as default.
constexpr uint32_t kInvariant = 0x007F;

std::atomic<uint32_t> gLocaleOverride{0};

}  // namespace

uint32_t UserDefaultLocaleId() {
  if (uint32_t over = gLocaleOverride.load(std::memory_order_relaxed)) return over;
  uint32_t id = uloc_getLCID(uloc_getDefault());
  return (id == 0 || id == kInvariant) ? kEnglishUnitedStates : id;
}

void SetUserDefaultLocaleId(uint32_t localeId) { gLocaleOverride.store(localeId, std::memory_order_relaxed); }

std::vector<uint32_t> SupportedLocaleIds() {
  std::vector<uint32_t> ids;
  int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = uloc_getLCID(uloc_getAvailable(i));
    if (id != 0) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace quire
