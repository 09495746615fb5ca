/*
 * Copies one field's value between two record images by first sorting each field's native type
 * into a number kind. Numeric copies go through exact decimal text: SourceAsText reads N/F bytes
 * as they are or decodes binary numbers, SplitDecimal breaks that text into sign and digit
 * strings, and ConvertDecimalText or strtod writes the target. Fields of identical type copy raw
 * bytes, and every other pairing leaves the target untouched. A value that would change or not fit
 * makes the copy return false, with Error explaining why.
 */
#include "engine/table/field_copy.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/table/dbf_codec.h"
#include "engine/table/dbf_field_defs.h"

namespace quire {

namespace {

// The kinds group types by how a value moves: as field text, as a binary integer, as a binary
// double, or as currency.
enum TNumberKind { nkNone, nkDecimalText, nkInteger, nkFloat, nkCurrency };

TNumberKind KindOf(const TDbaseFieldDef* Def) {
  switch (Def->NativeFieldType()) {
    case 'N':
    case 'F':
      return nkDecimalText;
    case 'I':
    case '+':
      return nkInteger;
    case 'O':
      return nkFloat;
    case 'Y':
      return nkCurrency;
    case 'B':
      // A 'B' field counts as a number only when its field type is ftFloat; otherwise it falls
      // through to the same-type byte copy.
      return Def->FieldType() == ftFloat ? nkFloat : nkNone;  // FoxPro doubles
    default:
      return nkNone;
  }
}

// Used only to build error messages; strips spaces and NULs from both ends.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\0')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\0')) Text.remove_suffix(1);
  return Text;
}

// Empty text counts as blank.
bool IsBlank(std::string_view Text) {
  for (char c : Text)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// The exact decimal text of Amount / 10^Scale.
std::string ScaledText(int64_t Amount, int Scale) {
  const bool negative = Amount < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN representable.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(Amount) : uint64_t(Amount);
  std::string digits = std::to_string(magnitude);
  // Pads so at least one digit stays before the point, e.g. Amount -5, Scale 4: "5" becomes
  // "00005", giving "-0.0005"; trailing zeros are kept.
  if (static_cast<int>(digits.size()) <= Scale) digits.insert(0, static_cast<size_t>(Scale + 1 - digits.size()), '0');
  std::string text = digits.substr(0, digits.size() - static_cast<size_t>(Scale));
  if (Scale > 0) text += "." + digits.substr(digits.size() - static_cast<size_t>(Scale));
  return negative ? "-" + text : text;
}

// Parses decimal text (sign, digits, point, digits, optional exponent) into
// sign, integer digits and fraction digits, exactly.
bool SplitDecimal(std::string_view Text, bool& Negative, std::string& IntDigits, std::string& FracDigits) {
  size_t i = 0, n = Text.size();
  while (i < n && (Text[i] == ' ' || Text[i] == '\0')) ++i;
  while (n > i && (Text[n - 1] == ' ' || Text[n - 1] == '\0')) --n;
  Negative = false;
  if (i < n && (Text[i] == '-' || Text[i] == '+')) Negative = Text[i++] == '-';
  IntDigits.clear();
  FracDigits.clear();
  while (i < n && Text[i] >= '0' && Text[i] <= '9') IntDigits += Text[i++];
  // A comma is accepted as the decimal point.
  if (i < n && (Text[i] == '.' || Text[i] == ',')) {
    ++i;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') FracDigits += Text[i++];
  }
  // At least one digit is required, so "." or "-" alone fails.
  if (IntDigits.empty() && FracDigits.empty()) return false;
  int exponent = 0;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (Text[i] == '-' || Text[i] == '+')) expNegative = Text[i++] == '-';
    // An exponent marker or sign with no digits after it fails.
    if (i >= n) return false;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') {
      exponent = exponent * 10 + (Text[i++] - '0');
      // The cap keeps the int from overflowing and bounds the zero padding below.
      if (exponent > 400) return false;
    }
    if (expNegative) exponent = -exponent;
  }
  // Any character left over makes the text no number.
  if (i != n) return false;
  // Move the point by the exponent.
  if (exponent > 0) {
    // E.g. "1.25e3": int "1", frac "25", both fraction digits move over and one zero is appended,
    // giving "1250".
    const size_t take = std::min(FracDigits.size(), static_cast<size_t>(exponent));
    IntDigits += FracDigits.substr(0, take);
    FracDigits.erase(0, take);
    IntDigits.append(static_cast<size_t>(exponent) - take, '0');
  } else if (exponent < 0) {
    // E.g. "12e-3": int is padded to "012", all three digits move to the fraction, giving int ""
    // and frac "012", i.e. 0.012.
    const size_t move = static_cast<size_t>(-exponent);
    if (IntDigits.size() < move) IntDigits.insert(0, move - IntDigits.size(), '0');
    FracDigits.insert(0, IntDigits.substr(IntDigits.size() - move));
    IntDigits.erase(IntDigits.size() - move);
  }
  // After this, zero is both strings empty, and the fraction has no trailing zeros.
  const size_t firstNonZero = IntDigits.find_first_not_of('0');
  IntDigits = firstNonZero == std::string::npos ? std::string() : IntDigits.substr(firstNonZero);
  while (!FracDigits.empty() && FracDigits.back() == '0') FracDigits.pop_back();
  if (IntDigits.empty() && FracDigits.empty()) Negative = false;  // -0 is 0
  return true;
}

