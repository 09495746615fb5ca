/*
 * Reads and rewrites a table's .inf list of single-index files. AddInfIndexFile and
 * RemoveInfIndexFile each load the whole file as lines, find the [dBase III] section by scanning
 * for header lines, edit the lines in memory and pass them to WriteLines, which replaces the file
 * through a temporary, a sync and a rename. The NdxNumber and IsDbase3Section helpers compare keys
 * and headers in ASCII upper case with blanks trimmed. Lines not being added or removed are
 * written back as read, except that every line end becomes CRLF.
 */
#include "engine/index/inf_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/index/table_indexes.h"
#include "engine/table/dbf_common.h"
#include "engine/table/table_swap.h"

namespace quire {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The ".inf" file beside the table (existing in any letter case, or the
// name to create).
std::string InfPath(const std::string& table) { return CompanionFileName(table, ".inf"); }

// A missing or unreadable file yields no lines, so adding to a table without a .inf file starts a
// new one. The trailing CR is dropped so CRLF and LF files parse alike.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Replaces the file whole: written beside it, synced, renamed over it.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  // The temporary sits in the same directory as the target, so the rename below replaces the file
  // within one directory.
  const std::string temp = path + ".quire-new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << "\r\n";
    out.flush();
    // Checked after the flush so buffered write failures are caught before the temporary is used.
    if (!out) throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  SyncFileByName(temp);
  // On a failed rename the temporary is deleted and the existing list is left as it was.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw EDbaseWriteError(STRING_WRITE_ERROR);
  }
  SyncDirectoryOf(path);
}

// Any line whose first non-blank character is '[' counts as a header, whatever follows.
bool IsSectionLine(const std::string& l) {
  size_t b = l.find_first_not_of(" \t");
  return b != std::string::npos && l[b] == '[';
}

bool IsDbase3Section(const std::string& l) {
  std::string t = l;
  t.erase(0, t.find_first_not_of(" \t"));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return Upper(t) == "[DBASE III]";
}

// "NDXn" of an entry line of the [dBase III] section, or 0.
int NdxNumber(const std::string& l, std::string* value) {
  // Returns the number after "NDX" in the key, e.g. "  ndx3 = a.ndx " gives 3 with value "a.ndx";
  // "NDX" alone or "NDXA" gives 0, since atoi reads no digits.
  const size_t eq = l.find('=');
  if (eq == std::string::npos) return 0;
  std::string key = l.substr(0, eq);
  key.erase(0, key.find_first_not_of(" \t"));
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  key = Upper(key);
  if (key.rfind("NDX", 0) != 0) return 0;
  if (value) {
    *value = l.substr(eq + 1);
    value->erase(0, value->find_first_not_of(" \t"));
    while (!value->empty() && (value->back() == ' ' || value->back() == '\t')) value->pop_back();
  }
  return std::atoi(key.c_str() + 3);
}

// The name the ".inf" file gives an index file: relative to the table's
// directory when it lies there, else the absolute path.
std::string InfName(const std::string& table, const std::string& index) {
  // Absolute paths are compared as spelled, without resolving "." or links.
  const fs::path dir = fs::absolute(fs::path(table)).parent_path();
  const fs::path abs = fs::absolute(fs::path(index));
  if (abs.parent_path() == dir) return abs.filename().string();
  return abs.string();
}

}  // namespace

void AddInfIndexFile(const std::string& TableFile, const std::string& Index) {
  const std::string path = InfPath(TableFile);
  std::vector<std::string> lines = ReadLines(path);
  const std::string name = InfName(TableFile, Index);
  // section is the index of the [dBase III] header, last the index of that section's final line
  // (set when the next header is met, else -1 meaning it runs to the end), highest the largest NDX
  // number seen in it.
  int section = -1, last = -1, highest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsSectionLine(lines[i])) {
      // A second [dBase III] header moves section to it and reopens it, while highest keeps the
      // numbers seen in the earlier one.
      if (section >= 0 && last < 0) last = static_cast<int>(i) - 1;
      if (IsDbase3Section(lines[i])) section = static_cast<int>(i), last = -1;
      continue;
    }
    if (section >= 0 && last < 0) highest = std::max(highest, NdxNumber(lines[i], nullptr));
  }
  // The new key is one above the highest number, e.g. NDX1 and NDX4 present give NDX5; gaps are
  // not reused.
  const std::string entry = "NDX" + std::to_string(highest + 1) + "=" + name;
  if (section < 0) {
    // No section yet: header and entry are appended at the end of the file.
    lines.push_back("[dBase III]");
    lines.push_back(entry);
  } else {
    // Start just past the section's last line, then step back over blank lines so the entry
    // follows the last entry rather than the spacing before the next header. Example: header at 0,
    // NDX1 at 1, blank at 2, [Other] at 3 gives last 2 and at 3, moved back to 2.
    size_t at = last < 0 ? lines.size() : size_t(last + 1);
    while (at > size_t(section + 1) && lines[at - 1].find_first_not_of(" \t") == std::string::npos) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  }
  WriteLines(path, lines);
}

bool RemoveInfIndexFile(const std::string& TableFile, const std::string& Index) {
  const std::string path = InfPath(TableFile);
  std::vector<std::string> lines = ReadLines(path);
  bool inSection = false, removed = false;
  // Both sides are made absolute and canonicalised so a relative entry and an absolute Index
  // naming the same file match.
  const fs::path want = fs::weakly_canonical(fs::absolute(Index));
  for (size_t i = 0; i < lines.size();) {
    if (IsSectionLine(lines[i])) {
      inSection = IsDbase3Section(lines[i]);
      ++i;
      continue;
    }
    std::string value;
    // Entry values are resolved against the table's directory, as InfIndexFiles does when reading.
    if (inSection && NdxNumber(lines[i], &value) > 0 &&
        fs::weakly_canonical(fs::absolute(IndexPathBesideTable(TableFile, value))) == want) {
      // i is not advanced after erasing, so the next line is examined at the same position; every
      // matching entry is removed, duplicates included.
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      continue;
    }
    ++i;
  }
  // Nothing is written when nothing matched; the remaining NDX numbers are left with their gaps.
  if (removed) WriteLines(path, lines);
  return removed;
}


}  // namespace quire
