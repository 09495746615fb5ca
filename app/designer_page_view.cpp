#include "app/designer_page_view.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionGraphicsItem>
#include <cmath>

#include "app/rpt_designer.h"
#include "report/rpt_objects.h"

namespace quire {

namespace {

constexpr double kPixelsPerMm = 96.0 / 25.4;
constexpr int kObjectKey = 0;

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont ReportFont(TRptFont& F) {
  QFont font(Utf8(F.Name()));
  font.setPixelSize(std::max(1, std::abs(F.Height())));
  font.setBold((F.Style() >> fsBold) & 1u);
  font.setItalic((F.Style() >> fsItalic) & 1u);
  font.setUnderline((F.Style() >> fsUnderline) & 1u);
  font.setStrikeOut((F.Style() >> fsStrikeOut) & 1u);
  return font;
}

void DrawFrame(QPainter& P, const QRectF& R, TRptFrame& F) {
  if (F.Typ() == 0) return;
  QPen pen(ReportColor(F.Color(), Qt::black));
  pen.setWidthF(std::max(0.5, F.Width()));
  P.setPen(pen);
  if ((F.Typ() >> ftLeft) & 1u) P.drawLine(R.topLeft(), R.bottomLeft());
  if ((F.Typ() >> ftRight) & 1u) P.drawLine(R.topRight(), R.bottomRight());
  if ((F.Typ() >> ftTop) & 1u) P.drawLine(R.topLeft(), R.topRight());
  if ((F.Typ() >> ftBottom) & 1u) P.drawLine(R.bottomLeft(), R.bottomRight());
}

// One band or view, painted in the scene's coordinates.
class TObjectItem : public QGraphicsItem {
public:
  TObjectItem(TRptComponent& Obj, const QRectF& Rect, bool Selected)
      : FObj(Obj), FRect(Rect), FSelected(Selected) {
    setData(kObjectKey, QVariant::fromValue(reinterpret_cast<quintptr>(&Obj)));
  }
  QRectF boundingRect() const override { return FRect.adjusted(-2, -14, 2, 2); }

  void paint(QPainter* P, const QStyleOptionGraphicsItem*, QWidget*) override {
    P->save();
    if (dynamic_cast<TRptBand*>(&FObj) != nullptr) {
      PaintBand(*P);
    } else if (auto* memo = dynamic_cast<TRptMemoView*>(&FObj)) {
      PaintMemo(*P, *memo);
    } else if (auto* line = dynamic_cast<TRptLineView*>(&FObj)) {
      QPen pen(ReportColor(line->Frame()->Color(), Qt::black));
      pen.setWidthF(std::max(0.5, line->Frame()->Width()));
      P->setPen(pen);
      if (line->Diagonal()) P->drawLine(FRect.topLeft(), FRect.bottomRight());
      else if (FRect.width() >= FRect.height()) P->drawLine(FRect.topLeft(), FRect.topRight());
      else P->drawLine(FRect.topLeft(), FRect.bottomLeft());
    } else if (auto* shape = dynamic_cast<TRptShapeView*>(&FObj)) {
      PaintShape(*P, *shape);
    } else if (auto* picture = dynamic_cast<TRptPictureView*>(&FObj)) {
      PaintPicture(*P, *picture);
    } else {
      P->setPen(QPen(Qt::gray, 0, Qt::DotLine));
      P->drawRect(FRect);
      P->drawText(FRect, Qt::AlignCenter, Utf8(FObj.Name()));
    }
    if (FSelected) {
      P->setBrush(Qt::NoBrush);
      P->setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
      P->drawRect(FRect.adjusted(-1, -1, 1, 1));
    }
    P->restore();
  }

private:
  void PaintBand(QPainter& P) {
    P.fillRect(FRect, QColor(235, 240, 250, 160));
    P.setPen(QPen(QColor(150, 160, 190), 0));
    P.drawRect(FRect);
    QFont f = QApplication::font();
    f.setPixelSize(10);
    P.setFont(f);
    P.setPen(QColor(90, 100, 130));
    P.drawText(QRectF(FRect.left(), FRect.top() - 13, std::max(FRect.width(), 200.0), 12), Qt::AlignLeft,
               Utf8(FObj.Name()) + " (" + Utf8(FObj.ClassName()) + ")");
  }

