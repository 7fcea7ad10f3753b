#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The sample files that the package brings in Folder\samples\ (the tables, res\'s media,
// players\README.txt) and their places in Folder itself, where quelt reads them. They are the
// screen's once placed: an administrator changes them. So a sample is placed only where its file
// is missing, and taken away only while it is unchanged; a changed file, or one the
// administrator added, stays through an upgrade and a removal.

// Copies each sample to its place where none is; the places placed, relative to Folder.
std::vector<std::filesystem::path> PlaceSamples(const std::filesystem::path& Folder);

// Deletes each placed file that still equals its sample, then the folders left empty that a
// sample needed; the files kept because they were changed, relative to Folder.
std::vector<std::filesystem::path> RemoveUnchangedSamples(const std::filesystem::path& Folder);
