#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/code_page_tables.h"

namespace quire {
namespace {

std::atomic<int> gAnsiCodePage{1252};
std::atomic<int> gOemCodePage{437};

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kSubstitute = '?';

// What is known about one available code page.  Immutable once built.
struct CodePageData {
  int codePage = 0;
  std::string icuName;  // empty for a built-in table
  bool singleByte = true;
  // Single-byte pages: the UTF-16 unit of every byte, and the exact reverse
  // of the upper half sorted by unit.
  std::array<char16_t, 256> toUnicode{};
  std::vector<std::pair<char16_t, uint8_t>> fromUnicode;
  // Double-byte pages: the bytes that start a two-byte character.
  std::array<bool, 256> leadByte{};
};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Opens an ICU converter set up the way this layer converts: fallbacks on,
// "?" for characters the code page lacks.
ConverterPtr OpenConverter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setFallback(conv.get(), true);
  err = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), &kSubstitute, 1, &err);
  return conv;
}

std::unique_ptr<CodePageData> BuildBuiltIn(int codePage, const char16_t* table) {
  auto data = std::make_unique<CodePageData>();
  data->codePage = codePage;
  std::copy(table, table + 256, data->toUnicode.begin());
  return data;
}

std::unique_ptr<CodePageData> BuildFromIcu(int codePage, const std::string& name, UConverter* conv) {
  auto data = std::make_unique<CodePageData>();
  data->codePage = codePage;
  data->icuName = name;
  if (ucnv_getMaxCharSize(conv) == 1) {
    // Decode each upper-half byte alone; a byte the page leaves undefined
    // stops the conversion and becomes U+FFFD.
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        data->toUnicode[b] = static_cast<char16_t>(b);
        continue;
      }
      char byte = static_cast<char>(b);
      UChar out[4];
      err = U_ZERO_ERROR;
      ucnv_reset(conv);
      int32_t len = ucnv_toUChars(conv, out, 4, &byte, 1, &err);
      data->toUnicode[b] = (U_SUCCESS(err) && len == 1) ? static_cast<char16_t>(out[0]) : kReplacement;
    }
    for (const CodePageCorrection& fix : IcuCorrections())
      if (fix.codePage == codePage) data->toUnicode[fix.byte] = fix.unit;
  } else {
    data->singleByte = false;
    UBool starters[256];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_getStarters(conv, starters, &err);
    if (U_FAILURE(err)) {
      // UTF-8 has no table of lead bytes; its characters are runs of bytes
      // of 0x80 and above, which are decoded and cut as runs anyway.
      if (ucnv_getType(conv) != UCNV_UTF8) return nullptr;
      for (int b = 0; b < 256; ++b) starters[b] = false;
    }
    for (int b = 0; b < 256; ++b) data->leadByte[b] = b >= 0x80 && starters[b];
  }
  return data;
}

