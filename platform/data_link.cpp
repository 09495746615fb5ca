/*
 * Carries data events from a dataset through its data sources to their links, and keeps each
 * link's record window in line with the dataset's buffer ring. A source registers with its dataset
 * through AddDataSource/RemoveDataSource and receives events in DataEvent. On deUpdateState it
 * recomputes its own state; otherwise, unless inactive, it forwards the event to every link before
 * raising its callbacks. Each link maps events to its virtual notifications and keeps FFirstRecord
 * so that the dataset's current record stays inside its BufferCount-record window. Sources and
 * links store only raw pointers to each other, so every destructor detaches its side.
 */
#include "platform/data_link.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace quire {

// --- TDataSource ------------------------------------------------------------------

TDataSource::~TDataSource() {
  // Links are cleared directly rather than through RemoveLink, and they get no ActiveChanged or
  // EditingChanged calls here.
  for (TDataLink* l : FLinks) {
    l->FDataSource = nullptr;
    l->FActive = false;
    l->FEditing = false;
  }
  FLinks.clear();
  if (FDataSet) FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  // The check runs before the old dataset is left, so a refused dataset leaves the source
  // unchanged.
  if (value && IsLinkedTo(value)) throw EDatabaseError("Circular datalinks are not allowed");
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = value;
  if (FDataSet) FDataSet->AddDataSource(this);
  UpdateState();
}

// Walks from dataSet up its chain of masters. It returns true when any dataset on that chain is a
// detail of this source's links, and stops at a dataset with no source or at this source.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // A detail dataset following this source must not become this source's
  // dataset, nor one of its masters.
  for (TDataSet* ds = dataSet; ds;) {
    for (TDataSet* detail : FDetails)
      if (detail == ds) return true;
    TDataSource* up = ds->DataSource();
    if (!up || up == this) break;
    ds = up->DataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState s = (FEnabled && FDataSet) ? FDataSet->State() : dsInactive;
  if (s == FState) return;
  bool wasActive = FState != dsInactive;
  FState = s;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
  // OnDataChange fires, with no field, only on the step from inactive to an active state.
  if (!wasActive && s != dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive source drops every event except deUpdateState.
  if (FState == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      // For field and record changes, info carries the changed TField pointer.
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A handler may detach links; no copy, so that events allocate nothing.
  size_t i = 0;
  while (i < FLinks.size()) {
    TDataLink* l = FLinks[i];
    l->DataEvent(event, info);
    // The index advances only when the slot still holds the same link. For links [A,B,C], if A's
    // handler detaches A, then B moves into slot 0 and is notified next.
    if (i < FLinks.size() && FLinks[i] == l) ++i;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  FLinks.push_back(link);
  if (TDataSet* d = link->DetailDataSet()) FDetails.push_back(d);
  // A new window size may change how many buffers the active dataset's ring needs.
  if (FDataSet && FDataSet->Active()) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  if (TDataSet* d = link->DetailDataSet()) {
    auto it = std::find(FDetails.begin(), FDetails.end(), d);
    // Only one entry is erased, because each link that has a detail dataset pushed one entry in
    // AddLink.
    if (it != FDetails.end()) FDetails.erase(it);
  }
  if (FDataSet && FDataSet->Active()) FDataSet->UpdateBufferCount();
}

// --- TDataLink ----------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == FDataSource) return;
  if (TDataSet* detail = DetailDataSet(); detail && value && detail->IsLinkedTo(value))
    throw EDatabaseError("Circular datalinks are not allowed");
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = value;
  if (FDataSource) FDataSource->AddLink(this);
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == FBufferCount) return;
  FBufferCount = value;
  TDataSet* ds = DataSet();
  if (ds && ds->Active()) ds->UpdateBufferCount();
  if (FActive) UpdateRange();
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!FActive || !ds) return 0;
  // For example, with 5 records in the ring, a first record of 3 and a buffer count of 4, the
  // result is 2.
  int n = ds->FRecordCount - FFirstRecord;
  if (n > FBufferCount) n = FBufferCount;
  return n < 0 ? 0 : n;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!FActive || !ds || FDataSource->State() == dsSetKey) return 0;
  return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  // The window position becomes a ring index by adding FFirstRecord.
  if (FActive && ds && FDataSource->State() != dsSetKey) ds->SetActiveRecordIndex(value + FFirstRecord);
}

void TDataLink::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // FEditing changes only through UpdateState, so the result reflects whatever state events
  // arrived during the Edit call.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While FUpdating is set, field and record change events skip RecordChanged, so the link's own
  // writes are not echoed back to it. The flag is reset on both the normal path and the exception
  // path.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == FEditing) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::UpdateState() {
  bool active = FDataSource && FDataSource->State() != dsInactive;
  SetActive(active);
  TDataSetState s = FDataSource ? FDataSource->State() : dsInactive;
  SetEditing(active && !FReadOnly && (s == dsEdit || s == dsInsert));
}

// Keeps the dataset's current record inside this link's window.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int active = ds->FActiveRecord;
  int low = std::max(0, active - FBufferCount + 1);
  // For example, with active record 7, a window of 3 and a ring of 10, low is 5 and high is 7. A
  // first record of 2 is raised to 5, giving the window 5..7.
  int high = std::min(active, std::max(0, ds->FBufferCount - FBufferCount));
  if (FFirstRecord < low) FFirstRecord = low;
  if (FFirstRecord > high) FFirstRecord = high;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      TDataSet* ds = DataSet();
      // In dsSetKey the window stays where it is and the scroll distance stays 0.
      if (ds && FDataSource->State() != dsSetKey) {
        int active = ds->FActiveRecord;
        // info is the distance the ring shifted. For a first record of 0, info 0, a window of 3
        // and active record 4, last is 2, count is 2, the new first record is 2, and
        // DataSetScrolled receives 2.
        int first = FFirstRecord + static_cast<int>(info);
        int last = first + FBufferCount - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        FFirstRecord = first + count;
        UpdateRange();
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

}  // namespace quire
