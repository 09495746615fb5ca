/*
 * Registers the published properties of pages, bands and views with the class registry, and parses
 * and writes memo field references. Two helpers add shared groups to a builder: Geometry adds the
 * four coordinates, and ViewProps adds the alignment, color, data binding, frame, geometry and
 * visibility of a view. Setting a dataset on a band or view also copies the dataset's UserName
 * into DataSetName. FindFieldReferences and FieldReferenceText convert between a memo's text and
 * its dataset-field pairs.
 */
#include "report/rpt_objects.h"

#include "platform/class_registry.h"
#include "platform/property_filer.h"

namespace quire {

namespace {

// The geometry every visible report object publishes.
template <class T, class B>
TClassBuilder<T, B>& Geometry(TClassBuilder<T, B>& b) {
  // The four coordinates are registered without defaults, unlike the Integer, Enum and Boolean
  // properties that pass one.
  return b.Float("Left", &T::Left, &T::SetLeft)
      .Float("Top", &T::Top, &T::SetTop)
      .Float("Width", &T::Width, &T::SetWidth)
      .Float("Height", &T::Height, &T::SetHeight);
}

// The view properties of TRptViewParts, then the geometry.
template <class T, class B>
TClassBuilder<T, B>& ViewProps(TClassBuilder<T, B>& b) {
  // Frame is registered with a null setter, so it is reached only through its getter as a nested
  // object.
  b.Enum("Align", AlignInfo(), &T::Align, &T::SetAlign, baNone)
      .Integer("Color", &T::Color, &T::SetColor, clNone)
      .String("DataField", &T::DataField, &T::SetDataField)
      .Object("DataSet", &T::DataSet, &T::SetDataSet)
      .String("DataSetName", &T::DataSetName, &T::SetDataSetName)
      .Object("Frame", &T::Frame, nullptr);
  // Geometry goes between the binding properties and Visible, which fixes the order in which these
  // properties are added to the builder.
  Geometry(b);
  return b.Boolean("Visible", &T::Visible, &T::SetVisible, true);
}

}  // namespace

// ---------------------------------------------------------------------------

const TClassInfo& TRptPage::StaticClassInfo() {
  using T = TRptPage;
  // Visible is the only property a page registers itself; Abstract is called before Build, as for
  // TRptBand and TRptView.
  static const TClassInfo info = TClassBuilder<T, TRptComponent>("TRptPage")
                                     .Boolean("Visible", &T::Visible, &T::SetVisible, true)
                                     .Abstract()
                                     .Build();
  return info;
}

const TClassInfo& TRptDataPage::StaticClassInfo() {
  using T = TRptDataPage;
  // The lambda lets Geometry work on a named builder before Build; the static runs it once.
  static const TClassInfo info = [] {
    TClassBuilder<T, TRptPage> b("TRptDataPage");
    return Geometry(b).Build();
  }();
  return info;
}

// The data page starts at 1000 by 1000 pixels, set through the same setters its geometry
// properties use.
TRptDataPage::TRptDataPage(TComponent* AOwner) : TRptPage(AOwner) {
  SetWidth(1000);
  SetHeight(1000);
}

const TClassInfo& TRptReportPage::StaticClassInfo() {
  using T = TRptReportPage;
  // Font, Frame and both guide lists are nested objects with null setters. The paper and margin
  // floats are registered without defaults, although the fields start at A4, 210 by 297 mm, with
  // 10 mm margins.
  static const TClassInfo info =
      TClassBuilder<T, TRptPage>("TRptReportPage")
          .Object("Font", &T::Font, nullptr)
          .Object("Frame", &T::Frame, nullptr)
          .Object("HGuides", &T::HGuides, nullptr)
          .Object("VGuides", &T::VGuides, nullptr)
          .Enum("Orientation", PrinterOrientationInfo(), &T::Orientation, &T::SetOrientation, poPortrait)
          .Float("PaperWidth", &T::PaperWidth, &T::SetPaperWidth)
          .Float("PaperHeight", &T::PaperHeight, &T::SetPaperHeight)
          .Integer("PaperSize", &T::PaperSize, &T::SetPaperSize)
          .Float("LeftMargin", &T::LeftMargin, &T::SetLeftMargin)
          .Float("RightMargin", &T::RightMargin, &T::SetRightMargin)
          .Float("TopMargin", &T::TopMargin, &T::SetTopMargin)
          .Float("BottomMargin", &T::BottomMargin, &T::SetBottomMargin)
          .Integer("Columns", &T::Columns, &T::SetColumns, 0)
          .Float("ColumnWidth", &T::ColumnWidth, &T::SetColumnWidth)
          .Set("MirrorMode", MirrorModeInfo(), &T::MirrorMode, &T::SetMirrorMode, 0)
          .Boolean("TitleBeforeHeader", &T::TitleBeforeHeader, &T::SetTitleBeforeHeader, true)
          .Build();
  return info;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptBand::StaticClassInfo() {
  using T = TRptBand;
  static const TClassInfo info = [] {
    TClassBuilder<T, TRptComponent> b("TRptBand");
    // Stretched and Visible are added after the geometry, and Abstract is called on the same
    // builder before Build.
    Geometry(b)
        .Boolean("Stretched", &T::Stretched, &T::SetStretched, false)
        .Boolean("Visible", &T::Visible, &T::SetVisible, true)
        .Abstract();
    return b.Build();
  }();
  return info;
}

const TClassInfo& TRptReportTitle::StaticClassInfo() {
  // The fixed bands add no properties beyond those registered for TRptBand.
  static const TClassInfo info = TClassBuilder<TRptReportTitle, TRptBand>("TRptReportTitle").Build();
  return info;
}

const TClassInfo& TRptPageHeader::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptPageHeader, TRptBand>("TRptPageHeader").Build();
  return info;
}

const TClassInfo& TRptPageFooter::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptPageFooter, TRptBand>("TRptPageFooter").Build();
  return info;
}

