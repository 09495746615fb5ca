// quire-collation-gen: writes engine/index/collation_tables.cpp, the weight
// tables of the language drivers' collations.
//
//   quire-collation-gen > engine/index/collation_tables.cpp
//   quire-collation-gen --dump NAME     (the table's bytes in weight order, UTF-8)
//
// Every byte of a driver's code page is mapped to Unicode through the
// platform's code page layer, classified with ICU's character properties and
// sorted by the rules below; the rank of a byte (or of its class, in folding
// tables) is its weight.
//
// Groups, in ascending order:
//   1. NUL (weight 0; keys never hold it, NUL compares as a space), then the
//      space (weight 1 in order tables);
//   2. control characters, bytes the code page leaves undefined and format
//      characters (soft hyphen), by byte value;
//   3. punctuation and symbols (box drawing, currency, ...), by byte value;
//   4. digits by value; another form of a digit (superscript, Thai) right
//      behind it;
//   5. Latin letters in the language's alphabet;
//   6. letters and marks of other scripts (Greek, Thai, katakana, ...) in
//      ICU's order for the driver's language;
//   7. in double-byte code pages, the lead bytes, by byte value (so
//      double-byte text keeps its code order).
//
// Latin letters: a letter is its base letter (a..z, after removing
// diacritics; æ, œ, ß, ø, đ, ł, ð, ı, ƒ, ª, º count as variants of a, o, s,
// o, d, l, d, i, f, a, o; þ is a letter after z) plus a variant rank, the
// diacritic's place in the list below.  A language may make a variant a
// letter of its own (Swedish å ä ö after z, Czech č after c, ...).
//   dBase DOS drivers ("caps first"): all capitals, then all small letters;
//     variants right behind their base letter in the order acute, grave,
//     circumflex, diaeresis, tilde, ring, caron, double acute, ogonek,
//     cedilla, breve, dot, stroke, dotless, ligature, hook, ordinal
//     (A Ä Å Æ B C Ç ... Z a á à â ä å æ ª b c ç ...).
//   dBase Windows drivers ("small first"): letter by letter, each small
//     letter directly before its capital, the ordinal first among the
//     variants (a A ª á Á à À â Â ... b B c C ç Ç ...).
//   FoxPro drivers and DB932JP1 ("folding"): as small-first, but a small
//     letter and its capital share one weight, and so do the language's
//     equivalent letters (German: ä with æ, ö with œ).  Each such driver
//     makes a known number of distinctions (its count of distinct weights);
//     the table starts from the coarsest folding and gives distinctions back
//     in order of importance until it has that count (Build() lists both).
//     FoxPro's general order weighs the letters at the top of the scale: the
//     first letter weighs 171 and the last 255, the letters between spread
//     evenly (FOXDE437 also pins ä at 180); the classes below the letters
//     are numbered from 0 upwards, NUL sharing the space's weight.
//
// The generator stops with an error when a folding table cannot reach its
// count (QUIRE_GEN_LAX=1 writes it anyway, for looking at with --dump).
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/code_page.h"

