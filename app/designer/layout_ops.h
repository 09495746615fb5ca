// What the designer does to the geometry and order of a report's objects:
// band stacking, keeping views inside their band, moving views across
// bands, aligning, same size, z-order, paper sizes and free spots for new
// views.  No widgets and no Qt here; the page view and the window call
// these inside an undoable change (app/designer/report_document.h).
//
// Coordinates.  Report geometry is in pixels at 96 per inch; bands are
// placed relative to the page's printable area (inside the margins) and
// views relative to their band.  "Page coordinates" below are relative to
// the printable area's top left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quire {

class TRptBand;
class TRptComponent;
class TRptReportPage;

inline constexpr double kPixelsPerMm = 96.0 / 25.4;
// Room above every band for its caption (5 mm).
inline constexpr double kBandGap = 18.89765;
// The smallest band a user can make by dragging its lower edge.
inline constexpr double kMinBandHeight = 4;

// The paper of a paper size number in millimetres, portrait (letter,
// legal, A3, A4, A5, B4, B5, ...); false for sizes the designer does not
// know.
bool PaperSizeMm(int32_t PaperSize, double& Width, double& Height);
// Sizes the page's paper from its PaperSize and Orientation, as a new page
// is sized.  A size number the designer does not know keeps the stored
// paper, turned to match the orientation.
void ApplyPaperSize(TRptReportPage& Page);

// The printable area's size in pixels.
double PrintableWidth(TRptReportPage& Page);
double PrintableHeight(TRptReportPage& Page);

// Bands of a page in print order: report title and page header (in the
// order TitleBeforeHeader gives), data bands, report summary, page footer;
// bands of one kind by their Top.
std::vector<TRptBand*> BandsInPrintOrder(TRptReportPage& Page);
// Puts the bands one below the other in print order, kBandGap apart, as
// wide as the printable area.
void StackBands(TRptReportPage& Page);

// A page may hold one report title, page header, page footer and report
// summary: the band of Band's kind that is already on Page (other than
// Band), or null.
TRptBand* SingleBandTaken(TRptReportPage& Page, const TRptBand& Band);

// Keeps a view inside its band: size at most the band's, position so that
// the view does not stick out.  Bands are kept inside the printable area.
void ClampIntoParent(TRptComponent& Obj);

// The band of Page whose rectangle (in page coordinates) holds Y, or the
// nearest band; null when the page has none.
TRptBand* BandAtY(TRptReportPage& Page, double Y);
// Absolute position of a view or band in page coordinates.
double PageLeft(TRptComponent& Obj);
double PageTop(TRptComponent& Obj);

// Moves Views by (Dx, Dy); a view whose new top falls in another band goes
// into that band.  Positions are rounded to Snap (0: whole pixels) and kept
// inside the band.
void MoveViews(TRptReportPage& Page, const std::vector<TRptComponent*>& Views, double Dx, double Dy,
               double Snap = 0);

enum TAlignKind : uint8_t { akLefts, akRights, akTops, akBottoms, akHCenters, akVCenters };
// Aligns Objs to the first of them (the reference).
void AlignObjects(const std::vector<TRptComponent*>& Objs, TAlignKind Kind);
enum TSizeKind : uint8_t { szWidth, szHeight, szBoth };
// Gives Objs the width and/or height of the first of them.
void SameSize(const std::vector<TRptComponent*>& Objs, TSizeKind Kind);

// Z-order: the last child of a band is drawn on top.
void BringToFront(TRptComponent& Obj);
void SendToBack(TRptComponent& Obj);

// Where a view of Width x Height fits in Band without covering another
// view, scanning rows of Step pixels from the top left.  False when
// nothing is free: then Left is 0 and Top is below the lowest view (the
// caller grows the band).
bool FreeSpot(TRptBand& Band, double Width, double Height, double Step, double& Left, double& Top);

// Rounds Value to a multiple of Step (Step <= 0: whole pixels).
double Snapped(double Value, double Step);

}  // namespace quire
