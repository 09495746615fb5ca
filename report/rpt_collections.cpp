/*
 * Registers the persistent properties of the three collection item types with the class registry,
 * so a template can read and write them by name. It also holds the two behaviours beyond plain
 * storage: assigning a dataset also records its name, and an unnamed variable falls back to the
 * base naming rule.
 */
#include "report/rpt_collections.h"

#include "platform/class_registry.h"

namespace quire {

const TClassInfo& TRptReportDataSet::StaticClassInfo() {
  using T = TRptReportDataSet;
  static const TClassInfo info = TClassBuilder<T, TRptCollectionItem>("TRptReportDataSet")
                                     .Object("DataSet", &T::DataSet, &T::SetDataSet)
                                     .String("DataSetName", &T::DataSetName, &T::SetDataSetName)
                                     .Build();
  return info;
}

void TRptReportDataSet::SetDataSet(TRptDataSet* Value) {
  FDataSet.Set(Value);
  // A null value clears the reference but keeps the old DataSetName; a dataset whose UserName is
  // Customers sets DataSetName to Customers.
  if (Value != nullptr) FDataSetName = Value->UserName();
}

const TClassInfo& TRptVariable::StaticClassInfo() {
  using T = TRptVariable;
  static const TClassInfo info = TClassBuilder<T, TRptCollectionItem>("TRptVariable")
                                     .String("Name", &T::Name, &T::SetName)
                                     .Variant("Value", &T::Value, &T::SetValue)
                                     .Build();
  return info;
}

std::string TRptVariable::InheritedName() const {
  // An empty name yields the base item's inherited name instead of an empty string.
  return FName.empty() ? TRptCollectionItem::InheritedName() : FName;
}

const TClassInfo& TRptStyleItem::StaticClassInfo() {
  using T = TRptStyleItem;
  // Font and Frame are registered without a setter, so they are reached only through their
  // getters.
  static const TClassInfo info = TClassBuilder<T, TRptCollectionItem>("TRptStyleItem")
                                     .String("Name", &T::Name, &T::SetName)
                                     .Integer("Color", &T::Color, &T::SetColor, clNone)
                                     .Object("Font", &T::Font, nullptr)
                                     .Object("Frame", &T::Frame, nullptr)
                                     .Build();
  return info;
}

}  // namespace quire
