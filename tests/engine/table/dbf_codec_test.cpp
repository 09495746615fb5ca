#include "engine/table/dbf_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace quire {
namespace {

// A table layout built in memory the way the header reader builds it: size
// and decimals first, then the native type (which normalises them).
class Layout {
public:
  explicit Layout(TXBaseVersion version) { defs.SetDbfVersion(version); }

  TDbaseFieldDef* Add(const char* name, char type, int size, int decimals = 0) {
    TDbaseFieldDef* d = defs.AddFieldDef();
    d->SetFieldName(name);
    d->SetOffset(offset);
    d->SetSize(size);
    d->SetPrecision(decimals);
    d->SetNativeFieldType(type);
    d->SetDiskSize(size);
    offset += size;
    return d;
  }
  int RecordSize() const { return offset; }
  std::vector<uint8_t> Record() const { return std::vector<uint8_t>(offset, ' '); }

  TDbaseFieldDefs defs;
  int offset = 1;
};

std::string FieldText(const std::vector<uint8_t>& rec, const TDbaseFieldDef* d) {
  return std::string(reinterpret_cast<const char*>(rec.data()) + d->Offset(), d->DiskSize());
}

void PutText(std::vector<uint8_t>& rec, const TDbaseFieldDef* d, const std::string& text) {
  ASSERT_LE(static_cast<int>(text.size()), d->DiskSize());
  std::memset(rec.data() + d->Offset(), ' ', d->DiskSize());
  std::memcpy(rec.data() + d->Offset(), text.data(), text.size());
}

std::vector<uint8_t> FieldBytes(const std::vector<uint8_t>& rec, const TDbaseFieldDef* d) {
  return std::vector<uint8_t>(rec.begin() + d->Offset(), rec.begin() + d->Offset() + d->DiskSize());
}

TEST(FieldCodec, NumericTextFields) {
  Layout t(xBaseIII);
  auto* n52 = t.Add("N52", 'N', 5, 2);
  auto* n4 = t.Add("N4", 'N', 4);
  auto* n10 = t.Add("N10", 'N', 10);
  TDbaseFieldCodec codec;
  codec.Setup(xBaseIII, nullptr);
  auto rec = t.Record();

  double pi = 3.14159;
  codec.SetFieldData(n52, ftFloat, &pi, rec.data(), false);
  EXPECT_EQ(FieldText(rec, n52), " 3.14");
  double back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(n52, ftFloat, rec.data(), &back, false));
  EXPECT_DOUBLE_EQ(back, 3.14);

  int64_t big = 123456;
  codec.SetFieldData(n4, ftLargeint, &big, rec.data(), false);
  EXPECT_EQ(FieldText(rec, n4), " 1E5");

  PutText(rec, n10, "      12,5");
  EXPECT_TRUE(codec.GetFieldDataFromDef(n10, ftFloat, rec.data(), &back, false));
  EXPECT_DOUBLE_EQ(back, 12.5);
  int32_t i = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(n10, ftInteger, rec.data(), &i, false));
  EXPECT_EQ(i, 12);  // ties to even

  // Only the field's own bytes are written.
  EXPECT_EQ(rec[0], ' ');
  EXPECT_EQ(FieldText(rec, n52), " 3.14");
}

TEST(FieldCodec, SmallintOutOfRangeIsEmpty) {
  Layout t(xBaseIII);
  auto* n = t.Add("N", 'N', 4);  // ftSmallint
  auto rec = t.Record();
  PutText(rec, n, "9999");
  TDbaseFieldCodec codec;
  int16_t v = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(n, ftSmallint, rec.data(), &v, false));
  EXPECT_EQ(v, 9999);
  PutText(rec, n, "1E10");
  EXPECT_FALSE(codec.GetFieldDataFromDef(n, ftSmallint, rec.data(), &v, false));
}

TEST(FieldCodec, CharacterFields) {
  Layout t(xBaseIII);
  auto* c = t.Add("C", 'C', 6);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  PutText(rec, c, "  123");
  char s[7];
  EXPECT_TRUE(codec.GetFieldDataFromDef(c, ftString, rec.data(), s, false));
  EXPECT_STREQ(s, "  123");
  int32_t i = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(c, ftInteger, rec.data(), &i, false));
  EXPECT_EQ(i, 123);

  std::memset(rec.data() + c->Offset(), 0, 6);
  std::strcpy(s, "x");
  EXPECT_FALSE(codec.GetFieldDataFromDef(c, ftString, rec.data(), s, false));
  EXPECT_STREQ(s, "");

  codec.SetFieldData(c, ftString, "abcdefghij", rec.data(), false);
  EXPECT_EQ(FieldText(rec, c), "abcdef");
  codec.SetFieldData(c, ftString, "ab", rec.data(), false);
  EXPECT_EQ(FieldText(rec, c), "ab    ");
  codec.SetFieldData(c, ftString, nullptr, rec.data(), false);
  EXPECT_EQ(FieldText(rec, c), "      ");

  // dBase 7 writes an absent string as zero bytes.
  TDbaseFieldCodec codec7;
  codec7.Setup(xBaseVII, nullptr);
  codec7.SetFieldData(c, ftString, nullptr, rec.data(), false);
  EXPECT_EQ(FieldBytes(rec, c), std::vector<uint8_t>(6, 0));
}

