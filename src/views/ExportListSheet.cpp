/*
 * Builds a small form that picks a set of photos, asks for a file name and writes the set as CSV
 * text. The constructor creates the widgets and then calls refresh(), which reads folder, marks
 * and browse state again on each notice signal. save() takes the photos before its dialog opens
 * and hands them to write(), which keeps the outcome in result_ and failed_. refresh() then turns
 * these two into the result line and the label of the closing button.
 */
#include "views/ExportListSheet.h"

#include "library/BrowseState.h"
#include "library/Exports.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "views/CommonWidgets.h"
#include "views/ExportPhotosSheet.h"
#include "views/Theme.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 480;
constexpr int inset = 24;

}  // namespace

ExportListSheet::ExportListSheet(const PhotoListParts& parts, Exports& exports, std::function<void()> dismiss,
                                 QWidget* parent)
    : QWidget(parent), parts_(parts), exports_(exports), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.exportList"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(16);
    // The layout holds the sheet at its size hint, so the sheet grows when the result line
    // appears. The text width of 480 - 2 * 24 = 432 plus both margins gives the 480 back.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(Look::label(QStringLiteral("Export list as CSV"), 18, QFont::DemiBold, Theme::text, this));
    // The spreadsheets named are the ones people have on this desktop.
    QLabel* description = Look::label(
        QStringLiteral("One row per photo with flag, stars, label, capture details, burst, Assist notes, title, "
                       "keywords and location. Opens in LibreOffice Calc or Excel."),
        12, QFont::Normal, Theme::text2, this);
    description->setWordWrap(true);
    description->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(description);

    auto* scopeLine = new QHBoxLayout;
    scopeLine->setContentsMargins(0, 0, 0, 0);
    scopeLine->setSpacing(10);
    scopeLine->addWidget(Look::label(QStringLiteral("Photos"), 13, QFont::Normal, Theme::text, this));
    // The three names follow the order of Which, because refresh() and setWhich() use its values
    // as button ids.
    scope_ = new QButtonGroup(this);
    QWidget* segments = Look::segmented(
        scope_,
        {QStringLiteral("exportList.shown"), QStringLiteral("exportList.all"), QStringLiteral("exportList.picks")}, {},
        this);
    // idClicked comes from a user's click and not from setChecked(), so refresh() can check a
    // button without calling back into setWhich().
    connect(scope_, &QButtonGroup::idClicked, this, [this](int id) { setWhich(id); });
    scopeLine->addWidget(segments);
    scopeLine->addStretch(1);
    column->addLayout(scopeLine);

    resultLine_ = new StatusLine(this);
    resultLine_->setObjectName(QStringLiteral("exportList.result"));
    resultLine_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(resultLine_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(10);
    footer->addStretch(1);
    close_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Cancel"), this);
    close_->setObjectName(QStringLiteral("exportList.close"));
    save_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Save CSV\u2026"), this);
    save_->setObjectName(QStringLiteral("exportList.save"));
    // Without focus on the buttons, Return and Escape keep going to keyPressEvent() after a click.
    for (QAbstractButton* b : {close_, save_}) {
        b->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(b);
    }
    column->addLayout(footer);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });

    refresh();
    // The sheet becomes the notice's owner, so the notice and its connections end with the sheet.
    // This follows the first refresh(), which needs the finished widgets.
    parts_.notice->setParent(this);
    connect(parts_.notice, &PhotoListNotice::changed, this, [this] { refresh(); });
    connect(parts_.notice, &PhotoListNotice::folderChanged, this, [this] { refresh(); });
}

void ExportListSheet::setWhich(int which) {
    which_ = which;
    refresh();
}

// Picks and all come out in folder order, the shown ones in the order of the browse state. A
// which_ value outside the enum counts as shown, as it does in refresh().
QList<Photo> ExportListSheet::chosenPhotos() const {
    const QList<Photo>& photos = parts_.folder.photos();
    QList<Photo> out;
    switch (which_) {
        case picks: {
            const auto& marks = parts_.marks.marks();
            for (const Photo& p : photos) {
                // A photo without an entry in the marks is not a pick. constFind() looks it up
                // without adding an entry.
                const auto m = marks.constFind(p.id);
                if (m != marks.constEnd() && m->flag == Flag::pick)
                    out.append(p);
            }
            return out;
        }
        case all:
            return photos;
        default:
            // The visible ids serve as indexes into the folder's list. With three photos, 0 to 2
            // pass, while -1 or 3 is skipped instead of read out of bounds.
            for (const qint64 id : parts_.browse.visible())
                if (id >= 0 && id < photos.size())
                    out.append(photos[id]);
            return out;
    }
}

QString ExportListSheet::proposedName() const {
    const auto& folder = parts_.folder.folderURL();
    return (folder ? lastPathComponent(*folder) : QStringLiteral("Kelvo")) + QStringLiteral(".csv");
}

void ExportListSheet::save() {
    // The photos are those of the moment the button is pressed.
    const QList<Photo> photos = chosenPhotos();
    QFileDialog dialog(this, QStringLiteral("Export list as CSV"));
    dialog.setObjectName(QStringLiteral("exportList.dialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Comma-separated values (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Qt's own dialog, the same on every desktop; it asks before replacing a file.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (const auto& folder = parts_.folder.folderURL())
        dialog.setDirectory(*folder);
    dialog.selectFile(proposedName());
    // exec() runs its own event loop, so marks and browse state may change while the dialog is
    // open. The list taken above is not affected.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return;
    write(photos, QDir::cleanPath(chosen.front()));
}

// The row count in the message is the number of photos passed in. Success and failure both end in
// refresh(), so a later save replaces the earlier outcome.
void ExportListSheet::write(const QList<Photo>& photos, const QString& file) {
    const Result<void> written = FileSystem::writeAtomically(file, exports_.csv(photos).toUtf8());
    if (written.ok()) {
        result_ = QStringLiteral("Saved %1 rows to %2").arg(photos.size()).arg(lastPathComponent(file));
        failed_ = false;
    } else {
        // The system's reason, with the file named when the reason does not name it.
        const QString reason = written.error().text;
        const QString name = lastPathComponent(file);
        // A reason "Disk full" for list.csv reads "Could not save list.csv: Disk full", while a
        // reason that already holds "list.csv" is shown unchanged.
        result_ =
            reason.contains(name) ? reason : QStringLiteral("Could not save ") + name + QStringLiteral(": ") + reason;
        failed_ = true;
    }
    refresh();
}

// The ids pass the same range test as in chosenPhotos(), so the number on the segment matches the
// rows that would be written.
void ExportListSheet::refresh() {
    int shownCount = 0;
    const QList<Photo>& photos = parts_.folder.photos();
    for (const qint64 id : parts_.browse.visible())
        if (id >= 0 && id < photos.size())
            ++shownCount;
    scope_->button(shown)->setText(QStringLiteral("%1 shown").arg(shownCount));
    scope_->button(all)->setText(QStringLiteral("All %1").arg(photos.size()));
    scope_->button(picks)->setText(QStringLiteral("%1 picks").arg(parts_.pickCount()));
    if (QAbstractButton* b = scope_->button(which_ == all || which_ == picks ? which_ : int(shown)))
        b->setChecked(true);
    resultLine_->setVisible(result_.has_value());
    if (result_)
        resultLine_->set(*result_, failed_);
    close_->setText(result_ ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    adjustSize();
}

void ExportListSheet::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad modifier are left out of the test: Enter on the number pad carries the
    // latter and must still save.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        if (dismiss_)
            dismiss_();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
