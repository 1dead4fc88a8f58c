#include "sim/SimSerial.h"

#include <algorithm>
#include <limits>

namespace vestra::sim {

namespace {

constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// When a call's total time-out ends it; both values 0 mean no total time-out.
std::uint64_t TotalDeadline(std::uint64_t startUs, std::uint32_t multiplierMs,
                            std::uint32_t constantMs, std::uint32_t count) {
  if (multiplierMs == 0 && constantMs == 0) return kNever;
  return startUs + (std::uint64_t{multiplierMs} * count + constantMs) * 1000;
}

// The Win32 code of a parity or stop-bits setting.
template <typename Setting>
unsigned Code(Setting setting) {
  return static_cast<unsigned>(setting);
}

}  // namespace

std::uint64_t SerialFrame::OffsetUs(std::uint64_t index) const {
  // Counted in half bits, so that one and a half stop bits come out exact.
  const std::uint64_t parityBits = Parity != platform::Parity::None ? 1u : 0u;
  const std::uint64_t stopHalfBits = StopBits == platform::StopBits::One          ? 2u
                                     : StopBits == platform::StopBits::OneAndHalf ? 3u
                                                                                  : 4u;
  const std::uint64_t halfBits = 2u * (1u + DataBits + parityBits) + stopHalfBits;
  return index * halfBits * 1000000u / (2u * static_cast<std::uint64_t>(Baud));
}

bool SerialFrame::IsValid() const {
  // A line-control request may carry any code; only the defined ones are valid.
  if (Baud == 0 || DataBits < 5 || DataBits > 8 || Code(Parity) > Code(platform::Parity::Space) ||
      Code(StopBits) > Code(platform::StopBits::Two))
    return false;
  // Two stop bits go with 6 to 8 data bits, one and a half only with 5.
  return StopBits == platform::StopBits::One ||
         (StopBits == platform::StopBits::Two) == (DataBits != 5);
}

std::uint8_t Garble(std::uint8_t byte, const SerialFrame& sent, const SerialFrame& heard) {
  const std::uint64_t mix = std::uint64_t{sent.Baud} * 31 + std::uint64_t{heard.Baud} * 17 +
                            sent.DataBits * 7u + heard.DataBits * 5u + Code(sent.Parity) * 3u +
                            Code(heard.Parity) + Code(sent.StopBits) * 11u +
                            Code(heard.StopBits) * 13u;
  // A mask from 1 to 255 never leaves a byte as it was.
  return static_cast<std::uint8_t>(byte ^ (1 + mix % 255));
}

void TSimWire::Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) {
  const std::uint64_t index = FIndex++;

  // A byte after at least one idle character time starts a new burst.
  if (FBurstIndex == 0 || arrivalUs >= FLastSentUs + 2 * frame.ByteTimeUs()) {
    FBurstIndex = 0;
    FDelayUs = 0;
  }
  if (FFaults.PieceSize != 0 && FBurstIndex != 0 && FBurstIndex % FFaults.PieceSize == 0) {
    FDelayUs += FFaults.PieceGapUs;
  }
  ++FBurstIndex;
  FLastSentUs = arrivalUs;

  if (FFaults.Cut || FFaults.LoseByte == index) return;
  if (FFaults.ChangeByte == index) byte ^= 0x01;
  const std::uint64_t deliveredUs = std::max(arrivalUs + FDelayUs, FLastDeliveredUs);
  FLastDeliveredUs = deliveredUs;
  if (FTo) FTo->Receive(byte, deliveredUs, frame);
}

void TSimUart::SetFrame(const SerialFrame& frame) {
  // What arrived so far was heard with the old frame.
  HearArrivals(FClock.NowUs());
  FFrame = frame;
}

void TSimUart::HearArrivals(std::uint64_t nowUs) {
  while (FHeard < FReceived.size() && FReceived[FHeard].AtUs <= nowUs) {
    Arrival& arrival = FReceived[FHeard];
    if (!(arrival.SentWith == FFrame)) {
      arrival.Byte = Garble(arrival.Byte, arrival.SentWith, FFrame);
    }
    ++FHeard;
  }
}

