// Locale ids: the user's default locale and the locales the system supports,
// numbered as Windows numbers them (LCIDs: 0x0409 English (United States),
// 0x0407 German (Germany), 0x0804 Chinese (PRC), ...).  The language driver
// table pairs each driver with such an id.
//
// On this platform the user's locale is ICU's default locale, which follows
// the process environment (LC_ALL, LC_MESSAGES, LANG).  The POSIX "C" locale
// and any locale without a Windows number count as 0x0409, the locale a
// Windows system of the same setting would report.
#pragma once

#include <cstdint>
#include <vector>

namespace quire {

// The user's default locale id (never 0).
uint32_t UserDefaultLocaleId();

// Replaces the user's default locale id for the process; 0 returns to the
// system's.  Meant for start-up and for tests.
void SetUserDefaultLocaleId(uint32_t localeId);

// Every locale id the system supports, ascending, without duplicates.
std::vector<uint32_t> SupportedLocaleIds();

}  // namespace quire
