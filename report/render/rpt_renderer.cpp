/*
 * Turns a report into pages laid out on demand. The constructor starts the report's datasets and
 * plans each visible report page: a header, a footer and an ordered list of steps (title, master
 * data bands, summary), with each band's views prepared as primitives and its memos compiled.
 * LayoutPage walks the steps from a start position of report page, step and record, and records
 * where the following page begins; FStarts keeps these positions so any known page can be laid out
 * again from its own start. A layout without an output page only advances the position. Page fills
 * a page, keeps it in a most-recently-used cache and, when some memo needs the total page count,
 * lays out every page first.
 */
#include "report/render/rpt_renderer.h"

#include <algorithm>
#include <cstdio>

#include "report/rpt_names.h"

namespace quire {

// A view of a band, ready to place: the primitive with everything but the
// position and, for memos, the compiled text.
struct TBandItem {
  // Copied for each placement and moved by the band's position.
  TRptPrimitive Proto;
  bool IsMemo = false;
  // A constant memo keeps its text in Proto and is never evaluated again.
  bool Constant = true;
  TRptMemoText Text;
};

struct TRptRenderer::TCursor {
  TRptDataSet* DataSet = nullptr;
  int Position = -1;  // record index the dataset stands on; -1 before First
};

struct TRptRenderer::TBandPlan {
  TRptBand* Band = nullptr;
  double Height = 0;
  double Left = 0;
  std::vector<TBandItem> Items;
  // A master band reads a dataset through Cursor, or without one prints RowCount times; cursors
  // are owned by FCursors.
  TCursor* Cursor = nullptr;  // master data over a dataset
  int RowCount = 0;           // master data without a dataset
};

namespace {
enum TStepKind : uint8_t { skTitle, skMaster, skSummary };
}

struct TRptRenderer::TPagePlan {
  TRptReportPage* Page = nullptr;
  double PaperWidthMM = 0, PaperHeightMM = 0;
  double TopPx = 0, BottomPx = 0, LeftPx = 0;
  bool TitleBeforeHeader = true;
  std::unique_ptr<TBandPlan> Header, Footer;
  // In print order: title, master bands by their Top, then summary.
  std::vector<std::pair<TStepKind, std::unique_ptr<TBandPlan>>> Steps;
};

namespace {

void CopyFrame(TRptPrimitive& P, TRptFrame& F) {
  P.FrameSides = F.Typ();
  P.FrameColor = F.Color();
  P.FrameWidth = F.Width();
}

}  // namespace

// Plan may throw before any start is recorded; the default start in FStarts is where the first
// page is laid out from.
TRptRenderer::TRptRenderer(TRptReport& Report) : FReport(Report) {
  Plan();
  FStarts.push_back(TStart{});
}

// Finalizes each dataset that Plan started.
TRptRenderer::~TRptRenderer() {
  for (TRptDataSet* ds : FRunning) {
    try {
      ds->Finalize();
    } catch (const Exception&) {
      // Ending a run must not fail the caller's cleanup.
    }
  }
}

TRptDataSet* TRptRenderer::ResolveDataSet(const std::string& Name) const {
  if (TRptDataSet* ds = FReport.FindDataSet(Name)) return ds;
  return nullptr;
}

// DataSet lends its fields to bare names in the band's memos. A memo that fails to compile adds
// its message to Problems and is left out, so every problem of the report can be raised together.
void TRptRenderer::PlanBand(TBandPlan& Plan, TRptBand& Band, TRptDataSet* DataSet,
                            std::vector<std::string>& Problems) {
  Plan.Band = &Band;
  Plan.Height = std::max(0.0, Band.Height());
  Plan.Left = Band.Left();
  auto resolve = [this](const std::string& Name) { return ResolveDataSet(Name); };
  for (int i = 0; i < Band.ObjectCount(); ++i) {
    TRptComponent* obj = Band.Objects(i);
    TBandItem item;
    TRptPrimitive& p = item.Proto;
    p.Source = obj->Name();
    p.Box = TRptBox{obj->Left(), obj->Top(), obj->Width(), obj->Height()};
    if (auto* memo = dynamic_cast<TRptMemoView*>(obj)) {
      if (!memo->Visible()) continue;
      p.Kind = pkText;
      p.Fill = memo->Color();
      CopyFrame(p, *memo->Frame());
      TRptFont& f = *memo->Font();
      p.Font.Name = f.Name();
      // A negative height is the pixel height, a positive one is scaled by 0.8 and zero gives 13:
      // -13 gives 13 px, 20 gives 16 px.
      p.Font.PixelHeight = f.Height() < 0 ? -f.Height() : (f.Height() > 0 ? f.Height() * 0.8 : 13);
      p.Font.Style = f.Style();
      p.Font.Color = f.Color();
      p.HAlign = memo->HAlign();
      p.VAlign = memo->VAlign();
      p.WordWrap = memo->WordWrap();
      item.IsMemo = true;
      try {
        item.Text.Compile(memo->GetText(), memo->Name(), resolve, DataSet);
        item.Constant = item.Text.IsConstant();
        // Evaluated once, with a default context.
        if (item.Constant) p.Text = item.Text.Evaluate(TRptEvalContext{});
        // Makes Page lay out the whole report before filling any page.
        if (item.Text.UsesTotalPages()) FUsesTotalPages = true;
      } catch (const ERptRenderError& e) {
        Problems.push_back(e.Message());
        continue;
      }
    } else if (auto* line = dynamic_cast<TRptLineView*>(obj)) {
      if (!line->Visible()) continue;
      p.Kind = pkLine;
      CopyFrame(p, *line->Frame());
      if (!line->Diagonal()) {
        // A straight line runs along its longer side.
        if (p.Box.Width >= p.Box.Height) p.Box.Height = 0;
        else p.Box.Width = 0;
      }
    } else if (auto* shape = dynamic_cast<TRptShapeView*>(obj)) {
      if (!shape->Visible()) continue;
      p.Kind = pkShape;
      CopyFrame(p, *shape->Frame());
      p.Fill = shape->Color();
      p.Shape = shape->Shape();
      p.Curve = shape->Curve();
    } else if (auto* pic = dynamic_cast<TRptPictureView*>(obj)) {
      if (!pic->Visible()) continue;
      p.Kind = pkPicture;
      CopyFrame(p, *pic->Frame());
      p.Fill = pic->Color();
      // The bytes are copied once here and shared by every placed copy; an empty picture leaves
      // the pointer null.
      if (!pic->Picture().empty()) p.Picture = std::make_shared<const std::vector<uint8_t>>(pic->Picture());
      p.Center = pic->Center();
      p.KeepAspectRatio = pic->KeepAspectRatio();
      p.Stretched = pic->Stretched();
    } else {
      continue;  // objects a page does not draw
    }
    Plan.Items.push_back(std::move(item));
  }
}

// Starts each dataset at most once, from the report's dataset list and from master bands. An
// Initialize failure becomes an error naming the dataset. Any exception while planning finalizes
// the datasets started so far and is rethrown.
void TRptRenderer::Plan() {
  // Start the runs of the report's datasets first: a closed table shows
  // its fields only once it is open.
  auto start = [this](TRptDataSet* ds) {
    if (ds == nullptr || std::find(FRunning.begin(), FRunning.end(), ds) != FRunning.end()) return;
    try {
      ds->Initialize();
    } catch (const Exception& e) {
      throw ERptRenderError(ds->UserName() + ": " + e.Message());
    }
    FRunning.push_back(ds);
  };
  try {
    for (int i = 0; i < FReport.DataSets().Count(); ++i)
      start(static_cast<TRptReportDataSet*>(FReport.DataSets().Items(i))->DataSet());
    for (int i = 0; i < FReport.ObjectCount(); ++i)
      if (auto* page = dynamic_cast<TRptReportPage*>(FReport.Objects(i)))
        for (int j = 0; j < page->ObjectCount(); ++j)
          if (auto* master = dynamic_cast<TRptMasterData*>(page->Objects(j))) start(master->DataSet());
    PlanPages();
  } catch (...) {
    for (TRptDataSet* ds : FRunning) {
      try {
        ds->Finalize();
      } catch (const Exception&) {
      }
    }
    FRunning.clear();
    throw;
  }
}

void TRptRenderer::PlanPages() {
  std::vector<std::string> problems;
  for (int i = 0; i < FReport.ObjectCount(); ++i) {
    auto* page = dynamic_cast<TRptReportPage*>(FReport.Objects(i));
    if (page == nullptr || !page->Visible()) continue;
    auto plan = std::make_unique<TPagePlan>();
    plan->Page = page;
    // Zero or negative paper sizes fall back to 210 x 297 mm.
    plan->PaperWidthMM = page->PaperWidth() > 0 ? page->PaperWidth() : 210;
    plan->PaperHeightMM = page->PaperHeight() > 0 ? page->PaperHeight() : 297;
    plan->LeftPx = MMToPx(page->LeftMargin());
    plan->TopPx = MMToPx(page->TopMargin());
    // Bottom is measured from the top of the paper; keeping it at least 1 px below the top leaves
    // the layout a positive body height.
    plan->BottomPx = MMToPx(plan->PaperHeightMM - page->BottomMargin());
    if (plan->BottomPx <= plan->TopPx) plan->BottomPx = plan->TopPx + 1;
    plan->TitleBeforeHeader = page->TitleBeforeHeader();

    // Bands in the order of their Top.
    std::vector<TRptBand*> bands;
    for (int j = 0; j < page->ObjectCount(); ++j)
      if (auto* band = dynamic_cast<TRptBand*>(page->Objects(j)); band != nullptr && band->Visible())
        bands.push_back(band);
    // A stable sort keeps the design order of bands with equal Tops.
    std::stable_sort(bands.begin(), bands.end(), [](TRptBand* a, TRptBand* b) { return a->Top() < b->Top(); });

    std::unique_ptr<TBandPlan> title, summary;
    std::vector<std::unique_ptr<TBandPlan>> masters;
    for (TRptBand* band : bands) {
      auto bp = std::make_unique<TBandPlan>();
      TRptDataSet* ds = nullptr;
      if (auto* master = dynamic_cast<TRptMasterData*>(band)) {
        ds = master->DataSet();
        // The band's own dataset pointer wins; the name is resolved only when that pointer is
        // null.
        if (ds == nullptr && !master->DataSetName().empty()) ds = ResolveDataSet(master->DataSetName());
        if (ds == nullptr && !master->DataSetName().empty())
          problems.push_back(band->Name() + ": dataset '" + master->DataSetName() + "' is not a dataset of the report");
        if (ds != nullptr) {
          auto cursor = std::make_unique<TCursor>();
          cursor->DataSet = ds;
          bp->Cursor = cursor.get();
          FCursors.push_back(std::move(cursor));
        } else {
          // A negative RowCount counts as 0, so the band prints nothing.
          bp->RowCount = std::max(0, master->RowCount());
        }
      }
      PlanBand(*bp, *band, ds, problems);
      // Bands of other classes are planned but not kept; a second title or summary replaces the
      // first.
      if (band->Is<TRptPageHeader>()) plan->Header = std::move(bp);
      else if (band->Is<TRptPageFooter>()) plan->Footer = std::move(bp);
      else if (band->Is<TRptReportTitle>()) title = std::move(bp);
      else if (band->Is<TRptReportSummary>()) summary = std::move(bp);
      else if (band->Is<TRptMasterData>()) masters.push_back(std::move(bp));
    }
    if (title) plan->Steps.emplace_back(skTitle, std::move(title));
    for (auto& m : masters) plan->Steps.emplace_back(skMaster, std::move(m));
    if (summary) plan->Steps.emplace_back(skSummary, std::move(summary));
    FPages.push_back(std::move(plan));
  }
  // All problems of all pages go into one error, one per line.
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
    throw ERptRenderError(text);
  }
  if (FPages.empty()) throw ERptRenderError("The report has no visible page");
}

