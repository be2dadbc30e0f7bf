#include "platform/device_list.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace otty {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs or proc file; empty when there is none.
std::string first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string link_name(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// An on-board UART slot with no port behind it reports type 0; the kernel
// makes four such ttyS nodes whether or not there is hardware.
bool is_real_port(const fs::path& tty) {
  std::error_code ec;
  if (!fs::exists(tty / "device", ec)) return false;
  std::string type = first_line(tty / "type");
  return type != "0";
}

// The driver of the device: newer kernels put the generic serial-base
// "port" and "ctrl" layers between the tty and the hardware's own driver.
std::string driver_of(const fs::path& tty) {
  std::error_code ec;
  fs::path at = fs::canonical(tty / "device", ec);
  for (int up = 0; !ec && up < 4 && at.has_relative_path(); ++up, at = at.parent_path()) {
    std::error_code link_ec;
    fs::path driver = fs::read_symlink(at / "driver", link_ec);
    if (link_ec || driver.string().find("/serial-base/") != std::string::npos) continue;
    return driver.filename().string();
  }
  return {};
}

// The USB device above the tty: the nearest directory holding idVendor.
void read_usb(const fs::path& tty, SerialDevice* device) {
  std::error_code ec;
  fs::path at = fs::canonical(tty / "device", ec);
  for (int up = 0; !ec && up < 6 && at.has_relative_path(); ++up, at = at.parent_path()) {
    if (!fs::exists(at / "idVendor", ec)) continue;
    device->usb_id = first_line(at / "idVendor") + ":" + first_line(at / "idProduct");
    device->product = first_line(at / "product");
    return;
  }
}

std::string by_id_name(const DeviceTree& tree, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(tree.dev) / "serial" / "by-id", ec)) {
    if (link_name(entry.path()) == name) return entry.path().filename().string();
  }
  return {};
}

std::string process_name(const DeviceTree& tree, const std::string& pid) {
  std::string name = first_line(fs::path(tree.proc) / pid / "comm");
  return (name.empty() ? "a program" : name) + " (pid " + pid + ")";
}

// The process holding a lock (flock, as serial tools take) on the device:
// /proc/locks names it for every user, by the inode's device and number.
std::string locker_of(const DeviceTree& tree, const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  char inode[64];
  std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  std::ifstream in(fs::path(tree.proc) / "locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) {
      if (word != "->") w.push_back(word);  // a waiter's line
    }
    if (w.size() > 5 && w[5] == inode) return process_name(tree, w[4]);
  }
  return {};
}

// Another program with the device open or locked, as far as this user may see.
std::string holder_of(const DeviceTree& tree, const std::string& path) {
  std::error_code ec;
  for (const fs::directory_entry& process : fs::directory_iterator(tree.proc, ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    std::error_code fd_ec;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd.path(), link_ec).string() == path) return process_name(tree, pid);
    }
  }
  return locker_of(tree, path);
}

}  // namespace

std::vector<SerialDevice> find_serial_devices(const DeviceTree& tree) {
  std::vector<SerialDevice> devices;
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(tree.sys) / "class" / "tty", ec)) {
    if (!is_real_port(entry.path())) continue;
    const std::string name = entry.path().filename().string();
    SerialDevice device;
    device.path = (fs::path(tree.dev) / name).string();
    device.by_id = by_id_name(tree, name);
    device.driver = driver_of(entry.path());
    read_usb(entry.path(), &device);
    device.holder = holder_of(tree, device.path);
    devices.push_back(device);
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return devices;
}

std::string list_devices(const DeviceTree& tree) {
  std::string text;
  for (const SerialDevice& d : find_serial_devices(tree)) {
    text += d.path;
    if (!d.by_id.empty()) text += "  " + (fs::path(tree.dev) / "serial/by-id" / d.by_id).string();
    if (!d.driver.empty()) text += "  " + d.driver;
    if (!d.usb_id.empty()) text += "  " + d.usb_id;
    if (!d.product.empty()) text += "  \"" + d.product + "\"";
    text += d.holder.empty() ? "  free" : "  in use by " + d.holder;
    text += "\n";
  }
  if (text.empty()) text = "No serial devices found under " + tree.sys + "/class/tty\n";
  return text;
}

}  // namespace otty
