// A scratch folder per test, the module state saved and restored around it, progress
// reports collected, and the compression library of the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive_info.h"
#include "fake_control.h"
#include "pack_job.h"
#include "platform.h"
#include "progress.h"

using TBytes = std::vector<unsigned char>;

struct TProgressReport {
  std::string text;
  std::int32_t count;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path in the scratch folder.
  std::u16string Path(const std::string& name) const;
  // Points PluginDir at the real library beside the test program.
  void UseRealLibrary();
  // Points PluginDir at the fake library and answers its controls, reset to Store.
  TFakeControl& UseFakeLibrary();
  // Writes block_size into the configuration file in the scratch folder, the one the
  // settings read.
  void ConfigureBlockSize(const std::u16string& value);

  std::vector<TProgressReport>& Reports() { return reports_; }
  // The collecting callback, as an operation holds it.
  static TProgressSink Progress() { return TProgressSink{&EngineTest::CollectReport}; }
  // A packing job as PackFiles starts one: the configured block size, collected progress.
  static TPackJob Job() { return StartPackJob(Progress()); }

  std::u16string scratch_;  // ends in the path delimiter
  TArchiveInfo info_;       // the values an operation of the test read or wrote

 private:
  static int CollectReport(char* text, int count);
  static std::vector<TProgressReport> reports_;

  std::u16string saved_plugin_dir_;
  platform::Library fake_;
};

std::u16string TestProgramDir();
std::u16string FakeLibraryDir(const char16_t* folder);

void WriteBytes(const std::u16string& path, const TBytes& bytes);
TBytes ReadBytes(const std::u16string& path);
// The CRC-32 of a whole file, through CrcUpdate as packing and unpacking take it.
std::uint32_t FileCrc(const std::u16string& path);
TBytes TextBytes(const std::string& text);
TBytes IncompressibleBytes(std::size_t count, std::uint32_t seed);
TBytes RepetitiveBytes(std::size_t count);
// Text, then noise, then text again: blocks pack to different sizes, so their progress texts
// differ and a block written out of turn would show.
TBytes MixedBytes(std::size_t count);

// The block codec between whole files: all of `source` packed into a new block stream file
// `target`, and a block stream file unpacked into a new `target`. Each answers the CRC-32
// the codec computed.
std::uint32_t PackFileToStream(const std::u16string& source, const std::u16string& target,
                               const TPackJob& job);
std::uint32_t UnpackStreamToFile(const std::u16string& stream, const std::u16string& target,
                                 std::int32_t entry_size, const TProgressSink& progress,
                                 const std::u16string& reported_name);

// The lengths of a block stream's blocks, and the unpacked sizes the fake's headers hold.
std::vector<std::int32_t> BlockLengths(const TBytes& stream);
std::vector<std::uint32_t> FakeChunkSizes(const TBytes& stream);

// Runs `action` and answers the kind and message of the TFailure it raises.
template <typename TAction>
std::pair<int, std::string> FailureOf(TAction&& action);

#include "failure.h"

template <typename TAction>
std::pair<int, std::string> FailureOf(TAction&& action) {
  try {
    action();
  } catch (const TFailure& failure) {
    return {static_cast<int>(failure.Kind()), failure.what()};
  }
  return {-1, "no failure"};
}

inline int KindOf(TFailureKind kind) { return static_cast<int>(kind); }
