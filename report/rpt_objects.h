// The objects of a report's tree: pages, bands and views.
//
//   TRptReport
//     TRptDataPage              non-visual objects (datasets, dialogs)
//     TRptReportPage            one printed page layout
//       TRptReportTitle         bands, top to bottom by Top
//       TRptPageHeader
//       TRptMasterData          one per record of its DataSet
//         TRptMemoView          text with [Dataset."Field"] references
//         TRptLineView, TRptShapeView, TRptPictureView
//       TRptPageFooter
//       TRptReportSummary
//
// Geometry is in pixels at 96 per inch (Left, Top, Width, Height; bands and
// views relative to their parent); paper sizes and margins are in
// millimetres.  Every object belongs to its report (see
// report/xml_component.h); views and bands refer to datasets by weak
// handles (report/rpt_dataset.h).
//
// Defaults follow what a report designer's users expect: bands and views
// visible, memos word-wrapped in Arial 10 pt (-13 px), pictures stretched
// keeping their aspect ratio, an A4 portrait page with 10 mm margins.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/persistent.h"
#include "report/rpt_dataset.h"
#include "report/rpt_graphics.h"
#include "report/xml_component.h"

namespace quire {

// ---------------------------------------------------------------------------
// Pages

class TRptPage : public TRptComponent {
  QUIRE_PERSISTENT(TRptPage)

public:
  explicit TRptPage(TComponent* AOwner = nullptr) : TRptComponent(AOwner) {}
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

private:
  bool FVisible = true;
};

// The page of non-visual objects; every report has one, first.
class TRptDataPage : public TRptPage {
  QUIRE_PERSISTENT(TRptDataPage)

public:
  explicit TRptDataPage(TComponent* AOwner = nullptr);
};

// A4 paper: 210 x 297 mm, paper size 9.
inline constexpr int kPaperA4 = 9;

class TRptReportPage : public TRptPage {
  QUIRE_PERSISTENT(TRptReportPage)

public:
  explicit TRptReportPage(TComponent* AOwner = nullptr) : TRptPage(AOwner) {}

  TRptFont* Font() { return &FFont; }
  TRptFrame* Frame() { return &FFrame; }
  TStrings* HGuides() { return &FHGuides; }
  TStrings* VGuides() { return &FVGuides; }
  TPrinterOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPrinterOrientation Value) { FOrientation = Value; }
  double PaperWidth() const { return FPaperWidth; }
  void SetPaperWidth(double Value) { FPaperWidth = Value; }
  double PaperHeight() const { return FPaperHeight; }
  void SetPaperHeight(double Value) { FPaperHeight = Value; }
  int32_t PaperSize() const { return FPaperSize; }
  void SetPaperSize(int32_t Value) { FPaperSize = Value; }
  double LeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(double Value) { FLeftMargin = Value; }
  double RightMargin() const { return FRightMargin; }
  void SetRightMargin(double Value) { FRightMargin = Value; }
  double TopMargin() const { return FTopMargin; }
  void SetTopMargin(double Value) { FTopMargin = Value; }
  double BottomMargin() const { return FBottomMargin; }
  void SetBottomMargin(double Value) { FBottomMargin = Value; }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value) { FColumns = Value; }
  double ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(double Value) { FColumnWidth = Value; }
  uint32_t MirrorMode() const { return FMirrorMode; }
  void SetMirrorMode(uint32_t Value) { FMirrorMode = Value & 3; }
  bool TitleBeforeHeader() const { return FTitleBeforeHeader; }
  void SetTitleBeforeHeader(bool Value) { FTitleBeforeHeader = Value; }

private:
  TRptFont FFont;
  TRptFrame FFrame;
  TStrings FHGuides;
  TStrings FVGuides;
  TPrinterOrientation FOrientation = poPortrait;
  double FPaperWidth = 210;
  double FPaperHeight = 297;
  int32_t FPaperSize = kPaperA4;
  double FLeftMargin = 10;
  double FRightMargin = 10;
  double FTopMargin = 10;
  double FBottomMargin = 10;
  int32_t FColumns = 0;
  double FColumnWidth = 0;
  uint32_t FMirrorMode = 0;
  bool FTitleBeforeHeader = true;
};

// ---------------------------------------------------------------------------
// Bands

