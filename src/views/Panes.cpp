#include "views/Panes.h"

#include "app/core/KeyBindings.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/Library.h"
#include "library/ViewState.h"
#include "views/AssistCommands.h"
#include "views/AssistPanel.h"
#include "views/BurstSettings.h"
#include "views/CameraClocksSheet.h"
#include "views/CameraFilterPanel.h"
#include "views/CommonWidgets.h"
#include "views/FilterBar.h"
#include "views/FinishSheet.h"
#include "views/PaneNotices.h"
#include "views/SessionSummaryView.h"
#include "views/TargetCommands.h"
#include "views/TargetPanel.h"
#include "views/Theme.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Panes {

namespace {

// Fits a view whose constructor takes the library and the parent. AssistPanel and TargetPanel take
// separate parts, so they have lambdas of their own below.
template <class View>
Maker maker() {
    return [](Library& library, QWidget* parent) -> QWidget* { return new View(library, parent); };
}

// The table is filled on first use, so even an install that comes before any other call finds the
// built-in entries in place and can override them.
QHash<Kind, Maker>& makers() {
    // The culling aids the views themselves have; the app installs the rest.
    static QHash<Kind, Maker> table{
        {Kind::filterBar, maker<FilterBar>()},
        {Kind::burstSettings, maker<BurstSettings>()},
        {Kind::assistPanel,
         [](Library& library, QWidget* parent) -> QWidget* {
             // The panel's constructor wants the commands and the notices, which need an owner
             // before the panel exists. So a parentless object comes first and becomes the panel's
             // child afterwards. Without that last step it would never be deleted, and its notices
             // would go on relaying after the panel is gone.
             auto* given = new QObject;
             auto* panel = new AssistPanel(library.details(), library.folder(), library.browse(), library.view(),
                                           AssistCommands::of(library, given), KeyBindings::of(library),
                                           *PaneNotices::of(library, given), parent);
             given->setParent(panel);
             return panel;
         }},
        {Kind::targetPanel,
         [](Library& library, QWidget* parent) -> QWidget* {
             // What the panel is given lives as long as the panel.
             auto* given = new QObject;
             auto* panel = new TargetPanel(library.details(), TargetCommands::of(library, given),
                                           *PaneNotices::of(library, given), parent);
             given->setParent(panel);
             return panel;
         }},
        {Kind::cameraFilterPanel, maker<CameraFilterPanel>()},
    };
    return table;
}

// The fixed extent a bar keeps along the photo's axis while it is a stand-in,
// so that the photo's pane still gets the room.
int standInHeight(Kind kind) {
    switch (kind) {
        case Kind::actionBar:
            return 48;
        case Kind::filmstrip:
            return 96;
        default:
            return 0;
    }
}

QWidget* standIn(Kind kind, Library& library, QWidget* parent) {
    if (kind == Kind::searchField) {
        // The header's search field in its simplest form: the text is the
        // library's search text, both ways.
        auto* field = new QLineEdit(parent);
        field->setFixedSize(150, 26);
        field->setPlaceholderText(QStringLiteral("Search"));
        field->setText(library.browse().searchText());
        // textEdited fires for typing but not for setText, so the update below cannot loop back
        // into the library.
        QObject::connect(field, &QLineEdit::textEdited, &library,
                         [&library](const QString& text) { library.setSearchText(text); });
        // setText moves the cursor to the end, so equal text is left alone; otherwise a notice
        // caused by typing in the middle of the text could throw the cursor to its end. The field
        // is the context, so the lambda is not called after the field is deleted.
        QObject::connect(&library, &Library::filtersChanged, field, [field, &library] {
            if (field->text() != library.browse().searchText())
                field->setText(library.browse().searchText());
        });
        return field;
    }
    auto* pane = new QWidget(parent);
    // A plain child QWidget does not paint its palette's window colour by itself; without this the
    // colour chosen below would not show.
    pane->setAutoFillBackground(true);
    QPalette pal = pane->palette();
    const bool bar = kind == Kind::actionBar || kind == Kind::filmstrip;
    pal.setColor(QPalette::Window, kind == Kind::filmstrip                                  ? Theme::strip
                                   : bar                                                    ? Theme::bar
                                   : kind == Kind::folderSidebar || kind == Kind::inspector ? Theme::panel
                                                                                            : Theme::viewer);
    pane->setPalette(pal);
    auto* layout = new QVBoxLayout(pane);
    auto* label = new QLabel(name(kind) + QStringLiteral(" — not in this build yet"), pane);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Look::font(12));
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, Theme::text2);
    label->setPalette(lp);
    layout->addWidget(label);
    // The action bar gets 48 and the filmstrip 96. For the other kinds the zero skips the call,
    // since a fixed height of zero would leave nothing to see.
    if (const int h = standInHeight(kind))
        pane->setFixedHeight(h);
    // The note over the loupe only appears with a note to show.
    if (kind == Kind::gpxNoteBar)
        pane->setVisible(false);
    return pane;
}

}  // namespace

void install(Kind kind, Maker maker) {
    makers().insert(kind, std::move(maker));
}
bool installed(Kind kind) {
    return makers().contains(kind);
}

// An installed maker must be callable and return a widget, because the result is used without a
// null check. The object name is set last, so it replaces a name the view gave itself in its
// constructor.
QWidget* make(Kind kind, Library& library, QWidget* parent) {
    const auto found = makers().constFind(kind);
    QWidget* w = found != makers().constEnd() ? (*found)(library, parent) : standIn(kind, library, parent);
    w->setObjectName(objectName(kind));
    return w;
}