TEST(FieldCodec, LogicalFields) {
  Layout t(xBaseIII);
  auto* l = t.Add("L", 'L', 1);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  int16_t b = 7;
  // dBase programs write "Y"/"N" as well as "T"/"F"; "?" is dBase IV's
  // "never set".
  const struct {
    const char* text;
    bool hasValue;
    int16_t value;
  } reads[] = {{"T", true, 1}, {"t", true, 1}, {"Y", true, 1}, {"y", true, 1},
               {"F", true, 0}, {"f", true, 0}, {"N", true, 0}, {"n", true, 0},
               {"?", false, 0}, {" ", false, 0}, {"1", true, 0}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    PutText(rec, l, r.text);
    b = 7;
    EXPECT_EQ(codec.GetFieldDataFromDef(l, ftBoolean, rec.data(), &b, false), r.hasValue);
    EXPECT_EQ(codec.GetFieldDataFromDef(l, ftBoolean, rec.data(), nullptr, false), r.hasValue);
    if (r.hasValue) {
      EXPECT_EQ(b, r.value);
    }
    TDbaseValue v;
    EXPECT_EQ(codec.DecodeField(l, rec.data(), v), r.hasValue);
    EXPECT_EQ(v.Kind, r.hasValue ? vkBoolean : vkNull);
    EXPECT_EQ(v.Boolean, r.value != 0);
  }
  PutText(rec, l, "t");
  EXPECT_TRUE(codec.GetFieldDataFromDef(l, ftBoolean, rec.data(), &b, false));
  EXPECT_NE(b, 0);
  PutText(rec, l, " ");
  EXPECT_FALSE(codec.GetFieldDataFromDef(l, ftBoolean, rec.data(), &b, false));
  b = 1;
  codec.SetFieldData(l, ftBoolean, &b, rec.data(), false);
  EXPECT_EQ(FieldText(rec, l), "T");
  b = 0;
  codec.SetFieldData(l, ftBoolean, &b, rec.data(), false);
  EXPECT_EQ(FieldText(rec, l), "F");
}

TEST(FieldCodec, DateFields) {
  Layout t(xBaseIII);
  auto* d = t.Add("D", 'D', 8);
  auto* next = t.Add("NEXT", 'C', 4);
  auto rec = t.Record();
  PutText(rec, next, "keep");
  TDbaseFieldCodec codec;
  TDateTime date = EncodeDate(2023, 11, 10);
  codec.SetFieldData(d, ftDate, &date, rec.data(), false);
  EXPECT_EQ(FieldText(rec, d), "20231110");
  TDateTime back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &back, false));
  EXPECT_EQ(back, date);
  int32_t day = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &day, true));
  EXPECT_EQ(day, DateTimeToTimeStamp(date).Date);
  codec.SetFieldData(d, ftDate, &day, rec.data(), true);
  EXPECT_EQ(FieldText(rec, d), "20231110");

  PutText(rec, d, "20231310");
  back = 99;
  EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &back, false));
  EXPECT_EQ(back, 0);
  PutText(rec, d, "2023");
  EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &back, false));
  EXPECT_EQ(back, 0);

  // A date-time written into an 8-byte date field stays inside the field.
  TDateTime stamp = EncodeDate(2020, 2, 20) + EncodeTime(20, 20, 20, 0);
  codec.SetFieldData(d, ftDateTime, &stamp, rec.data(), false);
  EXPECT_EQ(FieldText(rec, d), "20200220");
  EXPECT_EQ(FieldText(rec, next), "keep");
}

TEST(FieldCodec, TextTimeStampFields) {
  Layout t(xBaseIV);
  auto* ts = t.Add("TS", 'T', 14);  // text date-time outside FoxPro
  ASSERT_EQ(ts->FieldType(), ftDateTime);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  TDateTime stamp = EncodeDate(2020, 2, 20) + EncodeTime(20, 20, 20, 0);
  codec.SetFieldData(ts, ftDateTime, &stamp, rec.data(), false);
  EXPECT_EQ(FieldText(rec, ts), "20200220202020");
  TDateTime back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(ts, ftDateTime, rec.data(), &back, false));
  EXPECT_NEAR(back, stamp, 1e-9);
  PutText(rec, ts, "20200220256020");  // hour 25
  EXPECT_TRUE(codec.GetFieldDataFromDef(ts, ftDateTime, rec.data(), &back, false));
  EXPECT_EQ(back, 0);
}

