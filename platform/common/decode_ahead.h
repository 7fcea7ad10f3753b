#pragma once

#include <future>
#include <string>
#include <utility>

// A built-in picture's decode started ahead of the window that takes it (StartDecodingPicture),
// for each system's picture type. Taken once, by the name it was started for; any other name, or
// none started, gets a decode that runs when its result is first asked for. Main thread only.
template <class TPicture>
class TDecodeAhead {
public:
  using TDecode = TPicture (*)(const std::string& Name);
  explicit TDecodeAhead(TDecode Decode) : FDecode(Decode) {}

  // Does nothing while a decode started before waits to be taken.
  void Start(const std::string& Name) {
    if (FPicture.valid()) return;
    FName = Name;
    FPicture = std::async(std::launch::async, FDecode, Name);
  }

  std::future<TPicture> Take(const std::string& Name) {
    if (FPicture.valid() && FName == Name) return std::move(FPicture);
    return std::async(std::launch::deferred, FDecode, Name);
  }

private:
  TDecode FDecode;
  std::string FName;
  std::future<TPicture> FPicture;
};
