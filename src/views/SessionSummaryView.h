#pragma once
// The card of the culling session for the Finish sheet: four figures (photos
// looked at, time culling, photos a minute, keep rate), what Assist marked,
// and a button that copies the session as one sentence.

#include <QWidget>

class SessionState;
class CullSession;
class QLabel;
class QPushButton;

class SessionSummaryView : public QWidget {
    Q_OBJECT
public:
    // The counts are the state's; the keep rate and the sentence the session part's.
    SessionSummaryView(const SessionState& state, const CullSession& session, QWidget* parent = nullptr);

    // The card is worth showing once a photo was looked at or a mark counted.
    static bool worthShowing(const SessionState& state);
    // Reads the session again (the statistics are a plain value, not announced).
    void refresh();
    bool copied() const { return copied_; }
    // What the button does: the sentence onto the clipboard as plain text.
    void copySummary();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const SessionState& state_;
    const CullSession& session_;
    bool copied_ = false;
    QPushButton* copy_;
    QLabel* values_[4];
    QWidget* assistRow_;
    QLabel* assist_;
};
