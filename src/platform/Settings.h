#pragma once
// The typed settings store: one JSON file, keys exactly as the features name
// them ("storage:" + a path stays one key). A value reads back with the kind
// it was written with; asking for another kind gives nothing, so the caller
// takes its default. Writes are coalesced and the file replaced atomically.
// A file that exists but cannot be read or is not a JSON object is never
// overwritten: it is moved aside under a time-stamped name and the store
// starts empty, with a note for the user.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

#include <optional>
#include <utility>

class Settings : public QObject {
    Q_OBJECT
public:
    // The store of the process, at AppPaths::settingsFile().
    static Settings& shared();

    explicit Settings(QString file, QObject* parent = nullptr);
    ~Settings() override;

    std::optional<QJsonValue> value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<int> intValue(const QString& key) const;  // whole numbers only
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    // Writes pending changes now. Also runs when the application quits.
    void flush();
    QString file() const { return file_; }

    // Set when the file found at construction could not be used: what
    // happened and where the old file is now. Absent otherwise.
    const std::optional<QString>& loadProblem() const { return loadProblem_; }
    // The same, handed out once: the user is told by the first taker.
    std::optional<QString> takeLoadProblem() { return std::exchange(loadProblem_, std::nullopt); }
    // The name a broken file is kept under: "settings.json.broken-20261227-051500".
    static QString brokenName(const QString& file, const QDateTime& when);
    // Recent folders, key map, templates and per-folder choices come to some
    // hundred kilobytes; a file far beyond that is not one Kelvo wrote.
    static constexpr qint64 maxFileBytes = qint64(16) << 20;

private:
    void scheduleWrite();
    void load();
    void keepAside(const QString& reason);

    QString file_;
    mutable std::mutex mutex_;
    QJsonObject values_;
    bool dirty_ = false;
    bool writeScheduled_ = false;
    // The broken file could not be moved aside: nothing is ever written over it.
    bool neverWrite_ = false;
    std::optional<QString> loadProblem_;
};
