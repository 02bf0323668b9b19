/*
 * Lets the user capture one keyboard shortcut per field and shows shortcuts as text.
 * BKeySequence::toString adds a symbol form and a shown form on top of the QKeySequence formats.
 * GrabButton starts a grab when it gains focus and passes each key press and release to
 * makeShortcut. makeShortcut folds modifier keys into modifier bits, stores a usable combination
 * and drops focus; losing focus restores the text and emits grabFinished. GrabWidget pairs that
 * button with a button that restores the default, and lists every live field in the static
 * _globalShortcuts so a combination taken by one field is cleared from any other.
 */
#include "grabwidget.h"

#include "bdebug.h"
#include "ibutton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

struct ModifierSymbol
{
    int bit;
    const char* symbol;
};

// Each bit set in a code adds its symbol in this table's order and is then removed, so the native
// text that follows sees only the bare key.
const ModifierSymbol modifierSymbols[] = {
    {Qt::GroupSwitchModifier, "\u238b"}, {Qt::MetaModifier, "\u2303"},    {Qt::AltModifier, "\u2325"},
    {Qt::ShiftModifier, "\u21e7"},       {Qt::ControlModifier, "\u2318"},
};

// Keys that stand in for a modifier while they are held.
const QList<QPair<int, int>>& keyModifiers()
{
    // Alt, AltGr and Meta also arrive as keys of their own. makeShortcut sets the matching bit on
    // press, clears it on release and zeroes the key, so these keys are never the key part of a
    // shortcut.
    static const QList<QPair<int, int>> table = {{Qt::Key_AltGr, Qt::GroupSwitchModifier},
                                                 {Qt::Key_Alt, Qt::AltModifier},
                                                 {Qt::Key_Meta, Qt::MetaModifier}};
    return table;
}

// Strong keys make a shortcut with no modifier: the function keys and the listed ranges of
// Qt::Key.
bool isStrongKey(int k)
{
    return (k >= Qt::Key_F1 && k <= Qt::Key_F35) || (k >= Qt::Key_Back && k <= Qt::Key_Refresh) ||
           (k >= Qt::Key_VolumeDown && k <= Qt::Key_TrebleDown) ||
           (k >= Qt::Key_MediaPlay && k <= Qt::Key_MediaRecord) ||
           (k >= Qt::Key_HomePage && k <= Qt::Key_OpenUrl) ||
           (k >= Qt::Key_LaunchMail && k <= Qt::Key_ContrastAdjust);
}

bool isNormalKey(int k)
{
    // Normal keys count only with Ctrl, Alt or Meta held; besides the strong keys this takes two
    // ranges of key codes.
    return isStrongKey(k) || (k >= 0x01000002 && k <= 0x0100001f) || (k >= 0x20 && k <= 0x00ffffff);
}

} // namespace

QString BKeySequence::toString(SequenceFormat format) const
{
    // ShownText becomes the symbol form only on macOS. Elsewhere it stays ShownText and the loop
    // renders it with the native text.
    if (format == ShownText) {
#ifdef Q_OS_MACOS
        format = SymbolText;
#endif
    }
    // NativeText and PortableText keep Qt's own enum values, so they pass straight through to
    // QKeySequence.
    if (format != SymbolText && format != ShownText)
        return QKeySequence::toString(QKeySequence::SequenceFormat(format));
    if (isEmpty() || (*this)[0] == 0)
        return QCoreApplication::translate("QObject", "None", "No key");
    if ((*this)[0] == Qt::Key_unknown)
        return QCoreApplication::translate("QObject", "???", "Unknown key");
    QString out;
    for (int i = 0; i < int(count()); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        int code = (*this)[i];
        // When a code holds only modifier bits, a dummy A key is added and the last character is
        // cut off: Ctrl alone gives "Ctrl+A", then "Ctrl+".
        if (format == ShownText) {
            // The desktop's own words ("Ctrl+P"); modifiers held without a
            // key yet read "Ctrl+Shift+".
            if ((code & ~int(Qt::KeyboardModifierMask)) == 0)
                out += QKeySequence(code | Qt::Key_A).toString(QKeySequence::NativeText).chopped(1);
            else
                out += QKeySequence(code).toString(QKeySequence::NativeText);
            continue;
        }
        // Ctrl+Shift+P gives the Shift symbol, then the Ctrl symbol, then "P".
        for (const ModifierSymbol& m : modifierSymbols) {
            if (code & m.bit) {
                out += QString::fromUtf8(m.symbol);
                code &= ~m.bit;
            }
        }
        out += QKeySequence(code).toString(QKeySequence::NativeText);
    }
    return out;
}

// ---------------------------------------------------------------------------

