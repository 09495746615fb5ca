/*
 * Draws one report page into a scene and turns mouse, key, wheel and drop input into request
 * signals. ShowPage rebuilds the scene, recording each object's scene rectangle in FRects and its
 * item in FItems; ObjectAt, BandAt and HandleAt test only FRects. A drag runs through press (picks
 * FDrag and the object), move (shifts or reshapes items while FRects keeps the drawn state) and
 * release (emits the request, then CancelDrag restores the items). ObjectClicked may lead to
 * ShowPage, which cancels any drag, so the press handler emits it before setting up drag state.
 */
#include "app/designer_page_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/designer/layout_ops.h"
#include "app/designer/object_item.h"
#include "app/designer/page_ruler.h"
#include "app/designer_data_tree.h"
#include "app/rpt_designer.h"
#include "report/rpt_objects.h"

namespace quire {

namespace {

// Grid step in millimetres, turned into scene pixels by GridStep. The zoom limits bound SetZoom.
constexpr double kGridMm = 2;
constexpr double kMinZoom = 0.25, kMaxZoom = 4;

// Counts the ancestors; ObjectAt prefers the object with more of them, so views win over their
// bands.
int Depth(TRptComponent* Obj) {
  int depth = 0;
  for (TRptComponent* c = Obj->Parent(); c != nullptr; c = c->Parent()) ++depth;
  return depth;
}

// A view is any object whose parent is a band; bands and the page are not views.
bool IsView(TRptComponent* Obj) { return Obj != nullptr && dynamic_cast<TRptBand*>(Obj->Parent()) != nullptr; }

}  // namespace

// A value whose high byte is all ones is a system color, with its low byte choosing the palette
// role; any other value is read as 0x00BBGGRR.
QColor ReportColor(TColor Color, const QColor& Fallback) {
  if (Color == clNone) return Fallback;
  const uint32_t c = static_cast<uint32_t>(Color);
  if ((c & 0xFF000000u) == 0xFF000000u) {
    const QPalette pal = QApplication::palette();
    switch (c & 0xFFu) {
      case 5: return pal.color(QPalette::Base);        // clWindow
      case 8: return pal.color(QPalette::Text);        // clWindowText
      case 15: return pal.color(QPalette::Button);     // clBtnFace
      default: return pal.color(QPalette::WindowText);
    }
  }
  // The low byte is red, so 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 gives blue.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TDesignerPageView::TDesignerPageView(const TRptDesigner& Settings, QWidget* Parent)
    : QGraphicsView(Parent), FSettings(Settings), FScene(new QGraphicsScene(this)) {
  setObjectName("PageView");
  setScene(FScene);
  setRenderHint(QPainter::Antialiasing);
  setRenderHint(QPainter::TextAntialiasing);
  setAcceptDrops(true);
  viewport()->setMouseTracking(true);  // the cursor over handles, the position in the status bar
  setFocusPolicy(Qt::StrongFocus);
  // The margins leave a strip on the left and top of the viewport, where PlaceRulers puts the
  // rulers.
  setViewportMargins(RulerSize, RulerSize, 0, 0);
  FHRuler = new TPageRuler(*this, Qt::Horizontal);
  FVRuler = new TPageRuler(*this, Qt::Vertical);
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);  // the rulers follow the scroll
  setToolTip("Drag to move, drag a handle to resize, drag a band's lower edge to size it;\n"
             "Ctrl+click adds to the selection; arrow keys nudge (Shift: a grid step, Ctrl: size)");
  QLinearGradient gradient(0, 0, 0, 1);
  // Gradient coordinates 0 to 1 span the painted area, so the color runs from its top to its
  // bottom.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, ReportColor(FSettings.GradientStart(), Qt::white));
  gradient.setColorAt(1, ReportColor(FSettings.GradientEnd(), Qt::lightGray));
  setBackgroundBrush(gradient);
  if (FSettings.RTLLanguage()) setLayoutDirection(Qt::RightToLeft);
}

double TDesignerPageView::GridStep() const { return kGridMm * kPixelsPerMm; }

// Band items take the grid step when they are built, so showing or hiding the grid needs a redraw.
void TDesignerPageView::SetGridVisible(bool Value) {
  FGridVisible = Value;
  ShowPage(FPage, FSelection);
}

void TDesignerPageView::ShowPage(TRptReportPage* Page, TRptComponent* Selected) {
  std::vector<TRptComponent*> sel;
  if (Selected != nullptr) sel.push_back(Selected);
  ShowPage(Page, sel);
}

void TDesignerPageView::ShowPage(TRptReportPage* Page, const std::vector<TRptComponent*>& Selection) {
  // Cancelled before clear() deletes the items, because CancelDrag resets items through FItems and
  // deletes the ghost.
  CancelDrag();
  FScene->clear();
  FGhost = nullptr;
  FRects.clear();
  FItems.clear();
  FPage = Page;
  FSelection = Selection;
  FPaperRect = QRectF();
  if (Page == nullptr) {
    FScene->setSceneRect(QRectF(0, 0, 100, 100));
    return;
  }
  // The paper is at least 1 mm each way, so FPaperRect is never empty for a real page and the
  // zoom-to-fit functions work.
  const double w = std::max(1.0, Page->PaperWidth()) * kPixelsPerMm;
  const double h = std::max(1.0, Page->PaperHeight()) * kPixelsPerMm;
  FPaperRect = QRectF(0, 0, w, h);
  FScene->addRect(FPaperRect.translated(4, 4), Qt::NoPen, QColor(0, 0, 0, 60));
  const bool pageSelected = std::find(Selection.begin(), Selection.end(), Page) != Selection.end();
  FScene->addRect(FPaperRect, QPen(pageSelected ? QColor(0, 90, 200) : Qt::darkGray, 0), Qt::white);
  const QPointF origin = PageOrigin();
  // The dashed printable area runs from the left and top margins to the paper's size minus the
  // right and bottom margins.
  const QRectF inner(origin, QPointF(w - Page->RightMargin() * kPixelsPerMm, h - Page->BottomMargin() * kPixelsPerMm));
  FScene->addRect(inner, QPen(QColor(180, 180, 180), 0, Qt::DashLine));
  for (int i = 0; i < Page->ObjectCount(); ++i) AddObject(*Page->Objects(i), origin);
  FScene->setSceneRect(FPaperRect.adjusted(-20, -20, 20, 20));
  FHRuler->update();
  FVRuler->update();
}

QPointF TDesignerPageView::PageOrigin() const {
  if (FPage == nullptr) return {};
  return QPointF(FPage->LeftMargin() * kPixelsPerMm, FPage->TopMargin() * kPixelsPerMm);
}

// Left and Top are relative to the parent and already in scene pixels. With origin (40, 40), a
// band at Left 0 and Top 30 lands at (40, 70), and a view in it at Left 5 and Top 2 lands at (45,
// 72). Negative sizes are drawn as 0.
void TDesignerPageView::AddObject(TRptComponent& Obj, QPointF Origin) {
  const QRectF rect(Origin.x() + Obj.Left(), Origin.y() + Obj.Top(), std::max(0.0, Obj.Width()),
                    std::max(0.0, Obj.Height()));
  FRects[&Obj] = rect;
  const bool selected = std::find(FSelection.begin(), FSelection.end(), &Obj) != FSelection.end();
  const bool band = dynamic_cast<TRptBand*>(&Obj) != nullptr;
  // Only bands get a grid step, and only while the grid is shown; 0 means no grid.
  auto* item = new TObjectItem(Obj, rect, selected, band && FGridVisible ? GridStep() : 0);
  FScene->addItem(item);  // the scene owns its items
  FItems[&Obj] = item;
  for (int i = 0; i < Obj.ObjectCount(); ++i) AddObject(*Obj.Objects(i), rect.topLeft());
}

QRectF TDesignerPageView::ObjectRect(TRptComponent* Obj) const {
  // The page has no entry in FRects, so it is answered with the paper.
  if (Obj != nullptr && Obj == static_cast<TRptComponent*>(FPage)) return FPaperRect;
  auto it = FRects.find(Obj);
  return it == FRects.end() ? QRectF() : it->second;
}

TRptComponent* TDesignerPageView::ObjectAt(const QPointF& P) const {
  // The object drawn on top: the deepest in the tree (views over their
  // bands), the later one between equals (drawn over the earlier).
  TRptComponent* hit = nullptr;
  int hitDepth = -1;
  // FRects is ordered by address, not by drawing order, hence the depth test and the sibling scan
  // below.
  for (const auto& [obj, rect] : FRects) {
    QRectF r = rect;
    const bool band = dynamic_cast<TRptBand*>(obj) != nullptr;
    if (band) r.setTop(r.top() - kBandCaptionHeight);  // the caption belongs to the band
    // An object under 3 px high also counts as hit within 3 px above or below it, so flat views
    // such as lines can still be clicked.
    if (!r.contains(P) && !(rect.height() < 3 && rect.adjusted(0, -3, 0, 3).contains(P))) continue;
    const int depth = Depth(obj);
    if (depth > hitDepth) {
      hit = obj;
      hitDepth = depth;
    } else if (depth == hitDepth && hit != nullptr && hit->Parent() == obj->Parent()) {
      // Later siblings are drawn on top.
      TRptComponent* parent = obj->Parent();
      // Whichever of the two siblings comes first among the parent's objects was drawn first. If
      // hit comes first, obj replaces it; if obj comes first, hit stays. Objects of equal depth
      // with different parents keep the one met first.
      for (int i = 0; i < parent->ObjectCount(); ++i) {
        if (parent->Objects(i) == hit) {
          hit = obj;
          break;
        }
        if (parent->Objects(i) == obj) break;
      }
    }
  }
  // Inside the paper but on no object the page is hit; in the scene border around the paper the
  // result is null.
  if (hit == nullptr && FPaperRect.contains(P)) hit = FPage;
  return hit;
}

TRptBand* TDesignerPageView::BandAt(const QPointF& P) const {
  if (FPage == nullptr) return nullptr;
  for (const auto& [obj, rect] : FRects) {
    auto* band = dynamic_cast<TRptBand*>(obj);
    // Returns the first band in address order whose strip or caption holds the point; a point over
    // a view also yields the view's band.
    if (band != nullptr && rect.adjusted(0, -kBandCaptionHeight, 0, 0).contains(P)) return band;
  }
  return nullptr;
}

THandle TDesignerPageView::HandleAt(const QPointF& P, TRptComponent** Obj) const {
  // Handle boxes are sized in device pixels, so the scene size shrinks as zoom grows: at zoom 2 a
  // box is (kHandleSize + 2) / 2 units wide. The 0.05 floor avoids dividing by zero.
  const double h = (kHandleSize + 2) / std::max(0.05, FZoom);
  for (TRptComponent* sel : FSelection) {
    auto it = FRects.find(sel);
    // Selected bands get no corner handles; they are resized only by their lower edge below.
    if (it == FRects.end() || dynamic_cast<TRptBand*>(sel) != nullptr) continue;
    const std::vector<QPointF> points = HandlePoints(*sel, it->second);
    for (size_t i = 0; i < points.size(); ++i)
      if (QRectF(points[i].x() - h / 2, points[i].y() - h / 2, h, h).contains(P)) {
        if (Obj != nullptr) *Obj = sel;
        // The point's index becomes the handle, which needs HandlePoints to list points in THandle
        // order from hTopLeft clockwise.
        return static_cast<THandle>(i);
      }
  }
  // Any band's lower edge.
  const double edge = 3 / std::max(0.05, FZoom);
  // The lower edge of every band counts, selected or not, within 3 device pixels.
  for (const auto& [obj, rect] : FRects) {
    if (dynamic_cast<TRptBand*>(obj) == nullptr) continue;
    if (P.x() >= rect.left() && P.x() <= rect.right() && std::abs(P.y() - rect.bottom()) <= edge) {
      if (Obj != nullptr) *Obj = obj;
      return hBandEdge;
    }
  }
  return hNone;
}

void TDesignerPageView::CancelDrag() {
  FDrag = dmNone;
  FDragObject = nullptr;
  FDragHandle = hNone;
  FDragging = false;
  if (FGhost != nullptr) {
    delete FGhost;
    FGhost = nullptr;
  }
  // Undoes a drag's preview: the position offset from a move and the reshaped rectangle from a
  // resize. Each FItems key also has an FRects entry, since AddObject writes both.
  for (auto& [obj, item] : FItems) {
    item->setPos(0, 0);
    item->SetRect(FRects[obj]);
  }
}

void TDesignerPageView::OffsetBand(TRptComponent* Obj, const QPointF& Offset) {
  if (auto it = FItems.find(Obj); it != FItems.end()) it->second->setPos(Offset);
  // Recurses so a band's views move with their band.
  for (int i = 0; i < Obj->ObjectCount(); ++i) OffsetBand(Obj->Objects(i), Offset);
}

QRectF TDesignerPageView::ResizedRect(const QRectF& S, const QPointF& D) const {
  QRectF r = S;
  switch (FDragHandle) {
    case hTopLeft: r.setTopLeft(S.topLeft() + D); break;
    case hTop: r.setTop(S.top() + D.y()); break;
    case hTopRight: r.setTopRight(S.topRight() + D); break;
    case hRight: r.setRight(S.right() + D.x()); break;
    case hBottomRight: r.setBottomRight(S.bottomRight() + D); break;
    case hBottom: r.setBottom(S.bottom() + D.y()); break;
    case hBottomLeft: r.setBottomLeft(S.bottomLeft() + D); break;
    case hLeft: r.setLeft(S.left() + D.x()); break;
    default: break;
  }
  // Only the dragged handle's edges move, and normalizing lets an edge cross the opposite one. For
  // example, left 10 and right 30 with hLeft dragged by +25 gives left 35, which normalizes to
  // left 30 and width 5.
  return r.normalized();
}

void TDesignerPageView::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  const QPointF p = mapToScene(Event->position().toPoint());
  if (Event->button() != Qt::LeftButton) {
    QGraphicsView::mousePressEvent(Event);
    return;
  }
  CancelDrag();
  // Only Ctrl and Shift matter; with either held, no handle is grabbed and no drag starts.
  const Qt::KeyboardModifiers mods = Event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  TRptComponent* handleObj = nullptr;
  const THandle handle = FMovable && mods == 0 ? HandleAt(p, &handleObj) : hNone;
  if (handle != hNone) {
    // A band's edge is also the band: a click there selects it.
    if (handle == hBandEdge && std::find(FSelection.begin(), FSelection.end(), handleObj) == FSelection.end())
      emit ObjectClicked(handleObj, mods);
    FDrag = handle == hBandEdge ? dmBandResize : dmResize;
    FDragObject = handleObj;
    FDragHandle = handle;
    FDragStart = p;
    return;
  }
  TRptComponent* hit = ObjectAt(p);
  const bool wasSelected = std::find(FSelection.begin(), FSelection.end(), hit) != FSelection.end();
  // Selecting may redraw the page (which forgets any drag): first.
  if (hit != nullptr && (mods != 0 || !wasSelected)) emit ObjectClicked(hit, mods);
  // A modified click only changes the selection.
  if (mods != 0) return;
  FDragStart = p;
  // A view starts a move only while the page is movable; FDragStart is set regardless.
  if (IsView(hit)) {
    if (FMovable) {
      FDrag = dmMove;
      FDragObject = hit;
    }
  } else if (auto* band = dynamic_cast<TRptBand*>(hit);
             band != nullptr && FMovable && p.y() < FRects[band].top()) {
    FDrag = dmBandMove;  // by its caption
    FDragObject = band;
  } else if (hit != nullptr) {
    FDrag = dmRubber;
  }
}

