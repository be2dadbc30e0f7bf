/*
 * Supplies the answers of a line that has no controls of its own: requests for what it does anyway
 * succeed, and others fail with a reason built from describe().
 */
#include "platform/line.h"

namespace otty {

namespace {

bool cannot(const Line& line, const char* what, std::string* why) {
  if (why != nullptr) *why = line.describe() + " cannot " + what;
  return false;
}

}  // namespace

bool Line::send_break(std::string* why) { return cannot(*this, "send a BREAK", why); }

bool Line::set_framing(const Framing& framing, std::string* why) {
  if (framing == Framing{}) return true;  // what every line speaks
  return cannot(*this, ("use " + framing_name(framing)).c_str(), why);
}

bool Line::set_flow(const std::string& flow, std::string* why) {
  // Success leaves *why untouched, so it has meaning only after a false.
  if (flow == "none") return true;
  return cannot(*this, ("use flow control " + flow).c_str(), why);
}

bool Line::set_signal(ModemSignal signal, bool /*on*/, std::string* why) {
  return cannot(*this, signal == kSignalRts ? "set RTS" : "set DTR", why);
}

}  // namespace otty
