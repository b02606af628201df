/*
 * Works out what the menus show and carries out the menu actions that take several steps.
 * State::of copies labels and flags out of the library's parts into plain values, so a State goes
 * stale once the library changes and has to be taken again. The actions work through the library
 * passed in, and nothing here is kept between calls.
 */
#include "app/core/Commands.h"

#include "library/Assistant.h"
#include "library/CardState.h"
#include "library/CullSession.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "library/ViewState.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace Commands {

QString storageLabel(MarkStorage storage) {
    switch (storage) {
        case MarkStorage::sidecars:
            return QStringLiteral("XMP sidecars next to the photos");
        case MarkStorage::folderFile:
            return QStringLiteral("One Kelvo.json file in the folder");
        case MarkStorage::library:
            return QStringLiteral("Kelvo library (nothing written to the folder)");
    }
    // Reached only for a value outside the enumeration; having no default branch lets the compiler
    // warn when a new storage choice has no label.
    return {};
}

QStringList memoryCards() {
    QStringList cards;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && CardState::isMemoryCard(volume.rootPath()))
            cards.append(volume.rootPath());
    // Qt promises no order for mounted volumes; sorting makes the card that openImport() picks
    // predictable.
    std::sort(cards.begin(), cards.end());
    return cards;
}

std::optional<QString> dropFolder(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !urls.front().isLocalFile() || urls.front().toLocalFile().isEmpty())
        return std::nullopt;
    const QFileInfo info(urls.front().toLocalFile());
    // The file "/photos/trip/a.jpg" gives "/photos/trip", and so does the existing folder
    // "/photos/trip/", as cleanPath drops the trailing slash.
    return QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

QString writeSidecarsTitle(int unwritten) {
    if (unwritten >= 1)
        return QStringLiteral("Write XMP Sidecars (%1)").arg(unwritten);
    return QStringLiteral("Write XMP Sidecars");
}

State State::of(const Library& library) {
    State s;
    s.hasPhotos = !library.folder().photos().isEmpty();
    s.hasFolder = library.folder().folderURL().has_value();
    s.storage = library.storageState().storage();
    s.canWriteSidecars = library.storageState().storage() != MarkStorage::sidecars;
    // The qualifier is needed: inside State the bare name means the string member. The count is
    // asked for only when marks are kept elsewhere than in sidecars; otherwise 0 gives the title
    // without a number.
    s.writeSidecarsTitle =
        Commands::writeSidecarsTitle(s.canWriteSidecars ? library.storageState().unwrittenSidecars() : 0);
    s.photoModeTitle =
        library.view().photoMode() ? QStringLiteral("Exit Photo Full Screen") : QStringLiteral("Photo Full Screen");
    s.slideshowRunning = library.sessionState().slideshow().has_value();
    s.slideshowTitle = s.slideshowRunning ? QStringLiteral("End Slideshow") : QStringLiteral("Slideshow");
    s.canSlideshowPicks = library.pickCount() > 0;
    s.canFillToTarget = library.assistant().canFillToTarget();
    s.hasSuggestedRejects = !library.assistant().suggestedRejects().isEmpty();
    return s;
}

void startCompare(Library& library) {
    library.setMode(library.view().mode() == ViewMode::compare ? ViewMode::loupe : ViewMode::compare);
}

void togglePhotoMode(Library& library) {
    library.cullSession().togglePhotoMode();
}

void openImport(Library& library) {
    // Volumes are listed anew on each call, so a card mounted since the last import is found.
    const QStringList cards = memoryCards();
    AppSheet sheet{.kind = AppSheet::Kind::ingest};
    if (!cards.isEmpty())
        sheet.source = cards.front();
    library.setSheet(sheet);
}

}  // namespace Commands
