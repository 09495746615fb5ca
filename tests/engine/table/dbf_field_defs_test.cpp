/*
 * Checks how TDbaseFieldDef turns a stored field letter, or a framework field type, into a
 * normalised definition, with one case table for each direction. Each case builds a fresh
 * TDbaseFieldDefs and sets the table version first, because the mapping and size rules depend on
 * it. It then adds one definition and reads back its type, size and precision. Other tests cover
 * the global currency switch, refusal of unsupported types, and copying a definition from another
 * collection.
 */
#include "engine/table/dbf_field_defs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/lang/dbase_globals.h"

namespace quire {
namespace {

// A definition as the header reader makes it: size and decimals, then the
// native type.
struct Read {
  // Version of the owning collection; the same letter maps differently per version, e.g. 'T'
  // becomes 8 bytes in xFoxPro but 14 in xBaseIV.
  TXBaseVersion version;
  char type;
  // Raw values as a descriptor holds them, before any normalisation.
  int size, decimals;
  TFieldType fieldType;
  // What the definition must hold afterwards, e.g. a 'C' of 300 in xBaseIII becomes 255 with no
  // decimals while xFoxPro keeps 300.
  int expectedSize, expectedDecimals;
};

TEST(DbaseFieldDef, NativeTypesMapAndNormalise) {
  // Integer 'N' fields get a type by width: 4 gives ftSmallint, 9 ftInteger, 10 and up ftLargeint,
  // with 25 cut to 20. Any decimals make it ftFloat, and a zero width becomes 1.
  const Read cases[] = {
      {xBaseIII, 'C', 300, 2, ftString, 255, 0},
      {xFoxPro, 'C', 300, 0, ftString, 300, 0},
      {xBaseIII, 'c', 10, 0, ftString, 10, 0},  // lower case letter
      {xBaseIII, 'L', 3, 1, ftBoolean, 1, 0},
      {xBaseIII, 'N', 5, 2, ftFloat, 5, 2},
      {xBaseIII, 'N', 4, 0, ftSmallint, 4, 0},
      {xBaseIII, 'N', 9, 0, ftInteger, 9, 0},
      {xBaseIII, 'N', 10, 0, ftLargeint, 10, 0},
      {xBaseIII, 'N', 25, 0, ftLargeint, 20, 0},
      {xBaseIII, 'F', 3, 5, ftFloat, 3, 1},
      {xBaseIII, 'N', 0, 0, ftSmallint, 1, 0},
      {xBaseIII, 'D', 10, 0, ftDate, 8, 0},
      {xBaseIII, 'M', 4, 0, ftMemo, 10, 0},
      {xFoxPro, 'M', 4, 0, ftMemo, 4, 0},
      {xFoxPro, 'M', 10, 0, ftMemo, 10, 0},
      {xFoxPro, 'G', 7, 0, ftDBaseOle, 4, 0},
      {xBaseV, 'B', 4, 0, ftBlob, 10, 0},
      {xFoxPro, 'B', 8, 3, ftFloat, 8, 3},
      {xBaseVII, 'I', 2, 0, ftInteger, 4, 0},
      {xBaseVII, '+', 4, 0, ftAutoInc, 4, 0},
      {xBaseVII, 'O', 4, 0, ftFloat, 8, 0},
      {xBaseVII, '@', 4, 0, ftDateTime, 8, 0},
      {xFoxPro, 'T', 14, 0, ftDateTime, 8, 0},
      {xBaseIV, 'T', 8, 0, ftDateTime, 14, 0},
      {xFoxPro, 'Y', 4, 0, ftBCD, 8, 4},
      {xFoxPro, '0', 2, 0, ftBytes, 2, 0},
      {xBaseIII, '+', 4, 0, ftUnknown, 4, 0},  // autoincrement is dBase 7 only
      {xBaseIII, 'V', 4, 0, ftUnknown, 4, 0},
  };
  for (const auto& c : cases) {
    // Labels failures with the letter and the numeric version, since many rows share a letter.
    SCOPED_TRACE(std::string(1, c.type) + " v" + std::to_string(int(c.version)));
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(c.version);
    TDbaseFieldDef* d = defs.AddFieldDef();
    d->SetSize(c.size);
    d->SetPrecision(c.decimals);
    // The type is set last because this is the call that maps the letter and clamps the size and
    // precision already stored.
    d->SetNativeFieldType(c.type);
    EXPECT_EQ(d->FieldType(), c.fieldType);
    EXPECT_EQ(d->Size(), c.expectedSize);
    EXPECT_EQ(d->Precision(), c.expectedDecimals);
  }
}

TEST(DbaseFieldDef, UnmappedNativeTypeClearsIt) {
  TDbaseFieldDefs defs;
  TDbaseFieldDef* d = defs.AddFieldDef();
  // 'W' has no mapping under the default version, so the native letter is reset to 0 rather than
  // kept.
  d->SetNativeFieldType('W');
  EXPECT_EQ(d->NativeFieldType(), 0);
  EXPECT_EQ(d->FieldType(), ftUnknown);
}

TEST(DbaseFieldDef, CurrencyFollowsTheGlobalSetting) {
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xFoxPro);
  // The switch lives in shared engine globals, so it is set back to true afterwards; the first
  // test's 'Y' row expects ftBCD, the result with the switch on.
  EngineGlobals().SetCurrencyAsBCD(false);
  TDbaseFieldDef* d = defs.AddFieldDef();
  d->SetNativeFieldType('Y');
  EXPECT_EQ(d->FieldType(), ftCurrency);
  EngineGlobals().SetCurrencyAsBCD(true);
}

TEST(DbaseFieldDefs, FrameworkTypesChooseNativeTypesAndDefaultSizes) {
  struct {
    TXBaseVersion version;
    TFieldType type;
    char native;
    int size, decimals;
  } cases[] = {
      {xBaseIII, ftString, 'C', 0, 0},     {xBaseIII, ftSmallint, 'N', 4, 0},
      {xBaseIII, ftInteger, 'N', 9, 0},    {xBaseVII, ftInteger, 'I', 4, 0},
      {xBaseIII, ftLargeint, 'N', 18, 0},  {xBaseIII, ftFloat, 'N', 18, 8},
      {xFoxPro, ftCurrency, 'Y', 8, 4},    {xBaseIII, ftDate, 'D', 8, 0},
      {xBaseIII, ftDateTime, 'D', 8, 0},   {xBaseVII, ftDateTime, '@', 8, 0},
      {xFoxPro, ftDateTime, 'T', 8, 0},    {xBaseVII, ftAutoInc, '+', 4, 0},
      {xBaseIII, ftMemo, 'M', 10, 0},      {xFoxPro, ftMemo, 'M', 4, 0},
      {xBaseIV, ftBlob, 'B', 10, 0},       {xBaseIV, ftDBaseOle, 'G', 10, 0},
      {xBaseIII, ftBoolean, 'L', 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(c.version);
    // Add picks the stored letter and a default size from the framework type and the version;
    // ftString gets size 0 without an explicit size, and ftDateTime falls back to a 'D' date in
    // xBaseIII.
    TDbaseFieldDef* d = defs.Add("F", c.type);
    EXPECT_EQ(d->NativeFieldType(), c.native);
    EXPECT_EQ(d->Size(), c.size);
    EXPECT_EQ(d->Precision(), c.decimals);
  }
  TDbaseFieldDefs defs;
  // An explicit size over 255 is clamped as for a stored 'C' field, and the fourth argument marks
  // the field required.
  TDbaseFieldDef* s = defs.Add("NAME", ftString, 300, true);
  EXPECT_EQ(s->Size(), 255);
  EXPECT_TRUE(s->Required());
}

TEST(DbaseFieldDefs, UnsupportedFrameworkTypeIsRefused) {
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseIII);
  try {
    // ftCurrency maps only to 'Y', shown under xFoxPro, so in xBaseIII Add throws; the message
    // carries the field name and the type's numeric value.
    defs.Add("PRICE", ftCurrency);
    FAIL() << "no exception";
  } catch (const EDbaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot create field \"PRICE\", field type 7 not supported by DBF.");
  }
  try {
    defs.Add("WHEN", ftTimeStamp);
    FAIL() << "no exception";
  } catch (const EDbaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot create field \"WHEN\", field type 24 not supported by DBF.");
  }
  // A refused Add leaves no definition behind.
  EXPECT_EQ(defs.Count(), 0);
}

