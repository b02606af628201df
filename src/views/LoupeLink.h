#pragma once
// The loupe's model and commands answered from a Library: the root of the
// browsing panes builds the loupe through it. Its notice turns the Library's
// notices into the loupe's regions; it goes out when they do, so the loupe is
// current by the time the change that caused it returns.

#include "views/LoupeModel.h"

class Library;
class LoupePane;
class ThumbnailCache;

class LoupeLink : public LoupeModel, public LoupeCommands {
    Q_OBJECT
public:
    explicit LoupeLink(Library& library);
    // A loupe on the library, owning its link.
    static LoupePane* makeLoupe(Library& library, ThumbnailCache& thumbnails, QWidget* parent = nullptr);

    std::optional<Photo> currentPhoto() const override;
    Mark mark(qint64 id) const override;
    std::optional<BurstInfo> burst(qint64 id) const override;
    std::optional<AssistNote> note(qint64 id) const override;
    QString folderLabel(const Photo& photo) const override;
    QString sourceText() const override;
    bool rawMode() const override;
    bool developsRaw() const override;
    QList<QImage> decodedAhead() const override;
    QString lockZoomKey() const override;
    QList<FaceInfo> currentFaces() const override;
    QString nextFaceKey() const override;

    void zoom(ZoomCommand::Kind kind) override;
    void zoomReported(bool zoomed, int percent) override;
    void setLockZoom(bool on) override;
    void step(int places) override;
    void togglePlay() override;
    void zoomToFace(int index) override;

private:
    // Starts passing the Library's notices on.
    void listen();

    Library& lib_;
};