// Moves the cursor to Record and returns whether the dataset stands on it. It steps back from the
// current record when that is shorter than restarting: from 10, record 8 takes two Prior calls,
// while record 2 calls First and then Next twice. Forward steps are counted in FRecordsLaidOut.
bool TRptRenderer::Seek(TCursor& C, int Record) {
  TRptDataSet& ds = *C.DataSet;
  if (C.Position < 0 || Record < C.Position) {
    if (C.Position > 0 && !ds.Eof() && C.Position - Record < Record) {
      while (C.Position > Record) {
        ds.Prior();
        --C.Position;
      }
    } else {
      ds.First();
      C.Position = 0;
    }
  }
  while (C.Position < Record && !ds.Eof()) {
    ds.Next();
    ++C.Position;
    ++FRecordsLaidOut;
  }
  return C.Position == Record && !ds.Eof();
}

void TRptRenderer::PlaceBand(TBandPlan& Band, double Left, double Top, int Record, int PageIndex,
                             TRptRenderedPage* Out) {
  if (Out == nullptr) return;
  TRptBandPlacement placement;
  placement.Band = Band.Band->Name();
  placement.BandClass = Band.Band->ClassName();
  placement.Top = Top;
  placement.Height = Band.Height;
  placement.Record = Record;
  Out->Bands.push_back(placement);
  TRptEvalContext ctx;
  ctx.Page = PageIndex + 1;
  ctx.TotalPages = FFinished ? KnownPageCount() : 0;
  ctx.Line = Record + 1;
  const double x = Left + Band.Left;
  for (TBandItem& item : Band.Items) {
    TRptPrimitive& p = Out->Items.emplace_back(item.Proto);
    p.Box.Left += x;
    p.Box.Top += Top;
    if (item.IsMemo && !item.Constant) {
      try {
        p.Text = item.Text.Evaluate(ctx);
      } catch (const Exception& e) {
        throw ERptRenderError(item.Proto.Source + ": " + e.Message());
      }
    }
  }
}

