// The script's transfers against our own other end: send_file and
// receive_files by every method, ask and give to an answering OTTY.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "script/script.h"
#include "serial/serial.h"
#include "support/temp_dir.h"
#include "terminal/remote.h"
#include "transfer/batch.h"
#include "transfer/batch_link.h"

namespace otty {
namespace {

struct ScriptTransferTest : testing::Test {
  TempDir dir{"otty-script"};
  void SetUp() override {
    std::filesystem::create_directory("out");
    dir.write("out/a.bin", std::string(3000, 'a') + "\x18\x11" + std::string(200, '\0'));
    dir.write("out/b.bin", "second");
  }
  // Runs the script at end 0 against other at end 1; the script's result.
  // typed: the far end's reply to its prompts (the name XMODEM asks for).
  static ScriptResult run(const std::string& text, const std::function<void()>& other,
                          const char* typed = "") {
    ScriptResult r;
    LinkedPair pair;
    pair.end(1).console.type(typed);
    pair.run([&] { r = run_script_text(text, "t.lua"); }, other);
    return r;
  }
};

TEST_F(ScriptTransferTest, SendFileAndReceiveFilesByEveryMethodGiveTheCounts) {
  const struct {
    const char* name;
    TransferMethod method;
    const char* names;  // XMODEM takes one name
    int count;
    const char* arrives_as;
  } cases[] = {
      {"halyxlink", kHalyxlink, "{'out/a.bin', 'out/b.bin'}", 2, "a.bin"},
      {"X", kXmodem, "'out/a.bin'", 1, "a.bin"},
      {"modem7", kModem7, "'out/*.bin'", 2, "A.BIN"},
      {"y", kYmodem, "'out/a.bin out/b.bin'", 2, "a.bin"},
      {"ZMODEM", kZmodem, "{'out/a.bin', 'out/b.bin'}", 2, "a.bin"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(c.arrives_as);
    int received = -1;
    ScriptResult r = run(std::string("exit(otty.send_file(") + c.names + ", '" + c.name + "'))",
                         [&] { received = receive_files(c.method); }, "a.bin\n");
    EXPECT_EQ(r.end, ScriptResult::End::kExit) << c.name << " " << r.message;
    EXPECT_EQ(r.status, c.count) << c.name;
    EXPECT_EQ(received, c.count) << c.name;
    EXPECT_EQ(dir.read(c.arrives_as).substr(0, 3202), dir.read("out/a.bin")) << c.name;

    std::filesystem::remove(c.arrives_as);
    r = run(std::string("exit(otty.receive_files('") + c.name + "', 'a.bin'))",
            [&] { transmit_files(c.method, c.method == kXmodem ? "out/a.bin" : "out/*.bin"); });
    EXPECT_EQ(r.status, c.count) << c.name << " " << r.message;
    EXPECT_EQ(dir.read(c.arrives_as).substr(0, 3202), dir.read("out/a.bin")) << c.name;
  }
}

// The answering end shares the directory: what it sends by name replaces
// itself with its own copy; what it takes lands beside out/.
TEST_F(ScriptTransferTest, AskAndGiveAreAnsweredByARemoteOtty) {
  remote_enabled = true;
  const auto terminal_mode = [] {
    for (int waited = 0; waited < 300; ++waited) {
      if (com_getc(1) == 0x05) return answer_enquiry();
    }
  };
  dir.write("c.bin", "third");
  ScriptResult r = run("exit(otty.ask('c.bin'))", terminal_mode);
  EXPECT_EQ(r.status, 1) << r.message;
  EXPECT_EQ(dir.read("c.bin"), "third");

  r = run("exit(otty.give({'out/a.bin', 'out/b.bin'}))", terminal_mode);
  EXPECT_EQ(r.status, 2) << r.message;
  EXPECT_EQ(dir.read("b.bin"), "second");
}

}  // namespace
}  // namespace otty
