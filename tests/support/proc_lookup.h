#pragma once

// What /proc tells of processes: which sockets they hold and whether they have ended. It lets a
// test tell the datagrams and ports of the processes it started from those of any other program on
// the machine. The socket tables are those of a network namespace, so a program in another
// namespace holds nothing here.

#include <cstdint>
#include <set>
#include <string>

#include <sys/types.h>

enum class TTransport { Udp, Tcp };

// The local ports of the UDP sockets, IPv4 and IPv6, that process Pid holds at this moment and
// this process does not (a child between fork and exec still holds its parent's): the socket
// descriptors in /proc/<Pid>/fd matched against the UDP tables of its network namespace. Empty once
// the process has closed them or ended, or when its descriptors cannot be read. Any thread.
std::set<std::uint16_t> UdpPortsOf(pid_t Pid);

// The local ports that UDP sockets of this process's network namespace are bound to at this moment,
// whoever holds them. Any thread.
std::set<std::uint16_t> UdpPortsInUse();

// How many descriptors process Pid holds open at this moment; 0 when they cannot be read. Any thread.
int OpenDescriptors(pid_t Pid);

// Whether process Pid has ended (a zombie that its parent has not waited for counts) or is gone.
// Any thread.
bool HasEnded(pid_t Pid);

// The holders of a socket on local Port (for TCP, a listening one) in this process's network
// namespace other than this process and the processes it started, directly or not: "pid 4242
// (quelt)" each, joined by ", ", or "a process of uid 1001 that this user cannot see" for a socket
// whose holder's descriptors are out of reach. Empty when nobody else holds one. Any thread.
std::string OtherHoldersOf(TTransport Transport, std::uint16_t Port);
