// A rendered page: device-independent primitives a painter draws as they
// are, on screen, on a printer or into a PDF file.
//
// Units.  Positions and sizes are pixels at 96 per inch measured from the
// top-left corner of the paper, the unit of report geometry; a painter
// scales them to its device (1 px = 25.4 / 96 mm).  Font heights are pixel
// heights of the characters (a template's Font.Height of -13 is 13 px).
// Colors are report colors (0x00BBGGRR, clNone for none).  Text is UTF-8.
//
// The primitives carry everything a painter needs and nothing of the
// report model, so preview, print and PDF agree by construction: the
// painter wraps text inside its box (when WordWrap is set), clips it to the
// box and aligns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/rpt_graphics.h"

namespace quire {

enum TRptPrimitiveKind : uint8_t {
  pkText,     // a text box: fill, frame, text
  pkLine,     // a line from (Left, Top) to (Left + Width, Top + Height)
  pkShape,    // a rectangle, ellipse, ... in its box
  pkPicture,  // image bytes (PNG, JPEG, BMP, ...) in its box
};

struct TRptBox {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
};

struct TRptFontStyle {
  std::string Name = "Arial";
  double PixelHeight = 13;
  uint32_t Style = 0;  // bits of TFontStyle
  TColor Color = clBlack;
  bool operator==(const TRptFontStyle&) const = default;
};

// One drawing instruction.  Fields a kind does not use keep their defaults.
struct TRptPrimitive {
  TRptPrimitiveKind Kind = pkText;
  TRptBox Box;
  // The report object it comes from (for tools and tests).
  std::string Source;
  // Fill (clNone: transparent) and frame: sides (bits of TRptFrameType),
  // color and width in pixels.  Lines and shapes draw with the frame's
  // color and width.
  TColor Fill = clNone;
  uint32_t FrameSides = 0;
  TColor FrameColor = clBlack;
  double FrameWidth = 1;
  // pkText
  std::string Text;
  TRptFontStyle Font;
  TRptHAlign HAlign = haLeft;
  TRptVAlign VAlign = vaTop;
  bool WordWrap = true;
  // pkShape
  TRptShapeKind Shape = skRectangle;
  int32_t Curve = 0;
  // pkPicture: shared with the template's view, never copied per page.
  std::shared_ptr<const std::vector<uint8_t>> Picture;
  bool Center = false;
  bool KeepAspectRatio = true;
  bool Stretched = true;
};

// Where a band went on a page (the page layout, for tools and tests).
struct TRptBandPlacement {
  std::string Band;       // its name
  std::string BandClass;  // TRptPageHeader, TRptMasterData, ...
  double Top = 0;         // on the paper, pixels
  double Height = 0;
  int Record = -1;        // for data bands: the record's index in the run (0-based)
};

struct TRptRenderedPage {
  int Index = 0;  // 0-based
  // The paper, as the page lays it out.
  double PaperWidthMM = 210;
  double PaperHeightMM = 297;
  TPrinterOrientation Orientation = poPortrait;
  double WidthPx() const { return PaperWidthMM * 96.0 / 25.4; }
  double HeightPx() const { return PaperHeightMM * 96.0 / 25.4; }
  std::vector<TRptBandPlacement> Bands;
  std::vector<TRptPrimitive> Items;
};

inline double MMToPx(double MM) { return MM * 96.0 / 25.4; }

}  // namespace quire
