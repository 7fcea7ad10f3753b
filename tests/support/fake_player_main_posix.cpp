// A stand-in for a media player: records how it was started and ends. The record goes to the
// folder named by QUELT_FAKE_PLAYER_RECORDS, as <pid>.rec, written whole and then renamed, so a
// reader never sees half of one. Lines: "key value"; one "arg" line per argument after argv[0].
// With "--linger" as the first argument it stays for 10 seconds after recording, as a player that
// shows something does.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptors above 2 that the player was started with.
std::string ExtraDescriptors() {
  std::string list;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "unknown";
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == own) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(fd);
  }
  closedir(folder);
  return list;
}

bool StdinIsDevNull() {
  struct stat in {};
  struct stat null {};
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
         in.st_ino == null.st_ino && in.st_dev == null.st_dev;
}

std::string StatusField(const std::string& Key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Key + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", Key.size() + 1));
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fds = ExtraDescriptors();  // before anything here opens a file
  const char* folder = std::getenv("QUELT_FAKE_PLAYER_RECORDS");
  if (folder == nullptr) return 2;
  char cwd[4096];
  std::ostringstream record;
  record << "pid " << getpid() << "\n"
         << "ppid " << getppid() << "\n"
         << "cwd " << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "unknown") << "\n"
         << "stdin " << (StdinIsDevNull() ? "devnull" : "other") << "\n"
         << "fds " << fds << "\n"
         << "sigblk " << StatusField("SigBlk") << "\n"
         << "sigign " << StatusField("SigIgn") << "\n";
  for (int i = 1; i < argc; ++i) record << "arg " << argv[i] << "\n";
  const std::string name = std::string(folder) + "/" + std::to_string(getpid());
  {
    std::ofstream out(name + ".tmp", std::ios::binary);
    out << record.str();
    if (!out) return 3;
  }
  if (std::rename((name + ".tmp").c_str(), (name + ".rec").c_str()) != 0) return 3;
  if (argc > 1 && std::strcmp(argv[1], "--linger") == 0) sleep(10);
  return 0;
}
