/*
 * Exercises TDbaseFile opening, reading, appending and closing table files, using byte images
 * built in memory, a corpus of real tables and two external tools. TableImage lays out a header,
 * descriptors, terminator, records and end-of-file byte, with overrides that let a test damage
 * sizes or counts. TryOpen turns an open into an empty string or the engine's error text.
 * FieldString decodes one field of a record buffer through the table's codec into comparable text.
 * Tests that change files reread them, showing that opening writes nothing and that corrections
 * reach disk only with the next append or a close.
 */
#include "engine/table/dbf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ------------------------------------------------------------ fixtures

struct FieldSpec {
  std::string name;
  char type;
  int length;
  // For a FoxPro 'C' field the decimals act as the length's high byte, so NaturalRecordSize adds
  // 256 times them.
  int decimals = 0;
  uint8_t flags = 0;  // FoxPro descriptor flags
};

// Writes a table image: fixed header, descriptors, terminator, records.
// Options let a test damage the header.
struct TableImage {
  // First header byte; Dbase7 and IsFox read the table kind from it.
  uint8_t version = 0x03;
  // Written at byte 29; with the version byte it decides the detected version, e.g. 0x8B is
  // xBaseIII with 0 but xBaseV with 0x57.
  uint8_t languageId = 0;
  // Byte 28; a nonzero value makes the open look for a production index file.
  uint8_t mdxFlag = 0;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // without the deletion flag
  // Negative means the computed value is used; a test sets one of these to write a header that
  // disagrees with the layout.
  int headerSizeOverride = -1;
  int recordSizeOverride = -1;
  int recordCountOverride = -1;
  // Without the 0x0D terminator the reader has to stop by field count or header size.
  bool terminator = true;
  // Turned off so a test can append its own tail straight after the last record.
  bool eofByte = true;
  // Copied to byte 32, at most 31 bytes, and only for dBase 7 images.
  std::string languageName;     // dBase 7
  // Counts toward the natural header size, so the header grows to hold it.
  std::vector<uint8_t> trailer;  // bytes after the terminator (inside the header)

  // Low three bits equal to 4: both 0x04 and 0x8C qualify.
  bool Dbase7() const { return (version & 7) == 4; }

  // Deletion flag plus each field length; e.g. C6, N6, D8 and L1 give 1 + 6 + 6 + 8 + 1 = 22.
  int NaturalRecordSize() const {
    int size = 1;
    for (const auto& f : fields) size += f.length + (f.type == 'C' && IsFox() ? 256 * f.decimals : 0);
    return size;
  }
  // Matches 0x30 and 0x31 through the mask, and any byte whose low three bits are 5 or 2, such as
  // 0xF5 and 0x02.
  bool IsFox() const { return (version & 0xFE) == 0x30 || (version & 7) == 5 || (version & 7) == 2; }

  std::vector<uint8_t> Bytes() const {
    // dBase 7 has a 68-byte fixed header and 48-byte descriptors; the others use 32 and 32.
    const int base = Dbase7() ? 68 : 32;
    const int desc = Dbase7() ? 48 : 32;
    // Natural header size; e.g. four fields in a plain table give 32 + 4 * 32 + 1 = 161.
    const int natural = base + desc * int(fields.size()) + (terminator ? 1 : 0) + int(trailer.size());
    const int headerSize = headerSizeOverride >= 0 ? headerSizeOverride : natural;
    const int recordSize = recordSizeOverride >= 0 ? recordSizeOverride : NaturalRecordSize();
    // The buffer is never smaller than the natural layout, so every descriptor is written even
    // when headerSize claims less.
    std::vector<uint8_t> b(std::max(natural, headerSize), 0);
    b[0] = version;
    // Bytes 1 to 3 hold a fixed date; an append rewrites them with today's year minus 1900, month
    // and day, so a change shows the header went back to disk.
    b[1] = 120;
    b[2] = 1;
    b[3] = 2;
    // Count, header size and record size are little-endian at offsets 4, 8 and 10.
    StoreLE32(&b[4], recordCountOverride >= 0 ? uint32_t(recordCountOverride) : uint32_t(records.size()));
    StoreLE16(&b[8], uint16_t(headerSize));
    StoreLE16(&b[10], uint16_t(recordSize));
    b[28] = mdxFlag;
    b[29] = languageId;
    if (Dbase7()) std::memcpy(&b[32], languageName.data(), std::min<size_t>(languageName.size(), 31));
    int at = base;
    for (const auto& f : fields) {
      uint8_t* d = &b[at];
      if (Dbase7()) {
        // dBase 7 descriptor: name of up to 31 bytes, type at 32, length at 33, decimals at 34.
        std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 31));
        d[32] = uint8_t(f.type);
        d[33] = uint8_t(f.length);
        d[34] = uint8_t(f.decimals);
      } else {
        // Other versions: name of up to 11 bytes, type at 11, length at 16, decimals at 17, flags
        // at 18.
        std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 11));
        d[11] = uint8_t(f.type);
        d[16] = uint8_t(f.length);
        d[17] = uint8_t(f.decimals);
        d[18] = f.flags;
      }
      at += desc;
    }
    if (terminator) b[at++] = 0x0D;
    // Trailer bytes go right after the terminator, or after the last descriptor if there is none.
    std::copy(trailer.begin(), trailer.end(), b.begin() + at);
    // A smaller header size leaves the descriptors where they are, in front
    // of the records, as a damaged file would.
    if (headerSize > natural) b.resize(headerSize);
    for (const auto& r : records) {
      // Each record gets a blank deletion flag and is padded with blanks or cut to recordSize, so
      // one long string can serve several record sizes.
      std::string rec = " " + r;
      rec.resize(recordSize, ' ');
      b.insert(b.end(), rec.begin(), rec.end());
    }
    if (eofByte) b.push_back(0x1A);
    return b;
  }
};

// Opens Path read-only; returns "" on success or the exception's message.
std::string TryOpen(const fs::path& path, TDbaseFile& table,
                    TPagedFileMode mode = pfReadOnly) {
  // Name and mode must be set before Open, which reads the file under that mode.
  table.SetFileName(path.string());
  table.SetMode(mode);
  try {
    table.Open();
    return "";
  } catch (const EDbaseError& e) {
    // Engine and paged-file errors both come back as text, so a test can compare exact messages.
    return e.what();
  } catch (const EPagedFile& e) {
    return e.what();
  }
}

std::string FieldString(TDbaseFile& table, const std::vector<uint8_t>& rec, const char* name) {
  // An unknown name gives "<no field>", and a field the codec reports as absent gives "<null>".
  const TDbaseFieldDef* def = table.GetFieldInfo(name);
  if (!def) return "<no field>";
  TDbaseValue v;
  if (!table.Codec().DecodeField(def, rec.data(), v)) return "<null>";
  std::ostringstream out;
  switch (v.Kind) {
    case vkText:
    case vkBytes:
      out << v.Text;
      break;
    case vkInteger:
    case vkBlockNumber:
      out << v.Integer;
      break;
    case vkFloat:
    case vkCurrency:
      // Floats print with the stream's default six significant digits, so 1.2345678 shows as
      // 1.23457.
      out << v.Float;
      break;
    case vkBoolean:
      out << (v.Boolean ? "true" : "false");
      break;
    case vkDate:
    case vkDateTime: {
      int y, m, d, h, n, s, ms;
      // To the nearest second: FoxPro stores 08:30:00 as 08:29:59.999.
      const TDateTime rounded = v.DateTime + (v.DateTime < 0 ? -0.5 : 0.5) / 86400;
      DecodeDate(rounded, y, m, d);
      DecodeTime(rounded, h, n, s, ms);
      char buf[40];
      // Date kinds print without a time part.
      if (v.Kind == vkDate)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
      out << buf;
      break;
    }
    case vkNull:
      out << "<null>";
      break;
  }
  return out.str();
}

