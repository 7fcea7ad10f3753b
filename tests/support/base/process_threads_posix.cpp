#include "process_threads.h"

#include <fstream>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

std::vector<int> ThreadsNamed(const std::string& Name) {
  std::vector<int> tasks;
  DIR* directory = opendir("/proc/self/task");
  if (directory == nullptr) return tasks;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == Name) tasks.push_back(std::stoi(entry->d_name));
  }
  closedir(directory);
  return tasks;
}

int CurrentThreadId() { return static_cast<int>(gettid()); }

long SystemCallOf(int Task) {
  std::ifstream file("/proc/self/task/" + std::to_string(Task) + "/syscall");
  long number = -1;
  if (!(file >> number)) return -1;
  return number;
}

std::chrono::nanoseconds ProcessCpuTime() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}
