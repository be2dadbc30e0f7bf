// Remote control between two OTTYs.
//
// The asking side sends ENQ ENQ, a command byte ("T": send me these files,
// "R": receive files from me) and for T the names, then runs its half of a
// Halyxlink batch at once. The answering side, in terminal mode, answers
// every ENQ with its identification and, when remote control is enabled,
// takes the rest of the request and runs the other half by itself. Names
// asked for from the line must be files of the current directory.
#pragma once

#include <string>

namespace otty {

// Called by the terminal loop right after it took an ENQ from the line.
void answer_enquiry();

// The request bytes of the asking side.
void send_ask_request(const char* names);
void send_give_request();

}  // namespace otty
