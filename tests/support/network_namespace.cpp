#include "network_namespace.h"

#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "child_process.h"

namespace {

void Run(const std::string& CommandLine) {
  const TCommandResult result = RunCapturing(CommandLine + " 2>&1");
  if (result.ExitCode != 0) throw std::runtime_error(CommandLine + ": " + result.Output);
}

}  // namespace

TNetworkNamespace::TNetworkNamespace(const std::string& Role)
    : FName("quelt-" + std::to_string(getpid()) + "-" + Role) {
  Run("ip netns add " + FName);
  FHandle = open(("/run/netns/" + FName).c_str(), O_RDONLY | O_CLOEXEC);
  if (FHandle < 0) {
    RunCommand("ip netns delete " + FName);
    throw std::runtime_error("cannot open the namespace " + FName);
  }
  Run("ip -n " + FName + " link set lo up");
}

TNetworkNamespace::~TNetworkNamespace() {
  close(FHandle);
  // Nothing to do about a failure here but leave the name behind: it is this process's own.
  RunCommand("ip netns delete " + FName);
}

std::optional<std::string> NamespacesUnavailable() {
  if (geteuid() != 0) return "making network namespaces needs root; run the tests as root";
  try {
    TNetworkNamespace probe("probe");
  } catch (const std::runtime_error& refused) {
    return std::string("this machine cannot make a network namespace: ") + refused.what();
  }
  return std::nullopt;
}

TInNamespace::TInNamespace(const TNetworkNamespace& Namespace)
    : FOwn(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  if (FOwn < 0 || setns(Namespace.FHandle, CLONE_NEWNET) != 0) {
    if (FOwn >= 0) close(FOwn);
    throw std::runtime_error("cannot enter the namespace " + Namespace.Name());
  }
}

TInNamespace::~TInNamespace() {
  // The thread's own namespace is still there (the thread's file keeps it), so this cannot fail.
  setns(FOwn, CLONE_NEWNET);
  close(FOwn);
}

void JoinByVeth(const TNetworkNamespace& A, const std::vector<std::string>& AAddresses, const TNetworkNamespace& B,
                const std::vector<std::string>& BAddresses) {
  // Each pair gets a number of its own, so that a namespace joined to several has distinct names.
  static int pairs = 0;
  const std::string number = std::to_string(++pairs);
  const std::string aEnd = "veth" + number + "a", bEnd = "veth" + number + "b";
  Run("ip link add " + aEnd + " netns " + A.Name() + " type veth peer name " + bEnd + " netns " + B.Name());
  const auto setUp = [](const TNetworkNamespace& Space, const std::string& End, const std::vector<std::string>& Addresses) {
    for (const std::string& address : Addresses) {
      // An IPv6 address is usable at once, without the wait of duplicate address detection.
      const std::string flags = address.find(':') != std::string::npos ? " nodad" : "";
      Run("ip -n " + Space.Name() + " addr add " + address + " dev " + End + flags);
    }
    Run("ip -n " + Space.Name() + " link set " + End + " up");
  };
  setUp(A, aEnd, AAddresses);
  setUp(B, bEnd, BAddresses);
}
