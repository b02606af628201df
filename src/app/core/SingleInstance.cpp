/*
 * Passes file paths from a later launch to the running one over a local socket and answers with a
 * short confirmation. Both sides find the socket through socketPath(), so an empty path there ends
 * handOver(), isServed() and listen() alike. handOver() writes what encode() builds and blocks
 * until the answer comes. On the serving side listen() leads to accept(), which checks the peer's
 * user, gathers the bytes and runs decode() once the announced length is in. Accepted paths leave
 * through the received signal, so serving needs a running event loop.
 */
#include "app/core/SingleInstance.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray magic = QByteArrayLiteral("KELVO-OPEN 1 ");
const QByteArray confirmation = QByteArrayLiteral("ok\n");
constexpr int connectMs = 1000;
constexpr int answerMs = 5000;
// A client that does not finish its request in this time is dropped, so a
// stuck peer cannot hold the socket.
constexpr int requestMs = 5000;

// A folder only this user may write into and enter.
bool isPrivateFolder(const QString& folder) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the folder test even when it points to
    // a private folder. The mask 077 demands that group and others have no rights: 0700 passes,
    // 0755 leaves 055 and fails.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() {
    const QString name = QString::fromLatin1(AppPaths::applicationId) + QStringLiteral(".socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is set but not private yields an empty path; only an unset, empty or
    // relative value goes on to the temporary folder.
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute())
        return isPrivateFolder(runtime) ? QDir(runtime).filePath(name) : QString();
    // The folder may exist from an earlier run, so the result of mkdir is not looked at; the check
    // after it decides in either case. User 1000 gets kelvo-1000.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvo-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? QDir(own).filePath(name) : QString();
}

// A list holding only "/a" gives the header "KELVO-OPEN 1 3", a newline and three bytes: the path
// and its NUL. An empty list gives the count 0 and no body.
QByteArray SingleInstance::encode(const QStringList& absolutePaths) {
    QByteArray body;
    for (const QString& p : absolutePaths) {
        body += p.toUtf8();
        body += '\0';
    }
    return magic + QByteArray::number(body.size()) + '\n' + body;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& request) {
    if (!request.startsWith(magic))
        return std::nullopt;
    const qsizetype lineEnd = request.indexOf('\n', magic.size());
    if (lineEnd < 0 || lineEnd - magic.size() > 10)
        return std::nullopt;
    bool ok = false;
    const qlonglong size = request.mid(magic.size(), lineEnd - magic.size()).toLongLong(&ok);
    // The count must equal what follows the header, so a cut-off body and surplus bytes are both
    // refused.
    if (!ok || size < 0 || size > maxRequestBytes || request.size() - (lineEnd + 1) != size)
        return std::nullopt;
    const QByteArray body = request.mid(lineEnd + 1);
    if (!body.isEmpty() && !body.endsWith('\0'))
        return std::nullopt;
    QStringList paths;
    // The NUL that ends the last path leaves an empty part after the split, which is skipped.
    for (const QByteArray& part : body.split('\0')) {
        if (part.isEmpty())
            continue;
        // Only kept paths count towards the limit, but once it is reached any further non-empty
        // part refuses the whole request.
        if (paths.size() >= maxPaths)
            return std::nullopt;
        const QString path = QString::fromUtf8(part);
        if (path.startsWith(u'/'))
            paths.append(path);
    }
    return paths;
}

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // The kernel supplies these credentials for the connected peer, so they do not depend on
    // anything the peer writes.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

bool SingleInstance::handOver(const QStringList& absolutePaths) {
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectMs))
        return false;
    socket.write(encode(absolutePaths));
    if (!socket.waitForBytesWritten(answerMs))
        return false;
    QByteArray answer;
    // The answer may come in pieces. Each wait has its own time limit, and a timeout or a closed
    // connection leaves the answer short, which the final comparison turns into false.
    while (answer.size() < confirmation.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(answerMs))
            break;
        answer += socket.readAll();
    }
    return answer.startsWith(confirmation);
}

bool SingleInstance::isServed() {
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool served = socket.waitForConnected(connectMs);
    socket.abort();
    return served;
}

bool SingleInstance::listen() {
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    if (!server_) {
        // Made once and kept, so a repeated listen() does not connect accept() twice. The access
        // option has to be set before listening to take effect.
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    if (server_->listen(path))
        return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Someone answers: that instance serves. Nobody: a crashed run left the
    // socket file behind.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(connectMs))
        return false;
    // Removing the file is right only after the probe found nobody: with a live server it would
    // cut that instance off from later launches.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

void SingleInstance::accept() {
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A request can arrive over several readyRead signals; the handler shares ownership of
        // this buffer, which therefore outlives accept().
        auto buffer = std::make_shared<QByteArray>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
            *buffer += socket->readAll();
            // Bounds the memory a peer can fill before its request is judged. The largest allowed
            // count, 1048576, has 7 digits, so 12 bytes are enough for the number and its newline.
            if (buffer->size() > magic.size() + 12 + maxRequestBytes) {
                socket->abort();
                return;
            }
            const qsizetype lineEnd = buffer->indexOf('\n');
            if (lineEnd < 0)
                return;
            bool ok = false;
            const qlonglong size = buffer->mid(magic.size(), lineEnd - magic.size()).toLongLong(&ok);
            // A newline inside the first 13 bytes makes the parsed number meaningless, but such a
            // request fails the prefix test, as the prefix holds no newline.
            if (!buffer->startsWith(magic) || !ok || size < 0 || size > maxRequestBytes) {
                socket->abort();
                return;
            }
            // Too few bytes means waiting for the next readyRead or the timeout. Too many go on to
            // decode(), which refuses them.
            if (buffer->size() - (lineEnd + 1) < size)
                return;
            auto paths = decode(*buffer);
            timer->stop();
            // A name of nothing here (removed since the launch looked, or
            // sent by another program) would be answered and then open
            // nothing: it goes the way of a web link.
            if (paths)
                paths->removeIf([](const QString& path) {
                    struct stat st {};
                    return ::stat(QFile::encodeName(path).constData(), &st) != 0;
                });
            // A request that names only what is no local path (a web link, a
            // remote share, a relative name, a missing file) is refused, not
            // taken for an empty one, which would bring the window forward.
            if (!paths || (paths->isEmpty() && size > 0)) {
                socket->abort();
                return;
            }
            socket->write(confirmation);
            socket->flush();
            socket->disconnectFromServer();
            // Comes after the answer is sent, so the waiting launch can end without waiting for
            // the files to open. The confirmation means accepted, not opened.
            emit received(*paths);
        });
        timer->start(requestMs);
        // Bytes that came in before the handler was connected may raise no new readyRead, so a
        // call is queued to have them read.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
}
