#pragma once
// The compare set side by side: one to four cells in one or two rows, every
// cell drawn at the one zoom the library keeps for all of them, with the
// photo's name, flag, stars, label, burst position and Assist tag over it, the
// current photo's cell framed, and a footer with the zoom and the keys.

#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/Model.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class BrowseState;
class CompareZoomView;
class FolderState;
class ImagePipeline;
class Library;
class ViewState;
struct AssistNote;
struct BurstInfo;
class Spinner;
class UnreadableNote;

// What compare mode reads across parts, what it may do, and what it hears.
// CompareLink answers all of it from a Library; the cells never see one.
class CompareModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The compare set as photo ids, in cell order.
    virtual QList<qint64> compareIndices() const = 0;
    // The empty mark, and no burst or note, for an id outside the list.
    virtual Mark mark(qint64 id) const = 0;
    virtual std::optional<BurstInfo> burst(qint64 id) const = 0;
    virtual std::optional<AssistNote> note(qint64 id) const = 0;
    // A click on a cell makes its photo the current one.
    virtual void select(qint64 id) = 0;
    // The one zoom every cell shares.
    virtual void setCompareZoom(const CompareZoom& zoom) = 0;

signals:
    void viewChanged(ViewChanges changes);
    // Every id may name another photo now.
    void photosChanged();
    // The current photo, marks or per-photo details changed.
    void cellsChanged();
};

struct CompareParts {
    const ViewState& view;
    const FolderState& folder;
    const BrowseState& browse;
    ImagePipeline& pipeline;
    CompareModel& model;
};

// One slot of the grid. Its images belong to the slot, and every load is
// tagged with the photo it is for, so a late result of a photo the slot no
// longer shows is dropped.
class CompareCell : public QWidget {
    Q_OBJECT
public:
    CompareCell(const CompareParts& parts, QSet<QString>& failedFull, QWidget* parent);

    // Shows photo `id`; a new photo restarts the slot's loading.
    void show(qint64 id);
    // Redraws from the library's state (zoom, marks, current photo ...).
    void refresh();
    qint64 photoId() const { return id_; }
    QString url() const { return url_; }
    bool hasDisplay() const { return !display_.isNull(); }
    bool hasFull() const { return !full_.isNull(); }
    bool failed() const { return failed_; }
    // The photo's full-size long edge in pixels, once its info is read.
    std::optional<int> longEdge() const { return longEdge_; }
    // How many full-resolution requests this slot has sent.
    int fullRequests() const { return fullRequests_; }
    CompareZoomView* zoomView() const { return zoom_; }
    // The texts of the pills over the photo, left to right (for tests).
    QStringList pillTexts() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class Overlay;
    void load();
    void loadFull();
    void push();

    CompareParts parts_;
    QSet<QString>& failedFull_;
    CompareZoomView* zoom_;
    Overlay* overlay_;
    Spinner* spinner_;
    UnreadableNote* unreadable_;
    qint64 id_ = -1;
    QString url_;
    quint64 generation_ = 0;
    QImage display_;
    QImage full_;
    std::optional<int> longEdge_;
    bool failed_ = false;
    bool fullFailed_ = false;
    bool fullAsked_ = false;
    int fullRequests_ = 0;
};

class CompareView : public QWidget {
    Q_OBJECT
public:
    explicit CompareView(const CompareParts& parts, QWidget* parent = nullptr);
    // A compare view on the library, owning its link.
    static CompareView* make(Library& library, QWidget* parent = nullptr);
    ~CompareView() override;

    // Slot k's cell (k < 4), or null while the slot is empty.
    CompareCell* cell(int k) const;
    int cellCount() const;
    QString zoomText() const;
    static QString keysText();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    class Footer;
    void rebuild();
    void layoutCells();
    void refreshAll();

    CompareParts parts_;
    std::array<CompareCell*, 4> cells_{};
    int shown_ = 0;
    Footer* footer_;
    // Files whose full-resolution decode failed this session: never asked again.
    QSet<QString> failedFull_;
};
