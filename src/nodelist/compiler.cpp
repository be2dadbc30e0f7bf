/*
 * Turns the raw node list, a text with one net or node per line, into two files of packed records
 * and opens them for lookups. compile_node_list compares file times and, if needed, calls compile,
 * which gives a Compiler the raw text and two temporary output files. Node records are written as
 * their lines are read, but a net record is held back until the next net starts or the text ends,
 * because its node count, host and gate are known only then. If opening the results fails, a note
 * is kept for take_node_list_note.
 */
#include "nodelist/compiler.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/ascii.h"
#include "base/format.h"
#include "base/numbers.h"
#include "config/directories.h"
#include "config/text_file.h"
#include "config/token.h"
#include "nodelist/node_files.h"
#include "serial/console_io.h"
#include "transfer/file_time.h"

namespace otty {

namespace {

constexpr const char* kNetTemporary = "NETLIST.$$$";
constexpr const char* kNodeTemporary = "NODELIST.$$$";
// A line of at most 198 characters plus its line end fits.
constexpr size_t kLineBuffer = 200;
constexpr const char* kFieldSeparators = " \t";

// Why there is no node list, until the first call says it.
std::string missing_note;

// The file type is tested first because fopen can succeed on a directory on some systems. The
// trial open then shows whether reading is permitted.
bool readable(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

int32_t modification_time(const std::string& path) {
  FileInfo info;
  find_file_info(path.c_str(), &info);
  return static_cast<int32_t>(info.file_time);
}

// Without a raw list the compiled files are used as they stand. Equal times count as up to date; a
// compile needs a strictly newer raw list or an unreadable compiled file.
bool needs_compile(const std::string& raw) {
  if (!readable(raw)) return false;
  std::string net = find_shared_file(kNetListName);
  std::string node = find_shared_file(kNodeListName);
  if (!readable(net) || !readable(node)) return true;
  int32_t raw_time = modification_time(raw);
  return raw_time > modification_time(net) || raw_time > modification_time(node);
}

// A sign is not a digit, so "-5" would be taken for a prefix word. An empty field is no number
// either, which is why node_line tests for the end of the line separately.
bool all_digits(const char* field) {
  if (*field == '\0') return false;
  for (; *field != '\0'; ++field) {
    if (*field < '0' || *field > '9') return false;
  }
  return true;
}

// Fields are split at blanks, so an underscore stands for a space within a name: "North_Hill" is
// stored as "North Hill". Phone numbers go through plain set_text and keep theirs.
template <size_t N>
void set_name_text(char (&field)[N], const char* text) {
  set_text(field, text);
  for (char& c : field) {
    if (c == '_') c = ' ';
  }
}

// Marks a prefix word sets for its line.
enum Mark : unsigned { kHostMark = 1, kGateMark = 2, kHubMark = 4, kNewNetMark = 8 };

struct PrefixRow {
  const char* word;
  unsigned marks;
};

// Words are compared whole, so GATE does not match IGATE. HOST sets two marks: it starts a net and
// makes its own node the host.
constexpr PrefixRow kPrefixes[] = {
    {"IGATE", kHostMark}, {"OGATE", kGateMark},    {"GATE", kGateMark},
    {"HUB", kHubMark},    {"REGION", kNewNetMark}, {"HOST", kNewNetMark | kHostMark},
};

class Compiler {
 public:
  Compiler(const char* raw_name, std::FILE* net_out, std::FILE* node_out)
      : raw_name_(raw_name), net_out_(net_out), node_out_(node_out) {}

  void run(TextFile* raw);
  bool net_written() const { return !net_write_failed_; }
  bool node_written() const { return !node_write_failed_; }

 private:
  void handle_line(char* line);
  void net_line();
  void node_line(char* first);
  void start_net(int16_t number);
  void append_net();
  void append_node();

  const char* raw_name_;
  std::FILE* net_out_;
  std::FILE* node_out_;
  // The net in progress. Until a net is started it is net 0, which gathers the nodes listed before
  // that.
  NetRecord net_{};
  // Not cleared between nodes of a net, so the hub set by a HUB line carries over to the nodes
  // after it until another HUB line or a new net.
  NodeRecord node_{};
  int nets_ = 0;
  int nodes_ = 0;
  // Bytes of node records so far, and so the offset at which the next record begins.
  int64_t node_bytes_ = 0;
  // Once set, a failure flag stays set: the run goes on to the end and finish_file then discards
  // the output.
  bool net_write_failed_ = false;
  bool node_write_failed_ = false;
};

void Compiler::append_net() {
  NetBytes bytes = pack_net(net_);
  if (std::fwrite(bytes.data(), 1, bytes.size(), net_out_) != bytes.size())
    net_write_failed_ = true;
}

void Compiler::append_node() {
  NodeBytes bytes = pack_node(node_);
  if (std::fwrite(bytes.data(), 1, bytes.size(), node_out_) != bytes.size())
    node_write_failed_ = true;
  node_bytes_ += static_cast<int64_t>(bytes.size());
}

// The finished net must be written before net_ is cleared. The new net's offset is taken before
// its first node is appended: after ten node records it is ten record lengths.
void Compiler::start_net(int16_t number) {
  append_net();
  net_ = NetRecord{};
  net_.net = number;
  net_.first_node_offset = static_cast<int32_t>(node_bytes_);
  ++nets_;
  node_ = NodeRecord{};
  con_printf("  Net %d \r", net_.net);
}

// A NET line adds no node. Null arguments make next_token go on through the line begun in
// handle_line, so the fields must be taken in the order they stand.
void Compiler::net_line() {
  start_net(read_wrapped_int16(next_token(nullptr, nullptr)));
  set_name_text(net_.name, next_token(nullptr, nullptr));
  set_name_text(net_.place, next_token(nullptr, nullptr));
}

// Gathers the marks of the prefix words before the first number; an unknown word is reported and
// skipped. A line beginning "HOST 125" starts net 125 and is itself stored as node 0, with
// host_node 0.
void Compiler::node_line(char* field) {
  unsigned marks = 0;
  for (; *field != '\0' && !all_digits(field); field = next_token(nullptr, nullptr)) {
    upper_case(field);
    const PrefixRow* row = nullptr;
    for (const PrefixRow& p : kPrefixes) {
      if (std::strcmp(p.word, field) == 0) row = &p;
    }
    if (row == nullptr) {
      con_printf("- Invalid node list prefix: %s\n", field);
    } else {
      marks |= row->marks;
    }
  }
  if (*field == '\0') return;  // no number: nothing to write

  int16_t number = read_wrapped_int16(field);
  // This must come before the other marks are applied, since start_net clears the records they
  // write to.
  if (marks & kNewNetMark) {
    start_net(number);
    number = 0;
  }
  if (marks & kHostMark) {
    net_.has_host = 1;
    net_.host_node = number;
  }
  if (marks & kGateMark) {
    net_.has_gate = 1;
    net_.gate_node = number;
  }
  if (marks & kHubMark) {
    node_.has_hub = 1;
    node_.hub_node = number;
  }
  node_.node = number;
  node_.extra_number = read_wrapped_int16(next_token(nullptr, nullptr));
  node_.baud = read_wrapped_int16(next_token(nullptr, nullptr));
  set_name_text(node_.name, next_token(nullptr, nullptr));
  set_text(node_.phone, next_token(nullptr, nullptr));
  set_name_text(node_.place, next_token(nullptr, nullptr));
  ++nodes_;
  // A zero rate only brings a warning; the node is still written and counted.
  if (node_.baud == 0) {
    con_printf("- Invalid baud rate for node ");
    if (net_.net != 0) {
      con_printf("%4d/%-4d\n", net_.net, number);
    } else {
      con_printf("%-4d\n", number);
    }
  }
  if (net_.net == 0) con_printf("  Node %-4d\r", number);
  append_node();
  ++net_.node_count;
  // The line that opens a net also names it. Copying after append_node is early enough, as the net
  // record is still held back.
  if (marks & kNewNetMark) {
    std::memcpy(net_.name, node_.name, sizeof net_.name);
    std::memcpy(net_.place, node_.place, sizeof net_.place);
  }
}

void Compiler::handle_line(char* line) {
  char* comment = std::strchr(line, ';');
  if (comment != nullptr) *comment = '\0';
  char* first = next_token(line, kFieldSeparators);
  if (*first == '\0') return;
  upper_case(first);
  if (std::strcmp(first, "NET") == 0) {
    net_line();
  } else {
    node_line(first);
  }
}

void Compiler::run(TextFile* raw) {
  char line[kLineBuffer];
  for (size_t n; (n = raw->read_line(line, sizeof line)) > 0;) {
    if (line[n - 1] != '\n') {
      con_printf("\n- A line is too long in %s\n", raw_name_);
      continue;
    }
    line[n - 1] = '\0';
    handle_line(line);
  }
  // No later net follows to write the last one. A list without nets still yields one record, for
  // net 0, which lookups of plain node numbers need.
  append_net();
  if (nets_ != 0) {
    con_printf("\r+ Compiled %d nodes in %d nets\n", nodes_, nets_);
  } else {
    con_printf("\r+ Compiled %d nodes\n", nodes_);
  }
}

std::FILE* create_temporary(const char* name) {
  std::remove(name);  // left by a compile that was killed
  // The x flag makes fopen fail if the name still exists, so a leftover that could not be removed
  // is not overwritten.
  std::FILE* file = std::fopen(name, "wbx");
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

// Closes the compiled file and puts it in place of the old one.
bool finish_file(std::FILE* file, bool written, const char* temporary, const char* final_name) {
  // Buffered data may reach the disk only at fclose, so its result counts as much as the earlier
  // writes. Closing comes first so that the stream is released on both paths.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary, find_shared_file(final_name).c_str()) != 0) {
    std::remove(temporary);
    return false;
  }
  return true;
}

// Each early return closes and removes the temporaries made so far; after the run, finish_file
// takes over both streams.
bool compile(const std::string& raw_path, const char* raw_name, std::string* error) {
  std::FILE* net_out = create_temporary(kNetTemporary);
  if (net_out == nullptr) {
    *error = "Cannot create network list";
    return false;
  }
  std::FILE* node_out = create_temporary(kNodeTemporary);
  if (node_out == nullptr) {
    std::fclose(net_out);
    std::remove(kNetTemporary);
    *error = "Cannot create node list";
    return false;
  }
  TextFile raw;
  if (!raw.open(raw_path)) {
    std::fclose(net_out);
    std::fclose(node_out);
    std::remove(kNetTemporary);
    std::remove(kNodeTemporary);
    *error = "Cannot read new node list";
    return false;
  }

  con_printf("+ Compiling the node list\n");
  Compiler compiler(raw_name, net_out, node_out);
  compiler.run(&raw);
  raw.close();

  // NODELIST.ORV goes last: a kill between the renames leaves it older than
  // the raw list, so the next start compiles again.
  if (!finish_file(net_out, compiler.net_written(), kNetTemporary, kNetListName)) {
    std::fclose(node_out);
    std::remove(kNodeTemporary);
    *error = "Cannot create network list";
    return false;
  }
  if (!finish_file(node_out, compiler.node_written(), kNodeTemporary, kNodeListName)) {
    *error = "Cannot create node list";
    return false;
  }
  return true;
}

}  // namespace

bool compile_node_list(const char* raw_name, std::string* error) {
  std::string raw_path = find_shared_file(raw_name);
  if (needs_compile(raw_path) && !compile(raw_path, raw_name, error)) return false;
  missing_note.clear();
  // Two separate statements, so the second file is opened even when the first fails.
  const bool net = netlist_file.open(kNetListName);
  const bool node = nodelist_file.open(kNodeListName);
  if (net && node) return true;
  // Only calling needs the list: the operator hears of it there, once.
  missing_note = net ? "Cannot read node list" : "Cannot read network list";
  if (!readable(raw_path)) {
    std::error_code ec;
    std::filesystem::path where = std::filesystem::absolute(raw_name, ec);
    missing_note += format_text(": calling by node needs the raw list at %s; put it there and "
                                "start OTTY again",
                                ec ? raw_name : where.lexically_normal().c_str());
  }
  missing_note += "\n";
  return true;
}

// The swap leaves missing_note empty, which makes the note appear once.
std::string take_node_list_note() {
  std::string note;
  note.swap(missing_note);
  return note;
}

}  // namespace otty
