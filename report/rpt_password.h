// Password scrambling of report templates.
//
// A template carries the report's password (ReportOptions.Password) with
// every UTF-16 code unit lowered by 10 (modulo 65536); loading raises each
// by 10 again.  Lowering can turn characters into lone surrogates (any
// character from U+D80A to U+E009, e.g. U+E000 becomes U+DFF6), which
// UTF-8 cannot carry.  So:
//
//   ScramblePassword      clear UTF-8 -> scrambled text in generalized UTF-8
//                         (a lone surrogate as its three-byte form, ED A0 80
//                         to ED BF BF, which valid UTF-8 never contains);
//   EncodeLoneSurrogates  rewrites those three-byte forms in attribute text
//                         as numeric references ("&#57334;");
//   DecodeScrambledValue  attribute text as written (escaped) -> UTF-16 code
//                         units, numeric references to surrogates included;
//   UnscramblePassword    scrambled code units -> clear UTF-8 (a lone
//                         surrogate that remains becomes U+FFFD).
//
// Invalid UTF-8 in a clear password is read byte by byte as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quire {

std::u16string UTF8ToUTF16(std::string_view S);
// Lone surrogates become U+FFFD unless KeepLoneSurrogates, which writes
// their three-byte form.
std::string UTF16ToUTF8(std::u16string_view S, bool KeepLoneSurrogates = false);

std::string ScramblePassword(std::string_view Clear);
std::string EncodeLoneSurrogates(std::string_view AttributeText);
std::u16string DecodeScrambledValue(std::string_view RawValue);
std::string UnscramblePassword(std::u16string_view Scrambled);

}  // namespace quire
