// Runs a file's blocks through three steps: read on the calling thread, pack on a few
// workers, write on the calling thread again. Reads and writes happen in block order, so
// the stream, the progress reports and the first failure are those of a one-thread run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Turns true when a run ends early (a failure or the user's abort): a pack step that
// watches it can leave its block at once instead of packing it to the end.
using TStopSignal = std::atomic<bool>;

// The steps name a block by its number and the worker that holds it by its slot; block b
// always goes to slot b % workers, so each slot's buffers serve one block at a time.
struct TBlockSteps {
  // Calling thread, block order: loads block `block` into slot `slot`.
  std::function<void(std::size_t slot, std::int64_t block)> read;
  // The slot's worker: packs what read loaded.
  std::function<void(std::size_t slot, const TStopSignal& stop)> pack;
  // Calling thread, block order: writes what pack made of block `block`.
  std::function<void(std::size_t slot, std::int64_t block)> write;
};

// Takes blocks 0 to blocks - 1 through the steps with up to `workers` workers (never more
// than there are blocks). With one, everything runs on the calling thread and no thread
// starts; when a thread can't be started the run goes on with those that did.
//
// Whatever a step throws is raised again in block order: a failed read, pack or write of
// block b ends the run after the writes of blocks 0 to b - 1, as on one thread. Before
// anything leaves this function every worker has stopped (within its current block) and
// ended.
void RunBlockPipeline(std::size_t workers, std::int64_t blocks, const TBlockSteps& steps);