TEST(FieldCodec, DBase7Integers) {
  Layout t(xBaseVII);
  auto* i = t.Add("I", 'I', 4);
  auto* a = t.Add("A", '+', 4);
  ASSERT_EQ(a->FieldType(), ftAutoInc);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  codec.Setup(xBaseVII, nullptr);
  struct {
    int32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, {0x80, 0, 0, 0}},
               {-1, {0x7F, 0xFF, 0xFF, 0xFF}},
               {1, {0x80, 0, 0, 1}},
               {2147483647, {0xFF, 0xFF, 0xFF, 0xFF}},
               {-2147483647, {0, 0, 0, 1}}};
  for (const auto& c : cases) {
    codec.SetFieldData(i, ftInteger, &c.value, rec.data(), false);
    EXPECT_EQ(FieldBytes(rec, i), c.bytes) << c.value;
    int32_t back = 0;
    EXPECT_TRUE(codec.GetFieldDataFromDef(i, ftInteger, rec.data(), &back, false));
    EXPECT_EQ(back, c.value);
  }
  std::memset(rec.data() + a->Offset(), 0, 4);
  EXPECT_FALSE(codec.GetFieldDataFromDef(a, ftAutoInc, rec.data(), nullptr, false));
  codec.SetFieldData(i, ftInteger, nullptr, rec.data(), false);
  EXPECT_EQ(FieldBytes(rec, i), std::vector<uint8_t>(4, 0));
}

