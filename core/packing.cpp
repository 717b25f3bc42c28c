#include "packing.h"

#include <cstring>

#include "pack_job.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "writer.h"

std::u16string FirstListEntry(const char* src_path, const char* add_list) {
  const std::u16string directory =
      IncludeTrailingPathDelimiter(platform::AnsiToUtf16(src_path != nullptr ? src_path : ""));
  // Only the first name is used: one archive holds one file.
  const std::string first = add_list != nullptr ? std::string(add_list) : std::string();
  return directory + platform::AnsiToUtf16(first);
}

bool NamesMoreThanOne(const char* add_list) {
  if (add_list == nullptr || *add_list == '\0') return false;
  return add_list[std::strlen(add_list) + 1] != '\0';
}

TPackResult PackFiles(const char* packed_file, const char* src_path, const char* add_list) {
  const std::u16string entry = FirstListEntry(src_path, add_list);
  if (!platform::FileExists(entry) || platform::IsDirectory(entry)) return TPackResult::NoFiles;
  // Packing one of several selected files and answering success would lose the others.
  if (NamesMoreThanOne(add_list)) return TPackResult::TooManyFiles;
  const std::u16string archive =
      platform::FullPath(platform::AnsiToUtf16(packed_file != nullptr ? packed_file : ""));
  CreateArchive(entry, archive, std::u16string(), StartPackJob(DefaultProgress()));
  return TPackResult::Ok;
}
