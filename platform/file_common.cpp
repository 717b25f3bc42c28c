// The parts of File that are the same on every platform.
#include <string>

#include "failure.h"
#include "platform.h"

namespace platform {

void File::ReadExact(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count)
    throw TFailure(TFailureKind::Read,
                   "Unexpected end of file \"" + Utf16ToAnsi(FullPath(path_)) + "\".");
}

}  // namespace platform
