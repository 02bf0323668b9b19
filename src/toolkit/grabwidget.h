#pragma once

#include <QFrame>
#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QPushButton>

class IButton;
class QHBoxLayout;

// A key sequence whose own text form writes the modifiers as symbols.
class BKeySequence : public QKeySequence
{
public:
    enum SequenceFormat {
        NativeText = QKeySequence::NativeText,
        PortableText = QKeySequence::PortableText,
        SymbolText = 99,
        // What a shortcut field shows: the platform's own form, symbols
        // where the desktop writes shortcuts so, "Ctrl+P" elsewhere.
        ShownText = 100
    };

    using QKeySequence::QKeySequence;
    BKeySequence() = default;
    BKeySequence(const QKeySequence& other) : QKeySequence(other) {}

    QString toString(SequenceFormat format = PortableText) const;
};
Q_DECLARE_METATYPE(BKeySequence)

// A button that, while it has the keyboard focus, captures the next
// acceptable key combination.
class GrabButton : public QPushButton
{
    Q_OBJECT

public:
    enum KeyState { NoKey = 0, Pressed = 1, Released = 2 };

    explicit GrabButton(QWidget* parent = nullptr);

    BKeySequence keySequence() const { return _keySequence; }
    void setKeySequence(const BKeySequence& sequence);
    void updateText();
    void retranslate();
    QString promptText() const { return _promptText; }
    QString errorText() const { return _errorText; }

signals:
    void grabFinished();
    void keySequenceChanged(const BKeySequence& sequence);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private slots:
    void getKeys();

private:
    void makeShortcut(QKeyEvent* event, KeyState state);

    BKeySequence _keySequence;
    QString _promptText;
    QString _errorText;
};

// A shortcut field: a grab button and a button that puts back the default.
// A combination belongs to one field of the process only.
class GrabWidget : public QFrame
{
    Q_OBJECT

public:
    explicit GrabWidget(QWidget* parent = nullptr);
    GrabWidget(const BKeySequence& sequence, QWidget* parent = nullptr);
    GrabWidget(const BKeySequence& sequence, const BKeySequence& defaultSequence, QWidget* parent = nullptr);
    GrabWidget(const BKeySequence& sequence, const BKeySequence& defaultSequence, const QString& toolTip,
               QWidget* parent = nullptr);
    ~GrabWidget() override;

    static QList<GrabWidget*> _globalShortcuts;

    BKeySequence keySequence() const;
    void setKeySequence(const BKeySequence& sequence);
    BKeySequence defaultKeySequence() const { return _defaultSequence; }
    void setDefaultKeySequence(const BKeySequence& sequence, const QString& toolTip);
    void setToolTipText(const QString& text);
    void setDefaultButtonIcon(const QString& name);
    void updateDefaultButtonEnabled();
    void retranslate();
    GrabButton* grabButton() const { return _grabButton; }
    IButton* defaultButton() const { return _defaultButton; }

signals:
    void grabFinished();

private slots:
    void defClicked();
    void grabButtonKeySequenceChanged(const BKeySequence& sequence);

private:
    void init(const BKeySequence& sequence, const BKeySequence& defaultSequence, const QString& toolTip);

    GrabButton* _grabButton = nullptr;
    IButton* _defaultButton = nullptr;
    QHBoxLayout* _layout = nullptr;
    BKeySequence _defaultSequence;
};
