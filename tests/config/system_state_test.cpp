/*
 * Checks the 268-byte system state record, its CRC, the SYSTEM.ORV file that holds both, and what
 * the program leaves behind on exit. Expected records are put together by hand and compared with
 * packed ones, so a field at the wrong offset shows up. The file tests go through load, which sets
 * the address 5/4, and then look at the shared system_state; those that save make the home
 * directory current first.
 */
#include "config/system_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/crc.h"
#include "config/fatal.h"
#include "support/home_fixture.h"

namespace otty {
namespace {

// The record a fresh state holds for 5/4, written out by hand.
std::string initial_bytes_for_5_4() {
  std::string b(268, '\0');
  b[0] = 4;                                                             // version
  b[6] = 13;                                                            // leader net
  b[8] = 1;                                                             // leader node
  // Words are stored low byte first: 0x2B + 0x02 * 256 = 43 + 512 = 555.
  b[10] = 0x2B, b[11] = 0x02;                                           // 555
  b[12] = 0x2B, b[13] = 0x02;                                           // 555
  b[14] = 100;                                                          // 0100
  b[16] = 5;                                                            // net
  b[18] = 4;                                                            // node
  const char codes[] = "xx\0wx\0wx\0yx\0xy\0gx\0rx+Rx\0Xx\0Bx\0gx+xw";  // + its NUL
  // The length must be passed, since a string built from the bare pointer would end at the first
  // NUL. 36 bytes replace 36, so the record stays 268 long.
  b.replace(72, sizeof codes, std::string(codes, sizeof codes));
  return b;
}

// Appends the CRC low byte first, which makes a complete file 268 + 2 = 270 bytes.
std::string with_crc(std::string record) {
  uint16_t crc = crc_of(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  record += static_cast<char>(crc & 0xFF);
  record += static_cast<char>(crc >> 8);
  return record;
}

std::string packed(const SystemState& s) {
  SystemStateBytes bytes = pack_system_state(s);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SystemStateRecord, InitialRecordByteForByte) {
  SystemState s = initial_system_state(5, 4);
  EXPECT_EQ(packed(s), initial_bytes_for_5_4());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.letter_codes), 36),
            std::string("xx\0wx\0wx\0yx\0xy\0gx\0rx+Rx\0Xx\0Bx\0gx+xw\0", 36));
}

TEST(SystemStateRecord, PackAndUnpackAreInverse) {
  SystemStateBytes bytes{};
  // 7 is odd, so no value repeats within 256 consecutive bytes and a lost or misplaced byte stands
  // out.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  EXPECT_EQ(pack_system_state(unpack_system_state(bytes)), bytes);
  SystemState s = unpack_system_state(bytes);
  EXPECT_EQ(s.version, 0x0A03);  // 3, 10: little-endian
  // Bytes 62 and 63 are 437 % 256 = 181 and 444 % 256 = 188, which gives 188 * 256 + 181 = 48309.
  EXPECT_EQ(s.dial_blanking, (3 + 62 * 7) % 256 | ((3 + 63 * 7) % 256) << 8);
}

TEST(SystemStateRecord, CrcIsTheXmodemCrcOfTheRecord) {
  SystemStateBytes bytes = pack_system_state(initial_system_state(5, 4));
  uint16_t crc = 0;
  for (uint8_t b : bytes) crc = crc_update(crc, b);
  EXPECT_EQ(system_state_crc(bytes), crc_finish(crc));
  // An independent bitwise XMODEM CRC.
  uint16_t check = 0;
  for (uint8_t b : bytes) {
    check ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      check = static_cast<uint16_t>(check & 0x8000 ? (check << 1) ^ 0x1021 : check << 1);
  }
  EXPECT_EQ(system_state_crc(bytes), check);
}

class StateFileTest : public HomeTest {
 protected:
  // A valid file for 5/4 that differs from the fresh record.
  std::string custom_file() {
    SystemState s = initial_system_state(5, 4);
    s.leader_net = 77;
    s.dial_blanking = 1;
    return with_crc(packed(s));
  }
};

TEST_F(StateFileTest, AcceptsAnIntactFileForThisAddress) {
  write("SYSTEM.ORV", custom_file());
  load("NODE 5/4\n");
  EXPECT_EQ(system_state.leader_net, 77);
  EXPECT_EQ(system_state.dial_blanking, 1);
  EXPECT_TRUE(state_loaded);
}

