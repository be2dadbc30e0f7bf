// A temporary home directory named by ORVIN, with the fake platform
// installed, for running the configuration step as start-up does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/config_file.h"
#include "config/system_state.h"
#include "nodelist/node_files.h"
#include "platform/fake_platform.h"
#include "terminal/startup.h"

namespace otty {

class HomeTest : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    start_ = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "otty-config-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    setenv("ORVIN", home_.c_str(), 1);
    reset_state();
  }

  void TearDown() override {
    reset_state();
    std::filesystem::current_path(start_);
    unsetenv("ORVIN");
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  static void reset_state() {
    netlist_file.close();
    nodelist_file.close();
    config = Config{};
    system_state = SystemState{};
    state_loaded = false;
  }

  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(home_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(home_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(home_ + "/" + name); }

  // Writes CONFIG.ORV and runs the configuration step; the start directory
  // is current again afterwards, as start-up leaves it.
  void load(std::string_view text) {
    write("CONFIG.ORV", text);
    load_config_here();
  }

  void load_config_here() {
    load_configuration();
    std::filesystem::current_path(start_);
  }

  // The message load_config gives for CONFIG.ORV text it refuses; empty
  // when it takes the text.
  std::string load_error(std::string_view text) {
    write("CONFIG.ORV", text);
    std::string error;
    EXPECT_FALSE(load_config(&error));
    std::filesystem::current_path(start_);
    return error;
  }

  FakePlatform fake;
  std::string home_;
  std::string start_;
};

}  // namespace otty
