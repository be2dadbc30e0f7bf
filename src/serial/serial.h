// The serial port driver: reads with time-outs, a line reader for modem
// replies, queued writes, speed, DTR and carrier, over platform().line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/framing.h"
#include "platform/line.h"

namespace otty {

// Opens COM1 (0) or COM2 (1), closing an open port first. False, with the
// reason in *error, when the device cannot be opened.
bool com_open(int port_index, std::string* error = nullptr);
void com_close();
// Any speed from 50 to 4,000,000 bit/s that the port takes. One it refuses
// runs the line at 1200 and says so: "Port refused N baud; running at 1200".
// False when refused. as_typed, when given, is the speed as the operator
// wrote it, for the message.
bool com_set_baud(int bits_per_second, const char* as_typed = nullptr);
// The speed the line really runs at, as the port reports it.
int com_current_baud();
// Next byte 0..255, or -1 at the time-out (tenths) or at once without carrier.
int com_getc(int timeout_tenths);
// For a reader that scans in place: the run of arrived bytes that lies in
// one piece (at least one, waiting as com_getc does; 0 where com_getc gives
// -1), left where it is until com_skip takes the first n of them. The run
// stays valid until the next com_* read.
size_t com_peek(const uint8_t** run, int timeout_tenths);
void com_skip(size_t n);
// Takes up to n bytes that have arrived, without waiting: com_getc(0) for a
// burst at once. Stops after the byte stop (when 0..255), so that what
// follows it stays for its reader. 0 when none is waiting.
size_t com_read_waiting(unsigned char* buffer, size_t n, int stop = -1);
// One line of 7-bit characters ending in CR (kept); buffer holds n + 1.
char* com_gets(char* buffer, int n, int timeout_tenths);
void com_putc(int byte);
void com_puts(const char* text);
// Queues what of text the line takes at once, never waiting for room; the
// rest is dropped. For answers to a far end that may not be reading.
void com_puts_now(const char* text);
// n bytes queued as com_putc would queue them, in one step.
void com_write(const uint8_t* bytes, size_t n);
// For a streaming sender: waits while the output queue is full, as long as
// it drains at all; false when it stayed full for 15 s (nothing is dropped
// from the middle of what was given).
bool com_write_stream(const uint8_t* bytes, size_t n);
// Bytes written that have not yet left (a streaming sender keeps this low,
// so that a request to go back is answered soon).
size_t com_output_pending();
void com_purge_output();
void com_drain_output();
void com_set_dtr(bool on);
int com_carrier();
// Whether com_carrier() reads a real carrier signal (not always-on).
bool com_carrier_has_signal();

// File transfers are binary: software flow control is off while they run.
void com_set_binary(bool binary);
// Turns binary on for its lifetime.
struct BinaryLine {
  BinaryLine() { com_set_binary(true); }
  ~BinaryLine() { com_set_binary(false); }
  BinaryLine(const BinaryLine&) = delete;
  BinaryLine& operator=(const BinaryLine&) = delete;
};

// What the line can do beyond bytes; each false, with *why for the operator,
// where the line cannot. A framing is kept for every later open.
bool com_send_break(std::string* why);
bool com_set_framing(const Framing& framing, std::string* why);
const Framing& com_framing();
bool com_set_signal(ModemSignal signal, bool on, std::string* why);
// "none", "rtscts" or "xonxoff", kept for every later open.
bool com_set_flow(const std::string& flow, std::string* why);
ModemLines com_modem_lines();
// "serial port /dev/ttyUSB0", "telnet://host:23" and the like.
std::string com_describe();
// Bytes received from and handed to the line since the program started.
uint64_t com_bytes_in();
uint64_t com_bytes_out();

// The device has vanished under us: its path and why. It is let go, so it
// can come back under its name.
bool com_lost(std::string* device, std::string* reason);
// A network connection the far end closed: "HOST:PORT"; empty otherwise.
std::string com_closed_by_far_end();
// Opens a lost line again with its speed, flow control and lock; false,
// with the reason in *why, while its device is not back or cannot be opened.
bool com_reopen(std::string* why = nullptr);
// The port counts as open while its device is not there yet: it is reported
// lost (as device) until com_reopen finds it, as a device that went does.
void com_open_waiting(int port_index, const std::string& device);
// True from com_open_waiting until the device is first opened.
bool com_waiting();

}  // namespace otty
