// Language drivers: the character set of a table's text.
//
// A table names its character set by a language driver: the one-byte id at
// offset 29 of the header (dBase III to V, FoxPro) or a name of up to 31
// characters at offset 32 (dBase 7, e.g. "DBWINUS0", "DB437DE0",
// "FOXDE437").  Each id stands for a Windows code page, a locale id and a
// name suffix.  The table of ids is fixed: ids it does not list have code
// page 0, locale 0 and no suffix, and never match a lookup.  Id 0 means "no
// language driver" and never matches either.
//
// Groups: ids 1-4 and 94-255 are FoxPro drivers, ids 0 and 5-93 dBase
// drivers.  Where several ids fit a lookup, the last one of the preferred
// group wins (see MatchLanguageId).
//
// Name forms:
//   dBase:  "DB" + code page ("WIN" for 1252, else decimal) + suffix,
//           e.g. "DBWINUS0", "DB437DE0", "DB850US0"
//   FoxPro: "FOX" + suffix + code page ("WIN" for 1252, else decimal),
//           e.g. "FOXDE437", "FOXNOWIN"
//   Id 0x8E has the whole name "BGDB868".
//
// All functions are pure lookups over constant data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

// The column a lookup compares its key with.
enum TLanguageColumn {
  lcLocale,      // the locale id
  lcNameSuffix,  // the name suffix, four bytes packed by PackNameSuffix
};

// The code page of a language driver id; 0 for id 0 and unlisted ids.
int LanguageCodePage(uint8_t id);

// The locale id of a language driver id (0x10000 for id 0, 0 for unlisted).
uint32_t LanguageLocale(uint8_t id);

// The name suffix of a language driver id ("US0", "DE", ...); empty when the
// id has none, an empty one, or a whole name instead (0x8E).
std::string LanguageNameSuffix(uint8_t id);

// Whether the id belongs to the FoxPro group (1-4, 94-255).
bool IsFoxProLanguageId(uint8_t id);

// A suffix as the suffix column stores it: its first four characters, then
// zero bytes, read as a little-endian 32-bit number.
uint32_t PackNameSuffix(std::string_view suffix);

// Scans ids 0 to 255: an id matches when it is listed, not 0, its code page
// equals codePage (or codePage is 0, meaning any) and its value in the column
// equals key.  Returns the last matching dBase id unless FoxPro is preferred
// and a FoxPro id matched; else the last matching FoxPro id; else 0.
uint8_t MatchLanguageId(int codePage, uint32_t key, TLanguageColumn column, bool preferFoxPro);

// The id for a code page and locale (the locale cut to its low 16 bits); when
// no id has both, the id for the locale under any code page; else 0.
uint8_t LookupLanguageId(int codePage, uint32_t locale, bool preferFoxPro);

// The language driver a new table in the code page should get, for a user
// of the locale: LookupLanguageId(codePage, locale, preferFoxPro) when that
// id has the code page; otherwise (LookupLanguageId fell back to the
// locale's driver of another code page) an id of the code page itself: the
// one with the neutral locale 0, else the last of the preferred group, else
// the last of the other.  When no driver has the code page, the
// LookupLanguageId result stands.  (1252 for 0x0409 gives 0x57 "DBWINUS0",
// where LookupLanguageId gives 0x37, a DOS 850 driver.)
uint8_t LanguageIdForCodePage(int codePage, uint32_t locale, bool preferFoxPro);

// LanguageIdForCodePage for a table other programs will read: where that id
// is one they do not map to the same code page (0x86, a 437 driver, reads
// as Greek elsewhere; 0x88 for 857 is unknown to them), the lowest widely
// known id of the code page is taken instead, of the preferred group when
// there is one.
uint8_t WidelyKnownLanguageIdForCodePage(int codePage, uint32_t locale, bool preferFoxPro);

// Whether other readers of these files (dbfread, python3-dbf, GDAL) map the
// id to the code page this table gives it.
bool IsWidelyKnownLanguageId(uint8_t id);

// The dBase 7 language driver name for a code page and locale in dBase or
// FoxPro form (see above); empty when no id fits.
std::string BuildLanguageName(int codePage, uint32_t locale, bool foxPro);

// The name of a language driver id itself, from its own code page and
// suffix, in the form of its group ("DB437DE0" for 0x0F, "FOXDE437" for
// 0x5E, "BGDB868" for 0x8E); empty for id 0 and unlisted ids.  For showing a
// table's driver: BuildLanguageName goes through LookupLanguageId and may
// name another id of the same code page and locale.
std::string LanguageDriverName(uint8_t id);

// The id of a language driver name as stored in a dBase 7 header (the text
// up to the first zero byte, at most 32 bytes are looked at); 0 when the name
// is empty or unknown.  FoxPro names ("FOX" first) carry the suffix in
// characters 4-5 and the code page in 6-8; dBase names the code page from
// character 3 (three characters, or all the digits there are, so that the
// names BuildLanguageName writes for code pages such as 1250 read back) and
// the suffix in the three characters after it.  "WIN" reads as 1252, "REW"
// as 1255, text that is not a number as 0 (any code page).  The id is
// MatchLanguageId over the suffix column, preferring FoxPro ids for FoxPro
// names.  A name that yields neither a code page nor a suffix is unknown.
uint8_t ParseLanguageName(std::string_view name);

}  // namespace quire
