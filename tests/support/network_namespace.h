#pragma once

#include <optional>
#include <string>
#include <vector>

// A network namespace for one test, made with `ip netns add` under a name of this process
// (quelt-<pid>-<role>) and with its loopback up. Deleting it at the end also removes the links that
// end in it; the processes started in it must have ended before. Needs root: see
// NamespacesUnavailable().
class TNetworkNamespace {
public:
  explicit TNetworkNamespace(const std::string& Role);
  ~TNetworkNamespace();
  TNetworkNamespace(const TNetworkNamespace&) = delete;
  TNetworkNamespace& operator=(const TNetworkNamespace&) = delete;

  const std::string& Name() const { return FName; }

  // A shell command line that runs CommandLine inside the namespace.
  std::string Inside(const std::string& CommandLine) const { return "ip netns exec " + FName + " " + CommandLine; }

private:
  friend class TInNamespace;
  std::string FName;
  int FHandle = -1;  // the namespace's file, for setns
};

// Why this machine cannot make network namespaces for the tests (not root, or the kernel refuses),
// or nothing when it can.
std::optional<std::string> NamespacesUnavailable();

// While it lives, the calling thread is in Namespace: the sockets it makes and the processes it
// starts belong there. The thread returns to its own namespace when the object goes.
class TInNamespace {
public:
  explicit TInNamespace(const TNetworkNamespace& Namespace);
  ~TInNamespace();
  TInNamespace(const TInNamespace&) = delete;
  TInNamespace& operator=(const TInNamespace&) = delete;

private:
  int FOwn;
};

// Joins two namespaces with a veth pair: each end gets its addresses ("192.0.2.1/24",
// "2001:db8::1/64") and is brought up. Throws std::runtime_error when ip fails.
void JoinByVeth(const TNetworkNamespace& A, const std::vector<std::string>& AAddresses, const TNetworkNamespace& B,
                const std::vector<std::string>& BAddresses);
