// Runs a file's blocks through three steps: read on the calling thread, work (pack or
// unpack) on a few workers, write on the calling thread again. Reads and writes happen in
// block order, so the output, the progress reports and the first failure are those of a
// one-thread run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Turns true when a run ends early (a failure or the user's abort): a work step that
// watches it can leave its block at once instead of finishing it.
using TStopSignal = std::atomic<bool>;

// What a read step found.
enum class TBlockRead {
  Loaded,  // the block is in its slot, for a worker
  // The block is in its slot, but too large to share the memory with others: the calling
  // thread works on it itself once the blocks before it are written, and reads no block
  // after it until it is written.
  LoadedForCaller,
  End,  // the input has no more blocks: the run ends once those before are written
};

// The steps name a block by its number, the buffers that hold it by their slot and the
// thread that works on it by its worker number. Block b always goes to slot b % slots, so
// a slot's buffers serve one block at a time; a worker works on one block at a time, in
// whichever slot it comes.
struct TBlockSteps {
  // Calling thread, block order: loads block `block` into slot `slot`.
  std::function<TBlockRead(std::size_t slot, std::int64_t block)> read;
  // Worker `worker`: packs or unpacks what read loaded into the slot.
  std::function<void(std::size_t slot, std::size_t worker, const TStopSignal& stop)> work;
  // Calling thread, block order: writes what work made of block `block`.
  std::function<void(std::size_t slot, std::int64_t block)> write;
};

// How many slots a run of `blocks` blocks on `workers` workers uses when it may have up to
// `slots` blocks in flight: at least one per worker, never more than there are blocks, and
// 1 when the run works on the calling thread.
std::size_t PipelineSlots(std::size_t workers, std::size_t slots, std::int64_t blocks);

// Blocks in flight beyond one per worker for blocks of `block_size` bytes, so that a worker
// that is done while the block before its own is still in work can go on with the next.
std::size_t SpareSlots(std::int64_t block_size);

// The same when unpacking on `workers` workers, which may read further ahead within the
// memory packing takes: a worker that is done then finds another block while the calling
// thread waits for a slow one that it must write first.
std::size_t SpareUnpackSlots(std::size_t workers, std::int64_t block_size);

// Takes blocks 0 to blocks - 1 (or up to the block whose read answers End) through the
// steps with up to `workers` workers (never more than there are blocks) and
// PipelineSlots(...) slots. With one worker, or one block,
// everything runs on the calling thread (slot 0, worker 0) and no thread starts; when a
// thread can't be started the run goes on with those that did.
//
// Whatever a step throws is raised again in block order: a failed read, work or write of
// block b ends the run after the writes of blocks 0 to b - 1, as on one thread. Before
// anything leaves this function every worker has stopped (within its current block) and
// ended.
void RunBlockPipeline(std::size_t workers, std::size_t slots, std::int64_t blocks,
                      const TBlockSteps& steps);
