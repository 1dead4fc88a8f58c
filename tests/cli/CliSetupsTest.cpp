// vestra-cli setups on the window's store, and setups moved through files.
#include <gmock/gmock.h>

#include "cli/CliTest.h"
#include "setups/SetupFile.h"
#include "support/SmallFilesystem.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- Setups ----

TEST_F(CliTest, SetupsListShowAndCurrentWorkOnTheWindowsStore) {
  // Acme is saved before Zeta, and the setup saved last is the current one, which the check of the
  // current setup below relies on.
  SaveAcme();
  TPlainSetup advanced;
  SaveConfiguration(TFakeFields("Zeta", "ZT", "ABCD", "0001", "Zeta Cable"), advanced);
  EXPECT_EQ(Cli({"setups", "list"}).Out,
            "Acme USB Serial Port (VID=1234 PID=5678)\nZeta Cable (VID=ABCD PID=0001)\n");
  EXPECT_EQ(Cli({"setups", "current"}).Out, "Zeta Cable (VID=ABCD PID=0001)\n");
  // The name is given in lower case: it is matched without regard to case, and the setup keeps its
  // saved spelling when it becomes the current one.
  EXPECT_EQ(Cli({"setups", "current", "acme usb serial port (vid=1234 pid=5678)"}).Code, 0);
  // Read through CurrentSetupName rather than from the command's output, so the choice must really
  // have reached the store.
  EXPECT_EQ(CurrentSetupName(), "Acme USB Serial Port (VID=1234 PID=5678)");
  EXPECT_EQ(Cli({"setups", "show", "Acme USB Serial Port (VID=1234 PID=5678)"}).Out,
            "Setup:           Acme USB Serial Port (VID=1234 PID=5678)\n"
            "Manufacturer:    Acme\n"
            "Manufacturer ID: AC\n"
            "Vendor ID:       1234\n"
            "Product ID:      5678\n"
            "Description:     USB Serial Port\n"
            "Plug and Play:   yes\n"
            "Embedded ports:  1 3\n");
}

// Takes a snapshot of the stored setups, exports them, imports the file into a second store and
// compares what that store then holds. It then moves a single setup, to check that an existing one
// is overwritten only on request.
TEST_F(CliTest, ExportThenImportIntoAnEmptyStoreGivesTheSameSetups) {
  SaveAcme();
  // Setups at the edges of what Save stores, with texts the format must
  // carry: separators, quotes, a backslash, letters beyond ASCII, a
  // Manufacturer ID whose second position is blank, full fields.
  TPlainSetup advanced;
  advanced.SetPnP(false);
  // Port n is bit n of the word, so 0x03FE, bits 1 to 9, chooses all nine ports, and bit 0 stays
  // clear.
  advanced.SetOptionsWord(0x03FE);
  SaveConfiguration(TFakeFields(QStringLiteral("M\u00fcller \"A/B\\C\""), "M ", "0001", "0002",
                                QStringLiteral("100% Port, 5 \u00b5A")),
                    advanced);
  // The same object is used again, so Plug and Play stays off for this setup and for Zeta; only
  // the ports go back to none.
  advanced.SetOptionsWord(0);
  // Both texts are as long as they may be together: 16 characters of Manufacturer leave room for a
  // Description of 24.
  SaveConfiguration(TFakeFields("Sixteen Chars Co", QStringLiteral("Z\u00c9"), "FFFF", "0A0B",
                                "Twenty-four characters!!"),
                    advanced);
  SaveConfiguration(TFakeFields("Zeta", "ZT", "ABCD", "0001", "Zeta Cable"), advanced);
  const QStringList names = SetupNames();
  // Acme and the three saved here; fewer would mean that one had overwritten another under the
  // same name.
  ASSERT_EQ(names.size(), 4);
  // Read before the export, as the reference for the import into the empty store and for the later
  // one with --replace.
  const QList<StoredSetup> exported = ReadStoredSetups(TSetupStore(), names);

  const QString file = Dir.filePath("setups.txt");
  ASSERT_EQ(Cli({"setups", "export", file}).Code, 0);
  const QString empty = Dir.filePath("empty/VESTRA.conf");
  const Result imported = Cli({"setups", "import", file}, empty);
  ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();

  // Redirecting changes which store this process reads, so it must point at the imported one for
  // the two comparisons and go back to StoreFile before the checks that follow.
  TSetupStore::RedirectTo(empty);
  EXPECT_EQ(SetupNames(), names);
  EXPECT_EQ(ReadStoredSetups(TSetupStore(), names), exported);
  TSetupStore::RedirectTo(StoreFile);

  // One setup alone, and no overwriting without --replace.
  const QString zeta = QStringLiteral("Zeta Cable (VID=ABCD PID=0001)");
  const QString one = Dir.filePath("one.txt");
  // The name is matched without regard to case here too, while the file carries the saved
  // spelling, as the refusal below quotes it.
  ASSERT_EQ(Cli({"setups", "export", one, "zeta cable (vid=abcd pid=0001)"}).Code, 0);
  const QByteArray before = StoreBytes();
  const Result refused = Cli({"setups", "import", one});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_THAT(refused.Err.toStdString(),
              HasSubstr("\"" + zeta.toStdString() + "\" is saved already"));
  // Equal bytes show that the refused import wrote nothing at all, not merely that the setup reads
  // the same.
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_EQ(Cli({"setups", "import", "--replace", one}).Code, 0);
  // The list was read in the order of names, so the index of Zeta picks its entry; mid with a
  // length of 1 keeps it a list, which the comparison needs.
  EXPECT_EQ(ReadStoredSetups(TSetupStore(), {zeta}), exported.mid(names.indexOf(zeta), 1));
}

