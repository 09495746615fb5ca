/*
 * Maps between .cpg text and Windows code page numbers. CodePageFromCpgText normalises the text
 * (BOM, first line only, trimmed, ASCII upper case), then tries exact names, ISO 8859 prefixes,
 * vendor prefixes and finally a bare number. CpgTextForCodePage gives the text WriteCpgFile
 * writes, and ReadCpgFile passes at most 256 bytes of a file to the parser.
 */
#include "engine/lang/cpg_file.h"

#include <charconv>
#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"

namespace quire {

namespace {

std::string Normalised(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Only the first line counts.
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string_view::npos) text = text.substr(0, end);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0')) text.remove_suffix(1);
  // Trailing NUL bytes were dropped above along with blanks.
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The number that makes up all of text (after a prefix), or -1.
int Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '-' || text.front() == '_')) text.remove_prefix(1);
  // Leading spaces, dashes and underscores were skipped, so "-1250", " 1251" and "_866" give 1250,
  // 1251 and 866; trailing text, an empty rest or an overflow gives -1.
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return -1;
  return value;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

int CodePageFromCpgText(std::string_view Text) {
  const std::string t = Normalised(Text);
  if (t.empty()) return 0;
  if (t == "UTF-8" || t == "UTF8" || t == "65001") return 65001;
  if (t == "KOI8-R" || t == "KOI8R") return 20866;
  if (t == "KOI8-U" || t == "KOI8U") return 21866;
  if (t == "BIG5") return 950;
  if (t == "GBK" || t == "GB2312" || t == "CP936") return 936;
  if (t == "SHIFT_JIS" || t == "SJIS") return 932;
  // The first matching prefix decides: "ISO-8859-15" strips "ISO-8859-" and gives 28605; a bad
  // part returns 0 without trying other forms.
  for (std::string_view iso : {"ISO-8859-", "ISO8859-", "ISO_8859-", "ISO8859", "8859-", "8859"}) {
    if (StartsWith(t, iso)) {
      const int part = Number(std::string_view(t).substr(iso.size()));
      return part >= 1 && part <= 16 ? 28590 + part : 0;
    }
  }
  // Longer prefixes come first, so "WINDOWS-1250" strips "WINDOWS-"; "OEM 866" gives 866.
  for (std::string_view prefix : {"WINDOWS-", "WINDOWS", "ANSI", "OEM", "IBM", "CP", "DOS", "MAC"}) {
    if (StartsWith(t, prefix)) {
      const int n = Number(std::string_view(t).substr(prefix.size()));
      return n > 0 ? n : 0;
    }
  }
  // A bare number such as "1252" is taken as it is.
  const int n = Number(t);
  return n > 0 ? n : 0;
}

std::string CpgTextForCodePage(int CodePage) {
  if (CodePage == 65001) return "UTF-8";
  // 28591 to 28606 become "ISO-8859-1" to "ISO-8859-16".
  if (CodePage >= 28591 && CodePage <= 28606) return "ISO-8859-" + std::to_string(CodePage - 28590);
  return std::to_string(CodePage);
}

int ReadCpgFile(const std::string& Path) {
  std::error_code ec;
  if (Path.empty() || !std::filesystem::is_regular_file(Path, ec)) return 0;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return 0;
  char buf[256];
  // A file shorter than the buffer sets EOF; gcount gives the bytes actually read.
  in.read(buf, sizeof buf);
  return CodePageFromCpgText(std::string_view(buf, static_cast<size_t>(in.gcount())));
}

void WriteCpgFile(const std::string& Path, int CodePage) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << CpgTextForCodePage(CodePage);
  // Closing first flushes, so a failed write shows in the stream state checked below.
  out.close();
  if (!out) throw Exception("cannot write \"" + Path + "\"");
}

}  // namespace quire
