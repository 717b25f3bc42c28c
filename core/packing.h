// Packing the one file of the host's list into a new archive.
#pragma once

#include <string>

enum class TPackResult { Ok, NoFiles, TooManyFiles };

// AddList: names one after another, each ended by a zero, the list by an empty name. The
// first name must be a file (else NoFiles); an archive holds one file, so a list of more
// than one name is then refused before anything is done.
// An archive already at the path is replaced only by a complete new one.
TPackResult PackFiles(const char* packed_file, const char* src_path, const char* add_list);

// The first entry of the list: the source directory with a delimiter, then the first name.
std::u16string FirstListEntry(const char* src_path, const char* add_list);

// Whether the list goes on after its first name.
bool NamesMoreThanOne(const char* add_list);
