#pragma once
// The General tab of the settings window: every control reads one Library
// setting and writes it back through the Library's setter, which stores it
// and applies it at once; there is nothing to confirm or cancel.

#include "library/Changes.h"

#include <QList>
#include <QScrollArea>

#include <functional>

class AppUpdater;
class Library;
class QCheckBox;
class QComboBox;
class QPushButton;
class UpdateSettings;

class GeneralSettings : public QScrollArea {
    Q_OBJECT
public:
    GeneralSettings(Library& library, AppUpdater& updater, QWidget* parent = nullptr);

    // The slideshow picker's values, in seconds, and the label of one.
    static const QList<double>& slideshowIntervals();
    static QString intervalLabel(double seconds);

    QCheckBox* toggle(const QString& title) const;
    QComboBox* folderStorage() const { return folderStorage_; }
    QComboBox* cardStorage() const { return cardStorage_; }
    QComboBox* interval() const { return interval_; }
    QPushButton* tagAllButton() const { return tagAll_; }
    UpdateSettings* updates() const { return updates_; }
    // The whole form, also the part scrolled out of view.
    QWidget* form() const { return widget(); }

private:
    struct Bound {
        QCheckBox* box;
        std::function<bool()> value;
        SettingChange change;
    };
    QCheckBox* bind(QCheckBox* box, SettingChange change, std::function<bool()> value, std::function<void(bool)> set);
    void refresh(SettingChanges changes);
    void refreshTagAll();

    Library& library_;
    QList<Bound> toggles_;
    QComboBox* folderStorage_ = nullptr;
    QComboBox* cardStorage_ = nullptr;
    QComboBox* interval_ = nullptr;
    QPushButton* tagAll_ = nullptr;
    UpdateSettings* updates_ = nullptr;
};
