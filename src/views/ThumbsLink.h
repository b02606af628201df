#pragma once
// The thumbnail panes' model and commands answered from a Library; the
// root of the browsing panes builds the grid and the filmstrip through it.
// Its notice goes out when the Library's do.

#include "views/ThumbsModel.h"

class Filmstrip;
class GridPane;
class Library;
class ThumbnailCache;
class QWidget;

class ThumbsLink : public ThumbsModel, public ThumbsCommands {
    Q_OBJECT
public:
    explicit ThumbsLink(Library& library);
    // A pane on the library, owning its link.
    static Filmstrip* makeFilmstrip(Library& library, ThumbnailCache& thumbnails, QWidget* parent = nullptr);
    static GridPane* makeGrid(Library& library, ThumbnailCache& thumbnails, QWidget* parent = nullptr);

    ThumbsParts parts();

    ThumbCellValues cellValues(qint64 id, ClipLengths& lengths) const override;
    QPixmap dragPicture(const QString& displayURL, int count, double devicePixelRatio) const override;

    void click(qint64 id, Qt::KeyboardModifiers modifiers) override;
    void requestPreview() override;
    void setGridColumns(int columns) override;
    void openInLoupe(qint64 id) override;

private:
    // Starts passing the Library's notices on.
    void listen();

    Library& lib_;
};
