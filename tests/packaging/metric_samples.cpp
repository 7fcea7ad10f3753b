#include "metric_samples.h"

#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

// "name" and its labels "a=\"x\", b=\"y\"" as one key; the origin labels go.
std::string SeriesKey(const std::string& Name, const std::string& Labels) {
  static const std::regex label(R"re(\s*([A-Za-z_][A-Za-z0-9_]*)="((?:[^"\\]|\\.)*)"\s*,?)re");
  static const std::set<std::string> origin{"prog", "instance", "job"};
  std::map<std::string, std::string> sorted;
  for (std::sregex_iterator it(Labels.begin(), Labels.end(), label), end; it != end; ++it)
    if (!origin.count((*it)[1])) sorted[(*it)[1]] = (*it)[2];
  std::string key = Name + "{";
  for (const auto& [name, value] : sorted) key += (key.back() == '{' ? "" : ",") + name + "=\"" + value + "\"";
  return key + "}";
}

TSamples Parsed(const std::string& Text, const std::regex& Shape) {
  TSamples samples;
  std::istringstream lines(Text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (std::regex_match(line, parts, Shape)) samples[SeriesKey(parts[1], parts[2])] = std::stod(parts[3]);
  }
  return samples;
}

}  // namespace

TSamples ExpositionSamples(const std::string& Text) {
  static const std::regex shape(R"(([A-Za-z_:][A-Za-z0-9_:]*)(?:\{(.*)\})? (\S+)(?: \d+)?)");
  return Parsed(Text, shape);
}

TSamples QueryAnswerSamples(const std::string& Text) {
  static const std::regex shape(R"(([A-Za-z_:][A-Za-z0-9_:]*)?\{(.*)\} => (\S+) @\[.*\])");
  return Parsed(Text, shape);
}

TSamples OfMetric(const TSamples& Samples, const std::string& Name) {
  TSamples of;
  for (const auto& [series, value] : Samples)
    if (series.compare(0, Name.size() + 1, Name + "{") == 0) of[series] = value;
  return of;
}