void BuildReverse(CodePageData& data) {
  if (!data.singleByte) return;
  for (int b = 0x80; b < 256; ++b) {
    char16_t u = data.toUnicode[b];
    if (u != kReplacement) data.fromUnicode.emplace_back(u, static_cast<uint8_t>(b));
  }
  // Stable: where two bytes share a unit, the lower byte is the reverse.
  std::stable_sort(data.fromUnicode.begin(), data.fromUnicode.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  data.fromUnicode.erase(std::unique(data.fromUnicode.begin(), data.fromUnicode.end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         data.fromUnicode.end());
}

bool IsCandidate(int codePage) {
  auto list = CodePageCandidates();
  return std::find(list.begin(), list.end(), codePage) != list.end();
}

std::unique_ptr<CodePageData> BuildCodePage(int codePage) {
  if (!IsCandidate(codePage)) return nullptr;
  std::unique_ptr<CodePageData> data;
  if (const char16_t* table = BuiltInCodePageTable(codePage)) {
    data = BuildBuiltIn(codePage, table);
  } else if (!CodePageNumberConflicts(codePage)) {
    std::vector<std::string> names;
    if (auto over = IcuNameOverride(codePage); !over.empty()) names.emplace_back(over);
    for (const char* prefix : {"windows-", "ibm-", "cp"}) names.push_back(prefix + std::to_string(codePage));
    for (const std::string& name : names) {
      if (ConverterPtr conv = OpenConverter(name.c_str())) {
        data = BuildFromIcu(codePage, name, conv.get());
        break;
      }
    }
  }
  if (data) BuildReverse(*data);
  return data;
}

// The registry of code pages, built on first use of each.
class Registry {
public:
  static Registry& Instance() {
    static Registry registry;
    return registry;
  }

  const CodePageData* Find(int codePage) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto it = FPages.find(codePage);
    if (it == FPages.end()) it = FPages.emplace(codePage, BuildCodePage(codePage)).first;
    return it->second.get();
  }

  // The table between two single-byte pages, built on first use.
  const uint8_t* Find(const CodePageData& from, const CodePageData& to,
                      std::array<uint8_t, 256> (*build)(const CodePageData&, const CodePageData&)) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto key = std::make_pair(from.codePage, to.codePage);
    auto it = FPairs.find(key);
    if (it == FPairs.end())
      it = FPairs.emplace(key, std::make_unique<std::array<uint8_t, 256>>(build(from, to))).first;
    return it->second->data();
  }

private:
  std::mutex FMutex;
  std::unordered_map<int, std::unique_ptr<CodePageData>> FPages;
  std::map<std::pair<int, int>, std::unique_ptr<std::array<uint8_t, 256>>> FPairs;
};

const CodePageData* FindCodePage(int codePage) {
  // The last few pages asked for by this thread, so that repeated
  // conversions between a pair of pages skip the registry's lock.
  struct Recent {
    int codePage = -1;
    const CodePageData* data = nullptr;
  };
  thread_local std::array<Recent, 4> recent;
  thread_local size_t next = 0;
  for (const Recent& r : recent)
    if (r.codePage == codePage) return r.data;
  const CodePageData* data = Registry::Instance().Find(codePage);
  recent[next] = {codePage, data};
  next = (next + 1) % recent.size();
  return data;
}

// ICU converters are not shareable between threads, so each thread opens its
// own, once per code page.
UConverter* ThreadConverter(const CodePageData& data) {
  thread_local std::unordered_map<int, ConverterPtr> converters;
  auto it = converters.find(data.codePage);
  if (it == converters.end()) it = converters.emplace(data.codePage, OpenConverter(data.icuName.c_str())).first;
  UConverter* conv = it->second.get();
  if (conv) ucnv_reset(conv);
  return conv;
}

// Per-thread scratch space, kept between calls so that converting does not
// allocate once it has grown.
struct Scratch {
  std::u16string units;
  std::vector<char> bytes;
  std::vector<int32_t> offsets;
  std::u16string check;
};
Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// --- Decoding ------------------------------------------------------------

void DecodeSingleByte(const CodePageData& data, const char* src, size_t n, std::u16string& out) {
  size_t base = out.size();
  out.resize(base + n);
  for (size_t i = 0; i < n; ++i) out[base + i] = data.toUnicode[static_cast<uint8_t>(src[i])];
}

void DecodeIcuRun(UConverter* conv, const char* src, size_t n, std::u16string& out) {
  size_t base = out.size();
  out.resize(base + 2 * n + 2);
  UChar* target = reinterpret_cast<UChar*>(out.data() + base);
  UChar* targetEnd = reinterpret_cast<UChar*>(out.data() + out.size());
  const char* source = src;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  ucnv_toUnicode(conv, &target, targetEnd, &source, src + n, nullptr, true, &err);
  out.resize(static_cast<size_t>(reinterpret_cast<char16_t*>(target) - out.data()));
}

