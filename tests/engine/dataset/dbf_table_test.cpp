// The table dataset in browse mode and the physical cursor, over tables
// written by hand here and over the shared corpus.

#include "engine/dataset/dbf_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/dataset/dbf_cursor.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/code_page.h"
#include "platform/data_link.h"
#include "platform/date_time.h"
#include "support/test_support.h"
#include "support/allocation_counter.h"
#include "support/expect_error.h"

// Counts heap allocations (support/allocation_counter.h).
QUIRE_COUNT_ALLOCATIONS()

namespace quire::test {
namespace {


// One column as WriteTable writes it; Type is the native type letter and Decimals defaults to
// none.
struct FieldDecl {
  std::string Name;
  char Type;
  int Length;
  int Decimals = 0;
};

// A dBase III table: header, descriptors, records (each row's values are
// padded: text left-aligned, others right-aligned), end-of-file byte.
// A row whose first value starts with "*" is written deleted (the marker
// is stripped).
void WriteTable(const std::filesystem::path& path, const std::vector<FieldDecl>& fields,
                const std::vector<std::vector<std::string>>& rows, uint8_t languageId = 0) {
  // Each record starts with a one-byte deletion flag (rec[0] below), so the size is 1 plus the
  // field widths; MakeNumbered's N(5) and C(10) give 1 + 5 + 10 = 16.
  int recordSize = 1;
  for (const auto& f : fields) recordSize += f.Length;
  // The header is 32 bytes, then one 32-byte descriptor per field, then one terminator byte; two
  // fields give 32 + 64 + 1 = 97.
  int headerSize = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::vector<uint8_t> out(static_cast<size_t>(headerSize), 0);
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  // The record count, header size and record size are stored little-endian at bytes 4, 8 and 10;
  // the 16-bit casts need both sizes below 65536.
  StoreLE32(&out[4], static_cast<uint32_t>(rows.size()));
  StoreLE16(&out[8], static_cast<uint16_t>(headerSize));
  StoreLE16(&out[10], static_cast<uint16_t>(recordSize));
  // Byte 29 carries the language driver that the table reads to choose its code page.
  out[29] = languageId;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &out[32 + 32 * i];
    // Names longer than 10 bytes are cut; the rest of the zeroed descriptor stays zero.
    std::memcpy(d, fields[i].Name.data(), std::min<size_t>(10, fields[i].Name.size()));
    d[11] = static_cast<uint8_t>(fields[i].Type);
    d[16] = static_cast<uint8_t>(fields[i].Length);
    d[17] = static_cast<uint8_t>(fields[i].Decimals);
  }
  out[static_cast<size_t>(headerSize - 1)] = 0x0D;
  for (const auto& row : rows) {
    std::string rec(static_cast<size_t>(recordSize), ' ');
    size_t pos = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
      // A row shorter than the field list leaves the remaining fields as spaces, which read as
      // blank.
      std::string v = i < row.size() ? row[i] : "";
      // Only the first value carries the deletion marker, and it is stripped before padding, so
      // "*2" stores 2 in a deleted record.
      if (i == 0 && !v.empty() && v[0] == '*') {
        rec[0] = '*';
        v = v.substr(1);
      }
      size_t len = static_cast<size_t>(fields[i].Length);
      // Longer values are cut to the width; numbers and other non-text values are right-aligned,
      // so "7" in N(5) is stored as four spaces and 7.
      v = v.substr(0, len);
      if (fields[i].Type == 'C')
        rec.replace(pos, v.size(), v);
      else
        rec.replace(pos + len - v.size(), v.size(), v);
      pos += len;
    }
    out.insert(out.end(), rec.begin(), rec.end());
  }
  // The end-of-file byte follows the last record.
  out.push_back(0x1A);
  WriteFileBytes(path, out);
}

class DbfTableTest : public ::testing::Test {
protected:
  TempDir dir;
  TDbaseTable table;

  // NUM N(5), NAME C(10); rows 1..n, the ones listed in deleted marked so.
  void MakeNumbered(int n, std::vector<int> deleted = {}) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) {
      bool del = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
      // A leading "*" on the NUM value makes WriteTable write the row deleted.
      rows.push_back({(del ? "*" : "") + std::to_string(i), "R" + std::to_string(i)});
    }
    WriteTable(dir / "t.dbf", {{"NUM", 'N', 5}, {"NAME", 'C', 10}}, rows);
    table.SetFilePath(dir.Path().string());
    table.SetTableName("t.dbf");
  }
  // NUM of each visible record, in the dataset's order.
  std::vector<int> Walk() {
    std::vector<int> v;
    for (table.First(); !table.Eof(); table.Next()) v.push_back(table.FieldByName("NUM").AsInteger());
    return v;
  }
};

// --- The physical cursor ----------------------------------------------------------

TEST_F(DbfTableTest, PhysicalCursorMovesAsSpecified) {
  struct Case {
    int Records;
    std::function<bool(TDbaseCursor&)> Run;
    bool Result;
    int32_t Position;
  };
  // From the cases: First leaves the cursor before record 1, so Next lands on 1; Last leaves it
  // one past the end (4 of 3), so Prev lands on 3; Next stops at count + 1 and Prev at 0, also
  // from out-of-range numbers; the deleted record 2 is not skipped, and 0x100000002 keeps only its
  // low 32 bits, 2.
  std::vector<Case> cases = {
      {0, [](TDbaseCursor& c) { c.First(); return c.Next(); }, false, 1},
      {0, [](TDbaseCursor& c) { c.Last(); return c.Prev(); }, false, 0},
      {3, [](TDbaseCursor& c) { c.Last(); return c.PhysicalRecNo() == 4; }, true, 4},
      {3, [](TDbaseCursor& c) { c.Last(); return c.Prev(); }, true, 3},
      {3, [](TDbaseCursor& c) { c.SetPhysicalRecNo(3); return c.Next(); }, false, 4},
      {3, [](TDbaseCursor& c) { c.SetPhysicalRecNo(50); return c.Next(); }, false, 4},
      {3, [](TDbaseCursor& c) { c.SetPhysicalRecNo(0); return c.Prev(); }, false, 0},
      {3, [](TDbaseCursor& c) { c.SetPhysicalRecNo(50); return c.Prev(); }, true, 3},
      {3, [](TDbaseCursor& c) { c.First(); return c.Next() && c.Next(); }, true, 2},
      {3, [](TDbaseCursor& c) { c.SetSequentialRecNo(0x100000002LL); return c.SequentialRecNo() == 2; }, true, 2},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Every case gets a fresh table with record 2 deleted; with no records the list has nothing to
    // mark.
    MakeNumbered(cases[i].Records, {2});
    TDbaseFile file;
    file.SetFileName((dir / "t.dbf").string());
    file.SetMode(pfReadOnly);
    file.Open();
    TDbaseCursor cursor(&file);
    EXPECT_EQ(cases[i].Run(cursor), cases[i].Result) << "case " << i;
    EXPECT_EQ(cursor.PhysicalRecNo(), cases[i].Position) << "case " << i;
    // The cursor counts deleted records too.
    EXPECT_EQ(cursor.SequentialRecordCount(), cases[i].Records) << "deleted records count";
    // 1 flag byte + 5 + 10.
    EXPECT_EQ(cursor.RecordSize(), 16);
  }
}

// --- Browsing ------------------------------------------------------------------------

TEST_F(DbfTableTest, WalksLiveRecordsAndShowsDeletedOnRequest) {
  MakeNumbered(5, {2, 5});
  table.Open();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 4}));
  // RecordCount includes the two deleted records; ExactRecordCount counts only the visible ones.
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(table.PhysicalRecordCount(), 5);
  EXPECT_EQ(table.ExactRecordCount(), 3);
  std::vector<int> back;
  for (table.Last(); !table.Bof(); table.Prior()) back.push_back(table.FieldByName("NUM").AsInteger());
  EXPECT_EQ(back, (std::vector<int>{4, 3, 1}));

  table.SetShowDeleted(true);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(table.ExactRecordCount(), 5);
  table.First();
  table.Next();
  EXPECT_TRUE(table.IsDeleted());
  // The first byte of the record image is the deletion flag.
  EXPECT_EQ(table.GetCurrentBuffer()[0], '*');
  table.Next();
  EXPECT_FALSE(table.IsDeleted());
}