  void PaintMemo(QPainter& P, TRptMemoView& M) {
    QColor fill = ReportColor(M.Color());
    if (fill.alpha() != 0) P.fillRect(FRect, fill);
    P.setFont(ReportFont(*M.Font()));
    P.setPen(ReportColor(M.Font()->Color(), Qt::black));
    int flags = 0;
    switch (M.HAlign()) {
      case haRight: flags |= Qt::AlignRight; break;
      case haCenter: flags |= Qt::AlignHCenter; break;
      case haBlock: flags |= Qt::AlignJustify; break;
      default: flags |= Qt::AlignLeft;
    }
    switch (M.VAlign()) {
      case vaBottom: flags |= Qt::AlignBottom; break;
      case vaCenter: flags |= Qt::AlignVCenter; break;
      default: flags |= Qt::AlignTop;
    }
    if (M.WordWrap()) flags |= Qt::TextWordWrap;
    QString text = Utf8(M.GetText());
    text.replace("\r\n", "\n");
    P.save();
    P.setClipRect(FRect);
    P.drawText(FRect.adjusted(2, 1, -2, -1), flags, text);
    P.restore();
    DrawFrame(P, FRect, *M.Frame());
    if (M.Frame()->Typ() == 0) {
      P.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
      P.drawRect(FRect);
    }
  }

  void PaintShape(QPainter& P, TRptShapeView& S) {
    QPen pen(ReportColor(S.Frame()->Color(), Qt::black));
    pen.setWidthF(std::max(0.5, S.Frame()->Width()));
    P.setPen(pen);
    QColor fill = ReportColor(S.Color());
    P.setBrush(fill.alpha() != 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    const QRectF r = FRect;
    switch (S.Shape()) {
      case skRoundRectangle: P.drawRoundedRect(r, S.Curve() > 0 ? S.Curve() : 8, S.Curve() > 0 ? S.Curve() : 8); break;
      case skEllipse: P.drawEllipse(r); break;
      case skTriangle: P.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()})); break;
      case skDiamond:
        P.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                 QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
        break;
      case skDiagonal1: P.drawLine(r.bottomLeft(), r.topRight()); break;
      case skDiagonal2: P.drawLine(r.topLeft(), r.bottomRight()); break;
      default: P.drawRect(r);
    }
  }

  void PaintPicture(QPainter& P, TRptPictureView& V) {
    const auto& bytes = V.Picture();
    QImage image;
    if (!bytes.empty())
      image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (image.isNull()) {
      P.setPen(QPen(Qt::gray, 0, Qt::DotLine));
      P.drawRect(FRect);
      P.drawText(FRect, Qt::AlignCenter, "(picture)");
    } else {
      QRectF target = FRect;
      if (V.Stretched() && V.KeepAspectRatio()) {
        QSizeF s = QSizeF(image.size()).scaled(FRect.size(), Qt::KeepAspectRatio);
        target = QRectF(V.Center() ? FRect.center() - QPointF(s.width() / 2, s.height() / 2) : FRect.topLeft(), s);
      } else if (!V.Stretched()) {
        QSizeF s = image.size();
        target = QRectF(V.Center() ? FRect.center() - QPointF(s.width() / 2, s.height() / 2) : FRect.topLeft(), s);
      }
      P.save();
      P.setClipRect(FRect);
      P.drawImage(target, image);
      P.restore();
    }
    DrawFrame(P, FRect, *V.Frame());
  }

  TRptComponent& FObj;
  QRectF FRect;
  bool FSelected;
};

}  // namespace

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
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TDesignerPageView::TDesignerPageView(const TRptDesigner& Settings, QWidget* Parent)
    : QGraphicsView(Parent), FSettings(Settings), FScene(new QGraphicsScene(this)) {
  setObjectName("PageView");
  setScene(FScene);
  setRenderHint(QPainter::Antialiasing);
  setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient gradient(0, 0, 0, 1);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, ReportColor(FSettings.GradientStart(), Qt::white));
  gradient.setColorAt(1, ReportColor(FSettings.GradientEnd(), Qt::lightGray));
  setBackgroundBrush(gradient);
  if (FSettings.RTLLanguage()) setLayoutDirection(Qt::RightToLeft);
}

