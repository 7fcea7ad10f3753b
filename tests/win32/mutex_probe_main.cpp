// A second process for the instance mutex's tests: "mutex_probe NAME wait" opens the mutex NAME
// as a second instance does and exits with the result of a wait of no time; "mutex_probe NAME hold
// EVENT" takes it, sets the event EVENT and runs until it is killed.

#include <cstring>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) return 1000;
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
  if (mutex == nullptr) return 1001;
  const DWORD result = WaitForSingleObject(mutex, 0);
  if (std::strcmp(argv[2], "wait") == 0) return static_cast<int>(result);
  if (std::strcmp(argv[2], "hold") != 0 || argc < 4 || result != WAIT_OBJECT_0) return 1002;
  const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  if (ready == nullptr || !SetEvent(ready)) return 1003;
  Sleep(INFINITE);
  return 0;
}
