// Fixed data behind the code page layer (platform/code_page.h).
//
// Two kinds of data live here:
//
//  * Built-in byte tables for DOS code pages that ICU does not know, or knows
//    under a different meaning than dBase and FoxPro give the number:
//      620  Mazovia (Polish, FoxPro)
//      895  Kamenicky (Czech and Slovak, FoxPro)
//      867  Kamenicky as dBase numbers it (language driver "DB867CZ0").  ICU's
//           ibm-867 is a Hebrew page, which would garble Czech tables.
//    Each table gives the UTF-16 unit of every byte value 0x00-0xFF.  The
//    lower half is ASCII; the upper half follows the published charts, with
//    the rows 0xB0-0xFF shared with code page 437.
//
//  * The list of code page numbers the layer offers, with the ICU converter
//    name to try for each.  Code page 868 is left out on purpose: dBase uses
//    that number for a Bulgarian page (language driver "BGDB868"), while ICU's
//    ibm-868 is Urdu; a table in it is better reported as unconvertible than
//    shown in the wrong alphabet.
#pragma once

#include <span>
#include <string_view>

namespace quire {

// The 256-entry UTF-16 table of a built-in code page, or nullptr when the
// code page is not one of them.  The returned table lives for the process.
const char16_t* BuiltInCodePageTable(int codePage);

// Every code page number the layer may offer: the DOS, Windows, Macintosh,
// ISO 8859 and KOI8 pages by their Windows numbers, and the built-in ones.
// Whether an ICU page is really available is decided when its converter
// opens (platform/code_page.cpp tries "windows-N", "ibm-N" and "cpN").
std::span<const int> CodePageCandidates();

// The ICU converter name for code page numbers that none of the usual
// aliases reach (e.g. 28591, ISO 8859-1), or an empty view.
std::string_view IcuNameOverride(int codePage);

// A byte whose character differs between ICU's IBM table and the Windows
// table of the same code page number, and the Windows character.  Text from
// dBase and FoxPro was written under Windows' tables, so the layer uses them
// (e.g. byte 0xE6 of code page 437 is the micro sign U+00B5, which 1252 has,
// and not ICU's Greek small mu U+03BC, which 1252 lacks).
struct CodePageCorrection {
  int codePage;
  unsigned char byte;
  char16_t unit;
};
std::span<const CodePageCorrection> IcuCorrections();

// True for code page numbers that must never be converted through ICU,
// because ICU's page of that number is a different character set than the
// one dBase means (see above).
bool CodePageNumberConflicts(int codePage);

}  // namespace quire
