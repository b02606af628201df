/*
 * Fetches a signed description of the newest release and, when asked, downloads the package,
 * compares its digest and hands it to an opener. A check goes from check through feedArrived to
 * finishCheck; an install goes from install through streamed chunks to finishInstall. Both hold
 * busy_ while a request is under way, so they cannot overlap, and offer_ carries the verified
 * description from the check to the install. Without a usable key, both return at once.
 */
#include "app/core/AppUpdater.h"

#include "app/core/UpdateSignature.h"
#include "platform/AppPaths.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QVersionNumber>

#include <memory>

namespace {

// The cast comes before the shift because 4 << 30 does not fit a 32-bit int.
constexpr qint64 packageLimit = qint64(4) << 30;
// The timer asks hourly whether a day has passed since the saved time of the last check, so the
// daily spacing also holds across restarts.
constexpr int scheduleIntervalMs = 60 * 60 * 1000;
constexpr qint64 checkEverySeconds = 24 * 60 * 60;

// A stray character gives no value instead of being skipped; white space at the ends is allowed.
// Empty text decodes to an empty array, not to nothing, so a length that matters has to be tested
// by the caller.
std::optional<QByteArray> strictBase64(const QString& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// The file name a package is kept under: the URL's own when it is plain.
QString packageFileName(const QUrl& url) {
    // The name must begin with a letter or digit and hold no slash, so it cannot be hidden or lead
    // to another folder. A URL ending in a slash has an empty file name and gets the fallback.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,200}$"));
    const QString name = url.fileName();
    return plain.match(name).hasMatch() ? name : QStringLiteral("kelvo-update");
}

// Expects bytes whose signature has already been verified, and sets why just when it returns
// nothing.
std::optional<AppUpdater::Offer> parsePayload(const QByteArray& payload, const QUrl& feed, QString& why) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        why = QStringLiteral("The update feed holds no update description.");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    AppUpdater::Offer offer;
    offer.version = o.value(QStringLiteral("version")).toString();
    const QString package = o.value(QStringLiteral("package")).toString();
    // fromHex skips characters that are not hex digits, so a damaged or absent digest is caught by
    // the test for 32 bytes below.
    const QByteArray digest = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
    // A relative package name is resolved against the feed's address. An empty one would resolve
    // to the feed itself, which is why package is tested for being empty as well.
    offer.package = feed.resolved(QUrl(package));
    offer.sha256 = digest;
    offer.notes = o.value(QStringLiteral("notes")).toString();
    // The size is optional; without one, Offer's own default stands.
    if (const QJsonValue size = o.value(QStringLiteral("size")); size.isDouble())
        offer.size = qint64(size.toDouble());
    const QString scheme = offer.package.scheme();
    if (QVersionNumber::fromString(offer.version).isNull() || package.isEmpty() || !offer.package.isValid() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || digest.size() != 32 ||
        offer.size < -1 || offer.size > packageLimit) {
        why = QStringLiteral("The update feed's description is incomplete.");
        return std::nullopt;
    }
    return offer;
}

}  // namespace

AppUpdater& AppUpdater::shared() {
    static AppUpdater* instance = new AppUpdater(Settings::shared());
    return *instance;
}

QString AppUpdater::buildPublicKey() {
    return QStringLiteral(KELVO_UPDATE_PUBLIC_KEY);
}

