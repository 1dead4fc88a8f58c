// The record over the network as a line's benches reach it: PostgreSQL on
// 127.0.0.1 with scram-sha-256 passwords, TLS verified with the line's CA.
// The address's TLS parameters reach libpq; every refusal (a certificate that
// does not verify, TLS demanded or missing, a wrong or missing password, a
// server that is gone) is a reason in the "cannot be written" message, the
// device untouched, nothing written and no password in any text.
//
// Natively the test program starts the servers itself; a Windows program
// under Wine is given them (VESTRA_TEST_POSTGRES_SERVERS) and skips without.
#include <gmock/gmock.h>

#include <QDir>
#include <QUrl>
#include <QUuid>

#include "commands/DeviceCommands.h"
#include "platform/Platform.h"
#include "sim/Scenario.h"
#include "sim/SimBench.h"
#include "support/AcmeSetup.h"
#include "support/CaseName.h"
#include "support/RecordServers.h"
#include "support/RecordTest.h"
#include "support/RecordingSink.h"
#if VESTRA_TEST_POSTGRES
#include "support/LazyServer.h"
#include "support/TestRecordServers.h"
#endif

namespace vestra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Server = RecordServers::Server;

// How the password reaches libpq, if at all.
enum class Password {
  File,      // the password file
  Variable,  // PGPASSWORD, no file
  Wrong,     // a wrong PGPASSWORD, no file
  None,      // neither
};

struct NetworkCase {
  const char* Name;
  Server Target;
  const char* Parameters;
  const char* Host;  // empty: 127.0.0.1
  Password Given;
  const char* Reason;  // empty: the record opens and the Program is recorded
};

// A failure names the case, not the parameter's bytes.
void PrintTo(const NetworkCase& c, std::ostream* out) { *out << c.Name; }

constexpr const char* kVerified = "sslmode=verify-full&sslrootcert={CA}";

const NetworkCase kCases[] = {
    {"VerifiedWithTheLinesCa", Server::Tls, kVerified, "", Password::File, ""},
    {"PasswordFromPgpassword", Server::Tls, kVerified, "", Password::Variable, ""},
    // hostaddr reaches the server while the host name is what the certificate must name.
    {"HostNamedOnTheCertificate", Server::Tls,
     "sslmode=verify-full&sslrootcert={CA}&hostaddr=127.0.0.1", "localhost", Password::File, ""},
    {"CertificateForAnotherHostName", Server::Tls,
     "sslmode=verify-full&sslrootcert={CA}&hostaddr=127.0.0.1", "record.line.example",
     Password::File, "does not match host name \"record.line.example\""},
    {"VerifyCaLeavesTheNameUnchecked", Server::Tls,
     "sslmode=verify-ca&sslrootcert={CA}&hostaddr=127.0.0.1", "record.line.example", Password::File,
     ""},
    {"CertificateOfAnotherCa", Server::Tls, "sslmode=verify-full&sslrootcert={OTHER_CA}", "",
     Password::File, "certificate verify failed"},
    {"ServerDemandsTls", Server::Tls, "sslmode=disable", "", Password::File, "no encryption"},
    {"ServerWithoutTls", Server::Plain, "sslmode=require", "", Password::File,
     "server does not support SSL, but SSL was required"},
    {"WrongPassword", Server::Tls, kVerified, "", Password::Wrong,
     "password authentication failed for user \"vestra\""},
    {"NoPassword", Server::Tls, kVerified, "", Password::None, "no password supplied"},
    {"StoppedServer", Server::Gone, kVerified, "", Password::File, "refused"},
};

// The servers, and the password file as the tests' own connections' way in.
class NetworkServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if VESTRA_TEST_POSTGRES
    const TestRecordServers& started = LazyServer<TestRecordServers>::Get();
    ASSERT_TRUE(started.IsRunning()) << started.Error().toStdString();
    Servers = started.Servers();
#else
    QString why;
    if (!RecordServers::FromEnvironment(Servers, why)) GTEST_SKIP() << why.toStdString();
#endif
    KnownPassword = Servers.KnownPassword().toUtf8();
    ASSERT_FALSE(KnownPassword.isEmpty()) << "no password in the servers' password file";
    UseThePasswordFile();
  }

  // The password file, and nothing else: the tests' own connections.
  void UseThePasswordFile() {
    Given.clear();
    Given.push_back(std::make_unique<ScopedVariable>("PGPASSWORD", QByteArray()));
    Given.push_back(std::make_unique<ScopedVariable>(
        "PGPASSFILE",
        Servers.PasswordFile.isEmpty() ? QByteArray() : Servers.PasswordFile.toLocal8Bit()));
  }

  void Give(Password password) {
    if (password == Password::File) return UseThePasswordFile();
    Given.clear();
    Given.push_back(std::make_unique<ScopedVariable>(
        "PGPASSFILE", Folder.filePath(QStringLiteral("no-such-file")).toLocal8Bit()));
    const QByteArray variable = password == Password::Variable ? KnownPassword
                                : password == Password::Wrong  ? QByteArray("wrong-password")
                                                               : QByteArray();
    Given.push_back(std::make_unique<ScopedVariable>("PGPASSWORD", variable));
  }

  // The tables of a database, as the tests' own connection finds them.
  int Tables(Server server, const QString& database) {
    RecordSql inside(AdminAddress(server, database));
    return inside
        .Value(
            "SELECT COUNT(*) FROM information_schema.tables"
            " WHERE table_schema = current_schema()")
        .toInt();
  }

  QString AdminAddress(Server server, const QString& database) const {
    return server == Server::Tls ? Servers.VerifiedAddress(database)
                                 : Servers.Address(server, database);
  }

  RecordServers Servers;
  QByteArray KnownPassword;
  QTemporaryDir Folder;
  std::vector<std::unique_ptr<ScopedVariable>> Given;
};