// The order matters: the store is built while the small disk still has room, its bytes are kept,
// and only then is the disk filled. Each command afterwards must fail with status 4 and leave
// those bytes as they were.
TEST_F(CliTest, AStoreWriteOrExportOnAFullDiskExitsWithFourAndKeepsTheStore) {
  SmallFilesystem disk;
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error().toStdString();
  // More than a page of setups, on a disk with one page left.
  const QString store = disk.Path(QStringLiteral("VESTRA.conf"));
  // SaveConfiguration writes to whichever store is redirected to, so this places the setups on the
  // small disk. The commands below are given the same path as an argument.
  TSetupStore::RedirectTo(store);
  TPlainSetup advanced;
  // The Product IDs run from 5600 to 5639, so port 3 is PID=5603 and port 7 is PID=5607, the names
  // used below.
  for (int i = 0; i < 40; ++i)
    SaveConfiguration(TFakeFields("Acme", "AC", "1234", QString::number(5600 + i),
                                  QStringLiteral("Port %1").arg(i)),
                      advanced);
  TSetupStore::RedirectTo(StoreFile);
  QFile file(store);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // The file names a setup already in the store but changes its Code from AC to AZ, so the import
  // has a real change to write.
  const QString replacing = WriteFile(QStringLiteral("replacing.txt"),
                                      "VESTRA setups 1\nsetup \"Acme Port 7 (VID=1234 PID=5607)\"\n"
                                      "Manufacturer = \"Acme\"\nCode = \"AZ\"\n"
                                      "ID = \"VID_1234&PID_5607\"\nDescription = \"Port 7\"\n"
                                      "PnP = \"1\"\nEmbeddedPorts = \"0\"\n");
  ASSERT_TRUE(disk.Fill(SmallFilesystem::kPage));
  // One command changes only which setup is current, the other a setup's values; both have to
  // report a failed write in the same way.
  for (const QStringList& arguments :
       {QStringList{"setups", "current", "Acme Port 3 (VID=1234 PID=5603)"},
        QStringList{"setups", "import", "--replace", replacing}}) {
    const Result result = Cli(arguments, store);
    EXPECT_EQ(result.Code, 4) << arguments.join(u' ').toStdString();
    EXPECT_THAT(result.Err.toStdString(),
                HasSubstr("vestra-cli: The setup could not be written to the settings store (" +
                          QDir::toNativeSeparators(store).toStdString() + ": "));
    // Opened anew for each command, so that the bytes compared are those on the disk after it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << arguments.join(u' ').toStdString();
    file.close();
  }
  // A file the user names to export to: the same status, and no part of it.
  const QString exported = disk.Path(QStringLiteral("exported.txt"));
  const Result result = Cli({"setups", "export", exported}, store);
  EXPECT_EQ(result.Code, 4);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr("vestra-cli: cannot write " + exported.toStdString() + ": No space left"));
  // A failed export must not leave a cut-off file that could later be taken for a complete one.
  EXPECT_FALSE(QFile::exists(exported));
}

// A damaged file, written whole (Replace 0) or as kNewSetupFile with line
// Replace changed to Text (an empty Text drops the line).
struct DamageCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* Name;
  // Counted from 1, as in the error messages; 0 means that Text is the whole file.
  int Replace;
  // Raw bytes, which some cases use to hold text that is not valid UTF-8.
  const char* Text;
  int Line;
  const char* What;
};