TEST(FieldCodec, DBase7Doubles) {
  Layout t(xBaseVII);
  auto* o = t.Add("O", 'O', 8);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  codec.Setup(xBaseVII, nullptr);
  double zero = 0.0;
  codec.SetFieldData(o, ftFloat, &zero, rec.data(), false);
  EXPECT_EQ(FieldBytes(rec, o), (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
  double back = 1;
  EXPECT_TRUE(codec.GetFieldDataFromDef(o, ftFloat, rec.data(), &back, false));
  EXPECT_EQ(back, 0.0);
  // Stored byte order sorts like the values.
  std::vector<std::vector<uint8_t>> images;
  for (double v : {-199.99, -74.62, -0.5, 0.0, 43.65, 150.48, 1e300}) {
    codec.SetFieldData(o, ftFloat, &v, rec.data(), false);
    images.push_back(FieldBytes(rec, o));
    EXPECT_TRUE(codec.GetFieldDataFromDef(o, ftFloat, rec.data(), &back, false));
    EXPECT_EQ(back, v);
  }
  for (size_t k = 1; k < images.size(); ++k) EXPECT_LT(images[k - 1], images[k]);
  std::memset(rec.data() + o->Offset(), 0, 8);
  EXPECT_FALSE(codec.GetFieldDataFromDef(o, ftFloat, rec.data(), &back, false));
}

TEST(FieldCodec, DBase7TimeStamps) {
  Layout t(xBaseVII);
  auto* at = t.Add("AT", '@', 8);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  codec.Setup(xBaseVII, nullptr);
  TDateTime stamp = EncodeDate(1800, 1, 1) + EncodeTime(1, 1, 1, 0);
  for (TDateTimeHandling h : {dtBDETimeStamp, dtDateTime}) {
    codec.SetDateTimeHandling(h);
    codec.SetFieldData(at, ftDateTime, &stamp, rec.data(), false);
    TDateTime back = 0;
    EXPECT_TRUE(codec.GetFieldDataFromDef(at, ftDateTime, rec.data(), &back, false));
    EXPECT_NEAR(back, stamp, 1e-8);
  }
  codec.SetDateTimeHandling(dtBDETimeStamp);
  codec.SetFieldData(at, ftDateTime, &stamp, rec.data(), false);
  const uint64_t storedBits = LoadBE64(rec.data() + at->Offset());
  double stored;
  std::memcpy(&stored, &storedBits, 8);
  EXPECT_DOUBLE_EQ(stored, DateTimeToMsecStamp(stamp));

  // Damaged doubles read as the zero date, also as a day number.
  for (double bad : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    for (TDateTimeHandling h : {dtBDETimeStamp, dtDateTime}) {
      codec.SetDateTimeHandling(h);
      uint64_t bits;
      std::memcpy(&bits, &bad, 8);
      StoreBE64(rec.data() + at->Offset(), bits);
      int32_t day = 7;
      EXPECT_TRUE(codec.GetFieldDataFromDef(at, ftDate, rec.data(), &day, true));
      EXPECT_EQ(day, DateTimeToTimeStamp(0).Date);
    }
  }
}

TEST(FieldCodec, FoxProBinaryFields) {
  Layout t(xFoxPro);
  auto* i = t.Add("I", 'I', 4);
  auto* y = t.Add("Y", 'Y', 8);
  auto* b = t.Add("B", 'B', 8);
  auto* ts = t.Add("T", 'T', 8);
  auto* m = t.Add("M", 'M', 4);
  ASSERT_EQ(b->FieldType(), ftFloat);
  auto rec = t.Record();
  std::memset(rec.data() + 1, 0, rec.size() - 1);
  TDbaseFieldCodec codec;
  codec.Setup(xFoxPro, nullptr);

  int32_t iv = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(i, ftInteger, rec.data(), &iv, false));  // never empty
  iv = -6544321;
  codec.SetFieldData(i, ftInteger, &iv, rec.data(), false);
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(rec.data() + i->Offset())), -6544321);

  StoreLE64(rec.data() + y->Offset(), 104121241);
  double amount = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(y, ftCurrency, rec.data(), &amount, false));
  EXPECT_DOUBLE_EQ(amount, 10412.1241);
  int64_t scaled = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(y, ftBCD, rec.data(), &scaled, false));
  EXPECT_EQ(scaled, 104121241);
  // Writing a currency amount rounds to the nearest unit of 1/10000.
  for (double v : {19.99, 0.0001, -19.99, 1.23, 15.16}) {
    codec.SetFieldData(y, ftCurrency, &v, rec.data(), false);
    EXPECT_EQ(static_cast<int64_t>(LoadLE64(rec.data() + y->Offset())), std::llround(v * 10000))
        << v;
  }
  double huge = 1e300;
  codec.SetFieldData(y, ftCurrency, &huge, rec.data(), false);
  EXPECT_EQ(static_cast<int64_t>(LoadLE64(rec.data() + y->Offset())), INT64_MAX);

  double dv = 987.654;
  codec.SetFieldData(b, ftFloat, &dv, rec.data(), false);
  EXPECT_EQ(LoadLEDouble(rec.data() + b->Offset()), 987.654);

  TDateTime stamp = EncodeDate(2020, 2, 20) + EncodeTime(20, 20, 20, 0);
  codec.SetFieldData(ts, ftDateTime, &stamp, rec.data(), false);
  EXPECT_EQ(LoadLE32(rec.data() + ts->Offset()), 2458900u);  // Julian day of 2020-02-20
  EXPECT_EQ(LoadLE32(rec.data() + ts->Offset() + 4), 73220000u);
  TDateTime back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(ts, ftDateTime, rec.data(), &back, false));
  EXPECT_NEAR(back, stamp, 1e-9);
  StoreLE32(rec.data() + ts->Offset(), 0xFFFFFFFF);  // damaged day number
  EXPECT_TRUE(codec.GetFieldDataFromDef(ts, ftDateTime, rec.data(), &back, false));
  EXPECT_EQ(back, 0);

  EXPECT_FALSE(codec.GetFieldDataFromDef(m, ftInteger, rec.data(), &iv, false));
  int32_t block = 565;
  codec.SetFieldData(m, ftInteger, &block, rec.data(), false);
  EXPECT_TRUE(codec.GetFieldDataFromDef(m, ftInteger, rec.data(), &iv, false));
  EXPECT_EQ(iv, 565);
}

TEST(FieldCodec, DBaseMemoBlockNumbers) {
  Layout t(xBaseIII);
  auto* m = t.Add("M", 'M', 10);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  int32_t block = 123;
  codec.SetFieldData(m, ftInteger, &block, rec.data(), false);
  EXPECT_EQ(FieldText(rec, m), "0000000123");
  int32_t back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(m, ftInteger, rec.data(), &back, false));
  EXPECT_EQ(back, 123);
  PutText(rec, m, "          ");
  EXPECT_FALSE(codec.GetFieldDataFromDef(m, ftInteger, rec.data(), &back, false));
}

