#include "unique_file.h"

#include "failure.h"
#include "paths.h"
#include "platform.h"
#include "random_numbers.h"

namespace {

// Enough draws that only a folder that refuses new names, not bad luck, ends the search.
constexpr int kAttempts = 100;
// The part of a target's name a temporary name repeats: names stay within the limits of
// file systems however long the target's name is.
constexpr std::size_t kNamePartLength = 64;

std::u16string Digits(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

TNewFile CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix,
                          const std::u16string& suffix) {
  std::u16string path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path = folder + prefix + Digits(NextRandomNumber()) + suffix;
    TTempFile guard(path, TTempFile::Armed::No);
    if (auto file = platform::File::CreateNew(path)) {
      guard.Arm();  // ours from now on
      return TNewFile{std::move(guard), std::move(*file)};
    }
  }
  throw TFailure(TFailureKind::Create, "Cannot create a new file like \"" +
                                           platform::Utf16ToAnsi(path) +
                                           "\": every name is taken.");
}

std::u16string TempNamePart(const std::u16string& name) { return name.substr(0, kNamePartLength); }

TNewFile CreateFileBeside(const std::u16string& target) {
  return CreateUniqueFile(ExtractFilePath(target), TempNamePart(ExtractFileName(target)) + u".",
                          u".tmp");
}

void ReplaceTarget(TNewFile& written, const std::u16string& target) {
  written.file.Close();
  {
    // Whoever wrote the file closed it; its bytes reach the disk before its name does.
    platform::File finished(written.Path(), platform::Access::ReadWrite, platform::Share::None,
                            platform::Disposition::OpenExisting);
    finished.Flush();
    finished.Close();
  }
  platform::ReplaceFile(written.Path(), target);
  written.guard.Keep();
}
