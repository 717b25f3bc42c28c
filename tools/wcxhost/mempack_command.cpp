// mempack: standard input packed in memory (StartMemPack, PackToMem, DoneMemPack), the
// archive bytes written as they come to a file of wcxhost's own beside ARCHIVE, renamed to
// ARCHIVE when complete.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive_checks.h"
#include "commands.h"
#include "diagnosis.h"
#include "dialogs.h"
#include "host_error.h"
#include "interrupt.h"
#include "part_name.h"
#include "plugin_calls.h"
#include "progress.h"
#include "result_codes.h"
#include "system.h"
#include "text.h"

namespace wcxhost {
namespace {

// Sizes both the input read from standard input and the output buffer offered to the plugin. An
// answer that claims more output than this is refused.
constexpr int kPieceSize = 4096;
// A plugin that neither takes input nor gives output this many times in a row is stuck.
constexpr int kMaxIdleCalls = 1000;

// The archive being received: removed when it goes, unless committed.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path final_path)
      : final_(std::move(final_path)), part_(PartName(final_)) {
    stream_.open(part_, std::ios::binary | std::ios::trunc | std::ios::out);
    if (!stream_) throw HostError(kExitFailed, "can't create " + text::Utf8FromPath(part_));
  }
  ~PartFile() { Discard(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void Write(const char* bytes, int count) {
    if (count <= 0) return;
    stream_.write(bytes, count);
    if (!stream_) throw HostError(kExitFailed, "can't write " + text::Utf8FromPath(part_));
  }

  // The interface lets a plugin move the output position, e.g. to fill in a header later.
  void SeekBy(int offset) {
    if (offset == 0) return;
    const std::streamoff target = static_cast<std::streamoff>(stream_.tellp()) + offset;
    if (target < 0)
      throw HostError(kExitFailed, "the plugin asked to seek before the start of the archive");
    stream_.seekp(target);
    if (!stream_) throw HostError(kExitFailed, "can't seek in " + text::Utf8FromPath(part_));
  }

  // Removes it now, unless committed; says so when there was one.
  std::vector<std::string> Discard() {
    if (committed_) return {};
    committed_ = true;
    stream_.close();
    std::error_code ignored;
    if (!std::filesystem::remove(part_, ignored)) return {};
    return {"the partial archive " + text::Utf8FromPath(part_)};
  }

  // Seeks to the end first, because the plugin may have left the position inside the archive; the
  // size returned is then the file's length, not the sum of the writes. The stream's state is
  // checked after close, since buffered bytes may fail to reach the disk only then. The committed
  // flag is set last, so a throw on the way leaves the part file to the destructor.
  std::uint64_t Commit() {
    stream_.seekp(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(static_cast<std::streamoff>(stream_.tellp()));
    stream_.close();
    if (!stream_) throw HostError(kExitFailed, "can't write " + text::Utf8FromPath(part_));
    std::error_code error;
    std::filesystem::rename(part_, final_, error);
    if (error) {
      throw HostError(kExitFailed, "can't rename " + text::Utf8FromPath(part_) + " to " +
                                       text::Utf8FromPath(final_) + ": " + error.message());
    }
    committed_ = true;
    return size;
  }

 private:
  std::filesystem::path final_;
  std::filesystem::path part_;
  std::ofstream stream_;
  bool committed_ = false;
};

// The one in-memory packing job; DoneMemPack ends it in every case.
class MemPackJob {
 public:
  MemPackJob(const Plugin& plugin, const std::filesystem::path& archive)
      : plugin_(plugin), api_(plugin.api()) {
    handle_ = StartMemPackOf(plugin, 0, archive.filename());
  }
  ~MemPackJob() {
    if (!done_) api_.DoneMemPack(handle_);
  }
  MemPackJob(const MemPackJob&) = delete;
  MemPackJob& operator=(const MemPackJob&) = delete;

  // One PackToMem call; answers whether the plugin said MEMPACK_DONE. Output goes to `out`.
  bool Call(char* in, int in_length, int& taken, PartFile& out) {
    taken = 0;
    int written = 0;
    int seek_by = 0;
    const int answer =
        api_.PackToMem(handle_, in, in_length, &taken, output_, kPieceSize, &written, &seek_by);
    if (interrupt::Requested()) interrupt::Stop(out.Discard());
    if (answer != MEMPACK_OK && answer != MEMPACK_DONE) {
      // The plugin keeps its input and the archive in the temporary folder.
      Circumstances circumstances({}, {}, 2 * input_bytes_);
      circumstances.input_bytes = input_bytes_;
      throw HostError(kExitFailed, "PackToMem answered " + DescribeResult(answer) +
                                       ExplainFailure(plugin_, answer, circumstances));
    }
    if (taken < 0 || taken > std::max(in_length, 0)) {
      throw HostError(kExitFailed, "PackToMem took " + std::to_string(taken) + " of " +
                                       std::to_string(in_length) + " bytes offered");
    }
    if (written < 0 || written > kPieceSize) {
      throw HostError(kExitFailed, "PackToMem wrote " + std::to_string(written) +
                                       " bytes into a buffer of " + std::to_string(kPieceSize));
    }
    input_bytes_ += static_cast<std::uint64_t>(taken);
    out.Write(output_, written);
    out.SeekBy(seek_by);
    idle_calls_ = (taken == 0 && written == 0) ? idle_calls_ + 1 : 0;
    if (idle_calls_ >= kMaxIdleCalls && answer == MEMPACK_OK) {
      throw HostError(kExitFailed,
                      "PackToMem made no progress in " + std::to_string(kMaxIdleCalls) + " calls");
    }
    return answer == MEMPACK_DONE;
  }

  // The flag is set before the call, so the destructor won't end the job a second time when the
  // caller throws over the result.
  int Done() {
    done_ = true;
    return api_.DoneMemPack(handle_);
  }

 private:
  const Plugin& plugin_;
  const PluginApi& api_;
  int handle_ = 0;
  bool done_ = false;
  int idle_calls_ = 0;
  std::uint64_t input_bytes_ = 0;
  char output_[kPieceSize];
};

// Offers one piece of input until the plugin has taken all of it.
bool OfferPiece(MemPackJob& job, char* piece, int length, PartFile& out) {
  // With 4096 bytes offered and 1000 taken, the next call offers the 3096 bytes from offset 1000.
  // An early MEMPACK_DONE returns true at once and leaves the rest unoffered.
  int offset = 0;
  while (offset < length) {
    int taken = 0;
    if (job.Call(piece + offset, length - offset, taken, out)) return true;
    offset += taken;
  }
  return false;
}

// Repeats the empty call because the plugin may hold more output than one buffer takes. A plugin
// that writes nothing and never says MEMPACK_DONE is stopped by the idle limit in Call.
void FinishOutput(MemPackJob& job, char* piece, PartFile& out) {
  int taken = 0;
  while (!job.Call(piece, 0, taken, out)) {
  }
}

}  // namespace

int RunMemPack(const Plugin& plugin, const std::filesystem::path& archive) {
  const std::filesystem::path archive_path = text::FullPath(archive);
  RequireNewArchivePath(plugin, archive_path);
  if (const auto input = system::StandardInputIdentity();
      input && input == system::IdentityOf(archive_path)) {
    // Packing it would replace the only copy of the data by its archive.
    throw HostError(kExitUsage, "can't pack standard input into " +
                                    text::Utf8FromPath(archive_path) + ": it is the same file");
  }
  system::UseBinaryStdin();
  PartFile out(archive_path);
  dialogs::KeepStandardInputForData();
  MemPackJob job(plugin, archive_path);
  char piece[kPieceSize];
  bool done = false;
  std::uint64_t input_bytes = 0;
  {
    progress::Operation operation(std::nullopt, text::Utf8FromPath(archive_path.filename()));
    while (!done) {
      const std::size_t length = std::fread(piece, 1, sizeof piece, stdin);
      // A signal ends a read that waits for a terminal or a pipe.
      if (interrupt::Requested()) interrupt::Stop(out.Discard());
      if (length == 0) break;
      input_bytes += length;
      done = OfferPiece(job, piece, static_cast<int>(length), out);
    }
    if (std::ferror(stdin)) throw HostError(kExitFailed, "can't read standard input");
    if (done) {
      throw HostError(kExitFailed, "PackToMem answered MEMPACK_DONE before the end of the input");
    }
    FinishOutput(job, piece, out);
    operation.Finish();
  }
  if (const int result = job.Done(); result != E_SUCCESS) {
    throw HostError(kExitFailed, "DoneMemPack answered " + DescribeResult(result));
  }
  if (interrupt::Requested()) interrupt::Stop(out.Discard());
  const std::uint64_t archive_bytes = out.Commit();
  std::printf("mempack %s: %llu bytes in, %llu bytes out: %s\n",
              text::Utf8FromPath(archive_path).c_str(),
              static_cast<unsigned long long>(input_bytes),
              static_cast<unsigned long long>(archive_bytes), DescribeResult(E_SUCCESS).c_str());
  return kExitOk;
}

}  // namespace wcxhost