void DecodeMultiByte(const CodePageData& data, const char* src, size_t n, std::u16string& out) {
  UConverter* conv = ThreadConverter(data);
  size_t i = 0;
  while (i < n) {
    auto b = static_cast<uint8_t>(src[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    // A run of characters that begin with a non-ASCII byte; a lead byte
    // carries its trail byte along, whatever that byte is.
    size_t j = i;
    while (j < n && static_cast<uint8_t>(src[j]) >= 0x80)
      j += (data.leadByte[static_cast<uint8_t>(src[j])] && j + 1 < n) ? 2 : 1;
    if (conv) {
      DecodeIcuRun(conv, src + i, j - i, out);
    } else {
      out.append(j - i, kReplacement);
    }
    i = j;
  }
}

void Decode(const CodePageData& data, const char* src, size_t n, std::u16string& out) {
  if (data.singleByte) {
    DecodeSingleByte(data, src, n, out);
  } else {
    DecodeMultiByte(data, src, n, out);
  }
}

// --- Encoding ------------------------------------------------------------

// The byte of one character in a single-byte page.  Sets `exact` to false when
// the character has no exact counterpart.  `units` is one UTF-16 unit or a
// surrogate pair.
uint8_t EncodeSingleByteChar(const CodePageData& data, const char16_t* units, size_t count, bool& exact) {
  char16_t u = units[0];
  if (count == 1 && u < 0x80) return static_cast<uint8_t>(u);
  if (count == 1) {
    auto it = std::lower_bound(data.fromUnicode.begin(), data.fromUnicode.end(), u,
                               [](const auto& entry, char16_t key) { return entry.first < key; });
    if (it != data.fromUnicode.end() && it->first == u) return it->second;
  }
  exact = false;
  if (data.icuName.empty() || u == kReplacement) return static_cast<uint8_t>(kSubstitute);
  UConverter* conv = ThreadConverter(data);
  if (!conv) return static_cast<uint8_t>(kSubstitute);
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(conv, out, sizeof out, reinterpret_cast<const UChar*>(units),
                                static_cast<int32_t>(count), &err);
  if (U_FAILURE(err) || len != 1) return static_cast<uint8_t>(kSubstitute);
  auto b = static_cast<uint8_t>(out[0]);
  // A fallback to an ASCII control byte would mean the control character,
  // not the one asked for (ICU's IBM pages give 0x1A, 0x1C and 0x7F other
  // meanings).
  return (b < 0x20 || b == 0x7F) ? static_cast<uint8_t>(kSubstitute) : b;
}

bool IsLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The encoders below set `exact` to false when a character had no exact
// counterpart or did not fit; `checkExact` asks the double-byte encoder to
// verify exactness, which costs a second conversion.
size_t EncodeSingleByte(const CodePageData& data, std::u16string_view src, char* dst, size_t cap, bool& exact) {
  size_t written = 0;
  size_t i = 0;
  while (i < src.size() && written < cap) {
    size_t count = (IsLead(src[i]) && i + 1 < src.size() && IsTrail(src[i + 1])) ? 2 : 1;
    dst[written++] = static_cast<char>(EncodeSingleByteChar(data, src.data() + i, count, exact));
    i += count;
  }
  if (i < src.size()) exact = false;
  return written;
}

// Encodes a run of non-ASCII units through ICU, copying whole characters
// while they fit.  Returns the bytes written; sets *complete to false when
// the run did not fit.
size_t EncodeIcuRun(UConverter* conv, std::u16string_view run, char* dst, size_t cap, bool* complete) {
  Scratch& s = ThreadScratch();
  size_t room = run.size() * 4 + 4;
  if (s.bytes.size() < room) s.bytes.resize(room);
  if (s.offsets.size() < room) s.offsets.resize(room);
  char* target = s.bytes.data();
  const UChar* source = reinterpret_cast<const UChar*>(run.data());
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  ucnv_fromUnicode(conv, &target, s.bytes.data() + room, &source, source + run.size(), s.offsets.data(), true,
                   &err);
  size_t produced = static_cast<size_t>(target - s.bytes.data());
  size_t take = produced;
  if (produced > cap) {
    // Cut at the last character boundary that fits: a byte whose source
    // offset differs from its predecessor's starts a new character.
    take = cap;
    while (take > 0 && s.offsets[take] == s.offsets[take - 1]) --take;
    *complete = false;
  }
  std::memcpy(dst, s.bytes.data(), take);
  return take;
}

size_t EncodeMultiByte(const CodePageData& data, std::u16string_view src, char* dst, size_t cap, bool& exact,
                       bool checkExact) {
  UConverter* conv = ThreadConverter(data);
  size_t written = 0;
  size_t i = 0;
  bool complete = true;
  while (i < src.size() && written < cap && complete) {
    if (src[i] < 0x80) {
      dst[written++] = static_cast<char>(src[i]);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < src.size() && src[j] >= 0x80) ++j;
    std::u16string_view run = src.substr(i, j - i);
    if (!conv) {
      size_t take = std::min(run.size(), cap - written);
      std::memset(dst + written, kSubstitute, take);
      written += take;
      exact = false;
      if (take < run.size()) complete = false;
    } else {
      size_t took = EncodeIcuRun(conv, run, dst + written, cap - written, &complete);
      if (checkExact && exact && complete) {
        // Exact when the bytes decode back to the same characters.
        Scratch& s = ThreadScratch();
        s.check.clear();
        DecodeIcuRun(conv, dst + written, took, s.check);
        if (s.check != run) exact = false;
      }
      written += took;
    }
    if (!complete) break;
    i = j;
  }
  if (i < src.size()) exact = false;
  return written;
}

size_t Encode(const CodePageData& data, std::u16string_view src, char* dst, size_t cap, bool& exact,
              bool checkExact) {
  return data.singleByte ? EncodeSingleByte(data, src, dst, cap, exact)
                         : EncodeMultiByte(data, src, dst, cap, exact, checkExact);
}

// --- Between two pages ---------------------------------------------------

std::array<uint8_t, 256> BuildByteTable(const CodePageData& from, const CodePageData& to) {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    char16_t u = from.toUnicode[b];
    bool exact = true;
    table[b] = EncodeSingleByteChar(to, &u, 1, exact);
  }
  return table;
}

const uint8_t* ByteTable(const CodePageData& from, const CodePageData& to) {
  thread_local int lastFrom = -1, lastTo = -1;
  thread_local const uint8_t* lastTable = nullptr;
  if (from.codePage == lastFrom && to.codePage == lastTo) return lastTable;
  const uint8_t* table = Registry::Instance().Find(from, to, &BuildByteTable);
  lastFrom = from.codePage;
  lastTo = to.codePage;
  lastTable = table;
  return table;
}

bool Overlaps(const char* a, const char* b, size_t n) { return a < b + n && b < a + n; }

}  // namespace

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
int OemCodePage() { return gOemCodePage.load(std::memory_order_relaxed); }

