// TRptRenderer: a report over its datasets, page by page, as primitives
// (report/render/rpt_render_page.h).
//
// Layout.  Each visible report page of the template makes one or more
// paper pages.  On every paper page the page header goes at the top margin
// and the page footer at the bottom margin; between them, in order: the
// report title (once, before the header when TitleBeforeHeader is set), each
// master data band once per record of its dataset (or RowCount times
// without a dataset), in the order of their Top, and the report summary
// (once).  A band that does not fit above the footer starts a new page;
// bands are never split across a page edge.  A band taller than a whole
// page goes on a page of its own and is clipped there.  Bands keep the
// heights of the template.  An empty dataset prints no data bands; the
// other bands still print, so every report has at least one page.
//
// Pages on demand.  Bands have fixed heights, so where a page starts
// depends only on how many records come before it.  The renderer keeps,
// per page, the position the page starts at (a few integers) and fills a
// page with text only when asked for it: Page(N) lays out pages up to N by
// stepping through records without evaluating any memo, then fills page N
// alone.  Asking for pages in order fills each page once and steps through
// each record once; asking for an earlier page repositions the datasets.
// The last few filled pages are kept.
//
// Lifetime.  The constructor checks the report (every band's dataset
// exists, every memo's fields exist, every expression compiles) and raises
// ERptRenderError with one line per problem; then it starts a run on each
// dataset the report uses (Initialize).  The destructor ends the runs
// (Finalize).  The report and its datasets must outlive the renderer and
// must not change while it exists.  A memo that uses [TotalPages#] makes
// the first Page call lay out the whole report first.
//
// Not thread-safe: one renderer per report at a time, on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/render/rpt_memo_text.h"
#include "report/render/rpt_render_page.h"
#include "report/rpt_report.h"

namespace quire {

class TRptRenderer {
public:
  explicit TRptRenderer(TRptReport& Report);
  ~TRptRenderer();
  TRptRenderer(const TRptRenderer&) = delete;
  TRptRenderer& operator=(const TRptRenderer&) = delete;

  // Page Index (0-based), filled.  Raises ERptRenderError when the report
  // has fewer pages.  The reference stays valid until the next call of
  // Page.
  const TRptRenderedPage& Page(int Index);

  // Whether page Index exists (lays out up to it, fills nothing).
  bool HasPage(int Index);
  // Pages laid out so far, and whether that is all of them.
  int KnownPageCount() const { return static_cast<int>(FStarts.size()); }
  bool Finished() const { return FFinished; }
  // Every page's count (lays out the whole report).
  int PageCount();

  // Records stepped through by the layout so far (progress of long runs).
  int64_t RecordsLaidOut() const { return FRecordsLaidOut; }

  // Pages kept filled (at least 1; default 8).
  void SetCacheSize(int Pages) { FCacheSize = Pages < 1 ? 1 : Pages; }

private:
  struct TBandPlan;
  struct TPagePlan;
  struct TCursor;
  struct TStart {
    int ReportPage = 0;
    int Step = 0;
    int Record = 0;
  };

  void Plan();
  void PlanPages();
  void PlanBand(TBandPlan& Band, TRptBand& Source, TRptDataSet* DataSet, std::vector<std::string>& Problems);
  TRptDataSet* ResolveDataSet(const std::string& Name) const;
  bool Seek(TCursor& Cursor, int Record);
  // Lays out (and with Out, fills) the page that starts at Start; returns
  // false when it was the last page, else sets Next.
  bool LayoutPage(const TStart& Start, int PageIndex, TRptRenderedPage* Out, TStart& Next);
  void PlaceBand(TBandPlan& Band, double Left, double Top, int Record, int PageIndex, TRptRenderedPage* Out);
  void LayoutThrough(int Index);

  TRptReport& FReport;
  std::vector<std::unique_ptr<TPagePlan>> FPages;
  std::vector<std::unique_ptr<TCursor>> FCursors;
  std::vector<TRptDataSet*> FRunning;
  std::vector<TStart> FStarts;
  bool FFinished = false;
  bool FUsesTotalPages = false;
  int64_t FRecordsLaidOut = 0;
  int FCacheSize = 8;
  std::map<int, TRptRenderedPage> FCache;
  std::list<int> FCacheOrder;  // most recent first
};

// The page and band layout of every page as text, one line per page and
// one indented line per band, for tools:
//   page 1  104 x 152 mm portrait
//     ReportTitle1 TRptReportTitle  top 56.69 height 26.46
//     MasterData1 TRptMasterData  top 132.28 height 18.90  record 1
std::string DescribeLayout(TRptRenderer& Renderer);

}  // namespace quire
