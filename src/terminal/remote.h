// Remote control between two OTTYs, and the transfer commands of command
// mode that start batches.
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

// Command mode's R, T, A and G.
void command_receive();
void command_transmit();
void command_ask();
void command_give();

}  // namespace otty
