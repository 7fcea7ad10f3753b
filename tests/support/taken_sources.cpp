#include "taken_sources.h"

#include <algorithm>

void TTakenSources::AddPort(std::uint16_t Port) {
  FNamed = true;
  FPorts.insert(Port);
}

void TTakenSources::AddProcess(pid_t Pid, std::set<std::uint16_t> PortsNow) {
  FNamed = true;
  FProcesses.try_emplace(Pid);
  FPorts.merge(PortsNow);
}

bool TTakenSources::IsKnown(std::uint16_t Port) const { return !FNamed || FPorts.contains(Port); }

std::vector<pid_t> TTakenSources::SilentProcesses() const {
  std::vector<pid_t> silent;
  for (const auto& [pid, process] : FProcesses)
    if (!process.Sent && !process.Ended) silent.push_back(pid);
  return silent;
}

void TTakenSources::Learn(const std::map<pid_t, std::set<std::uint16_t>>& PortsHeld,
                          const std::set<std::uint16_t>& Unknown, const std::set<std::uint16_t>& Vanished) {
  for (const auto& [pid, ports] : PortsHeld)
    for (const std::uint16_t port : Unknown)
      if (ports.contains(port)) {
        FPorts.insert(port);
        FProcesses.at(pid).Sent = true;
      }
  // Learnt after the live ports, so that a process that has just been seen to send is no suspect.
  const std::vector<pid_t> suspects = SilentProcesses();
  if (suspects.empty()) return;
  for (const std::uint16_t port : Vanished) FVanished.try_emplace(port, suspects);
}

TTakenSources::TVerdict TTakenSources::Judge(std::uint16_t Port) {
  if (IsKnown(Port)) return TVerdict::Take;
  const auto vanished = FVanished.find(Port);
  if (vanished == FVanished.end()) return TVerdict::Drop;
  bool wait = false;
  for (const pid_t pid : vanished->second) {
    const TProcess& process = FProcesses.at(pid);
    // A process that sent from a live socket of its own sent from no other.
    if (process.Sent) continue;
    if (!process.Ended) {
      wait = true;
      continue;
    }
    const auto suspected = std::count_if(FVanished.begin(), FVanished.end(), [pid](const auto& Entry) {
      return std::find(Entry.second.begin(), Entry.second.end(), pid) != Entry.second.end();
    });
    if (suspected == 1) {
      FPorts.insert(Port);
      return TVerdict::Take;
    }
  }
  return wait ? TVerdict::Wait : TVerdict::Drop;
}

std::vector<pid_t> TTakenSources::Awaited(std::uint16_t Port) const {
  std::vector<pid_t> awaited;
  const auto vanished = FVanished.find(Port);
  if (vanished == FVanished.end()) return awaited;
  for (const pid_t pid : vanished->second) {
    const TProcess& process = FProcesses.at(pid);
    if (!process.Sent && !process.Ended) awaited.push_back(pid);
  }
  return awaited;
}

void TTakenSources::Ended(pid_t Pid) { FProcesses.at(Pid).Ended = true; }