std::vector<uint8_t> Record(TDbaseFile& table, int32_t n) {
  // Record numbers start at 1; a short read is reported, but the buffer is still returned so the
  // test goes on.
  std::vector<uint8_t> rec(table.RecordSize());
  EXPECT_EQ(table.ReadRecord(n, rec.data()), table.RecordSize()) << "record " << n;
  return rec;
}

// ------------------------------------------------------------ opening

TEST(DbaseFile, OpensAPlainTable) {
  TempDir dir;
  TableImage img;
  img.fields = {{"name", 'C', 6}, {"AMOUNT", 'N', 6, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}};
  // Each record holds 21 characters after the flag: 6 of name, 6 of amount, 8 of date and 1
  // logical.
  img.records = {"Alice  12.50" "19870301" "T", "Bob    -3.00" "19801112" "F"};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  EXPECT_EQ(table.DbfVersion(), xBaseIII);
  EXPECT_EQ(table.RecordCount(), 2);
  // 32 fixed bytes, four 32-byte descriptors and the terminator: 161.
  EXPECT_EQ(table.HeaderSize(), 32 + 4 * 32 + 1);
  EXPECT_EQ(table.RecordSize(), 22);
  ASSERT_EQ(table.FieldDefs().Count(), 4);
  // Names are stored upper case, GetFieldInfo matches without regard to case, and an unknown name
  // gives nullptr.
  EXPECT_EQ(table.FieldDefs().Items(0)->FieldName(), "NAME");
  // Offsets count the deletion flag: AMOUNT follows one flag byte and the 6-byte NAME.
  EXPECT_EQ(table.FieldDefs().Items(1)->Offset(), 7);
  EXPECT_EQ(table.FieldDefs().Items(1)->FieldType(), ftFloat);
  EXPECT_EQ(table.GetFieldInfo("Name"), table.FieldDefs().Items(0));
  EXPECT_EQ(table.GetFieldInfo("nope"), nullptr);
  EXPECT_EQ(table.MemoFileName(), "");
  auto rec = Record(table, 2);
  EXPECT_EQ(FieldString(table, rec, "name"), "Bob");
  // "-3.00" decodes as a float and prints as -3.
  EXPECT_EQ(FieldString(table, rec, "amount"), "-3");
  EXPECT_EQ(FieldString(table, rec, "born"), "1980-11-12");
  EXPECT_EQ(FieldString(table, rec, "ok"), "false");
  table.Close();
  EXPECT_FALSE(table.Active());
}

