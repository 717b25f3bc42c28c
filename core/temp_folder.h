// The temporary folder as each use finds it.
#pragma once

#include <string>

// TempDir, checked (and made again) now, with its trailing delimiter; while its name is
// taken by someone else, a fresh private directory instead. Fails when none can be had.
std::u16string UsableTempDir();
// A path in the usable TempDir.
std::u16string TempPath(const std::u16string& name);
