#pragma once
// The card of the culling session for the Finish sheet: four figures (photos
// looked at, time culling, photos a minute, keep rate), what Assist marked,
// and a button that copies the session as one sentence.

#include <QWidget>

class Library;
class QLabel;
class QPushButton;

class SessionSummaryView : public QWidget {
    Q_OBJECT
public:
    explicit SessionSummaryView(Library& library, QWidget* parent = nullptr);

    // The card is worth showing once a photo was looked at or a mark counted.
    static bool worthShowing(const Library& library);
    // Reads the session again (the statistics are a plain value, not announced).
    void refresh();
    bool copied() const { return copied_; }
    // What the button does: the sentence onto the clipboard as plain text.
    void copySummary();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Library& lib_;
    bool copied_ = false;
    QPushButton* copy_;
    QLabel* values_[4];
    QWidget* assistRow_;
    QLabel* assist_;
};
