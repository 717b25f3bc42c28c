// The host's progress callback: the one it set last, which each operation takes when it
// starts, and the reports an operation makes through the one it took.
#pragma once

#include <cstdint>
#include <string>

// The host's progress callback: a file name and a byte count.
using TProcessDataProc = int (*)(char* FileName, int Size);

// The host's progress callback as one operation holds it: taken when the operation starts,
// so a callback set meanwhile for another operation never reaches it.
struct TProgressSink {
  TProcessDataProc callback = nullptr;
};

// The callback for packing, in-memory packing and newly opened archives, each taking it
// when it starts: the one the host set last.
void SetDefaultProgress(TProcessDataProc callback);
TProgressSink DefaultProgress();

// Passes a text and a count to the sink's callback; 1 when there is none.
std::int32_t ReportProgress(const TProgressSink& sink, const std::string& text, std::int32_t count);