TEST(FieldCodec, NullFlags) {
  Layout t(xFoxPro);
  auto* c = t.Add("C", 'C', 5);
  auto* i = t.Add("I", 'I', 4);
  auto* nf = t.Add("_NULLFLAGS", '0', 1);
  c->SetNullPosition(0);
  i->SetNullPosition(1);
  TDbaseFieldCodec codec;
  codec.Setup(xFoxPro, nf);
  std::vector<uint8_t> rec(t.RecordSize());
  codec.BuildBlankRecord(t.defs, rec.data(), t.RecordSize());
  EXPECT_EQ(rec[nf->Offset()], 0x03);  // the two nullable fields; bits of no field stay clear
  EXPECT_TRUE(codec.IsNullBitSet(i, rec.data()));
  // A null field is empty with or without a value buffer: a FoxPro integer
  // would otherwise read as 0.
  int32_t v = 5;
  EXPECT_FALSE(codec.GetFieldDataFromDef(i, ftInteger, rec.data(), nullptr, false));
  EXPECT_FALSE(codec.GetFieldDataFromDef(i, ftInteger, rec.data(), &v, false));

  v = 42;
  codec.SetFieldData(i, ftInteger, &v, rec.data(), false);
  EXPECT_FALSE(codec.IsNullBitSet(i, rec.data()));
  EXPECT_TRUE(codec.IsNullBitSet(c, rec.data()));
  EXPECT_EQ(rec[nf->Offset()], 0x01);
  EXPECT_TRUE(codec.GetFieldDataFromDef(i, ftInteger, rec.data(), &v, false));
  EXPECT_EQ(v, 42);
  codec.SetFieldData(i, ftInteger, nullptr, rec.data(), false);
  EXPECT_TRUE(codec.IsNullBitSet(i, rec.data()));
}

TEST(FieldCodec, BlankRecordLeavesNoGarbagePointers) {
  Layout fox(xFoxPro);
  auto* g = fox.Add("G", 'G', 4);
  auto* m = fox.Add("M", 'M', 4);
  auto* ts = fox.Add("T", 'T', 8);
  auto* b = fox.Add("B", 'B', 8);
  auto* c = fox.Add("C", 'C', 3);
  TDbaseFieldCodec codec;
  codec.Setup(xFoxPro, nullptr);
  std::vector<uint8_t> rec(fox.RecordSize(), 0xAA);
  codec.BuildBlankRecord(fox.defs, rec.data(), fox.RecordSize());
  EXPECT_EQ(rec[0], ' ');
  for (auto* d : {g, m, ts, b}) EXPECT_EQ(FieldBytes(rec, d), std::vector<uint8_t>(d->DiskSize(), 0));
  EXPECT_EQ(FieldText(rec, c), "   ");
  EXPECT_FALSE(codec.GetFieldDataFromDef(g, ftInteger, rec.data(), nullptr, false));
  EXPECT_FALSE(codec.GetFieldDataFromDef(ts, ftDateTime, rec.data(), nullptr, false));

  Layout d7(xBaseVII);
  auto* c7 = d7.Add("C", 'C', 3);
  auto* cdef = d7.Add("CD", 'C', 3);
  auto* i7 = d7.Add("I", 'I', 4);
  cdef->AllocBuffers();
  std::memcpy(cdef->DefaultBuf(), "abc", 3);
  cdef->SetHasDefault(true);
  TDbaseFieldCodec codec7;
  codec7.Setup(xBaseVII, nullptr);
  std::vector<uint8_t> rec7(d7.RecordSize());
  codec7.BuildBlankRecord(d7.defs, rec7.data(), d7.RecordSize());
  EXPECT_EQ(FieldBytes(rec7, c7), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(FieldText(rec7, cdef), "abc");
  EXPECT_EQ(FieldBytes(rec7, i7), std::vector<uint8_t>(4, 0));
}

TEST(FieldCodec, FieldsWiderOnDiskThanTheirSize) {
  // An N(50) field: the definition says 20, the record holds 50 bytes.
  Layout t(xBaseIII);
  auto* n = t.Add("N", 'N', 50, 3);
  ASSERT_EQ(n->Size(), 20);
  ASSERT_EQ(n->DiskSize(), 50);
  auto rec = t.Record();
  PutText(rec, n, std::string(44, ' ') + "12.345");
  TDbaseFieldCodec codec;
  double v = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(n, ftFloat, rec.data(), &v, false));
  EXPECT_DOUBLE_EQ(v, 12.345);
  // Writing replaces the whole field, so no digits of the old value remain.
  v = 4;
  codec.SetFieldData(n, ftFloat, &v, rec.data(), false);
  EXPECT_EQ(FieldText(rec, n), std::string(45, ' ') + "4.000");
}

TEST(FieldCodec, ZeroSizeFieldsAreAlwaysEmpty) {
  Layout t(xBaseIII);
  auto* z = t.Add("Z", 'N', 0);
  auto* c = t.Add("C", 'C', 3);
  auto rec = t.Record();
  PutText(rec, c, "123");
  TDbaseFieldCodec codec;
  int32_t v = 0;
  EXPECT_EQ(z->DiskSize(), 0);
  EXPECT_FALSE(codec.GetFieldDataFromDef(z, ftInteger, rec.data(), &v, false));
  v = 9;
  codec.SetFieldData(z, ftInteger, &v, rec.data(), false);
  EXPECT_EQ(FieldText(rec, c), "123");
}

