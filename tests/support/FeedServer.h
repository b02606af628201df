/*
 * Connections are taken and answered in Qt slots, so a request gets its reply while the event loop
 * of the thread that built the server runs. Each reply looks up the body at that moment, so
 * serve() can add or replace one between requests. The slots hold this, so the object has to stay
 * where it was built.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for the update tests: it answers GET
// requests for the paths it was given and counts every request it saw.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class FeedServer {
public:
    FeedServer() {
        // Port 0 lets the system pick a free port, which url() reads back.
        server_->listen(QHostAddress::LocalHost, 0);
        QTcpServer* server = server_.get();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                answer(socket);
        });
    }
    // Served with 200; any other path gets 404.
    void serve(const QString& path, const QByteArray& body) { bodies_.insert(path, body); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path));
    }
    int hits(const QString& path) const { return hits_.value(path); }
    int requests() const { return requests_; }

private:
    void answer(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request can arrive in pieces, so the shared buffer collects them across calls until
        // the blank line that ends the headers.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            // "GET /feed HTTP/1.1" splits into three words, of which the second is the path.
            const QList<QByteArray> line = received->left(received->indexOf("\r\n")).split(' ');
            received->clear();
            const QString path = line.size() >= 2 ? QString::fromLatin1(line[1]) : QString();
            ++requests_;
            // Counted before the lookup, so a path answered with 404 has hits too.
            ++hits_[path];
            const auto found = bodies_.constFind(path);
            const bool known = found != bodies_.constEnd();
            const QByteArray body = known ? *found : QByteArray("not here");
            socket->write(QByteArray("HTTP/1.1 ") + (known ? "200 OK" : "404 Not Found") +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Closes after the pending bytes are written; the disconnected signal then deletes the
            // socket.
            socket->disconnectFromHost();
        });
    }

    std::unique_ptr<QTcpServer> server_ = std::make_unique<QTcpServer>();
    QHash<QString, QByteArray> bodies_;
    QHash<QString, int> hits_;
    int requests_ = 0;
};
