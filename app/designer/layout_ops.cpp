/*
 * Implements the designer's geometry operations on report pages, bands and views. Bands are
 * ordered by a rank per kind and then by Top, and StackBands, BandAtY and MoveViews all build on
 * that order. Positions convert between band-relative and page coordinates by summing Left and Top
 * up the parent chain. MoveViews, AlignObjects and SameSize finish each object with
 * ClampIntoParent. Z-order is changed only by re-parenting an object to its own parent.
 */
#include "app/designer/layout_ops.h"

#include <algorithm>
#include <cmath>

#include "report/rpt_objects.h"

namespace quire {

namespace {

// Print order of a band kind (smaller first).
int BandRank(TRptReportPage& Page, TRptBand& Band) {
  // Any band that is none of the four single kinds ranks 2, so all data bands share one rank and
  // are ordered by Top alone.
  const bool titleFirst = Page.TitleBeforeHeader();
  if (dynamic_cast<TRptReportTitle*>(&Band) != nullptr) return titleFirst ? 0 : 1;
  if (dynamic_cast<TRptPageHeader*>(&Band) != nullptr) return titleFirst ? 1 : 0;
  if (dynamic_cast<TRptReportSummary*>(&Band) != nullptr) return 3;
  if (dynamic_cast<TRptPageFooter*>(&Band) != nullptr) return 4;
  return 2;
}

// Kinds compare by class name, so two bands are the same kind only when their exact classes match.
bool SameKind(const TRptBand& A, const TRptBand& B) { return A.ClassName() == B.ClassName(); }

bool Overlaps(double l1, double t1, double w1, double h1, double l2, double t2, double w2, double h2) {
  // Rectangles are half-open: two that only touch along an edge do not overlap.
  return l1 < l2 + w2 && l2 < l1 + w1 && t1 < t2 + h2 && t2 < t1 + h1;
}

// Starts with Obj itself and walks up; null when no ancestor is a page.
TRptReportPage* PageOf(TRptComponent* Obj) {
  for (TRptComponent* c = Obj; c != nullptr; c = c->Parent())
    if (auto* p = dynamic_cast<TRptReportPage*>(c)) return p;
  return nullptr;
}

}  // namespace

bool PaperSizeMm(int32_t PaperSize, double& Width, double& Height) {
  struct Paper {
    int32_t Size;
    double W, H;
  };
  // Portrait width and height in millimetres for each size number. The search is linear, so entry
  // order does not matter.
  static constexpr Paper papers[] = {
      {1, 215.9, 279.4},  {2, 215.9, 279.4}, {3, 279.4, 431.8}, {4, 279.4, 431.8}, {5, 215.9, 355.6},
      {6, 139.7, 215.9},  {7, 184.15, 266.7}, {8, 297, 420},    {9, 210, 297},     {10, 210, 297},
      {11, 148, 210},     {12, 250, 354},    {13, 182, 257},    {14, 215.9, 330.2}, {70, 105, 148},
  };
  for (const Paper& p : papers)
    if (p.Size == PaperSize) {
      Width = p.W;
      Height = p.H;
      return true;
    }
  return false;
}

void ApplyPaperSize(TRptReportPage& Page) {
  double w = Page.PaperWidth(), h = Page.PaperHeight();
  // Only an unknown size keeps the stored paper, swapped to portrait if it was wider than tall; a
  // known size overwrites w and h. Either way the pair is portrait at this point, and landscape
  // then swaps it. Example: an unknown size stored as 297 x 210 becomes 210 x 297, then 297 x 210
  // again for landscape.
  if (!PaperSizeMm(Page.PaperSize(), w, h) && w > h) std::swap(w, h);
  if (Page.Orientation() == poLandscape) std::swap(w, h);
  Page.SetPaperWidth(w);
  Page.SetPaperHeight(h);
}

double PrintableWidth(TRptReportPage& Page) {
  // Margins are subtracted in millimetres and the rest is converted to pixels. Margins wider than
  // the paper give 0, not a negative width. Example: 210 mm less two 10 mm margins is 190 mm,
  // about 718.1 px.
  return std::max(0.0, Page.PaperWidth() - Page.LeftMargin() - Page.RightMargin()) * kPixelsPerMm;
}

double PrintableHeight(TRptReportPage& Page) {
  return std::max(0.0, Page.PaperHeight() - Page.TopMargin() - Page.BottomMargin()) * kPixelsPerMm;
}

std::vector<TRptBand*> BandsInPrintOrder(TRptReportPage& Page) {
  std::vector<TRptBand*> bands;
  for (int i = 0; i < Page.ObjectCount(); ++i)
    if (auto* b = dynamic_cast<TRptBand*>(Page.Objects(i))) bands.push_back(b);
  // stable_sort keeps the page's object order for bands of equal rank and equal Top.
  std::stable_sort(bands.begin(), bands.end(), [&](TRptBand* a, TRptBand* b) {
    const int ra = BandRank(Page, *a), rb = BandRank(Page, *b);
    if (ra != rb) return ra < rb;
    return a->Top() < b->Top();
  });
  return bands;
}

void StackBands(TRptReportPage& Page) {
  // The first band also starts one gap down, leaving room for its caption above it.
  double y = kBandGap;
  const double width = PrintableWidth(Page);
  for (TRptBand* b : BandsInPrintOrder(Page)) {
    b->SetLeft(0);
    b->SetWidth(width);
    // A negative height is reset to 0 before it is used to advance y.
    b->SetHeight(std::max(0.0, b->Height()));
    b->SetTop(y);
    // Example: bands 100 and 50 high land at Top 18.9 and 137.8.
    y += b->Height() + kBandGap;
  }
}

TRptBand* SingleBandTaken(TRptReportPage& Page, const TRptBand& Band) {
  // Only the four single kinds are limited; any other band returns null at once.
  const bool single = dynamic_cast<const TRptReportTitle*>(&Band) != nullptr ||
                      dynamic_cast<const TRptPageHeader*>(&Band) != nullptr ||
                      dynamic_cast<const TRptPageFooter*>(&Band) != nullptr ||
                      dynamic_cast<const TRptReportSummary*>(&Band) != nullptr;
  if (!single) return nullptr;
  for (int i = 0; i < Page.ObjectCount(); ++i) {
    auto* b = dynamic_cast<TRptBand*>(Page.Objects(i));
    // Returns the first other band of the same class in the page's object list.
    if (b != nullptr && b != &Band && SameKind(*b, Band)) return b;
  }
  return nullptr;
}

void ClampIntoParent(TRptComponent& Obj) {
  TRptComponent* parent = Obj.Parent();
  if (parent == nullptr) return;
  double maxW = parent->Width(), maxH = parent->Height();
  // Limits come from the printable area when the parent is a page, and from the parent's own size
  // when it is a band. Any other parent leaves Obj untouched.
  if (auto* page = dynamic_cast<TRptReportPage*>(parent)) {
    maxW = PrintableWidth(*page);
    maxH = PrintableHeight(*page);
  } else if (dynamic_cast<TRptBand*>(parent) == nullptr) {
    return;
  }
  // Size is clamped first so the position range below uses the clamped size. Example: a view 600
  // wide at Left 50 in a 500-wide band becomes 500 wide at Left 0.
  const double w = std::clamp(Obj.Width(), 0.0, std::max(0.0, maxW));
  const double h = std::clamp(Obj.Height(), 0.0, std::max(0.0, maxH));
  // Setters are called only when a value changes.
  if (w != Obj.Width()) Obj.SetWidth(w);
  if (h != Obj.Height()) Obj.SetHeight(h);
  const double l = std::clamp(Obj.Left(), 0.0, std::max(0.0, maxW - w));
  const double t = std::clamp(Obj.Top(), 0.0, std::max(0.0, maxH - h));
  if (l != Obj.Left()) Obj.SetLeft(l);
  if (t != Obj.Top()) Obj.SetTop(t);
}

TRptBand* BandAtY(TRptReportPage& Page, double Y) {
  TRptBand* nearest = nullptr;
  double best = 0;
  for (TRptBand* b : BandsInPrintOrder(Page)) {
    // Bands are tried in print order, and the first one that contains Y wins; Top is inclusive and
    // the bottom edge exclusive. Failing that, the band whose edge is nearest Y is returned, the
    // earlier band on ties.
    if (Y >= b->Top() && Y < b->Top() + b->Height()) return b;
    const double d = std::min(std::abs(Y - b->Top()), std::abs(Y - (b->Top() + b->Height())));
    if (nearest == nullptr || d < best) {
      nearest = b;
      best = d;
    }
  }
  return nearest;
}

double PageLeft(TRptComponent& Obj) {
  double x = 0;
  // Sums Left from Obj up to, but not including, the page. A band thus counts its offset within
  // the printable area, and the page's own position is ignored.
  for (TRptComponent* c = &Obj; c != nullptr && dynamic_cast<TRptReportPage*>(c) == nullptr; c = c->Parent())
    x += c->Left();
  return x;
}

double PageTop(TRptComponent& Obj) {
  double y = 0;
  for (TRptComponent* c = &Obj; c != nullptr && dynamic_cast<TRptReportPage*>(c) == nullptr; c = c->Parent())
    y += c->Top();
  return y;
}

double Snapped(double Value, double Step) {
  // std::round rounds halves away from zero. Example: 13 with step 5 gives round(2.6) * 5 = 15.
  if (Step <= 0) return std::round(Value);
  return std::round(Value / Step) * Step;
}

void MoveViews(TRptReportPage& Page, const std::vector<TRptComponent*>& Views, double Dx, double Dy, double Snap) {
  for (TRptComponent* v : Views) {
    // Only views directly inside a band of this page move. Null entries, bands and views on other
    // pages are skipped.
    if (v == nullptr || dynamic_cast<TRptBand*>(v->Parent()) == nullptr || PageOf(v) != &Page) continue;
    // The target band is chosen from the new top in page coordinates. The position is then made
    // relative to that band and snapped there, so the snap grid follows the band's origin.
    const double x = PageLeft(*v) + Dx, y = PageTop(*v) + Dy;
    TRptBand* target = BandAtY(Page, y);
    if (target == nullptr) continue;
    if (target != v->Parent()) v->SetParent(target);
    v->SetLeft(Snapped(x - target->Left(), Snap));
    v->SetTop(Snapped(y - target->Top(), Snap));
    ClampIntoParent(*v);
  }
}

void AlignObjects(const std::vector<TRptComponent*>& Objs, TAlignKind Kind) {
  if (Objs.size() < 2) return;
  // Objs must hold no null pointers. The first object is the reference and keeps its place.
  TRptComponent& ref = *Objs.front();
  const double rl = PageLeft(ref), rt = PageTop(ref);
  for (size_t i = 1; i < Objs.size(); ++i) {
    TRptComponent& o = *Objs[i];
    // Each new position is the page-space target minus the parent's origin, so objects in
    // different bands still align. Example: with the reference at page left 100 and o's band
    // starting at 40, akLefts sets o's Left to 60.
    const double ol = PageLeft(o) - o.Left(), ot = PageTop(o) - o.Top();  // parent's origin
    switch (Kind) {
      case akLefts: o.SetLeft(rl - ol); break;
      case akRights: o.SetLeft(rl + ref.Width() - o.Width() - ol); break;
      case akHCenters: o.SetLeft(rl + (ref.Width() - o.Width()) / 2 - ol); break;
      case akTops: o.SetTop(rt - ot); break;
      case akBottoms: o.SetTop(rt + ref.Height() - o.Height() - ot); break;
      case akVCenters: o.SetTop(rt + (ref.Height() - o.Height()) / 2 - ot); break;
    }
    ClampIntoParent(o);
  }
}

void SameSize(const std::vector<TRptComponent*>& Objs, TSizeKind Kind) {
  if (Objs.size() < 2) return;
  for (size_t i = 1; i < Objs.size(); ++i) {
    // szWidth copies only the width, szHeight only the height, and szBoth both.
    if (Kind != szHeight) Objs[i]->SetWidth(Objs.front()->Width());
    if (Kind != szWidth) Objs[i]->SetHeight(Objs.front()->Height());
    ClampIntoParent(*Objs[i]);
  }
}

void BringToFront(TRptComponent& Obj) {
  if (Obj.Parent() != nullptr) Obj.SetParent(Obj.Parent());  // to the end of the child list
}

void SendToBack(TRptComponent& Obj) {
  TRptComponent* parent = Obj.Parent();
  if (parent == nullptr) return;
  std::vector<TRptComponent*> others;
  for (int i = 0; i < parent->ObjectCount(); ++i)
    if (parent->Objects(i) != &Obj) others.push_back(parent->Objects(i));
  // Re-parenting every other child in its current order moves each to the end, leaving Obj first.
  for (TRptComponent* o : others) o->SetParent(parent);
}

bool FreeSpot(TRptBand& Band, double Width, double Height, double Step, double& Left, double& Top) {
  Left = 0;
  Top = 0;
  // A non-positive step would never advance the loops, so it is taken as 1.
  if (Step <= 0) Step = 1;
  const double maxL = std::max(0.0, Band.Width() - Width), maxT = std::max(0.0, Band.Height() - Height);
  // The 1e-9 slack lets the last row and column count despite rounding from repeatedly adding
  // Step.
  for (double t = 0; t <= maxT + 1e-9; t += Step) {
    for (double l = 0; l <= maxL + 1e-9; l += Step) {
      bool free = true;
      for (int i = 0; i < Band.ObjectCount() && free; ++i) {
        TRptComponent* o = Band.Objects(i);
        // Heights below 1 count as 1, so a zero-height view or request still occupies a row;
        // widths are not padded.
        if (Overlaps(l, t, Width, std::max(Height, 1.0), o->Left(), o->Top(), o->Width(), std::max(o->Height(), 1.0)))
          free = false;
      }
      if (free) {
        Left = l;
        Top = t;
        return true;
      }
    }
  }
  // With no free spot, Top ends at the lowest bottom of all views (0 in an empty band) and Left
  // stays 0.
  for (int i = 0; i < Band.ObjectCount(); ++i)
    Top = std::max(Top, Band.Objects(i)->Top() + Band.Objects(i)->Height());
  return false;
}

}  // namespace quire
