/*
 * Supplies the name lists of the shared report enumerations and the registered properties of
 * TRptFont and TRptFrame, with copying and comparison for fonts. Every info object is a
 * function-local static, built on the first call and returned by reference after that. Each name
 * list follows its enum's order, so index n names value n.
 */
#include "report/rpt_graphics.h"

#include "platform/class_registry.h"

namespace quire {

const TEnumInfo& FontStyleInfo() {
  // Style is a set over these four names, matching SetStyle, which keeps only the low four bits.
  static const TEnumInfo info{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
  return info;
}

const TEnumInfo& FrameTypeInfo() {
  static const TEnumInfo info{"TRptFrameType", {"ftLeft", "ftRight", "ftTop", "ftBottom"}};
  return info;
}

const TEnumInfo& PrinterOrientationInfo() {
  static const TEnumInfo info{"TPrinterOrientation", {"poPortrait", "poLandscape"}};
  return info;
}

const TEnumInfo& AlignInfo() {
  static const TEnumInfo info{"TRptAlign", {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient"}};
  return info;
}

const TEnumInfo& HAlignInfo() {
  static const TEnumInfo info{"TRptHAlign", {"haLeft", "haRight", "haCenter", "haBlock"}};
  return info;
}

const TEnumInfo& VAlignInfo() {
  static const TEnumInfo info{"TRptVAlign", {"vaTop", "vaBottom", "vaCenter"}};
  return info;
}

const TEnumInfo& ShapeKindInfo() {
  static const TEnumInfo info{"TRptShapeKind",
                              {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond",
                               "skDiagonal1", "skDiagonal2"}};
  return info;
}

const TEnumInfo& MirrorModeInfo() {
  static const TEnumInfo info{"TRptMirrorMode", {"mmLeftRight", "mmTopBottom"}};
  return info;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptFont::StaticClassInfo() {
  // The defaults given match the field initializers; Name gets no default here, although the field
  // starts as Arial.
  static const TClassInfo info = TClassBuilder<TRptFont, TPersistent>("TRptFont")
                                     .Integer("Charset", &TRptFont::Charset, &TRptFont::SetCharset, DEFAULT_CHARSET)
                                     .Integer("Color", &TRptFont::Color, &TRptFont::SetColor, clBlack)
                                     .Integer("Height", &TRptFont::Height, &TRptFont::SetHeight, -13)
                                     .String("Name", &TRptFont::Name, &TRptFont::SetName)
                                     .Set("Style", FontStyleInfo(), &TRptFont::Style, &TRptFont::SetStyle, 0)
                                     .Build();
  return info;
}

// Copies all five properties; assigning a font onto itself leaves it unchanged.
void TRptFont::Assign(const TRptFont& Source) {
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  FHeight = Source.FHeight;
  FName = Source.FName;
  FStyle = Source.FStyle;
}

// Name is compared byte for byte, so Arial and arial differ here, unlike in RptSameText.
bool TRptFont::operator==(const TRptFont& Other) const {
  return FCharset == Other.FCharset && FColor == Other.FColor && FHeight == Other.FHeight && FName == Other.FName &&
         FStyle == Other.FStyle;
}

const TClassInfo& TRptFrame::StaticClassInfo() {
  // Typ is a set of the four sides, ftLeft to ftBottom; Width is registered without a default,
  // although the field starts at 1.0.
  static const TClassInfo info = TClassBuilder<TRptFrame, TPersistent>("TRptFrame")
                                     .Integer("Color", &TRptFrame::Color, &TRptFrame::SetColor, clBlack)
                                     .Set("Typ", FrameTypeInfo(), &TRptFrame::Typ, &TRptFrame::SetTyp, 0)
                                     .Float("Width", &TRptFrame::Width, &TRptFrame::SetWidth)
                                     .Build();
  return info;
}

void TRptFrame::Assign(const TRptFrame& Source) {
  FColor = Source.FColor;
  FTyp = Source.FTyp;
  FWidth = Source.FWidth;
}

}  // namespace quire
