// The report's collections: its dataset list (Datasets), its variables
// (Variables) and its styles (Styles).  In a template each is a child
// element of the report with one "item" element per entry (see
// WriteCollectionElement in report/xml_serializer.h).
//
// Not thread-safe.
#pragma once

#include <string>

#include "platform/variant.h"
#include "report/rpt_dataset.h"
#include "report/rpt_graphics.h"
#include "report/xml_component.h"

namespace quire {

// One dataset a report may use: a reference to the dataset and its user
// name (kept when the reference cannot be resolved).
class TRptReportDataSet : public TRptCollectionItem {
  QUIRE_PERSISTENT(TRptReportDataSet)

public:
  TRptReportDataSet() = default;
  TRptDataSet* DataSet() const { return FDataSet.Get(); }
  // Also sets DataSetName to the dataset's UserName.
  void SetDataSet(TRptDataSet* Value);
  const std::string& DataSetName() const { return FDataSetName; }
  void SetDataSetName(const std::string& Value) { FDataSetName = Value; }

private:
  TRptDataSetRef FDataSet;
  std::string FDataSetName;
};

// A report variable: a name and an expression (or a category heading when
// the name starts with a space).  Its inherited name is its name.
class TRptVariable : public TRptCollectionItem {
  QUIRE_PERSISTENT(TRptVariable)

public:
  TRptVariable() = default;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TVariant Value() const { return FValue; }
  void SetValue(const TVariant& Value) { FValue = Value; }
  std::string InheritedName() const override;

private:
  std::string FName;
  TVariant FValue;
};

// A named set of appearance values that views may take over.
class TRptStyleItem : public TRptCollectionItem {
  QUIRE_PERSISTENT(TRptStyleItem)

public:
  TRptStyleItem() = default;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TRptFont* Font() { return &FFont; }
  TRptFrame* Frame() { return &FFrame; }

private:
  std::string FName;
  TColor FColor = clNone;
  TRptFont FFont;
  TRptFrame FFrame;
};

}  // namespace quire
