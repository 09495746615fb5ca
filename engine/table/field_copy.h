// Copying a field's value from one table layout into another (restructuring,
// copying a table to another level).
//
// Values travel by value, never by byte position: a number keeps its exact
// value in a field of another width or another number of decimals, or the
// copy fails, naming the record and field; it never becomes another number.
//
//   from \ to           C     N/F        I, +          L, D, T, @, Y, O, ...
//   ------------------  ----  ---------  ------------  ---------------------
//   same native type    bytes (C: fails when non-blank text would be cut;
//                       numbers go by value, as the rows below)
//   N, F                      exact text rounded, ties    blank
//                             or fails   to even; fails
//                                        outside 32 bits
//   I, +, Y, O, B(Fox)        exact      as value      blank
//   others              blank
//
// Memo, binary and general fields are copied by the caller (their values
// live in the memo file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

class TDbaseFieldDef;
class TDbaseFieldCodec;

// The decimal text OldText (an N or F field's bytes: blanks, sign, digits,
// a point, digits, or an exponent form) as the right-aligned text of a field
// of NewSize bytes with NewDecimals decimals, into Out (NewSize bytes).
// Blank or empty text gives a blank field.  Returns false when the value
// cannot be written exactly: too many integer digits, or non-zero digits
// beyond NewDecimals, or text that is no number.
bool ConvertDecimalText(std::string_view OldText, int NewSize, int NewDecimals, std::string& Out);

// The exact decimal text of Value (no exponent, no trailing zeros of the
// fraction; "" for NaN or an infinity).
std::string ExactDecimalText(double Value);

// Copies the value of field From in record image SrcRec (decoded by
// SrcCodec) into field To of record image DstRec (encoded by DstCodec), by
// the table above.  Returns false with Error set when the value does not fit
// (Error says why, without record and field: the caller adds those).
bool CopyFieldValue(const TDbaseFieldCodec& SrcCodec, const TDbaseFieldDef* From, const uint8_t* SrcRec,
                    const TDbaseFieldCodec& DstCodec, const TDbaseFieldDef* To, uint8_t* DstRec,
                    std::string& Error);

}  // namespace quire
