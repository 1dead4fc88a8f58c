// Time shared by the benches of a simulated line and every thread that runs
// on them: the stations, their operator, a test.
//
// Real: the wall clock; a wait ends at its deadline or when woken.
// Virtual: time moves only while every thread taking part waits on it, and
// then jumps to the earliest deadline among the waits. So the threads of a
// line run in lockstep, as fast as the machine allows, and a loaded machine
// changes nothing but the wall time a run takes. A thread taking part must
// wait only through the timeline (a bench's clock, SleepUntil, WaitUntil);
// while it runs, time stands still for everyone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <list>
#include <mutex>

namespace vestra::sim {

class TSimTimeline {
 public:
  enum class Mode { Virtual, Real };
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  explicit TSimTimeline(Mode mode);
  TSimTimeline(const TSimTimeline&) = delete;
  TSimTimeline& operator=(const TSimTimeline&) = delete;

  Mode GetMode() const { return FMode; }

  // Microseconds since the timeline was made.
  std::uint64_t NowUs() const;

  // A thread's place among those taking part, taken before the thread
  // starts, so that time holds for it from then on; the thread then sits in
  // it with a TParticipant. A place never sat in is given back.
  class TTicket {
   public:
    TTicket(TTicket&& other) noexcept : FTimeline(other.FTimeline) { other.FTimeline = nullptr; }
    TTicket& operator=(TTicket&&) = delete;
    ~TTicket();

   private:
    friend class TSimTimeline;
    explicit TTicket(TSimTimeline* timeline) : FTimeline(timeline) {}
    TSimTimeline* FTimeline;
  };
  TTicket Reserve();

  // The calling thread takes part for one scope: with a place of its own
  // from now on, or in the one reserved for it. On the real clock this
  // changes nothing.
  class TParticipant {
   public:
    explicit TParticipant(TSimTimeline& timeline);
    explicit TParticipant(TTicket ticket);
    ~TParticipant();
    TParticipant(const TParticipant&) = delete;
    TParticipant& operator=(const TParticipant&) = delete;

   private:
    TSimTimeline* FTimeline;
  };

  // Waits until time has reached deadlineUs.
  void SleepUntil(std::uint64_t deadlineUs);
  void SleepFor(std::uint64_t microseconds);

  // What Wake changes: take it before looking at what a wait is for, then
  // wait with it, so that a wake in between is not missed.
  std::uint64_t WakeToken() const;
  // Waits until time has reached deadlineUs (kNever: no deadline) or until
  // Wake was called after token was taken; true when woken.
  bool WaitUntil(std::uint64_t deadlineUs, std::uint64_t token);
  // Ends every wait that holds an older token, from any thread.
  void Wake();

 private:
  struct Waiter {
    std::uint64_t Deadline;
    std::uint64_t Token;
    bool HasToken;
    bool Participant;
    std::condition_variable Ready;
  };

  void Leave();
  bool IsReady(const Waiter& waiter) const;
  bool Wait(std::uint64_t deadlineUs, bool hasToken, std::uint64_t token);
  // Virtual: moves time to the earliest deadline once every participant
  // waits and none of them is ready to go on. Called under the lock.
  void Advance();

  const Mode FMode;
  const std::chrono::steady_clock::time_point FStart;
  mutable std::mutex FMutex;
  std::uint64_t FNowUs = 0;  // virtual time
  std::uint64_t FGeneration = 0;
  int FParticipants = 0;
  std::list<Waiter*> FWaiters;
  std::condition_variable FRealWake;  // real mode: every waiter
};

}  // namespace vestra::sim