// The switch has no default, so a compiler can warn when a new kind lacks a case; the empty string
// is left for values outside the enum.
QString name(Kind kind) {
    switch (kind) {
        case Kind::filterBar:
            return QStringLiteral("Filter bar");
        case Kind::folderSidebar:
            return QStringLiteral("Folders");
        case Kind::inspector:
            return QStringLiteral("Inspector");
        case Kind::noMatches:
            return QStringLiteral("No matches");
        case Kind::grid:
            return QStringLiteral("Grid");
        case Kind::map:
            return QStringLiteral("Map");
        case Kind::compare:
            return QStringLiteral("Compare");
        case Kind::loupe:
            return QStringLiteral("Loupe");
        case Kind::gpxNoteBar:
            return QStringLiteral("GPX note");
        case Kind::actionBar:
            return QStringLiteral("Action bar");
        case Kind::filmstrip:
            return QStringLiteral("Filmstrip");
        case Kind::searchField:
            return QStringLiteral("Search");
        case Kind::cameraFilterPanel:
            return QStringLiteral("Camera settings");
        case Kind::burstSettings:
            return QStringLiteral("Bursts");
        case Kind::assistPanel:
            return QStringLiteral("Assist");
        case Kind::targetPanel:
            return QStringLiteral("Target");
    }
    return {};
}

// The array is indexed by the enum's number, so its order has to match Kind entry by entry:
// Kind::loupe is 7, names[7] is "loupe", and the result is "pane.loupe". A kind added in the
// middle of the enum needs its name at the same place here.
QString objectName(Kind kind) {
    static const char* names[] = {
        "filterBar",         "folderSidebar", "inspector",   "noMatches",  "grid",      "map",
        "compare",           "loupe",         "gpxNoteBar",  "actionBar",  "filmstrip", "searchField",
        "cameraFilterPanel", "burstSettings", "assistPanel", "targetPanel"};
    return QStringLiteral("pane.") + QLatin1String(names[int(kind)]);
}

}  // namespace Panes

namespace Sheets {

namespace {

QHash<AppSheet::Kind, Maker>& makers() {
    // The sheets the views themselves have; the app installs the others.
    static QHash<AppSheet::Kind, Maker> table{
        {AppSheet::Kind::cameraClocks,
         [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
             return new CameraClocksSheet(library, std::move(dismiss), parent);
         }},
    };
    return table;
}

// Starts as an empty function, which makeFinish tests to tell whether a maker was installed.
Maker& finishMaker() {
    static Maker maker;
    return maker;
}

QWidget* standIn(const QString& title, std::function<void()> dismiss, QWidget* parent) {
    auto* sheet = new QWidget(parent);
    sheet->setAutoFillBackground(true);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, Theme::bar);
    sheet->setPalette(pal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* label = new QLabel(title, sheet);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Look::font(15, QFont::DemiBold));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* note = new QLabel(QStringLiteral("Not in this build yet."), sheet);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    auto* done = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Done"), sheet);
    done->setObjectName(QStringLiteral("sheet.done"));
    // The handler keeps its own copy of dismiss and calls it without a test, so it must hold a
    // function. The sheet does not delete or hide itself here; closing is left to that call.
    QObject::connect(done, &QAbstractButton::clicked, sheet, [dismiss] { dismiss(); });
    layout->addWidget(done, 0, Qt::AlignRight);
    sheet->setMinimumSize(420, 160);
    return sheet;
}

}  // namespace

void install(AppSheet::Kind kind, Maker maker) {
    makers().insert(kind, std::move(maker));
}

bool installed(AppSheet::Kind kind) {
    return makers().contains(kind);
}

QWidget* make(const AppSheet& sheet, Library& library, std::function<void()> dismiss, QWidget* parent) {
    const auto found = makers().constFind(sheet.kind);
    if (found != makers().constEnd())
        return (*found)(library, sheet, std::move(dismiss), parent);
    return standIn(name(sheet.kind), std::move(dismiss), parent);
}

void installFinish(Maker maker) {
    finishMaker() = std::move(maker);
}

// Finish is not opened through a request, so an installed maker gets a default AppSheet and can
// learn nothing from it.
QWidget* makeFinish(Library& library, std::function<void()> dismiss, QWidget* parent) {
    if (finishMaker())
        return finishMaker()(library, AppSheet{}, std::move(dismiss), parent);
    return new FinishSheet(FinishParts::of(library), std::move(dismiss), parent);
}

QString name(AppSheet::Kind kind) {
    switch (kind) {
        case AppSheet::Kind::ingest:
            return QStringLiteral("Import");
        case AppSheet::Kind::cameraClocks:
            return QStringLiteral("Camera clocks");
        case AppSheet::Kind::metadata:
            return QStringLiteral("Metadata");
        case AppSheet::Kind::clientGallery:
            return QStringLiteral("Client gallery");
        case AppSheet::Kind::clientSelection:
            return QStringLiteral("Client selection");
        case AppSheet::Kind::exportList:
            return QStringLiteral("Export list");
        case AppSheet::Kind::exportPhotos:
            return QStringLiteral("Export photos");
        case AppSheet::Kind::gpx:
            return QStringLiteral("GPX track");
        case AppSheet::Kind::autoCull:
            return QStringLiteral("Auto cull");
        case AppSheet::Kind::contactSheet:
            return QStringLiteral("Contact sheet");
        case AppSheet::Kind::shortcuts:
            return QStringLiteral("Keyboard shortcuts");
    }
    return {};
}

}  // namespace Sheets
