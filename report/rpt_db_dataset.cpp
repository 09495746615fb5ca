/*
 * Adapts a TDataSet to the report dataset interface. Initialize opens a closed source and
 * remembers whether it did, so that Finalize closes only what it opened. It also captures
 * bookmarks for rbCurrent and reCurrent ranges. First, Next, Prior and Eof apply the range on top
 * of the source's own navigation. FRecNo holds the position inside the range, and FPastEnd marks a
 * virtual step beyond a reCurrent end. Field access goes through FindField and maps source types
 * onto report types. An inactive source or a null field gives null or empty text.
 */
#include "report/rpt_names.h"
#include "report/rpt_db_dataset.h"

#include "engine/dataset/dbf_table.h"
#include "platform/class_registry.h"
#include "platform/variant.h"

namespace quire {

const TEnumInfo& DBDatasetOptionInfo() {
  static const TEnumInfo info{"TRptDBDatasetOption", {"dsoStringAsDisplayText"}};
  return info;
}

const TClassInfo& TRptDBDataset::StaticClassInfo() {
  using T = TRptDBDataset;
  static const TClassInfo info =
      TClassBuilder<T, TRptDataSet>("TRptDBDataset")
          .Boolean("BCDToCurrency", &T::BCDToCurrency, &T::SetBCDToCurrency, false)
          .Set("DataSetOptions", DBDatasetOptionInfo(), &T::DataSetOptions, &T::SetDataSetOptions, 0)
          .Build();
  return info;
}

TRptDBDataset::TRptDBDataset(TComponent* AOwner) : TRptDataSet(AOwner) {}

TRptDBDataset::~TRptDBDataset() = default;

void TRptDBDataset::SetDataSet(TDataSet* Value) {
  // Assigning a different dataset drops the bookmarks and the opened-by flag, so a later Finalize
  // never closes that new source.
  if (Value == FDataSet) return;
  FDataSet = Value;
  FOpenedByBridge = false;
  FRunning = false;
  FStartBookmark.clear();
  FEndBookmark.clear();
}

TDataSet& TRptDBDataset::CheckDataSet() const {
  if (FDataSet == nullptr) throw Exception("No dataset is assigned to " + (UserName().empty() ? Name() : UserName()));
  return *FDataSet;
}

void TRptDBDataset::Initialize() {
  TDataSet& ds = CheckDataSet();
  FOpenedByBridge = false;
  if (!ds.Active()) {
    ds.Open();
    // Taken from Active after Open rather than set to true, so an Open that leaves the source
    // inactive is not closed later.
    FOpenedByBridge = ds.Active();
  }
  FStartBookmark.clear();
  FEndBookmark.clear();
  // Both bookmarks are taken at the same current record, so rbCurrent with reCurrent gives a
  // one-record range. Without bookmark support, First uses ds.First and the reCurrent end never
  // triggers, so the run continues to the source's end.
  if (RangeBegin() == rbCurrent && ds.BookmarkAvailable()) FStartBookmark = ds.GetBookmark();
  if (RangeEnd() == reCurrent && ds.BookmarkAvailable()) FEndBookmark = ds.GetBookmark();
  FRunning = true;
  FRecNo = 0;
  FPastEnd = false;
}

void TRptDBDataset::Finalize() {
  if (FDataSet != nullptr && FOpenedByBridge && CloseDataSource()) FDataSet->Close();
  FOpenedByBridge = false;
  FRunning = false;
}

void TRptDBDataset::First() {
  TDataSet& ds = CheckDataSet();
  // A start bookmark that is no longer valid falls back to the source's first record.
  if (!FStartBookmark.empty() && ds.BookmarkValid(FStartBookmark)) ds.GotoBookmark(FStartBookmark);
  else ds.First();
  FRecNo = 0;
  FPastEnd = false;
}

void TRptDBDataset::Next() {
  TDataSet& ds = CheckDataSet();
  // The last record of a reCurrent range: stepping on leaves the range.
  if (RangeEnd() == reCurrent && !FEndBookmark.empty() && ds.BookmarkAvailable() &&
      ds.CompareBookmarks(ds.GetBookmark(), FEndBookmark) == 0) {
    FPastEnd = true;
    ++FRecNo;
    return;
  }
  // FRecNo counts only moves the source actually made.
  if (ds.MoveBy(1) != 0) ++FRecNo;
}

void TRptDBDataset::Prior() {
  TDataSet& ds = CheckDataSet();
  // Undoes the virtual step past a reCurrent end without moving the source, which still sits on
  // the end record.
  if (FPastEnd) {
    FPastEnd = false;
    --FRecNo;
    return;
  }
  // FRecNo is kept from going below 0 even when the source moves before the range start.
  if (ds.MoveBy(-1) != 0 && FRecNo > 0) --FRecNo;
}

bool TRptDBDataset::Eof() const {
  TDataSet& ds = CheckDataSet();
  if (!ds.Active() || ds.Eof() || FPastEnd) return true;
  // FRecNo counts the records already passed. With RangeEndCount 3, records 0, 1 and 2 print and
  // Eof turns true at 3; a count of 0 gives an empty range.
  if (RangeEnd() == reCount && FRecNo >= RangeEndCount()) return true;
  return false;
}

bool TRptDBDataset::Bof() const {
  TDataSet& ds = CheckDataSet();
  return !ds.Active() || ds.Bof();
}

int TRptDBDataset::RecordCount() const {
  TDataSet& ds = CheckDataSet();
  // This is the whole source's count, not limited by the report range.
  return ds.Active() ? ds.RecordCount() : -1;
}

std::vector<std::string> TRptDBDataset::FieldNames() const {
  TDataSet& ds = CheckDataSet();
  std::vector<std::string> names;
  // Live fields come first; a source with no fields falls back to the definitions, which may also
  // be empty.
  if (ds.FieldCount() > 0) {
    for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields()[i].FieldName());
  } else {
    // A closed dataset without persistent fields: its definitions, when
    // it has read them.
    for (int i = 0; i < ds.FieldDefs().Count(); ++i) names.push_back(ds.FieldDefs()[i].Name());
  }
  return names;
}