TEST(DbaseFile, VersionDetection) {
  struct {
    uint8_t version, language;
    TXBaseVersion expected;
  } cases[] = {{0x03, 0, xBaseIII}, {0x8B, 0, xBaseIII},  {0x8B, 0x57, xBaseV},
               {0x83, 0x1B, xBaseV}, {0x04, 0, xBaseVII}, {0x8C, 0, xBaseVII},
               {0x30, 3, xFoxPro},   {0x31, 3, xFoxPro},  {0xF5, 0, xFoxPro},
               {0x02, 0, xFoxPro},   {0x0A, 0, xFoxPro},  {0x00, 0, xUnknown},
               {0x01, 0, xUnknown}, {0x06, 3, xUnknown}, {0x37, 0, xUnknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    // The language id can change the answer for one version byte: 0x8B is xBaseIII with 0 and
    // xBaseV with 0x57.
    EXPECT_EQ(DetectDbfVersion(c.version, c.language), c.expected);
  }
  TempDir dir;
  TableImage img;
  img.version = 0x01;
  img.fields = {{"A", 'C', 1}};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  // An unknown version refuses the open and leaves the table inactive.
  EXPECT_EQ(TryOpen(dir / "t.dbf", table), "Invalid DBF file.");
  EXPECT_FALSE(table.Active());
}

TEST(DbaseFile, MissingFileIsNotFound) {
  TempDir dir;
  TDbaseFile table;
  const std::string msg = TryOpen(dir / "missing.dbf", table);
  // A missing file fails in the paged-file layer, with the full path quoted in the message.
  EXPECT_EQ(msg, "Open: file not found: \"" + (dir / "missing.dbf").string() + "\".");
}

TEST(DbaseFile, DescriptorScanStopsAtTheCountOrTheTerminator) {
  TempDir dir;
  // The header says one field and has no terminator: one descriptor is read.
  TableImage one;
  // Header size 32 + 32 leaves room for exactly this one descriptor.
  one.fields = {{"A", 'C', 3}};
  one.terminator = false;
  one.records = {"abc"};
  test::WriteFileBytes(dir / "one.dbf", one.Bytes());
  TDbaseFile t1;
  ASSERT_EQ(TryOpen(dir / "one.dbf", t1), "");
  EXPECT_EQ(t1.FieldDefs().Count(), 1);
  EXPECT_EQ(t1.RecordCount(), 1);
  EXPECT_EQ(FieldString(t1, Record(t1, 1), "A"), "abc");

  // Room for five descriptors, terminator after the third.
  TableImage three;
  three.fields = {{"A", 'C', 1}, {"B", 'C', 1}, {"C", 'C', 1}};
  // Room for five descriptors with three written; the reader stops at the 0x0D after the third.
  three.headerSizeOverride = 32 + 5 * 32 + 1;
  three.records = {"xyz"};
  test::WriteFileBytes(dir / "three.dbf", three.Bytes());
  TDbaseFile t3;
  ASSERT_EQ(TryOpen(dir / "three.dbf", t3), "");
  EXPECT_EQ(t3.FieldDefs().Count(), 3);
  // "xyz" fills three one-byte fields, so C at offset 3 reads "z".
  EXPECT_EQ(FieldString(t3, Record(t3, 1), "C"), "z");
}

TEST(DbaseFile, SizeRulesAndOffsets) {
  TempDir dir;
  TableImage img;
  img.fields = {{"WIDE", 'N', 25}, {"AFTER", 'C', 2}};
  img.records = {std::string(23, ' ') + "42ok"};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  const TDbaseFieldDef* wide = table.FieldDefs().Items(0);
  // An 'N' of width 25 normalises to a Size of 20 but keeps 25 as DiskSize, and the next offset
  // comes from the disk width: 1 + 25 = 26.
  EXPECT_EQ(wide->Size(), 20);
  EXPECT_EQ(wide->DiskSize(), 25);
  EXPECT_EQ(table.FieldDefs().Items(1)->Offset(), 26);
  auto rec = Record(table, 1);
  // The number sits right-aligned in the last two of the 25 bytes.
  EXPECT_EQ(FieldString(table, rec, "WIDE"), "42");
  EXPECT_EQ(FieldString(table, rec, "AFTER"), "ok");

  // FoxPro character fields use the decimal byte as the length's high byte.
  TableImage fox;
  fox.version = 0x30;
  // Length 0x2C with high byte 1 gives 0x2C + 256 = 300 bytes; precision returns to 0, and X
  // starts at 1 + 300 = 301.
  fox.fields = {{"NOTE", 'C', 0x2C, 0x01}, {"X", 'C', 1}};
  fox.trailer = std::vector<uint8_t>(263, 0);
  fox.records = {std::string(300, 'n') + "x"};
  test::WriteFileBytes(dir / "fox.dbf", fox.Bytes());
  TDbaseFile foxTable;
  ASSERT_EQ(TryOpen(dir / "fox.dbf", foxTable), "");
  EXPECT_EQ(foxTable.FieldDefs().Items(0)->Size(), 300);
  EXPECT_EQ(foxTable.FieldDefs().Items(0)->Precision(), 0);
  EXPECT_EQ(foxTable.FieldDefs().Items(1)->Offset(), 301);
  EXPECT_EQ(FieldString(foxTable, Record(foxTable, 1), "X"), "x");
}

TEST(DbaseFile, ClipperLongCharactersOnlyWhenTheyFillTheRecord) {
  TempDir dir;
  // One 'C' field of length 4 and decimals 1 under two record sizes. With 262 the record is filled
  // only by a 260-byte field, 256 * 1 + 4, so that width is taken; with 6 the plain length 4 fits
  // and is kept.
  for (int recordSize : {1 + 260 + 1, 1 + 4 + 1}) {
    SCOPED_TRACE(recordSize);
    TableImage img;
    img.fields = {{"LONG", 'C', 4, 1}, {"X", 'C', 1}};
    img.recordSizeOverride = recordSize;
    // The field bytes are all 'l', so only where "x" lands shows which width was chosen.
    img.records = {std::string(recordSize - 2, 'l') + "x"};
    test::WriteFileBytes(dir / "t.dbf", img.Bytes());
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
    EXPECT_EQ(table.FieldDefs().Items(0)->DiskSize(), recordSize - 2);
    EXPECT_EQ(FieldString(table, Record(table, 1), "X"), "x");
  }
}

TEST(DbaseFile, UnmappedTypesAndEmptyNamesAreRefused) {
  TempDir dir;
  // 'V' has no mapping, an empty name is refused, and '+' is valid only in dBase 7 tables; each
  // makes the whole open fail.
  for (FieldSpec f : {FieldSpec{"V", 'V', 10}, FieldSpec{"", 'C', 3}, FieldSpec{"A", '+', 4}}) {
    TableImage img;
    img.fields = {f};
    img.records = {"1234567890"};
    test::WriteFileBytes(dir / "t.dbf", img.Bytes());
    TDbaseFile table;
    EXPECT_EQ(TryOpen(dir / "t.dbf", table), "Invalid DBF file.") << f.type;
  }
}

// ------------------------------------------------------------ damage

TEST(DbaseFile, HeaderTooSmallForOneDescriptorIsRefused) {
  TempDir dir;
  // Every size is below 32 + 32 = 64, so not one full descriptor fits and the field count comes
  // out 0.
  for (int headerSize : {1, 31, 32, 33, 63}) {
    SCOPED_TRACE(headerSize);
    TableImage img;
    img.fields = {{"A", 'C', 3}};
    img.terminator = false;  // nothing would stop a scan
    img.headerSizeOverride = headerSize;
    img.records = std::vector<std::string>(3, "AAAAAAAAAAAAAAAAAAAA");
    test::WriteFileBytes(dir / "t.dbf", img.Bytes());
    TDbaseFile table;
    EXPECT_EQ(TryOpen(dir / "t.dbf", table),
              "Invalid field count: 0 (must be between 1 and 4095).");
  }
}

TEST(DbaseFile, TruncatedHeaderIsRefused) {
  TempDir dir;
  TableImage img;
  img.fields = {{"A", 'C', 3}, {"B", 'C', 3}};
  auto bytes = img.Bytes();
  // Cuts fall inside the fixed header or the first descriptor.
  for (size_t cut : {size_t(0), size_t(1), size_t(12), size_t(40), size_t(63)}) {
    SCOPED_TRACE(cut);
    test::WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    TDbaseFile table;
    const std::string msg = TryOpen(dir / "t.dbf", table);
    if (msg.empty()) {
      // An open that passes without a readable header must still report ForceClose.
      EXPECT_TRUE(table.ForceClose());  // no header size: nothing to read
      continue;
    }
    EXPECT_TRUE(msg == "Invalid DBF file." ||
                msg == "Invalid field count: 0 (must be between 1 and 4095).")
        << msg;
  }
  // Cut inside the second descriptor: the first is kept, the table opens.
  test::WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 70));
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  EXPECT_EQ(table.FieldDefs().Count(), 1);
  // The header's own count is 0, since the image had no records.
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST(DbaseFile, FieldsOutsideTheRecordAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    TableImage img;
  };
  std::vector<Case> cases;
  {
    TableImage img;  // a 200-byte field in a 10-byte record
    img.fields = {{"BIG", 'C', 200}};
    img.recordSizeOverride = 10;
    cases.push_back({"big field", img});
  }
  {
    TableImage img;  // the last date field is 2 bytes on disk, 8 normalised
    // Record size is 1 + 3 + 2 = 6, but D at offset 4 needs 8 bytes once normalised, reaching 12.
    img.fields = {{"A", 'C', 3}, {"D", 'D', 2}};
    cases.push_back({"short date", img});
  }
  {
    TableImage img;  // a lock field under 8 bytes
    img.version = 0x8B;
    img.languageId = 0x57;
    img.fields = {{"A", 'C', 3}, {"_DBASELOCK", 'C', 6}};
    cases.push_back({"short lock field", img});
  }
  {
    TableImage img;  // nine nullable fields, one byte of null flags
    img.version = 0x30;
    // Flag 0x02 marks a field nullable, as NullPosition shows in the next test; nine such fields
    // need nine bits.
    for (int i = 0; i < 9; ++i) img.fields.push_back({"F" + std::to_string(i), 'C', 1, 0, 0x02});
    img.fields.push_back({"_NullFlags", '0', 1, 0, 0x05});
    img.trailer = std::vector<uint8_t>(263, 0);
    cases.push_back({"null bits beyond the flags", img});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each record is cut to its image's record size, so one long blank string serves every case.
    c.img.records = {std::string(300, ' ')};
    test::WriteFileBytes(dir / "t.dbf", c.img.Bytes());
    TDbaseFile table;
    EXPECT_EQ(TryOpen(dir / "t.dbf", table), "Invalid DBF file.");
  }
}

TEST(DbaseFile, NullFlagsAndLockFieldAreFound) {
  TempDir dir;
  TableImage img;
  img.version = 0x30;
  // A and B carry flag 0x02 and get null bits 0 and 1 in order; the flags field itself gets none.
  img.fields = {{"A", 'I', 4, 0, 0x02}, {"B", 'C', 2, 0, 0x02}, {"_NullFlags", '0', 1, 0, 0x05}};
  img.trailer = std::vector<uint8_t>(263, 0);
  // After the flag byte: A at 0 to 3 little-endian, B at 4 and 5, the null flags at 6.
  std::string rec(7, '\0');
  rec[0] = 5;       // A = 5
  rec[4] = 'h';
  rec[5] = 'i';
  rec[6] = 0x02;    // B is null
  img.records = {rec};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  ASSERT_NE(table.NullField(), nullptr);
  EXPECT_EQ(table.NullField()->FieldName(), "_NULLFLAGS");
  EXPECT_EQ(table.FieldDefs().Items(0)->NullPosition(), 0);
  EXPECT_EQ(table.FieldDefs().Items(1)->NullPosition(), 1);
  EXPECT_EQ(table.FieldDefs().Items(2)->NullPosition(), -1);
  auto r = Record(table, 1);
  EXPECT_EQ(FieldString(table, r, "A"), "5");
  // Bit 1 of the flags byte is B's position, so B decodes as null while A keeps its value.
  EXPECT_EQ(FieldString(table, r, "B"), "<null>");
  std::vector<uint8_t> blank(table.RecordSize());
  table.InitRecord(blank.data());
  // A blank record from InitRecord decodes the nullable A as null.
  EXPECT_EQ(FieldString(table, blank, "A"), "<null>");

  TableImage lock;
  lock.version = 0x8B;
  lock.languageId = 0x57;
  // A 12-byte lock field at the front of a 0x8B table with language 0x57.
  lock.fields = {{"_DBASELOCK", 'C', 12}, {"A", 'C', 1}};
  lock.records = {std::string(13, ' ')};
  test::WriteFileBytes(dir / "lock.dbf", lock.Bytes());
  TDbaseFile lockTable;
  ASSERT_EQ(TryOpen(dir / "lock.dbf", lockTable), "");
  ASSERT_NE(lockTable.LockField(), nullptr);
  // The user part is expected to be at most 4 bytes here and no longer than the global user name.
  EXPECT_EQ(lockTable.LockUserLen(),
            std::min(4, static_cast<int>(EngineGlobals().UserNameLen())));
}

