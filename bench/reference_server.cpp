// The benchmark's first reference peer: quelt's work with no hand-off. Ten threads each block in
// accept() on one listening socket and serve what they accept (reference_protocol.h).
//
//   bench_reference_server PORT [BACKLOG]
//
// Listens on 127.0.0.1 only and runs until it is killed. Prints "listening PORT" once it accepts.

#include <thread>
#include <vector>

#include "reference_protocol.h"

namespace {

constexpr int Workers = 10;

}  // namespace

int main(int argc, char** argv) {
  const int listener = ReferenceProtocol::Listen(argc, argv);
  std::vector<std::thread> workers;
  for (int i = 0; i < Workers; ++i)
    workers.emplace_back([listener] {
      for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) ReferenceProtocol::Serve(connection);
      }
    });
  ReferenceProtocol::SayListening(argv[1]);
  for (std::thread& worker : workers) worker.join();
}
