#include "mempack.h"

#include <new>
#include <string>

#include "failure.h"
#include "pack_job.h"
#include "platform.h"
#include "state.h"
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

void RemoveJobFiles() {
  MemPack.han = platform::File();  // closed without a word: the job has failed or ended
  for (const std::u16string* path : {&MemPack.fntmp, &MemPack.fnpack}) {
    if (path->empty()) continue;
    platform::ClearReadOnly(*path);
    platform::DeleteFile(*path);
  }
}

// The archive is written to a new file of its own in TempDir, never under the host's target
// name: the host may be writing its target there.
void FinishInput() {
  MemPack.state = TMemPackState::writting;
  MemPack.han.Close();
  const std::u16string target_name = ExtractFileName(MemPack.FN);
  if (target_name.empty())
    throw TFailure(TFailureKind::Create,
                   "The archive \"" + platform::Utf16ToAnsi(MemPack.FN) + "\" has no file name.");
  TNewFile packed = WriteNewArchive(MemPack.fntmp, TempPath(target_name),
                                    MemPackEntryName(MemPack.FN), StartPackJob(DefaultProgress()));
  MemPack.fnpack = packed.Path();
  packed.guard.Keep();  // the job's own clean-up removes it from here on
  platform::DeleteFile(MemPack.fntmp);
  MemPack.fntmp.clear();  // a name of ours no more: never removed again
  MemPack.han = platform::File(MemPack.fnpack, platform::Access::Read, platform::Share::None,
                               platform::Disposition::OpenExisting);
}

TMemPackResult HandOutArchive(char* buf_out, std::int32_t out_len, std::int32_t* written) {
  const std::size_t room = out_len > 0 ? static_cast<std::size_t>(out_len) : 0;
  const std::size_t got = room > 0 ? MemPack.han.Read(buf_out, room) : 0;
  if (written != nullptr) *written = static_cast<std::int32_t>(got);
  if (got == 0) {
    MemPack.state = TMemPackState::done;
    MemPack.han.Close();
    platform::DeleteFile(MemPack.fnpack);
    MemPack.fnpack.clear();
  }
  return TMemPackResult::Ok;
}

TMemPackResult Step(const char* buf_in, std::int32_t in_len, std::int32_t* taken, char* buf_out,
                    std::int32_t out_len, std::int32_t* written) {
  if (MemPack.state == TMemPackState::done) return TMemPackResult::Done;
  if (in_len > 0) {
    // Input after the end of input is acknowledged but can't reach the finished archive.
    if (MemPack.state == TMemPackState::reading)
      MemPack.han.Write(buf_in, static_cast<std::size_t>(in_len));
    if (taken != nullptr) *taken = in_len;
    if (written != nullptr) *written = 0;
    return TMemPackResult::Ok;
  }
  if (MemPack.state == TMemPackState::reading) FinishInput();
  return HandOutArchive(buf_out, out_len, written);
}

// A failed job is closed and cleaned up at once; its failure is answered again by every
// later call until the next job starts.
[[noreturn]] void FailJob(const TFailure& failure) {
  MemPack.failure = failure;
  RemoveJobFiles();
  throw failure;
}

}  // namespace

std::u16string MemPackEntryName(const std::u16string& target_name) {
  const std::size_t at = ExtensionStart(target_name);
  const std::u16string stem = at == std::u16string::npos ? target_name : target_name.substr(0, at);
  return ChangeExtension(stem, u".tar");
}

void StartMemPack(const char* file_name) {
  DoneMemPack();  // an unfinished earlier job goes away with its files
  MemPack.failure.reset();
  MemPack.FN = platform::AnsiToUtf16(file_name != nullptr ? file_name : "");
  MemPack.fnpack.clear();
  MemPack.fntmp.clear();
  MemPack.state = TMemPackState::reading;
  try {
    TNewFile input = CreateUniqueFile(UsableTempDir(), u"apl$", u".$$$");
    MemPack.fntmp = input.Path();
    MemPack.han = std::move(input.file);
    input.guard.Keep();  // the job's own clean-up removes it from here on
  } catch (const TFailure& failure) {
    // The host always gets its handle; the failure is answered by the job's next call.
    MemPack.failure = failure;
    RemoveJobFiles();
  }
}

TMemPackResult PackToMem(const char* buf_in, std::int32_t in_len, std::int32_t* taken,
                         char* buf_out, std::int32_t out_len, std::int32_t* written) {
  if (MemPack.failure) throw *MemPack.failure;
  try {
    return Step(buf_in, in_len, taken, buf_out, out_len, written);
  } catch (const TFailure& failure) {
    FailJob(failure);
  } catch (const std::bad_alloc&) {
    FailJob(TFailure(TFailureKind::Memory, "Out of memory"));
  }
}

void DoneMemPack() {
  if (MemPack.state != TMemPackState::done || MemPack.failure) RemoveJobFiles();
  MemPack.state = TMemPackState::done;
}
