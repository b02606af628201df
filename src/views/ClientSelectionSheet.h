#pragma once
// The sheet that takes a client's selection back: names pasted or read from
// the gallery's selection.txt, marked as picks or with a colour label in one
// step that Ctrl+Z takes back.

#include "library/LibraryTypes.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class FolderState;
class Marks;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;

class ClientSelectionSheet : public QWidget {
    Q_OBJECT
public:
    // The names are looked up among the folder's photos; the marks take them.
    ClientSelectionSheet(const FolderState& folder, Marks& marks, std::function<void()> dismiss,
                         QWidget* parent = nullptr);

    // Registers the sheet for AppSheet::Kind::clientSelection.
    static void install();

    // The names of a pasted or opened list: split at commas, semicolons,
    // line breaks and tabs, trimmed, empty ones dropped. A line that is
    // itself the name of one of `photoNames` stays whole, commas and all.
    static QStringList names(const QString& text, const QStringList& photoNames = {});
    // "Marked 3 photos (Ctrl+Z undoes)." and the first missing names.
    static QString resultText(const ClientSelectionResult& result);
    // The choices offered, in order, with their titles.
    static QList<std::pair<QString, ClientSelectionKind>> kinds();
    QStringList listedNames() const;

    // Reads the list from a file (the gallery's selection.txt) into the text;
    // a file that is not readable UTF-8 text changes nothing (false).
    bool load(const QString& file);
    // Marks the listed photos with the chosen kind and shows the result;
    // once per opening of the sheet.
    void apply();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    const FolderState& folder_;
    Marks& marks_;
    std::function<void()> dismiss_;
    bool marked_ = false;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLabel* result_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* mark_ = nullptr;
};
