/*
 * Implements the master link. It keeps the master-field expression compiled in a parser of its
 * own, reports master changes to the detail through OnMasterChange and OnMasterDisable, and
 * extracts the expression's value from the master's current record buffer. ActiveChanged compiles
 * again each time the link becomes active or the layout changes, and both of its paths end in
 * Notify, so the detail looks at its range again after each change.
 */
#include "engine/dataset/dbf_master_link.h"

#include <cstring>

#include "engine/dataset/dbf_table.h"
#include "platform/exceptions.h"

namespace quire {

TDbaseMasterLink::TDbaseMasterLink(TDbaseTable* ADataSet)
    : FDetailDataSet(ADataSet), FParser(std::make_unique<TDbaseParser>(nullptr)) {}

TDbaseMasterLink::~TDbaseMasterLink() {
  // Detached here, while this object is still whole: the base would detach
  // after the parser is gone.
  OnMasterChange = nullptr;
  OnMasterDisable = nullptr;
  SetDataSource(nullptr);
}

TDataSet* TDbaseMasterLink::DetailDataSet() const { return FDetailDataSet; }

// dynamic_cast gives null when the linked dataset is not a TDbaseTable.
TDbaseTable* TDbaseMasterLink::Master() const { return dynamic_cast<TDbaseTable*>(DataSet()); }

void TDbaseMasterLink::SetFieldNames(const std::string& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

// A closed detail hears nothing; an active link signals a change, and an inactive one signals a
// disable.
void TDbaseMasterLink::Notify() {
  if (!FDetailDataSet || !FDetailDataSet->Active()) return;
  if (Active()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TDbaseMasterLink::SettleKeyTranslation() {
  TDbaseTable* master = Master();
  // The detail's table file, not its active state: the first range is
  // applied while the detail is still opening.
  if (!master || !master->DbfFile() || !FDetailDataSet || !FDetailDataSet->DbfFile()) return;
  // Example: a master and a detail in different code pages set KeyTranslation true, and the same
  // page sets it false; when a table is missing, the flag stays unchanged.
  FKeyTranslation = master->CodePage() != FDetailDataSet->CodePage();
}

void TDbaseMasterLink::ActiveChanged() {
  if (Active() && !FFieldNames.empty()) {
    // Cleared before compiling, so a throw from the parser leaves it false and Notify sees an
    // invalid expression.
    FValidExpression = false;
    TDbaseTable* master = Master();
    try {
      if (!master) throw Exception("Invalid class typecast");
      FParser->ClearExpressions();
      FParser->SetDbfFile(master->DbfFile());
      FParser->ParseExpression(FFieldNames);
    } catch (...) {
      // A detail of an expression that does not compile shows nothing.
      try {
        // Notify's own error is swallowed, so the parser's error is the one rethrown.
        Notify();
      } catch (...) {
      }
      throw;
    }
    SettleKeyTranslation();
    FValidExpression = true;
  } else {
    FParser->ClearExpressions();
    FParser->SetDbfFile(nullptr);
    FValidExpression = false;
  }
  Notify();
}

void TDbaseMasterLink::RecordChanged(TField*) {
  // While the master's state is dsSetKey its buffer holds key values rather than a record, so
  // there is nothing to follow.
  if (!DataSource() || DataSource()->State() == dsSetKey) return;
  if (FDetailDataSet && FDetailDataSet->Active() && OnMasterChange) OnMasterChange();
}

void TDbaseMasterLink::CheckBrowseMode() {
  if (FDetailDataSet && FDetailDataSet->Active()) FDetailDataSet->CheckBrowseMode();
}

bool TDbaseMasterLink::FieldsVal(const uint8_t*& Value, TExpressionType& Type, int& Length, bool& IsNull) {
  TDbaseTable* master = Master();
  if (!FValidExpression || !Active() || !master || !master->DbfFile()) return false;
  const uint8_t* image = master->GetCurrentBuffer();
  if (!image) return false;
  IsNull = false;
  Value = FParser->ExtractFromBuffer(image, master->PhysicalRecNo(), IsNull);
  Type = FParser->ResultType();
  Length = FParser->ResultLen();
  // A text of unknown length is measured with strnlen, bounded by the parser's result buffer size.
  if (Type == etString && Length < 0)
    Length = static_cast<int>(strnlen(reinterpret_cast<const char*>(Value), static_cast<size_t>(FParser->ResultBufferSize())));
  return Value != nullptr;
}

}  // namespace quire
