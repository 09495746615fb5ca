/*
 * Keeps the ordered list of field definitions that a dataset's fields are created and bound from,
 * with names looked up without regard to case. Every setter on a definition and every change to
 * the list calls Changed, which forwards to the dataset's FieldDefsChanged only while FUpdateCount
 * is zero. Assign and Update bracket their bulk work with BeginUpdate and EndUpdate.
 */
#include "platform/field_defs.h"

#include <cctype>

#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

// Compares bytes after toupper, so ASCII case is ignored. The unsigned char cast keeps bytes above
// 127 valid arguments for toupper.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// --- TFieldDef --------------------------------------------------------------

TFieldDef::TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size, bool required)
    : FOwner(owner), FName(std::move(name)), FDataType(dataType), FSize(size < 0 ? 0 : size) {
  // Required is stored only as the faRequired bit of FAttributes.
  if (required) FAttributes |= faRequired;
}

void TFieldDef::SetName(const std::string& value) {
  FName = value;
  Changed();
}

void TFieldDef::SetDataType(TFieldType value) {
  FDataType = value;
  Changed();
}

void TFieldDef::SetSize(int value) {
  FSize = value < 0 ? 0 : value;
  Changed();
}

void TFieldDef::SetPrecision(int value) {
  FPrecision = value;
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  FAttributes = value;
  Changed();
}

void TFieldDef::SetRequired(bool value) {
  // Goes through SetAttributes, so exactly one Changed is sent.
  SetAttributes(value ? (FAttributes | faRequired) : (FAttributes & ~faRequired));
}

// The number is found by scanning the owner, so it is one-based and shifts when an earlier
// definition is deleted. It is 0 when there is no owner or the definition is not in its owner's
// list.
int TFieldDef::FieldNo() const {
  if (!FOwner) return 0;
  for (int i = 0; i < FOwner->Count(); ++i)
    if (&(*FOwner)[i] == this) return i + 1;
  return 0;
}

void TFieldDef::Changed() {
  if (FOwner) FOwner->Changed();
}

// --- TFieldDefs -------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* dataSet) : FDataSet(dataSet) {}

TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw EDatabaseError(Format("List index out of bounds (%d)", {index}));
  return *FItems[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  // Names that differ only in case count as duplicates, because IndexOf uses SameName.
  if (IndexOf(name) >= 0) throw EDatabaseError(Format("Duplicate field name '%s'", {name}));
  FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required));
  Changed();
  return *FItems.back();
}

TFieldDef& TFieldDefs::AddFieldDef() {
  // Adds a nameless ftUnknown definition without the duplicate check that Add makes, and SetName
  // makes none either.
  FItems.push_back(std::make_unique<TFieldDef>(this, std::string(), ftUnknown, 0, false));
  Changed();
  return *FItems.back();
}

void TFieldDefs::Delete(int index) {
  (void)(*this)[index];  // range check
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TFieldDefs::Clear() {
  // Clearing an empty list sends no change notice.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Without this check, assigning a list to itself would clear the source before copying it.
  if (&source == this) return;
  BeginUpdate();
  try {
    FItems.clear();
    for (int i = 0; i < source.Count(); ++i) {
      const TFieldDef& s = source[i];
      // Passes false for required because the FAttributes copied below already holds faRequired
      // when it is set.
      auto d = std::make_unique<TFieldDef>(this, s.Name(), s.DataType(), s.Size(), false);
      d->FPrecision = s.Precision();
      d->FAttributes = s.Attributes();
      FItems.push_back(std::move(d));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  Changed();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameName(FItems[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

TFieldDef& TFieldDefs::FieldDefByName(const std::string& name) const {
  TFieldDef* d = Find(name);
  if (!d) throw EDatabaseError(Format("Field '%s' not found", {name}));
  return *d;
}

void TFieldDefs::Update() {
  // Once FUpdated is set, later calls return at once. Update sends no Changed of its own after the
  // bracket.
  if (FUpdated || !FDataSet) return;
  BeginUpdate();
  try {
    FDataSet->InitializeFieldDefs();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  FUpdated = true;
}

void TFieldDefs::EndUpdate() {
  // Extra EndUpdate calls are ignored, so the count never goes below zero.
  if (FUpdateCount > 0) --FUpdateCount;
}

void TFieldDefs::Changed() {
  if (FUpdateCount == 0 && FDataSet) FDataSet->FieldDefsChanged();
}

}  // namespace quire
