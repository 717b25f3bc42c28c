#include "interrupt.h"

#include <atomic>
#include <string>

#include "host_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace wcxhost::interrupt {
namespace {

// The number of the signal that came first, 0 until one does. Set in a signal handler (on
// Windows in the thread the system starts for it), so it must be lock-free.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32

// The C run-time's numbers for the two console events.
constexpr int kSigInt = 2;
constexpr int kSigBreak = 21;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  if (event == CTRL_C_EVENT) signal = kSigInt;
  if (event == CTRL_BREAK_EVENT) signal = kSigBreak;
  if (signal == 0) return FALSE;  // closing the console or logging off: the system's way
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, signal)) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
  }
  return TRUE;
}

std::string SignalName(int signal) { return signal == kSigBreak ? "Ctrl+Break" : "Ctrl+C"; }

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  // A second signal takes the default action: the process ends at once.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int caught : kSignals) sigaction(caught, &fallback, nullptr);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

#endif

}  // namespace

void Install() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  // No SA_RESTART: a read of standard input that waits for a terminal returns at once.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int caught : kSignals) sigaddset(&action.sa_mask, caught);
  for (int caught : kSignals) {
    // A signal the shell told us to ignore (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (sigaction(caught, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(caught, &action, nullptr);
  }
#endif
}

bool Requested() { return g_signal.load() != 0; }

void Stop(const std::vector<std::string>& removed) {
  const int signal = g_signal.load();
  std::string message = "interrupted by " + SignalName(signal) + ": ";
  if (removed.empty()) {
    message += "nothing was left to remove";
  } else {
    message += "removed ";
    for (std::size_t i = 0; i < removed.size(); ++i) {
      message += (i == 0 ? "" : ", ") + removed[i];
    }
  }
  throw HostError(static_cast<ExitStatus>(128 + signal), message);
}

void StopIfRequested(const std::vector<std::string>& removed) {
  if (Requested()) Stop(removed);
}

}  // namespace wcxhost::interrupt
