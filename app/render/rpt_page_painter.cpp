/*
 * Turns rendered report pages, which are lists of primitives in 96-per-inch pixels from the
 * paper's corner, into QPainter calls, and drives paged output to printers and PDF files.
 * PaintReportPages gives each page its own paper layout, scales the painter from 96-per-inch
 * pixels to the device's logical resolution, and passes the page to PaintRenderedPage. That
 * function sends each primitive, by kind, to the text, line, shape or picture painter. Text
 * painting shares one process-wide font cache. Frames are drawn after fills, text and pictures, so
 * they lie on top.
 */
#include "app/render/rpt_page_painter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <vector>

#include "platform/exceptions.h"
#include "report/render/rpt_renderer.h"

namespace quire {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Room between a frame and its text, in pixels.
constexpr double kTextPadding = 2.0;

QFont MakeFont(const TRptFontStyle& F) {
  QFont font(Utf8(F.Name));
  // Rounded to the nearest whole pixel, with a minimum of 1. For example, 12.6 becomes 13, and 0.3
  // becomes 0.8, which truncates to 0 and is then raised to 1.
  font.setPixelSize(std::max(1, static_cast<int>(F.PixelHeight + 0.5)));
  // Style is a bit mask with one bit for each font style enumerator.
  font.setBold(F.Style & (1u << fsBold));
  font.setItalic(F.Style & (1u << fsItalic));
  font.setUnderline(F.Style & (1u << fsUnderline));
  font.setStrikeOut(F.Style & (1u << fsStrikeOut));
  return font;
}

// Pages use a handful of fonts: the last few and their metrics are kept
// (one painting thread: the user interface's).
struct TFontEntry {
  TRptFontStyle Style;
  QFont Font;
  QFontMetricsF Metrics;
};

// Matches on the whole style with a linear search. The returned reference stays valid only until
// the next call that adds an entry, because push_back and erase can move the vector's elements.
const TFontEntry& FontOf(const TRptFontStyle& F) {
  static std::vector<TFontEntry> cache;
  for (const TFontEntry& e : cache)
    if (e.Style == F) return e;
  // At 16 entries the oldest inserted entry is dropped. A hit does not move an entry, so this is
  // first-in, first-out rather than least-recently-used.
  if (cache.size() >= 16) cache.erase(cache.begin());
  QFont font = MakeFont(F);
  cache.push_back(TFontEntry{F, font, QFontMetricsF(font)});
  return cache.back();
}

QPen FramePen(const TRptPrimitive& P) {
  QPen pen(RptColorToQColor(P.FrameColor));
  // A negative width is clamped to 0. In Qt a zero-width pen is cosmetic and draws one device
  // pixel wide.
  pen.setWidthF(std::max(0.0, P.FrameWidth));
  return pen;
}

QRectF RectOf(const TRptBox& B) { return QRectF(B.Left, B.Top, B.Width, B.Height); }

void PaintFrame(QPainter& P, const TRptPrimitive& Item) {
  // With no sides, or with clNone as the colour, no frame is drawn.
  if (Item.FrameSides == 0 || Item.FrameColor == clNone) return;
  P.setPen(FramePen(Item));
  const QRectF r = RectOf(Item.Box);
  // Each side is a separate line, so any combination of the four sides can be drawn.
  if (Item.FrameSides & (1u << ftLeft)) P.drawLine(r.topLeft(), r.bottomLeft());
  if (Item.FrameSides & (1u << ftRight)) P.drawLine(r.topRight(), r.bottomRight());
  if (Item.FrameSides & (1u << ftTop)) P.drawLine(r.topLeft(), r.topRight());
  if (Item.FrameSides & (1u << ftBottom)) P.drawLine(r.bottomLeft(), r.bottomRight());
}

// Text that needs more than one line: the lines that fit whole in the box
// (the first one always), aligned as a block; what does not fit is left
// out rather than cut through.
void PaintLines(QPainter& P, const QRectF& Box, int Flags, QString Text, const QFont& Font, bool WordWrap) {
  // QTextLayout breaks lines at QChar::LineSeparator but not at a plain '\n'.
  Text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(Text, Font, P.device());
  // Only the horizontal alignment goes into the option. The vertical alignment is applied below by
  // moving the block's top.
  QTextOption option(Qt::Alignment(Flags & Qt::AlignHorizontal_Mask));
  // Lines break at blanks only: a date or a number too wide for its box is
  // cut at the box's edge rather than split at a '/' or a '-'.
  const bool hasBlank = Text.contains(QLatin1Char(' ')) || Text.contains(QChar::LineSeparator);
  option.setWrapMode(WordWrap && hasBlank ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  std::vector<QTextLine> lines;
  double height = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(Box.width());
    if (!lines.empty() && height + line.height() > Box.height() + 0.01) break;
    line.setPosition(QPointF(0, height));
    height += line.height();
    lines.push_back(line);
  }
  layout.endLayout();
  double top = Box.top();
  // Alignment applies to the height of the whole block. Example: with a box top of 100, a box
  // height of 30 and a block 28 high, bottom alignment puts the top at 102 and centring puts it at
  // 101.
  if (Flags & Qt::AlignBottom) top = Box.bottom() - height;
  else if (Flags & Qt::AlignVCenter) top = Box.top() + (Box.height() - height) / 2;
  for (const QTextLine& line : lines) line.draw(&P, QPointF(Box.left(), top));
}

void PaintText(QPainter& P, const TRptPrimitive& Item) {
  const QRectF box = RectOf(Item.Box);
  // The fill is painted first, so the text and the frame are drawn over it.
  if (Item.Fill != clNone) P.fillRect(box, RptColorToQColor(Item.Fill));
  if (!Item.Text.empty()) {
    int flags = 0;
    switch (Item.HAlign) {
      case haLeft: flags |= Qt::AlignLeft; break;
      case haRight: flags |= Qt::AlignRight; break;
      case haCenter: flags |= Qt::AlignHCenter; break;
      case haBlock: flags |= Qt::AlignJustify; break;
    }
    switch (Item.VAlign) {
      case vaTop: flags |= Qt::AlignTop; break;
      case vaBottom: flags |= Qt::AlignBottom; break;
      case vaCenter: flags |= Qt::AlignVCenter; break;
    }
    const TFontEntry& font = FontOf(Item.Font);
    QString text = Utf8(Item.Text);
    // CR LF becomes LF, so each line break is counted once by the single-line test and by
    // PaintLines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The padding is horizontal only, so vertical alignment uses the full height of the box.
    const QRectF inner = box.adjusted(kTextPadding, 0, -kTextPadding, 0);
    // One line that fits needs neither wrapping nor a clip.
    const bool fits = !text.contains(QLatin1Char('\n')) && font.Metrics.height() <= box.height() &&
                      font.Metrics.horizontalAdvance(text) <= inner.width();
    P.setFont(font.Font);
    // A font colour of clNone is painted black.
    P.setPen(RptColorToQColor(Item.Font.Color == clNone ? clBlack : Item.Font.Color));
    if (fits) {
      P.drawText(inner, flags, text);
    } else {
      // Save and restore keep this item's clip from affecting the items painted after it.
      P.save();
      P.setClipRect(box, Qt::IntersectClip);
      PaintLines(P, inner, flags, text, font.Font, Item.WordWrap);
      P.restore();
    }
  }
  PaintFrame(P, Item);
}

void PaintShape(QPainter& P, const TRptPrimitive& Item) {
  const QRectF r = RectOf(Item.Box);
  // clNone as the frame colour gives no outline, and clNone as the fill gives no brush.
  P.setPen(Item.FrameColor == clNone ? QPen(Qt::NoPen) : FramePen(Item));
  P.setBrush(Item.Fill == clNone ? QBrush(Qt::NoBrush) : QBrush(RptColorToQColor(Item.Fill)));
  switch (Item.Shape) {
    case skRectangle: P.drawRect(r); break;
    case skRoundRectangle: {
      // A positive Curve gives a radius of twice Curve. Otherwise the radius is a quarter of the
      // shorter side, so an 80×40 box gets 10.
      const double radius = Item.Curve > 0 ? Item.Curve * 2.0 : std::min(r.width(), r.height()) / 4;
      P.drawRoundedRect(r, radius, radius);
      break;
    }
    case skEllipse: P.drawEllipse(r); break;
    case skTriangle: {
      // The apex is at the top centre of the box, and the base runs along the bottom edge.
      const QPointF pts[] = {{r.center().x(), r.top()}, r.bottomRight(), r.bottomLeft()};
      P.drawPolygon(pts, 3);
      break;
    }
    case skDiamond: {
      const QPointF pts[] = {{r.center().x(), r.top()}, {r.right(), r.center().y()},
                             {r.center().x(), r.bottom()}, {r.left(), r.center().y()}};
      P.drawPolygon(pts, 4);
      break;
    }
    case skDiagonal1: P.drawLine(r.bottomLeft(), r.topRight()); break;
    case skDiagonal2: P.drawLine(r.topLeft(), r.bottomRight()); break;
  }
  // The brush is reset so that it is not left set for the items painted after this one.
  P.setBrush(Qt::NoBrush);
}

void PaintPicture(QPainter& P, const TRptPrimitive& Item) {
  const QRectF box = RectOf(Item.Box);
  if (Item.Fill != clNone) P.fillRect(box, RptColorToQColor(Item.Fill));
  if (Item.Picture && !Item.Picture->empty()) {
    // QImage detects the format from the bytes. Data it cannot decode gives a null image, and then
    // only the fill and the frame are painted.
    QImage image = QImage::fromData(Item.Picture->data(), static_cast<int>(Item.Picture->size()));
    if (!image.isNull()) {
      QSizeF size = image.size();  // one image pixel per report pixel
      if (Item.Stretched) {
        // With KeepAspectRatio the image is scaled to fit inside the box. Example: a 200×100 image
        // in a 100×100 box becomes 100×50 and is centred 25 pixels down.
        size = Item.KeepAspectRatio ? size.scaled(box.size(), Qt::KeepAspectRatio) : box.size();
      }
      QPointF at = box.topLeft();
      if (Item.Center || (Item.Stretched && Item.KeepAspectRatio))
        at = QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2);
      P.save();
      P.setClipRect(box, Qt::IntersectClip);
      // The clip to the box cuts off an unstretched image that is larger than its box.
      P.drawImage(QRectF(at, size), image);
      P.restore();
    }
  }
  PaintFrame(P, Item);
}

}  // namespace

