// Code pages: the process's ANSI and OEM code pages, the code pages this
// platform can convert, and conversion of text between them, UTF-16 and UTF-8.
//
// A code page is named by its Windows number: 1252 (Western Windows), 437 and
// 850 (DOS), 932/936/949/950 (double-byte Asian pages), 10000 (Macintosh
// Roman) and so on.  Conversion goes through ICU, except for the DOS pages
// ICU lacks (620 Mazovia, 895 Kamenicky, and 867 as dBase means it), whose
// tables are built in (platform/code_page_tables.h).
//
// Rules every conversion follows:
//   * The bytes 0x00-0x7F are ASCII in every code page, both ways.  (ICU's
//     IBM tables exchange 0x1A, 0x1C and 0x7F; this layer does not.)
//   * A character the target code page lacks becomes ICU's closest fallback
//     where one exists, else "?".  A byte the source code page leaves
//     undefined becomes U+FFFD.
//   * Double-byte characters are never split: when the destination is full,
//     conversion stops after the last whole character.
//   * Code page 0 and every number not in AvailableCodePages() are
//     unavailable: conversions from or to them write nothing and return 0.
//
// Conversion tables are built once per code page (and once per pair of
// single-byte code pages) and kept for the life of the process; converting
// does not allocate in steady state.  The functions may be called from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// ---------------------------------------------------------------------------
// The process's code pages.

// The ANSI code page: the code page of text in the process (1252 unless set).
int AnsiCodePage();

// The OEM code page: the code page of DOS-era text (437 unless set).
int OemCodePage();

// Replaces the process's ANSI and OEM code pages.  Meant for start-up, before
// the engine's globals are created, and for tests.
void SetSystemCodePages(int ansiCodePage, int oemCodePage);

// ---------------------------------------------------------------------------
// Which code pages there are.

// Whether text in the code page can be converted.
bool IsCodePageAvailable(int codePage);

// Every available code page, ascending.  (The counterpart of the code pages
// installed on a Windows system.)
std::vector<int> AvailableCodePages();

// Whether the code page is available and has one byte per character.
bool IsSingleByteCodePage(int codePage);

// ---------------------------------------------------------------------------
// Between two code pages.

// Converts n bytes of text from one code page to another, writing at most
// dstCapacity bytes; returns the number of bytes written.  Equal code pages
// copy.  src and dst may be the same buffer or overlap.  Returns 0 and
// writes nothing when either code page is unavailable.
size_t ConvertText(int fromCodePage, int toCodePage, const char* src, size_t n, char* dst,
                   size_t dstCapacity);

// The byte-for-byte table between two single-byte code pages (entry b is the
// byte that byte b becomes), or nullptr when either code page is unavailable
// or not single-byte.  The table lives for the process.
const uint8_t* ByteTranslationTable(int fromCodePage, int toCodePage);

// The system's OEM-to-ANSI and ANSI-to-OEM conversion of n bytes; dst must
// hold n bytes and may equal src.  Returns the number of bytes written
// (n when both code pages are single-byte).
size_t OemToAnsiBuffer(const char* src, char* dst, size_t n);
size_t AnsiToOemBuffer(const char* src, char* dst, size_t n);

// ---------------------------------------------------------------------------
// UTF-16.

// Appends the UTF-16 form of n bytes of text in the code page to out.
// Returns false, and leaves out as it was, when the code page is unavailable.
bool MultiByteToUtf16(int codePage, const char* src, size_t n, std::u16string& out);

// Converts UTF-16 text to the code page, writing at most dstCapacity bytes
// (whole characters only); returns the number of bytes written.  *lossless,
// when given, tells whether every character was converted exactly and fit.
// Returns 0 when the code page is unavailable.
size_t Utf16ToMultiByte(int codePage, std::u16string_view src, char* dst, size_t dstCapacity,
                        bool* lossless = nullptr);

// ---------------------------------------------------------------------------
// UTF-8, for tools and the user interface.

// The UTF-8 form of n bytes of text in the code page.  Text in an
// unavailable code page keeps its ASCII bytes; every other byte becomes
// U+FFFD, so the loss is visible rather than silent.
std::string ToUtf8(int codePage, const char* p, size_t n);
inline std::string ToUtf8(int codePage, std::string_view bytes) {
  return ToUtf8(codePage, bytes.data(), bytes.size());
}

// The code page form of UTF-8 text.  *lossless, when given, tells whether
// every character had an exact counterpart (malformed UTF-8 and characters
// the code page lacks make it false; they become "?" or a fallback).  For an
// unavailable code page only ASCII survives.
std::string FromUtf8(int codePage, std::string_view utf8, bool* lossless = nullptr);

}  // namespace quire