void TSimUart::Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) {
  if (FReceived.size() >= kReceiveCapacity) {
    ++FOverruns;
    return;
  }
  FReceived.push_back({arrivalUs, byte, frame});
}

void TSimUart::DiscardReceived() {
  // Arrivals are queued in order, so what has arrived is what is heard.
  HearArrivals(FClock.NowUs());
  FReceived.erase(FReceived.begin(), FReceived.begin() + static_cast<std::ptrdiff_t>(FHeard));
  FHeard = 0;
}

bool TSimUart::Read(void* buffer, std::uint32_t count, std::uint32_t* moved) {
  *moved = 0;
  const std::uint64_t startUs = FClock.NowUs();
  const platform::CommTimeouts& t = FTimeouts;
  std::size_t taken = 0;
  std::uint64_t endUs = startUs;

  if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0) {
    // Return at once with whatever is there.
    while (taken < count && taken < FReceived.size() && FReceived[taken].AtUs <= startUs) ++taken;
  } else if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
             t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword) {
    // Return with what is there, or with the first byte that comes in time.
    endUs = startUs + t.ReadTotalTimeoutConstant * 1000ull;
    if (!FReceived.empty()) endUs = std::min(endUs, std::max(FReceived.front().AtUs, startUs));
    while (taken < count && taken < FReceived.size() && FReceived[taken].AtUs <= endUs) ++taken;
  } else {
    const std::uint64_t totalUs =
        TotalDeadline(startUs, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count);
    const std::uint64_t intervalUs = std::uint64_t{t.ReadIntervalTimeout} * 1000;
    std::uint64_t lastUs = 0;
    endUs = kNever;
    while (taken < count) {
      // Once a byte is in, a silence longer than the interval ends the call.
      const std::uint64_t silenceEndUs =
          taken != 0 && intervalUs != 0 ? lastUs + intervalUs : kNever;
      const std::uint64_t limitUs = std::min(totalUs, silenceEndUs);
      if (taken == FReceived.size()) {
        endUs = limitUs;
        break;
      }
      // Bytes already waiting count as arriving when the call starts.
      const std::uint64_t atUs = std::max(FReceived[taken].AtUs, startUs);
      if (atUs > limitUs) {
        endUs = limitUs;
        break;
      }
      lastUs = atUs;
      ++taken;
    }
    if (taken == count) endUs = count == 0 ? startUs : lastUs;
    // Nothing would ever end this call; a real port would hang here.
    if (endUs == kNever) return false;
  }

  HearArrivals(endUs);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < taken; ++i) {
    bytes[i] = FReceived.front().Byte;
    FReceived.pop_front();
  }
  FHeard -= taken;
  *moved = static_cast<std::uint32_t>(taken);
  FClock.Advance(endUs - startUs);
  return true;
}

bool TSimUart::Write(const void* buffer, std::uint32_t count, std::uint32_t* moved) {
  *moved = 0;
  const std::uint64_t startUs = FClock.NowUs();
  const platform::CommTimeouts& t = FTimeouts;
  const std::uint64_t deadlineUs =
      TotalDeadline(startUs, t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count);

  // The transmitter takes one byte at a time: a byte is written once it has
  // begun on the wire, and the call returns when its last byte has begun.
  const std::uint64_t firstUs = std::max(startUs, FTransmitFreeUs);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t sent = 0;
  while (sent < count && firstUs + FFrame.OffsetUs(sent) < deadlineUs) {
    if (FTransmitLine) {
      FTransmitLine->Receive(bytes[sent], firstUs + FFrame.OffsetUs(sent + 1), FFrame);
    }
    ++sent;
  }
  FTransmitFreeUs = std::max(FTransmitFreeUs, firstUs + FFrame.OffsetUs(sent));
  FBytesWritten += sent;
  *moved = sent;

  std::uint64_t endUs = startUs;
  if (sent < count) {
    endUs = deadlineUs;
  } else if (count != 0) {
    endUs = firstUs + FFrame.OffsetUs(count - 1);
  }
  FClock.Advance(endUs - startUs);
  return true;
}

}  // namespace vestra::sim