void SetSystemCodePages(int ansiCodePage, int oemCodePage) {
  gAnsiCodePage.store(ansiCodePage, std::memory_order_relaxed);
  gOemCodePage.store(oemCodePage, std::memory_order_relaxed);
}

bool IsCodePageAvailable(int codePage) { return FindCodePage(codePage) != nullptr; }

std::vector<int> AvailableCodePages() {
  std::vector<int> result;
  for (int codePage : CodePageCandidates())
    if (IsCodePageAvailable(codePage)) result.push_back(codePage);
  std::sort(result.begin(), result.end());
  return result;
}

bool IsSingleByteCodePage(int codePage) {
  const CodePageData* data = FindCodePage(codePage);
  return data && data->singleByte;
}

size_t ConvertText(int fromCodePage, int toCodePage, const char* src, size_t n, char* dst, size_t dstCapacity) {
  const CodePageData* from = FindCodePage(fromCodePage);
  const CodePageData* to = FindCodePage(toCodePage);
  if (!from || !to || n == 0 || dstCapacity == 0) return 0;
  if (from == to) {
    size_t take = std::min(n, dstCapacity);
    if (dst != src) std::memmove(dst, src, take);
    return take;
  }
  if (from->singleByte && to->singleByte) {
    const uint8_t* table = ByteTable(*from, *to);
    size_t take = std::min(n, dstCapacity);
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    auto* d = reinterpret_cast<uint8_t*>(dst);
    if (d > s && Overlaps(dst, src, take)) {
      for (size_t i = take; i-- > 0;) d[i] = table[s[i]];
    } else {
      for (size_t i = 0; i < take; ++i) d[i] = table[s[i]];
    }
    return take;
  }
  // Through UTF-16.  The source is read completely before the destination
  // is written, so overlapping buffers are safe.
  std::u16string& units = ThreadScratch().units;
  units.clear();
  Decode(*from, src, n, units);
  bool exact = true;
  return Encode(*to, units, dst, dstCapacity, exact, false);
}

