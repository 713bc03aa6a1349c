// LocalHttpServer: a one-page HTTP server on 127.0.0.1 for the tests of the
// update check: every request gets the same status and body, then the
// connection closes. It runs on the test's event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace deskseek::test {

// Answers every request with Status and Body; counts the requests.
class LocalHttpServer {
 public:
  LocalHttpServer() { server_.listen(QHostAddress::LocalHost, 0); }
  void Serve(int Status, QByteArray Body) {
    status_ = Status;
    body_ = std::move(Body);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          *request += socket->readAll();
          if (!request->contains("\r\n\r\n")) return;
          ++requests_;
          const QByteArray head = "HTTP/1.1 " + QByteArray::number(status_) +
                                  " Reason\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  QByteArray::number(body_.size()) +
                                  "\r\nConnection: close\r\n\r\n";
          socket->write(head + body_);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString Url(const QString& Path = "/version.txt") const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(Path);
  }
  int Requests() const { return requests_; }

 private:
  QTcpServer server_;
  int status_ = 200;
  QByteArray body_;
  int requests_ = 0;
};

}  // namespace deskseek::test
