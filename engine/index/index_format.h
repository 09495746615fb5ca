// Index files on disk: the multi-tag file (".mdx", dBase IV and dBase 7
// layouts) and the single-index file (any other extension, ".ndx").
//
// All integers little-endian and unsigned.  Page n starts at n x 512; a block
// (the unit of a page of entries) is pages-per-block x 512 bytes: 1024 in the
// multi-tag files seen so far, always 512 in a single-index file.
//
// Multi-tag file header (page 0 on):
//
//   offset  size  meaning
//   ------  ----  ---------------------------------------------------------
//   0       1     version: 3 = dBase 7 layout, anything else dBase IV
//   1       3     creation date (year - 1900, month, day)
//   4       16    base name of the file
//   20      2     pages per block
//   22      2     block size in bytes (must be 512 x pages per block)
//   24      1     production flag
//   25      1     tag table slots (48)
//   26      1     tag table entry size: 32 (dBase IV) or 43 (dBase 7)
//   28      2     tags in use (0..47)
//   31      1     language driver id the file was written under
//   32      4     next free page
//   512 + (i + 1) x entry size   tag table entry of tag i
//
//   The header region is 512 + 48 x entry size rounded up to a block: pages
//   0..3 (dBase IV) or 0..5 (dBase 7).  Tag headers and pages lie behind it.
//
// Tag table entry:
//
//   field          dBase IV  dBase 7  meaning
//   -------------  --------  -------  ------------------------------------
//   header page    0 (4)     0 (4)    page of the tag header
//   tag name       4 (11)    4 (33)   NUL-terminated, upper case
//   key format     15        37
//   forward tags   16, 17    38, 39
//   backward tag   18        40
//   reserved       19        41
//   key type       20        42       "C" "N" "F" "D" "I" "+" "@" "O"
//
// Index header (a tag header block of a multi-tag file; page 0 of a
// single-index file):
//
//   offset  size  meaning
//   ------  ----  ---------------------------------------------------------
//   0       4     root page
//   4       4     page counter (single-index file: next free page)
//   8       1     flags: 0x08 descending, 0x10 character key, 0x40 unique,
//                 0x20 distinct
//   9       1     key type (multi-tag; 0 or noise in most single-index files)
//   12      2     key length, 1..100
//   14      2     maximum entries per page
//   16      2     single-index file: key form, 0 text, 1 little-endian
//                 double (number or date), 0x0100 big-endian double (one
//                 writer); multi-tag: 1 for a date key, else 0
//   18      2     entry length (key length + entry header, rounded up to 4)
//   20      1     change counter
//   23      1     "!" distinct, 1 unique, 0 otherwise
//   24      220   key expression, NUL-terminated
//   245     1     multi-tag dBase IV: 1 when a FOR expression follows
//   762     ...   multi-tag dBase IV: the FOR expression, NUL-terminated
//
// Pages:
//
//   format        page header                entry
//   ------------  -------------------------  --------------------------------
//   multi-tag     0: entry count (4)         0: record number (leaf) or child
//                 4: unused (4)                 page (inner) (4); 4: key
//   single-index  0: entry count (4)         0: child page (0 in a leaf) (4);
//                                            4: record number (4); 8: key
//
// An inner page of n entries holds n + 1 children: entry n carries only the
// rightmost child.  A multi-tag page is inner when its count is below the
// maximum and entry n's pointer is non-zero; a single-index page is inner
// when entry 0's child is non-zero.  The key of an inner entry is at least the
// highest key of its child's subtree (other writers leave larger ones).
// Entries are not aligned (43-byte tag entries, odd entry lengths from some
// writers): every integer is loaded byte by byte.
#pragma once

#include <cstdint>

namespace quire {

inline constexpr int kIndexPageSize = 512;
inline constexpr int kMdxTagSlots = 48;
inline constexpr int kMdxMaxTags = 47;
inline constexpr int kMdx4TagEntrySize = 32;
inline constexpr int kMdx7TagEntrySize = 43;
inline constexpr int kMdxEntryHeaderSize = 4;
inline constexpr int kMdxPageHeaderSize = 8;
inline constexpr int kNdxEntryHeaderSize = 8;
inline constexpr int kNdxPageHeaderSize = 4;
inline constexpr int kNdxBlockSize = 512;
inline constexpr int kIndexMaxKeyLen = 100;
// Deepest tree accepted; 16 levels hold more keys than a 32-bit record
// number can address even at two entries per page.
inline constexpr int kIndexMaxDepth = 16;

// File header.
inline constexpr int kMdxVersionOffset = 0;
inline constexpr int kMdxPagesPerBlockOffset = 20;
inline constexpr int kMdxBlockSizeOffset = 22;
inline constexpr int kMdxTagEntrySizeOffset = 26;
inline constexpr int kMdxTagCountOffset = 28;
inline constexpr int kMdxLanguageIdOffset = 31;
inline constexpr int kMdxTagTableOffset = 512;

// Index header.
inline constexpr int kIdxRootOffset = 0;
inline constexpr int kIdxFlagsOffset = 8;
inline constexpr int kIdxKeyTypeOffset = 9;
inline constexpr int kIdxKeyLenOffset = 12;
inline constexpr int kIdxMaxEntriesOffset = 14;
inline constexpr int kIdxKeyFormOffset = 16;
inline constexpr int kIdxEntryLenOffset = 18;
inline constexpr int kIdxUniqueOffset = 23;
inline constexpr int kIdxExpressionOffset = 24;
inline constexpr int kIdxExpressionSize = 220;
inline constexpr int kIdxHasForOffset = 245;
inline constexpr int kIdxForOffset = 762;

inline constexpr uint8_t kIdxFlagDescending = 0x08;
inline constexpr uint8_t kIdxFlagUnique = 0x40;
inline constexpr uint8_t kIdxFlagDistinct = 0x20;

// The single-index file's key forms (bytes 16-17).
inline constexpr uint16_t kNdxKeyFormText = 0;
inline constexpr uint16_t kNdxKeyFormDouble = 1;
inline constexpr uint16_t kNdxKeyFormDoubleBE = 0x0100;

}  // namespace quire
