// Creating tables: every framework field type at every table level either
// gives a table that opens again and reads back the value written, or is
// refused with "Cannot create field ..."; and the language driver chosen for
// a new table (before Open, or through the dataset) is the one it reopens
// with.
#include "engine/table/dbf_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "engine/dataset/dbf_table.h"
#include "engine/lang/language_drivers.h"
#include "platform/code_page_locale.h"
#include "platform/format.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds the exact refusal text for field Name, passing the type's enum value as a number so it
// formats the way FinishCreate's message does.
std::string NotSupported(const std::string& name, TFieldType type) {
  return Format(STRING_FIELD_TYPE_NOT_SUPPORTED, {name, static_cast<int>(type)});
}

std::unique_ptr<TDbaseFile> OpenTable(const fs::path& path, TPagedFileMode mode) {
  auto t = std::make_unique<TDbaseFile>();
  t->SetFileName(path.string());
  t->SetMode(mode);
  t->Open();
  // The lock is updated after Open, as every caller here does before inserting or reading records.
  t->UpdateLock();
  return t;
}

// The value written for a field read back as Type (8-byte buffers hold
// doubles or 64-bit integers; strings are zero-terminated).  False for types
// whose value is not written here (blobs, autoincrement).
bool SampleValue(TFieldType type, uint8_t* buf) {
  // The buffer is cleared to 64 bytes, so callers must pass at least 64. The zero padding makes
  // the later 8-byte comparison valid for 2- and 4-byte values.
  std::memset(buf, 0, 64);
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      // Three bytes are copied so the terminator is included.
      std::memcpy(buf, "AB", 3);
      return true;
    case ftSmallint:
    case ftWord: {
      const int16_t v = 42;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftBoolean: {
      // Booleans are written as a 16-bit 1.
      const int16_t v = 1;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftInteger: {
      const int32_t v = -42;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftLargeint: {
      const int64_t v = 1234567890123LL;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftBCD: {
      const int64_t v = 15000;  // 1.5 in ten-thousandths
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftFloat:
    case ftCurrency: {
      const double v = 1.5;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftDate: {
      const double v = 45000.0;
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    case ftDateTime: {
      const double v = 45000.5;  // noon
      std::memcpy(buf, &v, sizeof v);
      return true;
    }
    default:
      return false;
  }
}

struct LevelCase {
  int level;
  TXBaseVersion version;
};

// dBase IV and V tables look alike on disk: a dBase IV table reopens as V.
TXBaseVersion ReopenedVersion(TXBaseVersion created) {
  return created == xBaseIV ? xBaseV : created;
}
const LevelCase kLevels[] = {
    {3, xBaseIII}, {4, xBaseIV}, {5, xBaseV}, {7, xBaseVII}, {25, xFoxPro}};

// Framework types tried at every level, with the levels that must refuse
// them (the others must create a working table).
struct TypeCase {
  TFieldType type;
  std::set<int> refusedAt;
};
// Every level in kLevels; a type refused at all of them never creates a table.
const std::set<int> kAll = {3, 4, 5, 7, 25};
// Currency and BCD work only at level 25, autoincrement only at level 7. Time, byte and graphic
// types are refused everywhere, and the rest work at every level.
const TypeCase kTypes[] = {
    {ftString, {}},
    {ftFixedChar, {}},
    {ftWideString, {}},
    {ftSmallint, {}},
    {ftWord, {}},
    {ftInteger, {}},
    {ftLargeint, {}},
    {ftBoolean, {}},
    {ftFloat, {}},
    {ftCurrency, {3, 4, 5, 7}},
    {ftBCD, {3, 4, 5, 7}},
    {ftDate, {}},
    {ftDateTime, {}},
    {ftTime, kAll},
    {ftBytes, kAll},
    {ftVarBytes, kAll},
    {ftAutoInc, {3, 4, 5, 25}},
    {ftBlob, {}},
    {ftMemo, {}},
    {ftGraphic, kAll},
    {ftDBaseOle, {}},
};

// Defines ID C(4) and F of Type at Version and creates the table.  Returns
// "" when created, else the message of the refusal.
std::string TryCreate(const fs::path& path, TXBaseVersion version, TFieldType type) {
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(version);
  defs.Add("ID", ftString, 4, false);
  try {
    // Character fields have no default length: give them one.
    const bool text = type == ftString || type == ftFixedChar || type == ftWideString;
    // A size of 0 leaves non-character types at their default size.
    defs.Add("F", type, text ? 10 : 0, false);
  } catch (const EDbaseError& e) {
    return e.what();
  }
  TDbaseFile table;
  table.SetFileName(path.string());
  table.SetMode(pfExclusiveCreate);
  table.SetDbfVersion(version);
  // The file is opened in create mode before FinishCreate writes the header from the definitions.
  table.Open();
  try {
    table.FinishCreate(defs, 0);
  } catch (const EDbaseError& e) {
    return e.what();
  }
  table.Close();
  return "";
}

TEST(DbfCreateTest, EveryFieldTypeAtEveryLevelOpensAgainOrIsRefused) {
  for (const LevelCase& lc : kLevels) {
    for (const TypeCase& tc : kTypes) {
      SCOPED_TRACE("level " + std::to_string(lc.level) + ", type " + std::to_string(int(tc.type)));
      TempDir dir;
      const fs::path path = dir / "t.dbf";
      const std::string refusal = TryCreate(path, lc.version, tc.type);
      // Refused combinations must give exactly the "Cannot create field" message for F, not some
      // other error.
      if (tc.refusedAt.count(lc.level)) {
        EXPECT_EQ(refusal, NotSupported("F", tc.type));
        continue;
      }
      ASSERT_EQ(refusal, "");

      // It opens again, with both fields.
      std::unique_ptr<TDbaseFile> t;
      ASSERT_NO_THROW(t = OpenTable(path, pfExclusiveOpen));
      // A dBase IV table reopens as V (see ReopenedVersion), so the expected version is adjusted.
      ASSERT_EQ(t->DbfVersion(), ReopenedVersion(lc.version));
      ASSERT_EQ(t->FieldDefs().Count(), 2);
      const TDbaseFieldDef* f = t->FieldDefs().Items(1);
      EXPECT_EQ(f->FieldName(), "F");
      const TFieldType readType = f->FieldType();
      // For blob-like types the check ends at the definition. A FoxPro ftBlob may reopen as a
      // non-blob type, which is also accepted.
      if (tc.type == ftBlob || tc.type == ftMemo || tc.type == ftDBaseOle) {
        EXPECT_TRUE(f->IsBlob() || (lc.version == xFoxPro && tc.type == ftBlob));
        continue;
      }

      // A record written through the reopened table reads back.
      uint8_t value[64];
      // The sample is chosen by the type the reopened field reports, which can differ from the
      // type it was created with.
      const bool hasSample = SampleValue(readType, value);
      // Autoincrement has no sample value; Insert supplies its value.
      ASSERT_TRUE(hasSample || readType == ftAutoInc) << "read back as type " << int(readType);
      std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
      t->InitRecord(rec.data());
      t->SetFieldData(0, ftString, "R1", rec.data(), false);
      if (hasSample) t->SetFieldData(1, readType, value, rec.data(), false);
      // Insert returns the new record number, 1 for the first record.
      ASSERT_EQ(t->Insert(rec.data()), 1);
      t->Close();

      t = OpenTable(path, pfReadOnly);
      ASSERT_EQ(t->RecordCount(), 1);
      ASSERT_EQ(t->ReadRecord(1, rec.data()), t->RecordSize());
      uint8_t back[64] = {};
      // A true result means the field is not null.
      EXPECT_TRUE(t->GetFieldData(1, readType, rec.data(), back, false));
      if (readType == ftAutoInc) {
        int32_t n = 0;
        std::memcpy(&n, back, sizeof n);
        // The first autoincrement value handed out is 1.
        EXPECT_EQ(n, 1);
      } else if (readType == ftString || readType == ftFixedChar || readType == ftWideString) {
        EXPECT_STREQ(reinterpret_cast<char*>(back), "AB");
      } else {
        // Eight bytes cover doubles and 64-bit integers. Shorter values compare equal because both
        // buffers are zero beyond them.
        EXPECT_EQ(std::memcmp(back, value, 8), 0);
      }
    }
  }
}

// The refusal follows the table's version (dBase IV), not the version the definitions were made
// for (dBase 7).
TEST(DbfCreateTest, AutoIncBelowDbase7IsRefusedEvenWhenDefinedForDbase7) {
  // Definitions made for dBase 7 and handed to a dBase IV table.
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(xBaseVII);
  defs.Add("COUNTER", ftAutoInc, 0, false);
  TempDir dir;
  TDbaseFile table;
  table.SetFileName((dir / "t.dbf").string());
  table.SetMode(pfExclusiveCreate);
  table.SetDbfVersion(xBaseIV);
  table.Open();
  try {
    table.FinishCreate(defs, 0);
    FAIL() << "created";
  } catch (const EDbaseError& e) {
    EXPECT_EQ(std::string(e.what()), NotSupported("COUNTER", ftAutoInc));
  }
  table.Close();
  // Nothing but an empty file was written.
  EXPECT_EQ(fs::file_size(dir / "t.dbf"), 0u);
}

// Each test gets its own temporary directory. Point sets the directory and the table name
// separately, so the dataset joins them.
class DbfCreateDatasetTest : public ::testing::Test {
protected:
  TempDir dir;
  void Point(TDbaseTable& t, const std::string& name) {
    t.SetFilePath(dir.Path().string());
    t.SetTableName(name);
  }
};

// Only level 7 accepts ftAutoInc. Through the dataset, a refused CreateTable leaves no file,
// unlike the empty file TDbaseFile leaves. After a reopen, the first record's ID is 1.
TEST_F(DbfCreateDatasetTest, AutoIncFollowsTheTableLevel) {
  for (int level : {3, 4, 5, 7, 25}) {
    SCOPED_TRACE(level);
    const std::string name = "auto" + std::to_string(level) + ".dbf";
    TDbaseTable table;
    Point(table, name);
    table.SetTableLevel(level);
    table.FieldDefs().Add("NAME", ftString, 10);
    table.FieldDefs().Add("ID", ftAutoInc);
    if (level != 7) {
      try {
        table.CreateTable();
        ADD_FAILURE() << "created";
      } catch (const EDbaseError& e) {
        EXPECT_EQ(std::string(e.what()), NotSupported("ID", ftAutoInc));
      }
      EXPECT_FALSE(fs::exists(dir / name));
      continue;
    }
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("NAME").SetAsString("A");
    table.Post();
    table.Close();
    table.Open();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
    table.Close();
  }
}

// ---- language of a new table

struct LanguageCase {
  int level;
  TXBaseVersion version;
  int codePage;
};

uint8_t LangIdFor(int codePage, TXBaseVersion version) {
  // The language id depends on the user's default locale and on whether the table is FoxPro, so
  // the test computes it instead of hard-coding it.
  return LanguageIdForCodePage(codePage, UserDefaultLocaleId(), version == xFoxPro);
}

TEST(DbfCreateTest, LanguageSetBeforeOpenIsTheOneTheTableReopensWith) {
  for (const LevelCase& lc : kLevels) {
    for (int codePage : {437, 850, 1252}) {
      SCOPED_TRACE("level " + std::to_string(lc.level) + ", code page " + std::to_string(codePage));
      const uint8_t langId = LangIdFor(codePage, lc.version);
      // Each code page must have a nonzero id that maps back to the same code page, or the checks
      // below would prove nothing.
      ASSERT_NE(langId, 0);
      ASSERT_EQ(LanguageCodePage(langId), codePage);
      TempDir dir;
      const fs::path path = dir / "t.dbf";
      {
        TDbaseFile table;
        table.SetFileName(path.string());
        table.SetMode(pfExclusiveCreate);
        table.SetDbfVersion(lc.version);
        table.SetFileLangId(langId);  // before Open
        table.Open();
        TDbaseFieldDefs defs;
        defs.SetDbfVersion(lc.version);
        defs.Add("NAME", ftString, 10, false);
        table.FinishCreate(defs, 0);
        // dBase III has no language byte, so the file code page is 0 and the table uses the
        // engine's default open code page.
        if (lc.version == xBaseIII) {
          // No language byte: the new table already works as it will reopen.
          EXPECT_EQ(table.FileCodePage(), 0);
          EXPECT_EQ(table.UseCodePage(), EngineGlobals().DefaultOpenCodePage());
        } else {
          EXPECT_EQ(table.UseCodePage(), codePage);
        }
        table.Close();
      }
      std::unique_ptr<TDbaseFile> t = OpenTable(path, pfReadOnly);
      EXPECT_EQ(t->DbfVersion(), ReopenedVersion(lc.version));
      if (lc.version == xBaseIII) {
        EXPECT_EQ(t->LanguageId(), 0);
        EXPECT_EQ(t->FileCodePage(), 0);
        EXPECT_EQ(t->UseCodePage(), EngineGlobals().DefaultOpenCodePage());
      } else {
        EXPECT_EQ(t->FileCodePage(), codePage);
        EXPECT_EQ(t->UseCodePage(), codePage);
        // At dBase 7 only the code page is compared, not the stored language id.
        if (lc.version != xBaseVII) EXPECT_EQ(t->LanguageId(), langId);
      }
    }
  }
}

TEST(DbfCreateTest, ReopeningAnExistingTableDoesNotKeepACreateLanguage) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  {
    TDbaseFile table;
    table.SetFileName(path.string());
    table.SetMode(pfExclusiveCreate);
    table.SetDbfVersion(xBaseIV);
    table.SetFileLangId(LangIdFor(850, xBaseIV));
    table.Open();
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    defs.Add("NAME", ftString, 10, false);
    table.FinishCreate(defs, 0);
    table.Close();
  }
  TDbaseFile t;
  t.SetFileName(path.string());
  t.SetMode(pfReadOnly);
  // A language set before opening an existing table is ignored: the file's own id (850) wins over
  // 1252.
  t.SetFileLangId(LangIdFor(1252, xBaseIV));  // ignored: the file says 850
  t.Open();
  EXPECT_EQ(t.FileCodePage(), 850);
}

TEST_F(DbfCreateDatasetTest, LanguageIdOfTheDatasetIsTheOneTheTableReopensWith) {
  for (const LevelCase& lc : kLevels) {
    for (int codePage : {437, 850, 1252}) {
      SCOPED_TRACE("level " + std::to_string(lc.level) + ", code page " + std::to_string(codePage));
      const std::string name = "l" + std::to_string(lc.level) + "_" + std::to_string(codePage) + ".dbf";
      TDbaseTable table;
      Point(table, name);
      table.SetTableLevel(lc.level);
      table.SetLanguageID(LangIdFor(codePage, lc.version));
      table.FieldDefs().Add("NAME", ftString, 10);
      table.CreateTable();
      std::unique_ptr<TDbaseFile> t = OpenTable(dir / name, pfReadOnly);
      // SetLanguageID on the dataset reaches the file, except at level 3, which stores no
      // language.
      if (lc.version == xBaseIII)
        EXPECT_EQ(t->FileCodePage(), 0);
      else
        EXPECT_EQ(t->FileCodePage(), codePage);
    }
  }
}

}  // namespace
}  // namespace quire
