#include "foreign_sender.h"

const char* NeighboursName(TNeighbours Neighbours) {
  return Neighbours == TNeighbours::Alone ? "Alone" : "BesideAForeignSender";
}
