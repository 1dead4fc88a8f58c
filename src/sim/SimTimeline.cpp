/*
 * Gives several threads one time, either the steady clock or a virtual clock that jumps from
 * deadline to deadline. Virtual time moves only once the counted participants are all waiting, so
 * work between waits takes no time. Waiting threads queue themselves, and Advance picks the next
 * moment whenever one starts to wait or a participant leaves. Wake ends token waits early by
 * changing the generation. One mutex guards the count, the queue and the virtual time.
 */
#include "sim/SimTimeline.h"

#include <algorithm>
#include <vector>

namespace vestra::sim {

namespace {

// The timelines the calling thread takes part in, once for each TParticipant.
thread_local std::vector<const TSimTimeline*> tJoined;

bool TakesPart(const TSimTimeline* timeline) {
  return std::find(tJoined.begin(), tJoined.end(), timeline) != tJoined.end();
}

}  // namespace

TSimTimeline::TSimTimeline(Mode mode) : FMode(mode), FStart(std::chrono::steady_clock::now()) {}

std::uint64_t TSimTimeline::NowUs() const {
  if (FMode == Mode::Real) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - FStart)
                                          .count());
  }
  std::lock_guard<std::mutex> lock(FMutex);
  return FNowUs;
}

// Counts the participant before its thread runs, so time cannot jump ahead while that thread is
// still starting.
TSimTimeline::TTicket TSimTimeline::Reserve() {
  if (FMode == Mode::Real) return TTicket(nullptr);
  std::lock_guard<std::mutex> lock(FMutex);
  ++FParticipants;
  return TTicket(this);
}

TSimTimeline::TTicket::~TTicket() {
  if (FTimeline) FTimeline->Leave();
}

TSimTimeline::TParticipant::TParticipant(TSimTimeline& timeline)
    : TParticipant(timeline.Reserve()) {}

TSimTimeline::TParticipant::TParticipant(TTicket ticket) : FTimeline(ticket.FTimeline) {
  // The ticket's place passes to this object; left set, the ticket's destructor would give it up a
  // second time.
  ticket.FTimeline = nullptr;
  if (FTimeline) tJoined.push_back(FTimeline);
}

TSimTimeline::TParticipant::~TParticipant() {
  if (!FTimeline) return;
  // Removes a single entry, so an outer participant on this thread still counts. The list is per
  // thread: destroy a participant on the thread that made it.
  tJoined.erase(std::find(tJoined.begin(), tJoined.end(), FTimeline));
  FTimeline->Leave();
}

void TSimTimeline::Leave() {
  std::lock_guard<std::mutex> lock(FMutex);
  --FParticipants;
  // The one that left may have been all that held time back.
  Advance();
}

void TSimTimeline::SleepUntil(std::uint64_t deadlineUs) { Wait(deadlineUs, false, 0); }

void TSimTimeline::SleepFor(std::uint64_t microseconds) {
  if (microseconds == 0) return;
  const std::uint64_t now = NowUs();
  SleepUntil(microseconds > kNever - now ? kNever : now + microseconds);
}

// Take the token before checking the condition to wait for. A Wake between the check and WaitUntil
// then ends the wait at once.
std::uint64_t TSimTimeline::WakeToken() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FGeneration;
}

bool TSimTimeline::WaitUntil(std::uint64_t deadlineUs, std::uint64_t token) {
  return Wait(deadlineUs, true, token);
}

void TSimTimeline::Wake() {
  std::lock_guard<std::mutex> lock(FMutex);
  ++FGeneration;
  FRealWake.notify_all();
  for (Waiter* waiter : FWaiters) {
    if (waiter->HasToken) waiter->Ready.notify_one();
  }
}

bool TSimTimeline::IsReady(const Waiter& waiter) const {
  return FNowUs >= waiter.Deadline || (waiter.HasToken && waiter.Token != FGeneration);
}

bool TSimTimeline::Wait(std::uint64_t deadlineUs, bool hasToken, std::uint64_t token) {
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
  // The queue points into this stack frame, so the entry must come out before returning. Advance
  // may reach this very deadline, and the wait then passes without blocking.
  FWaiters.push_back(&self);
  Advance();
  self.Ready.wait(lock, [&] { return IsReady(self); });
  FWaiters.remove(&self);
  return hasToken && token != FGeneration;
}

// Needs FMutex held. With two participants waiting for 500 and 800, time goes to 500; the second
// stays asleep until the first waits again or leaves.
void TSimTimeline::Advance() {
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
  // Waiters outside the count can supply the earliest deadline but never hold time back. With no
  // finite deadline, time stands still.
  if (waiting < FParticipants || earliest == kNever) return;
  FNowUs = earliest;
  for (Waiter* waiter : FWaiters) {
    if (IsReady(*waiter)) waiter->Ready.notify_one();
  }
}

}  // namespace vestra::sim
