/*
 * Checks the shared dBase helpers one function at a time: level and version mapping, the exception
 * class tree, message formatting, path resolution, millisecond timestamps, byte order, free file
 * names, byte search and process-wide settings. Each TEST stands alone. Only
 * NextFreeFileNameSkipsTakenNames writes to disk, inside its own temporary directory.
 * ResolveDirectory's expectations depend on the process's current directory.
 */
#include "engine/table/dbf_common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/format.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Levels and versions map both ways. Level 25 is the FoxPro level, so the valid levels are not a
// contiguous range.
TEST(DbfCommon, TableLevelsMapOntoVersions) {
  const struct { int level; TXBaseVersion version; } cases[] = {
      {3, xBaseIII}, {4, xBaseIV}, {5, xBaseV}, {7, xBaseVII}, {25, xFoxPro}};
  for (const auto& c : cases) {
    EXPECT_TRUE(IsValidTableLevel(c.level));
    EXPECT_EQ(TableLevelToVersion(c.level), c.version);
    EXPECT_EQ(VersionToTableLevel(c.version), c.level);
  }
  // The neighbours of each valid level, plus zero and a negative, must all be rejected and map to
  // xUnknown.
  for (int bad : {0, 1, 2, 6, 8, 24, 26, 30, -3}) {
    EXPECT_FALSE(IsValidTableLevel(bad)) << bad;
    EXPECT_EQ(TableLevelToVersion(bad), xUnknown);
  }
  // xClipper has no table level, so the reverse mapping gives 0 for it.
  EXPECT_EQ(VersionToTableLevel(xClipper), 0);
  EXPECT_LT(xBaseIII, xBaseIV);
  // Enum order matters: FoxPro sorts below dBase 7, so an ordered comparison against xBaseVII
  // counts FoxPro as lower.
  EXPECT_LT(xFoxPro, xBaseVII);
}

// Write, index and invalid-index errors are all EDbaseError, and EDbaseError is an EDatabaseError.
// EPagedFile is only an Exception.
TEST(DbfCommon, ExceptionHierarchy) {
  EXPECT_THROW(throw EDbaseWriteError(STRING_WRITE_ERROR), EDbaseError);
  EXPECT_THROW(throw EDbaseIndexError(STRING_INVALID_MDX_FILE), EDbaseError);
  EXPECT_THROW(throw EDbaseErrorInvalidIndex("x"), EDbaseError);
  EXPECT_THROW(throw EDbaseError("x"), EDatabaseError);
  EXPECT_THROW(throw EPagedFile(STRING_READ_ERROR), Exception);
  // The EDatabaseError handler comes first, so the flag would be set if EPagedFile were ever
  // derived from it.
  bool caughtAsDatabaseError = false;
  try {
    throw EPagedFile("x");
  } catch (const EDatabaseError&) {
    caughtAsDatabaseError = true;
  } catch (const Exception&) {
  }
  EXPECT_FALSE(caughtAsDatabaseError);
}

// Messages are compared byte for byte, including the CRLF line breaks and the spelling. Format
// fills the placeholders in order, and the field type 26 comes out as hex "1A".
TEST(DbfCommon, MessagesFormatByteExact) {
  EXPECT_EQ(Format(STRING_FILE_NOT_FOUND, {"/x/test.dbf"}), "Open: file not found: \"/x/test.dbf\".");
  EXPECT_EQ(std::string(STRING_READ_ERROR), "Error while reading occured.");
  EXPECT_EQ(Format(STRING_KEY_VIOLATION, {"NAME", 12, "ABC"}),
            "Key violation. (Key already present in file).\r\nIndex: NAME\r\nRecord=12 Key='ABC'.");
  EXPECT_EQ(Format(STRING_FIELD_TYPE_NOT_SUPPORTED, {"F1", 26}),
            "Cannot create field \"F1\", field type 1A not supported by DBF.");
  // 4096 is one past the limit of 4095 named in the message itself.
  EXPECT_EQ(Format(STRING_INVALID_FIELD_COUNT, {4096}), "Invalid field count: 4096 (must be between 1 and 4095).");
  EXPECT_EQ(Format(STRING_INDEX_EXPRESSION_TOO_LONG, {"NAME+NAME", 120}),
            "Index result for \"NAME+NAME\" too long, >100 characters (120).");
}

TEST(DbfCommon, VersionText) { EXPECT_EQ(VersionText(), "Quire 1.0"); }

