#include "engine/dataset/dbf_index_defs.h"

#include "engine/dataset/dbf_table.h"
#include "platform/class_registry.h"
#include "platform/format.h"

namespace quire {

std::string IndexDefKey(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  std::string out = Text.substr(b, e - b);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

std::string Trimmed(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  return Text.substr(b, e - b);
}

void BuildingMissing(TDbaseFile& Table, const TDbaseIndexRequest& Request) {
  throw EDbaseError(Format(STRING_INDEX_BUILD_MISSING, {Request.TagName, Request.FileName}));
  (void)Table;
}

}  // namespace

TDbaseIndexHook DbaseCreateIndex = &BuildingMissing;
TDbaseIndexHook DbaseDeleteIndex = &BuildingMissing;
TDbaseIndexHook DbaseRegenerateIndexes = &BuildingMissing;
TDbaseIndexHook DbaseRepageIndex = &BuildingMissing;
TDbaseIndexHook DbaseCompactIndex = &BuildingMissing;

const TEnumInfo& IndexOptionInfo() {
  static const TEnumInfo info{"TIndexOption",
                              {"ixPrimary", "ixUnique", "ixDescending", "ixCaseInsensitive", "ixExpression",
                               "ixNonMaintained"}};
  return info;
}

// --- TDbaseIndexDef -----------------------------------------------------------------

const TClassInfo& TDbaseIndexDef::StaticClassInfo() {
  using T = TDbaseIndexDef;
  static const TClassInfo info = TClassBuilder<T, TCollectionItem>("TDbaseIndexDef")
                                     .String("IndexFile", &T::IndexFile, &T::SetIndexFile)
                                     .String("SortField", &T::SortField, &T::SetSortField)
                                     .Set("Options", IndexOptionInfo(), &T::Options, &T::SetOptions)
                                     .Build();
  return info;
}

void TDbaseIndexDef::SetIndexFile(const std::string& Value) { FIndexName = IndexDefKey(Value); }

void TDbaseIndexDef::SetSortField(const std::string& Value) { FExpression = Trimmed(Value); }

void TDbaseIndexDef::Assign(const TDbaseIndexDef& Source) {
  FIndexName = Source.FIndexName;
  FExpression = Source.FExpression;
  FOptions = Source.FOptions;
}

// --- TDbaseIndexDefs ----------------------------------------------------------------

const TClassInfo& TDbaseIndexDefs::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TDbaseIndexDefs, TCollection>("TDbaseIndexDefs").Build();
  return info;
}

TDbaseIndexDefs::TDbaseIndexDefs(TDbaseTable* AOwner)
    : TCollection(TDbaseIndexDef::StaticClassInfo()), FOwner(AOwner) {}

TDbaseIndexDef* TDbaseIndexDefs::Add() { return static_cast<TDbaseIndexDef*>(TCollection::Add()); }

TDbaseIndexDef* TDbaseIndexDefs::Items(int N) const { return static_cast<TDbaseIndexDef*>(TCollection::Items(N)); }

TDbaseIndexDef* TDbaseIndexDefs::GetIndexByName(const std::string& Name) const {
  const std::string key = IndexDefKey(Name);
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() == key) return Items(i);
  return nullptr;
}

TDbaseIndexDef* TDbaseIndexDefs::GetIndexByField(const std::string& Name) const {
  const std::string key = IndexDefKey(Name);
  if (key.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i)
    if (IndexDefKey(Items(i)->Expression()) == key) return Items(i);
  return nullptr;
}

void TDbaseIndexDefs::Remove(TDbaseIndexDef* Def) {
  const int at = IndexOf(Def);
  if (at >= 0) Delete(at);
}

void TDbaseIndexDefs::RemoveTemporary() {
  for (int i = Count() - 1; i >= 0; --i)
    if (Items(i)->Temporary()) Delete(i);
}

void TDbaseIndexDefs::Update() {
  if (FOwner) FOwner->UpdateIndexDefs();
}

}  // namespace quire