TEST_F(DbfTableTest, AllDeletedOpensEmpty) {
  MakeNumbered(4, {1, 2, 3, 4});
  table.Open();
  EXPECT_TRUE(table.Eof());
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.RecordCount(), 4);
  EXPECT_EQ(table.ExactRecordCount(), 0);
  table.Last();
  EXPECT_TRUE(table.Bof());
  // With no current record, RecNo reads 0 and PhysicalRecNo reads -1.
  EXPECT_EQ(table.RecNo(), 0);
  EXPECT_EQ(table.PhysicalRecNo(), -1);
}

TEST_F(DbfTableTest, BrowsingAllocatesNothingPerRecord) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 300; ++i)
    rows.push_back({std::to_string(i), "Name" + std::to_string(i % 7), std::to_string(i * 0.5), i % 2 ? "T" : "F",
                    "20240115"});
  WriteTable(dir / "scan.dbf",
             {{"NUM", 'N', 6}, {"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 2}, {"OK", 'L', 1}, {"DAY", 'D', 8}}, rows);
  // Both a read-only and an exclusive opening are measured; a data link is attached so the dataset
  // keeps a record window, as it would under a grid.
  for (bool readOnly : {true, false}) {
    TDbaseTable t;
    t.SetTableName((dir / "scan.dbf").string());
    t.SetReadOnly(readOnly);
    t.SetExclusive(!readOnly);
    TDataSource src;
    TDataLink link;
    link.SetDataSource(&src);
    src.SetDataSet(&t);
    t.Open();
    // The fields are looked up once, before counting, so only the per-record reads are measured.
    TField& num = t.FieldByName("NUM");
    TField& name = t.FieldByName("NAME");
    TField& amount = t.FieldByName("AMOUNT");
    TField& ok = t.FieldByName("OK");
    TField& day = t.FieldByName("DAY");
    // The first positioning happens before the counter is read, so allocations it makes are not
    // counted.
    t.First();
    long before = AllocationCount();
    double sum = 0;
    size_t chars = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      // Each field type is read through its typed accessor; the sums keep the results in use.
      sum += num.AsInteger() + amount.AsFloat() + day.AsDateTime() + (ok.AsBoolean() ? 1 : 0);
      chars += name.AsString().size();
    }
    // No allocation is allowed anywhere in the walk, in either mode.
    EXPECT_EQ(AllocationCount() - before, 0) << (readOnly ? "read-only" : "exclusive");
    EXPECT_GT(sum, 0);
    EXPECT_GT(chars, 0u);
  }
}

// A filter is evaluated on every record without allocating.
TEST_F(DbfTableTest, FilteredWalkAllocatesNothingPerRecord) {
  std::vector<std::vector<std::string>> rows;
  // Names cycle by i % 4; UPPER makes SMITH and smith both match, which is every even i.
  const char* names[] = {"SMITH", "Jones", "smith", "Brown"};
  for (int i = 1; i <= 400; ++i) rows.push_back({names[i % 4], std::to_string(i * 1.5)});
  WriteTable(dir / "f.dbf", {{"NAME", 'C', 20}, {"AMOUNT", 'N', 12, 2}}, rows);
  TDbaseTable t;
  t.SetTableName((dir / "f.dbf").string());
  t.SetReadOnly(true);
  t.Open();
  t.SetFilter("UPPER(NAME) = 'SMITH' AND AMOUNT > 100");
  t.SetFiltered(true);
  TField& amount = t.FieldByName("AMOUNT");
  t.First();
  long before = AllocationCount();
  int shown = 0;
  double sum = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++shown;
    sum += amount.AsFloat();
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_EQ(shown, 167);  // i even and i * 1.5 > 100: 68..400
  EXPECT_GT(sum, 0);
}

TEST_F(DbfTableTest, RecordNumbersAndBookmarks) {
  MakeNumbered(6, {3});
  table.Open();
  table.MoveBy(2);  // records 1, 2, 4
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 4);
  EXPECT_EQ(table.RecNo(), 4);
  EXPECT_EQ(table.PhysicalRecNo(), 4);
  // A bookmark holds the physical record number in its first four bytes.
  TBookmark b = table.GetBookmark();
  int32_t stored;
  std::memcpy(&stored, b.data(), 4);
  EXPECT_EQ(stored, 4);
  table.First();
  table.GotoBookmark(b);
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 4);

  // SetRecNo takes a physical number here, even though records before it are deleted.
  table.SetRecNo(6);
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 6);
  table.SetRecNo(3);  // deleted: the next visible record
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 4);
  table.SetPhysicalRecNo(2);
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 2);
  table.SetPhysicalRecNo(99);  // beyond the table: the last record
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 6);

  table.Last();
  table.Next();  // past the end: stays on the last record
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.PhysicalRecNo(), 6);
  table.Prior();
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 5);

  // A hand-built bookmark for record 1, ordered before b.
  TBookmark first = {1, 0, 0, 0};
  EXPECT_EQ(table.CompareBookmarks(first, b), -1);
  // An empty bookmark sorts after any real one and equals another empty one.
  EXPECT_EQ(table.CompareBookmarks(TBookmark(), TBookmark()), 0);
  EXPECT_EQ(table.CompareBookmarks(b, TBookmark()), -1);
  EXPECT_EQ(table.CompareBookmarks(TBookmark(), b), 1);
  EXPECT_TRUE(table.BookmarkValid(b));
  // A bookmark for a record beyond the six in the table is not valid.
  EXPECT_FALSE(table.BookmarkValid(TBookmark{99, 0, 0, 0}));
}

TEST_F(DbfTableTest, WindowOfALinkSkipsDeletedRecords) {
  MakeNumbered(12, {1, 5, 6, 12});
  TDataSource src;
  TDataLink link;
  // A window of four rows, so the link holds the active record and the three before it.
  link.SetBufferCount(4);
  link.SetDataSource(&src);
  src.SetDataSet(&table);
  table.Open();
  EXPECT_EQ(Walk(), (std::vector<int>{2, 3, 4, 7, 8, 9, 10, 11}));
  table.First();
  table.MoveBy(5);  // 9
  std::vector<int> rows;
  // The link's active row is saved and restored, so stepping through the window does not move the
  // dataset.
  int active = link.ActiveRecord();
  for (int r = 0; r < link.RecordCount(); ++r) {
    link.SetActiveRecord(r);
    rows.push_back(table.FieldByName("NUM").AsInteger());
  }
  link.SetActiveRecord(active);
  // The window ends at 9 and reaches back over the deleted 5 and 6 to 4.
  EXPECT_EQ(rows, (std::vector<int>{4, 7, 8, 9}));
  // From 9, four steps back over the visible records pass 8, 7 and 4 and end on 3.
  table.MoveBy(-4);
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 3);
  EXPECT_EQ(table.RecNo(), 3);
}

