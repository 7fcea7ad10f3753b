// A stand-in for a Windows player (a slide show, a video player): records how it was started,
// shows a top-level window that the host can find by class or title, and records how it was asked
// to close.
//
// The window's class and title come from the arguments "--class NAME" and "--title TEXT" when a
// test starts it directly, or else from the file beside the program with its name and ".ini" in
// place of ".exe" (lines "class=NAME", "title=TEXT"), for a start by the host, whose arguments are
// the player's real ones. Without either: class "QueltFakePlayer", title "fake player".
//
// Records go to the folder named by QUELT_FAKE_PLAYER_RECORDS, or else to the folder "records"
// beside the program (a copy started by the host, whose environment is the host's), as <pid>.rec,
// written whole and then renamed, so that a reader never sees half of one. Lines: "key value";
// "commandline" is GetCommandLineA, "cwd" the working folder, one "arg" line per argument after the
// program's name. The record is written once the window exists, so that a test that has read it can
// close it; where no window can be made (no display), the start is recorded all the same, and the
// player ends as the Linux one does. When the window is asked to close, <pid>.end holds
// "end SC_CLOSE" (WM_SYSCOMMAND) or "end WM_CLOSE".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ProgramPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

std::string FolderOf(const std::string& Path) { return Path.substr(0, Path.find_last_of('\\') + 1); }

std::string RecordsFolder() {
  const char* const named = std::getenv("QUELT_FAKE_PLAYER_RECORDS");
  if (named != nullptr && *named != '\0') return std::string(named) + "\\";
  return FolderOf(ProgramPath()) + "records\\";
}

// Writes Text to Name in the records folder through a temporary file and a rename.
bool WriteRecord(const std::string& Name, const std::string& Text) {
  CreateDirectoryA(RecordsFolder().c_str(), nullptr);
  const std::string path = RecordsFolder() + Name;
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << Text;
    if (!out) return false;
  }
  return MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RecordEnd(const char* How) { WriteRecord(std::to_string(GetCurrentProcessId()) + ".end", std::string("end ") + How + "\n"); }

struct TLook {
  std::string ClassName = "QueltFakePlayer";
  std::string Title = "fake player";
};

TLook LookFromFile() {
  TLook look;
  std::string path = ProgramPath();
  path = path.substr(0, path.size() - 4) + ".ini";
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("class=", 0) == 0) look.ClassName = line.substr(6);
    if (line.rfind("title=", 0) == 0) look.Title = line.substr(6);
  }
  return look;
}

LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_SYSCOMMAND:
      if ((WParam & 0xFFF0) == SC_CLOSE) {
        RecordEnd("SC_CLOSE");
        DestroyWindow(Window);
        return 0;
      }
      break;
    case WM_CLOSE:
      RecordEnd("WM_CLOSE");
      DestroyWindow(Window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(Window, Message, WParam, LParam);
}

}  // namespace

int main(int argc, char** argv) {
  TLook look = LookFromFile();
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    const std::string option = argv[first];
    if (option == "--class") look.ClassName = argv[first + 1];
    else if (option == "--title") look.Title = argv[first + 1];
    else break;
  }

  char folder[MAX_PATH];
  const DWORD folderLength = GetCurrentDirectoryA(MAX_PATH, folder);
  std::ostringstream record;
  record << "pid " << GetCurrentProcessId() << "\n"
         << "commandline " << GetCommandLineA() << "\n"
         << "cwd " << std::string(folder, folderLength) << "\n"
         << "class " << look.ClassName << "\n"
         << "title " << look.Title << "\n";
  for (int i = first; i < argc; ++i) record << "arg " << argv[i] << "\n";

  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = look.ClassName.c_str();
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  if (RegisterClassA(&windowClass) == 0) return 3;
  const HWND window = CreateWindowExA(0, look.ClassName.c_str(), look.Title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40,
                                      320, 200, nullptr, nullptr, instance, nullptr);
  if (!WriteRecord(std::to_string(GetCurrentProcessId()) + ".rec", record.str()) || window == nullptr) return 3;
  ShowWindow(window, SW_SHOWNOACTIVATE);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