const uint8_t* ByteTranslationTable(int fromCodePage, int toCodePage) {
  const CodePageData* from = FindCodePage(fromCodePage);
  const CodePageData* to = FindCodePage(toCodePage);
  if (!from || !to || !from->singleByte || !to->singleByte) return nullptr;
  return ByteTable(*from, *to);
}

size_t OemToAnsiBuffer(const char* src, char* dst, size_t n) {
  return ConvertText(OemCodePage(), AnsiCodePage(), src, n, dst, n);
}

size_t AnsiToOemBuffer(const char* src, char* dst, size_t n) {
  return ConvertText(AnsiCodePage(), OemCodePage(), src, n, dst, n);
}

bool MultiByteToUtf16(int codePage, const char* src, size_t n, std::u16string& out) {
  const CodePageData* data = FindCodePage(codePage);
  if (!data) return false;
  Decode(*data, src, n, out);
  return true;
}

size_t Utf16ToMultiByte(int codePage, std::u16string_view src, char* dst, size_t dstCapacity, bool* lossless) {
  bool exact = true;
  const CodePageData* data = FindCodePage(codePage);
  size_t written = data ? Encode(*data, src, dst, dstCapacity, exact, lossless != nullptr) : 0;
  if (lossless) *lossless = data && exact;
  return written;
}

std::string ToUtf8(int codePage, const char* p, size_t n) {
  std::u16string units;
  if (const CodePageData* data = FindCodePage(codePage)) {
    Decode(*data, p, n, units);
  } else {
    units.resize(n);
    for (size_t i = 0; i < n; ++i) {
      auto b = static_cast<uint8_t>(p[i]);
      units[i] = b < 0x80 ? static_cast<char16_t>(b) : kReplacement;
    }
  }
  std::string out(units.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len,
                     reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), kReplacement,
                     nullptr, &err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(len) : 0);
  return out;
}

std::string FromUtf8(int codePage, std::string_view utf8, bool* lossless) {
  std::u16string units(utf8.size() + 1, u'\0');
  int32_t len = 0;
  int32_t substitutions = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), kReplacement, &substitutions, &err);
  units.resize(U_SUCCESS(err) ? static_cast<size_t>(len) : 0);
  bool exact = U_SUCCESS(err) && substitutions == 0;

  std::string out;
  if (const CodePageData* data = FindCodePage(codePage)) {
    out.resize(units.size() * (data->singleByte ? 1 : 4));
    out.resize(Encode(*data, units, out.data(), out.size(), exact, lossless != nullptr));
  } else {
    for (size_t i = 0; i < units.size(); ++i) {
      if (IsLead(units[i]) && i + 1 < units.size() && IsTrail(units[i + 1])) ++i;
      bool ascii = units[i] < 0x80;
      out.push_back(ascii ? static_cast<char>(units[i]) : kSubstitute);
      exact = exact && ascii;
    }
  }
  if (lossless) *lossless = exact;
  return out;
}

}  // namespace quire
