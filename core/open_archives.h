// The archives the host has open for reading, each under a handle of its own: a number
// that no other archive of this process is given, never 0 (the host's "not opened") and
// never -1.
#pragma once

#include <cstdint>
#include <memory>

#include "listing.h"

// Keeps the record and answers its handle.
std::intptr_t RegisterArchive(std::unique_ptr<TReadingRecord> archive);
// The record under `handle`, kept alive for the caller even if another thread closes it
// meanwhile; null when no archive is open under it.
std::shared_ptr<TReadingRecord> FindArchive(std::intptr_t handle);
// Forgets the record under `handle`; false when none was open under it.
bool ReleaseArchive(std::intptr_t handle);
