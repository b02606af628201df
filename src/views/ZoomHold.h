#pragma once
// Hold-to-peek of the zoom key: in the loupe at fit, holding the zoom key
// shows 100 % and letting go after more than 0.35 s returns to fit, while a
// short tap leaves the photo zoomed. The culling view stamps `pressed` when
// the zoom key goes down at fit and asks swallows() about every key event
// before any view handles it.

#include <QKeyEvent>
#include <QString>

#include <chrono>
#include <optional>

class Library;

struct KeyPress {
    enum class Type { down, up };
    Type type = Type::down;
    QString characters;  // ignoring modifiers
    bool isAutoRepeat = false;
    Qt::KeyboardModifiers modifiers;

    static KeyPress from(const QKeyEvent& event);
};

class ZoomHold {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds holdThreshold{350};

    // When the zoom key went down in the loupe at fit; none at all other times.
    std::optional<Clock::time_point> pressed;

    // True when the event must reach no view. editingText: a text field has the focus.
    bool swallows(const KeyPress& event, Library& library, bool editingText = false);
};
