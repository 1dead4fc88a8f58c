/*
 * Gives recipes and states their names, expands a recipe into steps, and makes the unit ids and
 * setup change notes that the line reports. CommandsOf sets the order in which TLine::RunUnit runs
 * a unit's steps. SetupChanges compares two readings of a setup, and its empty result tells
 * TLine::ReadSetup to publish nothing. The only state kept between calls is NewUnitId's generator,
 * one per thread, so stations can call in here without a lock.
 */
#include "station/Station.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace vestra::station {

namespace {

// RecipeFromName searches only this list: a recipe left out of it has a name but cannot be found
// by it.
constexpr Recipe kRecipes[] = {Recipe::ProgramThenTest, Recipe::ProgramThenTestModem,
                               Recipe::ProgramOnly, Recipe::TestOnly};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for a negative char, which a byte above 0x7F can be, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

const char* RecipeName(Recipe recipe) {
  switch (recipe) {
    case Recipe::ProgramThenTest: return "Program then Test";
    case Recipe::ProgramThenTestModem: return "Program then Test Modem";
    case Recipe::ProgramOnly: return "Program only";
    case Recipe::TestOnly: return "Test only";
  }
  return "";
}

std::optional<Recipe> RecipeFromName(std::string_view name) {
  for (Recipe recipe : kRecipes) {
    if (SameIgnoringCase(name, RecipeName(recipe))) return recipe;
  }
  return std::nullopt;
}

// Program comes before either test, and RunUnit stops at the first failure, so a unit whose
// programming failed is not tested.
std::vector<CommandKind> CommandsOf(Recipe recipe) {
  switch (recipe) {
    case Recipe::ProgramThenTest: return {CommandKind::Program, CommandKind::Test};
    case Recipe::ProgramThenTestModem: return {CommandKind::Program, CommandKind::TestModem};
    case Recipe::ProgramOnly: return {CommandKind::Program};
    case Recipe::TestOnly: return {CommandKind::Test};
  }
  return {};
}

const char* StateName(StationState state) {
  switch (state) {
    case StationState::Stopped: return "STOPPED";
    case StationState::Waiting: return "WAITING";
    case StationState::Settling: return "UNIT PRESENT";
    case StationState::Programming: return "PROGRAMMING";
    case StationState::Testing: return "TESTING";
    case StationState::Pass: return "PASS";
    case StationState::Fail: return "FAIL";
    case StationState::RemoveUnit: return "REMOVE UNIT";
    case StationState::SerialWait: return "SERIAL WAIT";
    case StationState::CheckStation: return "CHECK STATION";
    case StationState::RecordAway: return "RECORD UNREACHABLE";
  }
  return "";
}

// Joins the differing fields with commas: Options going from 0x1A to 0x1B gives "Options 001A →
// 001B". A field without a note call here changes unreported.
std::string SetupChanges(const ScreenSetup& before, const ScreenSetup& after) {
  std::string changes;
  auto note = [&changes](const char* field, const std::string& was, const std::string& is) {
    if (was == is) return;
    if (!changes.empty()) changes += ", ";
    changes += std::string(field) + " " + was + " \u2192 " + is;
  };
  auto hex = [](std::uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word);
    return std::string(text);
  };
  note("Manufacturer", before.Manufacturer, after.Manufacturer);
  note("Manufacturer ID", before.ManufacturerId, after.ManufacturerId);
  note("Vendor ID", before.VendorId, after.VendorId);
  note("Product ID", before.ProductId, after.ProductId);
  note("Description", before.Description, after.Description);
  note("Plug and Play", before.PnP ? "yes" : "no", after.PnP ? "yes" : "no");
  note("Options", hex(before.Options), hex(after.Options));
  return changes;
}

std::string NewUnitId() {
  // Seeded per thread from the system's entropy and the moment, so that
  // stations and PCs sharing a record never draw alike.
  thread_local std::mt19937_64 random([] {
    std::random_device entropy;
    std::seed_seq seed{
        entropy(),
        entropy(),
        entropy(),
        entropy(),
        static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()))};
    return std::mt19937_64(seed);
  }());
  // Clears bits 12 to 15 and puts 4 there, so the third group reads 4xxx; the other 60 bits stay
  // random.
  const std::uint64_t high = (random() & ~0xF000ull) | 0x4000ull;       // version 4
  // Leaves the top two bits as 10, so the fourth group starts with 8, 9, a or b.
  const std::uint64_t low = (random() & ~(3ull << 62)) | (2ull << 62);  // RFC 4122 variant
  // Holds 32 hex digits, four hyphens and the closing null.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace vestra::station
