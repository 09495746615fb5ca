/*
 * Paints one report object into the designer scene. paint dispatches on the object's class to a
 * helper per kind for bands, memos, shapes and pictures. It draws lines inline and falls back to a
 * dotted box with the object's name. For a selected object it then adds the outline and the
 * handles from HandlePoints. The item holds a reference to the object, its drawing rectangle and
 * the grid step. SetRect replaces the rectangle during a resize, and boundingRect is widened for a
 * band's caption and the handles.
 */
#include "app/designer/object_item.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

#include "app/designer_page_view.h"
#include "report/rpt_objects.h"

namespace quire {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont ReportFont(TRptFont& F) {
  QFont font(Utf8(F.Name()));
  // A negative font Height counts by its absolute value, and 0 becomes 1 px, since a pixel size
  // must be positive.
  font.setPixelSize(std::max(1, std::abs(F.Height())));
  // Style is a bit set; each flag is read from the bit at its fs position.
  font.setBold((F.Style() >> fsBold) & 1u);
  font.setItalic((F.Style() >> fsItalic) & 1u);
  font.setUnderline((F.Style() >> fsUnderline) & 1u);
  font.setStrikeOut((F.Style() >> fsStrikeOut) & 1u);
  return font;
}

void DrawFrame(QPainter& P, const QRectF& R, TRptFrame& F) {
  // Typ is a bit set of sides. 0 means no frame, and each set bit at ftLeft, ftRight, ftTop and
  // ftBottom draws one edge.
  if (F.Typ() == 0) return;
  QPen pen(ReportColor(F.Color(), Qt::black));
  // Frames thinner than half a pixel are drawn at 0.5.
  pen.setWidthF(std::max(0.5, F.Width()));
  P.setPen(pen);
  if ((F.Typ() >> ftLeft) & 1u) P.drawLine(R.topLeft(), R.bottomLeft());
  if ((F.Typ() >> ftRight) & 1u) P.drawLine(R.topRight(), R.bottomRight());
  if ((F.Typ() >> ftTop) & 1u) P.drawLine(R.topLeft(), R.topRight());
  if ((F.Typ() >> ftBottom) & 1u) P.drawLine(R.bottomLeft(), R.bottomRight());
}


void PaintBand(QPainter& P, TRptComponent& FObj, const QRectF& FRect, double FGridStep) {
    P.fillRect(FRect, QColor(235, 240, 250, 160));
    if (FGridStep > 0) {
      // The snap grid, as dots; skipped when it would be a blur.
      const double scale = P.worldTransform().m11();
      if (FGridStep * scale >= 5) {
        // A pen width of 0 is cosmetic in Qt, one device pixel at any zoom.
        P.setPen(QPen(QColor(170, 178, 200), 0));
        for (double y = FRect.top(); y <= FRect.bottom(); y += FGridStep)
          for (double x = FRect.left(); x <= FRect.right(); x += FGridStep) P.drawPoint(QPointF(x, y));
      }
    }
    P.setPen(QPen(QColor(150, 160, 190), 0));
    P.drawRect(FRect);
    // The caption strip lies above FRect, outside the band; boundingRect allows room for it.
    P.fillRect(QRectF(FRect.left(), FRect.top() - kBandCaptionHeight, FRect.width(), kBandCaptionHeight - 1),
               QColor(215, 222, 240, 200));
    QFont f = QApplication::font();
    f.setPixelSize(10);
    P.setFont(f);
    P.setPen(QColor(90, 100, 130));
    // The caption box is at least 200 px wide, so a narrow band's caption is not cut off.
    P.drawText(QRectF(FRect.left(), FRect.top() - 13, std::max(FRect.width(), 200.0), 12), Qt::AlignLeft,
               Utf8(FObj.Name()) + " (" + Utf8(FObj.ClassName()) + ")");
  }

void PaintMemo(QPainter& P, TRptMemoView& M, const QRectF& FRect) {
    QColor fill = ReportColor(M.Color());
    // The fill is painted only when the colour has some alpha.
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
    // Stored "\r\n" breaks become "\n" for drawing, as in the editor.
    text.replace("\r\n", "\n");
    P.save();
    // The clip keeps long text inside the memo. Text is inset 2 px from the sides and 1 px from
    // top and bottom.
    P.setClipRect(FRect);
    P.drawText(FRect.adjusted(2, 1, -2, -1), flags, text);
    if (text.isEmpty()) {
      P.setPen(QColor(170, 170, 170));
      QFont f = QApplication::font();
      f.setPixelSize(10);
      f.setItalic(true);
      P.setFont(f);
      P.drawText(FRect.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop, Utf8(M.Name()));
    }
    P.restore();
    DrawFrame(P, FRect, *M.Frame());
    // A frameless memo gets a light dotted outline, so its extent is visible.
    if (M.Frame()->Typ() == 0) {
      P.setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
      P.drawRect(FRect);
    }
  }

void PaintShape(QPainter& P, TRptShapeView& S, const QRectF& FRect) {
    QPen pen(ReportColor(S.Frame()->Color(), Qt::black));
    pen.setWidthF(std::max(0.5, S.Frame()->Width()));
    P.setPen(pen);
    QColor fill = ReportColor(S.Color());
    P.setBrush(fill.alpha() != 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    const QRectF r = FRect;
    switch (S.Shape()) {
      // A Curve of 0 or less uses 8 px corner radii.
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

void PaintPicture(QPainter& P, TRptPictureView& V, const QRectF& FRect) {
    const auto& bytes = V.Picture();
    QImage image;
    if (!bytes.empty())
      image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    // Empty or unreadable picture data shows a placeholder.
    if (image.isNull()) {
      P.setPen(QPen(Qt::gray, 0, Qt::DotLine));
      P.drawRect(FRect);
      P.drawText(FRect, Qt::AlignCenter, "(picture)");
    } else {
      QRectF target = FRect;
      // Stretched with KeepAspectRatio scales the image to fit inside FRect. Stretched without it
      // fills FRect, and unstretched draws at the image's own size. Center centres the image,
      // otherwise it sits at the top left. Example: a 200 x 100 image in a 100 x 100 box becomes
      // 100 x 50, centred 25 px down.
      if (V.Stretched() && V.KeepAspectRatio()) {
        QSizeF s = QSizeF(image.size()).scaled(FRect.size(), Qt::KeepAspectRatio);
        target = QRectF(V.Center() ? FRect.center() - QPointF(s.width() / 2, s.height() / 2) : FRect.topLeft(), s);
      } else if (!V.Stretched()) {
        QSizeF s = image.size();
        target = QRectF(V.Center() ? FRect.center() - QPointF(s.width() / 2, s.height() / 2) : FRect.topLeft(), s);
      }
      P.save();
      // The clip is needed because an unstretched or centred image can be larger than FRect.
      P.setClipRect(FRect);
      P.drawImage(target, image);
      P.restore();
    }
    DrawFrame(P, FRect, *V.Frame());
  }

}  // namespace

void TObjectItem::paint(QPainter* P, const QStyleOptionGraphicsItem*, QWidget*) {
    P->save();
    if (dynamic_cast<TRptBand*>(&FObj) != nullptr) {
      PaintBand(*P, FObj, FRect, FGridStep);
    } else if (auto* memo = dynamic_cast<TRptMemoView*>(&FObj)) {
      PaintMemo(*P, *memo, FRect);
    } else if (auto* line = dynamic_cast<TRptLineView*>(&FObj)) {
      QPen pen(ReportColor(line->Frame()->Color(), Qt::black));
      pen.setWidthF(std::max(0.5, line->Frame()->Width()));
      P->setPen(pen);
      // A non-diagonal line runs along the top edge when the rectangle is at least as wide as it
      // is tall, and along the left edge otherwise.
      if (line->Diagonal()) P->drawLine(FRect.topLeft(), FRect.bottomRight());
      else if (FRect.width() >= FRect.height()) P->drawLine(FRect.topLeft(), FRect.topRight());
      else P->drawLine(FRect.topLeft(), FRect.bottomLeft());
    } else if (auto* shape = dynamic_cast<TRptShapeView*>(&FObj)) {
      PaintShape(*P, *shape, FRect);
    } else if (auto* picture = dynamic_cast<TRptPictureView*>(&FObj)) {
      PaintPicture(*P, *picture, FRect);
    } else {
      P->setPen(QPen(Qt::gray, 0, Qt::DotLine));
      P->drawRect(FRect);
      P->drawText(FRect, Qt::AlignCenter, Utf8(FObj.Name()));
    }
    if (FSelected) {
      P->setBrush(Qt::NoBrush);
      P->setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
      P->drawRect(FRect.adjusted(-1, -1, 1, 1));
      // Handles keep their size on screen at every zoom.
      const double h = kHandleSize / std::max(0.05, P->worldTransform().m11());
      P->setPen(QPen(QColor(0, 60, 160), 0));
      P->setBrush(QColor(255, 255, 255));
      for (const QPointF& c : HandlePoints(FObj, FRect)) P->drawRect(QRectF(c.x() - h / 2, c.y() - h / 2, h, h));
    }
    P->restore();
}

TObjectItem::TObjectItem(TRptComponent& Obj, const QRectF& Rect, bool Selected, double GridStep)
    : FObj(Obj), FRect(Rect), FSelected(Selected), FGridStep(GridStep) {}

QRectF TObjectItem::boundingRect() const {
  // A margin of four handle sizes on every side, plus the caption height on top, so the outline,
  // handles and band caption repaint with the item.
  return FRect.adjusted(-kHandleSize * 4, -kBandCaptionHeight - kHandleSize * 4, kHandleSize * 4, kHandleSize * 4);
}

void TObjectItem::SetRect(const QRectF& Rect) {
  // prepareGeometryChange must run before FRect changes, since boundingRect is derived from it.
  prepareGeometryChange();
  FRect = Rect;
  update();
}

std::vector<QPointF> HandlePoints(TRptComponent& Obj, const QRectF& R) {
  // A band has one handle, at the middle of its lower edge; a page has none.
  if (dynamic_cast<TRptBand*>(&Obj) != nullptr) return {QPointF(R.center().x(), R.bottom())};
  if (dynamic_cast<TRptPage*>(&Obj) != nullptr) return {};
  return {R.topLeft(),     QPointF(R.center().x(), R.top()),    R.topRight(),   QPointF(R.right(), R.center().y()),
          R.bottomRight(), QPointF(R.center().x(), R.bottom()), R.bottomLeft(), QPointF(R.left(), R.center().y())};
}

}  // namespace quire

