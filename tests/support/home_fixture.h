// A temporary home directory named by ORVIN, with the fake platform
// installed, for running the configuration step as start-up does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/config_file.h"
#include "config/system_state.h"
#include "nodelist/node_files.h"
#include "platform/fake_platform.h"
#include "support/temp_dir.h"
#include "terminal/startup.h"

namespace otty {

class HomeTest : public testing::Test {
 protected:
  void SetUp() override {
    start_ = std::filesystem::current_path().string();
    dir_.emplace("otty-config");
    std::filesystem::current_path(start_);  // start-up finds the home through ORVIN
    home_ = dir_->path();
    setenv("ORVIN", home_.c_str(), 1);
    reset_state();
  }

  void TearDown() override {
    reset_state();
    std::filesystem::current_path(start_);
    unsetenv("ORVIN");
    dir_.reset();
  }

  static void reset_state() {
    netlist_file.close();
    nodelist_file.close();
    config = Config{};
    system_state = SystemState{};
    state_loaded = false;
  }

  void write(const std::string& name, std::string_view bytes) const { dir_->write(name, bytes); }
  std::string read(const std::string& name) const { return dir_->read(name); }
  bool exists(const std::string& name) const { return dir_->exists(name); }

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
  std::optional<TempDir> dir_;
  std::string home_;
  std::string start_;
};

}  // namespace otty
