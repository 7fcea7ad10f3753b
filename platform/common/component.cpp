#include "component.h"

void TComponent::SetState(TComponentStateFlag Flag, bool On) {
  const auto bit = static_cast<std::uint8_t>(Flag);
  FComponentState = static_cast<std::uint8_t>(On ? (FComponentState | bit) : (FComponentState & ~bit));
}

void TComponent::Loaded() { SetState(TComponentStateFlag::csLoading, false); }
