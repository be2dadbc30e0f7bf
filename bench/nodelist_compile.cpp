// Compiling a raw node list of 100,000 nodes in 1,000 nets, against copying
// the same file with cp in the same run. Also shows that memory stays flat:
// the peak resident size grows no more for the big list than for a list a
// tenth of its size, since the compiler holds one record of each kind.
//
// Build and run: bench/nodelist_compile.sh [build directory]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nodelist/compiler.h"
#include "nodelist/node_files.h"
#include "platform/fake_platform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_raw_list(const char* name, int nets, int nodes_per_net) {
  std::ofstream raw(name, std::ios::binary);
  for (int net = 1; net <= nets; ++net) {
    raw << "HOST " << net << " 0 9600 Net_" << net << " 1-555-555-0100 Some_Where\r\n";
    for (int node = 1; node < nodes_per_net; ++node) {
      if (node % 25 == 1) raw << "HUB ";
      raw << node << " " << node % 7 << " 2400 Node_" << node << " 1-555-555-" << 1000 + node
          << " Some_Place_Name ; a comment\r\n";
    }
  }
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few runs: the machine is shared.
template <typename Run>
double best_of(int runs, Run run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, run());
  return best;
}

double compile_once(otty::FakePlatform& fake) {
  fs::remove(otty::kNetListName);
  fs::remove(otty::kNodeListName);
  fake.console.screen.clear();
  Clock::time_point start = Clock::now();
  std::string error;
  if (!otty::compile_node_list("NODELIST.BBS", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  double took = seconds_since(start);
  otty::netlist_file.close();
  otty::nodelist_file.close();
  return took;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "otty-bench-compile";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  otty::FakePlatform fake;

  write_raw_list("NODELIST.BBS", 100, 100);
  compile_once(fake);
  long small_peak = peak_kib();

  write_raw_list("NODELIST.BBS", 1000, 100);
  double cp = best_of(5, [] {
    Clock::time_point start = Clock::now();
    if (std::system("cp NODELIST.BBS COPY.BBS") != 0) std::perror("cp");
    return seconds_since(start);
  });
  double compile = best_of(5, [&fake] { return compile_once(fake); });
  long big_peak = peak_kib();

  std::printf("raw list: %ju bytes, 100000 nodes in 1000 nets\n",
              static_cast<uintmax_t>(fs::file_size("NODELIST.BBS")));
  std::printf("compiled: %ju + %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(otty::kNetListName)),
              static_cast<uintmax_t>(fs::file_size(otty::kNodeListName)));
  std::printf("cp:       %.4f s\ncompile:  %.4f s\nratio:    %.2f x cp (goal: under 10)\n", cp,
              compile, compile / cp);
  std::printf(
      "peak RSS: %ld KiB after 10,000 nodes, %ld KiB after 100,000 (flat: grows by %ld KiB)\n",
      small_peak, big_peak, big_peak - small_peak);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
