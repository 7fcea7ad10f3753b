#pragma once

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"

// A fresh folder per test, with a table file written into it as a test gives its bytes.
class TTableFolder : public ::testing::Test {
protected:
  // Writes table.ini with exactly these bytes; returns its path.
  std::string Write(const std::string& Bytes) const {
    const std::string name = Folder + "/table.ini";
    std::ofstream(name, std::ios::binary) << Bytes;
    return name;
  }

  TTempFolder Temp{"list"};
  std::string Folder = Temp.Path();
};
