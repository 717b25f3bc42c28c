// The one failure type of wcxhost: a message for the user and the exit status it ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace wcxhost {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,    // the plugin answered a failure, or the host could not finish
  kExitUsage = 2,     // bad command line or an argument the interface can't carry
  kExitNoPlugin = 3,  // the plugin can't be loaded or lacks an export the command needs
};

class HostError : public std::runtime_error {
 public:
  HostError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace wcxhost
