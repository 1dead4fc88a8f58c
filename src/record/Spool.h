// A station's results while its record is away: each one that the record
// cannot take is written to a spool file beside the program's settings, on the
// disk before the unit's verdict is shown, and sent to the record, in order
// and exactly once (the record knows a unit's step by its unit id), as soon
// as it answers again, by this run or the next. A serial number is never
// spooled: reserving one needs the record itself.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <string>

#include "commands/CommandRecord.h"
#include "record/Record.h"

namespace vestra {

// The folder spools are kept in: VESTRA_SPOOL when set, else "spool" in the
// program's settings folder.
QString SpoolFolder();

// One station's record with its spool. Like the record it holds, it serves
// one thread at a time.
class TSpooledRecord : public TCommandRecord {
 public:
  TSpooledRecord(std::unique_ptr<TRecord> record, const QString& folder,
                 const std::string& station);

  using TCommandRecord::ReserveSerial;
  // Sends what waits first, then reserves on the record itself.
  Reservation ReserveSerial(RecordEntry& entry, const SerialStep& at, std::uint32_t steps,
                            std::uint32_t& step, std::string& reason) override;
  // True once the entry is in the record or, the record being away, in the
  // spool on the disk; behind entries that wait, it waits too.
  bool Add(const RecordEntry& entry, std::string& reason) override;
  std::string Name() const override { return FRecord->Name(); }
  bool Away() const override { return FAway; }
  // The record answers, and has taken every result that waited in this
  // record's spools (this station's and any a run before left).
  bool Answers(std::string& reason) override;

  TRecord& Record() { return *FRecord; }
  // This station's spool file.
  const QString& File() const { return FFile; }

 private:
  bool Send(std::string& reason);

  std::unique_ptr<TRecord> FRecord;
  QString FFolder;
  bool FAway;  // as the record was found when this was made, then as its last call left it
  QString FFile;
  bool FSentOthers = false;  // the spools of other stations and runs, once
};

// A station's record at the location, with its spool in the folder: its waits
// bounded (a lock held elsewhere pauses the station rather than hanging it)
// and opened at once. A record that is away is still given, for the station
// to wait for; one that refused (not a VESTRA record, a newer schema, no
// driver) is not: nullptr, with why.
std::unique_ptr<TCommandRecord> OpenStationRecord(const RecordLocation& location,
                                                  const QString& folder, const std::string& station,
                                                  std::string& error);

// Sends every result waiting in the folder's spools for this record, each
// spool in order; false, with why, when the record did not take them all
// (what it took is gone from the spools). sent counts what was sent.
bool SendSpools(TRecord& record, const QString& folder, std::size_t& sent, std::string& reason);
// How many results wait in the folder's spools for this record.
std::size_t SpooledResults(const TRecord& record, const QString& folder);

}  // namespace vestra
