#include "engine/lang/dbase_globals.h"

#include <algorithm>
#include <cstring>

#include "engine/lang/language_drivers.h"
#include "platform/code_page.h"
#include "platform/code_page_locale.h"
#include "platform/system_info.h"

namespace quire {

TDbaseGlobals::TDbaseGlobals() {
  FDefaultOpenCodePage = AnsiCodePage();
  SetDefaultCreateCodePage(AnsiCodePage());
  FCurrencyAsBCD = true;
  FCodePages = AvailableCodePages();
  SetUserName(ComputerName());
}

int TDbaseGlobals::DefaultCreateCodePage() const { return LanguageCodePage(FDefaultCreateLangId); }

void TDbaseGlobals::SetDefaultCreateCodePage(int Value) {
  // The driver for the code page and the user's locale; when the locale's
  // driver has another code page, one of the asked code page, so that the
  // property reads back what was set and new tables keep the text they get.
  FDefaultCreateLangId = LanguageIdForCodePage(Value, UserDefaultLocaleId(), false);
}

void TDbaseGlobals::SetUserName(const std::string& Value) {
  FUserName = Value;
  FUserNameLen = static_cast<unsigned>(FUserName.size());
}

void TDbaseGlobals::SetUserNameLen(unsigned Value) {
  FUserNameLen = std::min(Value, static_cast<unsigned>(FUserName.size()));
}

bool TDbaseGlobals::CodePageInstalled(int ACodePage) const {
  return std::find(FCodePages.begin(), FCodePages.end(), ACodePage) != FCodePages.end();
}

TDbaseGlobals& EngineGlobals() {
  static TDbaseGlobals globals;
  return globals;
}

int ConvertCodePage(int FromCodePage, int ToCodePage, const char* Source, char* Dest, int Length) {
  if (!Source || !Dest) return 0;
  if (Length == -1) Length = static_cast<int>(std::strlen(Source));
  if (Length <= 0) return 0;
  auto n = static_cast<size_t>(Length);
  if (FromCodePage == OemCodePage() && ToCodePage == AnsiCodePage())
    return static_cast<int>(OemToAnsiBuffer(Source, Dest, n));
  if (FromCodePage == AnsiCodePage() && ToCodePage == OemCodePage())
    return static_cast<int>(AnsiToOemBuffer(Source, Dest, n));
  if (FromCodePage == ToCodePage) {
    if (Source != Dest) std::memmove(Dest, Source, n);
    return Length;
  }
  // Through UTF-16, with no limit on the length of the text.
  return static_cast<int>(ConvertText(FromCodePage, ToCodePage, Source, n, Dest, n));
}

int ConvertCodePageBuffer(int FromCodePage, int ToCodePage, const char* Source, int Length, char* Dest,
                          int DestCapacity) {
  if (!Source || !Dest || Length <= 0 || DestCapacity <= 0) return 0;
  const auto n = static_cast<size_t>(Length);
  const auto room = static_cast<size_t>(DestCapacity);
  if (FromCodePage == ToCodePage) {
    const size_t take = std::min(n, room);
    if (Source != Dest) std::memmove(Dest, Source, take);
    return static_cast<int>(take);
  }
  // The OEM/ANSI pair goes the same way: ConvertText reads the whole source
  // before it writes, so Dest may be Source.
  return static_cast<int>(ConvertText(FromCodePage, ToCodePage, Source, n, Dest, room));
}

std::string ConvertCodePageText(int FromCodePage, int ToCodePage, std::string_view Source) {
  if (Source.empty()) return {};
  if (FromCodePage == ToCodePage) return std::string(Source);
  // Four bytes hold any character of any code page.
  std::string out(Source.size() * 4 + 4, '\0');
  out.resize(ConvertText(FromCodePage, ToCodePage, Source.data(), Source.size(), out.data(), out.size()));
  return out;
}

}  // namespace quire
