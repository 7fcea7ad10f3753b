#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "component.h"

// A system thread that runs Execute once it is first resumed. The system thread exists from
// construction on, but it is created suspended: Execute starts only at the first Resume, so a
// derived class is fully built before its Execute runs.
//
// Ownership: with FreeOnTerminate set, the object frees itself on its own thread as soon as
// Execute returns or raises, and nobody else may free it or call WaitFor. Without it, the creator
// frees it, and only once Execute has ended (WaitFor) or when it was never resumed.
//
// Asynchronous signals are blocked on these threads, so they reach the main thread and never
// interrupt a blocking call here with EINTR.
class TThread : public TObject {
public:
  ~TThread() override;

  // Lets a suspended thread go on (the first Resume starts Execute) and clears Suspended. Resume
  // on a thread that is not suspended changes nothing. Any thread.
  void Resume();

  // Sets Terminated; the thread's own loop has to notice it. Any thread.
  void Terminate();

  bool Terminated() const { return FTerminated.load(); }  // any thread
  bool Suspended() const { return FSuspended.load(); }    // any thread

  // Waits until Execute has ended. Not for threads that free themselves. Any other thread.
  void WaitFor();

  // The exception that escaped Execute, if any; reported nowhere. Read after WaitFor.
  std::exception_ptr FatalException() const;

  // Set before the first Resume.
  bool FreeOnTerminate = false;

protected:
  // Name: the system thread's name (at most 15 bytes are kept), shown by debuggers and ps.
  explicit TThread(const std::string& Name);

  virtual void Execute() = 0;

  // Called by the thread on itself: sets Suspended and stops until another thread calls Resume.
  // A Resume that comes at any point after Suspended was set wakes it, so no wake-up is lost.
  // Once Terminate has been called, Suspend returns at once: the check is made under the lock that
  // Terminate takes, so a Terminate that falls between the caller's own test of Terminated and
  // its Suspend cannot leave the thread stopped with nobody left to resume it.
  void Suspend();

  // Hooks on the thread's state, for a derived class that lets waiting threads know.
  // TerminatedSet runs on the calling thread at the end of Terminate. SuspendedSet runs on this
  // thread inside Suspend, after Suspended was set and before the thread stops.
  virtual void TerminatedSet() {}
  virtual void SuspendedSet() {}

private:
  void Run();

  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::atomic<bool> FSuspended{true};
  std::atomic<bool> FTerminated{false};
  bool FStarted = false;    // Execute has begun
  bool FAbandoned = false;  // freed without ever being resumed: Execute never runs
  bool FFinished = false;   // Run is done with this object
  std::exception_ptr FFatalException;
  std::thread::id FId;
};
