// Report datasets: the objects through which a report reads records.
//
// TRptDialogComponent is a non-visual object of a report (it lives on the
// data page, placed by Left and Top).  TRptDataSet is the abstract bridge a
// report run and the designer talk to: field names, types and values of the
// current record and navigation over a range of records.  TRptDBDataset
// (report/rpt_db_dataset.h) implements it over any TDataSet.
//
// References.  Report objects point at a dataset by a TRptDataSetRef, a weak
// handle: when the dataset is destroyed every handle to it reads null, so a
// report never reaches a freed bridge (bridges usually belong to a form, not
// to the report).
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "report/xml_component.h"

namespace quire {

class TRptDataSet;

// A weak handle to a dataset.
class TRptDataSetRef {
public:
  TRptDataSetRef() = default;
  TRptDataSet* Get() const;
  void Set(TRptDataSet* Value);

private:
  std::weak_ptr<TRptDataSet*> FTarget;
};

class TRptDialogComponent : public TRptComponent {
  QUIRE_PERSISTENT(TRptDialogComponent)

public:
  explicit TRptDialogComponent(TComponent* AOwner = nullptr) : TRptComponent(AOwner) {}
};

// The type of a dataset field as a report sees it.
enum TRptFieldType : uint8_t { fftNumeric, fftString, fftBoolean, fftDateTime, fftMemo, fftOther };
const TEnumInfo& FieldTypeInfo();

// Where a report run starts and ends in the dataset.
enum TRptRangeBegin : uint8_t { rbFirst, rbCurrent };
enum TRptRangeEnd : uint8_t { reLast, reCurrent, reCount };
const TEnumInfo& RangeBeginInfo();
const TEnumInfo& RangeEndInfo();

class TRptDataSet : public TRptDialogComponent {
  QUIRE_PERSISTENT(TRptDataSet)

public:
  explicit TRptDataSet(TComponent* AOwner = nullptr);
  ~TRptDataSet() override;

  // The name reports use for the dataset ([UserName."Field"]).
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& Value) { FUserName = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  // Finalize closes the source when it was opened by Initialize and this
  // is set; otherwise the source stays open after a run.
  bool CloseDataSource() const { return FCloseDataSource; }
  void SetCloseDataSource(bool Value) { FCloseDataSource = Value; }
  TRptRangeBegin RangeBegin() const { return FRangeBegin; }
  void SetRangeBegin(TRptRangeBegin Value) { FRangeBegin = Value; }
  TRptRangeEnd RangeEnd() const { return FRangeEnd; }
  void SetRangeEnd(TRptRangeEnd Value) { FRangeEnd = Value; }
  int32_t RangeEndCount() const { return FRangeEndCount; }
  void SetRangeEndCount(int32_t Value) { FRangeEndCount = Value; }

  // --- A report run -----------------------------------------------------------
  // Initialize prepares the source (opens it when closed); First goes to the
  // start of the range; Next and Prior move; Eof is true behind the end of
  // the range (and for an empty source); RecNo counts from 0 within the
  // range.  Finalize ends the run.
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual bool Eof() const = 0;
  virtual bool Bof() const = 0;
  int RecNo() const { return FRecNo; }
  // Records in the source, or -1 when it cannot tell.
  virtual int RecordCount() const = 0;

  // --- Fields of the current record -------------------------------------------
  virtual std::vector<std::string> FieldNames() const = 0;
  bool HasField(const std::string& FieldName) const;
  // Raises Exception "Field 'X' not found in dataset 'Y'" for unknown names.
  virtual TRptFieldType FieldType(const std::string& FieldName) const = 0;
  virtual TVariant Value(const std::string& FieldName) const = 0;
  // The value as the report prints it (a null value gives "").
  virtual std::string DisplayText(const std::string& FieldName) const = 0;
  // The code page of the text Value and DisplayText give (the system's ANSI
  // code page unless the dataset knows better); the report turns it into
  // UTF-8 only where it leaves for the screen, the printer or a PDF.
  virtual int TextCodePage() const;

  // For weak handles (TRptDataSetRef).
  const std::shared_ptr<TRptDataSet*>& AliveToken() const { return FAlive; }

protected:
  [[noreturn]] void FieldNotFound(const std::string& FieldName) const;
  int FRecNo = 0;

private:
  std::shared_ptr<TRptDataSet*> FAlive;
  std::string FUserName;
  bool FEnabled = true;
  bool FCloseDataSource = true;
  TRptRangeBegin FRangeBegin = rbFirst;
  TRptRangeEnd FRangeEnd = reLast;
  int32_t FRangeEndCount = 0;
};

}  // namespace quire
