#include "pack_job.h"

#include "blocks.h"

TPackJob StartPackJob(const TProgressSink& progress) {
  // One hold for every setting, so all of them come from the same configuration file.
  platform::LockGuard hold(SettingsLock());
  TPackJob job;
  job.progress = progress;
  job.block_size = LoadBlockSize();
  job.threads = LoadThreadsSetting();
  job.stored = TStoredText::FromSetting();
  return job;
}
