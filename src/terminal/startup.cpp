/*
 * Takes the program from its parsed command line to the terminal loop and gives the exit status.
 * run_otty loads the configuration and then writes command-line values over the shared config, so
 * they win; run_terminal opens the port from that config, applies the options, shows the banner
 * and runs a start script before the loop. Both build_stamp_of forms serve the banner, and which
 * one is used is settled when the program is built.
 */
#include "terminal/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/config_file.h"
#include "config/directories.h"
#include "config/fatal.h"
#include "config/system_state.h"
#include "nodelist/compiler.h"
#include "platform/files.h"
#include "platform/port_env.h"
#include "serial/console_io.h"
#include "serial/serial.h"
#include "terminal/command_line.h"
#include "terminal/environment.h"
#include "terminal/options.h"
#include "terminal/script_key.h"
#include "terminal/terminal.h"

namespace otty {

namespace {

// The last two digits, so a year of 2025 gives "25".
std::string two_digits(int n) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// What a start without CONFIG.ORV runs at: today's adapters' usual speed.
constexpr int kSpeedWithoutConfig = 115200;

// A device path (not a network form) with nothing under it yet.
bool device_absent(const std::string& device) {
  if (device.find(':') != std::string::npos) return false;
  FileStatus status;
  // Only ENOENT counts as absent; a device that is there but cannot be examined is not waited for.
  return file_stat(device.c_str(), &status) == ENOENT;
}

std::string stamp(int year, int month, int day, int hour, int minute, int second) {
  return two_digits(month) + "/" + two_digits(day) + "/" + two_digits(year) + " at " +
         two_digits(hour) + ":" + two_digits(minute) + ":" + two_digits(second);
}

}  // namespace

std::string build_stamp_of(const char* date, const char* time) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (std::strncmp(date, kMonths + 3 * m, 3) == 0) month = m + 1;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The three letters of the month are skipped, and %d passes over the padding of a one-digit day:
  // "Mar  7 2025" and "09:05:01" give "03/07/25 at 09:05:01".
  std::sscanf(date + 3, "%d %d", &day, &year);
  std::sscanf(time, "%d:%d:%d", &hour, &minute, &second);
  return stamp(year, month, day, hour, minute, second);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
std::string build_stamp_of(int64_t epoch_seconds) {
  int64_t days = epoch_seconds / 86400;
  int64_t seconds = epoch_seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and second
  // -1, which become day -1 and second 86399, the last second of 1969.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Counts days from 1 March of year 0. With years that begin in March the leap day comes last,
  // and 400 years are always 146097 days.
  int64_t z = days + 719468;
  // Subtracting 146096 makes the division round down for negative z too, so doe stays within 0 to
  // 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The terms take out the leap days before dividing by 365. For 29 February 2000, z is 730484,
  // era 4, doe 146096 and yoe 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them, from March on, take 153 days. In the same
  // example doy is 365 and mp 11, which gives day 29 and month 2.
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year before, hence the 1: 399 + 1600 + 1 is 2000.
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  int s = static_cast<int>(seconds);
  return stamp(year, month, day, s / 3600, s / 60 % 60, s % 60);
}

std::string banner_first_line() {
#ifdef OTTY_SOURCE_DATE_EPOCH
  // A build time given from outside lets repeated builds of the same source show the same banner.
  std::string built = build_stamp_of(static_cast<int64_t>(OTTY_SOURCE_DATE_EPOCH));
#else
  std::string built = build_stamp_of(__DATE__, __TIME__);
#endif
  return "Orv TTY; Version 1.02, created on " + built + "\n";
}

int run_terminal(const TerminalStart& start) {
  std::string error;
  if (!com_open(config.com_port, &error)) {
    std::string device = port_line_name(config.com_port);
    // Waiting needs both the request for it and a device that is absent. A port that is there but
    // fails to open ends the program with status 1.
    if (!start.wait || !device_absent(device)) {
      con_printf("%s\n", error.c_str());
      change_dir(config.start_directory.c_str());
      return 1;
    }
    com_open_waiting(config.com_port, device);
  }
  com_set_baud(config.baud);
  // Said and gone on from: the terminal is of use at 8N1 and without a log.
  if (!apply_terminal_options(&error)) con_printf("%s\n", error.c_str());
  change_dir(config.start_directory.c_str());
  con_puts(banner_first_line().c_str());
  // The speed the port runs at: a refused one has been said and replaced.
  con_printf("\nOn line at %d baud, Boss!\n\n", com_current_baud());
  if (!start.note.empty()) con_printf("%s\n", start.note.c_str());
  // True only for a batch script, whose status becomes the program's. The port is closed here
  // because the terminal loop is not reached.
  if (int status = 0; run_start_script(&status)) {
    com_close();
    return status;
  }
  while (terminal_step()) {
  }
  return 0;
}

bool load_configuration(bool defaults_allowed) {
  std::string error;
  bool defaults = false;
  if (!load_config(&error)) {
    // Defaults stand in only for a missing file: one that is there but cannot be loaded is fatal
    // even when defaults are allowed.
    if (!defaults_allowed || !config_file_missing()) {
      const std::string& place = config_error_place();
      if (place.empty()) fatal_error("%s", error.c_str());
      fatal_error("%s\n%s", error.c_str(), place.c_str());
    }
    defaults = true;
  }
  if (!compile_node_list(config.nodelist_path.c_str(), &error)) fatal_error("%s", error.c_str());
  load_system_state();
  return defaults;
}

int run_otty(const CommandLine& command_line) {
  set_port_overrides({command_line.line, command_line.carrier, command_line.flow});
  set_home_option(command_line.home);
  if (std::string problem =
          environment_problem(!command_line.flow.empty(), !command_line.carrier.empty());
      !problem.empty()) {
    con_printf("%s\n", problem.c_str());
    return 1;
  }
  // Defaults are allowed only when the command line names a line to use.
  const bool defaults = load_configuration(!command_line.line.empty());
  TerminalStart start;
  start.wait = command_line.wait;
  if (!command_line.line.empty()) config.com_port = 0;
  if (defaults) {
    config.baud = kSpeedWithoutConfig;
    start.note = "No CONFIG.ORV in " + config.home_directory + ": running with defaults";
  }
  // Comes after the defaults, so a speed from the command line also replaces kSpeedWithoutConfig;
  // 0 leaves the speed as it is.
  if (command_line.baud > 0) config.baud = command_line.baud;
  // Replaces the options as a whole, and must come before run_terminal, which applies them to the
  // open port.
  terminal_options() = command_line.terminal;
  set_start_script(command_line.script, command_line.batch);
  return run_terminal(start);
}

}  // namespace otty
