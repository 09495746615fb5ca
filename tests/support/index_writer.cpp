/*
 * Lays out index files in memory in 512-byte units. BuildTree packs the entries into leaf pages in
 * the given order, then groups pages into inner levels until one root remains. StoreIndexHeader
 * fills the header fields both formats share, and WriteAll places each page at its unit number
 * times 512 before writing the file out. WriteTestTable writes a one-field table for the indexes
 * to refer to.
 */
#include "support/index_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/byte_order.h"

namespace quire::test {

namespace {

struct PageImage {
  uint32_t PageNo;
  std::vector<uint8_t> Bytes;
};

struct TreeLayout {
  bool Mdx;
  // EntryHeader is the key's offset inside an entry, PageHeader the first entry's offset in a
  // page, and PagesPerBlock the 512-byte units one BlockSize page takes.
  int EntryHeader, PageHeader, BlockSize, PagesPerBlock, EntryLen, KeyLen, MaxEntries;
};

// Builds the tree, allocating pages from NextPage; returns the root.
uint32_t BuildTree(const TestIndexTag& Tag, const TreeLayout& L, uint32_t& NextPage,
                   std::vector<PageImage>& Pages) {
  // HighKey and LowKey are the last and first keys under a page, carried up to supply the keys of
  // the level above.
  struct Node {
    uint32_t PageNo;
    std::vector<uint8_t> HighKey, LowKey;
  };
  const int leafFill = Tag.Fill > 0 ? Tag.Fill : L.MaxEntries;
  auto newPage = [&]() -> PageImage& {
    Pages.push_back({NextPage, std::vector<uint8_t>(static_cast<size_t>(L.BlockSize), 0)});
    NextPage += static_cast<uint32_t>(L.PagesPerBlock);
    return Pages.back();
  };
  auto entry = [&](PageImage& P, int N) { return P.Bytes.data() + L.PageHeader + N * L.EntryLen; };
  std::vector<Node> level;
  const auto& e = Tag.Entries;
  size_t i = 0;
  // A do-while, so an empty entry list still yields one leaf with count 0, which then is the root.
  do {
    PageImage& p = newPage();
    const size_t n = std::min(e.size() - i, static_cast<size_t>(leafFill));
    StoreLE32(p.Bytes.data(), static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
      uint8_t* en = entry(p, static_cast<int>(k));
      // Multi-tag entries hold the record number at offset 0; single-index leaf entries leave
      // their first four bytes zero and hold it at offset 4.
      if (L.Mdx)
        StoreLE32(en, e[i + k].RecNo);
      else
        StoreLE32(en + 4, e[i + k].RecNo);
      std::memcpy(en + L.EntryHeader, e[i + k].Key.data(), static_cast<size_t>(L.KeyLen));
    }
    Node node{p.PageNo, {}, {}};
    if (n > 0) {
      node.LowKey = e[i].Key;
      node.HighKey = e[i + n - 1].Key;
    }
    level.push_back(node);
    i += n;
  } while (i < e.size());
  // Inner levels: children per page = keyed entries + 1.
  const int innerChildren = std::max(2, (Tag.Fill > 0 ? Tag.Fill : L.MaxEntries - 1) + (L.Mdx ? 0 : 1));
  // Example: single-index with MaxEntries 5 and no Fill gives 5 children and 4 keys per inner
  // page, and multi-tag gives 4 children; the minimum of 2 makes each level shrink.
  while (level.size() > 1) {
    std::vector<Node> upper;
    for (size_t c = 0; c < level.size();) {
      const size_t n = std::min(level.size() - c, static_cast<size_t>(innerChildren));
      PageImage& p = newPage();
      // The count covers keyed entries only; the last child pointer carries no key.
      StoreLE32(p.Bytes.data(), static_cast<uint32_t>(n - 1));
      for (size_t k = 0; k < n; ++k) {
        uint8_t* en = entry(p, static_cast<int>(k));
        StoreLE32(en, level[c + k].PageNo);
        if (k + 1 < n) {
          // With LargeInnerKeys the separator is the right child's first key instead of the left
          // child's last key.
          const std::vector<uint8_t>& key =
              Tag.LargeInnerKeys ? level[c + k + 1].LowKey : level[c + k].HighKey;
          std::memcpy(en + L.EntryHeader, key.data(), static_cast<size_t>(L.KeyLen));
        }
      }
      // Node is {PageNo, HighKey, LowKey}: the high key comes from the last child and the low key
      // from the first.
      upper.push_back({p.PageNo, level[c + n - 1].HighKey, level[c].LowKey});
      c += n;
    }
    level.swap(upper);
  }
  return level[0].PageNo;
}

void WriteAll(const std::filesystem::path& Path, std::vector<uint8_t>& File, const std::vector<PageImage>& Pages) {
  for (const PageImage& p : Pages) {
    const size_t at = static_cast<size_t>(p.PageNo) * 512;
    // Pages may come in any order; the file grows with zeros to fit each one.
    if (File.size() < at + p.Bytes.size()) File.resize(at + p.Bytes.size(), 0);
    std::memcpy(File.data() + at, p.Bytes.data(), p.Bytes.size());
  }
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

void StoreIndexHeader(uint8_t* H, const TestIndexTag& Tag, uint32_t Root, const TreeLayout& L) {
  StoreLE32(H, Root);
  H[8] = Tag.Flags;
  H[9] = static_cast<uint8_t>(Tag.KeyType);
  StoreLE16(H + 12, static_cast<uint16_t>(L.KeyLen));
  StoreLE16(H + 14, static_cast<uint16_t>(L.MaxEntries));
  StoreLE16(H + 18, static_cast<uint16_t>(L.EntryLen));
  H[20] = 4;
  // The expression is cut to 219 bytes; each caller adds its own fields afterwards.
  std::memcpy(H + 24, Tag.Expression.data(), std::min<size_t>(Tag.Expression.size(), 219));
  H[246] = 1;
}

}  // namespace

void WriteTestNdx(const std::filesystem::path& Path, const TestIndexTag& Tag, uint16_t KeyForm) {
  // Example: KeyLen 10 gives 10 + 8 rounded up to a 20-byte entry and, by default, (512 - 8) / 20
  // = 25 entries per page.
  TreeLayout L{false, 8, 4, 512, 1, (Tag.KeyLen + 8 + 3) / 4 * 4, Tag.KeyLen, 0};
  L.MaxEntries = Tag.MaxEntries > 0 ? Tag.MaxEntries : (512 - 4 - 4) / L.EntryLen;
  // Unit 0 is the header, so the tree starts at unit 1; after BuildTree, next is the first free
  // unit and is stored at offset 4.
  uint32_t next = 1;
  std::vector<PageImage> pages;
  const uint32_t root = BuildTree(Tag, L, next, pages);
  std::vector<uint8_t> file(512, 0);
  StoreIndexHeader(file.data(), Tag, root, L);
  file[9] = 0;
  StoreLE32(file.data() + 4, next);
  StoreLE16(file.data() + 16, KeyForm);
  WriteAll(Path, file, pages);
}

void WriteTestMdx(const std::filesystem::path& Path, int Version, const std::vector<TestIndexTag>& Tags,
                  uint8_t LanguageId) {
  const int entrySize = Version == 3 ? 43 : 32;
  const int regionPages = Version == 3 ? 6 : 4;
  // Version 3 uses a six-unit region and 43-byte tag entries; version 2 uses four units and
  // 32-byte entries.
  std::vector<uint8_t> file(static_cast<size_t>(regionPages) * 512, 0);
  file[0] = static_cast<uint8_t>(Version);
  std::memcpy(file.data() + 4, "TEST", 4);
  StoreLE16(file.data() + 20, 2);
  StoreLE16(file.data() + 22, 1024);
  file[24] = 1;
  file[25] = 48;
  file[26] = static_cast<uint8_t>(entrySize);
  StoreLE16(file.data() + 28, static_cast<uint16_t>(Tags.size()));
  file[31] = LanguageId;
  uint32_t next = static_cast<uint32_t>(regionPages);
  std::vector<PageImage> pages;
  for (size_t t = 0; t < Tags.size(); ++t) {
    const TestIndexTag& tag = Tags[t];
    // Pages here are 1024 bytes, two units each; KeyLen 8 gives 12-byte entries and (1024 - 12) /
    // 12 = 84 per page by default.
    TreeLayout L{true, 4, 8, 1024, 2, (tag.KeyLen + 4 + 3) / 4 * 4, tag.KeyLen, 0};
    L.MaxEntries = tag.MaxEntries > 0 ? tag.MaxEntries : (1024 - 8 - 4) / L.EntryLen;
    // The tag's header page is reserved before its tree, so the root is known only after BuildTree
    // and is patched in below.
    const uint32_t headerPage = next;
    pages.push_back({headerPage, std::vector<uint8_t>(1024, 0)});
    next += 2;
    const size_t headerIndex = pages.size() - 1;
    const uint32_t root = BuildTree(tag, L, next, pages);
    uint8_t* h = pages[headerIndex].Bytes.data();
    StoreIndexHeader(h, tag, root, L);
    if (!tag.ForExpression.empty() && Version != 3) {
      h[245] = 1;
      std::memcpy(h + 762, tag.ForExpression.data(), std::min<size_t>(tag.ForExpression.size(), 250));
    }
    // Tag entries start one slot past offset 512, leaving the first slot there zero.
    uint8_t* e = file.data() + 512 + (t + 1) * static_cast<size_t>(entrySize);
    StoreLE32(e, headerPage);
    std::memcpy(e + 4, tag.Name.data(), std::min<size_t>(tag.Name.size(), Version == 3 ? 32 : 10));
    e[Version == 3 ? 42 : 20] = static_cast<uint8_t>(tag.KeyType);
    e[Version == 3 ? 41 : 19] = 2;
  }
  StoreLE32(file.data() + 32, next);
  WriteAll(Path, file, pages);
}

void WriteTestTable(const std::filesystem::path& Path, char Type, int Size, const std::vector<std::string>& Values,
                    bool MdxFlag, uint8_t LanguageId) {
  // A 32-byte file header, one 32-byte field descriptor and a terminator byte at offset 64.
  const int headerSize = 32 + 32 + 1;
  const int recordSize = 1 + Size;
  std::vector<uint8_t> file(static_cast<size_t>(headerSize), 0);
  file[0] = 3;
  file[1] = 124;
  file[2] = 1;
  file[3] = 1;
  StoreLE32(file.data() + 4, static_cast<uint32_t>(Values.size()));
  StoreLE16(file.data() + 8, static_cast<uint16_t>(headerSize));
  StoreLE16(file.data() + 10, static_cast<uint16_t>(recordSize));
  file[28] = MdxFlag ? 1 : 0;
  file[29] = LanguageId;
  uint8_t* d = file.data() + 32;
  d[0] = 'K';
  d[11] = static_cast<uint8_t>(Type);
  d[16] = static_cast<uint8_t>(Size);
  file[64] = 0x0D;
  // Each record is a space flag byte and then the field, cut to Size and padded: Size 5 turns "42"
  // into "   42" for N and into "42   " otherwise.
  for (const std::string& v : Values) {
    file.push_back(' ');
    std::string field = v.substr(0, static_cast<size_t>(Size));
    if (Type == 'N')
      field = std::string(static_cast<size_t>(Size) - field.size(), ' ') + field;
    else
      field += std::string(static_cast<size_t>(Size) - field.size(), ' ');
    file.insert(file.end(), field.begin(), field.end());
  }
  file.push_back(0x1A);
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::vector<uint8_t> TextKey(const std::string& Text, int KeyLen) {
  std::vector<uint8_t> k(static_cast<size_t>(KeyLen), ' ');
  std::memcpy(k.data(), Text.data(), std::min<size_t>(Text.size(), k.size()));
  return k;
}

std::vector<uint8_t> DoubleKey(double Value) {
  std::vector<uint8_t> k(8);
  StoreLEDouble(k.data(), Value);
  return k;
}

}  // namespace quire::test
