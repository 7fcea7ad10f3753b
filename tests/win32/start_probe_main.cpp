// A console program that records how it was started, for the tests of the shell's start on
// Windows: its command line as the system hands it over, its current folder, and for each argument
// "socket=N" whether N names a socket in this process (that is: whether the starter's socket of
// that handle value was inherited). It writes the record to the file that QUELT_PROBE_RECORD names
// (a temporary name first, renamed when complete, so that a reader never sees half of it). With
// the argument "stay" it then runs on until a file "release" appears in its current folder (at most
// 20 s) and takes that file away, so that a test can act while it still runs.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <winsock2.h>
#include <windows.h>

namespace {

// Whether the handle value is open in this process: as a socket, or as a handle of any kind (a
// socket handle handed on by inheritance, whatever the socket library here makes of it).
bool NamesASocket(const std::string& Value) {
  const SOCKET handle = static_cast<SOCKET>(std::strtoull(Value.c_str(), nullptr, 10));
  int type = 0;
  int length = sizeof type;
  DWORD flags = 0;
  return getsockopt(handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0 ||
         GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags);
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  const char* const file = std::getenv("QUELT_PROBE_RECORD");
  if (file == nullptr) return 3;
  const std::string recordName = file;
  char folder[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  const std::string partial = recordName + ".part";
  bool stay = false;
  {
    std::ofstream record(partial, std::ios::binary);
    record << GetCommandLineA() << '\n' << folder << '\n';
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "stay") stay = true;
      if (argument.rfind("socket=", 0) == 0)
        record << argument << (NamesASocket(argument.substr(7)) ? " inherited" : " not inherited") << '\n';
    }
  }
  if (!MoveFileExA(partial.c_str(), recordName.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
  for (int waited = 0; stay && waited < 20000; waited += 10) {
    if (GetFileAttributesA("release") != INVALID_FILE_ATTRIBUTES) {
      // Taken away as it ends, so that the test knows when the folder is no longer held.
      DeleteFileA("release");
      break;
    }
    Sleep(10);
  }
  WSACleanup();
  return 0;
}
