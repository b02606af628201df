/*
 * Shows a read-only reference of keys and what they do, in three columns, with one button that
 * closes it and one that also leads on to changing the keys. Data runs one way: a KeyMap goes into
 * columns(), which turns it into groups of text rows, and refresh() builds labels and painted key
 * caps from those rows and then sets the sheet's width. The constructor calls refresh() once, and
 * each change of the bindings calls it again. The way to the settings is a process-wide callback,
 * which the program has to install through setOpenSettings() before that button can open anything.
 */
#include "views/ShortcutsSheet.h"

#include "app/core/KeyBindings.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The least width of the sheet, not a fixed one: refresh() goes beyond it when the columns need
// more.
constexpr int sheetWidth = 860;

// One callback shared by every sheet in the process, made at first use and empty until
// setOpenSettings() fills it.
std::function<void()>& openSettingsHook() {
    static std::function<void()> hook;
    return hook;
}

// The key cap of a reference row: the keys in a monospaced face on a
// control-coloured plate, at least 96 wide, text at the leading edge.
class ReferenceCap : public QWidget {
public:
    ReferenceCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        // Fixed both ways, so that the layout gives the cap its size hint and spare width goes to
        // the title beside it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("shortcuts.cap"));
        // The text is painted rather than held by a label, so a screen reader learns it from this
        // name.
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(capFont());
        // The 12 added to the text is the 6 of padding that paintEvent() leaves on either side;
        // change both together. A text 84 wide gives exactly 96, one of 90.3 is rounded up to 91
        // and gives 103.
        return QSize(std::max(96, int(std::ceil(m.horizontalAdvance(text_))) + 12), int(std::ceil(m.height())) + 4);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::controlBorder, 1));
        p.setBrush(Theme::control);
        // Moved in by half a pixel, so that the 1 wide pen, which is centred on the path, covers
        // whole pixels and stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(Theme::text);
        p.setFont(capFont());
        p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    // Measuring and painting both take the font from here; with two different fonts the text could
    // outgrow its cap.
    static QFont capFont() { return Look::font(12, QFont::Medium, true); }
    QString text_;
};

}  // namespace

// ------------------------------------------------------------------ the rows

QString ShortcutsSheet::keysOf(const KeyMap& map, KeyAction action) {
    // An action may have no key. It then shows a dash, the same sign the settings tab uses, and
    // keeps its row.
    const auto key = map.key(action);
    return key ? KeyMap::displayed(*key) : QStringLiteral("—");
}