// GoogleTest finds this overload by its name and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.Name; }

// Joins the store and command runner of CliTest to a case; GoogleTest builds a new fixture for
// each one, so no case sees what another left.
class CliDamagedImportTest : public CliTest, public ::testing::WithParamInterface<DamageCase> {};

// Builds the damaged text, imports it over a store that holds a setup, and expects status 4, a
// message with file and line, and a store unchanged to the byte.
TEST_P(CliDamagedImportTest, ChangesNothingAndSaysWhere) {
  const DamageCase c = GetParam();
  QByteArray text = c.Text;
  if (c.Replace > 0) {
    QByteArrayList lines = QByteArray(kNewSetupFile).split('\n');
    if (text.isEmpty()) {
      // Dropping a line moves the later ones up by one, while replacing a line, as below, leaves
      // their numbers alone.
      lines.removeAt(c.Replace - 1);
    } else {
      lines[c.Replace - 1] = text;
    }
    text = lines.join('\n');
  }
  // Saved first, so the store has contents that a partial import could change.
  SaveAcme();
  const QByteArray before = StoreBytes();
  const QString file = WriteFile("damaged.txt", text);
  // With --replace the import cannot be refused merely because a setup is saved already; the
  // damage has to be the reason.
  const Result result = Cli({"setups", "import", "--replace", file});
  EXPECT_EQ(result.Code, 4);
  EXPECT_THAT(result.Err.toStdString(),
              HasSubstr(QStringLiteral("%1:%2: ").arg(file).arg(c.Line).toStdString()));
  EXPECT_THAT(result.Err.toStdString(), HasSubstr(c.What));
  EXPECT_THAT(result.Err.toStdString(), HasSubstr("; nothing imported\n"));
  // This matters for the cases that put an escape character into the file, raw or as \x1B: the
  // message may show it only in escaped form.
  EXPECT_FALSE(result.Err.contains(u'\x1b')) << "no control character reaches the terminal";
  EXPECT_EQ(StoreBytes(), before);
}

