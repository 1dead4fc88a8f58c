#include "sim/SimTimeline.h"

#include <algorithm>
#include <vector>

namespace vestra::sim {

namespace {

// The timelines the calling thread takes part in, once for each Participant.
thread_local std::vector<const SimTimeline*> tJoined;

bool TakesPart(const SimTimeline* timeline) {
  return std::find(tJoined.begin(), tJoined.end(), timeline) != tJoined.end();
}

}  // namespace

SimTimeline::SimTimeline(Mode mode) : FMode(mode), FStart(std::chrono::steady_clock::now()) {}

std::uint64_t SimTimeline::NowUs() const {
  if (FMode == Mode::Real) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - FStart)
                                          .count());
  }
  std::lock_guard<std::mutex> lock(FMutex);
  return FNowUs;
}

SimTimeline::Ticket SimTimeline::Reserve() {
  if (FMode == Mode::Real) return Ticket(nullptr);
  std::lock_guard<std::mutex> lock(FMutex);
  ++FParticipants;
  return Ticket(this);
}

SimTimeline::Ticket::~Ticket() {
  if (FTimeline) FTimeline->Leave();
}

SimTimeline::Participant::Participant(SimTimeline& timeline) : Participant(timeline.Reserve()) {}

SimTimeline::Participant::Participant(Ticket ticket) : FTimeline(ticket.FTimeline) {
  ticket.FTimeline = nullptr;
  if (FTimeline) tJoined.push_back(FTimeline);
}

SimTimeline::Participant::~Participant() {
  if (!FTimeline) return;
  tJoined.erase(std::find(tJoined.begin(), tJoined.end(), FTimeline));
  FTimeline->Leave();
}

void SimTimeline::Leave() {
  std::lock_guard<std::mutex> lock(FMutex);
  --FParticipants;
  // The one that left may have been all that held time back.
  Advance();
}

void SimTimeline::SleepUntil(std::uint64_t deadlineUs) { Wait(deadlineUs, false, 0); }

void SimTimeline::SleepFor(std::uint64_t microseconds) {
  if (microseconds == 0) return;
  const std::uint64_t now = NowUs();
  SleepUntil(microseconds > kNever - now ? kNever : now + microseconds);
}

std::uint64_t SimTimeline::WakeToken() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FGeneration;
}

bool SimTimeline::WaitUntil(std::uint64_t deadlineUs, std::uint64_t token) {
  return Wait(deadlineUs, true, token);
}

void SimTimeline::Wake() {
  std::lock_guard<std::mutex> lock(FMutex);
  ++FGeneration;
  FRealWake.notify_all();
  for (Waiter* waiter : FWaiters) {
    if (waiter->HasToken) waiter->Ready.notify_one();
  }
}

bool SimTimeline::IsReady(const Waiter& waiter) const {
  return FNowUs >= waiter.Deadline || (waiter.HasToken && waiter.Token != FGeneration);
}

bool SimTimeline::Wait(std::uint64_t deadlineUs, bool hasToken, std::uint64_t token) {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FMode == Mode::Real) {
    const auto woken = [&] { return hasToken && token != FGeneration; };
    if (deadlineUs == kNever) {
      FRealWake.wait(lock, woken);
    } else {
      FRealWake.wait_until(lock, FStart + std::chrono::microseconds(deadlineUs), woken);
    }
    return woken();
  }
  // A thread that takes no part waits all the same, without holding time back.
  Waiter self{deadlineUs, token, hasToken, TakesPart(this), {}};
  FWaiters.push_back(&self);
  Advance();
  self.Ready.wait(lock, [&] { return IsReady(self); });
  FWaiters.remove(&self);
  return hasToken && token != FGeneration;
}

void SimTimeline::Advance() {
  int waiting = 0;
  std::uint64_t earliest = kNever;
  for (const Waiter* waiter : FWaiters) {
    if (IsReady(*waiter)) {
      // About to go on: time must not move under it.
      if (waiter->Participant) return;
      continue;
    }
    if (waiter->Participant) ++waiting;
    earliest = std::min(earliest, waiter->Deadline);
  }
  if (waiting < FParticipants || earliest == kNever) return;
  FNowUs = earliest;
  for (Waiter* waiter : FWaiters) {
    if (IsReady(*waiter)) waiter->Ready.notify_one();
  }
}

}  // namespace vestra::sim
