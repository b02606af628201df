#pragma once
// The text codes of the settings window's Metadata tab: short codes that,
// typed between backslashes into a field of the metadata sheet, are written
// as their text. The list lives in the settings under "codeReplacements",
// which this pane alone writes, always whole; what is stored is read again
// before every change, so nothing stored meanwhile is lost.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;
class Settings;

class CodeReplacementSettings : public QWidget {
    Q_OBJECT
public:
    explicit CodeReplacementSettings(Settings& settings, QWidget* parent = nullptr);

    // A code as stored: backslashes and spaces taken off both ends (only
    // those two characters), then lower-cased; what is inside stays.
    static QString normalisedCode(const QString& typed);
    // Whether the add line's "Add" is active for what is typed.
    static bool canAdd(const QString& code, const QString& text);
    static QString helpText();

    // What the controls do, also for tests.
    void reload();
    void add();
    void remove(const QString& code);

    // The stored codes in display order (plain string order of the codes).
    const QList<QPair<QString, QString>>& codes() const { return codes_; }
    QLineEdit* codeField() const { return newCode_; }
    QLineEdit* textField() const { return newText_; }
    QAbstractButton* addButton() const { return add_; }
    // The remove button of a listed code, or null.
    QAbstractButton* removeButton(const QString& code) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void store(const QHash<QString, QString>& codes);
    void showRows();
    void updateAdd();

    Settings& settings_;
    QList<QPair<QString, QString>> codes_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLineEdit* newCode_ = nullptr;
    QLineEdit* newText_ = nullptr;
    QAbstractButton* add_ = nullptr;
};
