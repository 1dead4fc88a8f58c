// Serial lines on the simulated bench: the frame a UART sends and hears, the
// wires between UARTs (where faults are injected), and the UART with its
// driver's receive buffer and Win32-style time-outs.
//
// Everything happens on the bench clock. A write hands its bytes to the wire
// with the times they will arrive at the far end; the far end queues them with
// those times, and a read consumes what has arrived by the moment the read
// ends. The bench is single-threaded, so when a read starts every byte that
// can reach it before it ends is already queued.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/Platform.h"
#include "sim/SimClock.h"

namespace vestra::sim {

// Rate and character format of one side of a line. Both ends must agree on
// all of it for a byte to be heard as sent.
struct SerialFrame {
  std::uint32_t Baud = 9600;
  std::uint8_t DataBits = 8;
  platform::Parity Parity = platform::Parity::None;
  platform::StopBits StopBits = platform::StopBits::One;

  // Bench time from the start of character 0 to the start of character index.
  std::uint64_t OffsetUs(std::uint64_t index) const;
  std::uint64_t ByteTimeUs() const { return OffsetUs(1); }
  // Whether a UART can be set to this frame at all.
  bool IsValid() const;

  friend bool operator==(const SerialFrame&, const SerialFrame&) = default;
};

// What a byte becomes when heard with another frame than it was sent with:
// always a different value, and the same one every time.
std::uint8_t Garble(std::uint8_t byte, const SerialFrame& sent, const SerialFrame& heard);

// Whatever can take bytes off a line: a UART, a modem, a wire in between.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // byte has fully arrived at arrivalUs, sent with frame.
  virtual void Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) = 0;
};

// What can go wrong on one data direction. Byte indexes count every byte that
// entered the wire since it was made.
struct WireFaults {
  bool Cut = false;
  std::optional<std::uint64_t> LoseByte;
  std::optional<std::uint64_t> ChangeByte;  // that byte arrives with its lowest bit flipped
  // Data in pieces: after every PieceSize bytes of a burst the rest is held
  // back for PieceGapUs, as a USB device that forwards its FIFO in chunks.
  std::uint32_t PieceSize = 0;
  std::uint64_t PieceGapUs = 0;

  friend bool operator==(const WireFaults&, const WireFaults&) = default;
};

// One data direction between a transmitter and whatever listens at the far
// end (nothing, when To is null).
class TSimWire : public TByteSink {
 public:
  void Connect(TByteSink* to) { FTo = to; }
  WireFaults& Faults() { return FFaults; }

  void Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) override;

 private:
  TByteSink* FTo = nullptr;
  WireFaults FFaults;
  std::uint64_t FIndex = 0;
  std::uint64_t FBurstIndex = 0;
  std::uint64_t FLastSentUs = 0;       // arrival of the previous byte without delay
  std::uint64_t FLastDeliveredUs = 0;  // when the previous byte was passed on
  std::uint64_t FDelayUs = 0;
};

// A UART and its driver: frame, time-outs, modem-control outputs, a transmit
// side that feeds a wire and a receive buffer.
class TSimUart : public TByteSink {
 public:
  static constexpr std::size_t kReceiveCapacity = 4096;

  explicit TSimUart(TSimClock& clock) : FClock(clock) {}

  void Connect(TByteSink* transmitLine) { FTransmitLine = transmitLine; }

  const SerialFrame& Frame() const { return FFrame; }
  void SetFrame(const SerialFrame& frame);
  const platform::CommTimeouts& Timeouts() const { return FTimeouts; }
  void SetTimeouts(const platform::CommTimeouts& timeouts) { FTimeouts = timeouts; }

  bool Dtr() const { return FDtr; }
  bool Rts() const { return FRts; }
  void SetDtr(bool active) { FDtr = active; }
  void SetRts(bool active) { FRts = active; }

  // Bytes queued, including those still on their way; bytes lost to a full
  // buffer.
  std::size_t Queued() const { return FReceived.size(); }
  std::uint64_t Overruns() const { return FOverruns; }
  std::uint64_t BytesWritten() const { return FBytesWritten; }

  // Discards every byte that has arrived by now, as a driver does when its
  // receive buffer is purged or its port opened; bytes still on their way
  // arrive later as usual.
  void DiscardReceived();

  // A synchronous read or write, ended by the time-outs in force; both let the
  // clock run to the moment the call returns.
  bool Read(void* buffer, std::uint32_t count, std::uint32_t* moved);
  bool Write(const void* buffer, std::uint32_t count, std::uint32_t* moved);

  void Receive(std::uint8_t byte, std::uint64_t arrivalUs, const SerialFrame& frame) override;

 private:
  struct Arrival {
    std::uint64_t AtUs;
    std::uint8_t Byte;
    SerialFrame SentWith;
  };

  // Bytes that arrived by nowUs are heard with the frame in force now.
  void HearArrivals(std::uint64_t nowUs);

  TSimClock& FClock;
  TByteSink* FTransmitLine = nullptr;
  SerialFrame FFrame;
  platform::CommTimeouts FTimeouts;
  bool FDtr = false;
  bool FRts = false;
  std::uint64_t FTransmitFreeUs = 0;
  std::deque<Arrival> FReceived;
  std::size_t FHeard = 0;  // leading entries of FReceived already heard
  std::uint64_t FOverruns = 0;
  std::uint64_t FBytesWritten = 0;
};

}  // namespace vestra::sim
