// The engine's process-wide settings, and single-byte text conversion
// between code pages.
//
// TDbaseGlobals holds what every table of the process shares: the code page
// assumed for tables that name none, the language driver new tables get, how
// FoxPro currency fields map onto the dataset framework, the user name that
// record locks stamp into "_DBASELOCK" fields, and the code pages installed
// on the system.  Exactly one instance exists, EngineGlobals(), created on
// first use and destroyed when the process ends.  Like the rest of the
// engine it belongs to the user-interface thread; settings are meant to be
// changed before tables are opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

class TDbaseGlobals {
public:
  // Reads the system's settings: both default code pages become the system
  // ANSI code page (so the default creation language driver is the one for
  // that code page and the user's default locale), currency maps to BCD,
  // the installed code pages are enumerated and the user name is the
  // computer name.
  TDbaseGlobals();
  TDbaseGlobals(const TDbaseGlobals&) = delete;
  TDbaseGlobals& operator=(const TDbaseGlobals&) = delete;

  // FoxPro "Y" fields map to ftBCD when true (the default), else to
  // ftCurrency.
  bool CurrencyAsBCD() const { return FCurrencyAsBCD; }
  void SetCurrencyAsBCD(bool Value) { FCurrencyAsBCD = Value; }

  // The code page of tables whose header names none.
  int DefaultOpenCodePage() const { return FDefaultOpenCodePage; }
  void SetDefaultOpenCodePage(int Value) { FDefaultOpenCodePage = Value; }

  // The code page of the default creation language driver.  Setting it
  // chooses the driver for that code page and the user's default locale,
  // a dBase driver where there is one (LanguageIdForCodePage: always a
  // driver of that code page when one exists, so the value reads back).
  int DefaultCreateCodePage() const;
  void SetDefaultCreateCodePage(int Value);

  // The language driver id new tables get when none is set.
  uint8_t DefaultCreateLangId() const { return FDefaultCreateLangId; }
  void SetDefaultCreateLangId(uint8_t Value) { FDefaultCreateLangId = Value; }

  // The name stamped into lock fields, and its length in characters.
  // SetUserName sets both; SetUserNameLen can shorten the stamp, never
  // lengthen it past the name.
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& Value);
  unsigned UserNameLen() const { return FUserNameLen; }
  void SetUserNameLen(unsigned Value);

  // The code pages installed on the system (ascending).
  const std::vector<int>& CodePages() const { return FCodePages; }
  // Whether the code page is in the installed list.
  bool CodePageInstalled(int ACodePage) const;

private:
  std::vector<int> FCodePages;
  bool FCurrencyAsBCD = true;
  int FDefaultOpenCodePage = 0;
  uint8_t FDefaultCreateLangId = 0;
  std::string FUserName;
  unsigned FUserNameLen = 0;
};

// The process's one instance.
TDbaseGlobals& EngineGlobals();

// Converts Length bytes of text from one code page to another and returns the
// number of bytes written to Dest; a Length of -1 means the length of the
// zero-terminated Source.  Dest must hold Length bytes and may be Source
// itself (conversion in place).
//   * From the system OEM to the system ANSI code page and back: the
//     system's OEM/ANSI conversion.
//   * Equal code pages: a copy (whatever the code page).
//   * Otherwise through UTF-16, writing at most Length bytes (whole
//     characters only).  Texts of any length are converted.
// Otherwise an unavailable code page (0, unknown numbers) writes nothing and
// gives 0, as do a nil Source or Dest and a Length of 0 or below -1.
int ConvertCodePage(int FromCodePage, int ToCodePage, const char* Source, char* Dest, int Length);

// As ConvertCodePage, sized by the result instead of the source: Dest holds
// DestCapacity bytes, and the conversion writes what it produces up to
// that (whole characters only), which may be more bytes than the source
// had ("caf\xE9" in 1252 is five bytes in 936) or fewer.  Dest may be
// Source.  Returns the bytes written.
int ConvertCodePageBuffer(int FromCodePage, int ToCodePage, const char* Source, int Length, char* Dest,
                          int DestCapacity);

// The whole of Source converted, however long the result.
std::string ConvertCodePageText(int FromCodePage, int ToCodePage, std::string_view Source);

}  // namespace quire