void TDesignerPageView::mouseMoveEvent(QMouseEvent* Event) {
  const QPointF p = mapToScene(Event->position().toPoint());
  // Scene (0, 0) is the paper's top left, so dividing by kPixelsPerMm gives millimetres from
  // there.
  if (FPage != nullptr) emit CursorMoved(QPointF(p.x() / kPixelsPerMm, p.y() / kPixelsPerMm));
  // Without a drag, or once the button is up, the move only updates the cursor for the handle
  // under the mouse.
  if (FDrag == dmNone || !(Event->buttons() & Qt::LeftButton)) {
    QGraphicsView::mouseMoveEvent(Event);
    TRptComponent* obj = nullptr;
    const THandle h = FMovable ? HandleAt(p, &obj) : hNone;
    // Indexed by THandle from hTopLeft to hBandEdge; the last entry is the band edge's vertical
    // cursor.
    static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeHorCursor,  Qt::SizeVerCursor};
    viewport()->setCursor(h == hNone ? Qt::ArrowCursor : shapes[h]);
    return;
  }
  const QPointF delta = p - FDragStart;
  // A drag begins after 3 device pixels of travel and then stays on until release, even if the
  // mouse returns.
  if (!FDragging && delta.manhattanLength() < 3 / std::max(0.05, FZoom)) return;
  FDragging = true;
  switch (FDrag) {
    case dmMove:
      for (TRptComponent* sel : FSelection)
        if (IsView(sel) && FItems.count(sel)) FItems[sel]->setPos(delta);
      break;
    case dmResize:
      if (FItems.count(FDragObject)) FItems[FDragObject]->SetRect(ResizedRect(FRects[FDragObject], delta));
      break;
    case dmBandResize: {
      QRectF r = FRects[FDragObject];
      // A band is never previewed shorter than kMinBandHeight.
      r.setBottom(std::max(r.top() + kMinBandHeight, r.bottom() + delta.y()));
      if (FItems.count(FDragObject)) FItems[FDragObject]->SetRect(r);
      break;
    }
    case dmBandMove:
      OffsetBand(FDragObject, QPointF(0, delta.y()));
      break;
    case dmRubber:
      if (FGhost == nullptr) {
        // Created on the first move and kept above all items by its z value.
        FGhost = FScene->addRect(QRectF(), QPen(QColor(0, 90, 200), 0, Qt::DashLine), QColor(0, 90, 200, 30));
        FGhost->setZValue(1000);
      }
      FGhost->setRect(QRectF(FDragStart, p).normalized());
      break;
    default:
      break;
  }
}