TEST(DbaseFile, RecordCountComesFromTheFileSize) {
  TempDir dir;
  TableImage img;
  img.fields = {{"A", 'C', 2}};
  img.records = {"aa", "bb", "cc"};
  img.recordCountOverride = 0x7FFFFFF0;  // far beyond the file
  const auto bytes = img.Bytes();
  test::WriteFileBytes(dir / "t.dbf", bytes);
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
    // The count comes from the file size: three 3-byte records before the EOF byte, not the
    // header's value.
    EXPECT_EQ(table.RecordCount(), 3);
    std::vector<uint8_t> rec(table.RecordSize());
    // Record 4 would start at the EOF byte, so the read comes back short.
    EXPECT_LT(table.ReadRecord(4, rec.data()), table.RecordSize());  // only the EOF byte
  }
  // Opening never writes, in no mode: the correction stays in memory.
  for (TPagedFileMode mode : {pfReadOnly, pfExclusiveOpen, pfReadWriteOpen}) {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, mode), "");
    // Header() shows the corrected count in memory, while the file still compares equal after
    // Close.
    EXPECT_EQ(LoadLE32(table.Header() + 4), 3u);
    table.Close();
    EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf"), bytes) << mode;
  }
  // The next append writes it, from the header read again under the
  // append lock.
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfReadWriteOpen), "");
    std::vector<uint8_t> rec(table.RecordSize());
    table.InitRecord(rec.data());
    // Insert returns the new record's number, one past the corrected count.
    EXPECT_EQ(table.Insert(rec.data()), 4);
  }
  const auto fixed = test::ReadFileBytes(dir / "t.dbf");
  // The new record starts over the old EOF byte and a fresh EOF byte follows it: three bytes more
  // in all.
  ASSERT_EQ(fixed.size(), bytes.size() + 3);  // the record over the end-of-file byte, a new one
  EXPECT_EQ(LoadLE32(&fixed[4]), 4u);
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  // The append stamps today's date into bytes 1 to 3.
  EXPECT_EQ(fixed[1], uint8_t(y - 1900));
  EXPECT_EQ(fixed[2], m);
  EXPECT_EQ(fixed[3], d);
  // Past the count and date, everything up to the old EOF byte is unchanged.
  EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end() - 1, fixed.begin() + 8));
}

TEST(DbaseFile, EndOfFileByteAndPaddingAreNotRecords) {
  // What other programs leave after the last record: the end-of-file byte
  // with blanks, zeros, or zeros and garbage.  The header's count holds;
  // records past it count only while their flag is a blank or "*".
  struct Case {
    const char* name;
    std::string tail;
    int32_t expected;
  };
  // Record size is 3, so each tail splits into 3-byte slots. In the third case " cc" with a blank
  // flag and "*dd" with '*' both count, giving 4. In the first case the next flag would be 0x1A,
  // so the count stays 2; in the second it is a zero byte.
  const std::vector<Case> cases = {
      {"eof and a record of blanks", "\x1a" + std::string(2, ' ') + std::string(3, ' '), 2},
      {"zero then eof then garbage", std::string("\0\x1a  ", 4) + "*xx" + "ab", 2},
      {"an unflagged appended record", " cc*dd\x1a", 4},
      {"a whole record then eof and padding", " cc\x1a" + std::string(10, ' '), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TableImage img;
    img.fields = {{"A", 'C', 2}};
    img.records = {"aa", "bb"};
    // With no EOF byte, each tail starts right after "bb".
    img.eofByte = false;
    auto bytes = img.Bytes();
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    test::WriteFileBytes(dir / "t.dbf", bytes);
    for (TPagedFileMode mode : {pfReadOnly, pfReadWriteOpen, pfExclusiveOpen}) {
      TDbaseFile table;
      ASSERT_EQ(TryOpen(dir / "t.dbf", table, mode), "");
      EXPECT_EQ(table.RecordCount(), c.expected) << mode;
    }
    // None of the opens, in any mode, changed the file.
    EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf"), bytes);
    // An append goes right after the last record and counts it.
    {
      TDbaseFile table;
      ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfReadWriteOpen), "");
      std::vector<uint8_t> rec(table.RecordSize());
      table.InitRecord(rec.data());
      EXPECT_EQ(table.Insert(rec.data()), c.expected + 1);
    }
    const auto after = test::ReadFileBytes(dir / "t.dbf");
    // The header count on disk now includes the appended record, and a fresh read-only open agrees
    // with it.
    EXPECT_EQ(LoadLE32(&after[4]), uint32_t(c.expected + 1));
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfReadOnly), "");
    EXPECT_EQ(table.RecordCount(), c.expected + 1);
  }
}

TEST(DbaseFile, EndOfFileByteIsNotARecord) {
  TempDir dir;
  TableImage img;
  img.fields = {{"A", 'C', 0}};  // a one-byte record: only the deletion flag
  img.records = {"", ""};
  img.recordSizeOverride = 1;
  // Header of 33 bytes, then two one-byte records and 0x1A: three bytes past the header, but the
  // last is the EOF byte, so the count is 2.
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  // (Shared modes go by the real file size at every count.)
  ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfExclusiveOpen), "");
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST(DbaseFile, CloseWritesADirtyRecordCountAndTheEndOfFileByte) {
  TempDir dir;
  TableImage img;
  img.fields = {{"A", 'C', 2}};
  img.records = {"aa"};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfExclusiveOpen), "");
    std::vector<uint8_t> rec(table.RecordSize());
    table.InitRecord(rec.data());
    table.SetFieldData(0, ftString, "bb", rec.data(), false);
    // Record 2 lies past the header's count of 1; the count becomes 2 only because
    // SetRecordCountDirty has Close write it.
    table.WriteRecord(2, rec.data());
    table.SetRecordCountDirty(true);
    table.Close();
  }
  const auto bytes = test::ReadFileBytes(dir / "t.dbf");
  // Header of 65 bytes, two 3-byte records and the EOF byte: 72.
  ASSERT_EQ(bytes.size(), 32u + 32 + 1 + 3 * 2 + 1);
  EXPECT_EQ(LoadLE32(&bytes[4]), 2u);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end() - 1), " bb");
}

TEST(DbaseFile, ZeroGeometryForcesCloseAndKeepsTheFile) {
  TempDir dir;
  TableImage img;
  img.fields = {{"A", 'C', 2}};
  img.records = {"aa"};
  img.recordSizeOverride = 0;
  const auto bytes = img.Bytes();
  test::WriteFileBytes(dir / "t.dbf", bytes);
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfExclusiveOpen), "");
    // The open succeeds, but with a record size of 0 it reports ForceClose and zero sizes; even
    // exclusive mode writes nothing.
    EXPECT_TRUE(table.ForceClose());
    EXPECT_EQ(table.RecordSize(), 0);
    EXPECT_EQ(table.RecordCount(), 0);
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf"), bytes);
}

