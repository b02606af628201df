#pragma once
// The one step every open request from outside passes: the desktop's Open
// With (through the command line of a first or a second launch), a drop on
// the window. It keeps local files only, ignores a repeat of the same folder
// within two seconds, and hands the request to the library, or keeps it
// until the main window has connected one.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class OpenRequests {
public:
    using Clock = std::chrono::steady_clock;
    // Receives the request's local paths; only the first one counts.
    using Target = std::function<void(const QStringList& paths)>;

    enum class Outcome {
        nothing,    // no local file in the request
        repeated,   // the same folder less than two seconds ago
        delivered,  // handed to the target
        pending,    // kept until a target is connected
    };

    static constexpr std::chrono::milliseconds repeatWindow{2000};

    // The request step of the process (main thread only).
    static OpenRequests& shared();

    Outcome request(const QList<QUrl>& urls) { return request(urls, Clock::now()); }
    Outcome request(const QList<QUrl>& urls, Clock::time_point now);
    // Command-line paths, made absolute against the given folder.
    static QList<QUrl> urlsForPaths(const QStringList& paths, const QString& workingFolder);

    // The folder a request stands for: a folder itself, a file its folder (by
    // the file system, else by a trailing slash), cleaned.
    static QString folderOf(const QUrl& url);

    // Connecting a target does not drain what is pending; the appear step does.
    void setTarget(Target target) { target_ = std::move(target); }
    bool hasTarget() const { return bool(target_); }
    void setActivate(std::function<void()> activate) { activate_ = std::move(activate); }

    const QStringList& pending() const;
    QStringList takePending();

private:
    Target target_;
    std::function<void()> activate_;
    std::optional<QString> lastFolder_;
    Clock::time_point lastTime_{};
};