void TDesignerPageView::mouseReleaseEvent(QMouseEvent* Event) {
  QGraphicsView::mouseReleaseEvent(Event);
  // Copied first, because CancelDrag below resets all drag state.
  const TDragMode mode = FDrag;
  TRptComponent* obj = FDragObject;
  const bool dragged = FDragging;
  const QPointF delta = mapToScene(Event->position().toPoint()) - FDragStart;
  const QRectF rubber = FGhost != nullptr ? FGhost->rect() : QRectF();
  const QRectF start = obj != nullptr && FRects.count(obj) ? FRects[obj] : QRectF();
  const THandle handle = FDragHandle;
  CancelDrag();
  // A press and release without the 3 px travel is a plain click and requests nothing.
  if (!dragged) return;
  switch (mode) {
    case dmMove:
      emit MoveRequested(delta.x(), delta.y());
      break;
    case dmResize: {
      // ResizedRect reads FDragHandle, which CancelDrag has cleared, so the handle is put back
      // just for this call.
      FDragHandle = handle;
      QRectF r = ResizedRect(start, delta);
      FDragHandle = hNone;
      // The rectangle is turned into parent coordinates by subtracting the parent's scene top
      // left; without a drawn parent it stays in scene coordinates.
      const QRectF parent = obj->Parent() != nullptr && FRects.count(obj->Parent()) ? FRects[obj->Parent()] : QRectF();
      emit ResizeRequested(obj, r.translated(-parent.topLeft()));
      break;
    }
    case dmBandResize:
      // The new height comes from the model's Height plus the vertical travel, with the same
      // minimum as the preview.
      emit BandResizeRequested(dynamic_cast<TRptBand*>(obj), std::max(kMinBandHeight, obj->Height() + delta.y()));
      break;
    case dmBandMove:
      emit BandMoveRequested(dynamic_cast<TRptBand*>(obj), obj->Top() + delta.y());
      break;
    case dmRubber: {
      std::vector<TRptComponent*> inside;
      for (const auto& [o, rect] : FRects)
        if (IsView(o) && rubber.intersects(rect.adjusted(0, 0, 0.5, 0.5))) inside.push_back(o);
      // In the page's order, so that the first is the topmost-leftmost.
      std::sort(inside.begin(), inside.end(), [&](TRptComponent* a, TRptComponent* b) {
        const QRectF ra = FRects.at(a), rb = FRects.at(b);
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
      });
      emit RubberBandSelected(inside);
      break;
    }
    default:
      break;
  }
}