// Appends one blank record through a shared open.
void AppendBlank(const fs::path& path) {
  TDbaseFile table;
  ASSERT_EQ(TryOpen(path, table, pfReadWriteOpen), "");
  std::vector<uint8_t> rec(table.RecordSize());
  table.InitRecord(rec.data());
  table.Insert(rec.data());
}

TEST(DbaseFile, MemoBitFollowsTheFieldsAtTheNextAppend) {
  // The memo signature of the table's own kind: dBase III 0x83, dBase IV
  // and V 0x8B (their memo values carry block headers), dBase 7 0x8C; a
  // table without memo fields loses the bit.
  struct Case {
    uint8_t version;
    uint8_t languageId;
    char type;
    uint8_t expected;
  };
  // Each case gives the header byte expected after the open, in memory only, and on disk only
  // after AppendBlank.
  for (const Case& c : {Case{0x03, 0, 'M', 0x83}, Case{0x03, 0x57, 'M', 0x8B}, Case{0x83, 0x57, 'M', 0x83},
                        Case{0x8B, 0x57, 'C', 0x03}, Case{0x83, 0, 'C', 0x03}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.version) << " " << int(c.languageId) << " " << c.type);
    TempDir dir;
    TableImage img;
    img.version = c.version;
    img.languageId = c.languageId;
    img.fields = {{"M", c.type, 10}};
    img.records = {"         1"};
    const auto bytes = img.Bytes();
    test::WriteFileBytes(dir / "t.dbf", bytes);
    {
      TDbaseFile table;
      ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfReadWriteOpen), "");
      // With no memo file present, the name is the table name with ".dbt", in the case of the
      // table's own ".dbf".
      if (c.type == 'M') EXPECT_EQ(table.MemoFileName(), (dir / "t.dbt").string());
      EXPECT_EQ(table.Header()[0], c.expected);
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf"), bytes);  // opening wrote nothing
    AppendBlank(dir / "t.dbf");
    EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf")[0], c.expected);
  }
}

TEST(DbaseFile, CompanionFilesAreFoundInAnyCase) {
  TempDir dir;
  test::WriteFileBytes(dir / "TEST.DBT", {});
  test::WriteFileBytes(dir / "data.DBt", {});
  // An existing file is found whatever the case of its name or extension; with none, the extension
  // takes the case of the table's extension, as in none.FPT.
  EXPECT_EQ(CompanionFileName((dir / "test.dbf").string(), ".dbt"), (dir / "TEST.DBT").string());
  EXPECT_EQ(CompanionFileName((dir / "data.DBF").string(), ".dbt"), (dir / "data.DBt").string());
  EXPECT_EQ(CompanionFileName((dir / "none.DBF").string(), ".fpt"), (dir / "none.FPT").string());
  EXPECT_EQ(CompanionFileName((dir / "none.dbf").string(), ".fpt"), (dir / "none.fpt").string());
  // Only the last path component changes.
  EXPECT_EQ(CompanionFileName("dir.v2/table", ".dbt"), "dir.v2/table.dbt");
}

TEST(DbaseFile, MissingProductionIndex) {
  TempDir dir;
  TableImage img;
  img.version = 0x03;
  img.languageId = 0x57;
  img.mdxFlag = 1;
  img.fields = {{"A", 'C', 1}};
  img.records = {"a"};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  {
    TDbaseFile table;
    // The handler keeps the link: the open succeeds, but ForceClose reports the table unusable.
    table.SetOnIndexMissing([](bool& deleteLink) { deleteLink = false; });
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfExclusiveOpen), "");
    EXPECT_TRUE(table.ForceClose());
    EXPECT_EQ(table.MdxFileName(), (dir / "t.mdx").string());
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf")[28], 1);
  {
    TDbaseFile table;  // no handler: the link is dropped, in memory
    ASSERT_EQ(TryOpen(dir / "t.dbf", table, pfExclusiveOpen), "");
    // Without a handler the open goes on, with the index flag cleared in memory.
    EXPECT_FALSE(table.ForceClose());
    EXPECT_FALSE(table.HasMdxFlag());
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf")[28], 1);
  AppendBlank(dir / "t.dbf");  // and in the file with the next write
  EXPECT_EQ(test::ReadFileBytes(dir / "t.dbf")[28], 0);
}

TEST(DbaseFile, DBase7LanguageAndFieldProperties) {
  TempDir dir;
  TableImage img;
  img.version = 0x04;
  img.languageName = "DB866RU0";
  img.fields = {{"name", 'C', 4}, {"n", 'I', 4}, {"auto", '+', 4}};
  // Properties area right after the terminator (P): header of 16 bytes, the
  // entries at P+16, data after them.
  std::vector<uint8_t> props(16 + 3 * 15 + 4 + 8, 0);
  // Entry count at 0, and 16 at 2, the same offset the entries use.
  StoreLE16(&props[0], 3);
  StoreLE16(&props[2], 16);
  // Each 15-byte entry holds the field number, counted from 1, at +2, the kind at +4, the data
  // offset from P at +11 and the length at +13; kind 4 is a default and 1 is required, as the
  // entries below use them.
  auto entry = [&props](int k, int field, int kind, int offset, int length) {
    uint8_t* e = &props[16 + k * 15];
    StoreLE16(e + 2, uint16_t(field));
    e[4] = uint8_t(kind);
    StoreLE16(e + 11, uint16_t(offset));
    StoreLE16(e + 13, uint16_t(length));
  };
  // Offset 61 is 16 + 3 * 15, the first byte after the three entries.
  entry(0, 1, 4, 61, 8);  // default of NAME: 8 bytes offered, 4 taken
  std::memcpy(&props[61], "dfltXXXX", 8);
  entry(1, 2, 1, 0, 0);      // N required
  entry(2, 9, 4, 61, 4);     // field 9 does not exist
  img.trailer = props;
  img.records = {std::string(12, '\0')};
  auto bytes = img.Bytes();
  // A next autoincrement value in the third descriptor.
  StoreLE32(&bytes[68 + 2 * 48 + 42], 17);
  test::WriteFileBytes(dir / "t.dbf", bytes);
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  EXPECT_EQ(table.DbfVersion(), xBaseVII);
  // LanguageStr comes from byte 32, and the code pages and language id expected here follow from
  // that name.
  EXPECT_EQ(table.LanguageStr(), "DB866RU0");
  EXPECT_EQ(table.FileCodePage(), 866);
  EXPECT_EQ(table.UseCodePage(), 866);
  EXPECT_EQ(table.FileLangId(), 0x26);
  EXPECT_TRUE(table.AutoIncPresent());
  EXPECT_EQ(table.FieldDefs().Items(2)->AutoInc(), 17u);
  EXPECT_EQ(table.FieldDefs().Items(2)->FieldType(), ftAutoInc);
  const TDbaseFieldDef* name = table.FieldDefs().Items(0);
  ASSERT_TRUE(name->HasDefault());
  // Only 4 of the 8 offered default bytes are kept, the field's size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->DefaultBuf()), 4), "dflt");
  EXPECT_TRUE(table.FieldDefs().Items(1)->Required());
  std::vector<uint8_t> blank(table.RecordSize());
  table.InitRecord(blank.data());
  EXPECT_EQ(FieldString(table, blank, "NAME"), "dflt");
  // A blank record takes NAME from its default; N has no default and decodes as null.
  EXPECT_EQ(FieldString(table, blank, "N"), "<null>");
}