const TClassInfo& TRptReportSummary::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TRptReportSummary, TRptBand>("TRptReportSummary").Build();
  return info;
}

const TClassInfo& TRptMasterData::StaticClassInfo() {
  using T = TRptMasterData;
  static const TClassInfo info = TClassBuilder<T, TRptBand>("TRptMasterData")
                                     .Object("DataSet", &T::DataSet, &T::SetDataSet)
                                     .String("DataSetName", &T::DataSetName, &T::SetDataSetName)
                                     .Integer("RowCount", &T::RowCount, &T::SetRowCount, 0)
                                     .Build();
  return info;
}

void TRptMasterData::SetDataSet(TRptDataSet* Value) {
  FDataSet.Set(Value);
  // A null value empties the handle but leaves DataSetName as it was; a dataset whose UserName is
  // Orders sets DataSetName to Orders.
  if (Value != nullptr) FDataSetName = Value->UserName();
}

// ---------------------------------------------------------------------------

void TRptViewParts::SetDataSet(TRptDataSet* Value) {
  // Follows the same rule as TRptMasterData::SetDataSet: a null value keeps the old name.
  FDataSet.Set(Value);
  if (Value != nullptr) FDataSetName = Value->UserName();
}

const TClassInfo& TRptView::StaticClassInfo() {
  using T = TRptView;
  static const TClassInfo info = [] {
    TClassBuilder<T, TRptComponent> b("TRptView");
    // TRptMemoView derives from TRptCustomMemoView rather than TRptView, so it calls ViewProps
    // itself.
    ViewProps(b).Abstract();
    return b.Build();
  }();
  return info;
}

const TClassInfo& TRptLineView::StaticClassInfo() {
  using T = TRptLineView;
  static const TClassInfo info =
      TClassBuilder<T, TRptView>("TRptLineView").Boolean("Diagonal", &T::Diagonal, &T::SetDiagonal, false).Build();
  return info;
}

const TClassInfo& TRptShapeView::StaticClassInfo() {
  using T = TRptShapeView;
  static const TClassInfo info = TClassBuilder<T, TRptView>("TRptShapeView")
                                     .Integer("Curve", &T::Curve, &T::SetCurve, 0)
                                     .Enum("Shape", ShapeKindInfo(), &T::Shape, &T::SetShape, skRectangle)
                                     .Build();
  return info;
}

const TClassInfo& TRptPictureView::StaticClassInfo() {
  using T = TRptPictureView;
  // KeepAspectRatio and Stretched default to true, matching their field initializers.
  static const TClassInfo info = TClassBuilder<T, TRptView>("TRptPictureView")
                                     .Boolean("Center", &T::Center, &T::SetCenter, false)
                                     .Boolean("KeepAspectRatio", &T::KeepAspectRatio, &T::SetKeepAspectRatio, true)
                                     .Boolean("Stretched", &T::Stretched, &T::SetStretched, true)
                                     .Build();
  return info;
}

