// Ctrl+C, SIGTERM and SIGHUP (on Windows Ctrl+C and Ctrl+Break) while wcxhost works. The first
// asks the plugin to stop: its next progress report is answered 0. Once the plugin's call has
// returned, whatever it did is thrown away: wcxhost removes what it made, says so on one line,
// and ends with 128 + the signal's number (130 for SIGINT), as shells and tar report it. A
// second signal ends the process at once.
#pragma once

#include <string>
#include <vector>

namespace wcxhost::interrupt {

// Catches the signals from here on.
void Install();

// Whether a signal came.
bool Requested();

// Ends the command because a signal came, through HostError with the interrupt's exit
// status, naming what the command removed ("the partial archive PATH").
[[noreturn]] void Stop(const std::vector<std::string>& removed);

// Stop(removed) when a signal came.
void StopIfRequested(const std::vector<std::string>& removed = {});

}  // namespace wcxhost::interrupt