TEST(DbaseFile, DBase7PropertiesPointingOutsideTheHeaderAreIgnored) {
  TempDir dir;
  TableImage img;
  img.version = 0x04;
  img.fields = {{"A", 'C', 4}};
  std::vector<uint8_t> props(40, 0);
  StoreLE16(&props[0], 60000);  // entry count far beyond the header
  StoreLE16(&props[2], 16);
  StoreLE16(&props[16 + 2], 1);
  props[16 + 4] = 4;
  StoreLE16(&props[16 + 11], 65000);  // data far beyond the header
  StoreLE16(&props[16 + 13], 65000);
  img.trailer = props;
  img.records = {"abcd"};
  test::WriteFileBytes(dir / "t.dbf", img.Bytes());
  TDbaseFile table;
  ASSERT_EQ(TryOpen(dir / "t.dbf", table), "");
  // The open still succeeds: entries pointing past the header are dropped rather than refused.
  EXPECT_FALSE(table.FieldDefs().Items(0)->HasDefault());
}

TEST(DbaseFile, HeaderByteFlipsOpenOrFailCleanly) {
  TempDir dir;
  TableImage img;
  img.version = 0x30;
  img.fields = {{"C", 'C', 5, 0, 0x02}, {"I", 'I', 4}, {"T", 'T', 8}, {"Y", 'Y', 8},
                {"M", 'M', 4}, {"_NullFlags", '0', 1, 0, 5}};
  img.trailer = std::vector<uint8_t>(263, 0);
  img.records = {std::string(30, 'x'), std::string(30, '\0')};
  const auto good = img.Bytes();
  // 32 + 6 * 32 + 1 = 225 covers the fixed header, six descriptors and the terminator; the trailer
  // is not flipped.
  const size_t headerEnd = 32 + 6 * 32 + 1;
  for (size_t at = 0; at < headerEnd; ++at) {
    // Three masks per byte: all bits, the top bit and the bottom bit.
    for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
      auto bytes = good;
      bytes[at] ^= flip;
      test::WriteFileBytes(dir / "t.dbf", bytes);
      TDbaseFile table;
      const std::string msg = TryOpen(dir / "t.dbf", table);
      // A failed open must give one of the engine's own messages.
      if (!msg.empty()) {
        EXPECT_TRUE(msg == "Invalid DBF file." || msg.rfind("Invalid field count", 0) == 0)
            << at << ": " << msg;
        continue;
      }
      if (table.ForceClose()) continue;
      std::vector<uint8_t> rec(table.RecordSize());
      for (int32_t n = 1; n <= table.RecordCount(); ++n) {
        // Every record the opened table claims must read whole; each field is then decoded, and
        // only finishing counts, since the result is not checked.
        ASSERT_EQ(table.ReadRecord(n, rec.data()), table.RecordSize());
        for (int i = 0; i < table.FieldDefs().Count(); ++i) {
          TDbaseValue v;
          table.Codec().DecodeField(table.FieldDefs().Items(i), rec.data(), v);
        }
      }
    }
  }
}

// ------------------------------------------------------------ corpus

struct ManifestRow {
  std::string path, versionByte;
};

std::vector<ManifestRow> CorpusTables() {
  // Skips the manifest's first line, splits each row on tabs, and keeps the path and the seventh
  // column when that column starts with "0x".
  std::vector<ManifestRow> rows;
  std::ifstream in(test::CorpusDir() / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() > 6 && cols[6].rfind("0x", 0) == 0) rows.push_back({cols[0], cols[6]});
  }
  return rows;
}

TEST(DbaseFileCorpus, EveryTableOpensOrFailsWithAnEngineMessage) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const auto rows = CorpusTables();
  // The corpus must list more than 100 tables, so an empty or misread manifest fails rather than
  // passing vacuously.
  ASSERT_GT(rows.size(), 100u);
  int opened = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    TDbaseFile table;
    const std::string msg = TryOpen(test::CorpusDir() / row.path, table);
    if (!msg.empty()) {
      EXPECT_TRUE(msg == "Invalid DBF file." || msg.rfind("Invalid field count: ", 0) == 0) << msg;
      continue;
    }
    ++opened;
    // Tables that open but report ForceClose have no records to read.
    if (table.ForceClose()) continue;
    std::vector<uint8_t> rec(table.RecordSize());
    for (int32_t n = 1; n <= table.RecordCount(); ++n) {
      ASSERT_EQ(table.ReadRecord(n, rec.data()), table.RecordSize());
      for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        const TDbaseFieldDef* def = table.FieldDefs().Items(i);
        TDbaseValue v;
        table.Codec().DecodeField(def, rec.data(), v);
        // The buffer holds Size characters plus the terminator; the check shows GetFieldData wrote
        // no more than Size.
        std::vector<char> s(def->Size() + 1);
        table.GetFieldData(i, ftString, rec.data(), s.data(), false);
        ASSERT_LE(std::strlen(s.data()), static_cast<size_t>(def->Size()));
      }
    }
  }
  EXPECT_GT(opened, 100);
}

// Scanning in place through the read-ahead buffer sees every record as an
// unbuffered ReadRecord copies it, forwards and backwards.
TEST(DbaseFileCorpus, RecordPointerScanMatchesReadRecord) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  int scanned = 0;
  for (const auto& row : CorpusTables()) {
    SCOPED_TRACE(row.path);
    TDbaseFile buffered, plain;
    // Tables that fail to open or report ForceClose are skipped; the plain twin must then open
    // too.
    if (!TryOpen(test::CorpusDir() / row.path, buffered).empty() || buffered.ForceClose()) continue;
    ASSERT_TRUE(TryOpen(test::CorpusDir() / row.path, plain).empty());
    buffered.SetBufferAhead(true);
    const size_t size = static_cast<size_t>(buffered.RecordSize());
    std::vector<uint8_t> scratch(size), rec(size);
    const int32_t count = buffered.RecordCount();
    auto check = [&](int32_t n) {
      // scratch is offered to RecordPointer, and the result is compared byte for byte wherever it
      // points.
      const uint8_t* p = buffered.RecordPointer(n, scratch.data());
      ASSERT_NE(p, nullptr) << n;
      ASSERT_EQ(plain.ReadRecord(n, rec.data()), buffered.RecordSize());
      ASSERT_EQ(std::memcmp(p, rec.data(), size), 0) << n;
    };
    for (int32_t n = 1; n <= count; ++n) check(n);
    // The backward pass checks read-ahead after the direction turns.
    for (int32_t n = count; n >= 1; --n) check(n);
    // One past the last record must not be present.
    EXPECT_FALSE(buffered.IsRecordPresent(count + 1));
    ++scanned;
  }
  EXPECT_GT(scanned, 100);
}

struct Expectation {
  const char* path;
  int32_t record;  // 1-based
  const char* field;
  const char* value;
};

