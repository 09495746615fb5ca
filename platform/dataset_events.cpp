// TDataSet, second part: field objects, calculated fields, states, data
// events and data-aware controls.  The first part (platform/dataset.cpp)
// holds opening, the buffer window, navigation and editing.

#include <algorithm>

#include "platform/data_link.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

// --- Fields ----------------------------------------------------------------------------------

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    std::unique_ptr<TField> f = CreateFieldOfType(def.DataType(), def.Size());
    if (!f) continue;  // a type without a field class is not presented
    f->FFieldName = def.Name();
    f->FRequired = def.Required();
    f->FReadOnly = (def.Attributes() & faReadonly) != 0;
    f->FVisible = (def.Attributes() & faHiddenCol) == 0;
    f->FDataSet = this;
    // Not through TFields::Add: the dataset counts as open for it already.
    FFields.FItems.push_back(std::move(f));
  }
}

void TDataSet::DestroyFields() { FFields.Clear(); }

void TDataSet::BindFields(bool binding) {
  int calcOffset = 0;
  for (int i = 0; i < FFields.Count(); ++i) {
    TField& f = FFields[i];
    f.FReader = TFieldReader();  // the storage gives readers after binding
    f.FDirectRead = TField::drNone;
    if (!binding) {
      if (f.FieldKind() == fkData) f.FFieldNo = 0;
      continue;
    }
    if (f.FieldKind() == fkData) {
      TFieldDef* def = FFieldDefs.Find(f.FieldName());
      if (!def) throw EDatabaseError(Format("Field '%s' not found", {f.FieldName()}));
      if (def->DataType() != f.DataType() &&
          !(f.DataType() == ftString && def->DataType() == ftFixedChar) &&
          !(f.DataType() == ftFixedChar && def->DataType() == ftString))
        throw EDatabaseError(Format("Type mismatch for field '%s', expecting: %s actual: %s",
                                    {f.DisplayName(), FieldTypeName(f.DataType()), FieldTypeName(def->DataType())}));
      f.FFieldNo = def->FieldNo();
      if (f.IsBlob() || f.DataType() == ftString || f.DataType() == ftFixedChar || f.DataType() == ftBytes ||
          f.DataType() == ftVarBytes)
        f.FSize = def->Size();
    } else {
      f.FFieldNo = -(i + 1);
      f.FOffset = calcOffset;
      calcOffset += 1 + f.DataSize();
    }
    f.ValueBuffer();  // allocate the scratch now, not while reading records
  }
  if (binding) FCalcFieldsSize = calcOffset;
}

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < FFields.Count(); ++i) {
    TField& f = FFields[i];
    if (f.Required() && !f.ReadOnly() && f.FieldKind() == fkData && f.IsNull())
      throw EDatabaseError(Format("Field '%s' must have a value", {f.DisplayName()}));
  }
}

void TDataSet::GetCalcFields(uint8_t* buffer) {
  if (!buffer || (FCalcFieldsSize == 0 && !OnCalcFields)) return;
  TDataSetState saved = SetTempState(dsCalcFields);
  uint8_t* savedBuffer = FCalcBuffer;
  FCalcBuffer = buffer;
  try {
    ClearCalculatedFields(buffer);
    Fire(OnCalcFields);
  } catch (...) {
    FCalcBuffer = savedBuffer;
    RestoreState(saved);
    throw;
  }
  FCalcBuffer = savedBuffer;
  RestoreState(saved);
}

// --- State and events ------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  SyncReaderBuffer();
  FModified = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = FState;
  FState = value;
  SyncReaderBuffer();
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  SyncReaderBuffer();
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  // The events of a scan (check browse mode, scroll) with no data source
  // attached and controls enabled go nowhere: answered here, without
  // setting up the dispatch below.
  if (event != deFieldChange && FDisableCount == 0 && FDataSources.empty()) return;
  DispatchDataEvent(event, info);
}

void TDataSet::DispatchDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      TField* f = reinterpret_cast<TField*>(info);
      if (f && (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc)) FModified = true;
      if (f && FState != dsSetKey && FCalcFieldsSize > 0 && ActiveBuffer()) GetCalcFields(ActiveBuffer());
      if (f && f->OnChange) f->OnChange(*f);
      break;
    }
    default: break;
  }
  if (FDisableCount == 0) {
    if (!FDataSources.empty()) NotifyDataSources(event, info);
    return;
  }
  // Controls are disabled: remember what they must catch up on.
  switch (event) {
    case deUpdateRecord:
    case deCheckBrowseMode: NotifyDataSources(event, info); break;  // pending input still counts
    case deLayoutChange: FPendingLayoutChange = true; break;
    case deUpdateState:
      if (FState == dsInactive) FPendingLayoutChange = true;
      FPendingDataSetChange = true;
      break;
    default: FPendingDataSetChange = true; break;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A handler may detach a source; no copy, so that events allocate nothing.
  size_t i = 0;
  while (i < FDataSources.size()) {
    TDataSource* s = FDataSources[i];
    s->DataEvent(event, info);
    if (i < FDataSources.size() && FDataSources[i] == s) ++i;
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FPendingLayoutChange = FPendingDataSetChange = false;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0) return;
  bool layout = FPendingLayoutChange, changed = FPendingDataSetChange;
  FPendingLayoutChange = FPendingDataSetChange = false;
  if (FDisableState != FState) NotifyDataSources(deUpdateState, 0);
  if (layout)
    NotifyDataSources(deLayoutChange, 0);
  else if (changed && FState != dsInactive)
    NotifyDataSources(deDataSetChange, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* source) const {
  // Follow master links upward; a chain ends at a dataset without a master.
  int guard = 0;
  while (source && guard++ < 1000) {
    TDataSet* ds = source->DataSet();
    if (!ds) return false;
    if (ds == this) return true;
    source = ds->DataSource();
  }
  return source != nullptr;
}

void TDataSet::AddDataSource(TDataSource* source) {
  if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end())
    FDataSources.push_back(source);
  if (FActive) UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
  if (FActive) UpdateBufferCount();
}

}  // namespace quire
