#pragma once
// The sheet that makes a contact-sheet PDF of the open folder: the photos
// shown, the picks or the selection, a title, columns, paper, orientation
// and whether marks and IPTC titles are printed. The PDF is written in the
// background from a snapshot taken when the file is chosen; the sheet shows
// the progress, then the saved file (open it, show it) or the reason it
// could not be written. It reads the library and never changes it.

#include "export/ContactSheet.h"
#include "model/Model.h"
#include "views/PhotoListParts.h"
#include "views/ScopeChoice.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;

class ContactSheetSheet : public QWidget {
    Q_OBJECT
public:
    enum Which { shown = 0, picks = 1, selected = 2 };

    ContactSheetSheet(const PhotoListParts& parts, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ContactSheetSheet() override;

    // Registers the sheet for AppSheet::Kind::contactSheet.
    static void install();
    // Asks for the PDF's file given the proposed name; absent when cancelled.
    // Tests put their own in; an empty one brings the save dialog back.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& proposedName)>;
    static void setFileChooser(FileChooser chooser);

    int which() const { return which_; }
    void setWhich(int which);
    // The photos of the chosen scope, in list order (the shown ones in the
    // order they are shown).
    QList<Photo> photos() const;
    // "Contact sheet.pdf" for an empty title; the title as typed otherwise.
    QString proposedName() const;
    // The entries the PDF is made of, marks and titles as they are now.
    QList<ContactSheet::Entry> entries(const QList<Photo>& photos) const;
    ContactSheet::Options options() const;

    // Asks for the file, then writes the PDF in the background.
    void save();
    bool working() const { return working_; }
    const std::optional<QString>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }

signals:
    void finished();  // a write ended, saved or not

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void storeSettings();

    PhotoListParts parts_;
    std::function<void()> dismiss_;
    int which_ = shown;
    bool working_ = false;
    int done_ = 0;
    int total_ = 0;
    std::optional<QString> result_;
    std::optional<QString> error_;

    std::optional<ScopeChoice> scope_;
    QLineEdit* title_ = nullptr;
    QComboBox* columns_ = nullptr;
    QComboBox* paper_ = nullptr;
    QCheckBox* landscape_ = nullptr;
    QCheckBox* marks_ = nullptr;
    QCheckBox* titles_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QWidget* savedRow_ = nullptr;
    QLabel* savedLabel_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* save_ = nullptr;
};
