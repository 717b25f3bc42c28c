#include "mempack.h"

#include <memory>
#include <new>
#include <string>

#include "failure.h"
#include "pack_job.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "temp_folder.h"
#include "unique_file.h"
#include "writer.h"

namespace {

// Where the extension of `name` begins: its last ".", unless a path separator follows it
// or it is the first character. npos when there is none.
std::size_t ExtensionStart(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return std::u16string::npos;
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (platform::IsPathSeparator(name[i])) return std::u16string::npos;
  return dot;
}

std::u16string ChangeExtension(const std::u16string& name, const std::u16string& extension) {
  const std::size_t at = ExtensionStart(name);
  return (at == std::u16string::npos ? name : name.substr(0, at)) + extension;
}

// The archive is written to a new file of its own in TempDir, never under the host's target
// name: the host may be writing its target there.
void FinishInput(TMemJob& job) {
  job.state = TMemPackState::handing_out;
  job.file.Close();
  const std::u16string target_name = ExtractFileName(job.target);
  if (target_name.empty())
    throw TFailure(TFailureKind::Create,
                   "The archive \"" + platform::Utf16ToAnsi(job.target) + "\" has no file name.");
  TNewFile packed = WriteNewArchive(job.input->Path(), TempPath(target_name),
                                    MemPackEntryName(job.target), StartPackJob(job.progress));
  job.archive = std::move(packed.guard);
  job.input.reset();
  job.file = platform::File(job.archive->Path(), platform::Access::Read, platform::Share::None,
                            platform::Disposition::OpenExisting);
}

TMemPackResult HandOutArchive(TMemJob& job, char* buf_out, std::int32_t out_len,
                              std::int32_t* written) {
  const std::size_t room = out_len > 0 ? static_cast<std::size_t>(out_len) : 0;
  const std::size_t got = room > 0 ? job.file.Read(buf_out, room) : 0;
  if (written != nullptr) *written = static_cast<std::int32_t>(got);
  if (got == 0) {
    job.state = TMemPackState::done;
    job.file.Close();
    job.archive.reset();
  }
  return TMemPackResult::Ok;
}

TMemPackResult Step(TMemJob& job, const char* buf_in, std::int32_t in_len, std::int32_t* taken,
                    char* buf_out, std::int32_t out_len, std::int32_t* written) {
  if (job.state == TMemPackState::done) return TMemPackResult::Done;
  if (in_len > 0) {
    // Input after the end of input is acknowledged but can't reach the finished archive.
    if (job.state == TMemPackState::receiving_input)
      job.file.Write(buf_in, static_cast<std::size_t>(in_len));
    if (taken != nullptr) *taken = in_len;
    if (written != nullptr) *written = 0;
    return TMemPackResult::Ok;
  }
  if (job.state == TMemPackState::receiving_input) FinishInput(job);
  return HandOutArchive(job, buf_out, out_len, written);
}

// A failed job is closed and cleaned up at once; its failure is answered again by every
// later call until the host ends it.
[[noreturn]] void FailJob(TMemJob& job, const TFailure& failure) {
  job.failure = failure;
  job.file = platform::File();  // closed without a word: the job has failed
  job.input.reset();
  job.archive.reset();
  throw failure;
}

void OpenInput(TMemJob& job) {
  TNewFile input = CreateUniqueFile(UsableTempDir(), u"apl$", u".$$$");
  job.file = std::move(input.file);
  job.input = std::move(input.guard);
}

}  // namespace

std::u16string MemPackEntryName(const std::u16string& target_name) {
  const std::size_t at = ExtensionStart(target_name);
  const std::u16string stem = at == std::u16string::npos ? target_name : target_name.substr(0, at);
  return ChangeExtension(stem, u".tar");
}

std::unique_ptr<TMemJob> StartMemPack(const char* file_name) {
  auto job = std::make_unique<TMemJob>();
  job->target = platform::AnsiToUtf16(file_name != nullptr ? file_name : "");
  job->progress = DefaultProgress();
  try {
    OpenInput(*job);
  } catch (const TFailure& failure) {
    // The host always gets its handle; the failure is answered by the job's calls.
    job->failure = failure;
  } catch (const std::bad_alloc&) {
    job->failure = TFailure(TFailureKind::Memory, "Out of memory");
  }
  return job;
}

TMemPackResult PackToMem(TMemJob& job, const char* buf_in, std::int32_t in_len, std::int32_t* taken,
                         char* buf_out, std::int32_t out_len, std::int32_t* written) {
  if (job.failure) throw *job.failure;
  try {
    return Step(job, buf_in, in_len, taken, buf_out, out_len, written);
  } catch (const TFailure& failure) {
    FailJob(job, failure);
  } catch (const std::bad_alloc&) {
    FailJob(job, TFailure(TFailureKind::Memory, "Out of memory"));
  }
}
