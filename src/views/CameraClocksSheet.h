#pragma once
// The camera clocks sheet: the cameras of the open folder with their photo
// counts and time spans, and a clock offset per camera that the user types
// or steps by an hour. Everything it changes goes through
// Library::setCameraOffset; it keeps only the texts being edited.

#include "library/DetailsState.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FittedLabel;
class Library;
class QGridLayout;
class QLabel;
class QLineEdit;

class CameraClocksSheet : public QWidget {
    Q_OBJECT
public:
    CameraClocksSheet(Library& library, std::function<void()> dismiss, QWidget* parent = nullptr);

    // An offset as typed: an optional sign ("-", "−" or "+"), then seconds,
    // minutes:seconds or hours:minutes:seconds, each a plain decimal number;
    // empty means no offset. Nothing for any other text, and for values no
    // clock offset can hold (not finite, or past a signed 64-bit count of
    // seconds once rounded).
    static std::optional<double> parse(const QString& text);
    // "+1:00:00", "-0:02:30": rounded to whole seconds, halves away from
    // zero, hours not wrapped at 24. Nothing for a value parse would refuse.
    static std::optional<QString> format(double seconds);
    // " · first – last" in the user's short date and time, the camera's own
    // clock; empty unless the body has both dates.
    static QString rangeText(const CameraBody& body);
    // "12 photos · …" as the row under the body's name says.
    static QString detailText(const CameraBody& body);

    // What the controls do, also for tests.
    void load();
    void commit(const QString& body);
    void nudge(const QString& body, double step);
    void resetAll();
    void done();

    const QHash<QString, QString>& drafts() const { return drafts_; }
    // The bodies as last drawn.
    const QList<CameraBody>& bodies() const { return bodies_; }
    // The offset field of a listed body, or null.
    QLineEdit* field(const QString& body) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* block = nullptr;
        FittedLabel* name = nullptr;
        QLabel* detail = nullptr;
        QLineEdit* field = nullptr;
        QWidget* buttons = nullptr;
    };
    Row makeRow(const QString& body);
    // Draws the list afresh from the library's camera bodies.
    void refresh();
    void showDraft(const QString& body);
    void fitHeight();

    Library& lib_;
    std::function<void()> dismiss_;
    QHash<QString, QString> drafts_;
    QList<CameraBody> bodies_;
    QHash<QString, Row> rows_;
    QLabel* emptyNote_ = nullptr;
    QLabel* oneNote_ = nullptr;
    QWidget* gridHost_ = nullptr;
    QGridLayout* grid_ = nullptr;
};
