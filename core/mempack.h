// In-memory packing: the host hands data over in pieces and takes the archive back. Each
// job has a record of its own behind a handle of its own, so jobs run side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "failure.h"
#include "platform.h"
#include "progress.h"
#include "temp_file.h"

// Names no job: what the host gets when not even a record for its job can be made.
inline constexpr int kNoMemPackJob = -1;

enum class TMemPackState : std::uint8_t { receiving_input, handing_out, done };

// One job: the host's name for its archive, the input file while the host hands data over,
// then the finished archive while it is handed back, and the progress callback taken when
// the job started. Its files go with the record: ended early, failed or done.
struct TMemJob {
  std::u16string target;
  TProgressSink progress;
  TMemPackState state = TMemPackState::receiving_input;
  // The failure that ended the job, raised again by every later call of that job.
  std::optional<TFailure> failure;
  std::optional<TTempFile> input;
  std::optional<TTempFile> archive;
  platform::File file;  // after the guards, so it is closed before they remove the files
  // One call at a time on this job; calls on other jobs don't wait for it.
  std::mutex lock;
};

enum class TMemPackResult { Ok, Done };

// A record for a new job, its input file created. A job whose input file can't be made
// still gets one: its calls answer the failure.
std::unique_ptr<TMemJob> StartMemPack(const char* file_name);
// One call of the host on the job, whose lock the caller holds. in_len <= 0 means the host
// has no more input. `taken` and `written` may be left alone.
TMemPackResult PackToMem(TMemJob& job, const char* buf_in, std::int32_t in_len, std::int32_t* taken,
                         char* buf_out, std::int32_t out_len, std::int32_t* written);

// The entry name for a host's target name: the last extension dropped, the one before it
// replaced by ".tar" (or ".tar" added).
std::u16string MemPackEntryName(const std::u16string& target_name);