TEST_F(DbfTableTest, FieldValuesAndDefinitions) {
  // Three columns named NAME test renaming; the second row is all blanks, so every field reads
  // null.
  WriteTable(dir / "v.dbf",
             {{"NAME", 'C', 8}, {"NAME", 'C', 4}, {"NAME", 'N', 3}, {"AMOUNT", 'N', 8, 2}, {"BIG", 'N', 12},
              {"OK", 'L', 1}, {"BORN", 'D', 8}},
             {{"  abc", "x", "7", "12.5", "123456789012", "T", "20231110"}, {"", "", "", "", "", "", ""}});
  table.SetTableName((dir / "v.dbf").string());  // the directory part becomes the path
  EXPECT_EQ(table.AbsolutePath(), dir.Path().string() + "/");
  table.Open();
  std::vector<std::string> names;
  for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields()[i].FieldName());
  // A repeated name gets a counter from 2 on, in column order.
  EXPECT_EQ(names, (std::vector<std::string>{"NAME", "NAME2", "NAME3", "AMOUNT", "BIG", "OK", "BORN"}));
  EXPECT_EQ(table.FieldByName("NAME").DataType(), ftString);
  EXPECT_EQ(table.FieldByName("NAME").Size(), 8);
  // A number without decimals maps by width here: N(3) to ftSmallint and N(12) to ftLargeint;
  // N(8,2), with decimals, maps to ftFloat.
  EXPECT_EQ(table.FieldByName("NAME3").DataType(), ftSmallint);
  EXPECT_EQ(table.FieldByName("AMOUNT").DataType(), ftFloat);
  EXPECT_EQ(table.FieldDefs().FieldDefByName("AMOUNT").Precision(), 2);
  EXPECT_EQ(table.FieldByName("BIG").DataType(), ftLargeint);

  EXPECT_EQ(table.FieldByName("NAME").AsString(), "  abc");
  EXPECT_EQ(table.FieldByName("NAME3").AsInteger(), 7);
  EXPECT_DOUBLE_EQ(table.FieldByName("AMOUNT").AsFloat(), 12.5);
  EXPECT_EQ(table.FieldByName("BIG").AsLargeInt(), 123456789012LL);
  EXPECT_TRUE(table.FieldByName("OK").AsBoolean());
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), EncodeDate(2023, 11, 10));
  table.Next();
  for (int i = 0; i < table.FieldCount(); ++i) EXPECT_TRUE(table.Fields()[i].IsNull()) << names[static_cast<size_t>(i)];
  EXPECT_TRUE(table.FieldByName("BORN").Value().IsNull());
}

// The typed accessors of a number, date or logical field against the value
// buffer the codec's general path gave (Present: it gave a value).
void ExpectTypedAccessorsAgree(TField& f, bool present, const uint8_t* buffer) {
  // Copies the raw bytes of the codec's value buffer into a value of the given type, which sets
  // the width read.
  auto load = [buffer](auto v) {
    std::memcpy(&v, buffer, sizeof v);
    return v;
  };
  EXPECT_EQ(f.Value().IsNull(), !present);
  switch (f.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
      // The buffer width follows the field type: 2, 4 or 8 bytes; an absent value counts as 0 and
      // its text as empty.
      const int64_t v = !present                        ? 0
                        : f.DataType() == ftSmallint ? load(int16_t())
                        : f.DataType() == ftInteger  ? load(int32_t())
                                                     : load(int64_t());
      EXPECT_EQ(f.AsLargeInt(), v);
      EXPECT_EQ(f.AsFloat(), static_cast<double>(v));
      EXPECT_EQ(f.AsString(), present ? std::to_string(v) : "");
      break;
    }
    case ftFloat:
      EXPECT_EQ(f.AsFloat(), present ? load(double()) : 0.0);
      break;
    case ftDate:
      EXPECT_EQ(f.AsDateTime(), present ? load(double()) : 0.0);
      break;
    case ftBoolean:
      // A logical value is held as a 16-bit integer; any non-zero value reads true.
      EXPECT_EQ(f.AsBoolean(), present && load(int16_t()) != 0);
      EXPECT_EQ(f.AsString(), !present ? "" : load(int16_t()) != 0 ? "True" : "False");
      break;
    default:
      break;
  }
}

// Every field read as the field objects read it (through the readers the
// dataset prepares per column) against the codec's general path over the
// same record image: value buffer, result, and text.  Checked while
// browsing, in calculation and filter states, while editing, with a field
// of a neighbouring type, and after a pack has the table file read its
// descriptors again.
void ExpectFieldsAgreeWithTheCodec(TDbaseTable& t, const char* where) {
  SCOPED_TRACE(where);
  const uint8_t* image = t.GetCurrentBuffer();
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField& f = t.Fields()[i];
    // Calculated and other non-data fields have no column in the record and are skipped.
    if (f.FieldNo() <= 0) continue;
    SCOPED_TRACE(f.FieldName());
    // Both buffers are pre-filled with 0xAA, so a byte written by one path and not the other shows
    // up as a difference.
    std::vector<uint8_t> viaField(64, 0xAA), viaCodec(64, 0xAA);
    // The codec's general path, given the 0-based column and the field's own type.
    const bool expected = t.DbfFile()->GetFieldData(f.FieldNo() - 1, f.DataType(), image, viaCodec.data(), false);
    EXPECT_EQ(f.GetData(viaField.data()), expected);
    EXPECT_EQ(viaField, viaCodec);
    // A null destination asks only whether a value exists.
    EXPECT_EQ(f.IsNull(), !t.DbfFile()->GetFieldData(f.FieldNo() - 1, f.DataType(), image, nullptr, false));
    if (f.DataType() == ftString || f.DataType() == ftFixedChar) {
      const std::string text = expected ? reinterpret_cast<const char*>(viaCodec.data()) : "";
      EXPECT_EQ(f.AsString(), text);
      EXPECT_EQ(std::string(f.AsStringView()), text);
      EXPECT_EQ(f.Value().IsNull(), !expected);
    }
    ExpectTypedAccessorsAgree(f, expected, viaCodec.data());
  }
}

TEST_F(DbfTableTest, FieldReadersAgreeWithTheCodecInEveryState) {
  // A one-byte string holding NUL, spliced into a text value below.
  const std::string nul("\0", 1);
  // Row 1 holds well-formed values, row 2 blanks, row 3 malformed ones (an embedded NUL, letters
  // in numbers, month 13) and row 4 full-width and negative values.
  WriteTable(dir / "r.dbf",
             {{"NAME", 'C', 10}, {"SMALL", 'N', 6}, {"COUNT", 'N', 9}, {"BIG", 'N', 15}, {"AMOUNT", 'N', 10, 2},
              {"OK", 'L', 1}, {"DAY", 'D', 8}},
             {{"  lead", "42", "123456789", "123456789012345", "12.5", "T", "20240229"},
              {"", "", "", "", "", "", ""},
              {"ab" + nul + "cd", "99999", "12x", "-1", "abc", "?", "20241301"},
              {"full width", "-32768", "-99999999", "9", "-0.01", "y", "1999123"}});
  table.SetTableName((dir / "r.dbf").string());
  table.SetExclusive(true);
  // A text field of the neighbouring type reads through the general path.
  auto fixed = std::make_unique<TStringField>(10, ftFixedChar);
  fixed->SetFieldName("NAME");
  std::vector<std::string> seen;
  TField* calc = nullptr;
  auto calcField = std::make_unique<TStringField>(12);
  calcField->SetFieldName("SHOWN");
  calcField->SetFieldKind(fkCalculated);
  calc = calcField.get();
  bool checkInCalc = true;
  // The calculation handler checks the readers while fields are calculated, then fills SHOWN; the
  // expected list shows the embedded NUL cutting the third NAME to "ab".
  table.OnCalcFields = [&](TDataSet&) {
    if (checkInCalc) ExpectFieldsAgreeWithTheCodec(table, "calculating");
    calc->SetAsString("<" + table.FieldByName("NAME").AsString() + ">");
  };
  table.Fields().Add(std::move(fixed));
  // Reads the definitions from the file while closed, so the persistent fields below get the types
  // the table reports.
  table.FieldDefs().Update();
  for (const char* name : {"SMALL", "COUNT", "BIG", "AMOUNT", "OK", "DAY"}) {
    const TFieldDef& def = table.FieldDefs().FieldDefByName(name);
    std::unique_ptr<TField> f = CreateFieldOfType(def.DataType(), def.Size());
    f->SetFieldName(name);
    table.Fields().Add(std::move(f));
  }
  table.Fields().Add(std::move(calcField));
  // With persistent fields in place, Open uses them instead of making default ones, so the
  // fixed-char NAME and the calculated SHOWN take part.
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    ExpectFieldsAgreeWithTheCodec(table, "browsing");
    seen.push_back(calc->AsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"<  lead>", "<>", "<ab>", "<full width>"}));

  // From here the filter handler does the checking; calculation checks are turned off so each
  // state is checked by its own handler.
  checkInCalc = false;
  table.OnFilterRecord = [&](TDataSet&, bool& accept) {
    ExpectFieldsAgreeWithTheCodec(table, "filtering");
    accept = true;
  };
  table.SetFiltered(true);
  table.First();
  table.Edit();
  table.FieldByName("NAME").SetAsString("edited");
  table.FieldByName("AMOUNT").SetAsFloat(-3.25);
  // Clear makes OK null in the edit buffer; the readers must read the edit buffer, not the stored
  // record.
  table.FieldByName("OK").Clear();
  ExpectFieldsAgreeWithTheCodec(table, "editing");
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "edited");
  EXPECT_EQ(table.FieldByName("AMOUNT").AsFloat(), -3.25);
  EXPECT_TRUE(table.FieldByName("OK").IsNull());
  table.Post();
  table.SetFiltered(false);
  // Deleting and packing the last record has the table file read its descriptors again, after
  // which the readers must still agree.
  table.Last();
  table.Delete();
  EXPECT_EQ(table.PackTable(), 1);
  for (table.First(); !table.Eof(); table.Next()) ExpectFieldsAgreeWithTheCodec(table, "after the pack");
  table.First();
  // The edit survived both the post and the pack as the first record.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "edited");
}

