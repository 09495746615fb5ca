#include "platform/code_page_tables.h"

#include <array>

namespace quire {
namespace {

// Rows 0xB0-0xFF of code page 437 (box drawing, Greek and mathematical
// signs), shared by the DOS pages built from it.
constexpr char16_t kRowsB0toFF437[80] = {
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Rows 0x80-0xAF of Kamenicky (KEYBCS2).
constexpr char16_t kRows80toAFKamenicky[48] = {
    // 0x80: C-caron u-umlaut e-acute d-caron a-umlaut D-caron T-caron c-caron
    //       e-caron E-caron L-acute I-acute l-caron l-acute A-umlaut A-acute
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    // 0x90: E-acute z-caron Z-caron o-circumflex o-umlaut O-acute u-ring
    //       U-acute y-acute O-umlaut U-umlaut S-caron L-caron Y-acute
    //       R-caron t-caron
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    // 0xA0: a-acute i-acute o-acute u-acute n-caron N-caron U-ring
    //       O-circumflex s-caron r-caron r-acute R-acute 1/4 section << >>
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4,
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
};

// Rows 0x80-0xAF of Mazovia: code page 437 with the Polish letters put in
// place of some Western ones.
constexpr char16_t kRows80toAFMazovia[48] = {
    // 0x80: C-cedilla u-umlaut e-acute a-circumflex a-umlaut a-grave
    //       a-ogonek c-cedilla e-circumflex e-umlaut e-grave i-umlaut
    //       i-circumflex c-acute A-umlaut A-ogonek
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,
    // 0x90: E-ogonek e-ogonek l-stroke o-circumflex o-umlaut C-acute
    //       u-circumflex u-grave S-acute O-umlaut U-umlaut cent L-stroke
    //       yen s-acute f-hook
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,
    // 0xA0: Z-acute Z-dot o-acute O-acute n-acute N-acute z-acute z-dot
    //       inverted-? reversed-not not 1/2 1/4 inverted-! << >>
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
};

using ByteTable = std::array<char16_t, 256>;

constexpr ByteTable MakeDosTable(const char16_t (&rows80toAF)[48]) {
  ByteTable t{};
  for (int b = 0; b < 0x80; ++b) t[b] = static_cast<char16_t>(b);
  for (int i = 0; i < 48; ++i) t[0x80 + i] = rows80toAF[i];
  for (int i = 0; i < 80; ++i) t[0xB0 + i] = kRowsB0toFF437[i];
  return t;
}

constexpr ByteTable kKamenicky = MakeDosTable(kRows80toAFKamenicky);
constexpr ByteTable kMazovia = MakeDosTable(kRows80toAFMazovia);

constexpr int kCandidates[] = {
    // Built-in tables.
    620, 867, 895,
    // DOS.
    437, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864,
    865, 866, 869,
    // Windows, single- and double-byte.
    874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
    1258,
    // Macintosh.
    10000, 10004, 10005, 10006, 10007, 10010, 10017, 10021, 10029, 10079,
    10081, 10082,
    // KOI8 and ISO 8859.
    20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598,
    28599, 28603, 28605,
    // UTF-8, as tables that name their code page in a ".cpg" file use it.
    65001,
};

constexpr CodePageCorrection kCorrections[] = {
    {437, 0xE6, 0x00B5}, {860, 0xE6, 0x00B5}, {861, 0xE6, 0x00B5}, {862, 0xE6, 0x00B5},
    {863, 0xE6, 0x00B5}, {865, 0xE6, 0x00B5}, {852, 0xAA, 0x00AC},
};

}  // namespace

std::span<const CodePageCorrection> IcuCorrections() { return kCorrections; }

const char16_t* BuiltInCodePageTable(int codePage) {
  switch (codePage) {
    case 620:
      return kMazovia.data();
    case 867:
    case 895:
      return kKamenicky.data();
    default:
      return nullptr;
  }
}

std::span<const int> CodePageCandidates() { return kCandidates; }

std::string_view IcuNameOverride(int codePage) {
  switch (codePage) {
    case 28591:
      return "ISO-8859-1";
    case 65001:
      return "UTF-8";
    default:
      return {};
  }
}

bool CodePageNumberConflicts(int codePage) { return codePage == 867 || codePage == 868; }

}  // namespace quire