// The colour holds red in the low byte, then green, then blue. A high byte of 0xFF marks a system
// colour, whose index is in the low byte. Only the two commented indexes get their own colours;
// every other system colour is painted black.
QColor RptColorToQColor(TColor Color) {
  const uint32_t c = static_cast<uint32_t>(Color);
  if ((c & 0xFF000000u) == 0xFF000000u) {
    switch (c & 0xFF) {
      case 5: return QColor(Qt::white);              // clWindow
      case 15: return QColor(240, 240, 240);         // clBtnFace
      default: return QColor(Qt::black);            // clWindowText and the rest
    }
  }
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// QPageSize is given the shorter side first, and the orientation comes from the page. Example:
// 297×210 becomes a 210×297 size in landscape. A square page is portrait.
QPageLayout RenderedPageLayout(const TRptRenderedPage& Page) {
  const double w = Page.PaperWidthMM, h = Page.PaperHeightMM;
  const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                       QPageSize::ExactMatch);
  return QPageLayout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

// Items are painted in list order, so a later item covers an earlier one.
void PaintRenderedPage(QPainter& P, const TRptRenderedPage& Page) {
  P.setRenderHint(QPainter::Antialiasing, true);
  P.setRenderHint(QPainter::TextAntialiasing, true);
  for (const TRptPrimitive& item : Page.Items) {
    switch (item.Kind) {
      case pkText: PaintText(P, item); break;
      case pkLine:
        if (item.FrameColor != clNone) {
          P.setPen(FramePen(item));
          // The line runs from the box's top-left corner to its bottom-right corner. A horizontal
          // rule therefore has a height of 0.
          P.drawLine(QPointF(item.Box.Left, item.Box.Top), QPointF(item.Box.Right(), item.Box.Bottom()));
        }
        break;
      case pkShape: PaintShape(P, item); break;
      case pkPicture: PaintPicture(P, item); break;
    }
  }
}

// A negative From is treated as 0. If the first page does not exist, the function returns 0
// without starting the painter.
int PaintReportPages(TRptRenderer& Renderer, QPagedPaintDevice& Device, int From, int To,
                     const TRptPageProgress& Progress) {
  if (From < 0) From = 0;
  if (!Renderer.HasPage(From)) return 0;
  // The first page's layout has to be set before begin() so that the first page uses it. Later
  // pages set their layout before newPage() for the same reason.
  Device.setPageLayout(RenderedPageLayout(Renderer.Page(From)));
  QPainter painter;
  if (!painter.begin(&Device)) throw Exception("Cannot start painting on the output device");
  int written = 0;
  // The loop stops after To, or at the first page the renderer does not have. A negative To runs
  // until there are no more pages.
  for (int i = From; (To < 0 || i <= To) && Renderer.HasPage(i); ++i) {
    const TRptRenderedPage& page = Renderer.Page(i);
    if (i > From) {
      Device.setPageLayout(RenderedPageLayout(page));
      Device.newPage();
    }
    // Each page is scaled inside save and restore, so the scale does not build up from page to
    // page.
    painter.save();
    // 96-per-inch pixels to device dots.
    const double scale = Device.logicalDpiX() / 96.0;
    painter.scale(scale, Device.logicalDpiY() / 96.0);
    PaintRenderedPage(painter, page);
    painter.restore();
    ++written;
    // Progress gets the 1-based number of the page just painted. If it returns false, the loop
    // stops, and that page is still counted as written.
    if (Progress && !Progress(i + 1)) break;
  }
  painter.end();
  return written;
}

bool ExportReportPdf(TRptRenderer& Renderer, const QString& FileName, const TRptPageProgress& Progress) {
  bool stopped = false;
  {
    // The writer lives in its own block, so the PDF is finished when the writer is destroyed,
    // before the file is checked below.
    QPdfWriter writer(FileName);
    writer.setResolution(600);
    writer.setCreator("Quire");
    // Passes each page number on to Progress and records whether the caller asked to stop.
    auto progress = [&](int n) {
      if (Progress && !Progress(n)) {
        stopped = true;
        return false;
      }
      return true;
    };
    PaintReportPages(Renderer, writer, 0, -1, progress);
  }
  QFile out(FileName);
  // The file must exist and not be empty. This check comes before the stop is handled, so a
  // stopped export that left no file still raises.
  if (!out.exists() || out.size() == 0) throw Exception("Cannot write " + FileName.toStdString());
  if (stopped) {
    out.remove();
    return false;
  }
  return true;
}

int PrintReport(TRptRenderer& Renderer, QPrinter& Printer, const TRptPageProgress& Progress) {
  int from = 0, to = -1;
  // The printer's pages are 1-based and are turned into 0-based indexes here. A toPage of 0 means
  // up to the last page. Without a page range, the whole report is printed.
  if (Printer.printRange() == QPrinter::PageRange && Printer.fromPage() > 0) {
    from = Printer.fromPage() - 1;
    to = Printer.toPage() > 0 ? Printer.toPage() - 1 : -1;
  }
  // Full-page mode puts the painter's origin at the paper's corner, which is where the primitives'
  // coordinates start.
  Printer.setFullPage(true);
  return PaintReportPages(Renderer, Printer, from, to, Progress);
}

}  // namespace quire
