// The dialogs a Linux plugin may open through Double Commander's extension record, on a
// terminal: a message box prints its text and asks only when it offers a choice; an input
// box asks for a line. Without a terminal (or while standard input carries data) a message
// box takes its default button and an input box answers "cancelled".
#pragma once

#include "wcx_host_interface.h"

namespace wcxhost::dialogs {

// Standard input is the data of the command (mempack): never read answers from it.
void KeepStandardInputForData();

extern "C" int MessageBoxCallback(char* Text, char* Caption, int Flags);
extern "C" BOOL InputBoxCallback(char* Caption, char* Prompt, BOOL MaskInput, char* Value,
                                 int ValueMaxLen);

// The answer a message box of these flags gives without asking: its default button.
int DefaultAnswer(int flags);

}  // namespace wcxhost::dialogs
