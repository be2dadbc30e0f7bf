// Command mode's everyday keys, one file each: L (log), O (options),
// K (BREAK), S (status), N (connect) and U (upload text).
#pragma once

namespace otty {

void command_log();      // log_command.cpp
void command_options();  // options_command.cpp
void command_break();    // break_command.cpp
void command_status();   // status_command.cpp
void command_connect();  // connect_command.cpp
void command_upload();   // upload_command.cpp

}  // namespace otty
