#include "pack_job.h"

#include "settings.h"

TPackJob StartPackJob(const TProgressSink& progress) {
  const TPackSettings settings = LoadPackSettings();
  TPackJob job;
  job.progress = progress;
  job.block_size = settings.block_size;
  job.threads = settings.threads;
  job.stored = settings.stored;
  return job;
}
