#pragma once
// The typed settings store: one JSON file, keys exactly as the features name
// them ("storage:" + a path stays one key). A value reads back with the kind
// it was written with; asking for another kind gives nothing, so the caller
// takes its default. Writes are coalesced and the file replaced atomically.

#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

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
    std::optional<int> intValue(const QString& key) const;   // whole numbers only
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    void set(const QString& key, const QJsonValue& value);
    void remove(const QString& key);

    // Writes pending changes now. Also runs when the application quits.
    void flush();
    QString file() const { return file_; }

private:
    void scheduleWrite();
    void load();

    QString file_;
    mutable QMutex mutex_;
    QJsonObject values_;
    bool dirty_ = false;
    bool writeScheduled_ = false;
};
