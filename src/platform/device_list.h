// The serial devices of this machine, for otty --list, found the way udev
// lays them out: /sys/class/tty/NAME with a device behind it, its driver,
// the USB device above it, and the names under /dev/serial/by-id. Nothing
// is opened (an open raises DTR, which resets many boards): who holds a
// device is read from /proc: the descriptors of this user's processes, and
// the flock locks of everyone's (serial tools lock what they open).
#pragma once

#include <string>
#include <vector>

namespace otty {

// Where the tree is read from; a test gives a fake one.
struct DeviceTree {
  std::string dev = "/dev";
  std::string sys = "/sys";
  std::string proc = "/proc";
};

struct SerialDevice {
  std::string path;       // dev/NAME
  std::string by_id;      // its name under dev/serial/by-id, if any
  std::string driver;     // ftdi_sio, cdc_acm, serial8250 ...
  std::string usb_id;     // vendor:product, for a USB device
  std::string product;    // the USB device's product string
  std::string holder;     // "picocom (pid 1234)" when another program has it open
};

std::vector<SerialDevice> find_serial_devices(const DeviceTree& tree);
// One device a line; a line saying there are none when there are none.
std::string list_devices(const DeviceTree& tree);

}  // namespace otty