AppUpdater::AppUpdater(Settings& settings, const QString& key, QObject* parent) : QObject(parent), settings_(settings) {
    installer_ = [](const QString& file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    if (key.trimmed().isEmpty())
        return;
    // A key that is not one cannot verify anything: updates stay off rather
    // than offering checks that could only fail.
    const auto raw = strictBase64(key);
    // Returning here leaves the timer unmade and the public key unset.
    if (!raw || raw->size() != 32)
        return;
    publicKey_ = *raw;
    on_ = true;
    canCheck_ = true;
    schedule_ = new QTimer(this);
    schedule_->setInterval(scheduleIntervalMs);
    connect(schedule_, &QTimer::timeout, this, &AppUpdater::scheduledCheck);
    schedule_->start();
    // The first look comes after the start, not during it.
    QTimer::singleShot(60 * 1000, this, &AppUpdater::scheduledCheck);
}

AppUpdater::~AppUpdater() = default;

QString AppUpdater::currentVersion() {
    return QStringLiteral(KELVO_VERSION);
}

QString AppUpdater::downloadFolder() const {
    return AppPaths::cacheDir() + QStringLiteral("/updates");
}

bool AppUpdater::checksAutomatically() const {
    // Automatic checks are off until the setting has been turned on.
    return on_ && settings_.boolValue(QLatin1String(automaticKey)).value_or(false);
}

void AppUpdater::setChecksAutomatically(bool on) {
    // Without a key nothing is kept: the getter keeps answering false.
    if (!on_)
        return;
    settings_.set(QLatin1String(automaticKey), on);
    emit checksAutomaticallyChanged();
}

void AppUpdater::setCanCheck(bool can) {
    if (can == canCheck_)
        return;
    canCheck_ = can;
    emit canCheckChanged();
}

QNetworkAccessManager& AppUpdater::network() {
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return *network_;
}

void AppUpdater::scheduledCheck() {
    if (!checksAutomatically() || busy_)
        return;
    const QDateTime last =
        QDateTime::fromString(settings_.stringValue(QLatin1String(lastCheckKey)).value_or(QString()), Qt::ISODate);
    // A time that was never saved or cannot be parsed is invalid, which makes the check due now.
    // After 23 hours, 82,800 seconds is still below 86,400 and the tick does nothing.
    if (last.isValid() && last.secsTo(QDateTime::currentDateTimeUtc()) < checkEverySeconds)
        return;
    check(false);
}

void AppUpdater::check(bool userInitiated) {
    if (!on_ || busy_)
        return;
    const QUrl feed(settings_.stringValue(QLatin1String(feedKey)).value_or(QString()));
    // An unset feed gives an empty, invalid URL. This failure is reported before check returns,
    // and it does not save a check time.
    if (!feed.isValid() || (feed.scheme() != QLatin1String("https") && feed.scheme() != QLatin1String("http"))) {
        finishCheck(Result::failed, QStringLiteral("No update feed is configured."), userInitiated);
        return;
    }
    busy_ = true;
    setCanCheck(false);
    ++requests_;
    QNetworkRequest request(feed);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kelvo/") + currentVersion());
    QNetworkReply* reply = network().get(request);
    // Stops an oversized feed while it is still arriving; the abort then reaches feedArrived as a
    // network error.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > feedLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        feedArrived(reply, userInitiated);
    });
}

