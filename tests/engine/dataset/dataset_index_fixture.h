// Tables with indexes for the dataset's index tests: a table made through
// the dataset (records appended before any index exists), then index files
// written by the test writer with the keys the engine's own key builder
// makes of each record, in the tag's order (equal keys by record number).
// Until the engine writes indexes itself this is how an indexed table is
// made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "engine/index/index_file.h"
#include "platform/byte_order.h"
#include "support/index_writer.h"
#include "support/test_support.h"

namespace quire::test {

struct FieldDecl {
  const char* Name;
  char Type;
  int Size;
  int Decimals = 0;
};

// Creates Path at Level with language driver LangId and appends Rows
// (values by field position; an empty variant leaves the field blank);
// then flags deleted the records (1-based) in Deleted.
inline void MakeTable(const std::filesystem::path& Path, int Level, uint8_t LangId,
                      const std::vector<FieldDecl>& Fields, const std::vector<std::vector<TVariant>>& Rows,
                      const std::vector<int>& Deleted = {}) {
  {
    TDbaseFieldDefs defs;
    defs.SetDbfVersion(TableLevelToVersion(Level));
    for (const FieldDecl& f : Fields) {
      TDbaseFieldDef* d = defs.AddFieldDef();
      d->SetFieldName(f.Name);
      d->SetNativeFieldType(f.Type);
      if (f.Type != 'D' && f.Type != 'I' && f.Type != '+') d->SetSize(f.Size);
      if (f.Decimals) d->SetPrecision(f.Decimals);
    }
    TDbaseTable maker;
    maker.SetTableName(Path.string());
    maker.SetTableLevel(Level);
    maker.SetLanguageID(LangId);
    maker.CreateTableEx(&defs);
  }
  TDbaseTable t;
  t.SetTableName(Path.string());
  t.SetExclusive(true);
  t.Open();
  for (const auto& row : Rows) {
    t.Append();
    for (size_t i = 0; i < row.size(); ++i)
      if (!row[i].IsEmpty()) t.Fields()[static_cast<int>(i)].SetValue(row[i]);
    t.Post();
  }
  for (int recNo : Deleted) {
    t.SetPhysicalRecNo(recNo);
    t.Delete();
  }
  t.Close();
}

struct TagDecl {
  std::string Name;
  std::string Expression;
  char KeyType;  // 'C', 'N', 'D', 'I'
  int KeyLen;    // C: the text's length; N: 12; D: 8; I: 4
  bool Descending = false;
  std::string For;  // dBase IV layout only
  int Fill = 3;     // entries per page: small, so that equal keys span pages
};

namespace detail {

inline std::vector<TestIndexTag> EmptyTags(const std::vector<TagDecl>& Decls) {
  std::vector<TestIndexTag> tags;
  for (const TagDecl& s : Decls) {
    TestIndexTag t{s.Name, s.Expression, s.For, s.KeyType, s.KeyLen, uint8_t(0x10 | (s.Descending ? 0x08 : 0)),
                   0, s.Fill, false, {}};
    tags.push_back(t);
  }
  return tags;
}

// Every record's key in the tag's order; records outside a FOR condition
// are left out.
inline void FillEntries(const std::filesystem::path& Table, const std::filesystem::path& IndexPath,
                        std::vector<TestIndexTag>& Tags) {
  TDbaseFile table;
  table.SetFileName(Table.string());
  table.SetMode(pfReadOnly);
  table.Open();
  TIndexFile index(&table);
  index.SetFileName(IndexPath.string());
  index.Open();
  ASSERT_FALSE(index.ForceClose());
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
  for (size_t t = 0; t < Tags.size(); ++t) {
    index.SelectIndex(static_cast<int>(t));
    std::vector<TestIndexEntry> entries;
    for (int32_t r = 1; r <= table.RecordCount(); ++r) {
      table.ReadRecord(r, record.data());
      if (!index.RecordInTag(record.data(), r)) continue;
      const uint8_t* k = index.ExtractKeyFromBuffer(record.data(), r);
      entries.push_back({std::vector<uint8_t>(k, k + index.KeyLen()), static_cast<uint32_t>(r)});
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const TestIndexEntry& a, const TestIndexEntry& b) {
      return index.CompareKeys(a.Key.data(), b.Key.data()) < 0;
    });
    Tags[t].Entries = std::move(entries);
  }
}

}  // namespace detail

// The production index of Table (Version 2: dBase IV layout, 3: dBase 7),
// the header's index flag set.
inline void MakeProductionIndex(const std::filesystem::path& Table, const std::vector<TagDecl>& Decls,
                                int Version = 2) {
  std::vector<uint8_t> bytes = ReadFileBytes(Table);
  const uint8_t lang = bytes[29];
  bytes[28] = 1;
  WriteFileBytes(Table, bytes);
  std::filesystem::path mdx = Table;
  mdx.replace_extension(".mdx");
  std::vector<TestIndexTag> tags = detail::EmptyTags(Decls);
  WriteTestMdx(mdx, Version, tags, lang);
  detail::FillEntries(Table, mdx, tags);
  WriteTestMdx(mdx, Version, tags, lang);
}

// A single-index file (text keys, or doubles for "N").
inline void MakeNdx(const std::filesystem::path& Table, const std::filesystem::path& Ndx, const TagDecl& Decl) {
  std::vector<TestIndexTag> tags = detail::EmptyTags({Decl});
  const uint16_t form = Decl.KeyType == 'C' ? 0 : 1;
  WriteTestNdx(Ndx, tags[0], form);
  detail::FillEntries(Table, Ndx, tags);
  WriteTestNdx(Ndx, tags[0], form);
}

// The physical record numbers the dataset shows, in its order.
inline std::vector<int> Walk(TDbaseTable& T) {
  std::vector<int> out;
  for (T.First(); !T.Eof(); T.Next()) out.push_back(T.PhysicalRecNo());
  return out;
}

}  // namespace quire::test