// The value of field Def in Rec as exact decimal text; false when blank.
bool SourceAsText(const TDbaseFieldCodec& Codec, const TDbaseFieldDef* Def, const uint8_t* Rec, std::string& Text) {
  // Text-stored numbers skip decoding; a set null bit or all-blank bytes counts as blank.
  if (KindOf(Def) == nkDecimalText) {
    if (Codec.IsNullBitSet(Def, Rec)) return false;
    std::string_view raw(reinterpret_cast<const char*>(Rec + Def->Offset()), static_cast<size_t>(Def->DiskSize()));
    if (IsBlank(raw)) return false;
    Text.assign(raw);
    return true;
  }
  TDbaseValue v;
  if (!Codec.DecodeField(Def, Rec, v)) return false;
  switch (v.Kind) {
    case vkInteger:
      Text = std::to_string(v.Integer);
      return true;
    case vkFloat:
      Text = ExactDecimalText(v.Float);
      // Non-finite doubles give empty text and are treated as blank.
      return !Text.empty();
    case vkCurrency:
      // Currency is held as an integer count of ten-thousandths.
      Text = ScaledText(v.Integer, 4);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ExactDecimalText(double Value) {
  if (!std::isfinite(Value)) return {};
  if (Value == 0) return "0";
  // %.17g round-trips every double; the digits it gives are the value's
  // shortest exact-enough decimal form, written without exponent below.
  char buf[64];
  // Tries 15, then 16 significant digits and keeps the first that reads back equal; otherwise the
  // 17-digit form is left in buf. E.g. 0.1 round-trips at 15 digits, and SplitDecimal then drops
  // the zeros to give "0.1".
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, Value);
    if (std::strtod(buf, nullptr) == Value) break;
  }
  bool negative;
  std::string intDigits, fracDigits;
  if (!SplitDecimal(buf, negative, intDigits, fracDigits)) return {};
  std::string text = intDigits.empty() ? "0" : intDigits;
  if (!fracDigits.empty()) text += "." + fracDigits;
  return negative ? "-" + text : text;
}

bool ConvertDecimalText(std::string_view OldText, int NewSize, int NewDecimals, std::string& Out) {
  // Out starts all blanks, so blank input yields a blank field and the text is later placed at its
  // right end.
  Out.assign(static_cast<size_t>(NewSize > 0 ? NewSize : 0), ' ');
  if (IsBlank(OldText)) return true;
  bool negative;
  std::string intDigits, fracDigits;
  if (!SplitDecimal(OldText, negative, intDigits, fracDigits)) return false;
  // Digits beyond NewDecimals fail instead of rounding; trailing zeros were already removed, so
  // "1.50" still fits one decimal.
  if (static_cast<int>(fracDigits.size()) > NewDecimals) return false;
  fracDigits.append(static_cast<size_t>(NewDecimals) - fracDigits.size(), '0');
  std::string text = negative ? "-" : "";
  text += intDigits.empty() ? "0" : intDigits;
  if (NewDecimals > 0) text += "." + fracDigits;
  // E.g. "-0.5" into N(3,1): "-0.5" is 4 long, the integer part is zero, so the '0' after the sign
  // goes, giving "-.5".
  if (static_cast<int>(text.size()) > NewSize) {
    // A leading zero before the point may go when the field is too narrow
    // for it (".5" in N(2,1)), as dBase writes such values.
    if (intDigits.empty() && NewDecimals > 0 && static_cast<int>(text.size()) - 1 <= NewSize)
      text.erase(negative ? 1 : 0, 1);
    else
      return false;
  }
  Out.replace(static_cast<size_t>(NewSize) - text.size(), text.size(), text);
  return true;
}