TEST(FieldCodec, LockFieldStamp) {
  Layout t(xBaseIV);
  auto* lock = t.Add("_DBASELOCK", 'C', 14);
  auto rec = t.Record();
  std::memset(rec.data() + lock->Offset(), 0, 14);
  StoreLE16(rec.data() + lock->Offset(), 0xFFFF);
  TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(13, 14, 15, 0);
  TDbaseFieldCodec::StampLockField(lock, rec.data(), "WORKSTATION", 4, when);
  const uint8_t* f = rec.data() + lock->Offset();
  EXPECT_EQ(LoadLE16(f), 0);  // wraps
  EXPECT_EQ((std::vector<uint8_t>(f + 2, f + 8)), (std::vector<uint8_t>{13, 14, 15, 124, 3, 5}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f) + 8, 6), "WORK  ");
  TDbaseFieldCodec::StampLockField(lock, rec.data(), "AB", 6, when);
  EXPECT_EQ(LoadLE16(f), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f) + 8, 6), "AB    ");
}

// The date decoder works without month tables; it must agree with the
// platform's TryEncodeDate on every text of eight digits that can name a
// year, month and day, valid or not.
TEST(FieldCodec, DateTextsAgreeWithTryEncodeDate) {
  Layout t(xBaseIII);
  auto* d = t.Add("D", 'D', 8);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  char text[16];
  int mismatches = 0;
  for (int year = 0; year <= 9999; ++year) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        std::memcpy(rec.data() + d->Offset(), text, 8);
        TDateTime expected = 0;
        if (!TryEncodeDate(year, month, day, expected)) expected = 0;
        TDateTime got = -1;
        ASSERT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &got, false));
        TDbaseValue v;
        ASSERT_TRUE(codec.DecodeField(d, rec.data(), v));
        if (got != expected || v.DateTime != expected) {
          if (++mismatches < 10) ADD_FAILURE() << text << ": " << got << " / " << v.DateTime << " for " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FieldCodec, DateTextsThatAreNotEightDigits) {
  Layout t(xBaseIII);
  auto* d = t.Add("D", 'D', 8);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  const struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"00010101", -693593},  // the first day reads as itself
      {"99991231", 2958465},
      {"2023111", EncodeDate(2023, 11, 1)},  // read part by part: day "1"
      {" 202311", 0},                        // month "1", day "" (0)
      {"+2023111", 0},                       // year 202, month 31
      {"2023-1-1", 0},
      {"19000229", 0},
      {"20000229", EncodeDate(2000, 2, 29)},
      {"2023111x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PutText(rec, d, c.text);
    TDateTime got = -1;
    EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &got, false));
    EXPECT_EQ(got, c.expected);
    TDbaseValue v;
    EXPECT_TRUE(codec.DecodeField(d, rec.data(), v));
    EXPECT_EQ(v.DateTime, c.expected);
  }
}

// Dates of the first year survive a round trip instead of turning into the
// zero date.
TEST(FieldCodec, FirstDayOfYearOneRoundTrips) {
  Layout t(xBaseIII);
  auto* d = t.Add("D", 'D', 8);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  TDateTime first = EncodeDate(1, 1, 1);
  codec.SetFieldData(d, ftDate, &first, rec.data(), false);
  EXPECT_EQ(FieldText(rec, d), "00010101");
  TDateTime back = 0;
  EXPECT_TRUE(codec.GetFieldDataFromDef(d, ftDate, rec.data(), &back, false));
  EXPECT_EQ(back, first);
}

