#pragma once
// The sheet that writes IPTC fields into many photos at once: the selected
// photos (or the current one), all picks, or every photo shown. Only ticked
// fields are written; text codes and "{name}" variables stay as typed here
// and are filled in by Library::applyIPTC, per photo, at writing time. The
// sheet keeps nothing itself: templates and recent keywords live in the
// settings, and its own state goes when it closes.

#include "model/Metadata.h"
#include "model/Model.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class Library;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class MetadataSheet : public QWidget {
    Q_OBJECT
public:
    enum class Scope { selection, picks, visible };

    MetadataSheet(Library& library, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The photos a write would reach now, in order.
    QList<Photo> targetPhotos() const;
    // "Write to 3 photos", "Write to 1 photo".
    static QString writeTitle(qsizetype count);
    // The segment titles for a selection count, pick count and shown count.
    static QString selectionTitle(qsizetype selected);
    static QString picksTitle(int picks);
    static QString visibleTitle(qsizetype shown);
    // The help line under the fields.
    static QString helpText();

    // What the controls do, also for tests.
    void setValues(const IPTCMeta& values);
    void setKeywordText(const QString& text);
    void setScope(Scope scope);
    void setAddKeywords(bool on);
    void setField(IPTCField field, bool on);
    void useTemplate(const QString& name);
    void addKeyword(const QString& keyword);
    // Ticks the text fields whose text differs between the two values.
    void markChanged(const IPTCMeta& before, const IPTCMeta& after);
    void saveTemplate();
    void deleteTemplate(const QString& name);
    void write();
    void cancel();

    const IPTCMeta& values() const { return values_; }
    const QString& keywordText() const { return keywordText_; }
    const QSet<IPTCField>& fields() const { return fields_; }
    bool addKeywords() const { return addKeywords_; }
    Scope scope() const { return scope_; }
    const QMap<QString, IPTCMeta>& templates() const { return templates_; }
    // The menus as they are built when they open.
    QMenu* templatesMenu() const { return templatesMenu_; }
    QMenu* recentMenu() const { return recentMenu_; }
    QToolButton* templatesButton() const { return templatesButton_; }
    QToolButton* recentButton() const { return recentButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeEditor(IPTCField field);
    QLineEdit* lineEdit(const QString& name, const QString& placeholder);
    void buildTemplatesMenu();
    void buildRecentMenu();
    // Shows the state in the controls; what the user is typing stays as it is.
    void showState();
    void refreshTargets();
    void fitCaption();
    void fitHeight();

    Library& lib_;
    std::function<void()> dismiss_;

    IPTCMeta values_;
    QString keywordText_;
    QSet<IPTCField> fields_;
    bool addKeywords_ = true;
    QMap<QString, IPTCMeta> templates_;
    Scope scope_ = Scope::selection;

    QHash<IPTCField, QCheckBox*> ticks_;
    QHash<IPTCField, QLineEdit*> lines_;  // every field but the caption
    QPlainTextEdit* caption_ = nullptr;
    QCheckBox* addBox_ = nullptr;
    QToolButton* templatesButton_ = nullptr;
    QMenu* templatesMenu_ = nullptr;
    QToolButton* recentButton_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QButtonGroup* scopes_ = nullptr;
    QLineEdit* templateName_ = nullptr;
    QAbstractButton* saveTemplate_ = nullptr;
    QAbstractButton* write_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QLabel* error_ = nullptr;  // why the last write was refused
    bool showing_ = false;     // the controls are being set from the state
};