// Field classes derived from the stock ones keep their own accessors: the
// stock classes read straight from the record, the derived ones through
// their overrides.
template <typename Base>
struct Shifted : Base {
  using Base::Base;
  // Each override changes the stock result visibly: numbers and dates gain 1000 and logicals flip,
  // so a read that bypassed the override would show the stored value.
  int32_t GetAsInteger() const override { return Base::GetAsInteger() + 1000; }
  int64_t GetAsLargeInt() const override { return Base::GetAsLargeInt() + 1000; }
  double GetAsFloat() const override { return Base::GetAsFloat() + 1000; }
  bool GetAsBoolean() const override { return !Base::GetAsBoolean(); }
  double GetAsDateTime() const override { return Base::GetAsDateTime() + 1000; }
};

template <typename Field>
std::unique_ptr<TField> MakeField(bool Derived) {
  // The same column list runs once with the stock classes and once with their Shifted subclasses.
  if (Derived) return std::make_unique<Shifted<Field>>();
  return std::make_unique<Field>();
}

TEST_F(DbfTableTest, DerivedFieldClassesKeepTheirAccessors) {
  WriteTable(dir / "d.dbf",
             {{"SMALL", 'N', 4}, {"COUNT", 'N', 9}, {"BIG", 'N', 15}, {"AMOUNT", 'N', 10, 2}, {"OK", 'L', 1},
              {"DAY", 'D', 8}},
             {{"42", "123456", "123456789012", "12.5", "T", "20240229"}});
  struct Column {
    const char* Name;
    std::unique_ptr<TField> (*Make)(bool Derived);
    // Read is the accessor path the column checks.
    std::function<double(const TField&)> Read;
    double Stored, Shift;  // what the stock class reads; what the derived one adds
  };
  const double day = EncodeDate(2024, 2, 29);
  // AMOUNT is read twice, as float and as currency, so the stock total is 12.5 + 12.5 = 25 and the
  // derived total expects each read 1000 higher; OK flips from 1 to 0, hence a shift of -1.
  const std::vector<Column> columns = {
      {"SMALL", MakeField<TSmallintField>, [](const TField& f) { return static_cast<double>(f.AsInteger()); }, 42, 1000},
      {"COUNT", MakeField<TIntegerField>, [](const TField& f) { return static_cast<double>(f.AsLargeInt()); }, 123456,
       1000},
      {"BIG", MakeField<TLargeintField>, [](const TField& f) { return static_cast<double>(f.AsLargeInt()); },
       123456789012.0, 1000},
      {"AMOUNT", MakeField<TFloatField>, [](const TField& f) { return f.AsFloat() + f.AsCurrency(); }, 25, 2000},
      {"OK", MakeField<TBooleanField>, [](const TField& f) { return f.AsBoolean() ? 1.0 : 0.0; }, 1, -1},
      {"DAY", MakeField<TDateField>, [](const TField& f) { return f.AsDateTime(); }, day, 1000},
  };
  for (bool derived : {false, true}) {
    SCOPED_TRACE(derived ? "derived classes" : "stock classes");
    TDbaseTable t;
    t.SetTableName((dir / "d.dbf").string());
    for (const Column& c : columns) {
      std::unique_ptr<TField> f = c.Make(derived);
      f->SetFieldName(c.Name);
      t.Fields().Add(std::move(f));
    }
    t.Open();
    for (const Column& c : columns) {
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(c.Read(t.FieldByName(c.Name)), derived ? c.Stored + c.Shift : c.Stored);
    }
  }
}

// A FoxPro table whose fields are all nullable, for the test below: row r
// holds in field i a value, null, or (numbers and dates) blanks without the
// null bit, by (r + i) % 3.
void AppendNullableRows(TDbaseFile& t, int first, int count) {
  // One record image, reused for every row and reset by InitRecord each time.
  std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
  const TDbaseFieldDefs& defs = t.FieldDefs();
  for (int r = first; r < first + count; ++r) {
    t.InitRecord(rec.data());  // every null bit set
    for (int i = 0; i < defs.Count(); ++i) {
      const TDbaseFieldDef* d = defs.Items(i);
      // System fields are left as InitRecord made them.
      if (d->FoxFlags() & kFoxFieldSystem) continue;
      // The kind cycles by row and column, so each column gets values, nulls and blanks: for r =
      // 1, NAME (i = 0) gets kind 1, null, and SMALL (i = 1) gets kind 2, blank.
      const int kind = (r + i) % 3;
      if (kind == 1) continue;  // null
      // Odd rows are negative: r = 1, i = 2 gives -(37 + 2) = -39, and the AMOUNT from it is -39 /
      // 4 = -9.75.
      const int64_t number = (r % 2 ? -1 : 1) * (r * 37 + i);
      const double amount = static_cast<double>(number) / 4;
      const double day = EncodeDate(2000 + r % 30, 1 + r % 12, 1 + r % 28);
      const int16_t truth = r % 2;
      const std::string text = kind == 2 ? "" : " r" + std::to_string(r);
      switch (d->FieldType()) {
        case ftString: t.SetFieldData(i, ftString, text.c_str(), rec.data(), false); break;
        case ftFloat: t.SetFieldData(i, ftFloat, &amount, rec.data(), false); break;
        case ftDate: t.SetFieldData(i, ftDate, &day, rec.data(), false); break;
        case ftBoolean: t.SetFieldData(i, ftBoolean, &truth, rec.data(), false); break;
        // Every other type, the N fields here, is written through the 64-bit integer path.
        default: t.SetFieldData(i, ftLargeint, &number, rec.data(), false); break;
      }
      // The value is written first and then overwritten with spaces, with the null bit cleared by
      // hand; this happens for every type, text included.
      if (kind == 2) {
        std::memset(rec.data() + d->Offset(), ' ', static_cast<size_t>(d->DiskSize()));
        t.Codec().SetNullBit(d, rec.data(), false);
      }
    }
    t.Insert(rec.data());
  }
}

