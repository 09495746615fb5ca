/*
 * Implements the weak dataset handle and the shared parts of the base dataset. Each dataset owns a
 * shared pointer to itself, and handles keep only a weak pointer to it. The destructor drops that
 * pointer, so every handle's Get returns null afterwards. The file also registers the persistent
 * properties and enum names, scans field names for a match, and raises the common field-not-found
 * error.
 */
#include "report/rpt_names.h"
#include "report/rpt_dataset.h"

#include "platform/code_page.h"

#include "platform/class_registry.h"

namespace quire {

TRptDataSet* TRptDataSetRef::Get() const {
  // Locking gives null once the dataset has released its token; otherwise it gives the pointer
  // stored at construction.
  std::shared_ptr<TRptDataSet*> p = FTarget.lock();
  return p ? *p : nullptr;
}

void TRptDataSetRef::Set(TRptDataSet* Value) {
  // Sharing the dataset's token instead of holding a raw pointer is what lets the handle see the
  // dataset's destruction.
  if (Value == nullptr) FTarget.reset();
  else FTarget = Value->AliveToken();
}

const TClassInfo& TRptDialogComponent::StaticClassInfo() {
  using T = TRptDialogComponent;
  static const TClassInfo info = TClassBuilder<T, TRptComponent>("TRptDialogComponent")
                                     .Float("Left", &T::Left, &T::SetLeft)
                                     .Float("Top", &T::Top, &T::SetTop)
                                     .Abstract()
                                     .Build();
  return info;
}

const TEnumInfo& FieldTypeInfo() {
  // Names are listed in the same order as the enumerators declared in the header, so both must
  // change together.
  static const TEnumInfo info{"TRptFieldType",
                              {"fftNumeric", "fftString", "fftBoolean", "fftDateTime", "fftMemo", "fftOther"}};
  return info;
}

const TEnumInfo& RangeBeginInfo() {
  static const TEnumInfo info{"TRptRangeBegin", {"rbFirst", "rbCurrent"}};
  return info;
}

const TEnumInfo& RangeEndInfo() {
  static const TEnumInfo info{"TRptRangeEnd", {"reLast", "reCurrent", "reCount"}};
  return info;
}

const TClassInfo& TRptDataSet::StaticClassInfo() {
  using T = TRptDataSet;
  // The defaults given here match the member initializers: both flags true, rbFirst, reLast and a
  // count of 0.
  static const TClassInfo info =
      TClassBuilder<T, TRptDialogComponent>("TRptDataSet")
          .Boolean("CloseDataSource", &T::CloseDataSource, &T::SetCloseDataSource, true)
          .Boolean("Enabled", &T::Enabled, &T::SetEnabled, true)
          .Enum("RangeBegin", RangeBeginInfo(), &T::RangeBegin, &T::SetRangeBegin, rbFirst)
          .Enum("RangeEnd", RangeEndInfo(), &T::RangeEnd, &T::SetRangeEnd, reLast)
          .Integer("RangeEndCount", &T::RangeEndCount, &T::SetRangeEndCount, 0)
          .String("UserName", &T::UserName, &T::SetUserName)
          .Abstract()
          .Build();
  return info;
}

TRptDataSet::TRptDataSet(TComponent* AOwner)
    : TRptDialogComponent(AOwner), FAlive(std::make_shared<TRptDataSet*>(this)) {}

TRptDataSet::~TRptDataSet() {
  // Handles read null from now on.
  FAlive.reset();
}

bool TRptDataSet::HasField(const std::string& FieldName) const {
  // FieldNames is returned by value and scanned once; an empty list gives false.
  for (const std::string& n : FieldNames())
    if (RptSameText(n, FieldName)) return true;
  return false;
}

void TRptDataSet::FieldNotFound(const std::string& FieldName) const {
  throw Exception("Field '" + FieldName + "' not found in dataset '" + FUserName + "'");
}

int TRptDataSet::TextCodePage() const { return AnsiCodePage(); }

}  // namespace quire
