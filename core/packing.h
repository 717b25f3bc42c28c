// Packing the first file of the host's list into a new archive.
#pragma once

#include <string>

enum class TPackResult { Ok, NoFiles };

// AddList: names one after another, each ended by a zero, the list by an empty name. An
// archive already at the path is replaced only by a complete new one.
TPackResult PackFiles(const char* packed_file, const char* src_path, const char* add_list);

// The first entry of the list: the source directory with a delimiter, then the first name.
std::u16string FirstListEntry(const char* src_path, const char* add_list);
