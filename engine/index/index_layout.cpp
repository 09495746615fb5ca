/*
 * Reads an index file's header region and tag headers into a TIndexLayout without loading any key
 * page, and rebuilds the search-tree links of the tag table. ReadIndexLayout takes the
 * single-index or multi-tag path as IsMultiTagIndexFile judges Path. It settles each tag's key
 * form and type first, then lets ReadHeaderInfo take the root, flags, lengths and expression from
 * the header block and reject sizes no page could hold. LinkTagTree works in slot order on the
 * Entry bytes that ReadIndexLayout copied, or on entries a caller built.
 */
#include "engine/index/index_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace quire {

namespace {

std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Stops at the first NUL or at Max bytes, then strips trailing blanks and line breaks and leading
// spaces only.
std::string TextAt(const uint8_t* P, size_t Max) {
  size_t n = 0;
  while (n < Max && P[n] != 0) ++n;
  std::string s(reinterpret_cast<const char*>(P), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  return s.substr(first);
}

// Reads up to Count bytes at Offset; short reads at the end give zeros.
void ReadAt(int Fd, int64_t Offset, uint8_t* Buffer, size_t Count) {
  // Bytes past end of file stay zero, so a short file reads as zeros instead of failing; the loop
  // retries interrupted reads and continues after partial ones.
  std::memset(Buffer, 0, Count);
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::pread(Fd, Buffer + done, Count - done, Offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EDbaseError(STRING_READ_ERROR);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
}

// Owns the descriptor, so a throw anywhere in ReadIndexLayout still closes it; copying is deleted
// so each open gets one close.
class TFd {
public:
  explicit TFd(const std::string& Path) : F(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (F < 0) throw EFOpenError(Format(STRING_FILE_NOT_FOUND, {Path}));
  }
  ~TFd() { ::close(F); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int F;
};

void ReadHeaderInfo(TIndexTagInfo& Info, const uint8_t* H, int EntryHeader, int PageHeader, int BlockSize,
                    bool Ndx) {
  Info.RootPage = LoadLE32(H + kIdxRootOffset);
  const uint8_t flags = H[kIdxFlagsOffset];
  Info.Descending = (flags & kIdxFlagDescending) != 0;
  // Distinct wins when both flags are set.
  Info.UniqueMode = (flags & kIdxFlagDistinct) ? iuDistinct : ((flags & kIdxFlagUnique) ? iuUnique : iuNormal);
  Info.KeyLen = LoadLE16(H + kIdxKeyLenOffset);
  Info.MaxEntries = LoadLE16(H + kIdxMaxEntriesOffset);
  Info.EntryLen = LoadLE16(H + kIdxEntryLenOffset);
  Info.Expression = TextAt(H + kIdxExpressionOffset, kIdxExpressionSize);
  const int width = KeyFormWidth(Info.KeyForm, Info.KeyType);
  // The width check needs KeyForm and KeyType set before this call. The last term leaves room for
  // the page header, MaxEntries entries and the 4-byte pointer of the entry that carries only the
  // rightmost child. For example, a single-index file with entry length 16 allows 31 entries (4 +
  // 31 x 16 + 4 = 504) but not 32 (520).
  const bool bad = Info.KeyLen < 1 || Info.KeyLen > kIndexMaxKeyLen || (width != 0 && Info.KeyLen != width) ||
                   Info.EntryLen < Info.KeyLen + EntryHeader || Info.MaxEntries < 1 ||
                   PageHeader + int64_t(Info.MaxEntries) * Info.EntryLen + 4 > BlockSize;
  if (bad) throw EDbaseIndexError(Ndx ? STRING_INVALID_NDX_FILE : STRING_INVALID_MDX_FILE);
}

}  // namespace

std::string StoredTagName(const std::string& Name, TXBaseVersion Version) {
  std::string s = UpperAscii(Name);
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  s = s.substr(b, e - b);
  // The limits leave one byte for the terminating NUL of the 11- and 33-byte name fields.
  const size_t max = Version == xBaseVII ? 32 : 10;
  if (s.size() > max) s.resize(max);
  return s;
}

TIndexLayout ReadIndexLayout(const std::string& Path, TDbaseFile* Table) {
  TIndexLayout L;
  TFd fd(Path);
  if (!IsMultiTagIndexFile(Path)) {
    L.Version = xBaseIII;
    L.BlockSize = kNdxBlockSize;
    L.PagesPerBlock = 1;
    // Page 0 is the header, so pages start at 1; the tag is named after the file stem.
    L.FirstPage = 1;
    L.Region.resize(kNdxBlockSize);
    ReadAt(fd.F, 0, L.Region.data(), L.Region.size());
    TIndexLayoutTag tag;
    tag.Header = L.Region;
    tag.Info.Name = UpperAscii(std::filesystem::path(Path).stem().string());
    const uint16_t form = LoadLE16(tag.Header.data() + kIdxKeyFormOffset);
    if (form == kNdxKeyFormText) {
      tag.Info.KeyForm = kfText;
    } else if (form == kNdxKeyFormDouble || form == kNdxKeyFormDoubleBE) {
      tag.Info.KeyForm = form == kNdxKeyFormDouble ? kfDouble : kfDoubleBE;
      tag.Info.KeyType = 'N';
    } else {
      throw EDbaseIndexError(Format(STRING_INDEX_KEY_FORM_UNKNOWN, {tag.Info.Name, int(form)}));
    }
    ReadHeaderInfo(tag.Info, tag.Header.data(), kNdxEntryHeaderSize, kNdxPageHeaderSize, kNdxBlockSize, true);
    // The key form only says double: a date key is found by compiling the expression against
    // Table, and without Table the type stays 'N'.
    if (tag.Info.KeyForm != kfText && Table) {
      TDbaseIndexParser parser(Table);
      parser.ParseExpression(tag.Info.Expression);
      if (parser.KeyType() == 'D') tag.Info.KeyType = 'D';
    }
    L.Tags.push_back(std::move(tag));
    return L;
  }
  uint8_t fixed[kMdxTagTableOffset];
  ReadAt(fd.F, 0, fixed, sizeof fixed);
  L.Version = fixed[kMdxVersionOffset] == 3 ? xBaseVII : xBaseIV;
  L.EntrySize = fixed[kMdxTagEntrySizeOffset];
  L.PagesPerBlock = LoadLE16(fixed + kMdxPagesPerBlockOffset);
  L.BlockSize = LoadLE16(fixed + kMdxBlockSizeOffset);
  L.LanguageId = fixed[kMdxLanguageIdOffset];
  const int tagCount = LoadLE16(fixed + kMdxTagCountOffset);
  const int minEntry = L.Version == xBaseVII ? kMdx7TagEntrySize : kMdx4TagEntrySize;
  // Block size must be a whole number of pages and the entry size must hold the version's fields;
  // a full tag count of 48 is rejected because slot 0 is not a tag.
  if (L.PagesPerBlock < 1 || L.BlockSize != kIndexPageSize * L.PagesPerBlock || L.EntrySize < minEntry ||
      tagCount >= kMdxTagSlots)
    throw EDbaseIndexError(STRING_INVALID_MDX_FILE);
  const int tableEnd = kMdxTagTableOffset + kMdxTagSlots * L.EntrySize;
  // Rounded up to whole blocks: dBase IV gives 512 + 48 x 32 = 2048, two 1024-byte blocks,
  // FirstPage 4; dBase 7 gives 512 + 48 x 43 = 2576, three blocks, FirstPage 6.
  const int regionSize = (tableEnd + L.BlockSize - 1) / L.BlockSize * L.BlockSize;
  L.FirstPage = static_cast<uint32_t>(regionSize / kIndexPageSize);
  L.Region.resize(static_cast<size_t>(regionSize));
  ReadAt(fd.F, 0, L.Region.data(), L.Region.size());
  const int nameLen = L.Version == xBaseVII ? 33 : 11;
  const int keyTypeAt = L.Version == xBaseVII ? 42 : 20;
  for (int i = 0; i < tagCount; ++i) {
    const uint8_t* entry = L.Region.data() + kMdxTagTableOffset + (i + 1) * L.EntrySize;
    TIndexLayoutTag tag;
    tag.Entry.assign(entry, entry + L.EntrySize);
    tag.Info.HeaderPage = LoadLE32(entry);
    tag.Info.Name = UpperAscii(TextAt(entry + 4, static_cast<size_t>(nameLen)));
    // A header page inside the header region is rejected before it is read.
    if (tag.Info.HeaderPage < L.FirstPage) throw EDbaseIndexError(STRING_INVALID_MDX_FILE);
    tag.Header.resize(static_cast<size_t>(L.BlockSize));
    ReadAt(fd.F, int64_t(tag.Info.HeaderPage) * kIndexPageSize, tag.Header.data(), tag.Header.size());
    char keyType = static_cast<char>(entry[keyTypeAt]);
    // A zero key type in the entry falls back to header byte 9; letters are upper-cased, and 'F'
    // is reported as 'N' since both use the decimal form.
    if (keyType == 0) keyType = static_cast<char>(tag.Header[kIdxKeyTypeOffset]);
    if (keyType >= 'a' && keyType <= 'z') keyType = static_cast<char>(keyType - 'a' + 'A');
    switch (keyType) {
      case 'C': tag.Info.KeyForm = kfText; break;
      case 'N':
      case 'F':
        tag.Info.KeyForm = kfBcd;
        keyType = 'N';
        break;
      case 'D': tag.Info.KeyForm = kfDouble; break;
      case 'I':
      case '+':
      case '@':
      case 'O': tag.Info.KeyForm = kfRaw; break;
      default: throw EDbaseIndexError(STRING_INVALID_MDX_FILE);
    }
    tag.Info.KeyType = keyType;
    ReadHeaderInfo(tag.Info, tag.Header.data(), kMdxEntryHeaderSize, kMdxPageHeaderSize, L.BlockSize, false);
    // A FOR expression is read only for dBase IV, and only when the block reaches past its offset.
    if (L.Version == xBaseIV && tag.Header[kIdxHasForOffset] == 1 && L.BlockSize > kIdxForOffset)
      tag.Info.ForExpression =
          TextAt(tag.Header.data() + kIdxForOffset, static_cast<size_t>(L.BlockSize - kIdxForOffset));
    L.Tags.push_back(std::move(tag));
  }
  return L;
}

int LinkTagTree(std::vector<TIndexLayoutTag>& Tags, TXBaseVersion Version) {
  const int nameLen = Version == xBaseVII ? 33 : 11;
  const int linkAt = Version == xBaseVII ? 38 : 16;  // left, right, parent
  // Names come from the Entry bytes, not from Info.Name, so the tree follows the stored names.
  auto name = [&](size_t i) {
    const uint8_t* p = Tags[i].Entry.data() + 4;
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size_t(nameLen)));
  };
  // All links are cleared first, so values copied from a read file never survive.
  for (auto& t : Tags) std::fill(t.Entry.begin() + linkAt, t.Entry.begin() + linkAt + 3, uint8_t(0));
  if (Tags.empty()) return 0;
  // Tag 0 (slot 1) is the root. Each later tag descends from it, going left only on a strictly
  // smaller name, so equal names go right. It is hung on the first empty link, and its parent is
  // recorded. Links hold 1-based slot numbers, so zero means none.
  for (size_t i = 1; i < Tags.size(); ++i) {
    const std::string n = name(i);
    size_t at = 0;
    for (;;) {
      const bool left = n < name(at);
      uint8_t& link = Tags[at].Entry[static_cast<size_t>(linkAt + (left ? 0 : 1))];
      if (link == 0) {
        link = static_cast<uint8_t>(i + 1);
        Tags[i].Entry[static_cast<size_t>(linkAt + 2)] = static_cast<uint8_t>(at + 1);
        break;
      }
      at = static_cast<size_t>(link - 1);
    }
  }
  // The first tag is always the root.
  return 1;
}

}  // namespace quire
