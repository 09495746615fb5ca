// Editing through the table dataset: memo values and their blob streams
// under edits, cancels and repainting links, recalling records, filters
// that fail, calculated values, code-page translation of edited text, and
// misuse.

#include "engine/dataset/dbf_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lang/dbase_globals.h"
#include "engine/table/dbf_file.h"
#include "platform/byte_order.h"
#include "platform/data_link.h"
#include "support/test_support.h"
#include "support/expect_error.h"

namespace quire::test {
namespace {


// A dBase III table with one C(len) field NAME and NUM N(5); rows of
// (name, num text); a name starting with "*" marks the row deleted.
void WriteSmallTable(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& rows,
                     uint8_t languageId = 0, int nameLength = 10) {
  const int recordSize = 1 + nameLength + 5;
  const int headerSize = 32 + 2 * 32 + 1;
  std::vector<uint8_t> out(static_cast<size_t>(headerSize), 0);
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  StoreLE32(&out[4], static_cast<uint32_t>(rows.size()));
  StoreLE16(&out[8], static_cast<uint16_t>(headerSize));
  StoreLE16(&out[10], static_cast<uint16_t>(recordSize));
  out[29] = languageId;
  std::memcpy(&out[32], "NAME", 4);
  out[32 + 11] = 'C';
  out[32 + 16] = static_cast<uint8_t>(nameLength);
  std::memcpy(&out[64], "NUM", 3);
  out[64 + 11] = 'N';
  out[64 + 16] = 5;
  out[static_cast<size_t>(headerSize - 1)] = 0x0D;
  for (const auto& [nameIn, num] : rows) {
    std::string name = nameIn;
    std::string rec(static_cast<size_t>(recordSize), ' ');
    if (!name.empty() && name[0] == '*') {
      rec[0] = '*';
      name = name.substr(1);
    }
    rec.replace(1, name.size(), name);
    rec.replace(static_cast<size_t>(1 + nameLength + 5) - num.size(), num.size(), num);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  out.push_back(0x1A);
  WriteFileBytes(path, out);
}

class DbfTableEditTest : public ::testing::Test {
protected:
  TempDir dir;
  TDbaseTable table;

  void Point(TDbaseTable& t, const std::string& name = "t.dbf") {
    t.SetFilePath(dir.Path().string());
    t.SetTableName(name);
  }
  // A dBase IV table NAME C(10), NOTES M with one record per memo value
  // ("" leaves the memo empty).
  void MakeMemoTable(const std::vector<std::string>& memos) {
    TDbaseTable maker;
    Point(maker);
    maker.SetTableLevel(4);
    maker.FieldDefs().Add("NAME", ftString, 10);
    maker.FieldDefs().Add("NOTES", ftMemo);
    maker.CreateTable();
    maker.Open();
    int n = 0;
    for (const std::string& m : memos) {
      maker.Append();
      maker.FieldByName("NAME").SetAsString("R" + std::to_string(++n));
      if (!m.empty()) maker.FieldByName("NOTES").SetAsString(m);
      maker.Post();
    }
    maker.Close();
    Point(table);
  }
  std::vector<std::string> Memos(TDbaseTable& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("NOTES").AsString());
    return out;
  }
  int32_t Block(TDbaseTable& t) {
    int32_t b = 0;
    int column = t.FieldByName("NOTES").FieldNo() - 1;
    return t.DbfFile()->GetFieldData(column, ftInteger, t.GetCurrentBuffer(), &b, true) ? b : 0;
  }
  static std::string ReadAll(TStream& s) {
    std::string out(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    if (!out.empty()) s.ReadBuffer(out.data(), s.Size());
    return out;
  }
};

// Asking a pending value for its size or contents (reading streams) does
// not decide where it ends: the value is cut where its writer left it.
TEST_F(DbfTableEditTest, ReadingAPendingMemoDoesNotShortenIt) {
  MakeMemoTable({"first value", "second"});
  table.Open();
  TField& notes = table.FieldByName("NOTES");

  table.Edit();
  notes.SetAsString("assigned text");
  EXPECT_EQ(notes.AsString(), "assigned text");
  EXPECT_EQ(table.CreateBlobStream(&notes, bmRead)->Size(), 13);  // a size asked for last
  table.Post();
  EXPECT_EQ(notes.AsString(), "assigned text");

  // A read-write stream held open while others read: the value ends where
  // the writer stops, whoever reads in between.
  table.Next();
  table.Edit();
  {
    std::unique_ptr<TStream> w = table.CreateBlobStream(&notes, bmReadWrite);
    EXPECT_EQ(ReadAll(*w), "second");
    w->SetPosition(0);
    w->WriteBuffer("2nd value!", 10);
    EXPECT_EQ(notes.AsString(), "2nd value!");
    w->WriteBuffer(" more", 5);
    EXPECT_EQ(ReadAll(*table.CreateBlobStream(&notes, bmRead)), "2nd value! more");
    EXPECT_EQ(table.CreateBlobStream(&notes, bmRead)->Size(), 15);
  }
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(Memos(table), (std::vector<std::string>{"assigned text", "2nd value! more"}));
}

// A link showing several rows reads the other records' memo values while
// one record has an unposted memo change: each row shows its own value,
// and the post stores the edited record's value in blocks of its own.
TEST_F(DbfTableEditTest, RepaintingOtherRowsKeepsThePendingMemo) {
  MakeMemoTable({"one", "two", "three"});
  TDataSource src;
  TDataLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  src.SetDataSet(&table);
  table.Open();
  table.First();
  table.Edit();
  table.FieldByName("NOTES").SetAsString("mine");
  auto rows = [&] {
    std::vector<std::string> v;
    int active = link.ActiveRecord();
    for (int r = 0; r < link.RecordCount(); ++r) {
      link.SetActiveRecord(r);
      v.push_back(table.FieldByName("NOTES").AsString());
    }
    link.SetActiveRecord(active);
    return v;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"mine", "two", "three"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"mine", "two", "three"}));
  table.Post();
  int32_t first = Block(table);
  table.Next();
  EXPECT_NE(Block(table), first);
  table.Close();
  table.Open();
  EXPECT_EQ(Memos(table), (std::vector<std::string>{"mine", "two", "three"}));
}

TEST_F(DbfTableEditTest, EmptyTableHandsOutAnEmptyMemo) {
  MakeMemoTable({});
  table.Open();
  ASSERT_TRUE(table.IsEmpty());
  TField& notes = table.FieldByName("NOTES");
  EXPECT_EQ(table.CreateBlobStream(&notes, bmRead)->Size(), 0);
  EXPECT_EQ(notes.AsString(), "");
  EXPECT_TRUE(notes.IsNull());
  EXPECT_DB_ERROR_TEXT(table.CreateBlobStream(&notes, bmWrite), "Dataset not in edit or insert mode");
}

// Large values in chunks, a value cut short, and a cancelled change: the
// memo file stays readable and the posted values stay.
TEST_F(DbfTableEditTest, LargeTruncatedAndCancelledMemoValues) {
  MakeMemoTable({"small", "other"});
  table.Open();
  TField& notes = table.FieldByName("NOTES");
  std::string big(3 * 1024 * 1024 + 77, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 511) % 26);

