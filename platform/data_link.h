// Data sources and data links: how data-aware objects follow a dataset.
//
// A TDataSource connects one dataset to any number of TDataLink objects (a
// grid, an edit control, a report bridge, a detail dataset's master link).
// The dataset sends its data events (TDataEvent, platform/dataset.h) to each
// source; an enabled source passes them to its links and raises its own
// OnStateChange / OnDataChange / OnUpdateData.  A link turns the events into
// its virtual notifications below.
//
// Each link sees a window of BufferCount records; the dataset's ring holds
// as many buffers as the largest window asks for.  ActiveRecord is the
// current record's position inside the link's window.
//
// Lifetimes: none of these objects own each other.  Destroying a link
// detaches it from its source; destroying a source detaches its links and
// leaves its dataset; destroying a dataset detaches it from its sources.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dataset.h"

namespace quire {

class TDataLink;

class TDataSource {
public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  // Raises "Circular datalinks are not allowed" when DataSet is linked to a
  // dataset this source's links belong to (see TDataSet::IsLinkedTo).
  void SetDataSet(TDataSet* Value);
  // A disabled source passes no events to its links (they become inactive).
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Links may start editing on their own (Edit on input).
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state, dsInactive without an enabled active dataset.
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit state when AutoEdit is set and it is browsing.
  void Edit();
  bool IsLinkedTo(TDataSet* DataSet) const;

  int LinkCount() const { return static_cast<int>(FLinks.size()); }

  std::function<void(TDataSource& Sender)> OnStateChange;
  std::function<void(TDataSource& Sender, TField* Field)> OnDataChange;
  std::function<void(TDataSource& Sender)> OnUpdateData;

private:
  friend class TDataSet;
  friend class TDataLink;
  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FLinks;
  std::vector<TDataSet*> FDetails;  // detail datasets of master links

  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyLinks(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void AddLink(TDataLink* Link);
  void RemoveLink(TDataLink* Link);
};

class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The source is enabled and its dataset open.
  bool Active() const { return FActive; }
  // Records the link wants to see at once (at least 1).
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int Value);
  // Records of the link's window that hold data.
  int RecordCount() const;
  // Position of the current record in the link's window.  Setting it makes
  // another record of the window current for reading (a grid painting its
  // rows); set it back before doing anything else.
  int ActiveRecord() const;
  void SetActiveRecord(int Value);
  // The dataset is in edit or insert state and this link started or follows
  // the edit.
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Starts editing through the data source (AutoEdit); true when the dataset
  // is in edit or insert state afterwards.
  bool Edit();
  // Writes pending input through UpdateData.
  void UpdateRecord();
  // The dataset that follows this link (a detail dataset's master link);
  // used to refuse circular master/detail chains.  Null by default.
  virtual TDataSet* DetailDataSet() const { return nullptr; }

protected:
  // Notifications; the defaults do nothing except where stated.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // Default: RecordChanged(nullptr).
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // Default: DataSetChanged().
  virtual void DataSetScrolled(int Distance) { DataSetChanged(); }
  virtual void FocusControl(TField* Field) {}
  virtual void EditingChanged() {}
  // Default: ActiveChanged().
  virtual void LayoutChanged() { ActiveChanged(); }
  virtual void RecordChanged(TField* Field) {}
  virtual void UpdateData() {}

private:
  friend class TDataSource;
  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  int FBufferCount = 1;
  int FFirstRecord = 0;

  void DataEvent(TDataEvent Event, intptr_t Info);
  void SetActive(bool Value);
  void UpdateState();
  void SetEditing(bool Value);
  void UpdateRange();
};

}  // namespace quire