// Returns true with Next set when another page follows, either because this page filled up
// mid-step or because another report page is still to come.
bool TRptRenderer::LayoutPage(const TStart& Start, int PageIndex, TRptRenderedPage* Out, TStart& Next) {
  TPagePlan& plan = *FPages[static_cast<size_t>(Start.ReportPage)];
  if (Out != nullptr) {
    Out->Index = PageIndex;
    Out->PaperWidthMM = plan.PaperWidthMM;
    Out->PaperHeightMM = plan.PaperHeightMM;
    Out->Orientation = plan.Page->Orientation();
    Out->Bands.clear();
    Out->Items.clear();
  }
  const double footerHeight = plan.Footer ? plan.Footer->Height : 0;
  // The footer's height is reserved at the bottom, so body bands must end above limit.
  const double limit = plan.BottomPx - footerHeight;
  double y = plan.TopPx;
  bool headerPlaced = false;
  bool bodyPlaced = false;
  auto placeHeader = [&] {
    if (headerPlaced) return;
    headerPlaced = true;
    if (!plan.Header) return;
    PlaceBand(*plan.Header, plan.LeftPx, y, -1, PageIndex, Out);
    y += plan.Header->Height;
  };
  // Whether a band of height H goes on this page; a page that holds no
  // band yet takes any band, so that every page makes progress.
  auto fits = [&](double H) { return !bodyPlaced || y + H <= limit + 1e-6; };

  int step = Start.Step;
  int record = Start.Record;
  bool pageFull = false;
  while (step < static_cast<int>(plan.Steps.size())) {
    auto& [kind, band] = plan.Steps[static_cast<size_t>(step)];
    if (kind == skTitle) {
      // The header goes above the title only when the title is not meant to come first.
      if (!plan.TitleBeforeHeader) placeHeader();
      if (!fits(band->Height)) {
        pageFull = true;
        break;
      }
      PlaceBand(*band, plan.LeftPx, y, -1, PageIndex, Out);
      y += band->Height;
      bodyPlaced = true;
      ++step;
      record = 0;
      continue;
    }
    placeHeader();
    if (kind == skMaster) {
      // A missing record ends the master step, and the next step starts from record 0.
      const bool present = band->Cursor != nullptr ? Seek(*band->Cursor, record) : record < band->RowCount;
      if (!present) {
        ++step;
        record = 0;
        continue;
      }
      if (!fits(band->Height)) {
        // The band stays unplaced, and Next resumes at this step and record.
        pageFull = true;
        break;
      }
      PlaceBand(*band, plan.LeftPx, y, record, PageIndex, Out);
      y += band->Height;
      bodyPlaced = true;
      ++record;
      continue;
    }
    // Summary.
    if (!fits(band->Height)) {
      pageFull = true;
      break;
    }
    PlaceBand(*band, plan.LeftPx, y, -1, PageIndex, Out);
    y += band->Height;
    bodyPlaced = true;
    ++step;
    record = 0;
  }
  // Every page gets its header, even one whose steps placed nothing.
  placeHeader();
  // The footer sits at limit, the bottom of the printable area.
  if (plan.Footer) PlaceBand(*plan.Footer, plan.LeftPx, limit, -1, PageIndex, Out);

  if (pageFull) {
    Next = TStart{Start.ReportPage, step, record};
    return true;
  }
  if (Start.ReportPage + 1 < static_cast<int>(FPages.size())) {
    Next = TStart{Start.ReportPage + 1, 0, 0};
    return true;
  }
  return false;
}