// Character fields are trimmed eight bytes at a time and then byte by byte:
// every length around those steps, with spaces and NULs.
TEST(FieldCodec, CharacterTrimAroundWordSizes) {
  for (int size : {1, 7, 8, 9, 15, 16, 17, 24}) {
    Layout t(xBaseIII);
    auto* c = t.Add("C", 'C', size);
    auto* n = t.Add("N", 'N', size > 20 ? 20 : size);
    TDbaseFieldCodec codec;
    for (int len = 0; len <= size; ++len) {
      for (char pad : {' ', '\0'}) {
        SCOPED_TRACE(testing::Message() << size << "/" << len << "/" << int(pad));
        auto rec = t.Record();
        std::string text(static_cast<size_t>(len), 'x');
        if (len > 1) text[0] = ' ';  // leading blanks stay in strings
        std::memset(rec.data() + c->Offset(), pad, static_cast<size_t>(size));
        std::memcpy(rec.data() + c->Offset(), text.data(), text.size());
        TDbaseValue v;
        EXPECT_EQ(codec.DecodeField(c, rec.data(), v), len > 0);
        EXPECT_EQ(v.Text, len > 0 ? text : std::string());
        // A right-aligned number behind leading blanks.
        const int ns = n->DiskSize();
        if (len <= ns && len > 0) {
          std::string num(static_cast<size_t>(ns - len), ' ');
          num += std::string(static_cast<size_t>(len - 1), '1') + "7";
          std::memcpy(rec.data() + n->Offset(), num.data(), num.size());
          if (len <= 18) {
            int64_t expected = 0;
            for (int i = 0; i < len - 1; ++i) expected = expected * 10 + 1;
            expected = expected * 10 + 7;
            int64_t got = 0;
            EXPECT_TRUE(codec.GetFieldDataFromDef(n, ftLargeint, rec.data(), &got, false));
            EXPECT_EQ(got, expected);
          }
        }
      }
    }
  }
}

TEST(FieldCodec, DecodeFieldGivesTypedValues) {
  Layout t(xBaseIII);
  auto* c = t.Add("C", 'C', 6);
  auto* n = t.Add("N", 'N', 6);
  auto* f = t.Add("F", 'F', 8, 2);
  auto* l = t.Add("L", 'L', 1);
  auto* d = t.Add("D", 'D', 8);
  auto* m = t.Add("M", 'M', 10);
  auto rec = t.Record();
  PutText(rec, c, " ab");
  PutText(rec, n, "   -42");
  PutText(rec, f, "    1.50");
  PutText(rec, l, "T");
  PutText(rec, d, "19991231");
  PutText(rec, m, "0000000007");
  TDbaseFieldCodec codec;
  TDbaseValue v;
  ASSERT_TRUE(codec.DecodeField(c, rec.data(), v));
  EXPECT_EQ(v.Kind, vkText);
  EXPECT_EQ(v.Text, " ab");
  ASSERT_TRUE(codec.DecodeField(n, rec.data(), v));
  EXPECT_EQ(v.Kind, vkInteger);
  EXPECT_EQ(v.Integer, -42);
  ASSERT_TRUE(codec.DecodeField(f, rec.data(), v));
  EXPECT_EQ(v.Kind, vkFloat);
  EXPECT_EQ(v.Float, 1.5);
  ASSERT_TRUE(codec.DecodeField(l, rec.data(), v));
  EXPECT_TRUE(v.Boolean);
  ASSERT_TRUE(codec.DecodeField(d, rec.data(), v));
  EXPECT_EQ(v.Kind, vkDate);
  EXPECT_EQ(v.DateTime, EncodeDate(1999, 12, 31));
  ASSERT_TRUE(codec.DecodeField(m, rec.data(), v));
  EXPECT_EQ(v.Kind, vkBlockNumber);
  EXPECT_EQ(v.Integer, 7);
  PutText(rec, n, "");
  EXPECT_FALSE(codec.DecodeField(n, rec.data(), v));
  EXPECT_EQ(v.Kind, vkNull);
}

}  // namespace
}  // namespace quire