TEST_F(StateFileTest, RefusesEveryDamagedOrForeignFile) {
  std::string good = custom_file();
  std::string flipped = good;
  // Byte 269 is the high half of the stored CRC, while byte 100 below lies inside the record,
  // among the letter codes.
  flipped[269] ^= 0x01;
  std::string body_flipped = good;
  body_flipped[100] ^= 0x10;
  // The CRC is computed after the change, so it matches and the version alone must cause the
  // refusal. The file for 5/3 is built the same way to test the address alone.
  std::string other_version = initial_bytes_for_5_4();
  other_version[0] = 3;
  SystemState other_address = initial_system_state(5, 3);
  other_address.leader_net = 77;
  struct Case {
    const char* why;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", good.substr(0, 100)},
      {"268 bytes", good.substr(0, 268)},
      {"269 bytes", good.substr(0, 269)},
      {"check value one bit off", flipped},
      {"record one bit off", body_flipped},
      {"other version", with_crc(other_version)},
      {"other address", with_crc(packed(other_address))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    write("SYSTEM.ORV", c.file);
    load("NODE 5/4\n");
    EXPECT_EQ(packed(system_state), initial_bytes_for_5_4());
    // True after a refusal too: the flag says that a state is in place, not that the file was
    // accepted.
    EXPECT_TRUE(state_loaded);
    EXPECT_EQ(read("SYSTEM.ORV"), c.file);  // nothing written on load
    // Without this the next case could pass on the state and the flag left by this one.
    reset_state();
  }
}

TEST_F(StateFileTest, WithoutAFileNoneIsCreated) {
  load("NODE 5/4\n");
  EXPECT_EQ(packed(system_state), initial_bytes_for_5_4());
  EXPECT_FALSE(exists("SYSTEM.ORV"));
}

TEST_F(StateFileTest, SaveWritesTheRecordAndItsCrc) {
  load("NODE 5/4\n");
  system_state.dial_blanking = 1;
  std::filesystem::current_path(home_);
  save_system_state();
  std::string expected = initial_bytes_for_5_4();
  // The low byte of dial_blanking; its high byte at 63 stays 0.
  expected[62] = 1;
  EXPECT_EQ(read("SYSTEM.ORV"), with_crc(expected));
  EXPECT_FALSE(exists("SYSTEM.$$$"));
}

TEST_F(StateFileTest, SaveReplacesALowerCaseFileInPlace) {
  write("system.orv", custom_file());
  load("NODE 5/4\n");
  std::filesystem::current_path(home_);
  system_state.leader_node = 9;
  save_system_state();
  // The save must reuse the existing name, not add a second file that differs only in case.
  EXPECT_FALSE(exists("SYSTEM.ORV") && exists("system.orv"));
  SystemState expected = unpack_system_state(pack_system_state(system_state));
  EXPECT_EQ(read("system.orv"), with_crc(packed(expected)));
}

TEST_F(StateFileTest, SaveBeforeLoadWritesNothing) {
  write("SYSTEM.ORV", "junk");
  std::filesystem::current_path(home_);
  // With no load before it, the save must leave even an unusable file as it was.
  save_system_state();
  EXPECT_EQ(read("SYSTEM.ORV"), "junk");
}

TEST_F(StateFileTest, FatalErrorAfterTheLoadWritesTheStateBack) {
  load("NODE 5/4\n");
  std::filesystem::current_path(home_);
  // The exit happens in a child process that inherits the current directory, so the file it writes
  // can be read here afterwards.
  EXPECT_EXIT(fatal_error("Late %s", "trouble"), testing::ExitedWithCode(1),
              testing::Eq("\nLate trouble\n"));
  EXPECT_EQ(read("SYSTEM.ORV"), with_crc(initial_bytes_for_5_4()));
}

// The exit routine's call trace, by TRACE value and exit status.
TEST(ExitTrace, FollowsTheTraceValue) {
  struct Case {
    uint16_t trace;
    int status;
    bool traced;
  };
  // At status 0 only the values with bit 0x80 set give a trace: 0x0180 does, but 0x0100 does not,
  // although it is larger than 128. With status 1, a value of 1 is enough.
  const Case cases[] = {{0, 1, false},  {1, 1, true},      {1, 0, false},
                        {128, 0, true}, {0x0180, 0, true}, {0x0100, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TRACE " << c.trace << " status " << c.status);
    config.exit_trace = c.trace;
    if (c.traced) {
      EXPECT_EXIT(program_exit(c.status), testing::ExitedWithCode(c.status),
                  testing::StartsWith("Call trace:\n"));
    } else {
      EXPECT_EXIT(program_exit(c.status), testing::ExitedWithCode(c.status), testing::Eq(""));
    }
  }
  // config is shared by the whole program, so later tests would otherwise inherit the last value.
  config.exit_trace = 0;
}

}  // namespace
}  // namespace otty
