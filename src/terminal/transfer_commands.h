// Command mode's transfer commands: R and T run a batch with the current
// method; A and G ask a remote OTTY to send or to take files, then run our
// half of its Halyxlink batch.
#pragma once

namespace otty {

void command_receive();
void command_transmit();
void command_ask();
void command_give();

}  // namespace otty
