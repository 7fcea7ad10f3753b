#include "custom_socket.h"

#include "str_to_int.h"

TCustomSocket::TCustomSocket(TComponent* AOwner) : TBaseSocket(AOwner) {
  FAddressFamily = 2;  // AF_INET
  FProtocol = 0;
}

bool TCustomSocket::Bind() {
  if (!FActive) return false;
  sockaddr_in address{};
  MakeAddress(FLocalHost, FLocalPort, address);
  return Check(bind(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address)) == 0;
}

TSocketHost TCustomSocket::ResolveHost(const TSocketHost& Host) {
  if (Host.empty()) return "0.0.0.0";
  if (inet_addr(Host.c_str()) != INADDR_NONE) return Host;
  in_addr address{};
  if (!LookUpHost(Host.c_str(), &address)) return "";
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::int32_t TCustomSocket::ResolvePort(const TSocketPort& Port, const char* Protocol) {
  if (Port.empty()) return 0;
  std::uint16_t networkPort = 0;
  if (LookUpService(Port.c_str(), Protocol, &networkPort)) return ntohs(networkPort);
  return StrToInt(Port);
}

void TCustomSocket::MakeAddress(const TSocketHost& Host, const TSocketPort& Port, sockaddr_in& Address) {
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = inet_addr(ResolveHost(Host).c_str());
  Address.sin_port = htons(static_cast<std::uint16_t>(ResolvePort(Port)));
}

void TCustomSocket::SetLocalHost(const TSocketHost& Value) { SetClosing(FLocalHost, Value); }

void TCustomSocket::SetLocalPort(const TSocketPort& Value) { SetClosing(FLocalPort, Value); }