TField& TRptDBDataset::Field(const std::string& FieldName) const {
  TField* f = CheckDataSet().FindField(FieldName);
  if (f == nullptr) FieldNotFound(FieldName);
  return *f;
}

namespace {

TRptFieldType TypeOf(TFieldType t) {
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return fftString;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
      return fftNumeric;
    case ftBoolean:
      return fftBoolean;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return fftDateTime;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return fftMemo;
    default:
      return fftOther;
  }
}

}  // namespace

TRptFieldType TRptDBDataset::FieldType(const std::string& FieldName) const {
  TDataSet& ds = CheckDataSet();
  // Definitions are checked after live fields, so a closed source without persistent fields can
  // still report types.
  if (TField* f = ds.FindField(FieldName)) return TypeOf(f->DataType());
  for (int i = 0; i < ds.FieldDefs().Count(); ++i)
    if (RptSameText(ds.FieldDefs()[i].Name(), FieldName)) return TypeOf(ds.FieldDefs()[i].DataType());
  FieldNotFound(FieldName);
}

TVariant TRptDBDataset::Value(const std::string& FieldName) const {
  TField& f = Field(FieldName);
  // Memo fields come back as strings and currency or BCD fields as floats. With
  // dsoStringAsDisplayText set, string-type fields come back through AsString instead of the raw
  // Value.
  if (!f.DataSet()->Active() || f.IsNull()) return TVariant::Null();
  switch (f.DataType()) {
    case ftMemo:
    case ftFmtMemo:
      return TVariant(f.AsString());
    case ftCurrency:
    case ftBCD:
      return TVariant(f.AsFloat());
    default:
      if ((DataSetOptions() & (1u << dsoStringAsDisplayText)) && TypeOf(f.DataType()) == fftString)
        return TVariant(f.AsString());
      return f.Value();
  }
}

std::string TRptDBDataset::DisplayText(const std::string& FieldName) const {
  TField& f = Field(FieldName);
  if (!f.DataSet()->Active() || f.IsNull()) return std::string();
  return f.AsString();
}

int TRptDBDataset::TextCodePage() const {
  // Only an active dBASE table overrides the ANSI default. Any string, memo or fixed-char field
  // with Transliterate set keeps the default, and so does a table code page of 0.
  auto* table = dynamic_cast<const TDbaseTable*>(FDataSet);
  if (!table || !table->Active()) return TRptDataSet::TextCodePage();
  for (int i = 0; i < table->Fields().Count(); ++i) {
    const TField& f = table->Fields()[i];
    if ((f.DataType() == ftString || f.DataType() == ftMemo || f.DataType() == ftFixedChar) && f.Transliterate())
      return TRptDataSet::TextCodePage();
  }
  return table->CodePage() != 0 ? table->CodePage() : TRptDataSet::TextCodePage();
}

}  // namespace quire
