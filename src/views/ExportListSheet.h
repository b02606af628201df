#pragma once
// The sheet that saves the CSV photo list: the photos shown, all photos of
// the open folder or the picks, into a file the user names. It stays open
// after a save with the outcome in a line of its own: the rows written, or
// the system's reason the file could not be written, marked as a failure.

#include "model/Model.h"
#include "views/PhotoListParts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Exports;
class QAbstractButton;
class QButtonGroup;
class StatusLine;

class ExportListSheet : public QWidget {
    Q_OBJECT
public:
    // The picker's values.
    enum Which { shown = 0, all = 1, picks = 2 };

    ExportListSheet(const PhotoListParts& parts, Exports& exports, std::function<void()> dismiss,
                    QWidget* parent = nullptr);

    int which() const { return which_; }
    void setWhich(int which);
    // The photos the list would hold now, in list order.
    QList<Photo> chosenPhotos() const;
    // The name the save dialog proposes: the open folder's name, else "Kelvo", and ".csv".
    QString proposedName() const;

    // Asks for the file, then writes the list; a cancelled dialog changes nothing.
    void save();
    // Writes the list of the photos to the file and shows the outcome.
    void write(const QList<Photo>& photos, const QString& file);

    // The outcome line; absent before the first save.
    const std::optional<QString>& result() const { return result_; }
    bool failed() const { return failed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    PhotoListParts parts_;
    Exports& exports_;
    std::function<void()> dismiss_;
    int which_ = shown;
    std::optional<QString> result_;
    bool failed_ = false;

    QButtonGroup* scope_ = nullptr;
    StatusLine* resultLine_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* save_ = nullptr;
};
