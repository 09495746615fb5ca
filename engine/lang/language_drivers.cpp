/*
 * Answers language driver questions from one fixed list of drivers, copied at compile time into a
 * 256-entry table indexed by id, so every lookup is one array read or one scan of that table.
 * MatchLanguageId is the common scan. LookupLanguageId, LanguageIdForCodePage and
 * WidelyKnownLanguageIdForCodePage each narrow or replace its result in turn. NameOf and
 * ParseLanguageName turn ids into dBase 7 names and back, sharing the suffix packing of Pack.
 * Nothing is mutable, so calls need no order.
 */
#include "engine/lang/language_drivers.h"

#include <array>
#include <charconv>

namespace quire {
namespace {

// Unlisted table entries keep skNone, and only skChars entries can match a packed suffix. So an
// empty suffix (0x9B, 0x9C) matches a packed 0, while 0x8E never matches on the suffix column.
enum SuffixKind : uint8_t {
  skNone,       // no suffix: never matches on the suffix column
  skChars,      // the suffix characters (possibly none)
  skWholeName,  // the entry's name is given whole (0x8E)
};

struct Driver {
  uint8_t id;
  int codePage;
  uint32_t locale;
  const char* suffix;
  SuffixKind kind;
};

// The language driver table.  Order and values are fixed by the file formats.
constexpr Driver kDrivers[] = {
    {0x01, 437, 0x0409, "US0", skChars},     {0x02, 850, 0x0809, "UK0", skChars},
    {0x03, 1252, 0x0809, "UK0", skChars},    {0x04, 10000, 0x0809, "UK0", skChars},
    {0x08, 865, 0x0406, "DA0", skChars},     {0x09, 437, 0x0413, "NL0", skChars},
    {0x0A, 850, 0x0413, "NL0", skChars},     {0x0B, 437, 0x040B, "FI0", skChars},
    {0x0C, 850, 0x040B, "FI0", skChars},     {0x0D, 437, 0x040C, "FR0", skChars},
    {0x0E, 850, 0x040C, "FR0", skChars},     {0x0F, 437, 0x0407, "DE0", skChars},
    {0x10, 850, 0x0407, "DE0", skChars},     {0x11, 437, 0x0410, "IT0", skChars},
    {0x12, 850, 0x0410, "IT1", skChars},     {0x13, 932, 0x0411, "JP0", skChars},
    {0x14, 850, 0x040A, "ES0", skChars},     {0x15, 437, 0x041D, "SV0", skChars},
    {0x16, 850, 0x041D, "SV1", skChars},     {0x17, 865, 0x0414, "NO0", skChars},
    {0x18, 437, 0x040A, "ES1", skChars},     {0x19, 437, 0x0809, "UK0", skChars},
    {0x1A, 850, 0x0809, "UK0", skChars},     {0x1B, 437, 0x0409, "US0", skChars},
    {0x1C, 863, 0x0C0C, "CF1", skChars},     {0x1D, 850, 0x0C0C, "CF1", skChars},
    {0x1F, 852, 0x0405, "CZ0", skChars},     {0x20, 867, 0x0405, "CZ0", skChars},
    {0x22, 852, 0x040E, "HDC", skChars},     {0x23, 852, 0x0415, "PO0", skChars},
    {0x24, 860, 0x0416, "PT0", skChars},     {0x25, 850, 0x0416, "PT0", skChars},
    {0x26, 866, 0x0419, "RU0", skChars},     {0x37, 850, 0x0409, "US0", skChars},
    {0x4D, 936, 0x0804, "CN0", skChars},     {0x4E, 949, 0x0412, "KO0", skChars},
    {0x4F, 950, 0x0404, "TW0", skChars},     {0x50, 874, 0x041E, "TH0", skChars},
    {0x56, 932, 0x0411, "JP1", skChars},     {0x57, 1252, 0x0000, "US0", skChars},
    {0x58, 1252, 0x0809, "WE0", skChars},    {0x59, 1252, 0x040A, "ES0", skChars},
    {0x5E, 437, 0x0407, "DE", skChars},      {0x5F, 437, 0x0414, "NO", skChars},
    {0x60, 850, 0x0414, "NO", skChars},      {0x61, 1252, 0x0407, "DE", skChars},
    {0x62, 1252, 0x0414, "NO", skChars},     {0x64, 852, 0x0405, "CZ0", skChars},
    {0x65, 866, 0x0419, "RU0", skChars},     {0x66, 865, 0x0414, "NO", skChars},
    {0x67, 861, 0x040F, "IC0", skChars},     {0x68, 895, 0x0405, "CZ0", skChars},
    {0x69, 620, 0x0415, "PO1", skChars},     {0x6A, 737, 0x0408, "GR0", skChars},
    {0x6B, 857, 0x041F, "TR0", skChars},     {0x78, 950, 0x0C04, "CH0", skChars},
    {0x79, 949, 0x0412, "KO0", skChars},     {0x7A, 936, 0x21004, "CS0", skChars},
    {0x7B, 932, 0x0411, "JP0", skChars},     {0x7C, 874, 0x041E, "TH0", skChars},
    {0x7D, 1255, 0x040D, "REW", skChars},    {0x7E, 1256, 0x0401, "AR0", skChars},
    {0x85, 862, 0x040D, "REW", skChars},     {0x86, 437, 0x0408, "GR0", skChars},
    {0x87, 852, 0x041B, "SL0", skChars},     {0x88, 857, 0x041F, "TR0", skChars},
    {0x8E, 868, 0x0402, "", skWholeName},    {0x96, 10007, 0x0419, "RU0", skChars},
    {0x97, 10029, 0x0405, "CZ0", skChars},   {0x98, 10006, 0x0408, "GR0", skChars},
    {0x9B, 1250, 0x0405, "", skChars},       {0x9C, 850, 0x0405, "", skChars},
    {0xC8, 1250, 0x0405, "CZ0", skChars},    {0xC9, 1251, 0x0419, "RU0", skChars},
    {0xCA, 1254, 0x041F, "TR0", skChars},    {0xCB, 1253, 0x0408, "GR0", skChars},
};

// NameOf returns this name for the one whole-name driver, and ParseLanguageName maps the name
// straight back to this id without parsing a code page or suffix.
constexpr uint8_t kWholeNameId = 0x8E;
constexpr std::string_view kWholeName = "BGDB868";

// These defaults (not listed, code page 0, locale 0, suffix 0, skNone) are what every id missing
// from kDrivers reads as.
struct Entry {
  bool listed = false;
  int codePage = 0;
  uint32_t locale = 0;
  uint32_t suffix = 0;  // packed
  SuffixKind kind = skNone;
};

// Packs up to four characters little-endian, first character lowest: "US0" gives 0x55 | 0x53<<8 |
// 0x30<<16 = 0x00305355. Characters past the fourth are ignored.
constexpr uint32_t Pack(std::string_view s) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < s.size(); ++i) v |= uint32_t(static_cast<uint8_t>(s[i])) << (8 * i);
  return v;
}

