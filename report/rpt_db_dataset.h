// TRptDBDataset: the report dataset bridge over any TDataSet.
//
// The bridge exposes the fields of its DataSet's current record by name to
// a report, and navigates the dataset for a report run:
//
//   Initialize   opens the dataset when it is closed (remembering that it
//                did) and, with RangeBegin rbCurrent, remembers the current
//                record as the start of the range
//   First        goes to the first record (rbFirst) or back to the
//                remembered one (rbCurrent)
//   Next, Prior  move one record
//   Eof          behind the last record; with RangeEnd reCurrent after the
//                record that was current at Initialize, with reCount after
//                RangeEndCount records
//   Finalize     closes the dataset when Initialize opened it and
//                CloseDataSource is set; a dataset that was open already is
//                left open
//
// Field types: text fields are fftString, memo fields fftMemo, numbers
// fftNumeric, dates and times fftDateTime, logical fields fftBoolean.
//
// The DataSet is not owned and has no way to tell the bridge it is going
// away: whoever frees it first clears the bridge's DataSet (SetDataSet
// (nullptr)).  Every operation except the setters raises Exception "No
// dataset is assigned to <UserName>" without a DataSet.  Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset.h"
#include "report/rpt_dataset.h"

namespace quire {

// Options of the bridge (a set).
enum TRptDBDatasetOption : uint8_t { dsoStringAsDisplayText };
const TEnumInfo& DBDatasetOptionInfo();

class TRptDBDataset : public TRptDataSet {
  QUIRE_PERSISTENT(TRptDBDataset)

public:
  explicit TRptDBDataset(TComponent* AOwner = nullptr);
  ~TRptDBDataset() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  // Currency and BCD values as currency rather than floats.
  bool BCDToCurrency() const { return FBCDToCurrency; }
  void SetBCDToCurrency(bool Value) { FBCDToCurrency = Value; }
  uint32_t DataSetOptions() const { return FDataSetOptions; }
  void SetDataSetOptions(uint32_t Value) { FDataSetOptions = Value & 1; }

  void Initialize() override;
  void Finalize() override;
  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() const override;
  bool Bof() const override;
  int RecordCount() const override;

  std::vector<std::string> FieldNames() const override;
  TRptFieldType FieldType(const std::string& FieldName) const override;
  TVariant Value(const std::string& FieldName) const override;
  // A table dataset whose text fields do not transliterate hands out its
  // own code page's bytes; otherwise the system's ANSI code page.
  int TextCodePage() const override;
  std::string DisplayText(const std::string& FieldName) const override;

  // Whether the last Initialize opened the dataset.
  bool OpenedByBridge() const { return FOpenedByBridge; }

private:
  TDataSet& CheckDataSet() const;
  TField& Field(const std::string& FieldName) const;

  TDataSet* FDataSet = nullptr;
  bool FBCDToCurrency = false;
  uint32_t FDataSetOptions = 0;
  bool FOpenedByBridge = false;
  bool FRunning = false;
  TBookmark FStartBookmark;
  TBookmark FEndBookmark;
  bool FPastEnd = false;
};

}  // namespace quire