TEST(DbaseFileCorpus, KnownContents) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  // A null field means the first field; "<any>" only checks that the record exists and reads
  // whole.
  const Expectation cases[] = {
      {"dbase3/dbfread/people.dbf", 1, "NAME", "Alice"},
      {"dbase3/dbfread/people.dbf", 1, "BIRTHDATE", "1987-03-01"},
      {"dbase3/dbfread/people.dbf", 2, "NAME", "Bob"},
      {"dbase3/dbfread/people.dbf", 3, "NAME", "Deleted Guy"},
      {"dbase3/infused/dbase_83.dbf", 1, "ID", "87"},
      {"dbase3/infused/dbase_83.dbf", 1, "NAME", "Assorted Petits Fours"},
      {"dbase3/infused/dbase_83.dbf", 1, "WEIGHT", "5.51"},
      {"dbase3/infused/dbase_83.dbf", 1, "TAXABLE", "true"},
      {"dbase3/infused/dbase_83.dbf", 67, "CODE", "BD02"},
      {"dbase3/dans-dbase3plus/cars/cars.dbf", 1, "YEAR", "0"},
      {"dbase3/dans-dbase3plus/cars/cars.dbf", 4, "YEAR", "<null>"},
      {"dbase3/dans-dbase3plus/cars/cars.dbf", 3, "CC", "999.999"},
      {"dbase3/dans-dbase3plus/types/DATE.DBF", 1, "DATE", "1999-06-10"},
      {"dbase3/ndbfreader/10BytesDates.dbf", 1, "BIRTHDATE", "1960-01-01"},
      {"dbase3/ndbfreader/10BytesDates.dbf", 1, "GENDER", "F"},
      {"dbase3/ndbfreader/10BytesDates.dbf", 1, "LSTVOT_DT", "2000-01-01"},
      // Fields wider on disk than their normalised size; an 11-byte name
      // without terminator.
      {"dbase3/dbase-rs/contain_none_float.dbf", 1, "VALUE_F", "12.345"},
      {"dbase3/dbase-rs/contain_none_float.dbf", 1, "VALUE_F_NON", "<null>"},
      {"dbase3/dbase-rs/contain_none_float.dbf", 1, "VALUE_N", "4"},
      // Clipper's long character field (length 4, decimals 1: 260 bytes).
      {"dbase3/xbasej/BALSET.DBF", 1, "BDFFILE", "C:\\TEST\\FIRST\\important\\121106\\121106.ctk"},
      {"dbase3/xbasej/BALSET.DBF", 1, "PREFCODE", "00115"},
      {"dbase4/infused/dbase_8b.dbf", 1, "CHARACTER", "One"},
      {"dbase4/infused/dbase_8b.dbf", 1, "NUMERICAL", "1"},
      {"dbase4/infused/dbase_8b.dbf", 1, "FLOAT", "1.23457"},
      {"dbase4/infused/dbase_8b.dbf", 10, "DATE", "<null>"},
      {"dbase4/infused/dbase_8b.dbf", 10, "LOGICAL", "<null>"},
      {"dbase4/infused/dbase_8b.dbf", 1, "MEMO", "1"},
      {"dbase7/php-xbase/dBaseVII.dbf", 1, "AUTO_INC", "0"},
      {"dbase7/php-xbase/dBaseVII.dbf", 1, "INTEGER", "1"},
      {"dbase7/php-xbase/dBaseVII.dbf", 1, "LARGE_INT", "4"},
      {"dbase7/php-xbase/dBaseVII.dbf", 1, "DATETIME", "1800-01-01 01:01:01"},
      {"dbase7/php-xbase/dBaseVII.dbf", 2, "AUTO_INC", "1"},
      {"dbase7/php-xbase/dBaseVII.dbf", 2, "DATETIME", "1970-01-01 00:00:00"},
      {"dbase7/php-xbase/dBaseVII.dbf", 2, "IMAGE", "63"},
      {"dbase7/php-xbase/dBaseVII.dbf", 3, "DATETIME", "2020-02-20 20:20:20"},
      {"dbase7/php-xbase/dBaseVII_int.dbf", 2, nullptr, "-1"},
      {"dbase7/php-xbase/dBaseVII_int.dbf", 5, nullptr, "2147483647"},
      {"dbase7/php-xbase/dBaseVII_int.dbf", 6, nullptr, "-2147483647"},
      {"dbase7/php-xbase/dBaseVII_double.dbf", 1, nullptr, "-199.99"},
      {"dbase7/php-xbase/dBaseVII_double.dbf", 4, nullptr, "150.48"},
      {"dbase7/php-xbase/dBaseVII_double.dbf", 5, nullptr, "0"},
      {"dbase7/javadbf/dbase_7.dbf", 1, "USER", "DFG"},
      {"dbase7/javadbf/dbase_7.dbf", 1, "DATE", "2015-02-23"},
      {"foxpro/php-xbase/pr90.dbf", 1, "SDATE", "2007-05-17"},
      {"foxpro/php-xbase/pr90.dbf", 1, "NOTE", "He will call us on the 18th to settle - 123 xp"},
      {"foxpro/php-xbase/pr90.dbf", 1, "N2", "108551"},
      {"foxpro/infused/dbase_f5.dbf", 4, "DATN", "1870-06-30"},
      {"vfp/infused/dbase_31.dbf", 1, "PRODUCTID", "1"},
      {"vfp/infused/dbase_31.dbf", 1, "PRODUCTNAM", "Chai"},
      {"vfp/infused/dbase_31.dbf", 1, "REORDERLEV", "10"},
      {"vfp/infused/dbase_31.dbf", 1, "DISCONTINU", "false"},
      {"vfp/infused/dbase_31.dbf", 77, "PRODUCTID", "77"},
      {"vfp/php-xbase/currency.dbf", 1, nullptr, "10412.1"},
      {"vfp/dbffile/vfp9_30.dbf", 1, "FIELD1", "carlos manuel"},
      {"vfp/dbffile/vfp9_30.dbf", 1, "FIELD3", "2013-12-12 08:30:00"},
      {"vfp/ndbfreader/SupportedTypes.dbf", 2, "LONG", "-6544321"},
      {"vfp/ndbfreader/SupportedTypes.dbf", 1, "NUMERIC", "123.123"},
      {"vfp/ndbfreader/SupportedTypes.dbf", 3, "TEXT", "<null>"},
      {"broken/javadbf/continents_no_header_record_terminator.dbf", 7, nullptr, "<any>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " #" + std::to_string(c.record) + " " +
                 (c.field ? c.field : "(first field)"));
    TDbaseFile table;
    ASSERT_EQ(TryOpen(test::CorpusDir() / c.path, table), "");
    // The record must exist before it is read.
    ASSERT_GE(table.RecordCount(), c.record);
    auto rec = Record(table, c.record);
    const char* field = c.field ? c.field : table.FieldDefs().Items(0)->FieldName().c_str();
    if (std::string(c.value) == "<any>") continue;
    EXPECT_EQ(FieldString(table, rec, field), c.value);
  }
}