GrabButton::GrabButton(QWidget* parent) : QPushButton(parent)
{
    _promptText = tr("Enter Shortcut");
    _errorText = tr("Wrong Shortcut");
    setText(_keySequence.toString(BKeySequence::ShownText));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Locks the minimum at the current width, so shorter texts set later do not shrink the button.
    setMinimumWidth(width());
    connect(this, &QPushButton::clicked, this, &GrabButton::getKeys);
    // With no event, makeShortcut rebuilds the display from the stored sequence. updateText then
    // shows the stored sequence again.
    retranslate();
}

void GrabButton::setKeySequence(const BKeySequence& sequence)
{
    // Because of this early return, keySequenceChanged fires only on a real change. GrabWidget's
    // duplicate clearing runs off that signal.
    if (sequence == _keySequence)
        return;
    _keySequence = sequence;
    setText(_keySequence.toString(BKeySequence::ShownText));
    emit keySequenceChanged(_keySequence);
}

void GrabButton::getKeys()
{
    // A click only shows the prompt. The capture itself comes from key events while the button has
    // focus.
    setText(_promptText);
}

void GrabButton::updateText()
{
    setText(_keySequence.toString(BKeySequence::ShownText));
}

void GrabButton::retranslate()
{
    _promptText = tr("Enter Shortcut");
    _errorText = tr("Wrong Shortcut");
    makeShortcut(nullptr, NoKey);
    updateText();
}

void GrabButton::focusInEvent(QFocusEvent* e)
{
    setText(_promptText);
    if (BDebug::enabled(9))
        qDebug() << "focusInEvent";
    QPushButton::focusInEvent(e);
}

void GrabButton::focusOutEvent(QFocusEvent* e)
{
    // Runs for every way of ending a grab: a stored shortcut, Escape or focus moving away. Each
    // one puts back the stored sequence's text.
    updateText();
    QPushButton::focusOutEvent(e);
    emit grabFinished();
}

void GrabButton::keyPressEvent(QKeyEvent* e)
{
    // Key events are ignored unless a grab is running.
    if (!hasFocus())
        return;
    // Escape cancels the grab without storing anything, so Escape itself can never be captured.
    if (e->key() == Qt::Key_Escape) {
        clearFocus();
        return;
    }
    makeShortcut(e, Pressed);
}

void GrabButton::keyReleaseEvent(QKeyEvent* e)
{
    if (!hasFocus())
        return;
    makeShortcut(e, Released);
}

// Builds a candidate from the event, or from the stored first key when there is no event. It then
// either stores the candidate, shows the error, shows the prompt, or shows the modifiers held so
// far.
void GrabButton::makeShortcut(QKeyEvent* event, KeyState state)
{
    int m;
    int k;
    if (event) {
        m = int(event->modifiers());
        k = event->key();
    } else {
        // An empty sequence gives zero here, so both the key and the modifiers come out as zero.
        const int c = _keySequence.isEmpty() ? 0 : _keySequence[0];
        m = c & 0x7e000000;
        k = c & 0x81ffffff;
    }
    if (BDebug::enabled(9))
        qDebug() << "key:" << Qt::hex << k << m << state;

    // Releasing Meta while Alt and Shift are held drops Alt as well as Meta. Meta never stays as
    // the key.
    if (k == Qt::Key_Meta) {
        if (state == Pressed) {
            m |= Qt::MetaModifier;
        } else if (state == Released) {
            if ((m & Qt::AltModifier) && (m & Qt::ShiftModifier))
                m &= ~int(Qt::AltModifier);
            m &= ~int(Qt::MetaModifier);
        }
        k = 0;
    }
    const int mas = Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;
    // With Meta, Alt and Shift all set, Meta is dropped: Meta+Alt+Shift+K counts as Alt+Shift+K.
    if ((m & mas) == mas)
        m &= ~int(Qt::MetaModifier);
    if (state == Pressed || state == Released) {
        // With state NoKey this table is skipped, so a rebuild from the stored code changes
        // nothing.
        for (const auto& row : keyModifiers()) {
            if (row.first == k) {
                if (state == Pressed)
                    m |= row.second;
                else
                    m &= ~row.second;
                k = 0;
                break;
            }
        }
    }

    const bool strongKey = isStrongKey(k);
    const bool normalKey = isNormalKey(k);
    const bool strongMods = m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (BDebug::enabled(9))
        qDebug() << "KEY:"
                 << "strongKey" << strongKey << "normalKey" << normalKey << "strongMods" << strongMods;

    // F5 alone is strong and is stored. Ctrl+P is normal with a strong modifier and is stored.
    // Shift+P lacks a strong modifier, so pressing it shows the error text.
    if (strongKey || (normalKey && strongMods)) {
        setKeySequence(BKeySequence(k | m));
        // Dropping focus runs focusOutEvent, which shows the new text and emits grabFinished.
        clearFocus();
    } else if (m == 0) {
        // With no modifiers, pressing an unusable key shows the error. A release, or a rebuild
        // with no event, shows the prompt.
        setText(state == Pressed ? _errorText : _promptText);
    } else if (normalKey && state == Pressed) {
        setText(_errorText);
    } else {
        // Holding only Ctrl and Shift lands here and shows "Ctrl+Shift+".
        setText(BKeySequence(m).toString(BKeySequence::ShownText));
    }
}