// Null flags, blank numbers and dates, and records added while the
// dataset is open (by another opener of the shared table, seen when the
// scan goes on past the end it knew; by the dataset itself when it holds
// the table alone): every field reads through its reader as through the
// codec, in each open mode.
TEST_F(DbfTableTest, FieldReadersAgreeWithTheCodecInEveryOpenMode) {
  const std::string path = (dir / "nulls.dbf").string();
  {
    TDbaseFile t;
    t.SetFileName(path);
    t.SetMode(pfExclusiveCreate);
    // A FoxPro file, so each field can carry the nullable flag set below.
    t.SetDbfVersion(xFoxPro);
    t.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xFoxPro);
    const FieldDecl fields[] = {{"NAME", 'C', 10},  {"SMALL", 'N', 4},    {"COUNT", 'N', 9}, {"BIG", 'N', 15},
                                {"AMOUNT", 'N', 12, 2}, {"OK", 'L', 1}, {"DAY", 'D', 8}};
    for (const FieldDecl& f : fields) {
      TDbaseFieldDef* d = defs.AddFieldDef();
      d->SetFieldName(f.Name);
      d->SetNativeFieldType(f.Type);
      d->SetSize(f.Length);
      d->SetPrecision(f.Decimals);
      d->SetFoxFlags(kFoxFieldNullable);
    }
    // Rows are appended only once FinishCreate has written the structure.
    t.FinishCreate(defs, 0);
    AppendNullableRows(t, 1, 9);
    t.Close();
  }
  const struct {
    const char* Name;
    bool Exclusive, ReadOnly;
  } modes[] = {{"exclusive", true, false}, {"shared", false, false}, {"read-only", false, true}};
  // rows is shared across the modes and grows: exclusive ends at 9 + 2 = 11 after its own appends,
  // shared at 14 and read-only at 17.
  int rows = 9;
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Name);
    TDbaseTable t;
    t.SetTableName(path);
    t.SetExclusive(mode.Exclusive);
    t.SetReadOnly(mode.ReadOnly);
    t.Open();
    // SMALL must come through as a number, or the numeric readers would go untested.
    ASSERT_NE(t.FieldByName("SMALL").DataType(), ftString);
    int seen = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ExpectFieldsAgreeWithTheCodec(t, mode.Name);
      // In the shared and read-only modes a second opener appends three rows after the first
      // record is read; the walk must reach them, so the expected count grows.
      if (++seen == 1 && !mode.Exclusive) {
        TDbaseFile other;
        other.SetFileName(path);
        other.SetMode(pfReadWriteOpen);
        other.Open();
        other.UpdateLock();
        AppendNullableRows(other, rows + 1, 3);
        rows += 3;
      }
    }
    EXPECT_EQ(seen, rows);
    // Only the exclusive dataset appends through itself.
    if (mode.Exclusive) {
      for (int i = 0; i < 2; ++i) {
        t.Append();
        t.FieldByName("NAME").SetAsString("own");
        // The second append fills all nine digits of COUNT.
        t.FieldByName("COUNT").SetAsInteger(i == 0 ? -5 : 123456789);
        t.FieldByName("AMOUNT").SetAsFloat(2.5);
        t.FieldByName("DAY").Clear();
        t.Post();
      }
      rows += 2;
      seen = 0;
      for (t.First(); !t.Eof(); t.Next()) {
        ExpectFieldsAgreeWithTheCodec(t, "after own appends");
        ++seen;
      }
      EXPECT_EQ(seen, rows);
      t.Last();
      EXPECT_EQ(t.FieldByName("COUNT").AsInteger(), 123456789);
      EXPECT_TRUE(t.FieldByName("DAY").IsNull());
      // BIG is never assigned in the appends, so it stays null.
      EXPECT_TRUE(t.FieldByName("BIG").IsNull());
    }
  }
}

// Text viewed in the record is only the untranslated text: a handler set
// while the table is open, or a system code page changed, is heeded at the
// next read.
TEST_F(DbfTableTest, TextReadersHeedTranslationAtEveryRead) {
  // The same one-record table as the code-page test below, read here through one field object
  // across setting changes.
  WriteTable(dir / "oem.dbf", {{"NAME", 'C', 4}}, {{"\x81" "ber"}}, 0x01);
  table.SetTableName((dir / "oem.dbf").string());
  SetSystemCodePages(1252, 437);
  table.Open();
  TField& name = table.FieldByName("NAME");
  EXPECT_EQ(name.AsString(), "\xFC" "ber");
  EXPECT_EQ(std::string(name.AsStringView()), "\xFC" "ber");
  // After the setting changes, the next read of the same field object follows it.
  SetSystemCodePages(437, 437);
  EXPECT_EQ(name.AsString(), "\x81" "ber");
  SetSystemCodePages(1252, 437);
  EXPECT_EQ(name.AsString(), "\xFC" "ber");
  SetSystemCodePages(437, 437);
  // The handler's output replaces the text on the very next read.
  table.OnTranslate = [](TDbaseTable&, const char*, char* dest, bool) {
    std::strcpy(dest, "X");
    return -1;
  };
  EXPECT_EQ(name.AsString(), "X");
  table.OnTranslate = nullptr;
  // With the handler removed, the current system setting applies, which leaves the byte
  // untranslated here.
  EXPECT_EQ(std::string(name.AsStringView()), "\x81" "ber");
  // Puts back the setting the test began with, under which later tests expect translated text.
  SetSystemCodePages(1252, 437);
}

TEST_F(DbfTableTest, FilterExpressionAndHandlerBothDecide) {
  MakeNumbered(12, {4});
  table.Open();
  table.SetFilter("NUM > 2 AND NUM < 9");
  EXPECT_EQ(Walk().size(), 11u);  // not filtered yet
  table.SetFiltered(true);
  // A filtered dataset does not report itself sequenced.
  EXPECT_FALSE(table.IsSequenced());
  EXPECT_EQ(Walk(), (std::vector<int>{3, 5, 6, 7, 8}));
  EXPECT_EQ(table.ExactRecordCount(), 5);
  // RecordCount still counts every physical record.
  EXPECT_EQ(table.RecordCount(), 12);

  // The handler and the expression must both accept: odd numbers inside 3..8 leave 3, 5, 7.
  table.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("NUM").AsInteger() % 2 == 1; };
  // Refresh applies the new handler to the records already shown.
  table.Refresh();
  EXPECT_EQ(Walk(), (std::vector<int>{3, 5, 7}));

  // A text that does not compile leaves the previous filter in force.
  EXPECT_THROW(table.SetFilter("NUM >"), EParserError);
  EXPECT_THROW(table.SetFilter("NUM"), EParserError);  // not a logical expression
  EXPECT_EQ(table.Filter(), "NUM > 2 AND NUM < 9");
  EXPECT_EQ(Walk(), (std::vector<int>{3, 5, 7}));

  // With no expression, the handler alone keeps the odd numbers 1..11.
  table.SetFilter("");  // the handler alone decides
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 5, 7, 9, 11}));
  table.OnFilterRecord = nullptr;

  table.SetFilter("NAME = 'R1*'");  // partial comparison by default
  // R1* matches R1, R10, R11 and R12.
  EXPECT_EQ(Walk(), (std::vector<int>{1, 10, 11, 12}));
  table.SetFilter("NAME = 'r2'");
  EXPECT_TRUE(Walk().empty());
  table.SetFilterOptions(foCaseInsensitive);
  // Case-insensitive comparison matches R2, and only R2.
  EXPECT_EQ(Walk(), (std::vector<int>{2}));
  table.SetFiltered(false);
  EXPECT_TRUE(table.IsSequenced());
  EXPECT_EQ(Walk().size(), 11u);
}

TEST_F(DbfTableTest, StoredFilterThatDoesNotCompileIsDroppedAtOpen) {
  MakeNumbered(3);
  table.SetFilter("NOSUCHFIELD = 1");  // closed: stored, not compiled
  table.SetFiltered(true);
  table.Open();
  EXPECT_EQ(table.Filter(), "");
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
  table.Close();
  table.SetFilter("NUM = 2 .AND. NUM = 2");  // the parser refuses dBase dot operators
  table.Open();
  EXPECT_EQ(table.Filter(), "");
  table.Close();
  table.SetFilter("NUM = 2");
  table.Open();
  EXPECT_EQ(Walk(), (std::vector<int>{2}));
}