void TDesignerPageView::mouseDoubleClickEvent(QMouseEvent* Event) {
  TRptComponent* hit = ObjectAt(mapToScene(Event->position().toPoint()));
  // Only views react to a double click.
  if (IsView(hit)) emit ObjectDoubleClicked(hit);
}

void TDesignerPageView::keyPressEvent(QKeyEvent* Event) {
  double dx = 0, dy = 0;
  switch (Event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    // During a drag, Escape drops the preview and redraws; otherwise it is passed on as
    // EscapePressed.
    case Qt::Key_Escape:
      if (FDrag != dmNone) {
        CancelDrag();
        ShowPage(FPage, FSelection);
      } else {
        emit EscapePressed();
      }
      return;
    default:
      QGraphicsView::keyPressEvent(Event);
      return;
  }
  // Arrow keys emit only on a movable page: 1 scene pixel, or a grid step with Shift. Ctrl turns
  // the nudge into a resize.
  if (!FMovable) return;
  const double step = (Event->modifiers() & Qt::ShiftModifier) ? GridStep() : 1;
  emit NudgeRequested(dx * step, dy * step, (Event->modifiers() & Qt::ControlModifier) != 0);
}

void TDesignerPageView::wheelEvent(QWheelEvent* Event) {
  if (Event->modifiers() & Qt::ControlModifier) {
    // Each Ctrl wheel step scales by 1.25 or 0.8, so 1 becomes 1.25 and then 1.5625, until
    // SetZoom's clamp stops it.
    SetZoom(FZoom * (Event->angleDelta().y() > 0 ? 1.25 : 0.8));
    return;
  }
  QGraphicsView::wheelEvent(Event);
}

