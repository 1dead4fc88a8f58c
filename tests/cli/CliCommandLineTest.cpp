// The programs' own command lines: version and usage.
#include <gmock/gmock.h>

#include "VestraVersion.h"
#include "cli/CliTest.h"

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- The programs' own command lines ----

TEST_F(CliTest, BothProgramsTellTheVersionFromTheBuild) {
  // The macro is a string literal, so it joins its neighbours at compile time and the expected
  // text follows the build's own version.
  EXPECT_EQ(Cli({"--version"}).Out, QStringLiteral("vestra-cli " VESTRA_VERSION "\n"));
  const Result window = Execute(QStringLiteral(VESTRA_APP_PATH), {"--version"});
  EXPECT_EQ(window.Code, 0);
  EXPECT_EQ(window.Out, QStringLiteral("vestra " VESTRA_VERSION "\n"));
}

TEST_F(CliTest, TheWindowRefusesAnUnknownOptionWithItsUsage) {
  // A good option before an unknown one, a stray word, an unknown scenario and an unknown kind of
  // record must all end in status 2, with the usage on standard error only.
  for (const QStringList& arguments :
       {QStringList{"--simulate", "--fast"}, QStringList{"stray"}, QStringList{"--simulate=moon"},
        QStringList{"--record=mysql://host/db"}}) {
    const Result window = Execute(QStringLiteral(VESTRA_APP_PATH), arguments);
    EXPECT_EQ(window.Code, 2) << arguments.join(' ').toStdString();
    EXPECT_THAT(window.Err.toStdString(), HasSubstr("usage: vestra "));
    EXPECT_EQ(window.Out, "");
  }
}

}  // namespace
}  // namespace vestra::test
