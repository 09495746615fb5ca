// Fonts, frames and the small enumerations that report objects share.
//
// These are nested persistent objects: a view, a band or a page owns its
// font and frame, and they travel in templates as dotted attributes
// (Font.Name="Arial", Frame.Typ="15").  Colors are 32-bit color values:
// 0x00BBGGRR for plain colors, 0xFF0000nn for system colors (clWindowText)
// and clNone for "no color".
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/persistent.h"

namespace quire {

// Colors.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);

// Font character sets.
inline constexpr int ANSI_CHARSET = 0;
inline constexpr int DEFAULT_CHARSET = 1;

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
const TEnumInfo& FontStyleInfo();

// A font: name, height in pixels (negative: character height), color,
// character set and style set.  Defaults: "Arial", -13, clBlack,
// DEFAULT_CHARSET, no style.
class TRptFont : public TPersistent {
  QUIRE_PERSISTENT(TRptFont)

public:
  TRptFont() = default;
  int32_t Charset() const { return FCharset; }
  void SetCharset(int32_t Value) { FCharset = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value) { FHeight = Value; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  uint32_t Style() const { return FStyle; }
  void SetStyle(uint32_t Value) { FStyle = Value & 0xF; }
  void Assign(const TRptFont& Source);
  bool operator==(const TRptFont& Other) const;

private:
  int32_t FCharset = DEFAULT_CHARSET;
  TColor FColor = clBlack;
  int32_t FHeight = -13;
  std::string FName = "Arial";
  uint32_t FStyle = 0;
};

enum TRptFrameType : uint8_t { ftLeft, ftRight, ftTop, ftBottom };
const TEnumInfo& FrameTypeInfo();

// The lines around an object: which sides (Typ, a set of TRptFrameType),
// their color and width in pixels.
class TRptFrame : public TPersistent {
  QUIRE_PERSISTENT(TRptFrame)

public:
  TRptFrame() = default;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  uint32_t Typ() const { return FTyp; }
  void SetTyp(uint32_t Value) { FTyp = Value & 0xF; }
  double Width() const { return FWidth; }
  void SetWidth(double Value) { FWidth = Value; }
  void Assign(const TRptFrame& Source);

private:
  TColor FColor = clBlack;
  uint32_t FTyp = 0;
  double FWidth = 1.0;
};

// Enumerations of report objects.
enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };
const TEnumInfo& PrinterOrientationInfo();

enum TRptAlign : uint8_t { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient };
const TEnumInfo& AlignInfo();

enum TRptHAlign : uint8_t { haLeft, haRight, haCenter, haBlock };
const TEnumInfo& HAlignInfo();

enum TRptVAlign : uint8_t { vaTop, vaBottom, vaCenter };
const TEnumInfo& VAlignInfo();

enum TRptShapeKind : uint8_t { skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2 };
const TEnumInfo& ShapeKindInfo();

enum TRptMirrorMode : uint8_t { mmLeftRight, mmTopBottom };
const TEnumInfo& MirrorModeInfo();

}  // namespace quire