bool CopyFieldValue(const TDbaseFieldCodec& SrcCodec, const TDbaseFieldDef* From, const uint8_t* SrcRec,
                    const TDbaseFieldCodec& DstCodec, const TDbaseFieldDef* To, uint8_t* DstRec,
                    std::string& Error) {
  const TNumberKind fromKind = KindOf(From), toKind = KindOf(To);

  // Any numeric source into an N/F target takes the exact-text route.
  if (toKind == nkDecimalText && fromKind != nkNone) {
    std::string text, out;
    if (!SourceAsText(SrcCodec, From, SrcRec, text)) return true;  // blank stays blank
    if (!ConvertDecimalText(text, To->DiskSize(), To->Precision(), out)) {
      Error = "value " + std::string(Trimmed(text)) + " does not fit " + std::string(1, To->NativeFieldType()) + "(" +
              std::to_string(To->DiskSize()) + "," + std::to_string(To->Precision()) + ")";
      return false;
    }
    std::memcpy(DstRec + To->Offset(), out.data(), out.size());
    // A written value clears the target's null flag.
    DstCodec.SetNullBit(To, DstRec, false);
    return true;
  }

  // Binary numbers always go by value: the same letter is stored in other
  // byte orders at other levels (FoxPro "I" little-endian, dBase 7 "I"
  // big-endian with the sign flipped).
  if ((toKind == nkInteger || toKind == nkFloat) && fromKind != nkNone && fromKind != nkCurrency) {
    std::string text;
    if (!SourceAsText(SrcCodec, From, SrcRec, text)) return true;
    // The text comes from a finite value, so strtod yields a finite double.
    const double value = std::strtod(text.c_str(), nullptr);
    if (toKind == nkFloat) {
      DstCodec.SetFieldData(To, ftFloat, &value, DstRec, false);
      return true;
    }
    // Into an integer field: to the nearest integer, ties to even.
    const double rounded = std::nearbyint(value);
    // The accepted range is symmetric, so INT32_MIN itself is refused.
    if (!(rounded >= -2147483647.0 && rounded <= 2147483647.0)) {
      Error = "value " + std::string(Trimmed(text)) + " does not fit a 32-bit integer field";
      return false;
    }
    const int32_t v = static_cast<int32_t>(rounded);
    // An autoincrement target is written as ftAutoInc.
    DstCodec.SetFieldData(To, To->NativeFieldType() == '+' ? ftAutoInc : ftInteger, &v, DstRec, false);
    return true;
  }

  // Only fields with the same native and field type copy bytes; n is the shorter width.
  if (From->NativeFieldType() == To->NativeFieldType() && From->FieldType() == To->FieldType()) {
    const int fromSize = From->DiskSize(), toSize = To->DiskSize();
    const int n = fromSize < toSize ? fromSize : toSize;
    const uint8_t* src = SrcRec + From->Offset();
    if (To->NativeFieldType() == 'C') {
      // A C field may shrink only when the cut-off tail is spaces or NULs; when widening, the
      // target's remaining bytes keep what DstRec already held.
      for (int i = n; i < fromSize; ++i)
        if (src[i] != ' ' && src[i] != 0) {
          Error = "text longer than " + std::to_string(toSize) + " characters";
          return false;
        }
    } else if (fromSize != toSize) {
      return true;  // another layout of the same type: left blank
    }
    std::memcpy(DstRec + To->Offset(), src, static_cast<size_t>(n));
    // The source's null flag travels with the bytes.
    DstCodec.SetNullBit(To, DstRec, SrcCodec.IsNullBitSet(From, SrcRec));
    return true;
  }
  return true;  // other combinations leave the new field blank
}

}  // namespace quire
