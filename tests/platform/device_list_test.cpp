/*
 * Runs list_devices against a made-up machine. SetUp builds dev, sys and proc trees in a temporary
 * directory from plain files, directories and symbolic links, and a DeviceTree hands their roots
 * to the code under test. The expected text is compared whole, so order, spacing and the ports
 * left out count as much as the ports listed.
 */
#include "platform/device_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"

namespace otty {
namespace {

namespace fs = std::filesystem;

// A machine with a USB adapter, a USB modem held by another program, one
// real on-board UART, one empty UART slot and a virtual console.
class DeviceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dev = dir_.at("dev");
    tree_.sys = dir_.at("sys");
    tree_.proc = dir_.at("proc");
    const std::string usb = "sys/devices/usb1/1-1";
    tty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0", "ftdi_sio");
    // These files sit two directories above the device ttyUSB0 links to, so the USB ids are found
    // only by walking up from it.
    dir_.write(usb + "/idVendor", "0403\n");
    dir_.write(usb + "/idProduct", "6001\n");
    dir_.write(usb + "/product", "FT232R USB UART\n");
    tty("ttyACM0", "sys/devices/usb1/1-2/1-2:1.0", "cdc_acm");
    // Newer kernels put a generic serial-base layer under the UART's driver.
    fs::create_directories(dir_.at("sys/devices/pnp0/00:00"));
    fs::create_symlink("../../../bus/pnp/drivers/serial", dir_.at("sys/devices/pnp0/00:00/driver"));
    // The nearest driver link ends in port, but the expected list says serial, which only the link
    // on the parent directory gives.
    tty("ttyS0", "sys/devices/pnp0/00:00/00:00:0.0", "serial-base/drivers/port", "4");
    // Type 0 keeps ttyS1 out of the list, while ttyS0 with type 4 stays in.
    tty("ttyS1", "sys/devices/platform/serial8250", "serial8250", "0");
    fs::create_directories(dir_.at("sys/class/tty/tty1"));
    fs::create_directories(dir_.at("dev/serial/by-id"));
    fs::create_symlink("../../ttyUSB0", dir_.at("dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    fs::create_directories(dir_.at("proc/4242/fd"));
    dir_.write("proc/4242/comm", "picocom\n");
    fs::create_symlink(tree_.dev + "/ttyACM0", dir_.at("proc/4242/fd/5"));
    fs::create_directories(dir_.at("proc/self/fd"));
    // Another user's program has locked ttyS0: only /proc/locks shows it.
    dir_.write("dev/ttyS0", "");
    struct stat s {};
    ::stat(dir_.at("dev/ttyS0").c_str(), &s);
    char inode[64];
    // /proc/locks names a file by its device numbers in hex and its inode in decimal, so the lines
    // must carry the real numbers of the file just written.
    std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", major(s.st_dev), minor(s.st_dev),
                  static_cast<unsigned long long>(s.st_ino));
    // Process 77 locks some other file, and the arrow marks 1000 as only waiting for the lock, so
    // 999 is the one holder to report.
    dir_.write("proc/locks", std::string("1: POSIX  ADVISORY  WRITE 77 00:19:4 0 EOF\n") +
                                 "2: FLOCK  ADVISORY  WRITE 999 " + inode + " 0 EOF\n" +
                                 "2: -> FLOCK  ADVISORY  WRITE 1000 " + inode + " 0 EOF\n");
    fs::create_directories(dir_.at("proc/999"));
    dir_.write("proc/999/comm", "tio\n");
  }

  // sys/class/tty/NAME pointing at its device, with the device's driver.
  void tty(const std::string& name, const std::string& device, const std::string& driver,
           const std::string& type = "") {
    const std::string cls = "sys/class/tty/" + name;
    fs::create_directories(dir_.at(cls));
    fs::create_directories(dir_.at(device));
    fs::create_symlink(dir_.at(device), dir_.at(cls + "/device"));
    std::error_code exists;
    fs::create_symlink("../../../bus/drivers/" + driver, dir_.at(device + "/driver"), exists);
    if (!type.empty()) dir_.write(cls + "/type", type + "\n");
  }

  TempDir dir_;
  DeviceTree tree_;
};

TEST_F(DeviceTreeTest, ListsRealPortsWithNamesDriversUsbIdsAndHolders) {
  const std::string dev = tree_.dev;
  EXPECT_EQ(list_devices(tree_),
            dev + "/ttyACM0  cdc_acm  in use by picocom (pid 4242)\n" +
            dev + "/ttyS0  serial  in use by tio (pid 999)\n" +
            dev + "/ttyUSB0  " + dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0  ftdi_sio"
                  "  0403:6001  \"FT232R USB UART\"  free\n");
}

TEST_F(DeviceTreeTest, SaysSoWhenThereAreNone) {
  fs::remove_all(dir_.at("sys/class/tty"));
  EXPECT_EQ(list_devices(tree_), "No serial devices found under " + tree_.sys + "/class/tty\n");
}

}  // namespace
}  // namespace otty
