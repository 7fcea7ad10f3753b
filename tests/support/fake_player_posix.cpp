#include "fake_player.h"

#include <cstdlib>

const std::chrono::milliseconds PlayerRecordsWait = std::chrono::seconds(10);

std::string FakePlayerPath() { return QUELT_FAKE_PLAYER; }

TPlayerRecords::TPlayerRecords() : FFolder("player") {
  setenv("QUELT_FAKE_PLAYER_RECORDS", FFolder.Path().c_str(), 1);
}

TPlayerRecords::~TPlayerRecords() { unsetenv("QUELT_FAKE_PLAYER_RECORDS"); }

std::vector<TPlayerRecord> TPlayerRecords::Read() const { return ReadPlayerRecords(FFolder.Path()); }
