#include "app/ui/QuitGuard.h"

#include "library/Library.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/StorageState.h"

#include <QMessageBox>
#include <QPushButton>

namespace QuitGuard {

namespace {

// File-manager tags are a copy of the marks the sidecars and stores hold:
// a tag that did not take loses no mark.
bool losesMarks(const SaveFailure& failure) {
    return !failure.file.startsWith(QLatin1String("tags:"));
}

}  // namespace

int unsavedMarks(const Library& library) {
    const bool inSidecars = library.storageState().storage() == MarkStorage::sidecars;
    int sidecars = 0;
    bool store = false;
    for (const SaveFailure& failure : library.storageState().saveFailures()) {
        if (!losesMarks(failure))
            continue;
        const bool aSidecar = !failure.aboutStore && failure.file.endsWith(QLatin1String(".xmp"), Qt::CaseInsensitive);
        if (aSidecar && inSidecars)
            ++sidecars;
        else if (!aSidecar)
            store = true;
        // A sidecar that failed before the folder moved to a store file: the
        // marks are in the store now.
    }
    if (store)
        return std::max(sidecars, int(library.markBook().marks().size()));
    return sidecars;
}

QString title() {
    return QStringLiteral("Some marks are not saved");
}

QString text(int unsaved, const QString& reason) {
    return QStringLiteral("The marks of %1 %2 could not be saved: %3\n\nIf Kelvo quits now, they are lost.")
        .arg(unsaved)
        .arg(unsaved == 1 ? QStringLiteral("photo") : QStringLiteral("photos"))
        .arg(reason);
}

QString loseButton(int unsaved) {
    return QStringLiteral("Quit and Lose %1 %2")
        .arg(unsaved)
        .arg(unsaved == 1 ? QStringLiteral("Mark") : QStringLiteral("Marks"));
}

bool mayQuit(QWidget* parent, Library& library) {
    for (;;) {
        library.saving().writePending();
        const int unsaved = unsavedMarks(library);
        if (unsaved == 0)
            return true;
        QMessageBox alert(parent);
        alert.setObjectName(QStringLiteral("alert.unsavedMarks"));
        alert.setIcon(QMessageBox::Warning);
        alert.setTextFormat(Qt::PlainText);
        alert.setText(title());
        // The reason names a file and the system's words: plain text.
        alert.setInformativeText(text(unsaved, library.storageState().saveError().value_or(QString())));
        QPushButton* keep = alert.addButton(QString::fromUtf8(keepOpenButton), QMessageBox::RejectRole);
        QPushButton* toLibrary = alert.addButton(QString::fromUtf8(toLibraryButton), QMessageBox::AcceptRole);
        QPushButton* lose = alert.addButton(loseButton(unsaved), QMessageBox::DestructiveRole);
        // Only the library file can take them over; it is already where a
        // failed store lives.
        toLibrary->setVisible(library.storageState().storage() != MarkStorage::library);
        alert.setDefaultButton(keep);
        alert.setEscapeButton(keep);
        alert.exec();
        if (alert.clickedButton() == lose)
            return true;
        if (alert.clickedButton() != toLibrary)
            return false;
        // Carried over, then looked at again: the library file may fail too.
        library.saving().setStorage(MarkStorage::library);
    }
}

}  // namespace QuitGuard
