// What the fuzz targets share: a scratch folder of the process's own and small file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder only this process uses, made on first call and removed when the process ends.
const std::string& ScratchDir();
// The folder that holds the running fuzz program (and the libraries built beside it).
std::string ExecutableDir();

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
bool Exists(const std::string& path);
// True when the folder holds no entry at all.
bool IsEmptyDir(const std::string& path);
// Ends the run as a finding, with a line saying why.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz
