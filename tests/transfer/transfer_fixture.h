// Fixtures of the transfer tests: a scratch directory made current for the
// test, and the fake platform with helpers for scripted peers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/fake_platform.h"

namespace otty {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    std::random_device random;
    for (;;) {
      dir_ = fs::temp_directory_path() / ("otty-transfer-" + std::to_string(random()));
      if (fs::create_directory(dir_)) break;
    }
    fs::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir() const { return dir_.string(); }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) { return std::filesystem::exists(name); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace otty
