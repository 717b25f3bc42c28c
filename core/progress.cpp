#include "progress.h"

#include <atomic>

namespace {

std::atomic<TProcessDataProc> g_default_progress{nullptr};

}  // namespace

void SetDefaultProgress(TProcessDataProc callback) { g_default_progress.store(callback); }

TProgressSink DefaultProgress() { return TProgressSink{g_default_progress.load()}; }

std::int32_t ReportProgress(const TProgressSink& sink, const std::string& text,
                            std::int32_t count) {
  if (sink.callback == nullptr) return 1;
  std::string copy = text;  // the host gets a writable, zero-terminated text
  return sink.callback(copy.data(), count);
}
