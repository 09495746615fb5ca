/*
 * Builds and removes objects in a report's tree for the designer: pages that take the designer's
 * paper and margin defaults, the five band kinds, and memo, line and shape views. Every new object
 * is made by NewObject, which gives the report ownership, parents the object and names it with
 * NumberedName. New bands are checked with SingleBandTaken and restacked with StackBands. New
 * views are placed with FreeSpot and ClampIntoParent. Failures throw Exception with text meant for
 * the user, and deletion removes children before their parent.
 */
#include "app/designer_commands.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "app/designer/layout_ops.h"
#include "app/rpt_designer.h"
#include "platform/exceptions.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {


// Base1, Base2, ...: the first not used in the report.
std::string NumberedName(TRptReport& Report, const std::string& Base) {
  // A name counts as free only when neither FindObject nor FindComponent knows it, and numbering
  // starts at 1: with Memo1 and Memo3 present the result is Memo2.
  for (int i = 1;; ++i) {
    std::string n = Base + std::to_string(i);
    if (Report.FindObject(n) == nullptr && Report.FindComponent(n) == nullptr) return n;
  }
}

// The report takes ownership before the object is parented and named, so NumberedName already sees
// nothing under the new name and the returned pointer is the object the report now holds.
template <class T>
T* NewObject(TRptReport& Report, TRptComponent* Parent, const std::string& Base) {
  auto obj = std::make_unique<T>(&Report);
  T* p = obj.get();
  Report.InsertComponent(std::move(obj));
  p->SetParent(Parent);
  p->SetName(NumberedName(Report, Base));
  return p;
}

