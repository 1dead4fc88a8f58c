/*
 * Tests the settings store one level below setups: single values written, read, listed and kept in
 * an INI file. Tests either go through TSetupStore alone, or put raw bytes into StoreFile first
 * and look at the bytes afterwards, which shows what a write does to content that Qt's reader
 * refuses. Section names are matched without regard to case and may hold separators. Unreadable
 * numbers fall back to the caller's default, while a value of the wrong type or a failed write
 * throws EStoreError.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "setups/SetupStore.h"
#include "support/SetupTest.h"
#include "ui/ErrorReport.h"

namespace vestra {
namespace {

class SetupStoreTest : public test::SetupTest {
 protected:
  QByteArray StoredBytes() const {
    QFile file(StoreFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void WriteOneSetupInto(const QByteArray& old);
  // Replaces the whole file. A failed ASSERT_TRUE leaves only this helper, so the calling test
  // runs on with whatever the file held before.
  void StoreBytes(const QByteArray& bytes) const {
    QFile file(StoreFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(SetupStoreTest, LinesQtCannotParseSurviveASaveThatSucceeds) {
  // A line without "=" and a section header without "]" are what Qt's INI
  // reader refuses; the file is otherwise one Qt wrote.
  const QByteArrayList damaged = {
      "[Setup]", "Current=Acme",    "[Acme]",   "Manufacturer=Acme", "this line has no equals sign",
      "Code=AC", "[Broken section", "Hand=made"};
  // The last line gets its newline too, because the check below looks for each line together with
  // the newline after it.
  StoreBytes(damaged.join('\n') + '\n');
  // Every line but the two values written since.
  const auto expectDamagedLinesKept = [&] {
    const QByteArray after = StoredBytes();
    for (const QByteArray& line : damaged) {
      if (line == "Code=AC" || line == "Current=Acme") continue;
      EXPECT_TRUE(after.contains(line + '\n')) << line.toStdString() << " lost from\n"
                                               << after.toStdString();
    }
  };
  {
    TSetupStore store;
    EXPECT_NO_THROW(store.WriteString("Zeta", "Manufacturer", "Zeta"));
    EXPECT_NO_THROW(store.WriteString("acme", "Code", "AD"));  // the same setup in any case
    EXPECT_NO_THROW(store.WriteString("Setup", "Current", "Zeta"));
    EXPECT_EQ(store.ReadString("Zeta", "Manufacturer", QString()), "Zeta");
  }
  expectDamagedLinesKept();
  TSetupStore store;
  EXPECT_EQ(store.ReadString("Acme", "Manufacturer", QString()), "Acme");
  EXPECT_EQ(store.ReadString("Acme", "Code", QString()), "AD");
  EXPECT_EQ(store.ReadString("Zeta", "Manufacturer", QString()), "Zeta");
  EXPECT_EQ(store.ReadString("Setup", "Current", QString()), "Zeta");

  // A setup replaced, as an import does: its section goes, the lines stay.
  store.Write({{"ZETA", QString(), std::nullopt}, {"ZETA", "Code", "ZZ"}});
  // The entry with a null ident and no value removes the section, found although it is spelled
  // ZETA here. It has to come before the Code entry, or the new value would go with the old ones.
  // Manufacturer is not written again and so reads as the default.
  EXPECT_EQ(store.ReadString("Zeta", "Manufacturer", QString()), "");
  EXPECT_EQ(store.ReadString("zeta", "Code", QString()), "ZZ");
  expectDamagedLinesKept();
}

// The literal is split after \xc2 because a hex escape takes in every hex digit that follows;
// joined, the 1 and 0 would become part of it.
TEST_F(SetupStoreTest, AFileEndingInALineQtCannotParseTakesAWriteAndKeepsTheLine) {
  // Found by the store fuzzer: a last line without "=" whose bytes are not UTF-8.
  const QByteArray last =
      "EmbeddedPo\x88\x8b\x8c\xc2"
      "10\n";
  // %20 is how Qt's INI format writes a blank in a section name, so this section is read back
  // below as "Acme (VID=1234 PID=5678)".
  StoreBytes(
      "[Setup]\nCurrent=Acme (VID=1234 PID=5678)\n\n[Acme%20(VID=1234%20PID=5678)]\n"
      "Manufacturer=Acme\nCode=AC\n" +
      last);
  TSetupStore().WriteString("Fuzz Port (VID=1234 PID=5678)", "Manufacturer", "Fuzz");
  TSetupStore store;
  EXPECT_EQ(store.ReadString("Fuzz Port (VID=1234 PID=5678)", "Manufacturer", QString()), "Fuzz");
  EXPECT_EQ(store.ReadString("Acme (VID=1234 PID=5678)", "Code", QString()), "AC");
  EXPECT_TRUE(StoredBytes().contains(last));
}

// Files the store fuzzer found that took no write: a line with an unclosed
// quote (Qt reads on to the end of the file for its closing one), and a
// header cut short by NUL bytes.
TEST_F(SetupStoreTest, FilesQtReadsOnlyInPartTakeAWrite) {
  // The second text is given its length of 53 because it holds NUL bytes; without it the array
  // would end at the first one. It also ends without a newline, so the write has to cope with an
  // unfinished last line.
  for (const QByteArray& old :
       {QByteArray("[Setup]\nCurrent=Acme\n[Acm%]\nManufacturer=Acme\nthis line\"has no equal "
                   "ssign\n[Broes necktion\nCode=AC\n"),
        QByteArray("[Setup]\nCurrent=Acm U,B[Setup\x93\0\0\0rre\x89t=Acme U/SB Se S", 53)}) {
    WriteOneSetupInto(old);
  }
}

// Checks that the new value can be read and that the old bytes are still there as one unbroken
// run, which is stricter than comparing line by line. FAIL returns from this helper only, so the
// caller goes on to its next file, and the trace tells which one failed.
void SetupStoreTest::WriteOneSetupInto(const QByteArray& old) {
  SCOPED_TRACE(old.toStdString());
  StoreBytes(old);
  try {
    TSetupStore().WriteString("Fuzz Port (VID=1234 PID=5678)", "Manufacturer", "Fuzz");
  } catch (const EStoreError& error) {
    FAIL() << error.what();
  }
  TSetupStore store;
  EXPECT_EQ(store.ReadString("Fuzz Port (VID=1234 PID=5678)", "Manufacturer", QString()), "Fuzz");
  EXPECT_TRUE(StoredBytes().contains(old)) << StoredBytes().toStdString();
}

TEST_F(SetupStoreTest, EveryValueIsStoredAsDecimalText) {
  {
    TSetupStore store;
    store.WriteString("A (VID=1 PID=2)", "Text", "Acme, Inc.");
    store.WriteBool("A (VID=1 PID=2)", "On", true);
    store.WriteBool("A (VID=1 PID=2)", "Off", false);
    store.WriteInteger("A (VID=1 PID=2)", "Ports", 1022);
  }
  // Reads past TSetupStore to see the stored types themselves. The comma in "Acme, Inc." matters
  // here: unquoted in an INI file, it would make Qt return a list instead of a text.
  QSettings raw = RawStore();
  raw.beginGroup("A (VID=1 PID=2)");
  for (const char* ident : {"Text", "On", "Off", "Ports"})
    EXPECT_EQ(raw.value(ident).typeId(), QMetaType::QString) << ident;
  EXPECT_EQ(raw.value("Text"), "Acme, Inc.");
  EXPECT_EQ(raw.value("On"), "1");
  EXPECT_EQ(raw.value("Off"), "0");
  EXPECT_EQ(raw.value("Ports"), "1022");
}

struct NumberCase {
  const char* Stored;  // nullptr: the value is missing
  int Integer;         // ReadInteger with default -7
  bool Flag;           // ReadBool with default true
};

void PrintTo(const NumberCase& c, std::ostream* out) {
  // Streaming a null char pointer is undefined, so the missing case needs its own text.
  if (c.Stored == nullptr)
    *out << "missing";
  else
    *out << '"' << c.Stored << '"';
}

class SetupStoreNumberTest : public SetupStoreTest,
                             public ::testing::WithParamInterface<NumberCase> {};

TEST_P(SetupStoreNumberTest, ReadsDecimalTextOrTheDefault) {
  TSetupStore store;
  if (GetParam().Stored != nullptr) store.WriteString("S", "Value", GetParam().Stored);
  EXPECT_EQ(store.ReadInteger("S", "Value", -7), GetParam().Integer);
  EXPECT_EQ(store.ReadBool("S", "Value", true), GetParam().Flag);
}

// The whole text must be a decimal number that fits an int: "12abc", "0x10" and 99999999999 give
// the default. A flag is true for any number but 0, so -3 reads as true. With a default of true,
// "0" is the one text here that gives false.
INSTANTIATE_TEST_SUITE_P(Texts, SetupStoreNumberTest,
                         ::testing::Values(NumberCase{"10", 10, true}, NumberCase{"0", 0, false},
                                           NumberCase{"1", 1, true}, NumberCase{"-3", -3, true},
                                           NumberCase{nullptr, -7, true}, NumberCase{"", -7, true},
                                           NumberCase{"yes", -7, true},
                                           NumberCase{"12abc", -7, true},
                                           NumberCase{"0x10", -7, true},
                                           NumberCase{"99999999999", -7, true}));

TEST_F(SetupStoreTest, MissingSectionsAndValuesReadAsTheDefault) {
  TSetupStore store;
  EXPECT_EQ(store.ReadString("Nowhere", "Manufacturer", "None"), "None");
  store.WriteString("Here", "Code", "AB");
  EXPECT_EQ(store.ReadString("Here", "Manufacturer", ""), "");
  EXPECT_TRUE(store.ReadSections() == QStringList{"Here"});
}

TEST_F(SetupStoreTest, AValueThatIsNotATextFailsToRead) {
  // A hand-edited list value; the store never writes one.
  QFile file(StoreFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[S]\nPnP=1, 2\n");
  // Closing flushes the bytes to disk before the store reads them. The unquoted comma makes Qt
  // read a list, which must throw and not pass for a missing value.
  file.close();
  EXPECT_THROW(TSetupStore().ReadBool("S", "PnP", false), EStoreError);
}

TEST_F(SetupStoreTest, AWriteThatCannotReachTheStoreFails) {
  // The store's folder is a file, so the settings file cannot be created.
  QFile blocker(Dir.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TSetupStore::RedirectTo(Dir.filePath("blocked/VESTRA.conf"));
  TSetupStore store;
  EXPECT_THROW(store.WriteString("S", "Code", "AB"), EStoreError);
}

// A plain character sort would put Gamma and Setup before alpha, as capitals come first. The two
// Alpha names tie up to the PID, which then decides.
TEST_F(SetupStoreTest, SectionsAreListedAlphabeticallyIgnoringCase) {
  TSetupStore store;
  for (const char* section : {"beta (VID=1 PID=1)", "Setup", "Alpha (VID=1 PID=1)",
                              "alpha (VID=1 PID=2)", "Gamma (VID=1 PID=1)"})
    store.WriteString(section, "Manufacturer", "M");
  EXPECT_EQ(store.ReadSections(),
            QStringList({"Alpha (VID=1 PID=1)", "alpha (VID=1 PID=2)", "beta (VID=1 PID=1)",
                         "Gamma (VID=1 PID=1)", "Setup"}));
}

TEST_F(SetupStoreTest, NamesDifferingOnlyInCaseAreOneSection) {
  TSetupStore store;
  store.WriteString("Acme USB (VID=1234 PID=5678)", "Code", "AB");
  store.WriteString("ACME usb (VID=1234 PID=5678)", "Code", "CD");
  EXPECT_EQ(store.ReadSections(), QStringList{"Acme USB (VID=1234 PID=5678)"});
  EXPECT_EQ(store.ReadString("acme usb (vid=1234 pid=5678)", "Code", ""), "CD");
}

TEST_F(SetupStoreTest, NamesWithSeparatorsStayOneSection) {
  // "x%2F%" looks like an encoded slash but is a name of its own and must not come back as "x/%".
  // Each name is also stored as its own value, so two names sharing a section would show up as a
  // wrong text.
  const QStringList names{"A/B\\C (VID=1 PID=2)", "50% / 50% (VID=1 PID=2)", "100%", "x%2F%",
                          "Plain 1% (VID=1 PID=2)"};
  TSetupStore store;
  for (const QString& name : names) store.WriteString(name, "Code", name);
  QStringList sorted = names;
  sorted.sort(Qt::CaseInsensitive);
  EXPECT_EQ(store.ReadSections(), sorted);
  for (const QString& name : names) EXPECT_EQ(store.ReadString(name, "Code", ""), name);

  // Names without separators keep their stored form, so older stores read.
  const QStringList groups = RawStore().childGroups();
  EXPECT_TRUE(groups.contains("Plain 1% (VID=1 PID=2)"));
  EXPECT_EQ(groups.size(), names.size()) << groups.join(" | ").toStdString();
}

TEST_F(SetupStoreTest, TheUsersStoreIsNotTouchedByTests) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the native store is the registry; tests reach it only through RedirectTo";
#else
  // Lifts the fixture's redirection to see where the store would go by default. The test asks for
  // the location alone and writes nothing, since a write here would land outside the test's
  // folder.
  TSetupStore::RedirectTo(QString());
  const QString location = TSetupStore().Location();
  EXPECT_FALSE(location.startsWith(QDir::homePath() + "/.config")) << location.toStdString();
  EXPECT_TRUE(location.endsWith("ZEPT/VESTRA.conf")) << location.toStdString();
#endif
}

}  // namespace
}  // namespace vestra