  table.Edit();
  {
    std::unique_ptr<TStream> w = table.CreateBlobStream(&notes, bmWrite);
    for (size_t at = 0; at < big.size(); at += 65536)
      w->WriteBuffer(big.data() + at, static_cast<int64_t>(std::min<size_t>(65536, big.size() - at)));
  }
  table.Post();

  TDbaseTable reader;  // another dataset reads it back in small chunks
  Point(reader);
  reader.SetReadOnly(true);
  reader.Open();
  {
    std::unique_ptr<TStream> r = reader.CreateBlobStream(&reader.FieldByName("NOTES"), bmRead);
    ASSERT_EQ(r->Size(), static_cast<int64_t>(big.size()));
    std::string back;
    char chunk[1000];
    for (int64_t n; (n = r->Read(chunk, sizeof chunk)) > 0;) back.append(chunk, static_cast<size_t>(n));
    EXPECT_TRUE(back == big);
  }
  reader.Close();

  // Cut: a read-write stream left at position 100.
  table.Edit();
  {
    std::unique_ptr<TStream> w = table.CreateBlobStream(&notes, bmReadWrite);
    w->Seek(100, soBeginning);
  }
  table.Post();
  EXPECT_EQ(notes.AsString(), big.substr(0, 100));

  // Cancelled: nothing reaches the files, the posted value stays.
  const auto dbtSize = std::filesystem::file_size(dir / "t.dbt");
  table.Edit();
  notes.SetAsString(std::string(5000, 'x'));
  table.Cancel();
  EXPECT_EQ(notes.AsString(), big.substr(0, 100));
  table.Edit();
  {
    std::unique_ptr<TStream> w = table.CreateBlobStream(&notes, bmReadWrite);
    w->WriteBuffer("overwritten in place", 20);
  }
  table.Cancel();
  EXPECT_EQ(notes.AsString(), big.substr(0, 100));
  table.Close();
  EXPECT_EQ(std::filesystem::file_size(dir / "t.dbt"), dbtSize);
  table.Open();
  EXPECT_EQ(Memos(table), (std::vector<std::string>{big.substr(0, 100), "other"}));
}