void TRptRenderer::LayoutThrough(int Index) {
  // Counting layouts from the last known start, each adding the next start, until Index is known
  // or the report ends.
  while (!FFinished && KnownPageCount() <= Index) {
    TStart next;
    const int page = KnownPageCount() - 1;
    if (LayoutPage(FStarts.back(), page, nullptr, next)) FStarts.push_back(next);
    else FFinished = true;
  }
}

bool TRptRenderer::HasPage(int Index) {
  if (Index < 0) return false;
  LayoutThrough(Index);
  return Index < KnownPageCount();
}

int TRptRenderer::PageCount() {
  // Lays out until the report ends.
  LayoutThrough(INT32_MAX - 1);
  return KnownPageCount();
}

const TRptRenderedPage& TRptRenderer::Page(int Index) {
  // Makes TotalPages known before any memo on this page is evaluated.
  if (FUsesTotalPages) PageCount();
  if (auto it = FCache.find(Index); it != FCache.end()) {
    FCacheOrder.remove(Index);
    FCacheOrder.push_front(Index);
    return it->second;
  }
  // Lay out up to the page before; the page itself is laid out while it
  // is filled.
  if (Index < 0 || !HasPage(Index)) throw ERptRenderError("The report has no page " + std::to_string(Index + 1));
  TRptRenderedPage filled;
  TStart next;
  const bool more = LayoutPage(FStarts[static_cast<size_t>(Index)], Index, &filled, next);
  // When this is the newest known page, its layout also supplies the next start, so the page is
  // not laid out a second time.
  if (Index + 1 == KnownPageCount() && !FFinished) {
    if (more) FStarts.push_back(next);
    else FFinished = true;
  }
  TRptRenderedPage& page = FCache[Index] = std::move(filled);
  FCacheOrder.push_front(Index);
  // Evicts the least recently used pages beyond FCacheSize.
  while (static_cast<int>(FCacheOrder.size()) > FCacheSize) {
    FCache.erase(FCacheOrder.back());
    FCacheOrder.pop_back();
  }
  return page;
}

// One line per page and per band placement, with records printed 1-based; HasPage lays out pages
// as it goes.
std::string DescribeLayout(TRptRenderer& Renderer) {
  std::string out;
  char line[512];
  for (int i = 0; Renderer.HasPage(i); ++i) {
    const TRptRenderedPage& page = Renderer.Page(i);
    std::snprintf(line, sizeof line, "page %d  %g x %g mm %s\n", i + 1, page.PaperWidthMM, page.PaperHeightMM,
                  page.Orientation == poLandscape ? "landscape" : "portrait");
    out += line;
    for (const TRptBandPlacement& b : page.Bands) {
      std::snprintf(line, sizeof line, "  %s %s  top %.2f height %.2f", b.Band.c_str(), b.BandClass.c_str(), b.Top,
                    b.Height);
      out += line;
      if (b.Record >= 0) out += "  record " + std::to_string(b.Record + 1);
      out += '\n';
    }
  }
  return out;
}

}  // namespace quire
