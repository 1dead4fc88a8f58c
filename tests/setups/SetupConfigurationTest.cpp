/*
 * Checks that a setup, made up of form fields, a PnP flag and an options word, goes into the
 * settings store and comes back. Save puts the flag and the word into the fixture's Advanced form
 * and hands it to SaveConfiguration with the fields. RestoreConfiguration fills the same form
 * again, so several tests change it in between to tell loaded values from leftovers. The name
 * built from the fields is the section a setup is stored under, and Setup/Current holds the name
 * saved last.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "setups/AdvancedForm.h"
#include "setups/SetupConfiguration.h"
#include "support/FakeSetupFields.h"
#include "support/SetupTest.h"

namespace vestra {
namespace {

using test::TFakeFields;

class SetupConfigurationTest : public test::SetupTest {
 protected:
  QString Save(const TFakeFields& fields, bool pnp = true, std::uint16_t ports = 0) {
    Advanced.SetPnP(pnp);
    Advanced.SetOptionsWord(ports);
    return SaveConfiguration(fields, Advanced);
  }
  // The fallback tells a value that was never written from one stored as empty. QSettings splits a
  // key at slashes, so a section with a slash in its own name can't be looked up this way.
  QString Stored(const QString& section, const QString& ident) {
    return RawStore().value(section + "/" + ident, "<missing>").toString();
  }

  TAdvancedForm Advanced;
};

struct NameCase {
  const char* Manufacturer;
  const char* Description;
  const char* Name;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.Name; }

class SetupNameTest : public ::testing::TestWithParam<NameCase> {};

// The comparison ignores case and goes by characters, not words: Acmeport begins with ACME. A
// description shorter than the manufacturer can't begin with it, so Acme Corp is still put before
// Acme.
TEST_P(SetupNameTest, PrefixesTheManufacturerUnlessTheDescriptionBeginsWithIt) {
  const TFakeFields fields(GetParam().Manufacturer, "AB", "1234", "5678", GetParam().Description);
  EXPECT_EQ(BuildSetupName(fields), GetParam().Name);
}

// An empty manufacturer brings no joining blank. In the Modem case one joining blank and the
// description's two leading ones make three. The last case joins 16 and 38 characters, more than
// DescriptionLimit grants, and the name is still not cut.
INSTANTIATE_TEST_SUITE_P(
    Fields, SetupNameTest,
    ::testing::Values(
        NameCase{"Acme", "USB Serial Port", "Acme USB Serial Port (VID=1234 PID=5678)"},
        NameCase{"Acme", "acme Serial Cable", "acme Serial Cable (VID=1234 PID=5678)"},
        NameCase{"ACME", "Acmeport", "Acmeport (VID=1234 PID=5678)"},
        NameCase{"", "Cable", "Cable (VID=1234 PID=5678)"},
        NameCase{"Acme Corp", "Acme", "Acme Corp Acme (VID=1234 PID=5678)"},
        // Trailing blanks go, leading and inner ones stay.
        NameCase{" Acme  ", "  Modem", " Acme   Modem (VID=1234 PID=5678)"},
        NameCase{"Sixteen chars ok", "Thirty-eight characters fill this fiel",
                 "Sixteen chars ok Thirty-eight characters fill this fiel (VID=1234 PID=5678)"}));

TEST(FieldTextTest, TrimmingDropsOnlyTrailingBlanksAndTakesAnEmptyText) {
  EXPECT_EQ(TrimmedFieldText("AB  "), "AB");
  EXPECT_EQ(TrimmedFieldText(" A B "), " A B");
  EXPECT_EQ(TrimmedFieldText("    "), "");
  EXPECT_EQ(TrimmedFieldText(QStringLiteral("M\u00fcller ")), QStringLiteral("M\u00fcller"));
  EXPECT_EQ(TrimmedFieldText(QString()),
            "");  // once wrote its end mark into Qt's shared empty text
}

// The limit is 40 less the trimmed length of the manufacturer, but no more than 38. An empty text
// would give 40 and is held at 38; "Acme  " counts as 4 and gives 36; 16 characters leave 24.
TEST(FieldTextTest, TheDescriptionLimitFollowsTheManufacturer) {
  EXPECT_EQ(DescriptionLimit(""), 38);
  EXPECT_EQ(DescriptionLimit("AB"), 38);
  EXPECT_EQ(DescriptionLimit("Acme  "), 36);
  EXPECT_EQ(DescriptionLimit("Sixteen Chars Co"), 24);
}

TEST_F(SetupConfigurationTest, WritesEveryValueAndMakesTheSetupCurrent) {
  const TFakeFields fields("Acme", "AC", "12AB", "5678", "USB Serial Port");
  EXPECT_EQ(Save(fields, false, 0x000A), "Saved as Acme USB Serial Port (VID=12AB PID=5678)");

  const QString name = "Acme USB Serial Port (VID=12AB PID=5678)";
  EXPECT_EQ(Stored(name, "Manufacturer"), "Acme");
  EXPECT_EQ(Stored(name, "Code"), "AC");
  EXPECT_EQ(Stored(name, "ID"), "VID_12AB&PID_5678");
  EXPECT_EQ(Stored(name, "Description"), "USB Serial Port");
  EXPECT_EQ(Stored(name, "PnP"), "0");
  EXPECT_EQ(Stored(name, "EmbeddedPorts"), "10");
  EXPECT_EQ(Stored("Setup", "Current"), name);
}

// Short entries are padded to their field's width, two for the code and four for an ID. The three
// blanks after VID=12 are two of padding and the one before PID.
TEST_F(SetupConfigurationTest, FieldsAreWrittenAsShown) {
  // Blank positions of Code and the IDs are kept; only the texts are trimmed.
  Save(TFakeFields("Acme", "A", "12", "5", "Port"));
  const QString name = "Acme Port (VID=12   PID=5   )";
  EXPECT_EQ(Stored("Setup", "Current"), name);
  EXPECT_EQ(Stored(name, "Code"), "A ");
  EXPECT_EQ(Stored(name, "ID"), "VID_12  &PID_5   ");
}

class EmbeddedPortsTest
    : public SetupConfigurationTest,
      public ::testing::WithParamInterface<std::pair<std::uint16_t, std::string>> {};

TEST_P(EmbeddedPortsTest, StoresTheOptionsWordAsDecimalText) {
  Save(TFakeFields("Acme", "AC", "1234", "5678", "Port"), true, GetParam().first);
  EXPECT_EQ(Stored("Acme Port (VID=1234 PID=5678)", "EmbeddedPorts"),
            QString::fromStdString(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Ports, EmbeddedPortsTest,
                         ::testing::Values(std::pair<std::uint16_t, std::string>{0, "0"},
                                           std::pair<std::uint16_t, std::string>{0x000A, "10"},
                                           std::pair<std::uint16_t, std::string>{0x03FE, "1022"}));

// PnP and the options word are not part of the name, so saving other values for them replaces the
// stored ones. A new product ID changes the name: a second setup appears, the first stays, and the
// current mark moves on.
TEST_F(SetupConfigurationTest, ASetupIsOverwrittenUntilItsNameChanges) {
  TFakeFields fields("Acme", "AC", "1234", "5678", "Port");
  Save(fields, true, 0);
  Save(fields, true, 0);
  EXPECT_EQ(TSetupStore().ReadSections(), QStringList({"Acme Port (VID=1234 PID=5678)", "Setup"}));

  Save(fields, false, 0x0300);
  EXPECT_EQ(TSetupStore().ReadSections().size(), 2);
  EXPECT_EQ(Stored("Acme Port (VID=1234 PID=5678)", "PnP"), "0");
  EXPECT_EQ(Stored("Acme Port (VID=1234 PID=5678)", "EmbeddedPorts"), "768");

  fields.SetProductId("5679");
  Save(fields);
  EXPECT_EQ(TSetupStore().ReadSections(), QStringList({"Acme Port (VID=1234 PID=5678)",
                                                       "Acme Port (VID=1234 PID=5679)", "Setup"}));
  EXPECT_EQ(Stored("Setup", "Current"), "Acme Port (VID=1234 PID=5679)");
}

TEST_F(SetupConfigurationTest, RestoreLoadsASavedSetupBack) {
  const TFakeFields saved("Acme", "AC", "12AB", "5678", "acme Serial Cable");
  Save(saved, false, 0x0204);
  // Leaves PnP on and a word of 0 in Advanced, so the off and 0x0204 expected after the restore
  // must come from the store. It also makes the other setup current.
  Save(TFakeFields("Other", "OT", "0001", "0002", "Thing"), true, 0);

  TFakeFields shown;
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, "acme Serial Cable (VID=12AB PID=5678)"));
  EXPECT_EQ(shown, saved);
  EXPECT_FALSE(Advanced.GetPnP());
  EXPECT_EQ(Advanced.GetOptionsWord(), 0x0204);
  EXPECT_EQ(Stored("Setup", "Current"), "Other Thing (VID=0001 PID=0002)")
      << "loading changes no current";

  // An empty name loads the current setup.
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, ""));
  EXPECT_EQ(shown, TFakeFields("Other", "OT", "0001", "0002", "Thing"));
  EXPECT_TRUE(Advanced.GetPnP());
}

struct MissingCase {
  const char* Ident;
  TFakeFields Fields;
  bool Pnp;
  std::uint16_t Ports;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << "without " << c.Ident; }

class RestoreDefaultsTest : public SetupConfigurationTest,
                            public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RestoreDefaultsTest, AMissingValueGivesItsDefault) {
  Save(TFakeFields("Acme", "AC", "1234", "5678", "Port"), true, 0x0006);
  const QString name = "Acme Port (VID=1234 PID=5678)";
  RawStore().remove(name + "/" + GetParam().Ident);

  TFakeFields shown;
  // The form starts out with the opposite of what is expected, so a restore that skipped a setting
  // would show. The cast is needed because ~ yields an int; for 6 it gives 0xFFF9.
  Advanced.SetPnP(!GetParam().Pnp);
  Advanced.SetOptionsWord(static_cast<std::uint16_t>(~GetParam().Ports));
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, name));
  EXPECT_EQ(shown, GetParam().Fields);
  EXPECT_EQ(Advanced.GetPnP(), GetParam().Pnp);
  EXPECT_EQ(Advanced.GetOptionsWord(), GetParam().Ports);
}

// The setup was saved with PnP on, yet a missing flag loads as off. Manufacturer is not among the
// cases because a setup without it does not load at all.
INSTANTIATE_TEST_SUITE_P(
    Values, RestoreDefaultsTest,
    ::testing::Values(
        MissingCase{"PnP", TFakeFields("Acme", "AC", "1234", "5678", "Port"), false, 6},
        MissingCase{"EmbeddedPorts", TFakeFields("Acme", "AC", "1234", "5678", "Port"), true, 0},
        MissingCase{"ID", TFakeFields("Acme", "AC", "FFFF", "FFFF", "Port"), true, 6},
        MissingCase{"Code", TFakeFields("Acme", "XX", "1234", "5678", "Port"), true, 6},
        MissingCase{"Description", TFakeFields("Acme", "AC", "1234", "5678", ""), true, 6}));

TEST_F(SetupConfigurationTest, OddStoredValuesLoadAsTheirArithmeticGives) {
  const QString name = "Acme Port (VID=1234 PID=5678)";
  Save(TFakeFields("Acme", "AC", "1234", "5678", "Port"));
  TSetupStore store;
  store.WriteString(name, "ID", "VID_ABCD-PID_12");  // literal parts are not checked
  store.WriteString(name, "PnP", "2");
  store.WriteString(name, "EmbeddedPorts", "66562");  // 0x10402: only the low 16 bits count

  TFakeFields shown;
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, name));
  // The IDs are taken by position, from offsets 4 and 13 of the text, so a hyphen in place of the
  // ampersand does not matter. The two characters left for the product ID come out padded to four.
  EXPECT_EQ(shown.GetVendorId(), "ABCD");
  EXPECT_EQ(shown.GetProductId(), "12  ");
  EXPECT_TRUE(Advanced.GetPnP());
  // 66562 less 65536 is 1026, or 0x0402. Bit 0x0400 does not come back from the form either, which
  // leaves 0x0002.
  EXPECT_EQ(Advanced.GetOptionsWord(), 0x0002);
}

TEST_F(SetupConfigurationTest, NothingChangesWhenThereIsNoSetupToLoad) {
  Save(TFakeFields("Acme", "AC", "1234", "5678", "Port"), false, 0x0002);
  TSetupStore().WriteString("Bare (VID=1 PID=2)", "Code", "BA");
  // A setup can be loaded when its Manufacturer is present and not empty. Bare has a section but
  // no such value, Blank has an empty one; both must be refused before the fields or the form are
  // touched.
  TSetupStore().WriteString("Blank (VID=1 PID=2)", "Manufacturer", "");

  const TFakeFields before("Shown", "SH", "AAAA", "BBBB", "On screen");
  TFakeFields shown = before;
  Advanced.SetPnP(true);
  Advanced.SetOptionsWord(0x03FE);
  for (const char* name :
       {"Unknown (VID=1234 PID=5678)", "Bare (VID=1 PID=2)", "Blank (VID=1 PID=2)"}) {
    EXPECT_FALSE(RestoreConfiguration(shown, Advanced, name)) << name;
    EXPECT_EQ(shown, before);
    EXPECT_TRUE(Advanced.GetPnP());
    EXPECT_EQ(Advanced.GetOptionsWord(), 0x03FE);
  }
}

TEST_F(SetupConfigurationTest, AnEmptyStoreHasNoCurrentSetup) {
  TFakeFields shown;
  EXPECT_FALSE(RestoreConfiguration(shown, Advanced, ""));
  Save(TFakeFields("Acme", "AC", "1234", "5678", "Port"));
  RawStore().setValue("Setup/Current", "");
  EXPECT_FALSE(RestoreConfiguration(shown, Advanced, ""));
}

// QSettings would take the slash in the name for the start of a subgroup. The name must come back
// from ReadSections in one piece, since that text is what a restore is given.
TEST_F(SetupConfigurationTest, ASetupNameWithSeparatorsSavesListsAndRestoresIntact) {
  const TFakeFields saved("A/B\\C", "AB", "1234", "5678", "Port / Cable");
  EXPECT_EQ(Save(saved, false, 0x0010), "Saved as A/B\\C Port / Cable (VID=1234 PID=5678)");
  const QString name = "A/B\\C Port / Cable (VID=1234 PID=5678)";
  EXPECT_EQ(TSetupStore().ReadSections(), QStringList({name, "Setup"}));

  TFakeFields shown;
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, name));
  EXPECT_EQ(shown, saved);
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, ""));
  EXPECT_EQ(Advanced.GetOptionsWord(), 0x0010);
}

// The second save lands in the first one's section, which keeps its old spelling, 12ab included,
// while the values inside take the new one.
TEST_F(SetupConfigurationTest, NamesDifferingOnlyInCaseAreOneSetup) {
  Save(TFakeFields("Acme", "AC", "12ab", "5678", "Port"), true, 0);
  const TFakeFields later("ACME", "XY", "12AB", "5678", "PORT");
  Save(later, false, 0x0002);
  EXPECT_EQ(TSetupStore().ReadSections(), QStringList({"Acme Port (VID=12ab PID=5678)", "Setup"}));

  TFakeFields shown;
  ASSERT_TRUE(RestoreConfiguration(shown, Advanced, "acme port (vid=12AB pid=5678)"));
  EXPECT_EQ(shown, later);
  EXPECT_EQ(Advanced.GetOptionsWord(), 0x0002);
}

}  // namespace
}  // namespace vestra