TEST(DbaseFileCorpus, HeaderFacts) {
  if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct {
    const char* path;
    TXBaseVersion version;
    int fields, records;
    int codePage;
  } cases[] = {
      {"dbase3/dbfread/people.dbf", xBaseIII, 2, 3, 1252},
      {"dbase3/javadbf/continents.dbf", xBaseV, 1, 7, 1252},
      {"dbase3/dbase-rs/cp936.dbf", xBaseV, 1, 1, 936},
      {"broken/javadbf/continents_no_header_record_terminator.dbf", xBaseV, 1, 7, 1252},
      {"broken/javadbf/continents-null-header-record-terminator.dbf", xBaseV, 1, 7, 1252},
      {"broken/javadbf/a3.dbf", xBaseIII, 17, 1, 1252},
      {"dbase3/infused/dbase_03.dbf", xBaseIII, 31, 14, 1252},
      {"dbase4/infused/dbase_8b.dbf", xBaseIII, 6, 10, 1252},
      {"dbase4/dans-dbase5/cars/cars.DBF", xBaseV, 6, 4, 437},
      {"dbase7/php-xbase/dBaseVII.dbf", xBaseVII, 12, 3, 866},
      {"foxpro/infused/dbase_f5.dbf", xFoxPro, 59, 975, 1252},
      {"foxpro/php-xbase/91.dbf", xFoxPro, 108, 0, 1250},
      {"vfp/infused/dbase_30.dbf", xFoxPro, 145, 34, 1252},
      {"vfp/infused/cp1251.dbf", xFoxPro, 2, 4, 1251},
  };
  // Set before the opens, so the expected code pages are measured with this default in place.
  EngineGlobals().SetDefaultOpenCodePage(1252);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TDbaseFile table;
    ASSERT_EQ(TryOpen(test::CorpusDir() / c.path, table), "");
    EXPECT_EQ(table.DbfVersion(), c.version);
    EXPECT_EQ(table.FieldDefs().Count(), c.fields);
    EXPECT_EQ(table.RecordCount(), c.records);
    EXPECT_EQ(table.UseCodePage(), c.codePage);
  }
  TDbaseFile memo;
  ASSERT_EQ(TryOpen(test::CorpusDir() / "dbase3/xbasej/b_daten.DBF", memo), "");
  // The memo file is found in the case it has on disk, not built from the table name's case.
  EXPECT_EQ(fs::path(memo.MemoFileName()).filename(), "b_daten.DBt");
  TDbaseFile agencias;
  ASSERT_EQ(TryOpen(test::CorpusDir() / "dbase3/javadbf/agencias.dbf", agencias), "");
  EXPECT_EQ(fs::path(agencias.MemoFileName()).filename(), "AGENCIAS.DBT");
  TDbaseFile kunden;
  ASSERT_EQ(TryOpen(test::CorpusDir() / "dbase3/dbase-rs/KUNDEN-schema-only.DBF", kunden), "");
  EXPECT_EQ(fs::path(kunden.MdxFileName()).filename(), "KUNDEN-schema-only.MDX");
  // Read-only: the missing index is forgotten, the file keeps its link.
  EXPECT_EQ(test::ReadFileBytes(test::CorpusDir() / "dbase3/dbase-rs/KUNDEN-schema-only.DBF")[28], 1);
}

// ------------------------------------------------------------ peers

// Tables written by python's dbf module read back here, and a record this
// engine writes reads back in dbfread.
TEST(DbaseFilePeers, PythonDbfRoundTrip) {
  // Skips unless python3 can import both modules.
  if (test::RunCommand("/usr/bin/python3 -c 'import dbf, dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 dbf/dbfread not installed";
  TempDir dir;
  const std::string path = (dir / "peer.dbf").string();
  // Two rows in a dBase III table with text, integer, two-decimal number, date and logical fields.
  const std::string script =
      "import dbf, datetime, sys\n"
      "t = dbf.Table(sys.argv[1], 'NAME C(10); QTY N(6,0); PRICE N(9,2); DAY D; OK L',"
      " dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Widget', 12, 3.25, datetime.date(2021, 10, 11), True))\n"
      "t.append(('Gadget', -4, 1000.5, datetime.date(1999, 12, 31), False))\n"
      "t.close()\n";
  std::ofstream(dir / "make.py") << script;
  ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::ShellQuote((dir / "make.py").string()) +
                             " " + test::ShellQuote(path)),
            0);
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(path, table, pfExclusiveOpen), "");
    ASSERT_EQ(table.RecordCount(), 2);
    auto rec = Record(table, 1);
    EXPECT_EQ(FieldString(table, rec, "NAME"), "Widget");
    EXPECT_EQ(FieldString(table, rec, "QTY"), "12");
    EXPECT_EQ(FieldString(table, rec, "PRICE"), "3.25");
    EXPECT_EQ(FieldString(table, rec, "DAY"), "2021-10-11");
    EXPECT_EQ(FieldString(table, rec, "OK"), "true");
    rec = Record(table, 2);
    EXPECT_EQ(FieldString(table, rec, "QTY"), "-4");
    // 1000.50 prints as 1000.5 through the stream's default float format.
    EXPECT_EQ(FieldString(table, rec, "PRICE"), "1000.5");
    // Rewrite record 2 through the codec.
    double price = 19.99;
    int32_t qty = 123456;  // fills the field
    TDateTime day = EncodeDate(2024, 2, 29);
    table.SetFieldData(0, ftString, "Gizmo", rec.data(), false);
    // ftInteger takes an int32_t, ftFloat a double and ftDate a TDateTime, so each buffer is
    // declared with that type.
    table.SetFieldData(1, ftInteger, &qty, rec.data(), false);
    table.SetFieldData(2, ftFloat, &price, rec.data(), false);
    table.SetFieldData(3, ftDate, &day, rec.data(), false);
    // Written as record 2, which dbfread lists at index 1.
    table.WriteRecord(2, rec.data());
  }
  std::string out;
  ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c \"import dbfread,sys; "
                             "r=list(dbfread.DBF(sys.argv[1]))[1]; "
                             "print(r['NAME'], r['QTY'], r['PRICE'], r['DAY'])\" " +
                                 test::ShellQuote(path),
                             &out),
            0);
  EXPECT_EQ(out, "Gizmo 123456 19.99 2024-02-29\n");
}

// A table written by shapelib reads back here; a record written here reads
// back in shapelib's dump.
TEST(DbaseFilePeers, ShapelibRoundTrip) {
  if (test::RunCommand("command -v dbfcreate >/dev/null && command -v dbfdump >/dev/null") != 0)
    GTEST_SKIP() << "shapelib tools not installed";
  TempDir dir;
  const std::string path = (dir / "shp.dbf").string();
  const std::string q = test::ShellQuote(path);
  // NAME is 12 characters, COUNT 10 digits without decimals and RATIO 12 with 4 decimals; the
  // second row has an empty name.
  ASSERT_EQ(test::RunCommand("dbfcreate " + q + " -s NAME 12 -n COUNT 10 0 -n RATIO 12 4 && "
                             "dbfadd " + q + " Zurich 1234567890 -0.0625 && dbfadd " + q +
                             " '' 0 1e5"),
            0);
  {
    TDbaseFile table;
    ASSERT_EQ(TryOpen(path, table, pfExclusiveOpen), "");
    ASSERT_EQ(table.RecordCount(), 2);
    auto rec = Record(table, 1);
    EXPECT_EQ(FieldString(table, rec, "NAME"), "Zurich");
    EXPECT_EQ(FieldString(table, rec, "COUNT"), "1234567890");
    EXPECT_EQ(FieldString(table, rec, "RATIO"), "-0.0625");
    rec = Record(table, 2);
    // The empty name is expected to decode as null rather than as an empty string.
    EXPECT_EQ(FieldString(table, rec, "NAME"), "<null>");
    EXPECT_EQ(FieldString(table, rec, "RATIO"), "100000");
    int64_t count = -98765;
    double ratio = 3.14159265;
    table.SetFieldData(0, ftString, "Bern", rec.data(), false);
    // ftLargeint takes an int64_t.
    table.SetFieldData(1, ftLargeint, &count, rec.data(), false);
    table.SetFieldData(2, ftFloat, &ratio, rec.data(), false);
    table.WriteRecord(2, rec.data());
  }
  std::string out;
  ASSERT_EQ(test::RunCommand("dbfdump " + q, &out), 0);
  // RATIO keeps 4 decimals, so 3.14159265 is stored as 3.1416.
  EXPECT_NE(out.find("Bern             -98765       3.1416"), std::string::npos) << out;
}

}  // namespace
}  // namespace quire
