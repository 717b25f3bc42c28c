// The seam through which tests make reads and writes fail or come up short.
#pragma once

#include <cstddef>
#include <string>

#include "platform.h"

namespace platform {

// How many of `asked` bytes may move (-1: the call fails). All of them unless a test
// installed a hook.
long long AllowedBytes(IoKind kind, const std::u16string& path, std::size_t asked);

}  // namespace platform
