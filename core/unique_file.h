// New files of our own under names nobody else holds: every temporary file, and every file
// written beside its target, is created this way.
#pragma once

#include <string>

#include "platform.h"
#include "temp_file.h"

// A file just created, open for reading and writing without sharing, and removed again
// when this goes unless its guard is told to keep it. The file closes before the guard
// removes it.
struct TNewFile {
  TTempFile guard;
  platform::File file;
  const std::u16string& Path() const { return guard.Path(); }
};

// Creates `folder` + `prefix` + a random number + `suffix` exclusively: a name another
// process or thread holds, or a link, is never opened; another number is drawn instead.
// `folder` is empty or ends in a delimiter.
TNewFile CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix,
                          const std::u16string& suffix);

// The start of a name that a temporary name repeats, short enough for any file system
// however long the name is.
std::u16string TempNamePart(const std::u16string& name);

// The same beside `target`, in its folder: the target's name, a dot, a number and ".tmp".
TNewFile CreateFileBeside(const std::u16string& target);

// Puts the finished file of `written` in the place of `target` once its bytes are on the
// disk: see platform::ReplaceFile. On success the file is the target's and no longer removed; on
// failure the target is as it was and the guard still removes the file.
void ReplaceTarget(TNewFile& written, const std::u16string& target);