void TRptPictureView::DefineProperties(TFiler& Filer) {
  // The picture goes to the filer as raw bytes; the last argument tells the filer whether there is
  // anything to write.
  Filer.DefineBinaryProperty(
      "Picture",
      [this](TStream& S) {
        // Reading takes everything from the stream's position to its end; a stream already at its
        // end gives an empty picture.
        int64_t n = S.Size() - S.Position();
        std::vector<uint8_t> bytes(static_cast<size_t>(n > 0 ? n : 0));
        if (!bytes.empty()) S.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        FPicture = std::move(bytes);
      },
      [this](TStream& S) {
        // An empty picture writes no bytes.
        if (!FPicture.empty()) S.WriteBuffer(FPicture.data(), static_cast<int64_t>(FPicture.size()));
      },
      !FPicture.empty());
}

const TClassInfo& TRptMemoView::StaticClassInfo() {
  using T = TRptMemoView;
  static const TClassInfo info = [] {
    TClassBuilder<T, TRptCustomMemoView> b("TRptMemoView");
    // ViewProps comes first, followed by the memo's own text and font properties.
    ViewProps(b)
        .Boolean("AutoWidth", &T::AutoWidth, &T::SetAutoWidth, false)
        .Object("Font", &T::Font, nullptr)
        .Enum("HAlign", HAlignInfo(), &T::HAlign, &T::SetHAlign, haLeft)
        .Enum("VAlign", VAlignInfo(), &T::VAlign, &T::SetVAlign, vaTop)
        .Boolean("WordWrap", &T::WordWrap, &T::SetWordWrap, true);
    return b.Build();
  }();
  return info;
}

// ---------------------------------------------------------------------------

std::vector<TRptFieldReference> FindFieldReferences(std::string_view Text) {
  // For the text Total [ Orders . "Sum" ] and [Name], the result is one reference, {Orders, Sum};
  // [Name] is skipped because it has no dot.
  std::vector<TRptFieldReference> refs;
  auto skipSpaces = [&](size_t& p) {
    while (p < Text.size() && Text[p] == ' ') ++p;
  };
  size_t p = 0;
  // Each pass starts at a '['. When a pass fails, the search resumes one byte later, so a '['
  // inside a rejected bracket can still open a reference: in [[Orders."A"] the first '[' gives an
  // empty name, and the second yields {Orders, A}.
  while ((p = Text.find('[', p)) != std::string_view::npos) {
    size_t q = p + 1;
    skipSpaces(q);
    size_t nameStart = q;
    while (q < Text.size() && Text[q] != '.' && Text[q] != ']' && Text[q] != '[' && Text[q] != '"') ++q;
    size_t nameEnd = q;
    while (nameEnd > nameStart && Text[nameEnd - 1] == ' ') --nameEnd;
    // A bracket is rejected unless a '.' follows a non-empty name.
    bool ok = q < Text.size() && Text[q] == '.' && nameEnd > nameStart;
    TRptFieldReference ref;
    if (ok) {
      ref.DataSetName = std::string(Text.substr(nameStart, nameEnd - nameStart));
      ++q;
      skipSpaces(q);
      ok = q < Text.size() && Text[q] == '"';
    }
    if (ok) {
      // The field name runs to the next double quote and may hold any other byte, including ']'
      // and '.'; an empty field name, as in [Orders.""], is rejected.
      size_t close = Text.find('"', q + 1);
      ok = close != std::string_view::npos && close > q + 1;
      if (ok) {
        ref.FieldName = std::string(Text.substr(q + 1, close - q - 1));
        q = close + 1;
        skipSpaces(q);
        // Only spaces may sit between the closing quote and ']'.
        ok = q < Text.size() && Text[q] == ']';
      }
    }
    if (ok) {
      refs.push_back(std::move(ref));
      // After a match, the search continues behind the closing ']'.
      p = q + 1;
    } else {
      p = p + 1;
    }
  }
  return refs;
}

std::string FieldReferenceText(const std::string& DataSetName, const std::string& FieldName) {
  // Orders and Sum give [Orders."Sum"], which FindFieldReferences reads back as the same pair when
  // the dataset name holds no '.', '[', ']' or '"' and has no leading or trailing spaces, and the
  // field name holds no '"' and is not empty.
  return "[" + DataSetName + ".\"" + FieldName + "\"]";
}

}  // namespace quire