TEST(DbaseFieldDef, AssignCopiesEverythingAndRemembersTheSource) {
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseVII);
  defs.Add("FIRST", ftString, 5);
  TDbaseFieldDef* src = defs.Add("SECOND", ftInteger);
  src->SetOffset(6);
  src->SetAutoInc(9);
  src->SetNullPosition(3);
  // The buffers must exist before the default and maximum bytes are copied into them.
  src->AllocBuffers();
  std::memcpy(src->DefaultBuf(), "abcd", 4);
  std::memcpy(src->MaxBuf(), "wxyz", 4);
  src->SetHasDefault(true);
  src->SetHasMax(true);

  TDbaseFieldDefs other;
  TDbaseFieldDef* copy = other.AddFieldDef();
  // Assign copies from a definition in another collection; CopyFrom then holds the source's index,
  // 1 for the second field.
  copy->Assign(*src);
  EXPECT_EQ(copy->FieldName(), "SECOND");
  EXPECT_EQ(copy->NativeFieldType(), 'I');
  EXPECT_EQ(copy->FieldType(), ftInteger);
  EXPECT_EQ(copy->Size(), 4);
  EXPECT_EQ(copy->Offset(), 6);
  EXPECT_EQ(copy->AutoInc(), 9u);
  EXPECT_EQ(copy->NullPosition(), 3);
  EXPECT_EQ(copy->CopyFrom(), 1);
  ASSERT_TRUE(copy->HasDefault());
  EXPECT_TRUE(copy->HasMax());
  // Only flags set on the source come across; the minimum was never set.
  EXPECT_FALSE(copy->HasMin());
  EXPECT_EQ(std::memcmp(copy->DefaultBuf(), "abcd", 4), 0);
  EXPECT_EQ(std::memcmp(copy->MaxBuf(), "wxyz", 4), 0);

  TDbaseFieldDef* db = other.AddFieldDef();
  // With size and precision 0, AssignDb takes the ftFloat defaults of 18 and 8, as Add does; the
  // last argument becomes CopyFrom, and AllocSize follows the size of 18.
  db->AssignDb("AMOUNT", ftFloat, 0, 0, true, 4);
  EXPECT_EQ(db->NativeFieldType(), 'N');
  EXPECT_EQ(db->Size(), 18);
  EXPECT_EQ(db->Precision(), 8);
  EXPECT_EQ(db->CopyFrom(), 4);
  EXPECT_TRUE(db->Required());
  EXPECT_EQ(db->AllocSize(), 18);
  EXPECT_TRUE(db->IsBlob() == false);
}

}  // namespace
}  // namespace quire