namespace quire {
namespace {

// Readers chosen once per field give what the general path gives, byte for
// byte and result for result, for every stored form a field of each type
// can meet: blanks, NULs, "?", unreadable and out-of-range numbers, text
// longer than the field's size, and a set null flag.
TEST(FieldCodec, ReadersAgreeWithTheGeneralPath) {
  struct Case {
    char Type;
    int Size;
    int Decimals;
    TFieldType DataType;
    std::vector<std::string> Images;
  };
  const std::string nul("\0", 1);
  const std::vector<Case> cases = {
      {'C', 10, 0, ftString, {"", "abc", "  lead", "full width", "ab" + nul + "cd", "ab  " + nul + "x", nul + "abc", std::string(10, '\0')}},
      {'C', 10, 0, ftFixedChar, {"", "abc", "ab" + nul + "cd"}},
      {'C', 10, 0, ftInteger, {"", " 42", "x"}},
      {'N', 6, 0, ftSmallint, {"", "    42", "-32768", " 32768", " 1e3", "  abc", "  -0", "?"}},
      {'N', 9, 0, ftInteger, {"", "123456789", "-12345678", "  1.5", " 9.9e99", "  x1"}},
      {'N', 20, 0, ftLargeint, {"", "9223372036854775807", "-9223372036854775808", "9223372036854775808", "  12"}},
      {'N', 12, 2, ftFloat, {"", "     1234.56", "-0.01", "  1,5", "   *******", " 1e308", "  nan"}},
      {'N', 12, 2, ftCurrency, {"", "   12.3456"}},
      {'F', 10, 3, ftFloat, {"", "    -2.125", "abc"}},
      {'N', 9, 0, ftAutoInc, {"", "        7"}},
      {'D', 8, 0, ftDate, {"", "19991231", "20000229", "19000229", "2024 1 1", "00000000", "abcdefgh", "1999123"}},
      {'L', 1, 0, ftBoolean, {"", "T", "t", "Y", "y", "F", "N", "?", "x", nul}},
      {'D', 8, 0, ftString, {"", "19991231"}},
      {'N', 6, 0, ftString, {"", "    42"}},
  };
  for (bool nullable : {false, true}) {
    for (const Case& c : cases) {
      Layout t(xFoxPro);
      TDbaseFieldDef* d = t.Add("F", c.Type, c.Size, c.Decimals);
      TDbaseFieldDef* flags = nullable ? t.Add("_NULLFLAGS", '0', 1) : nullptr;
      if (nullable) d->SetNullPosition(0);
      TDbaseFieldCodec codec;
      codec.Setup(xFoxPro, flags);
      const TDbaseFieldReader reader = codec.ReaderFor(d, c.DataType);
      for (const std::string& image : c.Images) {
        for (bool nullBit : {false, true}) {
          if (nullBit && !nullable) continue;
          SCOPED_TRACE(testing::Message() << c.Type << "(" << c.Size << ") as " << FieldTypeName(c.DataType)
                                          << " image \"" << image << "\"" << (nullBit ? " null" : ""));
          auto rec = t.Record();
          std::memcpy(rec.data() + d->Offset(), image.data(), std::min<size_t>(image.size(), c.Size));
          if (flags) rec[flags->Offset()] = nullBit ? 1 : 0;
          std::vector<uint8_t> general(64, 0xAA), fast(64, 0xAA);
          const bool expected = codec.GetFieldDataFromDef(d, c.DataType, rec.data(), general.data(), false);
          EXPECT_EQ(reader.Read(rec.data(), fast.data()), expected);
          EXPECT_EQ(fast, general);
          EXPECT_EQ(reader.Read(rec.data(), nullptr),
                    codec.GetFieldDataFromDef(d, c.DataType, rec.data(), nullptr, false));
          if (reader.CanViewText()) {
            std::string_view text;
            EXPECT_EQ(reader.ViewText(rec.data(), text), expected);
            EXPECT_EQ(std::string(text), std::string(reinterpret_cast<const char*>(general.data())));
          }
        }
      }
    }
  }
}

// A fixed-width string field reads and writes a "C" field as a string
// field does (it used to read an unfilled buffer and write nothing).
TEST(FieldCodec, FixedCharValuesAreText) {
  Layout t(xBaseIII);
  auto* c = t.Add("C", 'C', 6);
  auto rec = t.Record();
  TDbaseFieldCodec codec;
  codec.SetFieldData(c, ftFixedChar, "ab", rec.data(), false);
  EXPECT_EQ(FieldText(rec, c), "ab    ");
  char back[7] = "xxxxxx";
  EXPECT_TRUE(codec.GetFieldDataFromDef(c, ftFixedChar, rec.data(), back, false));
  EXPECT_STREQ(back, "ab");
  codec.SetFieldData(c, ftFixedChar, nullptr, rec.data(), false);
  EXPECT_FALSE(codec.GetFieldDataFromDef(c, ftFixedChar, rec.data(), back, false));
  EXPECT_STREQ(back, "");
}

// Binary forms, memo pointers and the rest keep to the general path, and so
// agree with it by construction; text fields into strings can be viewed.
TEST(FieldCodec, ReadersViewOnlyTextIntoStrings) {
  Layout t(xBaseVII);
  auto* c = t.Add("C", 'C', 5);
  auto* i = t.Add("I", 'I', 4);
  auto* n = t.Add("N", 'N', 5);
  TDbaseFieldCodec codec;
  codec.Setup(xBaseVII, nullptr);
  EXPECT_TRUE(codec.ReaderFor(c, ftString).CanViewText());
  EXPECT_FALSE(codec.ReaderFor(i, ftInteger).CanViewText());
  EXPECT_FALSE(codec.ReaderFor(n, ftString).CanViewText());
  auto rec = t.Record();
  StoreBE32(rec.data() + i->Offset(), 0x80000000u + 17);
  int32_t v = 0;
  EXPECT_TRUE(codec.ReaderFor(i, ftInteger).Read(rec.data(), &v));
  EXPECT_EQ(v, 17);
}

}  // namespace
}  // namespace quire
