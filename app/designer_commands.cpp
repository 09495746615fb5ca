#include "app/designer_commands.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/rpt_designer.h"
#include "platform/exceptions.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

constexpr double kPixelsPerMm = 96.0 / 25.4;

// Base1, Base2, ...: the first not used in the report.
std::string NumberedName(TRptReport& Report, const std::string& Base) {
  for (int i = 1;; ++i) {
    std::string n = Base + std::to_string(i);
    if (Report.FindObject(n) == nullptr && Report.FindComponent(n) == nullptr) return n;
  }
}

template <class T>
T* NewObject(TRptReport& Report, TRptComponent* Parent, const std::string& Base) {
  auto obj = std::make_unique<T>(&Report);
  T* p = obj.get();
  Report.InsertComponent(std::move(obj));
  p->SetParent(Parent);
  p->SetName(NumberedName(Report, Base));
  return p;
}

template <class T>
T* Enclosing(TRptComponent* Obj) {
  for (TRptComponent* c = Obj; c != nullptr; c = c->Parent())
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

TRptBand* NewBand(TRptReport& Report, TRptReportPage& Page, TDesignerNewObject Kind) {
  TRptBand* band = nullptr;
  switch (Kind) {
    case noReportTitle: band = NewObject<TRptReportTitle>(Report, &Page, "ReportTitle"); break;
    case noPageHeader: band = NewObject<TRptPageHeader>(Report, &Page, "PageHeader"); break;
    case noMasterData: band = NewObject<TRptMasterData>(Report, &Page, "MasterData"); break;
    case noPageFooter: band = NewObject<TRptPageFooter>(Report, &Page, "PageFooter"); break;
    default: band = NewObject<TRptReportSummary>(Report, &Page, "ReportSummary"); break;
  }
  double bottom = 0;
  for (int i = 0; i < Page.ObjectCount(); ++i) {
    TRptComponent* c = Page.Objects(i);
    if (c != band && dynamic_cast<TRptBand*>(c) != nullptr) bottom = std::max(bottom, c->Top() + c->Height());
  }
  band->SetLeft(0);
  band->SetTop(bottom + 18.89765);
  band->SetWidth(std::max(0.0, Page.PaperWidth() - Page.LeftMargin() - Page.RightMargin()) * kPixelsPerMm);
  band->SetHeight(22.67718);
  return band;
}

}  // namespace

bool PaperSizeMm(int32_t PaperSize, double& Width, double& Height) {
  switch (PaperSize) {
    case 1: Width = 215.9; Height = 279.4; return true;  // letter
    case 5: Width = 215.9; Height = 355.6; return true;  // legal
    case 8: Width = 297; Height = 420; return true;      // A3
    case 9: Width = 210; Height = 297; return true;      // A4
    case 11: Width = 148; Height = 210; return true;     // A5
    case 13: Width = 182; Height = 257; return true;     // B5
    default: return false;
  }
}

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
      view->SetHeight(std::min(band->Height(), 37.7953));
      break;
    }
  }
  view->SetLeft(0);
  view->SetTop(0);
  return view;
}

void DeleteReportObject(TRptReport& Report, TRptComponent* Obj) {
  if (Obj == nullptr) return;
  if (Obj == &Report || dynamic_cast<TRptDataPage*>(Obj) != nullptr)
    throw Exception((Obj->Name().empty() ? Obj->ClassName() : Obj->Name()) + " cannot be deleted");
  while (Obj->ObjectCount() > 0) DeleteReportObject(Report, Obj->Objects(Obj->ObjectCount() - 1));
  std::unique_ptr<TComponent> owned = Report.RemoveComponent(Obj);
  if (!owned) Obj->SetParent(nullptr);  // not the report's: at least out of the tree
}

}  // namespace quire
