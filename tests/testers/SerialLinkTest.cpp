/*
 * Checks the serial helpers against a mocked platform backend, without the simulated bench.
 * Scripted reads and writes deliver pieces, nothing, or a failed call, which shows how ReadAll and
 * WriteAll carry on after a partial call and when they give up. The last two tests fix the exact
 * request codes and bytes sent to the device, and the result of a failed status request. The
 * backend is put in place by a scope object in the fixture, so the helpers reach it without being
 * passed it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testers/SerialLink.h"

namespace vestra {
namespace {

using ::testing::_;
using ::testing::Return;

// A backend whose reads and writes move what the test scripts.
class ScriptedBackend : public platform::TBackend {
 public:
  MOCK_METHOD(platform::Handle, OpenExclusive, (const char*), (override));
  MOCK_METHOD(bool, CloseHandle, (platform::Handle), (override));
  MOCK_METHOD(bool, DeviceIoControl,
              (platform::Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
               std::uint32_t*),
              (override));
  MOCK_METHOD(bool, ReadFile, (platform::Handle, void*, std::uint32_t, std::uint32_t*), (override));
  MOCK_METHOD(bool, WriteFile, (platform::Handle, const void*, std::uint32_t, std::uint32_t*),
              (override));
  MOCK_METHOD(bool, BuildCommDcb, (const char*, platform::CommState*), (override));
  MOCK_METHOD(bool, SetCommState, (platform::Handle, const platform::CommState&), (override));
  MOCK_METHOD(bool, SetCommTimeouts, (platform::Handle, const platform::CommTimeouts&), (override));
  MOCK_METHOD(bool, EscapeCommFunction, (platform::Handle, platform::EscapeFunction), (override));
  MOCK_METHOD(bool, PurgeComm, (platform::Handle, std::uint32_t), (override));
  MOCK_METHOD(void, Sleep, (std::uint32_t), (override));
  MOCK_METHOD(platform::LocalTime, GetLocalTime, (), (override));
};

// One call of a scripted read: what it delivers and its result.
auto Deliver(std::vector<std::uint8_t> bytes, bool result = true) {
  return
      [bytes, result](platform::Handle, void* buffer, std::uint32_t count, std::uint32_t* moved) {
        // Reports a script that delivers more than was asked for, which would overrun the caller's
        // buffer.
        EXPECT_LE(bytes.size(), count);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
        *moved = static_cast<std::uint32_t>(bytes.size());
        return result;
      };
}

// One call of a scripted write: how many bytes it takes, the count it was
// asked for and the first byte it saw recorded.
auto Take(std::uint32_t taken, std::vector<std::pair<std::uint32_t, std::uint8_t>>* asked,
          bool result = true) {
  return [taken, asked, result](platform::Handle, const void* buffer, std::uint32_t count,
                                std::uint32_t* moved) {
    // The first byte tells from where in the block the call was made, as the test data has a
    // different value at each position.
    asked->push_back({count, *static_cast<const std::uint8_t*>(buffer)});
    *moved = taken;
    return result;
  };
}

class SerialLinkTest : public ::testing::Test {
 protected:
  ScriptedBackend Backend;
  // Declared after Backend, so it is destroyed first and the mock outlives its time as the
  // installed backend.
  platform::TScopedBackend Scope{Backend};
  std::uint8_t Buffer[8] = {};
  std::vector<std::pair<std::uint32_t, std::uint8_t>> Asked;
  // Position i holds 10 + i, so a recorded 14 means the write began at position 4.
  const std::uint8_t Data[6] = {10, 11, 12, 13, 14, 15};
};

TEST_F(SerialLinkTest, ReadAllCollectsPiecesInPlace) {
  // The expected counts are what is still missing: 6, then 6 - 2 = 4, then 4 - 1 = 3. Being
  // different, they also pair each call with its own script.
  EXPECT_CALL(Backend, ReadFile(7, _, 6, _)).WillOnce(Deliver({1, 2}));
  EXPECT_CALL(Backend, ReadFile(7, _, 4, _)).WillOnce(Deliver({3}));
  EXPECT_CALL(Backend, ReadFile(7, _, 3, _)).WillOnce(Deliver({4, 5, 6}));
  EXPECT_TRUE(ReadAll(7, Buffer, 6));
  // The pieces lie end to end, and the two bytes past the requested 6 are untouched.
  EXPECT_THAT(Buffer, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 0, 0));
}

TEST_F(SerialLinkTest, ReadAllEndsOnACallWithoutBytesOrAFailedCall) {
  EXPECT_CALL(Backend, ReadFile(7, _, 6, _)).WillOnce(Deliver({1, 2}));
  // A successful call that moves nothing ends the read with 4 bytes missing; a further call would
  // match no open expectation and fail the test.
  EXPECT_CALL(Backend, ReadFile(7, _, 4, _)).WillOnce(Deliver({}));
  EXPECT_FALSE(ReadAll(7, Buffer, 6));

  // Handle 8 keeps this script apart from the one above. The full 6 bytes arrive, so the false
  // result alone must make the read fail.
  EXPECT_CALL(Backend, ReadFile(8, _, 6, _)).WillOnce(Deliver({1, 2, 3, 4, 5, 6}, false));
  EXPECT_FALSE(ReadAll(8, Buffer, 6)) << "a failed call counts whatever it reports";
}

TEST_F(SerialLinkTest, WriteAllSendsTheRestAfterAPartialWrite) {
  EXPECT_CALL(Backend, WriteFile(7, _, _, _)).WillOnce(Take(4, &Asked)).WillOnce(Take(2, &Asked));
  EXPECT_TRUE(WriteAll(7, Data, 6));
  // After 4 of 6 bytes are taken, the second call asks for the remaining 2 and starts at Data[4],
  // which is 14.
  EXPECT_EQ(Asked, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{6, 10}, {2, 14}}));
}

TEST_F(SerialLinkTest, WriteAllEndsOnACallWithoutBytesOrAFailedCall) {
  EXPECT_CALL(Backend, WriteFile(7, _, _, _)).WillOnce(Take(3, &Asked)).WillOnce(Take(0, &Asked));
  EXPECT_FALSE(WriteAll(7, Data, 6));
  // The count is complete here too, but the call reports failure, and that decides.
  EXPECT_CALL(Backend, WriteFile(8, _, _, _)).WillOnce(Take(6, &Asked, false));
  EXPECT_FALSE(WriteAll(8, Data, 6));
}

TEST_F(SerialLinkTest, DeviceSetUpSendsRateLineControlAndTimeouts) {
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::uint32_t> codes;
  EXPECT_CALL(Backend, DeviceIoControl(9, _, _, _, nullptr, 0, _))
      .Times(3)
      .WillRepeatedly([&](platform::Handle, std::uint32_t code, const void* in,
                          std::uint32_t inSize, void*, std::uint32_t, std::uint32_t*) {
        codes.push_back(code);
        const auto* bytes = static_cast<const std::uint8_t*>(in);
        // The bytes are copied during the call, since the caller's block need not exist
        // afterwards.
        inputs.emplace_back(bytes, bytes + inSize);
        // Each request is refused, yet three are expected: the set-up does not stop at the first
        // failure.
        return false;
      });
  SetupDevicePort(9, 115200);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{0x1B0004, 0x1B000C, 0x1B001C}));
  ASSERT_EQ(inputs.size(), 3u);
  // 115200 is 0x0001C200, sent as 32 bits with the low byte first.
  EXPECT_EQ(inputs[0], (std::vector<std::uint8_t>{0x00, 0xC2, 0x01, 0x00}));
  EXPECT_EQ(inputs[1], (std::vector<std::uint8_t>{0, 0, 8}));
  // Five 32-bit values, low byte first: 20, 10, 300 (0x012C), 20 and 200. The 10 and the 300 are
  // the read's time per byte and its constant part, in milliseconds.
  EXPECT_EQ(inputs[2], (std::vector<std::uint8_t>{20, 0, 0,  0, 10, 0, 0,   0, 0x2C, 0x01,
                                                  0,  0, 20, 0, 0,  0, 200, 0, 0,    0}));
}

TEST_F(SerialLinkTest, AFailedStatusRequestReadsAsNoLineActive) {
  // The mocked call fails without writing to the 4-byte output, so the 0 expected below cannot
  // come from the driver.
  EXPECT_CALL(Backend, DeviceIoControl(9, 0x1B0068, nullptr, 0, _, 4, _)).WillOnce(Return(false));
  EXPECT_EQ(QueryDeviceStatus(9), 0u);
}

}  // namespace
}  // namespace vestra
