/*
 * Builds the settings section for updates and opens the windows that report on checks and
 * installs. The section has two shapes, fixed when it is constructed: two plain notes while
 * updates are off, or live controls while they are on. The controls write to the AppUpdater, and
 * its signals lead back to refresh(), which rereads everything from it, so the section keeps no
 * update state of its own. The windows hang on the updater instead of the section, so they still
 * appear once the section is gone.
 */
#include "views/UpdateSettings.h"

#include "app/core/AppUpdater.h"
#include "views/CommonWidgets.h"
#include "views/SettingsView.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

UpdateSettings::UpdateSettings(AppUpdater& updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    setObjectName(QStringLiteral("updates"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    QVBoxLayout* section = SettingsForm::section(outer, QStringLiteral("Updates"));
    // Asked once. On this path automatic_, checkNow_ and status_ stay null, no updater signal is
    // connected and no windows are attached.
    if (!updater_.updatesOn()) {
        offNote_ =
            Look::label(QStringLiteral("Development build: updates are off."), 13, QFont::Normal, Theme::text2, this);
        section->addWidget(offNote_);
        SettingsForm::note(section, QStringLiteral("Kelvo is updated by your package manager."));
        return;
    }
    automatic_ = SettingsForm::toggle(section, QStringLiteral("Check for updates automatically"));
    // Set before the connection below, so showing the stored choice does not write it back to the
    // updater.
    automatic_->setChecked(updater_.checksAutomatically());
    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { updater_.setChecksAutomatically(on); });
    checkNow_ = new QPushButton(QStringLiteral("Check Now"), this);
    checkNow_->setObjectName(checkNow_->text());
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
    auto* row = new QHBoxLayout;
    row->addWidget(checkNow_);
    row->addStretch(1);
    section->addLayout(row);
    status_ = SettingsForm::note(section, QString());
    status_->setObjectName(QStringLiteral("updateStatus"));
    // Each new section may call this, since a second call for the same updater does nothing. Qt
    // runs slots in the order they were connected, so a result's window is opened before this
    // section refreshes.
    UpdateWindows::attach(updater_);
    connect(&updater_, &AppUpdater::canCheckChanged, this, &UpdateSettings::refresh);
    connect(&updater_, &AppUpdater::checksAutomaticallyChanged, this, &UpdateSettings::refresh);
    connect(&updater_, &AppUpdater::checkFinished, this, &UpdateSettings::refresh);
    connect(&updater_, &AppUpdater::installFinished, this, &UpdateSettings::refresh);
    refresh();
}

void UpdateSettings::refresh() {
    // The three controls are made together, so this one test stands for all of them.
    if (!automatic_)
        return;
    // Without the blocker, setChecked() would emit toggled and send the value just read back to
    // the updater as if the user had chosen it.
    const QSignalBlocker quiet(automatic_);
    automatic_->setChecked(updater_.checksAutomatically());
    checkNow_->setEnabled(updater_.canCheck());
    status_->setText(updater_.resultText());
    // An empty result hides the label, so it takes no room in the layout.
    status_->setVisible(!updater_.resultText().isEmpty());
}

// ---------------------------------------------------------------- windows

namespace {

// Builds a window without showing it: the caller adds the buttons and calls show(). The detail is
// escaped first and its newlines are turned into breaks afterwards; the other way round the breaks
// would be escaped too and appear as text.
QMessageBox* window(QMessageBox::Icon icon, const QString& text, const QString& detail, QWidget* parent) {
    auto* box = new QMessageBox(icon, QStringLiteral("Software Update"), text, QMessageBox::NoButton, parent);
    box->setObjectName(QString::fromLatin1(UpdateWindows::windowName));
    // Release notes come from the feed: never read as markup.
    box->setTextFormat(Qt::PlainText);
    // Marked up by us around the escaped text, so that it can only be read as such.
    if (!detail.isEmpty())
        box->setInformativeText(QStringLiteral("<p>") +
                                detail.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                                QStringLiteral("</p>"));
    // Callers use show(), which returns at once, and keep no pointer, so the box has to free
    // itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}

}  // namespace

namespace UpdateWindows {

void attach(AppUpdater& updater) {
    // The mark is a dynamic property of the updater, so it lasts exactly as long as the
    // connections it guards.
    if (updater.property("kelvoWindows").toBool())
        return;
    updater.setProperty("kelvoWindows", true);
    // The updater is also the context of each connection below, so the slots end with it and the
    // captured pointer is not used after that.
    AppUpdater* u = &updater;
    QObject::connect(u, &AppUpdater::checkFinished, u, [u](bool userInitiated) {
        // An offer is shown whether the user or the schedule asked for the check. The offer's
        // notes are read only under this result.
        if (u->result() == AppUpdater::Result::offered) {
            QMessageBox* box = window(QMessageBox::Information, u->resultText(), u->offer()->notes, nullptr);
            QPushButton* install = box->addButton(QStringLiteral("Install Update"), QMessageBox::AcceptRole);
            box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
            QObject::connect(install, &QPushButton::clicked, u, [u] { u->install(); });
            box->show();
            return;
        }
        // A scheduled check that found nothing or failed opens no window; its result text still
        // reaches the settings section through refresh().
        if (!userInitiated)
            return;
        // Offers have returned above, so a result other than failed is reported here as being up
        // to date.
        const bool failed = u->result() == AppUpdater::Result::failed;
        QMessageBox* box =
            window(failed ? QMessageBox::Warning : QMessageBox::Information,
                   failed ? QStringLiteral("The update check did not succeed.") : QStringLiteral("You're up to date."),
                   u->resultText(), nullptr);
        box->addButton(QMessageBox::Ok);
        box->show();
    });
    // Unlike a check, an install gets a window whatever its outcome: a warning when it failed,
    // otherwise the news that the update was downloaded.
    QObject::connect(u, &AppUpdater::installFinished, u, [u] {
        const bool failed = u->result() == AppUpdater::Result::failed;
        QMessageBox* box =
            window(failed ? QMessageBox::Warning : QMessageBox::Information,
                   failed ? QStringLiteral("The update was not installed.") : QStringLiteral("Update downloaded."),
                   u->resultText(), nullptr);
        box->addButton(QMessageBox::Ok);
        box->show();
    });
}

// Needs no updater, so it works where attach() was never called. With a parent given, a box still
// open is deleted along with it.
void showPackageManagerNote(QWidget* parent) {
    QMessageBox* box = window(QMessageBox::Information, QStringLiteral("Kelvo is updated by your package manager."),
                              QStringLiteral("This build has no update signing key, so it never looks for updates "
                                             "itself."),
                              parent);
    box->addButton(QMessageBox::Ok);
    box->show();
}

}  // namespace UpdateWindows
