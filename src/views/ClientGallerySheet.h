#pragma once
// The sheet that makes a client gallery of the open folder: the picks, the
// photos shown or the selection (clips left out), a page title and the size
// of the JPEGs. The gallery folder is made in a folder the user chooses; the
// photos are exported one at a time in the background from a snapshot taken
// when the folder is chosen, then the page is written. The sheet shows the
// progress and then the gallery (open it, show it) or the first failure.

#include "model/Model.h"
#include "views/PhotoListParts.h"
#include "views/ScopeChoice.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class ClientGallerySheet : public QWidget {
    Q_OBJECT
public:
    enum Which { picks = 0, shown = 1, selected = 2 };

    ClientGallerySheet(const PhotoListParts& parts, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ClientGallerySheet() override;

    // Registers the sheet for AppSheet::Kind::clientGallery.
    static void install();
    // Asks for the folder the gallery is made in; absent when cancelled.
    // Tests put their own in; an empty one brings the folder dialog back.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;
    static void setFolderChooser(FolderChooser chooser);

    int which() const { return which_; }
    void setWhich(int which);
    // The photos of the chosen scope without clips, in list order (the shown
    // ones in the order they are shown).
    QList<Photo> selection() const;
    // The open folder's name, else "Gallery".
    QString defaultTitle() const;

    // Asks for the parent folder, then makes the gallery in the background.
    void create();
    bool working() const { return working_; }
    const std::optional<QString>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }

signals:
    void finished();  // a creation ended, made or not

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    PhotoListParts parts_;
    std::function<void()> dismiss_;
    int which_ = picks;
    bool working_ = false;
    int done_ = 0;
    int total_ = 0;
    std::optional<QString> result_;
    std::optional<QString> error_;

    std::optional<ScopeChoice> scope_;
    QLineEdit* title_ = nullptr;
    QComboBox* size_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QWidget* writtenRow_ = nullptr;
    QLabel* writtenLabel_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QAbstractButton* reveal_ = nullptr;
    QAbstractButton* open_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* create_ = nullptr;
};
