#pragma once
// The note over the loupe after the folder's GPX tracks placed photos on
// opening: what was placed, an Undo that takes back only that placing, and
// a close button. Hidden while there is no note.

#include <QFrame>

class LocationCommands;
class LocationState;
class MarkBook;
class PaneNotices;
class QLabel;
class StyledButton;

class GPXNoteBar : public QFrame {
    Q_OBJECT
public:
    GPXNoteBar(const LocationState& locations, const MarkBook& marks, LocationCommands& commands, PaneNotices& notices,
               QWidget* parent = nullptr);

    static void install();
    QString text() const;

    static constexpr int cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    const LocationState& locations_;
    const MarkBook& marks_;
    LocationCommands& commands_;
    QLabel* label_ = nullptr;
    StyledButton* undo_ = nullptr;
};
