#pragma once
// Software updates. Debian users get Kelvo from their package manager, so
// updates are off unless the build carries a public signing key (CMake's
// KELVO_UPDATE_PUBLIC_KEY, base64 of a raw Ed25519 key; empty by default).
// The key is never read from the settings file: whatever can write that
// file could otherwise name its own key and feed and have any package
// installed. Off, no
// request is ever made. On, a check reads the feed at "updateFeedURL", a
// JSON envelope {"payload": base64, "signature": base64}; only a payload
// whose signature verifies against the key is looked at, and only a newer
// version it names is offered. Installing downloads the package it names,
// keeps it only when its SHA-256 matches the signed one, and hands it to the
// desktop's package installer. Main thread only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class Settings;

class AppUpdater : public QObject {
    Q_OBJECT
public:
    struct Offer {
        QString version;
        QUrl package;
        QByteArray sha256;  // raw digest, 32 bytes
        qint64 size = -1;   // -1 when the feed does not say
        QString notes;
    };
    enum class Result { none, upToDate, offered, failed, installed };

    // The one of the process, on Settings::shared(), built on first use.
    static AppUpdater& shared();
    // `publicKey` is base64 of the raw key; the build's own by default.
    explicit AppUpdater(Settings& settings, const QString& publicKey = buildPublicKey(), QObject* parent = nullptr);
    ~AppUpdater() override;

    // Decided once at construction: a usable public key is configured.
    bool updatesOn() const { return on_; }
    // A user-initiated check may start now; never while off.
    bool canCheck() const { return canCheck_; }
    // False while off, whatever is stored.
    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);

    // Reads the feed now; nothing while off or while a check or download runs.
    void checkForUpdates() { check(true); }
    // Downloads and hands over the offered package; nothing without an offer.
    void install();
    // What the schedule runs every hour: a quiet check when automatic checks
    // are on and the last check is a day old or there was none.
    void scheduledCheck();

    Result result() const { return result_; }
    // What the last check or install came to, for the user.
    QString resultText() const { return resultText_; }
    const std::optional<Offer>& offer() const { return offer_; }
    // Every network request this updater has made.
    int requestCount() const { return requests_; }
    QString downloadFolder() const;
    // What takes a verified package; by default the desktop's opener for it.
    // True when it was taken.
    void setInstaller(std::function<bool(const QString& file)> installer) { installer_ = std::move(installer); }

    static QString currentVersion();
    // The key this build verifies update feeds with; empty when it has none.
    static QString buildPublicKey();
    // The settings keys.
    static constexpr char feedKey[] = "updateFeedURL";
    static constexpr char automaticKey[] = "updateChecksAutomatically";
    static constexpr char lastCheckKey[] = "updateLastCheck";
    // The largest feed read; a bigger answer is cut off and refused.
    static constexpr qint64 feedLimit = 1 << 20;

signals:
    void canCheckChanged();
    void checksAutomaticallyChanged();
    // A check ended (result() tells how); userInitiated is false for the
    // scheduled ones, which only speak up when there is something to offer.
    void checkFinished(bool userInitiated);
    void installFinished();

private:
    void check(bool userInitiated);
    void feedArrived(QNetworkReply* reply, bool userInitiated);
    void finishCheck(Result result, const QString& text, bool userInitiated);
    void setCanCheck(bool can);
    void finishInstall(Result result, const QString& text);
    QNetworkAccessManager& network();

    Settings& settings_;
    QByteArray publicKey_;
    bool on_ = false;
    bool canCheck_ = false;
    bool busy_ = false;
    Result result_ = Result::none;
    QString resultText_;
    std::optional<Offer> offer_;
    int requests_ = 0;
    QNetworkAccessManager* network_ = nullptr;
    QTimer* schedule_ = nullptr;
    std::function<bool(const QString&)> installer_;
};
