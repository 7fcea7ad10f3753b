#include "samples.h"

#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> SampleFiles(const fs::path& Samples) {
  std::vector<fs::path> files;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(Samples, missing))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), Samples));
  return files;
}

std::string Content(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<fs::path> PlaceSamples(const fs::path& Folder) {
  std::vector<fs::path> placed;
  for (const fs::path& file : SampleFiles(Folder / "samples")) {
    const fs::path place = Folder / file;
    // Asked first: the C++ library of mingw reports copy_options::skip_existing's skip as a failure.
    if (fs::exists(place)) continue;
    fs::create_directories(place.parent_path());
    fs::copy_file(Folder / "samples" / file, place);
    placed.push_back(file);
  }
  return placed;
}

std::vector<fs::path> RemoveUnchangedSamples(const fs::path& Folder) {
  std::vector<fs::path> kept;
  std::set<fs::path> folders;
  for (const fs::path& file : SampleFiles(Folder / "samples")) {
    const fs::path place = Folder / file;
    std::error_code failed;
    if (!fs::is_regular_file(place, failed)) continue;
    if (Content(place) == Content(Folder / "samples" / file)) fs::remove(place, failed);
    else kept.push_back(file);
    for (fs::path parent = file.parent_path(); !parent.empty(); parent = parent.parent_path()) folders.insert(parent);
  }
  // Deepest first; a folder that still holds anything stays.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    std::error_code failed;
    if (fs::is_empty(Folder / *folder, failed)) fs::remove(Folder / *folder, failed);
  }
  return kept;
}