TEST_F(DbfTableTest, LocateAndLookup) {
  MakeNumbered(12, {1, 4});
  table.Open();
  table.MoveBy(3);  // on 5
  auto num = [this] { return table.FieldByName("NUM").AsInteger(); };

  EXPECT_TRUE(table.Locate("NAME", TVariant("R7"), 0));
  EXPECT_EQ(num(), 7);
  EXPECT_FALSE(table.Locate("NAME", TVariant("r9"), 0));
  EXPECT_EQ(num(), 7);  // no move
  // Both the field name and the value are matched without regard to case.
  EXPECT_TRUE(table.Locate("name", TVariant("r9"), loCaseInsensitive));
  EXPECT_EQ(num(), 9);
  EXPECT_FALSE(table.Locate("NAME", TVariant("R1"), 0));  // R1 is deleted
  // The partial key skips the deleted R1 and finds R10.
  EXPECT_TRUE(table.Locate("NAME", TVariant("R1"), loPartialKey));
  EXPECT_EQ(num(), 10);
  EXPECT_TRUE(table.Locate("NUM;NAME", TVariant::Array({TVariant(3), TVariant("R3")}), 0));
  EXPECT_EQ(num(), 3);
  EXPECT_FALSE(table.Locate("NUM;NAME", TVariant::Array({TVariant(3), TVariant("R4")}), 0));
  // One value for two fields gives no match instead of an error.
  EXPECT_FALSE(table.Locate("NUM;NAME", TVariant(3), 0));  // one value for two fields
  EXPECT_FALSE(table.Locate("NUM", TVariant(4), 0));       // deleted
  // An unknown field throws and leaves the dataset where it was.
  EXPECT_THROW(table.Locate("NOPE", TVariant(1), 0), EDatabaseError);
  EXPECT_EQ(num(), 3);

  EXPECT_EQ(table.Lookup("NUM", TVariant(6), "NAME"), TVariant("R6"));
  EXPECT_EQ(num(), 3);  // Lookup does not move
  EXPECT_TRUE(table.Lookup("NUM", TVariant(99), "NAME").IsNull());
  // Several result fields give an array in the listed order.
  TVariant both = table.Lookup("NAME", TVariant("R8"), "NUM;NAME");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Item(0), TVariant(8));
  EXPECT_EQ(both.Item(1), TVariant("R8"));
  table.Next();
  EXPECT_EQ(num(), 5);  // the window is intact after the searches

  table.SetFilter("NUM > 6");
  table.SetFiltered(true);
  // The active filter hides 5 from Locate.
  EXPECT_FALSE(table.Locate("NUM", TVariant(5), 0));
  EXPECT_TRUE(table.Locate("NUM", TVariant(11), 0));
  table.SetFiltered(false);
  table.SetShowDeleted(true);
  // With deleted records shown, Locate finds the deleted record 4.
  EXPECT_TRUE(table.Locate("NUM", TVariant(4), 0));
  EXPECT_TRUE(table.IsDeleted());
}

// --- Editing -----------------------------------------------------------------------------------

TEST_F(DbfTableTest, AppendedAndInsertedRecordsGoToTheEnd) {
  MakeNumbered(0);
  table.Open();
  for (int i = 1; i <= 3; ++i) {
    table.Append();
    table.FieldByName("NUM").SetAsInteger(i * 10);
    table.FieldByName("NAME").SetAsString("N" + std::to_string(i));
    table.Post();
    EXPECT_EQ(table.PhysicalRecNo(), i);
  }
  table.First();
  table.Next();  // record 2
  // Insert at record 2, but the new record gets no number until it is posted, and then goes to the
  // end.
  table.Insert();
  EXPECT_EQ(table.PhysicalRecNo(), -1);
  table.FieldByName("NUM").SetAsInteger(99);
  table.Post();
  EXPECT_EQ(table.PhysicalRecNo(), 4);
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 99);
  table.Close();
  table.Open();
  // After reopening, the order is the physical order, with the inserted record last.
  EXPECT_EQ(Walk(), (std::vector<int>{10, 20, 30, 99}));
  table.Last();
  table.Prior();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "N3");
}

// What the dataset writes, another program reads: dbfread (Debian's
// python3-dbfread, seen by /usr/bin/python3 only) as the peer.
TEST_F(DbfTableTest, PeerReadsWhatTheDatasetWrote) {
  // Skips the test when the python module is not installed.
  if (RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "no dbfread";
  MakeNumbered(2, {2});
  table.Open();
  table.Append();
  table.FieldByName("NUM").SetAsInteger(-42);
  table.FieldByName("NAME").SetAsString("appended");
  table.Post();
  table.First();
  table.Edit();
  table.FieldByName("NAME").SetAsString("edited");
  table.Post();
  table.Close();
  std::string script =
      "import dbfread,sys\n"
      "t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True)\n"
      "for r in t.records: print('%s|%s' % (r['NUM'], r['NAME']))\n"
      "for r in t.deleted: print('deleted %s' % r['NUM'])\n";
  WriteFileBytes(dir / "peer.py", std::vector<uint8_t>(script.begin(), script.end()));
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/python3 " + ShellQuote((dir / "peer.py").string()) + " " +
                           ShellQuote((dir / "t.dbf").string()),
                       &out),
            0);
  // The edit shows on record 1, the appended record comes after it, and the deleted record 2 is
  // listed apart.
  EXPECT_EQ(out, "1|edited\n-42|appended\ndeleted 2\n");
}

TEST_F(DbfTableTest, EditLocksTheRecordUntilPostOrCancel) {
  MakeNumbered(3);
  TDbaseTable other;
  other.SetFilePath(dir.Path().string());
  other.SetTableName("t.dbf");
  table.Open();
  other.Open();
  table.Next();  // record 2
  table.Edit();
  table.FieldByName("NAME").SetAsString("changed");
  // other moves to record 2, the one table holds locked.
  other.Next();
  // The comma expression gives the macro a value from a void call.
  EXPECT_DB_ERROR_TEXT((other.Edit(), 0), "Record locked.");
  EXPECT_EQ(other.State(), dsBrowse);
  table.Cancel();  // writes nothing, releases the lock
  other.Edit();
  EXPECT_EQ(other.FieldByName("NAME").AsString(), "R2");
  other.FieldByName("NAME").SetAsString("theirs");
  other.Post();
  // Refresh rereads the current record, which the other dataset changed.
  table.Refresh();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "theirs");
  table.Edit();  // starts from what the file holds
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "theirs");
  table.Cancel();
}

TEST_F(DbfTableTest, DeleteFlagsTheRecordAndUndeleteRecallsIt) {
  MakeNumbered(3);
  table.Open();
  table.Next();
  table.Delete();
  // After Delete the dataset moves on to the next visible record.
  EXPECT_EQ(table.FieldByName("NUM").AsInteger(), 3);
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3}));
  table.SetShowDeleted(true);
  table.SetRecNo(2);
  EXPECT_TRUE(table.IsDeleted());
  table.Undelete();
  // Undelete leaves the dataset in edit state.
  EXPECT_EQ(table.State(), dsEdit);
  {
    TDbaseTable other;  // written at once, before any post
    other.SetFilePath(dir.Path().string());
    other.SetTableName("t.dbf");
    other.SetReadOnly(true);
    other.Open();
    EXPECT_EQ(other.ExactRecordCount(), 3);
  }
  table.Post();
  table.SetShowDeleted(false);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
}

TEST_F(DbfTableTest, RequiredFieldsAreCheckedBeforeWriting) {
  MakeNumbered(1);
  table.Open();
  table.FieldByName("NAME").SetRequired(true);
  table.Append();
  table.FieldByName("NUM").SetAsInteger(5);
  // The post is refused and the dataset stays in insert.
  EXPECT_DB_ERROR_TEXT((table.Post(), 0), "Field 'NAME' must have a value");
  EXPECT_EQ(table.State(), dsInsert);
  table.Cancel();
  // The failed post wrote nothing.
  EXPECT_EQ(table.PhysicalRecordCount(), 1);
  // A record without a required value can still be deleted.
  table.First();
  table.Edit();
  table.FieldByName("NAME").Clear();
  // Clearing a required field makes the post fail in edit as well.
  EXPECT_THROW(table.Post(), EDatabaseError);
  table.Cancel();
  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
}