QList<QList<ShortcutsSheet::Group>> ShortcutsSheet::columns(const KeyMap& map) {
    // Without a title of its own the row takes the action's general one. The `::` is needed
    // because the parameter hides the function of the same name.
    const auto k = [&map](KeyAction action, const QString& title = {}) {
        return Row{keysOf(map, action), title.isEmpty() ? ::title(action) : title};
    };
    // Several actions in one row, their keys joined by spaces in the order given. An action
    // without a key leaves a dash in its place, so the keys after it still line up with the words
    // of the title.
    const auto range = [&map](std::initializer_list<KeyAction> actions, const QString& title) {
        QStringList keys;
        for (const KeyAction a : actions)
            keys.append(keysOf(map, a));
        return Row{keys.join(u' '), title};
    };
    using A = KeyAction;
    // These keys are plain text and don't come from the map: a change to how they are handled has
    // to be repeated here by hand.
    const Group browse{QStringLiteral("Browse"),
                       {
                           {QStringLiteral("← →"), QStringLiteral("Previous / next photo")},
                           {QStringLiteral("↑ ↓"), QStringLiteral("Row up / down in Grid")},
                           {QStringLiteral("Alt+← Alt+→"), QStringLiteral("Previous / next burst")},
                           {QStringLiteral("Space"), QStringLiteral("Next unrated (next set in Compare)")},
                           {QStringLiteral("Return"), QStringLiteral("Loupe · play or pause a video clip")},
                           {QStringLiteral("J K L"), QStringLiteral("Clip playing: back 5 s / pause / forward 5 s")},
                           {QStringLiteral("Esc"), QStringLiteral("Back, close a clip, clear search or selection")},
                           {QStringLiteral("Backspace"), QStringLiteral("Drop a photo from Compare")},
                           {QStringLiteral("\\"), QStringLiteral("Filter bar")},
                       }};
    const Group rate{
        QStringLiteral("Rate"),
        {
            k(A::pick, QStringLiteral("Pick")),
            k(A::reject, QStringLiteral("Reject")),
            k(A::unflag, QStringLiteral("Clear pick / reject")),
            range({A::stars1, A::stars2, A::stars3, A::stars4, A::stars5}, QStringLiteral("Stars")),
            k(A::stars0, QStringLiteral("No stars")),
            range({A::red, A::yellow, A::green, A::blue}, QStringLiteral("Red, yellow, green, blue label")),
            k(A::acceptSuggestion, QStringLiteral("Accept Assist suggestion")),
            {QStringLiteral("Ctrl+Z Ctrl+Shift+Z"), QStringLiteral("Undo / redo")},
        }};
    const Group view{QStringLiteral("View"),
                     {
                         k(A::loupe, QStringLiteral("Loupe")),
                         k(A::grid, QStringLiteral("Grid (toggle)")),
                         k(A::compare, QStringLiteral("Compare (toggle)")),
                         k(A::map, QStringLiteral("Map (toggle)")),
                         k(A::photoMode, QStringLiteral("Photo full screen")),
                         k(A::zoom, QStringLiteral("Zoom fit / 100% at the pointer, hold for a quick look")),
                         range({A::zoomIn, A::zoomOut}, QStringLiteral("Zoom in / out")),
                         k(A::lockZoom, QStringLiteral("Lock zoom while browsing")),
                         k(A::slideshow, QStringLiteral("Slideshow")),
                         k(A::inspector, QStringLiteral("Info panel")),
                         k(A::folders, QStringLiteral("Folder sidebar")),
                         k(A::collapseBursts, QStringLiteral("Collapse bursts")),
                     }};
    // No titles are passed, so these rows read as they do in the settings tab.
    const Group check{QStringLiteral("Check"), {k(A::nextFace), k(A::faces), k(A::clipping), k(A::peaking), k(A::raw)}};
    // Fixed text again, except that the metadata row puts the action's current key inside its
    // title. With no key bound it ends in "(—)".
    const Group commands{QStringLiteral("Commands"),
                         {
                             {QStringLiteral("Ctrl+O"), QStringLiteral("Open folder")},
                             {QStringLiteral("Ctrl+Shift+I"), QStringLiteral("Import from a card")},
                             {QStringLiteral("Ctrl+Alt+A"), QStringLiteral("Auto Cull")},
                             {QStringLiteral("Ctrl+K"),
                              QStringLiteral("Edit metadata (") + keysOf(map, A::metadata) + QStringLiteral(")")},
                             {QStringLiteral("Ctrl+Shift+E"), QStringLiteral("Export photos (JPEG, HEIC, PNG, TIFF)")},
                             {QStringLiteral("Ctrl+Shift+P"), QStringLiteral("Contact sheet PDF")},
                             {QStringLiteral("Ctrl+,"), QStringLiteral("Settings")},
                             {QStringLiteral("?"), QStringLiteral("This list (also Help › Keyboard Shortcuts)")},
                         }};
    // The outer list is the columns from left to right, each inner one its groups from top to
    // bottom. The width sum in refresh() counts on three columns.
    return {{browse, rate}, {view, check}, {commands}};
}

// ------------------------------------------------------------------ the sheet

void ShortcutsSheet::setOpenSettings(std::function<void()> open) {
    // Replaces the callback set before. It is read at the click, so sheets that are already open
    // use the new one too; an empty function leaves the button just closing the sheet.
    openSettingsHook() = std::move(open);
}

