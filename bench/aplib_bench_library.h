// The unpacking entry points of a build of the codec: the one aplib-bench links, or another
// one loaded from a file to be measured beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

struct Depackers {
  uint32_t (*safe)(const void* source, uint32_t source_length, void* destination,
                   uint32_t destination_length);
  uint32_t (*raw)(const void* source, uint32_t source_length, void* destination,
                  uint32_t destination_length);
};

// The build aplib-bench is linked with.
Depackers LinkedDepackers();

// Another build, loaded with its own symbols first, so that its entry points call its own
// code. It stays loaded as long as the object lives.
class OtherLibrary {
 public:
  // Empty `problem()` when the library loaded and has both entry points.
  explicit OtherLibrary(const std::string& path);
  ~OtherLibrary();
  OtherLibrary(const OtherLibrary&) = delete;
  OtherLibrary& operator=(const OtherLibrary&) = delete;

  const std::string& problem() const { return problem_; }
  const Depackers& depackers() const { return depackers_; }

 private:
  void* handle_ = nullptr;
  Depackers depackers_{};
  std::string problem_;
};

}  // namespace bench