// Undelete writes the record as it was when the edit locked it, with the
// flag cleared: changes of the edit wait for Post, and Cancel drops them.
TEST_F(DbfTableEditTest, UndeleteWritesOnlyTheFlag) {
  WriteSmallTable(dir / "t.dbf", {{"alpha", "1"}, {"*beta", "2"}, {"gamma", "3"}});
  Point(table);
  table.SetShowDeleted(true);
  table.Open();
  table.SetRecNo(2);
  ASSERT_TRUE(table.IsDeleted());
  table.Edit();
  table.FieldByName("NAME").SetAsString("changed");
  table.Undelete();
  EXPECT_EQ(table.State(), dsEdit);
  EXPECT_FALSE(table.IsDeleted());
  {
    // The flag is on disk at once...
    TDbaseTable other;
    Point(other);
    other.SetReadOnly(true);
    other.Open();
    std::vector<std::string> names;
    for (other.First(); !other.Eof(); other.Next()) names.push_back(other.FieldByName("NAME").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  }
  table.Cancel();

  // ...and Cancel takes it back: the record is as it was when locked.
  TDbaseTable other;
  Point(other);
  other.SetReadOnly(true);
  other.Open();
  std::vector<std::string> names;
  for (other.First(); !other.Eof(); other.Next()) names.push_back(other.FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "gamma"}));
  other.Close();
  table.SetRecNo(2);
  EXPECT_TRUE(table.IsDeleted());

  // Undelete and post: both the flag and the change.
  table.SetRecNo(1);
  table.Delete();
  table.SetRecNo(1);
  table.Edit();
  table.FieldByName("NAME").SetAsString("back");
  table.Undelete();
  table.Post();
  other.Open();
  EXPECT_EQ(other.FieldByName("NAME").AsString(), "back");
  EXPECT_EQ(other.ExactRecordCount(), 2);  // beta stayed deleted
}

// An Undelete while a new record is being inserted concerns that record
// only: the record under the cursor (not locked by this edit) is left alone.
TEST_F(DbfTableEditTest, UndeleteDuringAnInsertTouchesNoStoredRecord) {
  WriteSmallTable(dir / "t.dbf", {{"alpha", "1"}, {"beta", "2"}});
  const auto before = ReadFileBytes(dir / "t.dbf");
  Point(table);
  table.SetShowDeleted(true);
  table.Open();
  table.SetRecNo(2);
  table.Insert();
  table.FieldByName("NAME").SetAsString("new");
  table.GetCurrentBuffer()[0] = '*';  // a new record flagged deleted
  table.Undelete();
  EXPECT_EQ(table.State(), dsInsert);
  EXPECT_EQ(table.GetCurrentBuffer()[0], ' ');
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), before);
  table.Cancel();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), before);
  // Another opener can lock every stored record: nothing was left locked.
  TDbaseTable other;
  Point(other);
  other.Open();
  for (other.First(); !other.Eof(); other.Next()) {
    other.Edit();
    other.Cancel();
  }
}

// A memo file that lost its tail: records still point into the lost blocks,
// and a new value must not be put there (the other record would show it).
TEST_F(DbfTableEditTest, NewMemoNeverLandsInATruncatedMemoFilesLostBlocks) {
  MakeMemoTable({"one", "two", std::string(2000, 'c')});
  const auto dbt = dir / "t.dbt";
  const auto size = std::filesystem::file_size(dbt);
  std::filesystem::resize_file(dbt, size - 1500);  // record 3's value loses its end
  table.Open();
  table.First();
  table.Edit();
  table.FieldByName("NOTES").SetAsString(std::string(700, 'n'));  // more blocks: appended
  table.Post();
  table.Close();
  table.Open();
  const auto memos = Memos(table);
  ASSERT_EQ(memos.size(), 3u);
  EXPECT_EQ(memos[0], std::string(700, 'n'));
  EXPECT_EQ(memos[1], "two");
  EXPECT_EQ(memos[2].find('n'), std::string::npos) << "record 3 shows record 1's value";
}

