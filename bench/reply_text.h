#pragma once

#include <ctime>
#include <string>
#include <vector>

// The command server's fixed reply, line by line, as the peers of the benchmark send it and the soak
// client checks it: 143 bytes with CR LF after each line.
namespace BenchReply {

// The local time as the reply's "Now: " line writes it.
inline std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

inline std::vector<std::string> Lines() {
  return {"HTTP/1.1 200 OK", "Server: quelt", "Content-Type: text/plain; charset=UTF-8", "Now: " + NowText(),
          "Connection: close", "Content-Length: 2", "", "OK"};
}

constexpr std::size_t Size = 143;

// Whether Bytes are a whole reply: every line as sent, the time line of the right shape.
inline bool IsWhole(const std::string& Bytes) {
  static const std::string head =
      "HTTP/1.1 200 OK\r\nServer: quelt\r\nContent-Type: text/plain; charset=UTF-8\r\nNow: ";
  static const std::string tail = "\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK\r\n";
  if (Bytes.size() != Size || Bytes.compare(0, head.size(), head) != 0) return false;
  if (Bytes.compare(Bytes.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string stamp = Bytes.substr(head.size(), 19);
  static const std::string shape = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if ((shape[i] == 'd') != digit || (shape[i] != 'd' && stamp[i] != shape[i])) return false;
  }
  return true;
}

}  // namespace BenchReply