TEST_F(DbfTableTest, TextIsTranslatedFromTheTableCodePage) {
  // Language driver 0x01: code page 437, where 0x81 is u-umlaut (0xFC in 1252).
  WriteTable(dir / "oem.dbf", {{"NAME", 'C', 4}}, {{"\x81" "ber"}}, 0x01);
  table.SetFilePath(dir.Path().string());
  table.SetTableName("oem.dbf");
  table.Open();
  EXPECT_EQ(table.CodePage(), 437);
  EXPECT_EQ(table.TranslationMode(), tmSimple);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "\xFC" "ber");
  // Without transliteration the field shows the stored byte.
  table.FieldByName("NAME").SetTransliterate(false);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "\x81" "ber");
  table.Close();
  // A handler set while closed is used once the table is open again.
  table.OnTranslate = [](TDbaseTable&, const char* src, char* dest, bool) {
    std::strcpy(dest, "X");
    (void)src;
    return -1;
  };
  table.Open();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "X");
}

TEST_F(DbfTableTest, PropertiesAndMisuse) {
  MakeNumbered(2);
  EXPECT_EQ(table.Version(), "Quire 1.0");
  // The default level is 5; 6 is ignored while 7 is accepted.
  EXPECT_EQ(table.TableLevel(), 5);
  table.SetTableLevel(6);
  EXPECT_EQ(table.TableLevel(), 5);
  table.SetTableLevel(7);
  EXPECT_EQ(table.TableLevel(), 7);
  table.SetReadOnly(true);
  table.Open();
  EXPECT_EQ(table.TableLevel(), 3);  // from the table
  EXPECT_EQ(table.LanguageID(), 0);
  table.SetTableLevel(6);  // ignored, no error, even while open
  EXPECT_EQ(table.TableLevel(), 3);
  EXPECT_FALSE(table.CanModify());
  EXPECT_THROW(table.Edit(), EDatabaseError);
  EXPECT_THROW(table.SetFilePath("/elsewhere"), EDatabaseError);
  // A level the open table does not have throws while open, unlike 6.
  EXPECT_THROW(table.SetTableLevel(4), EDatabaseError);
  EXPECT_THROW(table.SetLanguageID(3), EDatabaseError);
  EXPECT_THROW(table.SetFilter("NOSUCHFIELD > 1"), EParserError);
  EXPECT_NE(table.DbfFieldDefs(), nullptr);
  table.Close();
  EXPECT_EQ(table.DbfFieldDefs(), nullptr);
  // A closed dataset reports no code page and zero counts.
  EXPECT_EQ(table.CodePage(), 0);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.PhysicalRecordCount(), 0);
}

TEST_F(DbfTableTest, PathResolution) {
  // TableBasePath is a global function pointer; it is saved here and restored at the end so other
  // tests see the default.
  std::string (*saved)() = TableBasePath;
  TableBasePath = [] { return std::string("/opt/app/"); };
  TDbaseTable t;
  EXPECT_EQ(t.AbsolutePath(), "/opt/app/");
  t.SetFilePath("data");
  // A relative path gets a trailing separator and is resolved against the base.
  EXPECT_EQ(t.FilePath(), "data/");
  EXPECT_EQ(t.AbsolutePath(), "/opt/app/data/");
  t.SetFilePath("../x/./y");
  // /opt/app/ + ../x/./y resolves to /opt/x/y/.
  EXPECT_EQ(t.AbsolutePath(), "/opt/x/y/");
  // Drive and share paths are kept as given, with a separator appended.
  t.SetFilePath("C:\\x");
  EXPECT_EQ(t.AbsolutePath(), "C:\\x/");
  t.SetFilePath("\\\\server\\share");
  EXPECT_EQ(t.AbsolutePath(), "\\\\server\\share/");
  t.SetFilePath("/abs/dir/");
  EXPECT_EQ(t.AbsolutePath(), "/abs/dir/");
  TableBasePath = saved;
  // A letter followed by a colon counts as a full path; a digit does not.
  EXPECT_TRUE(IsFullTablePath("c:x"));
  EXPECT_FALSE(IsFullTablePath("1:x"));
  EXPECT_FALSE(IsFullTablePath("x"));
}

TEST_F(DbfTableTest, MissingTable) {
  table.SetFilePath(dir.Path().string());
  table.SetTableName("none.dbf");
  // Without automatic creation, a missing table throws and stays closed.
  EXPECT_THROW(table.Open(), Exception);
  EXPECT_FALSE(table.Active());
  table.SetOpenMode(omAutoCreate);
  int asked = 0;
  // The hook is asked once; declining leaves the dataset closed and creates no file.
  table.BeforeAutoCreate = [&asked](TDbaseTable&, bool& doCreate) {
    ++asked;
    doCreate = false;
  };
  table.Open();  // declined: nothing happens
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(table.Active());
  EXPECT_FALSE(std::filesystem::exists(dir / "none.dbf"));
}

TEST_F(DbfTableTest, CreatesTablesFromFieldDefinitions) {
  table.SetFilePath(dir.Path().string());
  table.SetTableName("new.dbf");
  table.SetTableLevel(7);
  // ID is an autoincrement field, so it is read-only and numbered 1, 2 on post.
  table.FieldDefs().Add("ID", ftAutoInc);
  table.FieldDefs().Add("NAME", ftString, 12);
  table.FieldDefs().Add("PRICE", ftFloat);
  table.FieldDefs().Add("NOTE", ftMemo);
  table.SetOpenMode(omAutoCreate);
  table.Open();  // missing: created first
  EXPECT_TRUE(std::filesystem::exists(dir / "new.dbf"));
  EXPECT_EQ(table.TableLevel(), 7);
  EXPECT_TRUE(table.FieldByName("ID").ReadOnly());
  for (const char* name : {"pen", "ink"}) {
    table.Append();
    table.FieldByName("NAME").SetAsString(name);
    table.FieldByName("PRICE").SetAsFloat(1.25);
    table.FieldByName("NOTE").SetAsString(std::string("about ") + name);
    table.Post();
  }
  table.Close();
  table.Open();
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back(table.FieldByName("ID").AsString() + " " + table.FieldByName("NAME").AsString() + " " +
                   table.FieldByName("PRICE").AsString() + " " + table.FieldByName("NOTE").AsString());
  // PRICE 1.25 reads back as "1.25" and each memo comes back as written.
  EXPECT_EQ(rows, (std::vector<std::string>{"1 pen 1.25 about pen", "2 ink 1.25 about ink"}));
  EXPECT_THROW(table.CreateTable(), EDatabaseError);  // not while open
  table.Close();

  // A layout the level cannot hold leaves no file behind.
  TDbaseTable bad;
  bad.SetFilePath(dir.Path().string());
  bad.SetTableName("bad.dbf");
  bad.SetTableLevel(3);
  bad.FieldDefs().Add("PRICE", ftCurrency);
  // Currency is refused at level 3 and no file is left behind.
  EXPECT_THROW(bad.CreateTable(), EDbaseError);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dbf"));
}

TEST_F(DbfTableTest, StructureCanBeReadWhileClosed) {
  MakeNumbered(1);
  // Reads the definitions from the file without opening the dataset.
  table.FieldDefs().Update();
  EXPECT_FALSE(table.Active());
  ASSERT_EQ(table.FieldDefs().Count(), 2);
  EXPECT_EQ(table.FieldDefs()[1].Name(), "NAME");
  EXPECT_EQ(table.DbfFile(), nullptr);
}

TEST_F(DbfTableTest, FailedOpenReleasesEverything) {
  // Forty bytes of one value, which do not form a table.
  WriteFileBytes(dir / "bad.dbf", std::vector<uint8_t>(40, 0x42));
  table.SetFilePath(dir.Path().string());
  table.SetTableName("bad.dbf");
  EXPECT_THROW(table.Open(), Exception);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.DbfFile(), nullptr);
  EXPECT_EQ(table.FieldCount(), 0);
}