// A filter that raises (a division by an empty field) leaves the dataset
// browsing, with its cursor where it was; switching the filter off walks
// every record again.
TEST_F(DbfTableEditTest, FailingFilterRestoresTheState) {
  WriteSmallTable(dir / "t.dbf", {{"b", ""}, {"a", "5"}, {"c", "2"}});
  Point(table);
  table.Open();
  table.SetFilter("10 / NUM > 1");
  EXPECT_ANY_THROW(table.SetFiltered(true));
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_ANY_THROW(table.ExactRecordCount());
  EXPECT_EQ(table.State(), dsBrowse);
  table.SetFiltered(false);
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  table.SetFilter("NUM > 3");
  table.SetFiltered(true);
  EXPECT_EQ(table.ExactRecordCount(), 1);
}

// A calculated or lookup value stored while editing belongs to the edited
// record's buffer.
TEST_F(DbfTableEditTest, CalculatedValueGoesToTheBufferOfTheState) {
  WriteSmallTable(dir / "t.dbf", {{"a", "5"}, {"b", "6"}});
  Point(table);
  for (const char* name : {"NAME", "NUM"}) {
    auto f = CreateFieldOfType(name[1] == 'A' ? ftString : ftInteger, name[1] == 'A' ? 10 : 0);
    f->SetFieldName(name);
    table.Fields().Add(std::move(f));
  }
  auto calc = CreateFieldOfType(ftInteger, 0);
  calc->SetFieldName("TWICE");
  calc->SetFieldKind(fkCalculated);
  table.Fields().Add(std::move(calc));
  table.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("TWICE").SetAsInteger(d.FieldByName("NUM").AsInteger() * 2);
  };
  table.Open();
  TField& twice = table.FieldByName("TWICE");
  EXPECT_EQ(twice.AsInteger(), 10);
  table.Edit();
  int32_t value = 77;
  table.SetFieldData(&twice, &value);
  EXPECT_EQ(twice.AsInteger(), 77);
  table.FieldByName("NUM").SetAsInteger(8);  // recalculated for this record
  EXPECT_EQ(twice.AsInteger(), 16);
  table.Cancel();
  table.Next();
  EXPECT_EQ(twice.AsInteger(), 12);
}

// Tables in OEM code pages read as the system's ANSI text and are written
// back in their own code page; one whose code page cannot be converted
// opens read-only unless the language warning decides otherwise.
TEST_F(DbfTableEditTest, EditedTextIsWrittenInTheTableCodePage) {
  struct Case {
    uint8_t languageId;
    int codePage;
  } cases[] = {{0x01, 437}, {0x02, 850}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    // 0x81 is u-umlaut and 0x82 e-acute in both; 1252 has them at 0xFC, 0xE9.
    WriteSmallTable(dir / "oem.dbf", {{"\x81" "ber", "1"}}, c.languageId);
    TDbaseTable t;
    Point(t, "oem.dbf");
    t.Open();
    EXPECT_EQ(t.CodePage(), c.codePage);
    EXPECT_TRUE(t.CanModify());
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "\xFC" "ber");
    t.Edit();
    t.FieldByName("NAME").SetAsString("caf\xE9 \xFC");
    t.Post();
    t.Close();
    std::vector<uint8_t> bytes = ReadFileBytes(dir / "oem.dbf");
    std::string image(bytes.begin() + 97, bytes.begin() + 97 + 16);
    EXPECT_EQ(image.substr(1, 6), "caf\x82 \x81");
  }

  // A language id whose code page is not available here.
  WriteSmallTable(dir / "odd.dbf", {{"x", "1"}}, 0x01);
  TDbaseTable t;
  Point(t, "odd.dbf");
  t.Open();
  int available = t.CodePage();
  t.Close();
  ASSERT_EQ(available, 437);
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "odd.dbf");
  // A driver id that names no code page is read in the default open code
  // page; make that one no converter exists for.
  bytes[29] = 0x06;
  WriteFileBytes(dir / "odd.dbf", bytes);
  const int savedDefault = EngineGlobals().DefaultOpenCodePage();
  EngineGlobals().SetDefaultOpenCodePage(9999);
  struct Restore {
    int cp;
    ~Restore() { EngineGlobals().SetDefaultOpenCodePage(cp); }
  } restore{savedDefault};
  int warnings = 0;
  t.OnLanguageWarning = [&](TDbaseTable&, TDbaseLanguageAction& action) {
    ++warnings;
    EXPECT_EQ(action, laReadOnly);
  };
  t.Open();
  ASSERT_EQ(t.TranslationMode(), tmNoneAvailable);
  EXPECT_EQ(warnings, 1);
  EXPECT_FALSE(t.CanModify());
  EXPECT_DB_ERROR_TEXT(t.Edit(), "Cannot modify a read-only dataset");
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "x");
  t.Close();
  t.OnLanguageWarning = [](TDbaseTable&, TDbaseLanguageAction& action) { action = laForceOEM; };
  t.Open();
  EXPECT_TRUE(t.CanModify());
  EXPECT_EQ(t.CodePage(), 437);
}