ShortcutsSheet::ShortcutsSheet(KeyBindings& bindings, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), bindings_(bindings), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.shortcuts"));
    setFocusPolicy(Qt::StrongFocus);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(Look::label(QStringLiteral("Keyboard shortcuts"), 18, QFont::DemiBold, Theme::text, this), 0,
                      Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(Look::label(QStringLiteral("Letter keys can be changed in Settings › Shortcuts."), 12,
                                  QFont::Normal, Theme::text2, this),
                      0, Qt::AlignBaseline);
    stack->addLayout(header);

    // A container that stays for the life of the sheet: refresh() swaps what is in it and leaves
    // the header and the buttons alone.
    body_ = new QWidget(this);
    stack->addWidget(body_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto* change = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Change Keys…"), this);
    change->setObjectName(QStringLiteral("shortcuts.changeKeys"));
    connect(change, &QAbstractButton::clicked, this, [this] {
        // The sheet goes first, then the settings window comes forward.
        const std::function<void()> open = openSettingsHook();
        // The callback was copied to a local first, and from here on nothing of the sheet is used,
        // so dismissing may take the sheet away. For the same reason the timer hangs on the
        // application: tied to the sheet, it would be dropped along with it.
        if (dismiss_)
            dismiss_();
        if (open)
            QTimer::singleShot(0, qApp, open);
    });
    auto* done = new StyledButton(StyledButton::Look::primary, 28, QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("shortcuts.done"));
    connect(done, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    buttons->addWidget(change);
    buttons->addStretch(1);
    buttons->addWidget(done);
    stack->addLayout(buttons);

    // Keys changed while the sheet is up show at once. The direct call below does the first
    // filling and needs body_ to exist.
    connect(&bindings_, &KeyBindings::changed, this, &ShortcutsSheet::refresh);
    refresh();
}

void ShortcutsSheet::refresh() {
    shown_ = columns(bindings_.map());
    // The rows are few: drawn anew rather than patched.
    qDeleteAll(body_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Deleting the child widgets leaves the layout itself in place, and a widget that still has
    // one does not accept another. On the first run there is none, and deleting null does nothing.
    delete body_->layout();
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    for (const QList<Group>& groups : shown_) {
        auto* column = new QWidget(body_);
        column->setObjectName(QStringLiteral("shortcuts.column"));
        auto* groupStack = new QVBoxLayout(column);
        groupStack->setContentsMargins(0, 0, 0, 0);
        groupStack->setSpacing(18);
        for (const Group& group : groups) {
            auto* lines = new QVBoxLayout;
            lines->setSpacing(6);
            // Upper case is for the label alone; the title kept in shown_ stays as written.
            QLabel* heading = Look::label(group.title.toUpper(), 10, QFont::DemiBold, Theme::text2, column);
            heading->setObjectName(QStringLiteral("shortcuts.group"));
            lines->addWidget(heading);
            for (const Row& r : group.rows) {
                auto* line = new QHBoxLayout;
                line->setSpacing(10);
                line->addWidget(new ReferenceCap(r.keys, column), 0, Qt::AlignVCenter);
                QLabel* what = Look::label(r.title, 12, QFont::Normal, Theme::text, column);
                what->setObjectName(QStringLiteral("shortcuts.row"));
                line->addWidget(what, 1, Qt::AlignVCenter);
                lines->addLayout(line);
            }
            groupStack->addLayout(lines);
        }
        // Takes up the height left over in a shorter column, so that its groups stay at the top
        // instead of spreading out.
        groupStack->addStretch(1);
        row->addWidget(column, 1);
    }
    // Equal columns; a desktop font wider than the one the sheet was laid
    // out for widens the sheet rather than cutting a title.
    int widest = 0;
    // The direct children of body_ are exactly the columns just built, as labels and caps belong
    // to their column.
    for (QWidget* column : body_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        widest = std::max(widest, column->sizeHint().width());
    // 48 is the left and right margin of 24 each, and 2 * 28 the gaps between three columns.
    // Columns up to 252 wide fit the usual 860 (48 + 756 + 56); at 260 the sheet grows to 884. A
    // different margin, spacing or number of columns has to be carried over here.
    const int needed = 48 + 3 * widest + 2 * 28;
    // The width is settled first, then adjustSize() fits the height to the new rows.
    setFixedWidth(std::max(sheetWidth, needed));
    adjustSize();
}

// Focus is asked for on the next turn of the event loop, after the showing is done. The timer
// belongs to the sheet, so it does not fire if the sheet is deleted before then.
void ShortcutsSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sheet takes the keyboard, so Escape reaches the sheet's host.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}
