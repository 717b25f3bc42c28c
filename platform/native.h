// The per-system halves of File and Library: single system calls on an open handle, and the
// system's words for an error. file_common.cpp and library_common.cpp build the classes on
// them once for every system, the fault hook and the short-count rules included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "failure.h"

namespace platform::native {

// Moves at most `count` bytes in one system call, retried when a signal interrupts it;
// answers how many moved (0: the end of the file, or a disk that takes no more). A failure
// the system reports is thrown as a read or write failure naming `path`.
std::size_t ReadSome(std::intptr_t handle, const std::u16string& path, void* buffer,
                     std::size_t count);
std::size_t WriteSome(std::intptr_t handle, const std::u16string& path, const void* buffer,
                      std::size_t count);
// Hands what was written to the disk; a failure is a write failure naming `path`.
void FlushToDisk(std::intptr_t handle, const std::u16string& path);
// Closes the handle, which is gone afterwards whatever happened. With `report`, a failure
// the system reports is a write failure naming `path`; without, nothing is thrown.
void CloseFile(std::intptr_t handle, const std::u16string& path, bool report);

// Failures that come with no system error of their own: a read or a write that a test's
// fault hook refused, and a write the disk took only part of.
enum class Fault { Read, Write, DiskFull };
// The system's words for the error that stands for `fault` ("Input/output error", ...).
std::string ReasonFor(Fault fault);

void UnloadLibrary(void* handle);

}  // namespace platform::native

namespace platform {

// Throws `kind` with the message every file failure has: `words` "path". reason.
[[noreturn]] void ThrowFileFailure(TFailureKind kind, const char* words, const std::u16string& path,
                                   const std::string& reason);

}  // namespace platform
