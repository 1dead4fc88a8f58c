// The record's file system failing under it: mounted read-only, or full.
// Program refuses before it writes to the device, the other commands run and
// say their result was not recorded, and the record keeps every whole record
// and no part of another. The test mounts a small tmpfs of its own, so it
// needs the right to mount; without it the test says so and skips.
#include <gmock/gmock.h>

#include <QDir>
#include <memory>

#include "commands/DeviceCommands.h"
#include "platform/Platform.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "support/RecordTest.h"
#include "support/RecordingSink.h"
#include "support/SmallFilesystem.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A read-only file system is met by a bench that opens the record; a full
// one also by a bench that has it open already (a read-only remount would
// wait for the files open for writing).
enum class Fault { ReadOnly, Full, FullWhileOpen };

class FilesystemFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    if (!Filesystem.Mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << Filesystem.Error().toStdString();
    sim::ApplyScenario(*sim::FindScenario("loopback"), Bench);
    Path = Filesystem.Path(QStringLiteral("record.sqlite"));
  }

  void Break() {
    if (GetParam() == Fault::ReadOnly) {
      ASSERT_TRUE(Filesystem.Remount("ro"));
    } else {
      ASSERT_TRUE(Filesystem.Fill());
    }
  }
  void Mend() {
    if (GetParam() == Fault::ReadOnly) {
      ASSERT_TRUE(Filesystem.Remount("rw"));
    } else {
      Filesystem.Unfill();
    }
  }

  static ScreenSetup Acme() { return {"Acme", "AC", "1234", "5678", "Cable", true, 0}; }

  SmallFilesystem Filesystem;
  QString Path;
  sim::TSimBench Bench;
  platform::TScopedBackend Scope{Bench};
};

TEST_P(FilesystemFaultTest, ProgramRefusesOthersRunAndTheRecordStaysWhole) {
  // A day's first Program, recorded whole.
  auto first = std::make_unique<TRecord>(Location(Path));
  RecordingSink sink;
  ProgramDevice(Acme(), sink, {first.get(), "Acme"});
  ASSERT_THAT(sink.Events.back(), StartsWith("PROGRAM DEVICE -- Serial Number"));
  if (GetParam() != Fault::FullWhileOpen) first.reset();  // the bench is closed
  Break();
  const auto programmed = Bench.Device().Image();
  {
    std::unique_ptr<TRecord> opened;
    if (!first) opened = std::make_unique<TRecord>(Location(Path));
    TRecord& record = first ? *first : *opened;
    RecordingSink program;
    const CommandResult refused = ProgramDevice(Acme(), program, {&record, "Acme"});
    EXPECT_EQ(refused.Outcome, CommandOutcome::RecordFailed);
    ASSERT_EQ(program.Events.size(), 2u);
    EXPECT_THAT(program.Events[1],
                StartsWith("<error> The device was not programmed: the "
                           "production record " +
                           QDir::toNativeSeparators(Path).toStdString() + " cannot be written ("));
    EXPECT_EQ(Bench.Device().Image(), programmed);
    // The record is away, not damaged: a line pauses for it, and a full
    // disk says so.
    EXPECT_TRUE(record.Away());
    EXPECT_THAT(program.Events[1], Not(HasSubstr("damaged")));
    if (GetParam() != Fault::ReadOnly) {
      EXPECT_THAT(program.Events[1], HasSubstr("full"));
    }
    if (GetParam() == Fault::FullWhileOpen) {
      // History still reads it.
      TRecord history(Location(Path));
      std::vector<RecordRow> rows;
      std::string reason;
      EXPECT_TRUE(history.Query({}, rows, reason)) << reason;
      EXPECT_EQ(rows.size(), 1u);
    }

    RecordingSink read;
    const CommandResult result = ReadDevice(read, {&record, "Acme"});
    EXPECT_EQ(result.Outcome, CommandOutcome::Done);
    ASSERT_EQ(read.Events.size(), 10u);  // the dump, as always, then the message
    EXPECT_THAT(read.Events[0], StartsWith("00: "));
    EXPECT_THAT(read.Events[9], HasSubstr("<error> The result was not recorded"));
    EXPECT_EQ(result.NotRecorded, read.Events[9].substr(8));
  }
  first.reset();
  Mend();
  TRecord record(Location(Path));
  std::vector<RecordRow> rows;
  std::string reason;
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 1u);  // the first Program alone, whole
  EXPECT_EQ(rows[0].Command, QStringLiteral("Program"));
  EXPECT_EQ(rows[0].ImageWritten.size(), 128);
  // With room again, the next command is recorded.
  RecordingSink again;
  EXPECT_EQ(ReadDevice(again, {&record, "Acme"}).NotRecorded, "");
  ASSERT_TRUE(record.Query({}, rows, reason)) << reason;
  EXPECT_EQ(rows.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, FilesystemFaultTest,
                         ::testing::Values(Fault::ReadOnly, Fault::Full, Fault::FullWhileOpen),
                         [](const ::testing::TestParamInfo<Fault>& fault) {
                           return fault.param == Fault::ReadOnly ? "ReadOnly"
                                  : fault.param == Fault::Full   ? "Full"
                                                                 : "FullWhileOpen";
                         });

}  // namespace
}  // namespace vestra::test
