/*
 * Tests the collation registry, which maps each of 48 driver ids to a name and a 256-entry byte
 * weight table, and CollatedCompare, which compares two keys through such a table and returns 1, 2
 * or 3 for less, equal or greater. Helpers turn UTF-8 into a driver's code page, failing on any
 * character the page lacks, so cases can be written as letters and then checked as single weights
 * or whole-key comparisons. Tables are checked by kind: the shared binary table, identity tables,
 * permutation tables shared within groups, and case-folding tables with a known number of distinct
 * weights. Later tests check the letter layout over whole code pages using ICU character
 * properties and compare the committed generated source with the generator's output.
 */
#include "engine/index/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/lang/language_drivers.h"
#include "platform/code_page.h"
#include "support/test_support.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace quire {
namespace {

// kBinary means the shared BinaryCollation table; kIdentity is a table of its own mapping each
// byte to itself; kOrder is a permutation that is not the identity; kFolding gives several bytes
// one weight.
enum TKind { kBinary, kIdentity, kOrder, kFolding };

struct TDriverCase {
  int Id;
  const char* Name;
  TKind Kind;
  // For order tables the number is only a group key: 9, 13, 17 and 25 share group 2, while an
  // unshared table uses its own id, such as 11 for DB437FI0.
  int Distinct;  // folding: distinct weights; order: the group the table is shared in
};

// Every registered collation; ids in one group (Distinct of an order table)
// share one table.
const TDriverCase Drivers[] = {
    {8, "DB865DA0", kOrder, 1},      {23, "DB865NO0", kOrder, 1},     {9, "DB437NL0", kOrder, 2},
    {13, "DB437FR0", kOrder, 2},     {17, "DB437IT0", kOrder, 2},     {25, "DB437UK0", kOrder, 2},
    {10, "DB850NL0", kOrder, 3},     {14, "DB850FR0", kOrder, 3},     {18, "DB850IT1", kOrder, 3},
    {20, "DB850ES0", kOrder, 3},     {26, "DB850UK0", kOrder, 3},     {11, "DB437FI0", kOrder, 11},
    {15, "DB437DE0", kOrder, 15},    {16, "DB850DE0", kOrder, 16},    {19, "DB932JP0", kBinary, 0},
    {21, "DB437SV0", kOrder, 21},    {22, "DB850SV1", kOrder, 22},    {24, "DB437ES1", kOrder, 24},
    {27, "DB437US0", kIdentity, 0},  {28, "DB863CF1", kOrder, 28},    {29, "DB850CF0", kOrder, 29},
    {31, "DB852CZ0", kOrder, 31},    {32, "DB867CZ0", kOrder, 32},    {34, "db852hdc", kOrder, 34},
    {35, "db852po0", kOrder, 35},    {36, "DB860PT0", kOrder, 36},    {37, "DB850PT0", kOrder, 37},
    {38, "db866ru0", kIdentity, 0},  {55, "DB850US0", kIdentity, 0},  {77, "DB936CN0", kOrder, 4},
    {78, "DB949KO0", kOrder, 4},     {79, "DB950TW0", kOrder, 4},     {80, "db874th0", kOrder, 80},
    {86, "DB932JP1", kFolding, 225}, {87, "DBWINUS0", kBinary, 0},    {88, "DBWINWE0", kOrder, 5},
    {89, "DBWINES0", kOrder, 5},     {94, "FOXDE437", kFolding, 95},  {95, "FOXNO437", kFolding, 96},
    {96, "FOXNO850", kFolding, 103}, {97, "FOXDEWIN", kFolding, 148}, {98, "FOXNOWIN", kFolding, 150},
    {104, "FOXCZ895", kFolding, 173}, {133, "dbHebrew", kIdentity, 0}, {134, "db437gr0", kOrder, 134},
    {135, "db852sl0", kOrder, 135},  {136, "DB857TR0", kOrder, 136},  {155, "FOXCZWIN", kFolding, 165},
};

// Counting distinct weights over all 256 bytes gives 256 exactly when the table is a permutation.
int DistinctWeights(PCollationTable T) { return static_cast<int>(std::set<uint8_t>(T->begin(), T->end()).size()); }

const TCollationTable& Table(const char* Name) {
  // An unknown name gives -1 and fails the check here.
  const int Id = CollationIdOf(Name);
  EXPECT_GE(Id, 0) << Name;
  return *CollationFor(Id);
}

// Text of a driver's code page from UTF-8.
std::string Bytes(int CodePage, const std::string& Utf8) {
  // FromUtf8 clears Lossless when a character has no byte in the page, so such a case fails
  // instead of comparing a substitute byte.
  bool Lossless = false;
  std::string S = FromUtf8(CodePage, Utf8, &Lossless);
  EXPECT_TRUE(Lossless) << Utf8 << " in " << CodePage;
  return S;
}

int Compare(const char* Name, int CodePage, const std::string& A, const std::string& B) {
  const std::string X = Bytes(CodePage, A), Y = Bytes(CodePage, B);
  // CollatedCompare takes its arguments as key 1, length 1, length 2, key 2; both lengths sit
  // between the keys.
  return CollatedCompare(&Table(Name), reinterpret_cast<const uint8_t*>(X.data()), int(X.size()), int(Y.size()),
                         reinterpret_cast<const uint8_t*>(Y.data()));
}

// Groups keeps the first table seen for each group key, and Seen holds every group's table and
// every folding table. A second group reusing a table, or two folding tables sharing one,
// therefore fails.
TEST(CollationRegistryTest, HoldsTheFortyEightDriverCollations) {
  ASSERT_EQ(sizeof Drivers / sizeof Drivers[0], 48u);
  std::map<int, PCollationTable> Groups;
  std::set<PCollationTable> Seen;
  for (const TDriverCase& D : Drivers) {
    SCOPED_TRACE(D.Name);
    EXPECT_EQ(CollationName(D.Id), D.Name);
    EXPECT_EQ(CollationIdOf(D.Name), D.Id);
    const PCollationTable T = CollationFor(D.Id);
    ASSERT_NE(T, nullptr);
    switch (D.Kind) {
      case kBinary:
        EXPECT_EQ(T, BinaryCollation());
        break;
      case kIdentity:
        EXPECT_NE(T, BinaryCollation());
        for (int b = 0; b < 256; ++b) EXPECT_EQ((*T)[b], b);
        break;
      case kOrder: {
        EXPECT_EQ(DistinctWeights(T), 256) << "not a permutation";
        bool Identity = true;
        for (int b = 0; b < 256; ++b) Identity = Identity && (*T)[b] == b;
        EXPECT_FALSE(Identity);
        // One table per group, a different one for every group.
        auto [It, New] = Groups.emplace(D.Distinct, T);
        if (New) EXPECT_TRUE(Seen.insert(T).second) << "shares a table with another group";
        else EXPECT_EQ(It->second, T) << "not the table of its group";
        break;
      }
      case kFolding:
        EXPECT_EQ(DistinctWeights(T), D.Distinct);
        EXPECT_TRUE(Seen.insert(T).second);
        break;
    }
  }
}

// Every id from 0 to 255 that is not registered falls back to the binary table with an empty name.
// Ids -1 and 256 have no table, and AddCollation refuses them.
TEST(CollationRegistryTest, OtherIdsAreBinaryAndOutOfRangeIdsHaveNone) {
  std::set<int> Registered;
  for (const TDriverCase& D : Drivers) Registered.insert(D.Id);
  for (int Id = 0; Id < 256; ++Id) {
    if (Registered.count(Id)) continue;
    EXPECT_EQ(CollationFor(Id), BinaryCollation()) << Id;
    EXPECT_EQ(CollationName(Id), "") << Id;
  }
  EXPECT_EQ(CollationFor(-1), nullptr);
  EXPECT_EQ(CollationFor(256), nullptr);
  EXPECT_EQ(CollationName(256), "");
  EXPECT_EQ(CollationIdOf("NOSUCH"), -1);
  EXPECT_EQ(CollationIdOf(""), -1);
  EXPECT_FALSE(AddCollation(-1, BinaryCollation(), "X"));
  EXPECT_FALSE(AddCollation(256, BinaryCollation(), "X"));
}

// The name is cut to its first eight characters. With the reversed weights 'a' is 254 and 'b' is
// 253, so "a" compares greater (3). Re-adding the binary table puts id 200 back to plain byte
// order (1), because the registry is shared by every later test.
TEST(CollationRegistryTest, AddCollationReplacesAndCutsTheName) {
  static const TCollationTable Reversed = [] {
    TCollationTable T{};
    for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(255 - i);
    return T;
  }();
  ASSERT_TRUE(AddCollation(200, &Reversed, "REVERSED-LONG"));
  EXPECT_EQ(CollationFor(200), &Reversed);
  EXPECT_EQ(CollationName(200), "REVERSED");
  const uint8_t A[] = {'a'}, B[] = {'b'};
  EXPECT_EQ(CollatedCompare(CollationFor(200), A, 1, 1, B), 3);
  ASSERT_TRUE(AddCollation(200, BinaryCollation(), ""));
  EXPECT_EQ(CollatedCompare(CollationFor(200), A, 1, 1, B), 1);
}

TEST(CollatedCompareTest, NulEndedAndSpaceEndedKeysAreEqualInEveryCollation) {
  // Keys end in NULs, in spaces, and in a space followed by a NUL; all three compare equal (2).
  // The table list also includes a null table, which CollatedCompare accepts.
  const uint8_t Nul[] = {'a', 'b', 0, 0}, Space[] = {'a', 'b', ' ', ' '}, Mixed[] = {'a', 'b', ' ', 0};
  std::vector<PCollationTable> Tables{BinaryCollation(), nullptr};
  for (const TDriverCase& D : Drivers) Tables.push_back(CollationFor(D.Id));
  for (PCollationTable T : Tables) {
    EXPECT_EQ(CollatedCompare(T, Nul, 4, 4, Space), 2);
    EXPECT_EQ(CollatedCompare(T, Space, 4, 4, Mixed), 2);
  }
}

TEST(CollatedCompareTest, ShorterKeyIsSmallerWhenTheCommonPartIsEqual) {
  const uint8_t Ab[] = {'a', 'b'}, Abc[] = {'a', 'b', 'c'}, B[] = {'b'};
  struct Case {
    const uint8_t* K1;
    int L1;
    const uint8_t* K2;
    int L2;
    int Want;
  };
  // Only the given lengths are compared. When the common part is equal the shorter key is less:
  // "ab" against "abc" gives 1. Two zero-length keys are equal, and an empty key is less than "b".
  const Case Cases[] = {
      {Ab, 2, Abc, 3, 1}, {Abc, 3, Ab, 2, 3}, {Ab, 2, Ab, 2, 2}, {Ab, 0, Abc, 0, 2},
      {Ab, 0, B, 1, 1},   {B, 1, Abc, 3, 3},  {Abc, 3, B, 1, 1},
  };
  // The tables used are the binary table, an order table (15, DB437DE0) and a folding table (94,
  // FOXDE437).
  for (PCollationTable T : {BinaryCollation(), CollationFor(15), CollationFor(94)})
    for (const Case& C : Cases) EXPECT_EQ(CollatedCompare(T, C.K1, C.L1, C.L2, C.K2), C.Want);
}

// Weights strictly ascending along Sequence (UTF-8, one character a step).
void ExpectAscending(const char* Name, int CodePage, const std::vector<std::string>& Sequence) {
  const TCollationTable& T = Table(Name);
  for (size_t i = 1; i < Sequence.size(); ++i) {
    const std::string A = Bytes(CodePage, Sequence[i - 1]), B = Bytes(CodePage, Sequence[i]);
    // Weights index single bytes, so every step of the sequence must encode to exactly one byte in
    // the page.
    ASSERT_EQ(A.size(), 1u);
    ASSERT_EQ(B.size(), 1u);
    EXPECT_LT(T[uint8_t(A[0])], T[uint8_t(B[0])]) << Name << ": " << Sequence[i - 1] << " before " << Sequence[i];
  }
}

// In DB437DE0 every capital comes before every small letter, so "Zebra" < "apple" (1). Ä follows
// A, which makes "Äpfel" > "Apfel" (3), but comes before B.
TEST(CollationTablesTest, GermanDosDriverPutsCapitalsFirstAndAccentsBehindTheirLetter) {
  ExpectAscending("DB437DE0", 437, {"A", "Ä", "Å", "Æ", "B", "C", "Ç", "D", "E", "É", "F", "Z", "a", "á", "à",
                                    "â", "ä", "å", "æ", "ª", "b", "c", "ç", "d", "z"});
  EXPECT_EQ(Compare("DB437DE0", 437, "Zebra", "apple"), 1);
  EXPECT_EQ(Compare("DB437DE0", 437, "Äpfel", "Apfel"), 3);
  EXPECT_EQ(Compare("DB437DE0", 437, "Äpfel", "Bär"), 1);
}

// In DBWINWE0 each small letter precedes its capital, and that capital precedes the next small
// letter, so "Zebra" > "apple" (3). Space takes weight 1, just above NUL.
TEST(CollationTablesTest, WesternWindowsDriverPutsEachSmallLetterBeforeItsCapital) {
  ExpectAscending("DBWINWE0", 1252, {"a", "A", "ª", "á", "Á", "à", "À", "â", "Â", "b", "B", "c", "C", "ç", "Ç",
                                     "d", "D", "z", "Z"});
  const TCollationTable& T = Table("DBWINWE0");
  EXPECT_EQ(T[' '], 1);
  // Digits after all punctuation.
  for (int b = 0x21; b < 0x80; ++b)
    if (std::ispunct(b)) {
      EXPECT_LT(T[b], T['0']) << char(b);
    }
  EXPECT_EQ(Compare("DBWINWE0", 1252, "Zebra", "apple"), 3);
  EXPECT_EQ(CollationFor(89), CollationFor(88));  // DBWINES0 shares it
}

// Each capital shares its small letter's weight (A/a 171, Ä/ä 180, Z/z 255), so "MÜLLER" equals
// "müller". Ü still differs from U, so "MÜLLER" > "MULLER".
TEST(CollationTablesTest, FoxProGermanDosDriverFoldsCase) {
  const TCollationTable& T = Table("FOXDE437");
  const std::string AUml = Bytes(437, "Ä"), aUml = Bytes(437, "ä");
  EXPECT_EQ(T['A'], 171);
  EXPECT_EQ(T['a'], 171);
  EXPECT_EQ(T[uint8_t(AUml[0])], 180);
  EXPECT_EQ(T[uint8_t(aUml[0])], 180);
  EXPECT_EQ(T['Z'], 255);
  EXPECT_EQ(T['z'], 255);
  EXPECT_EQ(Compare("FOXDE437", 437, "MÜLLER", "müller"), 2);
  EXPECT_EQ(Compare("FOXDE437", 437, "MÜLLER", "MULLER"), 3);
  EXPECT_EQ(Compare("FOXDE437", 437, "Zebra", "apple"), 3);
}

// FOXDEWIN gives Ä, ä, Æ and æ one weight, and Œ, œ, Ö and ö another, both apart from plain A and
// O. FOXNOWIN folds only case.
TEST(CollationTablesTest, FoxProGermanWindowsDriverFoldsAeWithAUmlautAndOeWithOUmlaut) {
  const TCollationTable& T = Table("FOXDEWIN");
  auto W = [&](const char* Utf8) { return T[uint8_t(Bytes(1252, Utf8)[0])]; };
  EXPECT_EQ(W("Ä"), W("Æ"));
  EXPECT_EQ(W("Ä"), W("ä"));
  EXPECT_EQ(W("Ä"), W("æ"));
  EXPECT_EQ(W("Œ"), W("œ"));
  EXPECT_EQ(W("Œ"), W("Ö"));
  EXPECT_EQ(W("Œ"), W("ö"));
  EXPECT_NE(W("Ä"), W("A"));
  EXPECT_NE(W("Ö"), W("O"));
  // Norwegian keeps them apart.
  const TCollationTable& N = Table("FOXNOWIN");
  auto WN = [&](const char* Utf8) { return N[uint8_t(Bytes(1252, Utf8)[0])]; };
  EXPECT_NE(WN("Ä"), WN("Æ"));
  EXPECT_EQ(WN("Æ"), WN("æ"));
}

// Layout shared by every order table: NUL, space, controls, punctuation,
// digits, letters; and the case arrangement of its style.
TEST(CollationTablesTest, OrderTablesShareTheirLayout) {
  // Only order tables are checked here. NUL is 0 and space is 1, and controls, punctuation, digits
  // and letters follow in that order.
  for (const TDriverCase& D : Drivers) {
    if (D.Kind != kOrder) continue;
    SCOPED_TRACE(D.Name);
    const TCollationTable& T = *CollationFor(D.Id);
    EXPECT_EQ(T[0], 0);
    EXPECT_EQ(T[' '], 1);
    EXPECT_LT(T['\t'], T['!']);
    EXPECT_LT(T['~'], T['0']);
    EXPECT_LT(T['9'], T['A']);
    EXPECT_LT(T['9'], T['a']);
    const bool SmallFirst = std::string(D.Name).rfind("DBWIN", 0) == 0;
    // The loop stops before 'z' because each step also compares against c + 1. Tables named
    // DBWIN... must give a < A < b; the others give ascending capitals with every small letter
    // after 'Z'.
    for (char c = 'a'; c < 'z'; ++c) {
      const char C = char(c - 32);
      if (SmallFirst) {
        EXPECT_LT(T[uint8_t(c)], T[uint8_t(C)]);
        EXPECT_LT(T[uint8_t(C)], T[uint8_t(c + 1)]);
      } else {
        EXPECT_LT(T[uint8_t(C)], T[uint8_t(C + 1)]);
        EXPECT_LT(T['Z'], T[uint8_t(c)]);
      }
    }
  }
  for (const TDriverCase& D : Drivers) {
    if (D.Kind != kFolding) continue;
    const TCollationTable& T = *CollationFor(D.Id);
    // Every folding table gives each of the 26 ASCII small letters its capital's weight.
    for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(T[uint8_t(c)], T[uint8_t(c - 32)]) << D.Name << " " << c;
  }
}

// The character a byte of a single-byte code page stands for, or -1.
int32_t CharOf(int CodePage, int Byte) {
  std::u16string U;
  const char B = char(Byte);
  // A failed conversion, more than one UTF-16 unit, or the U+FFFD replacement character all mean
  // the byte stands for no single character.
  if (!MultiByteToUtf16(CodePage, &B, 1, U) || U.size() != 1 || U[0] == 0xFFFD) return -1;
  return U[0];
}

bool IsLatinLetter(int32_t C) {
  UErrorCode Err = U_ZERO_ERROR;
  // C > 0 rejects CharOf's -1 before ICU sees it; only alphabetic code points in the Latin script
  // count.
  return C > 0 && u_isalpha(C) && uscript_getScript(C, &Err) == USCRIPT_LATIN;
}

// Over whole code pages: DOS dBase drivers put every Latin capital before
// every Latin small letter; FoxPro drivers give a letter and its capital one
// weight.
TEST(CollationTablesTest, CaseArrangementHoldsForEveryLetterOfTheCodePage) {
  int CapsFirstTables = 0, FoldedPairs = 0;
  for (const TDriverCase& D : Drivers) {
    const int CodePage = LanguageCodePage(static_cast<uint8_t>(D.Id));
    // Binary and identity tables are skipped, as are multi-byte pages such as 932 and 936, because
    // CharOf reads one byte at a time.
    if (D.Kind == kBinary || D.Kind == kIdentity || !IsSingleByteCodePage(CodePage)) continue;
    SCOPED_TRACE(D.Name);
    const TCollationTable& T = *CollationFor(D.Id);
    const std::string Name = D.Name;
    int HighestCapital = -1, LowestSmall = 256;
    // The scan starts at 0x41, the byte of 'A', and covers the rest of the page.
    for (int b = 0x41; b < 256; ++b) {
      const int32_t C = CharOf(CodePage, b);
      if (!IsLatinLetter(C)) continue;
      if (u_isupper(C)) HighestCapital = std::max(HighestCapital, int(T[b]));
      else LowestSmall = std::min(LowestSmall, int(T[b]));
      // For a folding table, each capital whose small form encodes to exactly one byte without
      // loss must share that byte's weight.
      if (D.Kind == kFolding && u_isupper(C)) {
        std::string Small(1, '\0');
        const std::u16string L(1, char16_t(u_tolower(C)));
        bool Lossless = false;
        if (Utf16ToMultiByte(CodePage, L, Small.data(), 1, &Lossless) == 1 && Lossless) {
          EXPECT_EQ(T[b], T[uint8_t(Small[0])]) << "byte " << b;
          ++FoldedPairs;
        }
      }
    }
    // Order tables not named DBWIN... must put the highest capital weight below the lowest
    // small-letter weight.
    if (D.Kind == kOrder && Name.rfind("DBWIN", 0) != 0) {
      EXPECT_LT(HighestCapital, LowestSmall);
      ++CapsFirstTables;
    }
  }
  // These minimums keep the loop from passing by skipping most tables. There must be more than 25
  // caps-first tables and more than six tables' worth of 26 folded ASCII pairs.
  EXPECT_GT(CapsFirstTables, 25);
  EXPECT_GT(FoldedPairs, 6 * 26);
}

// Letters a language keeps apart from its base letter sort after all of that
// letter's words.
TEST(CollationTablesTest, LanguageLettersSortWhereTheirAlphabetPutsThem) {
  struct Case {
    const char* Name;
    int CodePage;
    const char* Less;
    const char* Greater;
  };
  // Each pair must compare as less (1) in the given driver and code page. In the first block, a
  // language's own letter sorts after every word of its base letter, for example Swedish Å, Ä, Ö
  // after Z in that order.
  const Case Cases[] = {
      {"DB437SV0", 437, "Zorro", "Åsa"},    {"DB437SV0", 437, "Åsa", "Ära"},     {"DB437SV0", 437, "Ära", "Öst"},
      {"DB437FI0", 437, "zeta", "äiti"},    {"DB850SV1", 850, "zon", "över"},    {"DB865DA0", 865, "Zulu", "Æble"},
      {"DB865DA0", 865, "Æble", "Øre"},     {"DB865DA0", 865, "Øre", "Ål"},      {"DB437ES1", 437, "nube", "ñandú"},
      {"DB437ES1", 437, "ñandú", "oro"},    {"DB852CZ0", 852, "cz", "čaj"},      {"DB852CZ0", 852, "rz", "řeka"},
      {"DB852CZ0", 852, "sz", "šest"},      {"DB852CZ0", 852, "zz", "žena"},     {"DB867CZ0", 867, "cz", "čaj"},
      {"FOXCZ895", 895, "cz", "čaj"},       {"FOXCZWIN", 1250, "CZ", "čaj"},     {"db852po0", 852, "lz", "łąka"},
      {"db852po0", 852, "az", "ąb"},        {"db852po0", 852, "zz", "źle"},      {"db852po0", 852, "źle", "żaba"},
      {"db852hdc", 852, "oz", "öt"},        {"db852hdc", 852, "öt", "őz"},       {"db852hdc", 852, "uz", "ül"},
      {"db852sl0", 852, "cz", "čas"},       {"DB857TR0", 857, "hz", "ıl"},       {"DB857TR0", 857, "ıl", "ilk"},
      {"DB857TR0", 857, "gz", "ğa"},        {"DB857TR0", 857, "sz", "şu"},       {"DB857TR0", 857, "Iz", "İa"},
      // Elsewhere a variant sorts between its letter and the next letter.
      {"DB437DE0", 437, "Mumm", "Müller"},  {"DB437DE0", 437, "Müller", "Mv"},   {"DB850DE0", 850, "Oz", "Öst"},
      {"DB850DE0", 850, "Öst", "Pute"},     {"DB437NL0", 437, "cafe", "café"},   {"DB437NL0", 437, "café", "caff"},
      {"DB850NL0", 850, "Az", "Ãa"},        {"DB850NL0", 850, "Ãz", "B"},        {"DB860PT0", 860, "acz", "ação"},
      {"DB860PT0", 860, "ação", "ad"},      {"DB863CF1", 863, "ez", "élan"},     {"DB863CF1", 863, "élan", "f"},
      {"DB850CF0", 850, "Cz", "Ça"},        {"DB850CF0", 850, "Ça", "D"},
      {"db437gr0", 437, "z", "α"},          {"DB936CN0", 936, "z", "中"},        {"DB936CN0", 936, "Z", "a"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Compare(C.Name, C.CodePage, C.Less, C.Greater), 1) << C.Name << ": " << C.Less << " < " << C.Greater;
}

// The Thai consonants must ascend in alphabet order and come after 'z'.
TEST(CollationTablesTest, ThaiDriverOrdersConsonantsAlphabetically) {
  // ก ข ค ง ... ฮ: the consonants in alphabet order, after every Latin letter.
  ExpectAscending("db874th0", 874, {"z", "ก", "ข", "ค", "ง", "จ", "ม", "ย", "ร", "ส", "ห", "อ", "ฮ"});
}

// The committed tables are what the generator writes today.
TEST(CollationTablesTest, GeneratedSourceIsCurrent) {
  // The generator is looked for among the built tools, and the test is skipped when it is missing.
  // Its stdout must match the committed collation_tables.cpp byte for byte, and the failure
  // message gives the command to regenerate the file.
  const auto Generator = test::ToolsDir() / "quire-collation-gen";
  if (!std::filesystem::exists(Generator)) GTEST_SKIP() << "generator not built";
  std::string Out;
  ASSERT_EQ(test::RunCommand(test::ShellQuote(Generator.string()), &Out), 0);
  const auto Committed = test::ReadFileBytes(test::SourceDir() / "engine" / "index" / "collation_tables.cpp");
  EXPECT_TRUE(Out == std::string(Committed.begin(), Committed.end()))
      << "regenerate: build/tools/quire-collation-gen > engine/index/collation_tables.cpp";
}

}  // namespace
}  // namespace quire
