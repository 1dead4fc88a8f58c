#include "support/CommitDropProxy.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace vestra::test {

namespace {

// A simple-query message holding exactly COMMIT, as the driver sends it:
// type 'Q', a length of 11 (itself and the text with its NUL).
const QByteArray kCommit(
    "Q\0\0\0\x0b"
    "COMMIT\0",
    12);

}  // namespace

CommitDropProxy::CommitDropProxy(const QString& serverSocket) : FServer(serverSocket) {
  QSemaphore ready;
  FThread = QThread::create([this, &ready] {
    QTcpServer listener;
    if (listener.listen(QHostAddress::LocalHost, 0)) FPort = listener.serverPort();
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this, &listener] {
      while (QTcpSocket* client = listener.nextPendingConnection()) {
        auto* server = new QLocalSocket(client);
        // Set once the COMMIT went through: the server's next answer ends both.
        auto dropping = std::make_shared<bool>(false);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, server, dropping] {
          const QByteArray data = client->readAll();
          if (FArmed && data.contains(kCommit)) {
            FArmed = false;
            *dropping = true;
          }
          server->write(data);
        });
        QObject::connect(server, &QLocalSocket::readyRead, client,
                         [this, client, server, dropping] {
                           const QByteArray data = server->readAll();
                           if (*dropping) {
                             ++FDropped;
                             client->abort();
                             server->abort();
                             client->deleteLater();
                             return;
                           }
                           client->write(data);
                         });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QLocalSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        server->connectToServer(FServer);
        if (!server->waitForConnected(5000)) client->abort();
      }
    });
    QEventLoop loop;
    ready.release();
    // Ends with QThread::quit, which ends every loop of the thread (and a
    // loop not yet running at once): nothing of ours crosses the threads.
    loop.exec();
  });
  FThread->start();
  ready.acquire();
}

CommitDropProxy::~CommitDropProxy() {
  FThread->quit();
  FThread->wait();
  delete FThread;
}

}  // namespace vestra::test
