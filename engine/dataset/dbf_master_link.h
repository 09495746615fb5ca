// TDbaseMasterLink: the data link through which a detail table dataset
// follows the current record of its master.
//
// The detail (TDbaseTable) owns one link for its whole life.  MasterSource
// attaches the link to the master's data source; MasterFields is an
// expression over the master's fields (engine/expr/expr_dbase_parser.h),
// compiled against the master's table whenever the master opens or the
// text changes, and cleared when the master closes.  Whenever the master
// moves, refreshes or changes its record, the detail restricts its active
// index to the keys equal to the expression's value (TDbaseTable::
// CheckMasterRange):
//
//   master closed, or no MasterFields     the detail's range is removed
//   detail without an active index        the detail is not restricted
//   master without a current record       the detail shows nothing
//   (empty or filtered to nothing), an
//   expression that does not compile, a
//   value no key of the detail's index
//   can equal (too long, another kind)
//   otherwise                             low = high = the value as a key
//
// Text values travel from the master's code page through the system's ANSI
// page to the detail's; other values are never translated.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/expr/expr_dbase_parser.h"
#include "platform/data_link.h"

namespace quire {

class TDbaseTable;

class TDbaseMasterLink : public TDataLink {
public:
  using TNotifyEvent = std::function<void()>;

  explicit TDbaseMasterLink(TDbaseTable* ADataSet);
  ~TDbaseMasterLink() override;

  const std::string& FieldNames() const { return FFieldNames; }
  // A different text is stored and compiled against an open master (what
  // the parser raises propagates); the same text does nothing.
  void SetFieldNames(const std::string& Value);
  bool KeyTranslation() const { return FKeyTranslation; }
  bool ValidExpression() const { return FValidExpression; }
  void SetValidExpression(bool Value) { FValidExpression = Value; }
  TDbaseParser& Parser() const { return *FParser; }
  // The master as a table dataset, or null while the link has none.
  TDbaseTable* Master() const;
  // The expression's value for the master's current record: the parser's
  // result (see TDbaseParser::ExtractFromBuffer) and its type and length
  // (text: the bytes, trailing blanks included); false when the master has
  // no current record or the expression is not valid.
  bool FieldsVal(const uint8_t*& Value, TExpressionType& Type, int& Length, bool& IsNull);
  // Settles KeyTranslation from the master's and the detail's code pages
  // (both tables open; the detail may still be opening); nothing otherwise.
  // The detail settles it each time it applies the master's range, so a
  // detail opened after its master translates from its first range on.
  void SettleKeyTranslation();

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

  TDataSet* DetailDataSet() const override;

protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

private:
  TDbaseTable* FDetailDataSet;
  std::unique_ptr<TDbaseParser> FParser;
  std::string FFieldNames;
  bool FValidExpression = false;
  bool FKeyTranslation = false;
  void Notify();
};

}  // namespace quire
