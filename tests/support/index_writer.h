// A test-only writer of index files and their tables: B-trees built bottom
// up from keys in the order given, with pages as full as asked, so tests
// get deep trees, duplicates across pages and damaged variants on demand.
// Not the engine's writer (which does not exist yet); nothing here checks
// what it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quire::test {

struct TestIndexEntry {
  std::vector<uint8_t> Key;  // stored form, key length bytes
  uint32_t RecNo = 0;
};

struct TestIndexTag {
  std::string Name;
  std::string Expression;
  std::string ForExpression;     // dBase IV multi-tag only
  char KeyType = 'C';
  int KeyLen = 0;
  uint8_t Flags = 0x10;          // 0x08 descending, 0x40 unique, 0x20 distinct
  int MaxEntries = 0;            // 0: as many as fit
  int Fill = 0;                  // entries per page written (0: MaxEntries, inner pages one less)
  bool LargeInnerKeys = false;   // inner keys taken from the next child's first key
  std::vector<TestIndexEntry> Entries;  // in index order
};

// Single-index file; KeyForm 0 text, 1 little-endian doubles, 0x0100
// big-endian doubles.
void WriteTestNdx(const std::filesystem::path& Path, const TestIndexTag& Tag, uint16_t KeyForm);

// Multi-tag file: Version 2 (dBase IV layout) or 3 (dBase 7 layout).
void WriteTestMdx(const std::filesystem::path& Path, int Version, const std::vector<TestIndexTag>& Tags,
                  uint8_t LanguageId = 0);

// A dBase III table (version 3, or 4 for level 4 with language id) with
// one field K of Type ("C", "N" with 0 decimals, "D") and Size; Values are
// the field texts as stored (right-aligned numbers, YYYYMMDD dates).
void WriteTestTable(const std::filesystem::path& Path, char Type, int Size,
                    const std::vector<std::string>& Values, bool MdxFlag = false, uint8_t LanguageId = 0);

// Keys in stored form.
std::vector<uint8_t> TextKey(const std::string& Text, int KeyLen);
std::vector<uint8_t> DoubleKey(double Value);

}  // namespace quire::test
