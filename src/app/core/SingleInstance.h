#pragma once
// One Kelvo per user session: the first launch listens on a local socket in
// the user's runtime folder, and a later `kelvo PATH…` hands its paths to it
// and ends. The socket serves the same user only, and what it carries is read
// as a list of absolute paths and nothing else.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/org.kelvo.Kelvo.socket; without a runtime folder, a
    // private folder of this user in the temporary folder. Empty when no safe
    // place exists (someone else owns that folder or may write into it).
    static QString socketPath();

    // Hands the paths to the running instance. True once it confirmed them;
    // false when none runs (or it did not answer).
    static bool handOver(const QStringList& absolutePaths);
    // Whether a running instance serves the socket; asks it for nothing.
    static bool isServed();

    // Starts serving; false when another instance already serves the socket
    // or no safe socket place exists. A stale socket left by a crash is
    // replaced.
    bool listen();
    bool isListening() const;

    // The request format: a header line with the byte count, then the paths,
    // each ended by a NUL byte (a path never holds one).
    static QByteArray encode(const QStringList& absolutePaths);
    // Nothing for a malformed or oversized request; paths that are not
    // absolute are dropped.
    static std::optional<QStringList> decode(const QByteArray& request);

    // Whether the peer of a connected local socket runs as this user.
    static bool peerIsSameUser(qintptr socketDescriptor);

    static constexpr qsizetype maxRequestBytes = 1 << 20;
    static constexpr int maxPaths = 10000;

signals:
    // A request from this user's later launch; empty when it named nothing,
    // which asks only to bring the window forward. A request naming nothing
    // but entries that are no absolute local paths is refused unanswered.
    void received(const QStringList& absolutePaths);

private:
    void accept();

    QLocalServer* server_ = nullptr;
};
