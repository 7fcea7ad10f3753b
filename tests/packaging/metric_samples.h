#pragma once

#include <map>
#include <string>

// Metric samples by series, each series written as name{label="value",...} with its labels in
// alphabetical order and the labels that say only where a sample came from (prog, instance, job)
// left out, so that what mtail exports and what Prometheus answers compare alike.
using TSamples = std::map<std::string, double>;

// The samples of a Prometheus text exposition (mtail's /metrics, or its one-shot print).
TSamples ExpositionSamples(const std::string& Text);

// The samples that `promtool query instant` printed ("name{labels} => value @[time]" a line).
TSamples QueryAnswerSamples(const std::string& Text);

// The samples of Samples whose metric name is Name.
TSamples OfMetric(const TSamples& Samples, const std::string& Name);
