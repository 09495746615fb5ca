// ".cpg" files: the code page of a table, named in a text file beside it.
//
// GDAL and the shapefile tools leave the language byte of the tables they
// write 0 and name the code page in <table>.cpg instead, as one line of
// text: "UTF-8", "1252", "CP866", "ISO-8859-1", "ANSI 1251", "OEM 866",
// "windows-1250" and the like.  A table whose header names no code page is
// read in the code page its ".cpg" file names.
#pragma once

#include <string>
#include <string_view>

namespace quire {

// The Windows code page number a ".cpg" text names (65001 for UTF-8, 28591
// to 28605 for ISO 8859 parts); 0 when the text names none this system
// knows of.  Case, surrounding blanks, line ends and a UTF-8 byte order
// mark do not matter.
int CodePageFromCpgText(std::string_view Text);

// The ".cpg" text for a code page, as GDAL reads it: "UTF-8",
// "ISO-8859-<n>", otherwise the number ("1252", "866").
std::string CpgTextForCodePage(int CodePage);

// The code page named by the ".cpg" file at Path: 0 when there is no such
// regular file, it is unreadable, or it names no known code page.  At most
// the first 256 bytes are read.
int ReadCpgFile(const std::string& Path);

// Writes a ".cpg" file for the code page at Path (replacing one that is
// there); raises Exception when the file cannot be written.
void WriteCpgFile(const std::string& Path, int CodePage);

}  // namespace quire