namespace {

using namespace quire;

enum TStyle { sIdentity, sCapsFirst, sSmallFirst, sFolding };

// Languages whose alphabet differs from a..z with variants.
enum TLanguage { lGeneral, lGerman, lSwedish, lDanish, lSpanish, lCzech, lHungarian, lPolish,
                 lSlovenian, lTurkish, lGreek, lThai, lJapanese, lChinese };

struct TDriverRules {
  const char* Symbol;  // C++ name of the table
  int CodePage;
  TStyle Style;
  TLanguage Language;
  const char* IcuLocale;
  bool DoubleByte;     // bytes 0x80..0xFF that are no character of their own lead
  int Distinct;        // folding tables: the driver's count of distinct weights
  UChar32 PinnedLetter = 0;  // folding tables: a letter whose weight is known
  int PinnedWeight = 0;
};

// Diacritic ranks.
enum TRank { rBase, rAcute, rGrave, rCircumflex, rDiaeresis, rTilde, rRing, rCaron, rDoubleAcute,
             rOgonek, rCedilla, rBreve, rDot, rStroke, rDotless, rLigature, rHook, rOrdinal, rOther };

int RankOrder(TRank R, TStyle Style) {
  // Small-first and folding tables put the ordinal right behind the base.
  if (Style != sCapsFirst && R == rOrdinal) return 1;
  if (Style != sCapsFirst && R != rBase) return int(R) + 1;
  return int(R);
}

TRank MarkRank(UChar32 M) {
  switch (M) {
    case 0x0301: return rAcute;
    case 0x0300: return rGrave;
    case 0x0302: return rCircumflex;
    case 0x0308: return rDiaeresis;
    case 0x0303: return rTilde;
    case 0x030A: return rRing;
    case 0x030C: return rCaron;
    case 0x030B: return rDoubleAcute;
    case 0x0328: return rOgonek;
    case 0x0327: return rCedilla;
    case 0x0306: return rBreve;
    case 0x0307: return rDot;
    default: return rOther;
  }
}

struct TLatin {
  double Letter;  // position in the alphabet: a = 1 ... z = 26, þ = 27
  TRank Rank;
};

// Base letter and variant of a small Latin letter; false when it is none.
bool Decompose(UChar32 Lower, TLatin& Out) {
  struct TSpecial { UChar32 C; char Base; TRank Rank; };
  static const TSpecial Specials[] = {
      {0x00E6, 'a', rLigature}, {0x0153, 'o', rLigature}, {0x00DF, 's', rLigature},
      {0x00F8, 'o', rStroke},   {0x0111, 'd', rStroke},   {0x0142, 'l', rStroke},
      {0x00F0, 'd', rStroke},   {0x0131, 'i', rDotless},  {0x0192, 'f', rHook},
      {0x00AA, 'a', rOrdinal},  {0x00BA, 'o', rOrdinal},
  };
  for (const TSpecial& S : Specials)
    if (S.C == Lower) {
      Out = {double(S.Base - 'a' + 1), S.Rank};
      return true;
    }
  if (Lower == 0x00FE) {  // thorn
    Out = {27, rBase};
    return true;
  }
  UErrorCode Status = U_ZERO_ERROR;
  const UNormalizer2* Nfd = unorm2_getNFDInstance(&Status);
  UChar Src[2];
  int32_t SrcLen = 0;
  U16_APPEND_UNSAFE(Src, SrcLen, Lower);
  UChar Dst[8];
  const int32_t Len = unorm2_normalize(Nfd, Src, SrcLen, Dst, 8, &Status);
  if (U_FAILURE(Status) || Len < 1) return false;
  if (Dst[0] < 'a' || Dst[0] > 'z') return false;
  Out = {double(Dst[0] - 'a' + 1), Len > 1 ? MarkRank(Dst[1]) : rBase};
  return true;
}

// Letters that are letters of their own in the language: small form ->
// position in the alphabet.
std::map<UChar32, double> SeparateLetters(TLanguage L) {
  switch (L) {
    case lSwedish:  // å ä ö after z; æ goes with ä, ø with ö
      return {{0x00E5, 26.1}, {0x00E4, 26.2}, {0x00E6, 26.2}, {0x00F6, 26.3}, {0x00F8, 26.3}};
    case lDanish:  // æ ø å after z; ä goes with æ, ö with ø
      return {{0x00E6, 26.1}, {0x00E4, 26.1}, {0x00F8, 26.2}, {0x00F6, 26.2}, {0x00E5, 26.3}};
    case lSpanish:
      return {{0x00F1, 14.5}};
    case lCzech:
      return {{0x010D, 3.5}, {0x0159, 18.5}, {0x0161, 19.5}, {0x017E, 26.5}};
    case lSlovenian:
      return {{0x010D, 3.5}, {0x0161, 19.5}, {0x017E, 26.5}};
    case lHungarian:
      return {{0x00F6, 15.5}, {0x0151, 15.5}, {0x00FC, 21.5}, {0x0171, 21.5}};
    case lPolish:
      return {{0x0105, 1.5},  {0x0107, 3.5},  {0x0119, 5.5},  {0x0142, 12.5}, {0x0144, 14.5},
              {0x00F3, 15.5}, {0x015B, 19.5}, {0x017A, 26.5}, {0x017C, 26.6}};
    case lTurkish:
      return {{0x00E7, 3.5}, {0x011F, 7.5}, {0x0131, 8.5}, {0x00F6, 15.5}, {0x015F, 19.5}, {0x00FC, 21.5}};
    default:
      return {};
  }
}

// Letters the language folds together in folding tables: small form -> the
// small form it shares a weight with.
std::map<UChar32, UChar32> FoldedLetters(TLanguage L) {
  if (L == lGerman) return {{0x00E6, 0x00E4}, {0x0153, 0x00F6}};
  return {};
}

enum TGroup { gNul, gSpace, gControl, gSymbol, gDigit, gLatin, gOther, gLead };

struct TClass {
  TGroup Group = gControl;
  // Sort key below the group, most significant first.
  std::vector<double> Key;
  bool Upper = false;
  bool AsciiPunct = false;
  UChar32 Char = -1;
  UChar32 Lower = -1;
  double Letter = 0;     // Latin: position of its letter in the alphabet
  TRank Rank = rBase;    // Latin: its variant
};

UChar32 ByteToChar(int CodePage, int Byte, bool DoubleByte) {
  if (Byte < 0x80) return Byte;
  if (DoubleByte && CodePage == 0) return -2;  // a lead byte in every such page
  if (DoubleByte) {
    // A lone byte that converts to one character is a character of its own
    // (half-width katakana in 932); anything else leads a double byte.
    std::u16string U;
    const char B = char(Byte);
    if (!MultiByteToUtf16(CodePage, &B, 1, U) || U.size() != 1 || U[0] == 0xFFFD) return -2;
    return U[0];
  }
  std::u16string U;
  const char B = char(Byte);
  if (!MultiByteToUtf16(CodePage, &B, 1, U) || U.empty()) return -1;
  UChar32 C = U[0];
  if (U.size() == 2 && U16_IS_LEAD(U[0])) C = U16_GET_SUPPLEMENTARY(U[0], U[1]);
  return C == 0xFFFD ? -1 : C;
}

std::vector<double> IcuKey(UCollator* Collator, UChar32 C) {
  UChar Src[2];
  int32_t Len = 0;
  U16_APPEND_UNSAFE(Src, Len, C);
  uint8_t Key[64];
  const int32_t N = ucol_getSortKey(Collator, Src, Len, Key, sizeof Key);
  std::vector<double> Out;
  for (int i = 0; i < N && i < int(sizeof Key); ++i) Out.push_back(Key[i]);
  return Out;
}

TClass Classify(const TDriverRules& S, int Byte, UCollator* Collator) {
  TClass K;
  if (Byte == 0) { K.Group = gNul; return K; }
  if (Byte == 0x20) { K.Group = gSpace; return K; }
  const UChar32 C = ByteToChar(S.CodePage, Byte, S.DoubleByte);
  if (C == -2) { K.Group = gLead; K.Key = {double(Byte)}; return K; }
  const int8_t Type = C < 0 ? int8_t(U_UNASSIGNED) : u_charType(C);
  if (C < 0 || Type == U_CONTROL_CHAR || Type == U_FORMAT_CHAR || Type == U_UNASSIGNED ||
      Type == U_PRIVATE_USE_CHAR) {
    K.Group = gControl;
    K.Key = {double(Byte)};
    return K;
  }
  if (Type == U_DECIMAL_DIGIT_NUMBER || (Type == U_OTHER_NUMBER && u_charDigitValue(C) >= 0)) {
    K.Group = gDigit;
    K.Char = C;
    K.Key = {double(u_charDigitValue(C)), C < 0x80 ? 0.0 : 1.0};
    return K;
  }
  UErrorCode Err = U_ZERO_ERROR;
  const UScriptCode Script = uscript_getScript(C, &Err);
  if (u_isalpha(C) && Script == USCRIPT_LATIN) {
    UChar32 Lower = u_tolower(C);
    if (S.Language == lTurkish && C == 'I') Lower = 0x0131;
    if (S.Language == lTurkish && C == 0x0130) Lower = 'i';
    TLatin L;
    if (Decompose(Lower, L)) {
      const auto Separate = SeparateLetters(S.Language);
      auto It = Separate.find(Lower);
      if (It != Separate.end()) L.Letter = It->second;
      if (S.Style == sFolding) {
        const auto Folds = FoldedLetters(S.Language);
        auto F = Folds.find(Lower);
        if (F != Folds.end()) {
          Decompose(F->second, L);
          auto It2 = Separate.find(F->second);
          if (It2 != Separate.end()) L.Letter = It2->second;
        }
      }
      K.Group = gLatin;
      K.Upper = Lower != C;
      K.Char = C;
      K.Lower = Lower;
      K.Letter = L.Letter;
      K.Rank = L.Rank;
      K.Key = {L.Letter, double(RankOrder(L.Rank, S.Style))};
      return K;
    }
  }
  if (u_isalpha(C) || (Script != USCRIPT_COMMON && Script != USCRIPT_INHERITED && Script != USCRIPT_LATIN)) {
    K.Group = gOther;
    K.Char = C;
    K.Upper = u_isupper(C);
    K.Key = IcuKey(Collator, S.Style == sFolding ? u_tolower(C) : C);
    return K;
  }
  K.Group = gSymbol;
  K.AsciiPunct = C < 0x80;
  K.Key = {double(Byte)};
  return K;
}

// Full sort key of a byte under the style: group, then case and key.
std::vector<double> SortKey(const TDriverRules& S, const TClass& K, int Byte) {
  std::vector<double> Out{double(K.Group)};
  if ((K.Group == gLatin || K.Group == gOther) && S.Style == sCapsFirst) Out.push_back(K.Upper ? 0 : 1);
  Out.insert(Out.end(), K.Key.begin(), K.Key.end());
  if (S.Style == sFolding) return Out;  // bytes of one class share a weight
  if (K.Group == gLatin || K.Group == gOther) Out.push_back(K.Upper ? 1 : 0);
  Out.push_back(Byte);
  return Out;
}

using TTable = std::array<uint8_t, 256>;

TTable Build(const TDriverRules& S) {
  TTable T{};
  if (S.Style == sIdentity) {
    for (int b = 0; b < 256; ++b) T[b] = uint8_t(b);
    return T;
  }
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* Collator = ucol_open(S.IcuLocale, &Err);
  if (U_FAILURE(Err)) {
    std::fprintf(stderr, "no collator for %s\n", S.IcuLocale);
    std::exit(1);
  }
  ucol_setStrength(Collator, S.Style == sFolding ? UCOL_SECONDARY : UCOL_TERTIARY);
  std::vector<TClass> Classes(256);
  std::vector<std::vector<double>> Keys(256);
  for (int b = 0; b < 256; ++b) {
    Classes[b] = Classify(S, b, Collator);
    Keys[b] = SortKey(S, Classes[b], b);
  }
  // Folding tables: the finer, tertiary form of letters of other scripts
  // (small and large kana differ there only).
  std::vector<std::vector<double>> Tertiary(256);
  ucol_setStrength(Collator, UCOL_TERTIARY);
  for (int b = 0; b < 256; ++b)
    if (Classes[b].Group == gOther) {
      Tertiary[b] = IcuKey(Collator, Classes[b].Char);
      Tertiary[b].insert(Tertiary[b].begin(), double(gOther));
    }
  ucol_close(Collator);

  if (S.Style != sFolding) {
    std::vector<int> Order(256);
    for (int b = 0; b < 256; ++b) Order[b] = b;
    std::sort(Order.begin(), Order.end(), [&](int a, int b) { return Keys[a] < Keys[b]; });
    for (int w = 0; w < 256; ++w) T[Order[w]] = uint8_t(w);
    return T;
  }

  // Folding.  Start from the coarsest table: NUL with the space; controls,
  // symbols beyond ASCII and letters outside the driver's alphabet in one
  // class; other forms of a digit with the digit; the ordinals ª º with a
  // and o; a letter variant whose capital the code page lacks with its base
  // letter.  Then give back distinctions, in this order of importance, until
  // the table has the driver's count of distinct weights:
  //   1. letter variants lacking a capital, in alphabet order;
  //   2. symbols beyond ASCII, by byte value;
  //   3. letters outside the alphabet, small forms of the alphabet's own
  //      letters (kana) and other forms of digits, by byte value;
  //   4. control characters, by byte value.
  std::set<UChar32> Chars;
  for (int b = 0; b < 256; ++b)
    if (Classes[b].Char >= 0) Chars.insert(Classes[b].Char);
  const bool OwnScript = S.Language == lJapanese;  // katakana are letters there
  std::vector<double> ControlKey{double(gControl)};
  std::vector<std::vector<double>> Fine = Keys;  // each byte's finest class
  std::vector<std::vector<int>> Steps(4);
  for (int b = 0; b < 256; ++b) {
    const TClass& K = Classes[b];
    switch (K.Group) {
      case gNul:
        Keys[b] = Fine[b] = {double(gSpace)};
        break;
      case gControl:
        Keys[b] = ControlKey;
        Steps[3].push_back(b);
        break;
      case gSymbol:
        if (!K.AsciiPunct) {
          Keys[b] = ControlKey;
          Steps[1].push_back(b);
        }
        break;
      case gOther:
        if (!OwnScript) {
          // Not letters of the driver's alphabet: when given a weight of
          // their own, it lies below the letters, after the symbols.
          Keys[b] = ControlKey;
          Fine[b] = {double(gSymbol), 256.0 + b};
        } else {
          Fine[b] = Tertiary[b];
        }
        Steps[2].push_back(b);
        break;
      case gDigit:
        if (K.Char >= 0x80) {
          Keys[b] = {double(gDigit), K.Key[0], 0};
          Steps[2].push_back(b);
        }
        break;
      case gLatin:
        if (K.Rank == rOrdinal) {
          Keys[b] = Fine[b] = {double(gLatin), K.Letter, 0};
        } else if (K.Rank != rBase && !K.Upper && !Chars.count(u_toupper(K.Lower))) {
          Keys[b] = {double(gLatin), K.Letter, 0};
          Steps[0].push_back(b);
        }
        break;
      default:
        break;
    }
  }
  std::sort(Steps[0].begin(), Steps[0].end(), [&](int a, int b) { return Fine[a] < Fine[b]; });
  auto CountDistinct = [&] { return int(std::set<std::vector<double>>(Keys.begin(), Keys.end()).size()); };
  for (const auto& Step : Steps)
    for (int b : Step) {
      if (CountDistinct() >= S.Distinct) break;
      Keys[b] = Fine[b];
    }
  if (CountDistinct() != S.Distinct) {
    std::fprintf(stderr, "%s: %d distinct weights, wanted %d\n", S.Symbol, CountDistinct(), S.Distinct);
    if (!std::getenv("QUIRE_GEN_LAX")) std::exit(1);
  }
  // Weights: the classes below the letters from 0 upwards; the letters at
  // the top, the first at 171 and the last at 255, spread evenly between
  // pinned classes (FOXDE437 pins ä at 180 as well).
  const std::set<std::vector<double>> Distinct(Keys.begin(), Keys.end());
  std::map<std::vector<double>, int> Weight;
  std::vector<std::vector<double>> LetterKeys;
  int W = 0;
  for (const auto& K : Distinct) {
    if (K[0] == double(gLatin) || K[0] == double(gOther)) LetterKeys.push_back(K);
    else Weight[K] = W++;
  }
  const int N = int(LetterKeys.size());
  std::vector<std::pair<int, int>> Pins{{0, 171}, {N - 1, 255}};
  if (S.PinnedLetter) {
    std::vector<double> PinKey;
    for (int b = 0; b < 256; ++b)
      if (Classes[b].Char == S.PinnedLetter) PinKey = Keys[b];
    const int At = int(std::find(LetterKeys.begin(), LetterKeys.end(), PinKey) - LetterKeys.begin());
    Pins.insert(Pins.begin() + 1, {At, S.PinnedWeight});
  }
  if (W > 171 || N > 85) {
    std::fprintf(stderr, "%s: %d classes below the letters and %d letters do not fit\n", S.Symbol, W, N);
    std::exit(1);
  }
  for (size_t p = 0; p + 1 < Pins.size(); ++p) {
    const auto [I0, W0] = Pins[p];
    const auto [I1, W1] = Pins[p + 1];
    for (int i = I0; i <= I1; ++i)
      Weight[LetterKeys[i]] = W0 + (I1 == I0 ? 0 : ((i - I0) * (W1 - W0)) / (I1 - I0));
  }
  for (int b = 0; b < 256; ++b) T[b] = uint8_t(Weight[Keys[b]]);
  return T;
}

struct TDriver {
  int Id;
  const char* Name;
  const char* Table;  // symbol of its table, or "binary"
};

const TDriverRules DriverRules[] = {
    {"DB865DA0", 865, sCapsFirst, lDanish, "da", false, 0},
    {"DB437NL0", 437, sCapsFirst, lGeneral, "en", false, 0},
    {"DB850NL0", 850, sCapsFirst, lGeneral, "en", false, 0},
    {"DB437FI0", 437, sCapsFirst, lSwedish, "fi", false, 0},
    {"DB437DE0", 437, sCapsFirst, lGerman, "de", false, 0},
    {"DB850DE0", 850, sCapsFirst, lGerman, "de", false, 0},
    {"DB437SV0", 437, sCapsFirst, lSwedish, "sv", false, 0},
    {"DB850SV1", 850, sCapsFirst, lSwedish, "sv", false, 0},
    {"DB437ES1", 437, sCapsFirst, lSpanish, "es", false, 0},
    {"DB437US0", 437, sIdentity, lGeneral, "en", false, 0},
    {"DB863CF1", 863, sCapsFirst, lGeneral, "fr_CA", false, 0},
    {"DB850CF0", 850, sCapsFirst, lGeneral, "fr_CA", false, 0},
    {"DB852CZ0", 852, sCapsFirst, lCzech, "cs", false, 0},
    {"DB867CZ0", 867, sCapsFirst, lCzech, "cs", false, 0},
    {"db852hdc", 852, sCapsFirst, lHungarian, "hu", false, 0},
    {"db852po0", 852, sCapsFirst, lPolish, "pl", false, 0},
    {"DB860PT0", 860, sCapsFirst, lGeneral, "pt", false, 0},
    {"DB850PT0", 850, sCapsFirst, lGeneral, "pt", false, 0},
    // Shared by 936, 949 and 950: every byte above 0x7F leads a double byte.
    {"DB936CN0", 0, sCapsFirst, lChinese, "zh", true, 0},
    {"db874th0", 874, sCapsFirst, lThai, "th", false, 0},
    {"DB932JP1", 932, sFolding, lJapanese, "ja", true, 225},
    {"DBWINWE0", 1252, sSmallFirst, lGeneral, "en", false, 0},
    {"FOXDE437", 437, sFolding, lGerman, "de", false, 95, 0x00E4, 180},
    {"FOXNO437", 437, sFolding, lDanish, "nb", false, 96},
    {"FOXNO850", 850, sFolding, lDanish, "nb", false, 103},
    {"FOXDEWIN", 1252, sFolding, lGerman, "de", false, 148},
    {"FOXNOWIN", 1252, sFolding, lDanish, "nb", false, 150},
    {"FOXCZ895", 895, sFolding, lCzech, "cs", false, 173},
    {"db437gr0", 437, sCapsFirst, lGreek, "el", false, 0},
    {"db852sl0", 852, sCapsFirst, lSlovenian, "sl", false, 0},
    {"DB857TR0", 857, sCapsFirst, lTurkish, "tr", false, 0},
    {"FOXCZWIN", 1250, sFolding, lCzech, "cs", false, 165},
};

// Identity tables are one shared table; binary drivers use the binary
// collation itself.
const TDriver Drivers[] = {
    {8, "DB865DA0", "DB865DA0"},   {23, "DB865NO0", "DB865DA0"},  {9, "DB437NL0", "DB437NL0"},
    {13, "DB437FR0", "DB437NL0"},  {17, "DB437IT0", "DB437NL0"},  {25, "DB437UK0", "DB437NL0"},
    {10, "DB850NL0", "DB850NL0"},  {14, "DB850FR0", "DB850NL0"},  {18, "DB850IT1", "DB850NL0"},
    {20, "DB850ES0", "DB850NL0"},  {26, "DB850UK0", "DB850NL0"},  {11, "DB437FI0", "DB437FI0"},
    {15, "DB437DE0", "DB437DE0"},  {16, "DB850DE0", "DB850DE0"},  {19, "DB932JP0", "binary"},
    {21, "DB437SV0", "DB437SV0"},  {22, "DB850SV1", "DB850SV1"},  {24, "DB437ES1", "DB437ES1"},
    {27, "DB437US0", "Identity"},  {28, "DB863CF1", "DB863CF1"},  {29, "DB850CF0", "DB850CF0"},
    {31, "DB852CZ0", "DB852CZ0"},  {32, "DB867CZ0", "DB867CZ0"},  {34, "db852hdc", "db852hdc"},
    {35, "db852po0", "db852po0"},  {36, "DB860PT0", "DB860PT0"},  {37, "DB850PT0", "DB850PT0"},
    {38, "db866ru0", "Identity"},  {55, "DB850US0", "Identity"},  {77, "DB936CN0", "DB936CN0"},
    {78, "DB949KO0", "DB936CN0"},  {79, "DB950TW0", "DB936CN0"},  {80, "db874th0", "db874th0"},
    {86, "DB932JP1", "DB932JP1"},  {87, "DBWINUS0", "binary"},    {88, "DBWINWE0", "DBWINWE0"},
    {89, "DBWINES0", "DBWINWE0"},  {94, "FOXDE437", "FOXDE437"},  {95, "FOXNO437", "FOXNO437"},
    {96, "FOXNO850", "FOXNO850"},  {97, "FOXDEWIN", "FOXDEWIN"},  {98, "FOXNOWIN", "FOXNOWIN"},
    {104, "FOXCZ895", "FOXCZ895"}, {133, "dbHebrew", "Identity"}, {134, "db437gr0", "db437gr0"},
    {135, "db852sl0", "db852sl0"}, {136, "DB857TR0", "DB857TR0"}, {155, "FOXCZWIN", "FOXCZWIN"},
};

std::string Utf8(UChar32 C) {
  std::string S;
  if (C < 0x80) S += char(C);
  else if (C < 0x800) { S += char(0xC0 | (C >> 6)); S += char(0x80 | (C & 0x3F)); }
  else { S += char(0xE0 | (C >> 12)); S += char(0x80 | ((C >> 6) & 0x3F)); S += char(0x80 | (C & 0x3F)); }
  return S;
}

void Dump(const TDriverRules& S) {
  const TTable T = Build(S);
  std::vector<int> Order(256);
  for (int b = 0; b < 256; ++b) Order[b] = b;
  std::stable_sort(Order.begin(), Order.end(), [&](int a, int b) { return T[a] < T[b]; });
  int Last = -1;
  for (int b : Order) {
    const UChar32 C = ByteToChar(S.CodePage, b, S.DoubleByte);
    if (T[b] != Last) std::printf("\n%3d:", T[b]);
    Last = T[b];
    if (C >= 0x20 && C != 0x7F && !(C >= 0x80 && C < 0xA0)) std::printf(" %s", Utf8(C).c_str());
    else std::printf(" <%02x>", b);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
    for (const TDriverRules& S : DriverRules)
      if (std::strcmp(S.Symbol, argv[2]) == 0) {
        Dump(S);
        return 0;
      }
    std::fprintf(stderr, "no table %s\n", argv[2]);
    return 2;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: quire-collation-gen [--dump NAME] > engine/index/collation_tables.cpp\n");
    return 2;
  }
  std::printf(
      "// The language drivers' collation tables.  Generated by quire-collation-gen\n"
      "// (tools/collation_gen.cpp), which states the rules; do not edit by hand:\n"
      "//   build/tools/quire-collation-gen > engine/index/collation_tables.cpp\n"
      "#include \"engine/index/collation_tables.h\"\n\nnamespace quire {\n\nnamespace {\n\n");
  std::printf("const TCollationTable Identity = [] {\n  TCollationTable T{};\n"
              "  for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(i);\n  return T;\n}();\n\n");
  for (const TDriverRules& S : DriverRules) {
    if (S.Style == sIdentity) continue;
    const TTable T = Build(S);
    std::printf("// %s: code page %d\nconst TCollationTable %s = {{\n", S.Symbol, S.CodePage, S.Symbol);
    for (int r = 0; r < 16; ++r) {
      std::printf("   ");
      for (int c = 0; c < 16; ++c) std::printf(" %3d,", T[r * 16 + c]);
      std::printf("  // %02X\n", r * 16);
    }
    std::printf("}};\n\n");
  }
  std::printf("}  // namespace\n\nconst TStandardCollation StandardCollations[STANDARD_COLLATION_COUNT] = {\n");
  for (const TDriver& D : Drivers) {
    if (std::strcmp(D.Table, "binary") == 0)
      std::printf("    {%d, \"%s\", nullptr},\n", D.Id, D.Name);
    else
      std::printf("    {%d, \"%s\", &%s},\n", D.Id, D.Name, D.Table);
  }
  std::printf("};\n\n}  // namespace quire\n");
  return 0;
}