// The cases go from broken syntax to well-formed values that Save would not have stored. Ports are
// bits: 11 is 8 + 2 + 1 and sets bit 0, which is no port, while 1024 is bit 10, one beyond port 9.
// A Description of 39 characters exceeds its field's 38; one of 25 fits that, but not the 24
// allowed beside a Manufacturer of 16. A repeated setup is found although its letters differ in
// case, and a setup name must match the one built from its values.
INSTANTIATE_TEST_SUITE_P(
    Damage, CliDamagedImportTest,
    ::testing::Values(
        DamageCase{"NoHeader", 0, "setup \"A\"\nManufacturer = \"A\"\n", 1, "the file does not"},
        DamageCase{"UnknownValue", 0,
                   "VESTRA setups 1\nsetup \"A\"\nManufacturer = \"A\"\n\nColour = \"red\"\n", 5,
                   "unknown value name \"Colour\""},
        DamageCase{"OpenQuote", 3, "Manufacturer = \"New", 3, "between double quotes"},
        DamageCase{"BadEscape", 3, "Manufacturer = \"\\q\"", 3, "unknown escape \\ before \"q\""},
        DamageCase{"EscapeOfAControlCharacter", 3, "Manufacturer = \"\\\x1b[2J\"", 3,
                   "unknown escape \\ before \"\\x1B\""},
        DamageCase{"ValueFirst", 0, "VESTRA setups 1\n# no setup yet\nCode = \"AC\"\n", 3,
                   "a value before the first setup"},
        DamageCase{"TwiceTheSetup", 9, "setup \"new cable (vid=0001 pid=0002)\"", 9,
                   "is given twice"},
        DamageCase{"TwiceAValue", 9, "PnP = \"0\"", 9, "PnP is given twice"},
        DamageCase{"NoManufacturer", 3, "", 2, "the setup has no Manufacturer"},
        DamageCase{"NoPnP", 7, "", 2, "the setup has no PnP"},
        DamageCase{"NotUtf8", 2, "setup \"A\xff\"", 2, "not UTF-8"},
        // Damage after a good setup: the good one is not imported either.
        DamageCase{"LateDamage", 9, "stray", 9, "neither a setup nor a value line"},
        // Values the window could not have saved.
        DamageCase{"EmptyManufacturer", 3, "Manufacturer = \"\"", 3, "Manufacturer is blank"},
        DamageCase{"BlankManufacturer", 3, "Manufacturer = \"   \"", 3, "Manufacturer is blank"},
        DamageCase{"ManufacturerOf17", 3, "Manufacturer = \"Seventeen Chars C\"", 3,
                   "Manufacturer is longer than its field's 16 characters"},
        DamageCase{"ManufacturerEndingInABlank", 3, "Manufacturer = \"New \"", 3,
                   "Manufacturer ends in a blank"},
        DamageCase{"ManufacturerBeyondLatin1", 3, "Manufacturer = \"N\xd0\x96w\"", 3,
                   "which its field does not take"},
        DamageCase{"CodeOfOneCharacter", 4, "Code = \"N\"", 4, "Code \"N\" is no Manufacturer ID"},
        DamageCase{"CodeOfPunctuation", 4, "Code = \"N-\"", 4, "Code \"N-\" is no Manufacturer ID"},
        DamageCase{"CodeBlankFirst", 4, "Code = \" N\"", 4, "is no Manufacturer ID"},
        DamageCase{"CodeOfThree", 4, "Code = \"NWX\"", 4, "is no Manufacturer ID"},
        DamageCase{"VendorIdOfThreeDigits", 5, "ID = \"VID_001&PID_0002\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"VendorIdInLowerCase", 5, "ID = \"VID_00ab&PID_0002\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"VendorIdNotHex", 5, "ID = \"VID_00G1&PID_0002\"", 5, "four hexadecimal digits"},
        DamageCase{"ProductIdOfFiveDigits", 5, "ID = \"VID_0001&PID_00020\"", 5,
                   "four hexadecimal digits"},
        DamageCase{"PnPTwo", 7, "PnP = \"2\"", 7, "PnP \"2\" is neither"},
        DamageCase{"PnPWord", 7, "PnP = \"yes\"", 7, "PnP \"yes\" is neither"},
        DamageCase{"PortZero", 8, "EmbeddedPorts = \"11\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortTen", 8, "EmbeddedPorts = \"1024\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortsNegative", 8, "EmbeddedPorts = \"-2\"", 8, "no choice of ports 1 to 9"},
        DamageCase{"PortsNotDecimal", 8, "EmbeddedPorts = \"0x0A\"", 8,
                   "no choice of ports 1 to 9"},
        DamageCase{"DescriptionOf39", 6,
                   "Description = \"Thirty-nine characters, one too many!!!\"", 6,
                   "Description is longer than its field's 38 characters"},
        DamageCase{"DescriptionBeyondItsLimit", 0,
                   "VESTRA setups 1\nsetup \"Sixteen Chars Co Twenty-five characters!!! "
                   "(VID=0001 PID=0002)\"\nManufacturer = \"Sixteen Chars Co\"\nCode = \"SC\"\n"
                   "ID = \"VID_0001&PID_0002\"\nDescription = \"Twenty-five characters!!!\"\n"
                   "PnP = \"1\"\nEmbeddedPorts = \"0\"\n",
                   6, "longer than the 24 characters its field takes beside this Manufacturer"},
        DamageCase{"ControlCharacterInADescription", 6, "Description = \"Ca\\x09ble\"", 6,
                   "Description holds a control character"},
        DamageCase{"EscapeInAName", 2, "setup \"New\\x1B[2J Cable (VID=0001 PID=0002)\"", 2,
                   "the setup name holds a control character"},
        DamageCase{"LineBreakInAName", 2, "setup \"New\\x0ACable (VID=0001 PID=0002)\"", 2,
                   "the setup name holds a control character"},
        DamageCase{"C1ControlInAName", 2,
                   "setup \"New\xc2\x9b"
                   "2J Cable (VID=0001 PID=0002)\"",
                   2, "the setup name holds a control character"},
        DamageCase{"TruncatedUtf8AtTheEndOfAText", 6, "Description = \"Cable \xc3\"", 6,
                   "not UTF-8"},
        DamageCase{"NamedSetup", 2, "setup \"setup\"", 2, "a setup cannot be named \"Setup\""},
        DamageCase{"NameNotTheOneSaveGives", 2, "setup \"Other (VID=0001 PID=0002)\"", 2,
                   "the setup name is not the one Save gives its values, \"New Cable "
                   "(VID=0001 PID=0002)\""}),
    [](const ::testing::TestParamInfo<DamageCase>& damage) { return damage.param.Name; });

}  // namespace
}  // namespace vestra::test