// --- The corpus --------------------------------------------------------------------------------

class DbfTableCorpusTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every corpus test is skipped when no corpus directory is configured.
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  }
  // Splits the corpus path into directory and table name, and opens read-only.
  void OpenCorpus(TDbaseTable& t, const std::string& rel) {
    std::filesystem::path p = CorpusDir() / rel;
    t.SetFilePath(p.parent_path().string());
    t.SetTableName(p.filename().string());
    t.SetReadOnly(true);
    t.Open();
  }
};

TEST_F(DbfTableCorpusTest, PeopleHasTwoLiveRecordsAndOneDeleted) {
  TDbaseTable t;
  OpenCorpus(t, "dbase3/dbfread/people.dbf");
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob"}));
  t.First();
  EXPECT_EQ(t.FieldByName("BIRTHDATE").AsDateTime(), EncodeDate(1987, 3, 1));
  // RecordCount includes the deleted third record.
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(t.ExactRecordCount(), 2);
  t.SetShowDeleted(true);
  t.Last();
  EXPECT_TRUE(t.IsDeleted());
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "Deleted Guy");
  EXPECT_EQ(t.FieldByName("BIRTHDATE").AsDateTime(), EncodeDate(1979, 12, 22));
}

TEST_F(DbfTableCorpusTest, DuplicateFieldNameGetsACounter) {
  TDbaseTable t;
  OpenCorpus(t, "dbase3/infused/dbase_03.dbf");
  EXPECT_EQ(t.FieldCount(), 31);
  EXPECT_EQ(t.Fields()[0].FieldName(), "POINT_ID");  // the table file upper-cases names
  EXPECT_EQ(t.FieldByName("POINT_ID2").DataType(), ftInteger);
  EXPECT_EQ(t.Fields()[0].DataType(), ftString);
  EXPECT_EQ(t.ExactRecordCount(), 14);
}

TEST_F(DbfTableCorpusTest, AllDeletedCarsOpenEmpty) {
  TDbaseTable t;
  OpenCorpus(t, "dbase3/dans-dbase3plus/cars_del2/cars.dbf");
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.ExactRecordCount(), 0);
}

TEST_F(DbfTableCorpusTest, MemoValuesReadThroughBlobStreams) {
  TDbaseTable t;
  OpenCorpus(t, "dbase4/infused/dbase_8b.dbf");
  TField& memo = t.FieldByName("MEMO");
  EXPECT_TRUE(memo.IsBlob());
  EXPECT_EQ(memo.AsString(), "First memo\r\n");
  EXPECT_EQ(memo.AsString(), "First memo\r\n");  // from the cached stream
  t.Next();
  EXPECT_EQ(memo.AsString(), "Second memo");
  t.Last();
  EXPECT_TRUE(memo.IsNull());
  EXPECT_EQ(memo.AsString(), "");
  EXPECT_TRUE(memo.Value().IsNull());
  // A write stream is refused in browse state.
  EXPECT_DB_ERROR_TEXT(t.CreateBlobStream(&memo, bmWrite), "Dataset not in edit or insert mode");

  // A stream a caller still holds outlives the close without reaching into
  // the closed dataset.
  t.First();
  // The stream is taken before Close, then read after it.
  std::unique_ptr<TStream> held = t.CreateBlobStream(&memo, bmRead);
  t.Close();
  std::string text(static_cast<size_t>(held->Size()), '\0');
  held->SetPosition(0);
  held->ReadBuffer(text.data(), held->Size());
  EXPECT_EQ(text, "First memo\r\n");
  held.reset();

  TDbaseTable iii;
  OpenCorpus(iii, "dbase3/dans-dbase3plus/types/MEMOTEST.DBF");
  std::vector<std::string> values;
  // Only the first 24 characters are compared.
  for (iii.First(); !iii.Eof(); iii.Next()) values.push_back(iii.FieldByName("MEMO").AsString().substr(0, 24));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], "m");
  EXPECT_EQ(values[1], "");
  EXPECT_EQ(values[2], "This is a very long memo");
  EXPECT_EQ(values[3].substr(0, 10), "1234567890");
}

// Memo values written through the dataset: a write stream always appends,
// a read-write stream reuses the old blocks when the new value fits, an
// empty value clears the field.
TEST_F(DbfTableCorpusTest, MemoValuesAreWrittenAtPost) {
  TempDir dir;
  // The table and memo files are copied together under the name t.
  for (const char* ext : {".dbf", ".dbt"})
    std::filesystem::copy_file(CorpusDir() / (std::string("dbase4/infused/dbase_8b") + ext),
                               dir / (std::string("t") + ext));
  TDbaseTable t;
  t.SetFilePath(dir.Path().string());
  t.SetTableName("t.dbf");
  t.Open();
  TField& memo = t.FieldByName("MEMO");
  int column = memo.FieldNo() - 1;
  // Reads the memo's block number from the record through the codec as an integer, or 0 when the
  // field holds none.
  auto block = [&] {
    int32_t b = 0;
    return t.DbfFile()->GetFieldData(column, ftInteger, t.GetCurrentBuffer(), &b, true) ? b : 0;
  };
  int32_t first = block();
  ASSERT_GT(first, 0);

  t.Edit();
  {
    std::unique_ptr<TStream> s = t.CreateBlobStream(&memo, bmReadWrite);
    s->WriteBuffer("Short", 5);
  }
  t.Post();
  EXPECT_EQ(block(), first);  // fits the old blocks
  EXPECT_EQ(memo.AsString(), "Short");

  t.Edit();
  memo.SetAsString("Written anew");  // a write stream
  t.Post();
  // The write stream appended, so the memo now lies past its old blocks.
  EXPECT_GT(block(), first);
  EXPECT_EQ(memo.AsString(), "Written anew");

  t.Next();
  t.Edit();
  memo.SetAsString("");
  t.Post();
  EXPECT_TRUE(memo.IsNull());
  // An empty value leaves no block number in the record.
  EXPECT_EQ(block(), 0);

  t.Close();
  t.Open();  // default fields are made anew
  TField& again = t.FieldByName("MEMO");
  EXPECT_EQ(again.AsString(), "Written anew");
  t.Next();
  EXPECT_TRUE(again.IsNull());
  t.Next();
  EXPECT_EQ(again.AsString(), "Thierd memo");
}

// Every table of the corpus that the table file opens can be walked both
// ways through the dataset, reading every field (memos included) as text,
// with the counts agreeing.
TEST_F(DbfTableCorpusTest, EveryReadableTableWalksBothWays) {
  int opened = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusDir())) {
    std::string ext = entry.path().extension().string();
    // Lower-casing the extension takes in .DBF files as well.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dbf") continue;
    TDbaseTable t;
    try {
      OpenCorpus(t, std::filesystem::relative(entry.path(), CorpusDir()).string());
    } catch (const std::exception&) {
      continue;  // the table file refuses it: not the dataset's business
    }
    ++opened;
    int forward = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++forward;
      for (int i = 0; i < t.FieldCount(); ++i) {
        try {
          (void)t.Fields()[i].AsString();  // memo values too, from the memo file
        } catch (const Exception&) {
          // A value the type cannot show (an out-of-range number) or a
          // damaged memo file: an error, not a crash.
        }
      }
    }
    int backward = 0;
    // Walking back must count the same records as walking forward.
    for (t.Last(); !t.Bof(); t.Prior()) ++backward;
    EXPECT_EQ(forward, backward) << entry.path();
    EXPECT_EQ(forward, t.ExactRecordCount()) << entry.path();
    EXPECT_LE(forward, t.RecordCount()) << entry.path();
  }
  // Guards against a corpus path that yields almost nothing to check.
  EXPECT_GT(opened, 10);
}

}  // namespace
}  // namespace quire::test
