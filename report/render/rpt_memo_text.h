// The text of a memo view compiled for a report run.
//
// A memo's text is literal text with bracketed parts, each evaluated per
// record:
//
//   [rptDBDataset1."NAME"]          a field of a report dataset
//   [Page#] [TotalPages#] [Line#]   system variables (also Page, TotalPages,
//   [Date] [Time]                   Line without '#')
//   [UPPER(rptDBDataset1."CITY")]   an expression of the engine's language
//   [AMOUNT * 2]                    names of the band's dataset fields may be
//                                   used bare in expressions
//
// Any part may end in a display format (report/render/rpt_display_format.h):
// [rptDBDataset1."AMOUNT" #n%.2f].  Without one a field prints as its
// dataset shows it and an expression by its type.
//
// Text.  Report datasets speak the process's ANSI code page (the dataset
// framework converts from each table's own code page); parts are converted
// to UTF-8 here, so the result of Evaluate is UTF-8 throughout.
// Expressions are compiled and run in the ANSI code page.
//
// Compile raises ERptRenderError naming the memo for a dataset or field
// that does not exist and for an expression that does not compile, so a
// report with such a memo fails before its first page.  Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "report/render/rpt_display_format.h"
#include "report/rpt_dataset.h"

namespace quire {

// A report that cannot be rendered: the message names the object.
class ERptRenderError : public Exception {
public:
  using Exception::Exception;
};

// The values of system variables while a band is placed.
struct TRptEvalContext {
  int Page = 1;        // 1-based
  int TotalPages = 0;  // 0 while unknown
  int Line = 1;        // 1-based record number of the band's run
};

// Finds a report dataset by its user name, or null.
using TRptDataSetResolver = std::function<TRptDataSet*(const std::string& UserName)>;

// Text in CodePage (a report dataset's TextCodePage(); the system's ANSI
// code page by default) as UTF-8.
std::string DataTextToUtf8(const std::string& Text, int CodePage = 0);

class TRptMemoText {
public:
  TRptMemoText();
  ~TRptMemoText();
  TRptMemoText(TRptMemoText&&) noexcept;
  TRptMemoText& operator=(TRptMemoText&&) noexcept;

  // Compiles Text.  Owner names the memo in messages; DefaultDataSet (may
  // be null) lends its fields to bare names in expressions.
  void Compile(const std::string& Text, const std::string& Owner, const TRptDataSetResolver& Resolve,
               TRptDataSet* DefaultDataSet);

  // The text for the datasets' current records.
  std::string Evaluate(const TRptEvalContext& Context);

  // No bracketed parts: the text is the same for every record.
  bool IsConstant() const;
  // Some part needs the total page count.
  bool UsesTotalPages() const;
  // The datasets the text reads.
  std::vector<TRptDataSet*> DataSets() const;

private:
  struct TPart;
  std::vector<std::unique_ptr<TPart>> FParts;
};

}  // namespace quire
