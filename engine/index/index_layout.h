// The header region of an index file as raw bytes: what building keeps of
// an existing file and what `check` reads before it trusts any page.
//
// Byte tables are in engine/index/index_format.h.  Beyond them, other
// writers' multi-tag files show (and files written here keep):
//
//   where                       bytes   meaning
//   --------------------------  ------  -------------------------------------
//   file header 30              1       dBase 7 layout: tags in use + 1
//   file header 44              3       date of the last update
//   tag entry 16/38, 17/39,     1 each  the tag table is a binary search tree
//   18/40 (dBase IV/dBase 7)            by tag name (bytewise): left child,
//                                       right child, parent, as 1-based slot
//                                       numbers; slot 0's right link (file
//                                       byte 529 / 551) names the root.
//                                       Tags enter the tree in slot order.
//   tag header 8                1       0x10 on every tag, whatever its type
//   tag header 23               1       dBase IV unique tags: 0x40
//   tag header 245, 762..       1, ..   dBase IV: 1 and the FOR expression
//   tag header 246              1       dBase IV: 1 when the tag holds keys;
//                                       dBase 7: 1
//   tag header 248, 252         4, 4    dBase 7: the root page (twice)
//   tag header 257              3       dBase 7: date the tag was written
//
// Single-index header bytes 8-11 are a key count to one peer and stay 0
// here except the flags byte 8; byte 20 is part of that peer's 4-byte entry
// length and stays 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/index_file.h"

namespace quire {

struct TIndexLayoutTag {
  TIndexTagInfo Info;             // what the header says (no trust in the pages)
  std::vector<uint8_t> Entry;     // tag table entry (multi-tag files)
  std::vector<uint8_t> Header;    // the index header block
};

struct TIndexLayout {
  TXBaseVersion Version = xUnknown;  // xBaseIII (single index), xBaseIV, xBaseVII
  int BlockSize = 0;
  int PagesPerBlock = 1;
  int EntrySize = 0;                 // tag table entry size (multi-tag)
  uint32_t FirstPage = 0;            // first page behind the header region
  std::vector<uint8_t> Region;       // the header region as read
  std::vector<TIndexLayoutTag> Tags;
  int LanguageId = 0;                // file header byte 31 (multi-tag)
};

// Reads the header region and every tag header of Path without loading a
// page.  Raises EDbaseIndexError ("Invalid MDX file." / "Invalid NDX
// file.") for a header it cannot use, EFOpenError when the file cannot be
// opened.  Key forms of single-index numeric keys need the expression's
// type: Table (when given) compiles it.
TIndexLayout ReadIndexLayout(const std::string& Path, TDbaseFile* Table);

// A tag name as stored: blanks trimmed, ASCII letters upper-cased (no
// locale), cut to 10 (dBase IV) or 32 (dBase 7) characters.
std::string StoredTagName(const std::string& Name, TXBaseVersion Version);

// Fills the tree links of the tag table entries (the Entry bytes of Tags,
// in slot order) and returns the slot number of the root (0 when empty).
int LinkTagTree(std::vector<TIndexLayoutTag>& Tags, TXBaseVersion Version);

}  // namespace quire
