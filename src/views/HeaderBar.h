#pragma once
// The 52-point strip across the top of the culling view: where the user is,
// what runs in the background, the view mode, and the culling tools with
// the running counts and "Finish…".

#include "views/HeaderPopoverButton.h"
#include "views/Panes.h"
#include "views/Symbols.h"

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include <functional>

class CountLabel;
class FittedLabel;
class Library;
class LoadingBadge;
class QButtonGroup;
class QFrame;
class QLabel;
class QToolButton;
class StyledButton;
class SymbolButton;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    // finish is the culling view's action that shows the Finish sheet.
    HeaderBar(Library& library, std::function<void()> finish, QWidget* parent = nullptr);

    static constexpr int barHeight = 52;

    // Re-reads everything it shows from the library.
    void refresh();

signals:
    // A menu or popover of the bar has closed: the keyboard goes back to
    // culling, so that Return or Space never reach the control that opened it.
    void popupClosed();

public:
    // For tests and the state report.
    QString title() const;
    QString subtitle() const;
    QString modeSegment() const;
    QString filtersText() const;
    QColor filtersColor() const;
    bool showsFolderToggle() const;
    bool showsLoadingBadge() const;
    QString analysisText() const;  // empty when not shown
    QString picksText() const;
    QColor picksColor() const;
    CountLabel* counts(int which) const { return counts_[which]; }
    StyledButton* finishButton() const { return finish_; }
    HeaderPopoverButton* cameraButton() const { return camera_; }
    HeaderPopoverButton* assistButton() const { return assist_; }

    // How far the bar has given way to a narrow window (0: not at all).
    int compactness() const { return compact_; }
    static constexpr int mostCompact = 10;
    // The bar always spans the window, whose smallest width its last step fits.
    QSize minimumSizeHint() const override { return QSize(0, barHeight); }
    QToolButton* sortButton() const { return sort_; }
    QToolButton* moreButton() const { return more_; }
    // Where a popover of the given size opens below anchor, on screen.
    static QPoint popoverPlace(QWidget* anchor, const QSize& size);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyCompactness(int level);
    void fitWidth();
    void toggleSearchPopover();

    Library& library_;
    std::function<void()> showFinish_;
    int compact_ = 0;
    bool fitting_ = false;
    class QHBoxLayout* row_ = nullptr;
    class QHBoxLayout* tools_ = nullptr;
    class QHBoxLayout* countRow_ = nullptr;
    QWidget* search_ = nullptr;
    SymbolButton* folderToggle_ = nullptr;
    QWidget* block_ = nullptr;
    FittedLabel* title_ = nullptr;
    FittedLabel* subtitle_ = nullptr;
    QWidget* picker_ = nullptr;
    QToolButton* pickerMenu_ = nullptr;
    SymbolButton* searchButton_ = nullptr;
    QFrame* searchPopover_ = nullptr;
    QToolButton* more_ = nullptr;
    LoadingBadge* badge_ = nullptr;
    QWidget* analysis_ = nullptr;
    QLabel* analysisLabel_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    SymbolButton* filters_ = nullptr;
    HeaderPopoverButton* camera_ = nullptr;
    QToolButton* sort_ = nullptr;
    HeaderPopoverButton* bursts_ = nullptr;
    HeaderPopoverButton* assist_ = nullptr;
    HeaderPopoverButton* target_ = nullptr;
    CountLabel* counts_[3] = {};
    SymbolButton* autoAdvance_ = nullptr;
    StyledButton* finish_ = nullptr;
};