void TDesignerPageView::contextMenuEvent(QContextMenuEvent* Event) {
  TRptComponent* hit = ObjectAt(mapToScene(Event->pos()));
  // Selects an unselected object under the mouse before asking for the menu; the object may be
  // null.
  if (hit != nullptr && std::find(FSelection.begin(), FSelection.end(), hit) == FSelection.end())
    emit ObjectClicked(hit, {});
  emit ContextMenuRequested(hit, Event->globalPos());
}

void TDesignerPageView::SetZoom(double Value) {
  const double z = std::clamp(Value, kMinZoom, kMaxZoom);
  FZoom = z;
  // The scale is set outright rather than multiplied, so FZoom always matches the transform.
  setTransform(QTransform::fromScale(z, z));
  FHRuler->update();
  FVRuler->update();
  emit ZoomChanged(z);
}

void TDesignerPageView::ZoomToWidth() {
  if (FPaperRect.isEmpty()) return;
  // Leaves 40 device pixels of space; for an 840 px viewport and 800 px paper the zoom is 1.0.
  SetZoom((viewport()->width() - 40.0) / FPaperRect.width());
}

void TDesignerPageView::ZoomToPage() {
  if (FPaperRect.isEmpty()) return;
  SetZoom(std::min((viewport()->width() - 40.0) / FPaperRect.width(),
                   (viewport()->height() - 40.0) / FPaperRect.height()));
}

