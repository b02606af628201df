#include "platform/Settings.h"

#include "platform/AppPaths.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cmath>

#include <cstdio>

namespace {
// Long enough to fold a burst of changes (every step writes "lastPhoto:") into one write.
constexpr int writeDelayMs = 400;
}  // namespace

Settings& Settings::shared() {
    static Settings* instance = new Settings(AppPaths::settingsFile());
    return *instance;
}

Settings::Settings(QString file, QObject* parent) : QObject(parent), file_(std::move(file)) {
    load();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Settings::flush, Qt::DirectConnection);
}

Settings::~Settings() {
    flush();
}

void Settings::load() {
    if (!FileSystem::exists(file_))
        return;  // a first run
    // A FIFO or a link to a device in its place is kept aside like a damaged
    // file: renaming moves the name, never what it leads to, and the next
    // save writes a plain file again.
    const Result<QByteArray> read = readWhole(file_, maxFileBytes);
    if (!read.ok()) {
        keepAside(readRefusal(read.error(), maxFileBytes));
        return;
    }
    const QByteArray& bytes = read.value();
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        keepAside(parsed.errorString() + QStringLiteral(" at byte ") + QString::number(parsed.offset));
        return;
    }
    if (!doc.isObject()) {
        keepAside(QStringLiteral("it holds no settings object"));
        return;
    }
    values_ = doc.object();
}

QString Settings::brokenName(const QString& file, const QDateTime& when) {
    return file + QStringLiteral(".broken-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Recent folders and per-folder storage choices live in this file: it is
// kept for the user to look at or repair, and the run starts from defaults.
void Settings::keepAside(const QString& reason) {
    const QString name = QFileInfo(file_).fileName();
    QString aside = brokenName(file_, QDateTime::currentDateTime());
    for (int n = 2; FileSystem::exists(aside); ++n)
        aside = brokenName(file_, QDateTime::currentDateTime()) + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(file_).constData(), QFile::encodeName(aside).constData()) == 0) {
        loadProblem_ = QStringLiteral(
                           "The settings file %1 could not be read (%2). It was kept as %3, and Kelvo "
                           "started with its default settings.")
                           .arg(name, reason, QFileInfo(aside).fileName());
    } else {
        const QString why = FileSystem::errorText(errno);
        neverWrite_ = true;
        loadProblem_ = QStringLiteral(
                           "The settings file %1 could not be read (%2) and could not be set aside (%3). "
                           "Kelvo uses its default settings and will not save settings in this run.")
                           .arg(file_, reason, why);
    }
}

std::optional<QJsonValue> Settings::value(const QString& key) const {
    std::lock_guard l(mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> Settings::boolValue(const QString& key) const {
    const auto v = value(key);
    return v && v->isBool() ? std::optional(v->toBool()) : std::nullopt;
}

std::optional<double> Settings::doubleValue(const QString& key) const {
    const auto v = value(key);
    return v && v->isDouble() && std::isfinite(v->toDouble()) ? std::optional(v->toDouble()) : std::nullopt;
}

std::optional<int> Settings::intValue(const QString& key) const {
    const auto d = doubleValue(key);
    if (!d || *d != std::floor(*d) || *d < INT_MIN || *d > INT_MAX)
        return std::nullopt;
    return int(*d);
}

std::optional<QString> Settings::stringValue(const QString& key) const {
    const auto v = value(key);
    return v && v->isString() ? std::optional(v->toString()) : std::nullopt;
}

std::optional<QStringList> Settings::stringListValue(const QString& key) const {
    const auto v = value(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v->toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

bool Settings::contains(const QString& key) const {
    std::lock_guard l(mutex_);
    return values_.contains(key);
}

QStringList Settings::keys() const {
    std::lock_guard l(mutex_);
    return values_.keys();
}

void Settings::set(const QString& key, const QJsonValue& value) {
    {
        std::lock_guard l(mutex_);
        values_.insert(key, value);
        dirty_ = true;
    }
    scheduleWrite();
}

void Settings::remove(const QString& key) {
    {
        std::lock_guard l(mutex_);
        if (!values_.contains(key))
            return;
        values_.remove(key);
        dirty_ = true;
    }
    scheduleWrite();
}

void Settings::scheduleWrite() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        flush();  // no event loop to wait for
        return;
    }
    {
        std::lock_guard l(mutex_);
        if (writeScheduled_)
            return;
        writeScheduled_ = true;
    }
    // Posted to this object (not the application) so that a store destroyed
    // before the event runs drops it instead of starting a timer on freed memory.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(writeDelayMs, this, &Settings::flush); }, Qt::QueuedConnection);
}

void Settings::flush() {
    QByteArray data;
    {
        std::lock_guard l(mutex_);
        writeScheduled_ = false;
        if (!dirty_ || neverWrite_)
            return;
        dirty_ = false;
        data = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    }
    QDir().mkpath(QFileInfo(file_).absolutePath());
    // A failed write keeps the values in memory; the next change tries again.
    if (!FileSystem::writeAtomically(file_, data).ok()) {
        std::lock_guard l(mutex_);
        dirty_ = true;
    }
}