// Two datasets of this process on one shared table: one edits a record,
// the other is refused that record but edits another; each sees the
// other's posted value after a refresh.
TEST_F(DbfTableEditTest, TwoDatasetsShareOneTable) {
  WriteSmallTable(dir / "t.dbf", {{"one", "1"}, {"two", "2"}, {"three", "3"}});
  TDbaseTable a, b;
  Point(a);
  Point(b);
  a.Open();
  b.Open();
  a.Edit();
  a.FieldByName("NAME").SetAsString("a's");
  EXPECT_DB_ERROR_TEXT(b.Edit(), "Record locked.");
  EXPECT_EQ(b.State(), dsBrowse);
  b.Next();
  b.Edit();
  b.FieldByName("NAME").SetAsString("b's");
  b.Post();
  a.Post();
  a.Refresh();
  a.Next();
  EXPECT_EQ(a.FieldByName("NAME").AsString(), "b's");
  b.Refresh();
  b.First();
  EXPECT_EQ(b.FieldByName("NAME").AsString(), "a's");
  b.Edit();  // the lock was released by the post
  b.Cancel();
}

// A table created with a language id records it (and so its code page).
TEST_F(DbfTableEditTest, CreatedTableKeepsItsLanguage) {
  Point(table, "oem.dbf");
  table.SetTableLevel(4);
  table.SetLanguageID(0x02);
  table.FieldDefs().Add("NAME", ftString, 10);
  table.CreateTable();
  table.Open();
  EXPECT_EQ(table.LanguageID(), 0x02);
  EXPECT_EQ(table.CodePage(), 850);
  table.Append();
  table.FieldByName("NAME").SetAsString("\xFC");
  table.Post();
  table.Close();
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "oem.dbf");
  EXPECT_EQ(bytes[29], 0x02);
  EXPECT_EQ(bytes.at(bytes.size() - 11), 0x81);  // the record's text, in 850
}

TEST_F(DbfTableEditTest, MisuseRaisesTheFrameworkErrors) {
  WriteSmallTable(dir / "t.dbf", {{"a", "1"}});
  Point(table);
  EXPECT_DB_ERROR_TEXT(table.FieldValue("NAME"), "Field 'NAME' not found");
  table.Open();
  TField& name = table.FieldByName("NAME");
  EXPECT_DB_ERROR_TEXT(table.Post(), "Dataset not in edit or insert mode");
  EXPECT_DB_ERROR_TEXT(name.SetAsString("x"), "Dataset not in edit or insert mode");
  EXPECT_DB_ERROR_TEXT(table.FieldByName("NOPE"), "Field 'NOPE' not found");
  table.Close();
  table.SetReadOnly(true);
  table.Open();
  EXPECT_DB_ERROR_TEXT(table.Edit(), "Cannot modify a read-only dataset");
  EXPECT_DB_ERROR_TEXT(table.Append(), "Cannot modify a read-only dataset");
  EXPECT_DB_ERROR_TEXT(table.Delete(), "Cannot modify a read-only dataset");
  EXPECT_EQ(table.State(), dsBrowse);
  table.Close();
  EXPECT_DB_ERROR_TEXT(table.First(), "Cannot perform this operation on a closed dataset");
  EXPECT_DB_ERROR_TEXT(table.Edit(), "Cannot perform this operation on a closed dataset");
}

}  // namespace
}  // namespace quire::test
