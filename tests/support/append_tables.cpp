/*
 * Builds and inspects the small name tables that the append and sharing tests use. CreateNameTable
 * writes an empty table, OpenTable reopens it and refreshes its lock state, and NameImages
 * prepares record images to append. ReadNames reads every record back, together with the header's
 * raw record count and whether an end marker follows the last record.
 */
#include "support/append_tables.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/byte_order.h"
#include "support/test_support.h"

namespace quire::test {

void CreateNameTable(const std::string& Path, TXBaseVersion Version, int NameWidth) {
  TDbaseFile table;
  table.SetFileName(Path);
  table.SetMode(pfExclusiveCreate);
  table.SetDbfVersion(Version);
  table.Open();
  TDbaseFieldDefs defs;
  defs.SetDbfVersion(Version);
  // dBase 7 tables get an autoincrement ID column first, which is why NameColumn returns 1 for
  // them and 0 otherwise.
  if (Version == xBaseVII) {
    TDbaseFieldDef* id = defs.AddFieldDef();
    id->SetFieldName("ID");
    id->SetNativeFieldType('+');
  }
  TDbaseFieldDef* name = defs.AddFieldDef();
  name->SetFieldName("NAME");
  name->SetNativeFieldType('C');
  name->SetSize(NameWidth);
  table.FinishCreate(defs, 0);
  table.Close();
}

std::unique_ptr<TDbaseFile> OpenTable(const std::string& Path, TPagedFileMode Mode, TFileSystem* FileSystem) {
  auto t = std::make_unique<TDbaseFile>();
  if (FileSystem) t->SetFileSystem(*FileSystem);
  t->SetFileName(Path);
  t->SetMode(Mode);
  t->Open();
  t->UpdateLock();
  return t;
}

int NameColumn(const TDbaseFile& Table) { return Table.DbfVersion() == xBaseVII ? 1 : 0; }

std::vector<uint8_t> NameImages(TDbaseFile& Table, const std::vector<std::string>& Names) {
  const size_t size = static_cast<size_t>(Table.RecordSize());
  std::vector<uint8_t> images(size * Names.size());
  for (size_t i = 0; i < Names.size(); ++i) {
    // Each image is set up by InitRecord before the name goes in, so every other field keeps its
    // initial bytes.
    Table.InitRecord(images.data() + i * size);
    Table.SetFieldData(NameColumn(Table), ftString, Names[i].c_str(), images.data() + i * size, false);
  }
  return images;
}

TStoredNames ReadNames(const std::string& Path) {
  auto t = OpenTable(Path, pfReadOnly);
  TStoredNames s;
  std::vector<uint8_t> rec(static_cast<size_t>(t->RecordSize()));
  const int32_t count = t->RecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    EXPECT_EQ(t->ReadRecord(n, rec.data()), t->RecordSize());
    // Holds up to 15 characters plus the terminator, which covers the default NAME width of 12.
    char name[16] = {};
    t->GetFieldData(NameColumn(*t), ftString, rec.data(), name, false);
    s.Names.push_back(name);
    if (t->DbfVersion() == xBaseVII) {
      int32_t id = 0;
      t->GetFieldData(0, ftAutoInc, rec.data(), &id, false);
      s.Ids.push_back(id);
    }
  }
  const auto bytes = ReadFileBytes(Path);
  // The record count is read straight from the file bytes at offset 4, little-endian, apart from
  // what the open table reports.
  s.Header = LoadLE32(&bytes[4]);
  const size_t end = static_cast<size_t>(t->CalcPageOffset(count + 1));
  // EndMark holds only when the file is exactly one byte longer than where record count+1 would
  // start, and that byte is 0x1A.
  s.EndMark = bytes.size() == end + 1 && bytes[end] == 0x1A;
  return s;
}

std::pair<int, int> ParseWriterName(const std::string& Name) {
  int w = -1, q = -1;
  // Only the leading part must match, and trailing text is ignored, so "w3:7x" gives {3, 7}.
  if (std::sscanf(Name.c_str(), "w%d:%d", &w, &q) != 2) return {-1, -1};
  return {w, q};
}

}  // namespace quire::test
