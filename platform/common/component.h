#pragma once

#include <cstdint>
#include <functional>

// The root of every object that fires events: event handlers receive the firing object as Sender.
class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event with only the object that fires it. Events fire on the thread that makes the call, and
// only when assigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TComponentStateFlag : std::uint8_t { csLoading = 1, csDesigning = 2 };

// A component with an owner and the two states that matter to the socket components. Nothing in
// quelt reads components from a stored layout, so the states are only ever set by tests.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner) : FOwner(AOwner) {}

  TComponent* Owner() const { return FOwner; }

  bool InState(TComponentStateFlag Flag) const { return (FComponentState & static_cast<std::uint8_t>(Flag)) != 0; }
  void SetState(TComponentStateFlag Flag, bool On);

  // Called once a component has been read from a stored layout; it ends the loading state.
  virtual void Loaded();

private:
  TComponent* FOwner;
  std::uint8_t FComponentState = 0;
};
