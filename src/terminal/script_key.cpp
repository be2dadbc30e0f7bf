// Command mode's X and the start-up script.
#include "terminal/script_key.h"

#include "serial/console_io.h"

namespace otty {

namespace {

// Null until set_script_runner is called; run answers that case with a message and
// kNoRunnerStatus.
ScriptRunner script_runner = nullptr;
std::string start_script;
bool start_batch = false;
constexpr int kNoRunnerStatus = 2;

int run(const std::string& path) {
  if (script_runner == nullptr) {
    con_puts("Scripts are not built into this program\n");
    return kNoRunnerStatus;
  }
  return script_runner(path);
}

}  // namespace

void set_script_runner(ScriptRunner runner) { script_runner = runner; }

void command_script() {
  con_puts("Script? ");
  std::string path;
  if (!con_read_line(&path) || path.empty()) return;
  run(path);
}

void set_start_script(const std::string& path, bool batch) {
  start_script = path;
  start_batch = batch;
}

bool run_start_script(int* status) {
  // An empty path stands for no start script, and *status is then left alone. After a script
  // without batch the result is false as well, though *status has been set.
  if (start_script.empty()) return false;
  *status = run(start_script);
  return start_batch;
}

}  // namespace otty
