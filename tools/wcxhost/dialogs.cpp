/*
 * Shows a plugin's message and input boxes on stderr and reads the answers from standard input. A
 * box's flags become a list of buttons and the index of the default one, which is the answer
 * whenever there is no choice to make or nobody can be asked. KeepStandardInputForData has to run
 * before the plugin can open a box: each box looks at the flag it sets, and nothing clears it
 * again.
 */
#include "dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system.h"
#include "text.h"

namespace wcxhost::dialogs {
namespace {

// Windows message box flags and answers, as the record's MessageBox takes them.
constexpr int kButtonsMask = 0x0F;
constexpr int kDefaultButtonMask = 0xF00;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6,
              kIdNo = 7, kIdTryAgain = 10, kIdContinue = 11;

struct Button {
  int answer;
  const char* label;
};

std::vector<Button> ButtonsOf(int flags) {
  switch (flags & kButtonsMask) {
    case 1:
      return {{kIdOk, "ok"}, {kIdCancel, "cancel"}};
    case 2:
      return {{kIdAbort, "abort"}, {kIdRetry, "retry"}, {kIdIgnore, "ignore"}};
    case 3:
      return {{kIdYes, "yes"}, {kIdNo, "no"}, {kIdCancel, "cancel"}};
    case 4:
      return {{kIdYes, "yes"}, {kIdNo, "no"}};
    case 5:
      return {{kIdRetry, "retry"}, {kIdCancel, "cancel"}};
    case 6:
      return {{kIdCancel, "cancel"}, {kIdTryAgain, "try again"}, {kIdContinue, "continue"}};
    // Style 0 and unknown styles get a lone ok, so the list is never empty and index 0 always
    // names a button.
    default:
      return {{kIdOk, "ok"}};
  }
}

// The third hex digit of the flags is the default's index, counted from 0: 0x104 is yes/no with
// index 1, no. 0x304 gives index 3, past the two buttons, and falls back to the first, yes.
std::size_t DefaultIndex(int flags, std::size_t count) {
  const auto index = static_cast<std::size_t>((flags & kDefaultButtonMask) >> 8);
  return index < count ? index : 0;
}

bool g_stdin_is_data = false;

bool CanAsk() { return !g_stdin_is_data && system::StdinIsTerminal(); }

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Asks until the answer names a button (a prefix will do); an empty line or the end of
// input takes the default.
int Ask(const std::vector<Button>& buttons, std::size_t default_index) {
  for (;;) {
    std::string choices;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      choices += std::string(i ? "/" : "") + (i == default_index ? "[" : "") + buttons[i].label +
                 (i == default_index ? "]" : "");
    }
    std::fprintf(stderr, "%s? ", choices.c_str());
    std::fflush(stderr);
    const std::optional<std::string> line = system::ReadLine(false);
    if (!line || line->empty()) return buttons[default_index].answer;
    const std::string answer = text::LowerCase(*line);
    // The first match in button order wins: for cancel/try again/continue, "c" means cancel and
    // continue needs "co". An answer that matches nothing asks again.
    for (const Button& button : buttons) {
      if (std::string(button.label).rfind(answer, 0) == 0) return button.answer;
    }
  }
}

}  // namespace

void KeepStandardInputForData() { g_stdin_is_data = true; }

int DefaultAnswer(int flags) {
  const std::vector<Button> buttons = ButtonsOf(flags);
  return buttons[DefaultIndex(flags, buttons.size())].answer;
}

// Both callbacks run inside the plugin's frames, which no exception may cross: a box that
// can't be shown (only memory can run out here) answers cancel.
extern "C" int MessageBoxCallback(char* Message, char* Caption, int Flags) try {
  // Output printed so far goes out first, so that it stands before the message on a shared
  // terminal.
  std::fflush(stdout);
  const std::string caption = Text(Caption);
  std::fprintf(stderr, "wcxhost: message from the plugin%s%s: %s\n", caption.empty() ? "" : ", ",
               caption.c_str(), Text(Message).c_str());
  const std::vector<Button> buttons = ButtonsOf(Flags);
  const std::size_t default_index = DefaultIndex(Flags, buttons.size());
  if (buttons.size() < 2 || !CanAsk()) return buttons[default_index].answer;
  return Ask(buttons, default_index);
} catch (...) {
  return kIdCancel;
}

extern "C" BOOL InputBoxCallback(char* Caption, char* Prompt, BOOL MaskInput, char* Value,
                                 int ValueMaxLen) try {
  std::fflush(stdout);
  // Nothing is printed when no answer can be taken, and Value stays untouched, as it does when the
  // input ends.
  if (Value == nullptr || ValueMaxLen <= 0 || !CanAsk()) return 0;
  const std::string caption = Text(Caption);
  std::fprintf(stderr, "wcxhost: the plugin asks%s%s: %s ", caption.empty() ? "" : ", ",
               caption.c_str(), Text(Prompt).c_str());
  std::fflush(stderr);
  const std::optional<std::string> line = system::ReadLine(MaskInput != 0);
  if (!line) return 0;
  // One byte is kept for the closing zero: with a ValueMaxLen of 10, a longer line is cut to 9
  // bytes.
  const std::size_t length = std::min(line->size(), static_cast<std::size_t>(ValueMaxLen - 1));
  std::memcpy(Value, line->data(), length);
  Value[length] = '\0';
  return 1;
} catch (...) {
  return 0;  // cancelled
}

}  // namespace wcxhost::dialogs
