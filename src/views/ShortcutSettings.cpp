#include "views/ShortcutSettings.h"

#include "app/core/KeyBindings.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

const QString ShortcutSettings::recordingPrompt = QStringLiteral("Press a key or button…");
const QString ShortcutSettings::noKey = QStringLiteral("—");

namespace {

QString presetNote(KeyMap::Preset preset) {
    switch (preset) {
        case KeyMap::Preset::kelvo:
            return QStringLiteral("P / X to pick and reject, C to compare, E for faces.");
        case KeyMap::Preset::lightroom:
            return QStringLiteral("Like Lightroom's Library: E loupe, G grid, C compare, J clipping.");
        case KeyMap::Preset::photoMechanic:
            return QStringLiteral("T tags a photo (pick), like Photo Mechanic's tag.");
    }
    return {};
}

// Keys that make no character of their own: pressing one while recording
// waits for the key it modifies.
bool modifierOnly(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
            return true;
        default:
            // Dead keys wait for the letter they accent.
            return key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Grave + 0x2f;
    }
}

// A frame of the grouped form: rows on a slightly lighter, rounded panel.
QFrame* group(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("shortcutsGroup"));
    frame->setStyleSheet(QStringLiteral("QFrame#shortcutsGroup { background-color: %1; border: 1px solid %2; "
                                        "border-radius: 8px; }")
                             .arg(Theme::panel.name(), Theme::border.name()));
    return frame;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = Look::label(text, 11, QFont::Normal, Theme::text2, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ------------------------------------------------------------------ recording rule

ShortcutSettings::Recorded ShortcutSettings::recorded(int key, Qt::KeyboardModifiers, const QString& text) {
    using Outcome = Recorded::Outcome;
    if (key == Qt::Key_Escape)
        return {Outcome::refuse, {}};
    if (modifierOnly(key))
        return {Outcome::pass, {}};
    const QList<uint> points = text.toUcs4();
    QString character;
    if (points.size() > 1)
        return {Outcome::pass, {}};
    // A key the layout does not know gives no character to take.
    if (points.isEmpty() && (key == 0 || key == Qt::Key_unknown))
        return {Outcome::pass, {}};
    if (points.size() == 1 && QChar::category(char32_t(points[0])) != QChar::Other_Control) {
        character = text;
    } else if (key >= 0x21 && key <= 0xff && key != 0x7f) {
        // Ctrl turns the text into a control character (or none): the key
        // itself names the character, as Qt's key codes follow Latin-1.
        character = QString(QChar(char16_t(key)));
    } else {
        // Return, Tab, Backspace, arrows, function keys: a key, but no
        // character a map can hold.
        return {Outcome::refuse, {}};
    }
    character = character.toLower();
    for (const uint point : character.toUcs4()) {
        const auto c = char32_t(point);
        if (!QChar::isLetterOrNumber(c) && !QChar::isPunct(c) && !QChar::isSymbol(c))
            return {Outcome::refuse, {}};
    }
    return {Outcome::bind, character};
}

// ------------------------------------------------------------------ the tab

ShortcutSettings::ShortcutSettings(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("settings.shortcuts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, Theme::window);
    content->setPalette(pal);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    scroll->setWidget(content);

    // ---- Start from a preset
    QFrame* presets = group(content);
    auto* presetColumn = new QVBoxLayout(presets);
    presetColumn->setContentsMargins(12, 10, 12, 10);
    presetColumn->setSpacing(8);
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(Look::label(QStringLiteral("Start from"), 13, QFont::Normal, Theme::text, presets));
    presetRow->addStretch(1);
    preset_ = new QPushButton(QStringLiteral("Preset"), presets);
    preset_->setObjectName(QStringLiteral("shortcuts.preset"));
    preset_->setFocusPolicy(Qt::NoFocus);
    presetMenu_ = new QMenu(preset_);
    QStringList notes;
    for (const KeyMap::Preset p : allPresets()) {
        QAction* item = presetMenu_->addAction(toString(p));
        connect(item, &QAction::triggered, this, [this, p] { choosePreset(p); });
        notes.append(toString(p) + QStringLiteral(": ") + presetNote(p));
    }
    preset_->setMenu(presetMenu_);
    presetRow->addWidget(preset_);
    presetColumn->addLayout(presetRow);
    QLabel* presetNotes = caption(notes.join(u'\n'), presets);
    presetNotes->setObjectName(QStringLiteral("shortcuts.presetNotes"));
    presetColumn->addWidget(presetNotes);
    column->addWidget(presets);

    // ---- Keys
    auto* keysHeader = Look::label(QStringLiteral("Keys"), 12, QFont::DemiBold, Theme::text2, content);
    keysHeader->setContentsMargins(4, 0, 0, -10);
    column->addWidget(keysHeader);
    QFrame* keys = group(content);
    auto* keyColumn = new QVBoxLayout(keys);
    keyColumn->setContentsMargins(12, 6, 8, 6);
    keyColumn->setSpacing(2);
    for (const KeyAction action : allKeyActions()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        QLabel* name = Look::label(title(action), 13, QFont::Normal, Theme::text, keys);
        name->setObjectName(QStringLiteral("shortcuts.title.") + toString(action));
        // A long title takes a second line rather than squeezing the key.
        name->setWordWrap(true);
        line->addWidget(name, 1);
        Row row;
        row.key = new QPushButton(keys);
        row.key->setObjectName(QStringLiteral("shortcuts.key.") + toString(action));
        row.key->setFont(Look::font(12, QFont::Normal, true));
        row.key->setMinimumWidth(90);
        // Not a focus stop: Space or Return must never start a recording
        // again right after they ended one.
        row.key->setFocusPolicy(Qt::NoFocus);
        connect(row.key, &QPushButton::clicked, this, [this, action] { startRecording(action); });
        line->addWidget(row.key);
        auto* remove = new SymbolButton(Symbol::xmarkCircle, 14, QSize(20, 20), keys);
        remove->setObjectName(QStringLiteral("shortcuts.remove.") + toString(action));
        remove->setColor(Theme::text2);
        remove->setToolTip(QStringLiteral("Remove the key"));
        remove->setFocusPolicy(Qt::NoFocus);
        QSizePolicy keep = remove->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        remove->setSizePolicy(keep);
        connect(remove, &QAbstractButton::clicked, this, [this, action] { removeKey(action); });
        row.remove = remove;
        line->addWidget(remove);
        keyColumn->addLayout(line);
        rows_.insert(action, row);
    }
    column->addWidget(keys);

    // ---- How mouse buttons and the fixed keys work
    QFrame* notesGroup = group(content);
    auto* notesColumn = new QVBoxLayout(notesGroup);
    notesColumn->setContentsMargins(12, 10, 12, 10);
    notesColumn->setSpacing(8);
    notesColumn->addWidget(caption(
        QStringLiteral("Mouse buttons work too: click a shortcut, then press the middle button or a side button "
                       "(back, forward or any extra button). Handy for picking with one hand on the mouse. If your "
                       "mouse's own software turns a button into a key, record that key instead."),
        notesGroup));
    notesColumn->addWidget(caption(
        Look::shownKey(QStringLiteral("Fixed keys: ← → browse · ↑ ↓ rows in Grid · ⌥← ⌥→ previous / next burst · "
                                      "Space next unrated (next set in Compare) · Return loupe · Esc back (and out "
                                      "of photo full screen) · ⌫ drop a photo from Compare")),
        notesGroup));
    column->addWidget(notesGroup);
    column->addStretch(1);

    connect(&KeyBindings::of(library_), &KeyBindings::changed, this, &ShortcutSettings::refresh);
    refresh();
}

ShortcutSettings::~ShortcutSettings() {
    stopRecording();
}

QPushButton* ShortcutSettings::keyButton(KeyAction action) const {
    return rows_.value(action).key;
}

QAbstractButton* ShortcutSettings::removeButton(KeyAction action) const {
    return rows_.value(action).remove;
}

QString ShortcutSettings::keyText(KeyAction action) const {
    const QPushButton* button = keyButton(action);
    return button ? button->text() : QString();
}

void ShortcutSettings::refresh() {
    const KeyMap& map = KeyBindings::of(library_).map();
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        const auto key = map.key(it.key());
        const bool waiting = recording_ == it.key();
        it->key->setText(waiting ? recordingPrompt : key ? KeyMap::displayed(*key) : noKey);
        // The row that waits for a key stands out in the accent colour.
        QPalette pal = palette();
        if (waiting) {
            pal.setColor(QPalette::Button, Theme::pick);
            pal.setColor(QPalette::ButtonText, Theme::pickInk);
        }
        it->key->setPalette(pal);
        it->remove->setVisible(key.has_value());
    }
}

void ShortcutSettings::choosePreset(KeyMap::Preset preset) {
    // Every earlier binding goes, custom ones included; a recording goes on.
    KeyBindings::of(library_).set(KeyMap::preset(preset));
}

void ShortcutSettings::removeKey(KeyAction action) {
    KeyMap map = KeyBindings::of(library_).map();
    map.set(std::nullopt, action);
    KeyBindings::of(library_).set(map);
}

void ShortcutSettings::startRecording(KeyAction action) {
    stopRecording();
    recording_ = action;
    // Like the culling view's own watch, this sees every key and button of
    // the application before any widget does, whichever window has them.
    qApp->installEventFilter(this);
    watching_ = true;
    refresh();
}

void ShortcutSettings::stopRecording() {
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
    if (recording_) {
        recording_.reset();
        refresh();
    }
}

void ShortcutSettings::bind(const QString& key) {
    if (!recording_)
        return;
    KeyMap map = KeyBindings::of(library_).map();
    map.set(key, *recording_);
    KeyBindings::of(library_).set(map);
}

bool ShortcutSettings::eventFilter(QObject* watched, QEvent* event) {
    // Widgets only: the window's copy of an event comes first and would
    // otherwise be judged twice.
    if (!recording_ || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // A key that ends the recording must not run a menu shortcut first.
            auto* key = static_cast<QKeyEvent*>(event);
            if (recorded(key->key(), key->modifiers(), key->text()).outcome != Recorded::Outcome::pass) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const Recorded r = recorded(key->key(), key->modifiers(), key->text());
            if (r.outcome == Recorded::Outcome::pass)
                break;
            if (r.outcome == Recorded::Outcome::bind)
                bind(r.key);
            stopRecording();
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // The left and right buttons keep working, so that a click on
            // another row's key records that row instead.
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::NoButton)
                break;
            const QString name = KeyMap::mouseName(button);
            if (name.isEmpty())
                break;
            bind(name);
            stopRecording();
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutSettings::hideEvent(QHideEvent* event) {
    // Another tab chosen or the window closed: no key is captured any more.
    stopRecording();
    QWidget::hideEvent(event);
}