void AppUpdater::feedArrived(QNetworkReply* reply, bool userInitiated) {
    // Cleared before finishCheck emits its signal, so a listener may call install straight away
    // without being turned back as busy.
    busy_ = false;
    // Saved for failed replies too, so an unreachable feed is not asked again by the timer for a
    // day.
    settings_.set(QLatin1String(lastCheckKey), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (reply->error() != QNetworkReply::NoError) {
        finishCheck(Result::failed, QStringLiteral("The update feed could not be read: ") + reply->errorString(),
                    userInitiated);
        return;
    }
    // Reading one byte past the limit tells a body of exactly feedLimit bytes, which is accepted,
    // from a longer one.
    const QByteArray body = reply->read(feedLimit + 1);
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    const auto payload = strictBase64(envelope.value(QStringLiteral("payload")).toString());
    const auto signature = strictBase64(envelope.value(QStringLiteral("signature")).toString());
    // The order matters: both values must be known to exist before verify dereferences them. The
    // signature covers the decoded payload, and those same bytes are what parsePayload reads.
    if (body.size() > feedLimit || !payload || !signature ||
        !UpdateSignature::verify(publicKey_, *payload, *signature)) {
        finishCheck(Result::failed,
                    QStringLiteral("The update feed is not signed with Kelvo's key. Nothing was installed."),
                    userInitiated);
        return;
    }
    QString why;
    // The reply's URL is used, not the setting, so relative names follow a redirected feed.
    auto offer = parsePayload(*payload, reply->url(), why);
    if (!offer) {
        finishCheck(Result::failed, why, userInitiated);
        return;
    }
    // Parts are compared as numbers, so 1.10.0 is newer than 1.9.3. An equal or older version is
    // not offered, so a signed feed cannot lead to a downgrade.
    if (QVersionNumber::fromString(offer->version) <= QVersionNumber::fromString(currentVersion())) {
        finishCheck(Result::upToDate, QStringLiteral("Kelvo %1 is the newest version available.").arg(currentVersion()),
                    userInitiated);
        return;
    }
    const QString version = offer->version;
    offer_ = std::move(offer);
    finishCheck(Result::offered, QStringLiteral("Kelvo %1 is available; you have %2.").arg(version, currentVersion()),
                userInitiated);
}

void AppUpdater::finishCheck(Result result, const QString& text, bool userInitiated) {
    // A failed or up-to-date check also drops an offer left from an earlier one, so install has
    // nothing stale to act on.
    if (result != Result::offered)
        offer_.reset();
    result_ = result;
    resultText_ = text;
    setCanCheck(on_);
    emit checkFinished(userInitiated);
}

// A failure leaves offer_ in place, so install can be tried again without a new check.
void AppUpdater::finishInstall(Result result, const QString& text) {
    busy_ = false;
    result_ = result;
    resultText_ = text;
    setCanCheck(on_);
    emit installFinished();
}

void AppUpdater::install() {
    // Only a verified feed ever sets the offer.
    if (!on_ || busy_ || !offer_)
        return;
    // The copy is captured by the finished handler, which still needs its version after offer_ has
    // been reset.
    const Offer offer = *offer_;
    if (!QDir().mkpath(downloadFolder())) {
        finishInstall(Result::failed, QStringLiteral("The update could not be saved."));
        return;
    }
    // QSaveFile writes to a temporary file and takes the final name on commit, so a broken
    // download does not appear under it.
    auto file = std::make_shared<QSaveFile>(downloadFolder() + QLatin1Char('/') + packageFileName(offer.package));
    if (!file->open(QIODevice::WriteOnly)) {
        finishInstall(Result::failed, QStringLiteral("The update could not be saved: ") + file->errorString());
        return;
    }
    busy_ = true;
    setCanCheck(false);
    ++requests_;
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    auto written = std::make_shared<qint64>(0);
    auto failed = std::make_shared<bool>(false);
    // With a stated size of 50,000,000 the download stops once it passes that number; without one,
    // packageLimit applies.
    const qint64 limit = offer.size >= 0 ? offer.size : packageLimit;
    QNetworkReply* reply = network().get(QNetworkRequest(offer.package));
    // Streamed to the file as it comes, so a large package never sits in memory.
    const auto take = [reply, file, hash, written, failed, limit] {
        if (*failed)
            return;
        const QByteArray chunk = reply->readAll();
        *written += chunk.size();
        // The total is tested before writing, so a chunk that goes over the limit does not reach
        // the file. The failed flag goes up before abort because the finished handler reads it.
        if (*written > limit || file->write(chunk) != chunk.size()) {
            *failed = true;
            reply->abort();
            return;
        }
        hash->addData(chunk);
    };
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, hash, written, failed, offer, take] {
        reply->deleteLater();
        // Picks up bytes still waiting in the reply; without this the digest could miss the end of
        // the package. It can also set the failed flag, so that is tested afterwards.
        if (reply->error() == QNetworkReply::NoError)
            take();
        if (*failed || reply->error() != QNetworkReply::NoError) {
            file->cancelWriting();
            finishInstall(Result::failed, QStringLiteral("The update could not be downloaded."));
            return;
        }
        if (hash->result() != offer.sha256 || (offer.size >= 0 && *written != offer.size)) {
            file->cancelWriting();
            finishInstall(Result::failed, QStringLiteral("The downloaded update does not match its signed checksum. "
                                                         "Nothing was installed."));
            return;
        }
        // Committed after the digest matched and before the opener runs, which needs the complete
        // file under its final name.
        if (!file->commit()) {
            finishInstall(Result::failed, QStringLiteral("The update could not be saved."));
            return;
        }
        const QString path = file->fileName();
        // True means the file was handed over, not that the installation has finished.
        if (!installer_ || !installer_(path)) {
            finishInstall(Result::failed, QStringLiteral("The update was downloaded to %1 but could not be opened "
                                                         "with the package installer.")
                                              .arg(path));
            return;
        }
        offer_.reset();
        finishInstall(Result::installed,
                      QStringLiteral("Kelvo %1 was verified and handed to the package installer.").arg(offer.version));
    });
}