constexpr std::array<Entry, 256> BuildTable() {
  std::array<Entry, 256> t{};
  // Id 0 stays unlisted, so scans skip it; this locale is only what LanguageLocale reports for it.
  t[0].locale = 0x10000;  // id 0: listed as "none", matches nothing
  for (const Driver& d : kDrivers) {
    Entry& e = t[d.id];
    e.listed = true;
    e.codePage = d.codePage;
    e.locale = d.locale;
    e.suffix = Pack(d.suffix);
    e.kind = d.kind;
  }
  return t;
}

// Indexing by a uint8_t can never leave the 256 slots, so the lookups below need no range check.
constexpr std::array<Entry, 256> kTable = BuildTable();

// Scans the list rather than the table, because the table keeps only the packed suffix; the
// whole-name driver and unknown ids give empty text.
const char* SuffixText(uint8_t id) {
  for (const Driver& d : kDrivers)
    if (d.id == id) return d.kind == skChars ? d.suffix : "";
  return "";
}

// 1-based substring that clamps past the end, as the name rules count.
std::string_view Chars(std::string_view s, size_t first, size_t count) {
  // Position 0 or a position past the end yields empty text; substr clamps count, so Chars("DB43",
  // 3, 3) is "43".
  if (first < 1 || first > s.size()) return {};
  return s.substr(first - 1, count);
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Returns 0 for text that is empty, has anything after the digits, or overflows int; a leading
// plus is skipped, so "+437" gives 437.
int ParseCodePageText(std::string_view text) {
  if (text == "WIN") return 1252;
  if (text == "REW") return 1255;
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

}  // namespace

int LanguageCodePage(uint8_t id) { return kTable[id].codePage; }

uint32_t LanguageLocale(uint8_t id) { return kTable[id].locale; }

std::string LanguageNameSuffix(uint8_t id) { return SuffixText(id); }

// The bounds are decimal: 94 is 0x5E, so 0x01-0x04 and 0x5E-0xFF count as FoxPro.
bool IsFoxProLanguageId(uint8_t id) { return (id >= 1 && id <= 4) || id >= 94; }

uint32_t PackNameSuffix(std::string_view suffix) { return Pack(suffix); }

uint8_t MatchLanguageId(int codePage, uint32_t key, TLanguageColumn column, bool preferFoxPro) {
  int lastDbase = 0;
  int lastFoxPro = 0;
  // Starting at 1 keeps id 0 from ever matching; ascending order leaves each group's variable on
  // its highest matching id.
  for (int id = 1; id < 256; ++id) {
    const Entry& e = kTable[id];
    if (!e.listed) continue;
    // A codePage of 0 matches every code page; LookupLanguageId's fallback and names without a
    // numeric code page rely on this.
    if (codePage != 0 && e.codePage != codePage) continue;
    bool match = column == lcLocale ? e.locale == key : (e.kind == skChars && e.suffix == key);
    if (!match) continue;
    if (IsFoxProLanguageId(static_cast<uint8_t>(id))) {
      lastFoxPro = id;
    } else {
      lastDbase = id;
    }
  }
  // Example: code page 437 with locale 0x0409 matches 0x01 (FoxPro) and 0x1B (dBase). With
  // preferFoxPro false the result is 0x1B; with true it is 0x01.
  if (lastDbase != 0 && (!preferFoxPro || lastFoxPro == 0)) return static_cast<uint8_t>(lastDbase);
  return static_cast<uint8_t>(lastFoxPro);
}

uint8_t LookupLanguageId(int codePage, uint32_t locale, bool preferFoxPro) {
  // Bits above the low 16 are dropped before comparing, so two locales with the same low 16 bits
  // find the same driver.
  uint32_t key = locale & 0xFFFF;
  uint8_t id = MatchLanguageId(codePage, key, lcLocale, preferFoxPro);
  // The fallback may return an id of another code page; LanguageIdForCodePage checks for that.
  if (id == 0) id = MatchLanguageId(0, key, lcLocale, preferFoxPro);
  return id;
}

bool IsWidelyKnownLanguageId(uint8_t id) {
  // The ids other readers of these files (dbfread, python3-dbf, GDAL and the
  // shapefile tools) map to the code page this table gives them.  They read
  // 0x86 as Greek (737), and know nothing of 0x20, 0x56, 0x5E-0x62, 0x68,
  // 0x69, 0x85, 0x87, 0x88, 0x8E, 0x9B or 0x9C.
  return (id >= 0x01 && id <= 0x04) || (id >= 0x08 && id <= 0x1D) || id == 0x1F ||
         (id >= 0x22 && id <= 0x26) || id == 0x37 || (id >= 0x4D && id <= 0x50) ||
         (id >= 0x57 && id <= 0x59) || (id >= 0x64 && id <= 0x67) || id == 0x6A || id == 0x6B ||
         (id >= 0x78 && id <= 0x7E) || (id >= 0x96 && id <= 0x98) || (id >= 0xC8 && id <= 0xCB);
}

uint8_t WidelyKnownLanguageIdForCodePage(int codePage, uint32_t locale, bool preferFoxPro) {
  const uint8_t id = LanguageIdForCodePage(codePage, locale, preferFoxPro);
  // The id is returned unchanged when nothing was found, when others already know it, or when it
  // belongs to another code page because no driver of codePage exists.
  if (id == 0 || IsWidelyKnownLanguageId(id) || kTable[id].codePage != codePage) return id;
  // Another id of the same code page that other programs read alike: of the
  // preferred group if there is one (the lowest), else of the other.
  int known[2] = {0, 0};  // [0] preferred group, [1] the other
  // Descending, so each slot ends on the lowest qualifying id. Example: 437 with locale 0x0408,
  // dBase preferred: the chosen 0x86 is not widely known, known[0] ends at 0x09 and known[1] at
  // 0x01, so 0x09 is returned.
  for (int i = 255; i >= 1; --i) {
    const auto candidate = static_cast<uint8_t>(i);
    if (!kTable[i].listed || kTable[i].codePage != codePage || !IsWidelyKnownLanguageId(candidate)) continue;
    known[IsFoxProLanguageId(candidate) == preferFoxPro ? 0 : 1] = i;
  }
  if (known[0] != 0) return static_cast<uint8_t>(known[0]);
  if (known[1] != 0) return static_cast<uint8_t>(known[1]);
  return id;
}

uint8_t LanguageIdForCodePage(int codePage, uint32_t locale, bool preferFoxPro) {
  uint8_t id = LookupLanguageId(codePage, locale, preferFoxPro);
  if (id != 0 && kTable[id].codePage == codePage) return id;
  // Next choice is a driver of the code page with neutral locale 0 (0x57 for 1252). The codePage
  // check stops a codePage of 0 from matching neutral drivers across code pages.
  if (uint8_t neutral = MatchLanguageId(codePage, 0, lcLocale, preferFoxPro);
      neutral != 0 && codePage != 0)
    return neutral;
  int lastDbase = 0;
  int lastFoxPro = 0;
  // The loop never runs for code page 0; otherwise it records the last listed id of each group
  // with this code page, whatever its locale.
  for (int i = 1; i < 256 && codePage != 0; ++i) {
    if (!kTable[i].listed || kTable[i].codePage != codePage) continue;
    (IsFoxProLanguageId(static_cast<uint8_t>(i)) ? lastFoxPro : lastDbase) = i;
  }
  int preferred = preferFoxPro ? lastFoxPro : lastDbase;
  int other = preferFoxPro ? lastDbase : lastFoxPro;
  if (preferred != 0) return static_cast<uint8_t>(preferred);
  if (other != 0) return static_cast<uint8_t>(other);
  // No driver has the code page, so the LookupLanguageId result stands: possibly 0 or a driver of
  // another code page.
  return id;
}

namespace {

std::string NameOf(uint8_t id, int codePage, bool foxPro) {
  if (kTable[id].kind == skWholeName) return std::string(kWholeName);
  // The code page text comes from the caller, not from the id. So BuildLanguageName names the
  // requested code page even when the lookup fell back to a driver of another code page.
  std::string cp = codePage == 1252 ? std::string("WIN") : std::to_string(codePage);
  std::string suffix = SuffixText(id);
  // 0x0F gives "DB437DE0" and 0x62 gives "FOXNOWIN"; 0x9B is in the FoxPro group with an empty
  // suffix, so it gives "FOX1250".
  return foxPro ? "FOX" + suffix + cp : "DB" + cp + suffix;
}

}  // namespace

std::string BuildLanguageName(int codePage, uint32_t locale, bool foxPro) {
  uint8_t id = LookupLanguageId(codePage, locale, foxPro);
  if (id == 0) return {};
  return NameOf(id, codePage, foxPro);
}

std::string LanguageDriverName(uint8_t id) {
  if (id == 0 || !kTable[id].listed) return {};
  return NameOf(id, kTable[id].codePage, IsFoxProLanguageId(id));
}

uint8_t ParseLanguageName(std::string_view nameIn) {
  // Only the first 32 bytes count, and the text stops at the first zero byte.
  nameIn = nameIn.substr(0, 32);
  nameIn = nameIn.substr(0, nameIn.find('\0'));
  // Other programs write the names in lower case too ("db852hdc").
  std::string upper(nameIn);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view name = upper;
  if (name.empty()) return 0;
  // The check comes after upper-casing, so "bgdb868" also maps to 0x8E.
  if (name == kWholeName) return kWholeNameId;
  bool foxPro = name.substr(0, 3) == "FOX";
  // Fixed positions come first: "FOXDE437" gives code page text "437" and suffix "DE", which
  // MatchLanguageId resolves to 0x5E.
  std::string_view cpText = foxPro ? Chars(name, 6, 3) : Chars(name, 3, 3);
  std::string_view suffix = foxPro ? Chars(name, 4, 2) : Chars(name, 6, 3);
  // Example: in "DB1250CZ0" the three-character field "125" is all digits. The scan then runs to
  // index 6, giving code page "1250" and suffix "CZ0", which match 0xC8.
  if (!foxPro && IsDigits(cpText)) {
    // Code pages of four and more digits ("DB1250CZ0", "DB10000UK0", as
    // BuildLanguageName writes them): the digits run on, the suffix follows.
    size_t end = 2;
    while (end < name.size() && IsDigits(name.substr(end, 1))) ++end;
    cpText = name.substr(2, end - 2);
    suffix = Chars(name, end + 1, 3);
  }
  // Text that is not a number gives 0, which MatchLanguageId treats as any code page.
  int codePage = ParseCodePageText(cpText);
  // A name that gives neither a code page nor a suffix is unknown; matching
  // it would pick the drivers whose suffix is empty under any code page.
  if (codePage == 0 && suffix.empty()) return 0;
  // dBase names prefer dBase ids: "DBWINUS0" looks for code page 1252 with suffix "US0" and
  // matches only 0x57.
  return MatchLanguageId(codePage, Pack(suffix), lcNameSuffix, foxPro);
}

}  // namespace quire