// Absolute means a drive letter plus colon (even without a backslash), a leading double backslash,
// or a leading slash. A single leading backslash or a digit before the colon is not absolute.
TEST(DbfCommon, IsAbsolutePath) {
  const struct { const char* path; bool absolute; } cases[] = {
      {"C:data", true},  {"c:\\data\\t.dbf", true}, {"\\\\server\\share", true}, {"/usr/data", true},
      {"/", true},       {"\\data", false},         {"data.dbf", false},          {"C", false},
      {"", false},       {"1:x", false},            {"./x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

// The result always ends in a separator. A relative directory is joined onto the base with "." and
// ".." collapsed; an empty base falls back to the current directory. A drive path keeps
// backslashes and gets a trailing backslash.
TEST(DbfCommon, ResolveDirectory) {
  std::string cwd = fs::current_path().string();
  // The current path comes back without a trailing slash except at the root, so one is added to
  // match ResolveDirectory's output.
  if (cwd.back() != '/') cwd += '/';
  EXPECT_EQ(ResolveDirectory("", ""), "");
  EXPECT_EQ(ResolveDirectory("/base", "/abs/dir"), "/abs/dir/");
  EXPECT_EQ(ResolveDirectory("/base", "/abs/dir/"), "/abs/dir/");
  EXPECT_EQ(ResolveDirectory("/base", "sub"), "/base/sub/");
  EXPECT_EQ(ResolveDirectory("/base/", "sub/../other/./x"), "/base/other/x/");
  EXPECT_EQ(ResolveDirectory("/base", ""), "/base/");
  EXPECT_EQ(ResolveDirectory("", "rel"), cwd + "rel/");
  EXPECT_EQ(ResolveDirectory("/base", "C:\\data"), "C:\\data\\");
}

// Unlike ResolveDirectory, an empty base leaves the name as given instead of prefixing the current
// directory, and no trailing separator is added.
TEST(DbfCommon, ResolveFileName) {
  EXPECT_EQ(ResolveFileName("/base", "test.dbf"), "/base/test.dbf");
  EXPECT_EQ(ResolveFileName("/base", "sub/test.dbf"), "/base/sub/test.dbf");
  EXPECT_EQ(ResolveFileName("/base", "/abs/test.dbf"), "/abs/test.dbf");
  EXPECT_EQ(ResolveFileName("", "test.dbf"), "test.dbf");
}

TEST(DbfCommon, MsecStampRoundTripsToTheMillisecond) {
  for (TDateTime t : {EncodeDate(2024, 2, 29) + EncodeTime(12, 34, 56, 789), EncodeDate(1, 1, 1),
                      EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999), TDateTime(0),
                      EncodeDate(1850, 6, 1) + EncodeTime(6, 0, 0, 1)}) {
    double stamp = DateTimeToMsecStamp(t);
    TDateTime back = MsecStampToDateTime(stamp);
    EXPECT_EQ(DateTimeToMsecStamp(back), stamp);
    // The round trip stays within half a millisecond, and the stamp of the result equals the
    // original stamp exactly.
    EXPECT_NEAR(back, t, 0.5 / MSecsPerDay);
  }
  // TDateTime 0 does not give a zero stamp; it gives 693594 days times 86400000 ms.
  EXPECT_EQ(DateTimeToMsecStamp(0), 693594.0 * 86400000.0);
  // Ties go to even.
  double base = DateTimeToMsecStamp(EncodeDate(2000, 1, 1));
  // Half milliseconds round to even: +2.5 comes back as +2 and +3.5 as +4.
  EXPECT_EQ(DateTimeToMsecStamp(MsecStampToDateTime(base + 2.5)), base + 2);
  EXPECT_EQ(DateTimeToMsecStamp(MsecStampToDateTime(base + 3.5)), base + 4);
}

TEST(DbfCommon, DamagedMsecStampsGiveZero) {
  // NaN, infinities, negatives, zero and out-of-range stamps all decode to 0 instead of throwing.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), -5.0, 0.0, 1e300, 3652060.0 * 86400000.0})
    EXPECT_EQ(MsecStampToDateTime(bad), 0) << bad;
}

TEST(DbfCommon, ByteOrder) {
  // The expected values assume a little-endian host: the little-endian helpers return their input
  // and the big-endian ones swap bytes.
  EXPECT_EQ(ToBigEndian16(0x1234), 0x3412);
  EXPECT_EQ(ToBigEndian32(0x12345678u), 0x78563412u);
  EXPECT_EQ(ToBigEndian64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(ToLittleEndian16(0x1234), 0x1234);
  EXPECT_EQ(ToLittleEndian32(0x12345678u), 0x12345678u);
  EXPECT_EQ(ToLittleEndian64(0x0102030405060708ull), 0x0102030405060708ull);
}

TEST(DbfCommon, NextFreeFileNameSkipsTakenNames) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "table_1.dbf", {});
  int counter = 0;
  // The counter starts at 0 and is advanced past each taken name. table_1 exists, so the result is
  // table_2 with counter 2, and the suffix goes before the extension.
  std::string name = NextFreeFileName((dir / "table.dbf").string(), counter);
  EXPECT_EQ(name, (dir / "table_2.dbf").string());
  EXPECT_EQ(counter, 2);
  // No extension; a dot in a directory name is not an extension.
  fs::create_directory(dir / "d.x");
  counter = 0;
  // The dot lies in the directory name, not the file name, so "_1" is appended to the end of the
  // name.
  EXPECT_EQ(NextFreeFileName((dir / "d.x" / "name").string(), counter), (dir / "d.x" / "name_1").string());
}

TEST(DbfCommon, FindByte) {
  const uint8_t data[] = {1, 2, 3, 2};
  // FindByte takes the pointer, the byte and the length, and returns the first match. A length of
  // 2 stops before the 3 at index 2; a zero length or a null pointer gives nullptr.
  EXPECT_EQ(FindByte(data, 2, 4), data + 1);
  EXPECT_EQ(FindByte(data, 3, 2), nullptr);
  EXPECT_EQ(FindByte(data, 9, 4), nullptr);
  EXPECT_EQ(FindByte(data, 1, 0), nullptr);
  EXPECT_EQ(FindByte(static_cast<const void*>(nullptr), 1, 5), nullptr);
}

TEST(DbfCommon, ProcessSettings) {
  // Process-wide defaults: a century window of 50 and '.' as the decimal separator.
  EXPECT_EQ(CenturyWindow(), 50);
  EXPECT_EQ(DecimalSeparatorChar(), '.');
}

}  // namespace
}  // namespace quire
