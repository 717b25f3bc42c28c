// The archives the host has open for reading and its in-memory packing jobs, each under a
// handle of its own: a number that nothing else of its kind in this process is given,
// never 0 (the host's "not opened") and never -1. Archives and jobs count apart.
#pragma once

#include <cstdint>
#include <memory>

#include "listing.h"
#include "mempack.h"

// Keeps the record and answers its handle.
std::intptr_t RegisterArchive(std::unique_ptr<TReadingRecord> archive);
// The record under `handle`, kept alive for the caller even if another thread closes it
// meanwhile; null when no archive is open under it.
std::shared_ptr<TReadingRecord> FindArchive(std::intptr_t handle);
// Forgets the record under `handle`; false when none was open under it.
bool ReleaseArchive(std::intptr_t handle);

// The same for in-memory jobs (see mempack.h).
int RegisterMemJob(std::unique_ptr<TMemJob> job);
std::shared_ptr<TMemJob> FindMemJob(int handle);
bool ReleaseMemJob(int handle);
