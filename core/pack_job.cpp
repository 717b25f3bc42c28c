#include "pack_job.h"

#include "blocks.h"

TPackJob StartPackJob(const TProgressSink& progress) {
  TPackJob job;
  job.progress = progress;
  job.block_size = LoadBlockSize();
  job.threads = LoadPackThreads();
  return job;
}