class TRptBand : public TRptComponent {
  QUIRE_PERSISTENT(TRptBand)

public:
  explicit TRptBand(TComponent* AOwner = nullptr) : TRptComponent(AOwner) {}
  bool Stretched() const { return FStretched; }
  void SetStretched(bool Value) { FStretched = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

private:
  bool FStretched = false;
  bool FVisible = true;
};

class TRptReportTitle : public TRptBand {
  QUIRE_PERSISTENT(TRptReportTitle)
public:
  explicit TRptReportTitle(TComponent* AOwner = nullptr) : TRptBand(AOwner) {}
};

class TRptPageHeader : public TRptBand {
  QUIRE_PERSISTENT(TRptPageHeader)
public:
  explicit TRptPageHeader(TComponent* AOwner = nullptr) : TRptBand(AOwner) {}
};

class TRptPageFooter : public TRptBand {
  QUIRE_PERSISTENT(TRptPageFooter)
public:
  explicit TRptPageFooter(TComponent* AOwner = nullptr) : TRptBand(AOwner) {}
};

class TRptReportSummary : public TRptBand {
  QUIRE_PERSISTENT(TRptReportSummary)
public:
  explicit TRptReportSummary(TComponent* AOwner = nullptr) : TRptBand(AOwner) {}
};

// A band printed once per record of its dataset (RowCount > 0 without a
// dataset prints it that many times).
class TRptMasterData : public TRptBand {
  QUIRE_PERSISTENT(TRptMasterData)

public:
  explicit TRptMasterData(TComponent* AOwner = nullptr) : TRptBand(AOwner) {}
  // Setting the dataset also sets DataSetName to its UserName.
  TRptDataSet* DataSet() const { return FDataSet.Get(); }
  void SetDataSet(TRptDataSet* Value);
  const std::string& DataSetName() const { return FDataSetName; }
  void SetDataSetName(const std::string& Value) { FDataSetName = Value; }
  int32_t RowCount() const { return FRowCount; }
  void SetRowCount(int32_t Value) { FRowCount = Value; }

private:
  TRptDataSetRef FDataSet;
  std::string FDataSetName;
  int32_t FRowCount = 0;
};

// ---------------------------------------------------------------------------
// Views

// What every view has besides its geometry: alignment in its parent, frame,
// fill color, visibility and a data binding (DataSet or DataSetName, and
// DataField).
class TRptViewParts {
public:
  TRptAlign Align() const { return FAlign; }
  void SetAlign(TRptAlign Value) { FAlign = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  const std::string& DataField() const { return FDataField; }
  void SetDataField(const std::string& Value) { FDataField = Value; }
  TRptDataSet* DataSet() const { return FDataSet.Get(); }
  // Also sets DataSetName to the dataset's UserName.
  void SetDataSet(TRptDataSet* Value);
  const std::string& DataSetName() const { return FDataSetName; }
  void SetDataSetName(const std::string& Value) { FDataSetName = Value; }
  TRptFrame* Frame() { return &FFrame; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

private:
  TRptAlign FAlign = baNone;
  TColor FColor = clNone;
  std::string FDataField;
  TRptDataSetRef FDataSet;
  std::string FDataSetName;
  TRptFrame FFrame;
  bool FVisible = true;
};

class TRptView : public TRptComponent, public TRptViewParts {
  QUIRE_PERSISTENT(TRptView)

public:
  explicit TRptView(TComponent* AOwner = nullptr) : TRptComponent(AOwner) {}
};

class TRptLineView : public TRptView {
  QUIRE_PERSISTENT(TRptLineView)

public:
  explicit TRptLineView(TComponent* AOwner = nullptr) : TRptView(AOwner) {}
  bool Diagonal() const { return FDiagonal; }
  void SetDiagonal(bool Value) { FDiagonal = Value; }

private:
  bool FDiagonal = false;
};

class TRptShapeView : public TRptView {
  QUIRE_PERSISTENT(TRptShapeView)

public:
  explicit TRptShapeView(TComponent* AOwner = nullptr) : TRptView(AOwner) {}
  int32_t Curve() const { return FCurve; }
  void SetCurve(int32_t Value) { FCurve = Value; }
  TRptShapeKind Shape() const { return FShape; }
  void SetShape(TRptShapeKind Value) { FShape = Value; }

private:
  int32_t FCurve = 0;
  TRptShapeKind FShape = skRectangle;
};

// A picture: the image file's bytes as they were loaded (PNG, JPEG, BMP,
// ...), kept as binary property "Picture" (the PropData attribute).
class TRptPictureView : public TRptView {
  QUIRE_PERSISTENT(TRptPictureView)

public:
  explicit TRptPictureView(TComponent* AOwner = nullptr) : TRptView(AOwner) {}
  const std::vector<uint8_t>& Picture() const { return FPicture; }
  void SetPicture(std::vector<uint8_t> Value) { FPicture = std::move(Value); }
  bool Center() const { return FCenter; }
  void SetCenter(bool Value) { FCenter = Value; }
  bool KeepAspectRatio() const { return FKeepAspectRatio; }
  void SetKeepAspectRatio(bool Value) { FKeepAspectRatio = Value; }
  bool Stretched() const { return FStretched; }
  void SetStretched(bool Value) { FStretched = Value; }

  void DefineProperties(TFiler& Filer) override;

private:
  std::vector<uint8_t> FPicture;
  bool FCenter = false;
  bool FKeepAspectRatio = true;
  bool FStretched = true;
};

// A text view.  Its text may hold references in square brackets:
// [Dataset."Field"] for a field of a report dataset, [Name] for a variable
// or a system variable.
class TRptMemoView : public TRptCustomMemoView, public TRptViewParts {
  QUIRE_PERSISTENT(TRptMemoView)

public:
  explicit TRptMemoView(TComponent* AOwner = nullptr) : TRptCustomMemoView(AOwner) {}
  bool AutoWidth() const { return FAutoWidth; }
  void SetAutoWidth(bool Value) { FAutoWidth = Value; }
  TRptFont* Font() { return &FFont; }
  TRptHAlign HAlign() const { return FHAlign; }
  void SetHAlign(TRptHAlign Value) { FHAlign = Value; }
  TRptVAlign VAlign() const { return FVAlign; }
  void SetVAlign(TRptVAlign Value) { FVAlign = Value; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value) { FWordWrap = Value; }

private:
  bool FAutoWidth = false;
  TRptFont FFont;
  TRptHAlign FHAlign = haLeft;
  TRptVAlign FVAlign = vaTop;
  bool FWordWrap = true;
};

// One [Dataset."Field"] reference of a memo text.
struct TRptFieldReference {
  std::string DataSetName;
  std::string FieldName;
  bool operator==(const TRptFieldReference&) const = default;
};

// The field references of a text, in order.  A reference is '[', a dataset
// name, '.', a field name in double quotes and ']', spaces allowed around
// the parts; other bracketed text is not a field reference.
std::vector<TRptFieldReference> FindFieldReferences(std::string_view Text);

// The text of a memo written back from its parts, for the designer:
// [DataSetName."FieldName"].
std::string FieldReferenceText(const std::string& DataSetName, const std::string& FieldName);

}  // namespace quire
