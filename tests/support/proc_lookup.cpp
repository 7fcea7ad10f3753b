#include "proc_lookup.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A TCP socket in this state listens.
constexpr unsigned Listening = 0x0A;

// One row of a socket table such as /proc/net/udp.
struct TTableRow {
  std::uint16_t Port = 0;
  unsigned State = 0;
  unsigned Uid = 0;
  ino_t Inode = 0;
};

unsigned HexNumber(const std::string& Text) {
  unsigned value = 0;
  std::from_chars(Text.data(), Text.data() + Text.size(), value, 16);
  return value;
}

// The rows of a socket table in the kernel's text form: "sl local_address rem_address st ... uid
// timeout inode ...", the local address as hex "address:port". Empty when it cannot be read.
std::vector<TTableRow> ReadTable(const std::string& Path) {
  std::ifstream table(Path);
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<TTableRow> rows;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, timeout;
    TTableRow row;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> row.Uid >> timeout >> inode))
      continue;
    row.Port = static_cast<std::uint16_t>(HexNumber(local.substr(local.rfind(':') + 1)));
    row.State = HexNumber(state);
    row.Inode = static_cast<ino_t>(inode);
    rows.push_back(row);
  }
  return rows;
}

// The rows of the IPv4 and the IPv6 table of Transport, as the process whose /proc folder is
// ProcFolder sees them.
std::vector<TTableRow> ReadTables(const std::string& ProcFolder, TTransport Transport) {
  const std::string name = Transport == TTransport::Udp ? "udp" : "tcp";
  std::vector<TTableRow> rows = ReadTable(ProcFolder + "/net/" + name);
  const std::vector<TTableRow> rows6 = ReadTable(ProcFolder + "/net/" + name + "6");
  rows.insert(rows.end(), rows6.begin(), rows6.end());
  return rows;
}

// The inodes of the sockets that process Pid holds: its descriptors that link to "socket:[inode]".
std::set<ino_t> SocketInodes(pid_t Pid) {
  std::set<ino_t> inodes;
  std::error_code error;
  // The process may open and close descriptors meanwhile: one that goes is simply not there.
  for (fs::directory_iterator entry("/proc/" + std::to_string(Pid) + "/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code linkError;
    const std::string target = fs::read_symlink(entry->path(), linkError).string();
    if (linkError || target.rfind("socket:[", 0) != 0) continue;
    unsigned long inode = 0;
    std::from_chars(target.data() + 8, target.data() + target.size(), inode);
    inodes.insert(static_cast<ino_t>(inode));
  }
  return inodes;
}

// The fields of process Pid's stat file after its name, which ends with the last ')': "state ppid
// ...". Empty when it cannot be read.
std::istringstream StatFields(pid_t Pid) {
  std::ifstream file("/proc/" + std::to_string(Pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t nameEnd = stat.rfind(')');
  return std::istringstream(nameEnd == std::string::npos ? "" : stat.substr(nameEnd + 1));
}

// "R", "S", "Z" and the like; empty when the process is gone.
std::string StateOf(pid_t Pid) {
  std::string state;
  StatFields(Pid) >> state;
  return state;
}

// The parent of process Pid, 0 when it cannot be read.
pid_t ParentOf(pid_t Pid) {
  std::istringstream fields = StatFields(Pid);
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

bool IsThisProcessOrStartedByIt(pid_t Pid) {
  for (pid_t p = Pid; p > 1; p = ParentOf(p))
    if (p == getpid()) return true;
  return false;
}

std::string ProcessName(pid_t Pid) {
  std::ifstream file("/proc/" + std::to_string(Pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

std::set<std::uint16_t> UdpPortsOf(pid_t Pid) {
  std::set<ino_t> held = SocketInodes(Pid);
  for (const ino_t inode : SocketInodes(getpid())) held.erase(inode);
  std::set<std::uint16_t> ports;
  if (held.empty()) return ports;
  for (const TTableRow& row : ReadTables("/proc/" + std::to_string(Pid), TTransport::Udp))
    if (held.contains(row.Inode)) ports.insert(row.Port);
  return ports;
}

std::set<std::uint16_t> UdpPortsInUse() {
  std::set<std::uint16_t> ports;
  for (const TTableRow& row : ReadTables("/proc/self", TTransport::Udp)) ports.insert(row.Port);
  return ports;
}

int OpenDescriptors(pid_t Pid) {
  std::error_code failed;
  int count = 0;
  for (fs::directory_iterator entry("/proc/" + std::to_string(Pid) + "/fd", failed), end; !failed && entry != end;
       entry.increment(failed))
    ++count;
  return count;
}

bool HasEnded(pid_t Pid) {
  const std::string state = StateOf(Pid);
  return state.empty() || state == "Z" || state == "X";
}

std::string OtherHoldersOf(TTransport Transport, std::uint16_t Port) {
  // The sockets on the port, each with the uid that made it, for when its holder cannot be seen.
  std::map<ino_t, unsigned> sockets;
  for (const TTableRow& row : ReadTables("/proc/self", Transport))
    if (row.Port == Port && (Transport == TTransport::Udp || row.State == Listening)) sockets[row.Inode] = row.Uid;
  if (sockets.empty()) return "";

  std::vector<std::string> others;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    pid_t pid = 0;
    const auto [rest, parseError] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parseError != std::errc() || rest != name.data() + name.size()) continue;
    const std::set<ino_t> held = SocketInodes(pid);
    bool holds = false;
    for (auto socket = sockets.begin(); socket != sockets.end();) {
      if (held.contains(socket->first)) {
        holds = true;
        socket = sockets.erase(socket);
      } else {
        ++socket;
      }
    }
    if (holds && !IsThisProcessOrStartedByIt(pid)) others.push_back("pid " + name + " (" + ProcessName(pid) + ")");
  }
  // What is left has a holder whose descriptors this user may not read: never one of its own.
  for (const auto& [inode, uid] : sockets)
    others.push_back("a process of uid " + std::to_string(uid) + " that this user cannot see");

  std::string text;
  for (const std::string& other : others) text += (text.empty() ? "" : ", ") + other;
  return text;
}
