// The module's directories, and its once-only start and its end.
#pragma once

#include <string>

// The plugin's own directory, with its trailing delimiter: the compression library is
// loaded from there. Set once at load.
extern std::u16string PluginDir;
// The temporary directory wanted: set at load, checked again at each use (UsableTempDir).
// Written only while no call runs, at load and unload, so it needs no lock.
extern std::u16string TempDir;

// The module's once-only start: TempDir, PluginDir, then the random numbers' seed. A
// second call does nothing.
void InitializeModule();
// Releases the module's strings at unload; closes and deletes nothing else.
void FinalizeModule();

std::u16string GetPluginDir();
std::u16string GetTempDir();
