// Field definitions of the dataset framework.
//
// A TFieldDef describes one column a dataset can present: its name, framework
// type, size, precision and attributes.  A dataset builds its TFieldDefs when
// it opens (or when asked for its structure while closed) and creates its
// default field objects from them; persistent field objects are bound to the
// definition of the same name.
//
// FieldNo is the 1-based position of the definition in its collection; the
// storage uses FieldNo - 1 as its column index.
//
// Ownership: TFieldDefs owns its definitions; the dataset owns its TFieldDefs.
// Pointers to definitions stay valid until the collection is cleared or the
// definition deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/field_types.h"

namespace quire {

class TDataSet;
class TFieldDefs;

// Attributes of a field definition (bit set).
enum TFieldAttribute : uint8_t {
  faHiddenCol = 0x01,  // not shown: the field object is created invisible
  faReadonly = 0x02,   // the field object is created read-only
  faRequired = 0x04,   // a value is required when posting
  faLink = 0x08,
  faUnNamed = 0x10,
  faFixed = 0x20,  // fixed-length text
};
using TFieldAttributes = uint8_t;

class TFieldDef {
public:
  TFieldDef(TFieldDefs* Owner, std::string Name, TFieldType DataType, int Size, bool Required);

  TFieldDefs* Collection() const { return FOwner; }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // The name as shown to users (the name itself).
  const std::string& DisplayName() const { return FName; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  // Text length for string types, byte count for bytes, digits for BCD;
  // 0 for types of a fixed size.
  int Size() const { return FSize; }
  void SetSize(int Value);
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  // 1-based position in the collection.
  int FieldNo() const;
  int Index() const { return FieldNo() - 1; }

private:
  friend class TFieldDefs;
  TFieldDefs* FOwner;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  TFieldAttributes FAttributes = 0;

  void Changed();
};

class TFieldDefs {
public:
  // DataSet may be null for a free-standing collection.
  explicit TFieldDefs(TDataSet* DataSet = nullptr);
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const { return FDataSet; }

  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef& operator[](int Index) const;
  TFieldDef& Items(int Index) const { return (*this)[Index]; }

  // Appends a definition.  Raises EDatabaseError "Duplicate field name '%s'"
  // when the name is already defined (names compare case-insensitively).
  TFieldDef& Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  TFieldDef& AddFieldDef();
  void Delete(int Index);
  void Clear();
  // Copies every definition of Source.
  void Assign(const TFieldDefs& Source);

  // -1 when absent; case-insensitive.
  int IndexOf(const std::string& Name) const;
  TFieldDef* Find(const std::string& Name) const;
  // Raises EDatabaseError "Field '%s' not found" when absent.
  TFieldDef& FieldDefByName(const std::string& Name) const;

  // Up to date with the dataset's structure.  Update() asks the dataset to
  // rebuild the definitions when they are out of date.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  void Update();

  // Changes between BeginUpdate and EndUpdate are not reported to the
  // dataset (its FieldDefsChanged hook); other changes are.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

private:
  friend class TFieldDef;
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  int FUpdateCount = 0;

  void Changed();
};

// Case-insensitive comparison of names (ASCII letters).
bool SameName(const std::string& A, const std::string& B);

}  // namespace quire
