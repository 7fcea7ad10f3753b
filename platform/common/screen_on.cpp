#include "screen_on.h"

std::string MeansText(const TScreenOn& Screen) {
  if (Screen.Means().empty()) return "none";
  std::string text;
  for (const std::string& means : Screen.Means()) text += (text.empty() ? "" : ",") + means;
  return text;
}