void TDesignerPageView::dragEnterEvent(QDragEnterEvent* Event) {
  std::string ds, field;
  // Entering accepts any field drag; dragMoveEvent then narrows acceptance to points over a band.
  if (TDesignerDataTree::DecodeFieldDrag(Event->mimeData(), ds, field)) Event->acceptProposedAction();
  else Event->ignore();
}

void TDesignerPageView::dragMoveEvent(QDragMoveEvent* Event) {
  std::string ds, field;
  if (TDesignerDataTree::DecodeFieldDrag(Event->mimeData(), ds, field) &&
      BandAt(mapToScene(Event->position().toPoint())) != nullptr)
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TDesignerPageView::dropEvent(QDropEvent* Event) {
  std::string ds, field;
  const QPointF p = mapToScene(Event->position().toPoint());
  TRptBand* band = BandAt(p);
  if (band == nullptr || !TDesignerDataTree::DecodeFieldDrag(Event->mimeData(), ds, field)) {
    Event->ignore();
    return;
  }
  Event->acceptProposedAction();
  // The position is relative to the band's rectangle. A drop on the caption gives a negative y,
  // which is clamped to 0.
  const QPointF inBand = p - FRects[band].topLeft();
  emit FieldDropped(band, QPointF(std::max(0.0, inBand.x()), std::max(0.0, inBand.y())), ds, field);
}

void TDesignerPageView::PlaceRulers() {
  const QRect vp = viewport()->geometry();
  // The horizontal ruler reaches left over the corner square above the vertical ruler.
  FHRuler->setGeometry(vp.left() - RulerSize, vp.top() - RulerSize, vp.width() + RulerSize, RulerSize);
  FVRuler->setGeometry(vp.left() - RulerSize, vp.top(), RulerSize, vp.height());
  FHRuler->update();
  FVRuler->update();
}

void TDesignerPageView::resizeEvent(QResizeEvent* Event) {
  QGraphicsView::resizeEvent(Event);
  PlaceRulers();
}

void TDesignerPageView::scrollContentsBy(int Dx, int Dy) {
  QGraphicsView::scrollContentsBy(Dx, Dy);
  // The rulers show scroll position, so they repaint on every scroll.
  FHRuler->update();
  FVRuler->update();
}

}  // namespace quire