class RecordNetworkTest : public NetworkServersTest,
                          public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(RecordNetworkTest, ProgramsAndRecordsOnlyWhereTheConnectionIsSound) {
  const NetworkCase& c = GetParam();
  const QString database = QStringLiteral("network_") + QUuid::createUuid().toString(QUuid::Id128);
  if (c.Target != Server::Gone) {
    RecordSql admin(AdminAddress(c.Target, QStringLiteral("postgres")));
    ASSERT_TRUE(admin.Run(QStringLiteral("CREATE DATABASE ") + database));
  }
  const QString address =
      Servers.Address(c.Target, database, QLatin1String(c.Parameters), QLatin1String(c.Host));
  TRecord record(Location(address));
  sim::TSimBench bench(sim::TSimClock::Mode::Virtual);
  platform::TScopedBackend scope(bench);
  sim::ApplyScenario(*sim::FindScenario("loopback"), bench);
  const auto before = bench.Device().Image();

  RecordingSink sink;
  Give(c.Given);
  const CommandResult result = ProgramDevice(Acme(), sink, {&record, "Acme"});
  UseThePasswordFile();

  ASSERT_EQ(sink.Events.size(), 2u) << sink.Events.back();
  if (*c.Reason == '\0') {
    EXPECT_EQ(sink.Events[1], "PROGRAM DEVICE -- Serial Number " + result.SerialNumber);
    ExpectOneProgramRecorded(record, result.SerialNumber);
  } else {
    EXPECT_THAT(sink.Events[1], HasSubstr("<error> The device was not programmed: the production "
                                          "record " +
                                          record.Name() + " cannot be written ("));
    EXPECT_THAT(sink.Events[1], HasSubstr(c.Reason));
    EXPECT_EQ(bench.Device().Image(), before);
    // Not even the record's tables: the connection never came about.
    if (c.Target != Server::Gone) {
      EXPECT_EQ(Tables(c.Target, database), 0);
    }
  }
  std::vector<std::string> shown = sink.Events;
  shown.push_back(record.Name());
  for (const std::string& text : shown)
    EXPECT_THAT(text, Not(HasSubstr(KnownPassword.toStdString())));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordNetworkTest, ::testing::ValuesIn(kCases), CaseName);

// The address's other parameters reach libpq as they are, quotes and
// backslashes too (a Windows path is full of them): each changes what a
// connection does, or libpq itself refuses it with its reason.
TEST_F(NetworkServersTest, EveryAddressParameterReachesTheServersClient) {
  const QString database = QStringLiteral("params_") + QUuid::createUuid().toString(QUuid::Id128);
  {
    RecordSql admin(Servers.VerifiedAddress(QStringLiteral("postgres")));
    ASSERT_TRUE(admin.Run(QStringLiteral("CREATE DATABASE ") + database));
  }
  // The port and the CA as parameters, not in the authority.
  const QString base =
      QStringLiteral("postgresql://%1@%2/%3?").arg(Servers.User, Servers.Host, database);
  const QString tls = QString::number(Servers.TlsPort);
  const QString authority = QString::fromUtf8(QUrl::toPercentEncoding(Servers.Authority));
  const QString nativeAuthority =
      QString::fromUtf8(QUrl::toPercentEncoding(QDir::toNativeSeparators(Servers.Authority)));
  const QString verified = QStringLiteral("sslmode=verify-full&sslrootcert=") + authority;
  const QString named = QStringLiteral("bench%20'7'%5C");
  struct Case {
    QString Parameters;
    bool Opens;
    const char* Reason;
  };
  const Case cases[] = {
      {"port=" + tls + '&' + verified, true, ""},
      {"port=" + QString::number(Servers.GonePort) + '&' + verified, false, "refused"},
      {"port=" + tls + "&sslmode=verify-full&sslrootcert=" + nativeAuthority, true, ""},
      {"port=" + tls + "&sslmode=verify-full&sslrootcert=" + authority + "-missing", false,
       "-missing"},
      {"port=" + tls + "&connect_timeout=soon&" + verified, false, "connect_timeout"},
      {"port=" + tls + "&sslmode=sometimes", false, "sslmode"},
      {"port=" + tls + "&colour=red&" + verified, false, "invalid connection option \"colour\""},
      {"port=" + tls + "&application_name=" + named + '&' + verified, true, ""},
  };
  for (const Case& c : cases) {
    TRecord record(Location(base + c.Parameters));
    std::string reason;
    EXPECT_EQ(record.Open(reason), c.Opens) << c.Parameters.toStdString() << ": " << reason;
    EXPECT_THAT(reason, HasSubstr(c.Reason)) << c.Parameters.toStdString();
  }
  // What the server sees of a connection's application_name, quotes and all.
  TRecord record(Location(base + "port=" + tls + "&application_name=" + named + '&' + verified));
  std::string reason;
  ASSERT_TRUE(record.Open(reason)) << reason;
  RecordSql inside(Servers.VerifiedAddress(database));
  EXPECT_EQ(inside
                .Value("SELECT COUNT(*) FROM pg_stat_activity"
                       " WHERE application_name = 'bench ''7''\\'")
                .toInt(),
            1);
}

}  // namespace
}  // namespace vestra::test