void TDesignerPageView::ShowPage(TRptReportPage* Page, TRptComponent* Selected) {
  FScene->clear();
  FRects.clear();
  FItems.clear();
  FDragObject = nullptr;
  FDragging = false;
  FPage = Page;
  FPaperRect = QRectF();
  if (Page == nullptr) {
    FScene->setSceneRect(QRectF(0, 0, 100, 100));
    return;
  }
  const double w = std::max(1.0, Page->PaperWidth()) * kPixelsPerMm;
  const double h = std::max(1.0, Page->PaperHeight()) * kPixelsPerMm;
  FPaperRect = QRectF(0, 0, w, h);
  FScene->addRect(FPaperRect.translated(4, 4), Qt::NoPen, QColor(0, 0, 0, 60));
  auto* paper = FScene->addRect(FPaperRect, QPen(Selected == Page ? QColor(0, 90, 200) : Qt::darkGray, 0),
                                Qt::white);
  paper->setData(kObjectKey, QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<TRptComponent*>(Page))));
  const QPointF origin(Page->LeftMargin() * kPixelsPerMm, Page->TopMargin() * kPixelsPerMm);
  const QRectF inner(origin, QPointF(w - Page->RightMargin() * kPixelsPerMm, h - Page->BottomMargin() * kPixelsPerMm));
  FScene->addRect(inner, QPen(QColor(180, 180, 180), 0, Qt::DashLine));
  for (int i = 0; i < Page->ObjectCount(); ++i) AddObject(*Page->Objects(i), origin, Selected);
  FScene->setSceneRect(FPaperRect.adjusted(-20, -20, 20, 20));
}

void TDesignerPageView::AddObject(TRptComponent& Obj, QPointF Origin, TRptComponent* Selected) {
  const QRectF rect(Origin.x() + Obj.Left(), Origin.y() + Obj.Top(), std::max(0.0, Obj.Width()),
                    std::max(0.0, Obj.Height()));
  FRects[&Obj] = rect;
  auto* item = new TObjectItem(Obj, rect, &Obj == Selected);
  FScene->addItem(item);  // the scene owns its items
  FItems[&Obj] = item;
  for (int i = 0; i < Obj.ObjectCount(); ++i) AddObject(*Obj.Objects(i), rect.topLeft(), Selected);
}

QRectF TDesignerPageView::ObjectRect(TRptComponent* Obj) const {
  if (Obj != nullptr && Obj == static_cast<TRptComponent*>(FPage)) return FPaperRect;
  auto it = FRects.find(Obj);
  return it == FRects.end() ? QRectF() : it->second;
}

TRptComponent* TDesignerPageView::ObjectAt(const QPointF& P) const {
  // The object drawn on top: the deepest in the tree (views over their
  // bands), the smaller one between equals.
  TRptComponent* hit = nullptr;
  int hitDepth = -1;
  for (const auto& [obj, rect] : FRects) {
    if (!rect.contains(P)) continue;
    int depth = 0;
    for (TRptComponent* c = obj->Parent(); c != nullptr; c = c->Parent()) ++depth;
    const double area = rect.width() * rect.height();
    if (depth > hitDepth || (depth == hitDepth && area < FRects.at(hit).width() * FRects.at(hit).height())) {
      hit = obj;
      hitDepth = depth;
    }
  }
  if (hit == nullptr && FPaperRect.contains(P)) hit = FPage;
  return hit;
}

void TDesignerPageView::OffsetItems(TRptComponent* Obj, const QPointF& Offset) {
  auto it = FItems.find(Obj);
  if (it != FItems.end()) it->second->setPos(Offset);
  for (int i = 0; i < Obj->ObjectCount(); ++i) OffsetItems(Obj->Objects(i), Offset);
}

void TDesignerPageView::mousePressEvent(QMouseEvent* Event) {
  QGraphicsView::mousePressEvent(Event);
  const QPointF p = mapToScene(Event->position().toPoint());
  TRptComponent* hit = ObjectAt(p);
  // Selecting may redraw the page (which forgets any drag): first.
  if (hit != nullptr) emit ObjectClicked(hit);
  FDragObject = nullptr;
  FDragging = false;
  if (hit != nullptr && hit != FPage && FMovable && Event->button() == Qt::LeftButton) {
    FDragObject = hit;
    FDragStart = p;
  }
}

void TDesignerPageView::mouseMoveEvent(QMouseEvent* Event) {
  QGraphicsView::mouseMoveEvent(Event);
  if (FDragObject == nullptr || !(Event->buttons() & Qt::LeftButton)) return;
  const QPointF delta = mapToScene(Event->position().toPoint()) - FDragStart;
  if (!FDragging && delta.manhattanLength() < 3) return;
  FDragging = true;
  OffsetItems(FDragObject, delta);
}

void TDesignerPageView::mouseReleaseEvent(QMouseEvent* Event) {
  QGraphicsView::mouseReleaseEvent(Event);
  TRptComponent* obj = FDragObject;
  const bool dragged = FDragging;
  FDragObject = nullptr;
  FDragging = false;
  if (obj == nullptr || !dragged) return;
  const QPointF delta = mapToScene(Event->position().toPoint()) - FDragStart;
  // Whole pixels: what a user can aim at.
  obj->SetLeft(std::round(obj->Left() + delta.x()));
  obj->SetTop(std::round(obj->Top() + delta.y()));
  emit ObjectMoved(obj);
}

}  // namespace quire