// ---------------------------------------------------------------------------

QList<GrabWidget*> GrabWidget::_globalShortcuts;

GrabWidget::GrabWidget(QWidget* parent) : QFrame(parent)
{
    init(BKeySequence(), BKeySequence(), QString());
}

GrabWidget::GrabWidget(const BKeySequence& sequence, QWidget* parent) : QFrame(parent)
{
    // The sequence is also the default, so the default button starts disabled.
    init(sequence, sequence, QString());
}

GrabWidget::GrabWidget(const BKeySequence& sequence, const BKeySequence& defaultSequence, QWidget* parent)
    : QFrame(parent)
{
    init(sequence, defaultSequence, QString());
}

GrabWidget::GrabWidget(const BKeySequence& sequence, const BKeySequence& defaultSequence,
                       const QString& toolTip, QWidget* parent)
    : QFrame(parent)
{
    init(sequence, defaultSequence, toolTip);
}

GrabWidget::~GrabWidget()
{
    // Removing the widget from the shared list keeps other fields' duplicate checks from reaching
    // a destroyed widget.
    _globalShortcuts.removeAll(this);
}

void GrabWidget::init(const BKeySequence& sequence, const BKeySequence& defaultSequence,
                      const QString& toolTip)
{
    _grabButton = new GrabButton(this);
    _defaultButton = new IButton(QStringLiteral("settings/defshortcut"), this);
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(_grabButton, 0);
    _layout->addWidget(_defaultButton, 0);
    // The widget is listed, and the signals connected, before the first setKeySequence. The
    // starting value therefore already clears any other field that holds the same combination.
    _globalShortcuts.append(this);
    connect(_grabButton, &GrabButton::grabFinished, this, &GrabWidget::grabFinished);
    connect(_grabButton, &GrabButton::keySequenceChanged, this, &GrabWidget::grabButtonKeySequenceChanged);
    connect(_defaultButton, &QAbstractButton::clicked, this, &GrabWidget::defClicked);
    _grabButton->setKeySequence(sequence);
    // This comes last, so the default button's visibility and enabled state reflect the sequence
    // set just above.
    setDefaultKeySequence(defaultSequence, toolTip);
}

BKeySequence GrabWidget::keySequence() const
{
    return _grabButton->keySequence();
}

void GrabWidget::setKeySequence(const BKeySequence& sequence)
{
    _grabButton->setKeySequence(sequence);
}

void GrabWidget::setDefaultKeySequence(const BKeySequence& sequence, const QString& toolTip)
{
    _defaultSequence = sequence;
    // The tooltip quotes _defaultSequence, so the assignment above must come first.
    setToolTipText(toolTip);
    // An empty default hides the button.
    _defaultButton->setVisible(!sequence.isEmpty());
    updateDefaultButtonEnabled();
}

void GrabWidget::setToolTipText(const QString& text)
{
    // An empty text clears the tooltip. Otherwise it reads, for example, "Reset: Ctrl+P" in
    // portable text.
    _defaultButton->setToolTip(text.isEmpty() ? QString()
                                              : text + QStringLiteral(": ") +
                                                    _defaultSequence.toString(BKeySequence::PortableText));
}

void GrabWidget::setDefaultButtonIcon(const QString& name)
{
    _defaultButton->setIcon(name);
}

void GrabWidget::updateDefaultButtonEnabled()
{
    // The button is enabled only while the current sequence differs from the default.
    _defaultButton->setEnabled(keySequence() != _defaultSequence);
}

void GrabWidget::retranslate()
{
    _grabButton->retranslate();
}

void GrabWidget::defClicked()
{
    // Going through setKeySequence also clears the default from any other field that holds it.
    // grabFinished fires even when nothing changed.
    _grabButton->setKeySequence(_defaultSequence);
    emit grabFinished();
}

void GrabWidget::grabButtonKeySequenceChanged(const BKeySequence& sequence)
{
    updateDefaultButtonEnabled();
    // Empty sequences may repeat across fields.
    if (sequence.isEmpty())
        return;
    // The loop runs over a copy of the list. Clearing another field emits that field's
    // keySequenceChanged, which re-enters here with an empty sequence and returns at once.
    for (GrabWidget* other : QList<GrabWidget*>(_globalShortcuts))
        if (other != this && other->_grabButton->keySequence() == sequence)
            other->_grabButton->setKeySequence(BKeySequence());
}
