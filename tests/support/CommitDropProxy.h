// A TCP proxy on 127.0.0.1 in front of a PostgreSQL server's Unix socket, on
// a thread of its own. Once armed, it forwards the next COMMIT a client sends,
// waits for the server's answer and then ends both connections without
// relaying it: the transaction is committed, and the client cannot know.
#pragma once

#include <QEventLoop>
#include <QString>
#include <QThread>
#include <atomic>

namespace vestra::test {

class CommitDropProxy {
 public:
  // server: the path of the server's socket (".s.PGSQL.<port>" in its folder).
  explicit CommitDropProxy(const QString& server);
  ~CommitDropProxy();
  CommitDropProxy(const CommitDropProxy&) = delete;
  CommitDropProxy& operator=(const CommitDropProxy&) = delete;

  // The port it listens on, 0 when it could not listen.
  quint16 Port() const { return FPort; }
  void Arm() { FArmed = true; }
  // How many answers to a COMMIT it dropped.
  int Dropped() const { return FDropped; }

 private:
  QString FServer;
  QThread* FThread = nullptr;
  std::atomic<quint16> FPort = 0;
  std::atomic<bool> FArmed = false;
  std::atomic<int> FDropped = 0;
};

}  // namespace vestra::test