// The walk starts at Obj itself, so a band passed in is its own enclosing band and a page is its
// own enclosing page; null when no ancestor has type T.
template <class T>
T* Enclosing(TRptComponent* Obj) {
  for (TRptComponent* c = Obj; c != nullptr; c = c->Parent())
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

// noReportSummary and any other kind fall to the default, but AddReportObject only calls this for
// the five band kinds.
TRptBand* NewBand(TRptReport& Report, TRptReportPage& Page, TDesignerNewObject Kind) {
  TRptBand* band = nullptr;
  switch (Kind) {
    case noReportTitle: band = NewObject<TRptReportTitle>(Report, &Page, "ReportTitle"); break;
    case noPageHeader: band = NewObject<TRptPageHeader>(Report, &Page, "PageHeader"); break;
    case noMasterData: band = NewObject<TRptMasterData>(Report, &Page, "MasterData"); break;
    case noPageFooter: band = NewObject<TRptPageFooter>(Report, &Page, "PageFooter"); break;
    default: band = NewObject<TRptReportSummary>(Report, &Page, "ReportSummary"); break;
  }
  // The band is created before the check because SingleBandTaken compares against an actual band;
  // on a conflict it is removed again before the throw.
  if (TRptBand* taken = SingleBandTaken(Page, *band)) {
    // Copied from the existing band, which stays valid after the new one is freed.
    const std::string kind = taken->ClassName();
    Report.RemoveComponent(band);  // frees it
    std::string words;
    for (size_t i = 4; i < kind.size(); ++i) {  // TRptReportTitle -> report title
      const char c = kind[i];
      if (std::isupper(static_cast<unsigned char>(c)) && !words.empty()) words += ' ';
      words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    throw Exception("The page already has a " + words);
  }
  band->SetLeft(0);
  band->SetTop(1e9);  // after the bands of its kind
  band->SetHeight(22.67718);
  StackBands(Page);
  return band;
}

}  // namespace

// The page falls back to 210 by 297 and leaves its paper size unset when PaperSizeMm does not know
// the default size; landscape swaps the two, so 210 by 297 becomes 297 by 210.
TRptReportPage* AddReportPage(TRptReport& Report, const TRptDesigner& Settings) {
  auto* page = NewObject<TRptReportPage>(Report, &Report, "Page");
  double w = 210, h = 297;
  if (PaperSizeMm(Settings.DefaultPaperSize(), w, h)) page->SetPaperSize(Settings.DefaultPaperSize());
  if (Settings.DefaultOrientation() == poLandscape) std::swap(w, h);
  page->SetOrientation(Settings.DefaultOrientation());
  page->SetPaperWidth(w);
  page->SetPaperHeight(h);
  page->SetLeftMargin(Settings.DefaultLeftMargin());
  page->SetRightMargin(Settings.DefaultRightMargin());
  page->SetTopMargin(Settings.DefaultTopMargin());
  page->SetBottomMargin(Settings.DefaultBottomMargin());
  return page;
}

TRptComponent* AddReportObject(TRptReport& Report, TRptComponent* Target, TDesignerNewObject Kind,
                               TRptDesigner& Settings) {
  // Relies on the enum order: all five band kinds come before noMemo, so this comparison picks
  // bands.
  if (Kind <= noReportSummary) {
    TRptReportPage* page = Enclosing<TRptReportPage>(Target);
    if (page == nullptr) throw Exception("Select a page");
    return NewBand(Report, *page, Kind);
  }
  TRptBand* band = Enclosing<TRptBand>(Target);
  if (band == nullptr) throw Exception("Select a band");
  TRptComponent* view = nullptr;
  switch (Kind) {
    case noMemo: {
      auto* memo = NewObject<TRptMemoView>(Report, band, "Memo");
      TRptReportPage* page = Enclosing<TRptReportPage>(band);
      memo->Font()->Assign(Settings.MemoParentFont() && page != nullptr ? *page->Font() : *Settings.DefaultFont());
      memo->SetWidth(94.48819);
      memo->SetHeight(18.89765);
      view = memo;
      break;
    }
    case noLine: {
      view = NewObject<TRptLineView>(Report, band, "Line");
      view->SetWidth(94.48819);
      view->SetHeight(0);
      break;
    }
    default: {
      view = NewObject<TRptShapeView>(Report, band, "Shape");
      view->SetWidth(94.48819);
      // A shape is never taller than its band.
      view->SetHeight(std::min(band->Height(), 37.7953));
      break;
    }
  }
  double left = 0, top = 0;
  // Height is taken as at least 1, so a zero-height line still needs room; when FreeSpot fails,
  // the band grows to the top it returned plus that height (top 40 for a line gives 41), and the
  // page is restacked because the band's height changed.
  if (!FreeSpot(*band, view->Width(), std::max(view->Height(), 1.0), 7.559055, left, top)) {
    // Full: the band grows by the new view.
    band->SetHeight(top + std::max(view->Height(), 1.0));
    if (TRptReportPage* page = Enclosing<TRptReportPage>(band)) StackBands(*page);
  }
  view->SetLeft(left);
  view->SetTop(top);
  ClampIntoParent(*view);
  return view;
}

// Band may be any object inside a band; unlike a memo from AddReportObject, no free spot is
// sought, and the given point is only clamped into the band.
TRptComponent* AddMemo(TRptReport& Report, TRptComponent* Band, double Left, double Top, const std::string& Text,
                       TRptDesigner& Settings) {
  TRptBand* band = Enclosing<TRptBand>(Band);
  if (band == nullptr) throw Exception("Select a band");
  auto* memo = NewObject<TRptMemoView>(Report, band, "Memo");
  TRptReportPage* page = Enclosing<TRptReportPage>(band);
  memo->Font()->Assign(Settings.MemoParentFont() && page != nullptr ? *page->Font() : *Settings.DefaultFont());
  memo->SetWidth(94.48819);
  memo->SetHeight(18.89765);
  memo->SetLeft(Left);
  memo->SetTop(Top);
  memo->SetText(Text);
  ClampIntoParent(*memo);
  return memo;
}

// The guard is repeated here so direct callers get the same Exception as the window does.
void DeleteReportObject(TRptReport& Report, TRptComponent* Obj) {
  if (Obj == nullptr) return;
  if (Obj == &Report || dynamic_cast<TRptDataPage*>(Obj) != nullptr)
    throw Exception((Obj->Name().empty() ? Obj->ClassName() : Obj->Name()) + " cannot be deleted");
  while (Obj->ObjectCount() > 0) DeleteReportObject(Report, Obj->Objects(Obj->ObjectCount() - 1));
  std::unique_ptr<TComponent> owned = Report.RemoveComponent(Obj);
  if (!owned) Obj->SetParent(nullptr);  // not the report's: at least out of the tree
}

}  // namespace quire
