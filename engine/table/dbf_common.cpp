/*
 * Implements the shared table-engine helpers: table level to format version and back, resolving
 * directory and file names against a base directory, millisecond time stamps, byte swapping and
 * picking an unused numbered file name. The functions keep no state of their own; they only read
 * the process format settings and the current directory and probe the file system. The path
 * helpers treat backslash and colon as delimiters only when the path itself starts with a drive
 * letter or two backslashes.
 */
#include "engine/table/dbf_common.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/format.h"

namespace quire {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ versions

bool IsValidTableLevel(int Level) { return TableLevelToVersion(Level) != xUnknown; }

// VersionToTableLevel below inverts this on the same five pairs, so a valid level survives a round
// trip through its version.
TXBaseVersion TableLevelToVersion(int Level) {
  switch (Level) {
    case 3: return xBaseIII;
    case 4: return xBaseIV;
    case 5: return xBaseV;
    case 7: return xBaseVII;
    case 25: return xFoxPro;
    default: return xUnknown;
  }
}

int VersionToTableLevel(TXBaseVersion Version) {
  switch (Version) {
    case xBaseIII: return 3;
    case xBaseIV: return 4;
    case xBaseV: return 5;
    case xBaseVII: return 7;
    case xFoxPro: return 25;
    default: return 0;
  }
}

// ------------------------------------------------------------------- paths

std::string VersionText() { return Format("Quire %d.%d", {1, 0}); }

namespace {

// Only the first two characters decide, so "c:data" counts even though it names no root, while
// "/c:" does not.
bool IsDriveOrUncPath(const std::string& p) {
  if (p.size() < 2) return false;
  unsigned char c = static_cast<unsigned char>(p[0]);
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return (p[1] == ':' && letter) || (p[0] == '\\' && p[1] == '\\');
}

// In a POSIX-style path only '/' separates, so the backslash in "a\\b" stays part of the name; in
// drive or UNC paths all three characters separate.
bool IsDelimiter(const std::string& p, char c) {
  return c == '/' || (IsDriveOrUncPath(p) && (c == '\\' || c == ':'));
}

// The added delimiter follows the path's style: "C:\\x" becomes "C:\\x\\" and "dir" becomes
// "dir/".
std::string IncludeTrailingDelimiter(const std::string& p) {
  if (p.empty()) return p;
  char last = p.back();
  if (last == '/' || (IsDriveOrUncPath(p) && last == '\\')) return p;
  return p + (IsDriveOrUncPath(p) ? '\\' : '/');
}

// Index just after the last delimiter (0 when there is none).
size_t NameStart(const std::string& p) {
  // Scanning from the end makes the first delimiter found the last one; for "a/b/c.dbf" it returns
  // 4, the index of 'c'.
  for (size_t i = p.size(); i > 0; --i)
    if (IsDelimiter(p, p[i - 1])) return i;
  return 0;
}

// The platform's path expansion: absolute against the current directory,
// "." and ".." removed lexically.
std::string ExpandFileName(const std::string& p) {
  if (p.empty()) return p;
  if (IsAbsolutePath(p) && IsDriveOrUncPath(p)) return p;  // nothing to expand against on this host
  std::error_code ec;
  // lexically_normal turns "/data/./x/../t" into "/data/t" without touching the disk.
  fs::path full = fs::path(p).is_absolute() ? fs::path(p) : fs::current_path(ec) / p;
  return full.lexically_normal().string();
}

}  // namespace

bool IsAbsolutePath(const std::string& Path) {
  if (!Path.empty() && Path[0] == '/') return true;
  return IsDriveOrUncPath(Path);
}

// Base is joined only when Path is relative: Base "/db" with Path "sub" gives "/db/sub/", while
// Path "/etc" gives "/etc/" whatever Base is.
std::string ResolveDirectory(const std::string& Base, const std::string& Path) {
  std::string result;
  if (IsAbsolutePath(Path))
    result = Path;
  else if (Base.empty())
    result = ExpandFileName(Path);
  else
    result = ExpandFileName(IncludeTrailingDelimiter(Base) + Path);
  return IncludeTrailingDelimiter(result);
}

// Only the directory part is expanded: "x/t.dbf" with Base "/db" gives "/db/x/" plus "t.dbf". A
// bare name with an empty Base comes back unchanged, because ExpandFileName leaves "" as it is.
std::string ResolveFileName(const std::string& Base, const std::string& FileName) {
  size_t start = NameStart(FileName);
  return ResolveDirectory(Base, FileName.substr(0, start)) + FileName.substr(start);
}

// ----------------------------------------------------------- time stamps

double DateTimeToMsecStamp(TDateTime DateTime) {
  // Day 2 at 00:00:01 gives 2 * 86,400,000 + 1,000 = 172,801,000.
  TTimeStamp ts = DateTimeToTimeStamp(DateTime);
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TDateTime MsecStampToDateTime(double MSecs) {
  // Day 3652059 is 9999-12-31; anything outside 1..that is not a date.
  constexpr double kMax = 3652060.0 * MSecsPerDay;
  if (!std::isfinite(MSecs)) return 0;
  double ms = std::nearbyint(MSecs);  // default rounding: to nearest, ties to even
  // A stamp below one day would be day 0; kMax is the first millisecond of the day after
  // 9999-12-31.
  if (ms < MSecsPerDay || ms >= kMax) return 0;
  // ms is now integral and below kMax, so the int64 conversion is exact, the day fits int32 and
  // the remainder lies in 0..86,399,999.
  auto total = static_cast<int64_t>(ms);
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(total / MSecsPerDay);
  ts.Time = static_cast<int32_t>(total % MSecsPerDay);
  return TimeStampToDateTime(ts);
}

// -------------------------------------------------------------- byte order

uint16_t ToBigEndian16(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

uint32_t ToBigEndian32(uint32_t Value) {
  // Moves each byte to its mirrored position: 0x11223344 becomes 0x44332211.
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

uint64_t ToBigEndian64(uint64_t Value) {
  // Swaps each 32-bit half and exchanges the two halves.
  return (uint64_t(ToBigEndian32(uint32_t(Value))) << 32) | ToBigEndian32(uint32_t(Value >> 32));
}

uint16_t ToLittleEndian16(uint16_t Value) {
  return std::endian::native == std::endian::little ? Value : ToBigEndian16(Value);
}
uint32_t ToLittleEndian32(uint32_t Value) {
  return std::endian::native == std::endian::little ? Value : ToBigEndian32(Value);
}
uint64_t ToLittleEndian64(uint64_t Value) {
  return std::endian::native == std::endian::little ? Value : ToBigEndian64(Value);
}

// ------------------------------------------------------------------- misc

std::string NextFreeFileName(const std::string& FileName, int& Counter) {
  // A dot counts as the extension start only inside the name part, so "a.d/t" has no extension and
  // yields "a.d/t_1".
  size_t nameStart = NameStart(FileName);
  size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = FileName.size();
  std::string stem = FileName.substr(0, dot);
  std::string ext = FileName.substr(dot);
  for (;;) {
    // Counter rises before the first try, so a caller starting at 0 gets "t_1.dbf" first for
    // "t.dbf". An error while probing counts as "does not exist", because exists with an
    // error_code returns false.
    ++Counter;
    std::string candidate = stem + "_" + std::to_string(Counter) + ext;
    std::error_code ec;
    if (!fs::exists(fs::path(candidate), ec)) return candidate;
  }
}

const uint8_t* FindByte(const void* Buffer, uint8_t Value, size_t Length) {
  // With nothing to search, nullptr comes back without calling memchr.
  if (!Buffer || Length == 0) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(Buffer, Value, Length));
}

uint8_t* FindByte(void* Buffer, uint8_t Value, size_t Length) {
  if (!Buffer || Length == 0) return nullptr;
  return static_cast<uint8_t*>(std::memchr(Buffer, Value, Length));
}

// Both read FormatSettings() at each call rather than keeping a copy.
int CenturyWindow() { return FormatSettings().TwoDigitYearCenturyWindow; }

char DecimalSeparatorChar() { return FormatSettings().DecimalSeparator; }

}  // namespace quire
