#pragma once

#include "netreqfile.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QPen>
#include <QPointer>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVector>

class QTreeView;

// The look of one kind of queue row, set by the skin's style sheet through
// qproperty- declarations. A state frame ("ItemQueued" ... "ItemSuspended")
// is never read itself: it groups its three variants, the active one (local
// file present), "inactive" (no local file) and "disabled", so a style sheet
// can select a look by state and by variant.
class NetReqFileDelegateStyle : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QFont fileSizeFont READ fileSizeFont WRITE setFileSizeFont)
    Q_PROPERTY(QFont filePathFont READ filePathFont WRITE setFilePathFont)
    Q_PROPERTY(QColor fileSizeColor READ fileSizeColor WRITE setFileSizeColor)
    Q_PROPERTY(QColor filePathColor READ filePathColor WRITE setFilePathColor)
    Q_PROPERTY(int iconVOffset READ iconVOffset WRITE setIconVOffset)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(int fileNameVOffset READ fileNameVOffset WRITE setFileNameVOffset)
    Q_PROPERTY(QSize fileNameHOffset READ fileNameHOffset WRITE setFileNameHOffset)
    Q_PROPERTY(QSize fileSizeHOffset READ fileSizeHOffset WRITE setFileSizeHOffset)
    Q_PROPERTY(QSize filePathHOffset READ filePathHOffset WRITE setFilePathHOffset)
    Q_PROPERTY(QSize progressBarHOffset READ progressBarHOffset WRITE setProgressBarHOffset)
    Q_PROPERTY(int progressBarVOffset READ progressBarVOffset WRITE setProgressBarVOffset)
    Q_PROPERTY(int button1VOffset READ button1VOffset WRITE setButton1VOffset)
    Q_PROPERTY(int button2VOffset READ button2VOffset WRITE setButton2VOffset)
    Q_PROPERTY(bool isProgressBarVisible READ isProgressBarVisible WRITE setProgressBarVisible)
    Q_PROPERTY(int progressBarHeight READ progressBarHeight WRITE setProgressBarHeight)
    Q_PROPERTY(QString extraInfoFormat READ extraInfoFormat WRITE setExtraInfoFormat)
    Q_PROPERTY(QIcon iconOverlay READ iconOverlay WRITE setIconOverlay)
    Q_PROPERTY(QSize iconOverlaySize READ iconOverlaySize WRITE setIconOverlaySize)
    Q_PROPERTY(Qt::Alignment iconOverlayAlignment READ iconOverlayAlignment WRITE setIconOverlayAlignment)
    Q_PROPERTY(QSize iconOverlayOffset READ iconOverlayOffset WRITE setIconOverlayOffset)
    Q_PROPERTY(quint8 highlightAlpha READ highlightAlpha WRITE setHighlightAlpha)
    Q_PROPERTY(bool pointingHandCursorOnButtons READ pointingHandCursorOnButtons WRITE
                   setPointingHandCursorOnButtons)
    Q_PROPERTY(QColor separatorColor READ separatorColor WRITE setSeparatorColor)

public:
    explicit NetReqFileDelegateStyle(QWidget* parent = nullptr);

    void init(NetReqFile::State state);
    static QString stateObjectName(NetReqFile::State state);

    NetReqFileDelegateStyle* activeStyle() const;
    NetReqFileDelegateStyle* disabledStyle() const;
    NetReqFileDelegateStyle* inactiveStyle() const;
    QPen separatorPen() const;
    // The margins the style sheet gives the frame (padding and border).
    QMargins frameMargins() const;

    QFont fileSizeFont() const { return _fileSizeFont; }
    void setFileSizeFont(const QFont& f) { _fileSizeFont = f; }
    QFont filePathFont() const { return _filePathFont; }
    void setFilePathFont(const QFont& f) { _filePathFont = f; }
    QColor fileSizeColor() const { return _fileSizeColor; }
    void setFileSizeColor(const QColor& c) { _fileSizeColor = c; }
    QColor filePathColor() const { return _filePathColor; }
    void setFilePathColor(const QColor& c) { _filePathColor = c; }
    int iconVOffset() const { return _iconVOffset; }
    void setIconVOffset(int v) { _iconVOffset = v; }
    QSize iconSize() const { return _iconSize; }
    void setIconSize(const QSize& s) { _iconSize = s; }
    int fileNameVOffset() const { return _fileNameVOffset; }
    void setFileNameVOffset(int v) { _fileNameVOffset = v; }
    QSize fileNameHOffset() const { return _fileNameHOffset; }
    void setFileNameHOffset(const QSize& s) { _fileNameHOffset = s; }
    QSize fileSizeHOffset() const { return _fileSizeHOffset; }
    void setFileSizeHOffset(const QSize& s) { _fileSizeHOffset = s; }
    QSize filePathHOffset() const { return _filePathHOffset; }
    void setFilePathHOffset(const QSize& s) { _filePathHOffset = s; }
    QSize progressBarHOffset() const { return _progressBarHOffset; }
    void setProgressBarHOffset(const QSize& s) { _progressBarHOffset = s; }
    int progressBarVOffset() const { return _progressBarVOffset; }
    void setProgressBarVOffset(int v) { _progressBarVOffset = v; }
    int button1VOffset() const { return _button1VOffset; }
    void setButton1VOffset(int v) { _button1VOffset = v; }
    int button2VOffset() const { return _button2VOffset; }
    void setButton2VOffset(int v) { _button2VOffset = v; }
    bool isProgressBarVisible() const { return _progressBarVisible; }
    void setProgressBarVisible(bool v) { _progressBarVisible = v; }
    int progressBarHeight() const { return _progressBarHeight; }
    void setProgressBarHeight(int v) { _progressBarHeight = v; }
    QString extraInfoFormat() const { return _extraInfoFormat; }
    void setExtraInfoFormat(const QString& f) { _extraInfoFormat = f; }
    QIcon iconOverlay() const { return _iconOverlay; }
    void setIconOverlay(const QIcon& i) { _iconOverlay = i; }
    QSize iconOverlaySize() const { return _iconOverlaySize; }
    void setIconOverlaySize(const QSize& s) { _iconOverlaySize = s; }
    Qt::Alignment iconOverlayAlignment() const { return _iconOverlayAlignment; }
    void setIconOverlayAlignment(Qt::Alignment a) { _iconOverlayAlignment = a; }
    QSize iconOverlayOffset() const { return _iconOverlayOffset; }
    void setIconOverlayOffset(const QSize& s) { _iconOverlayOffset = s; }
    quint8 highlightAlpha() const { return _highlightAlpha; }
    void setHighlightAlpha(quint8 a) { _highlightAlpha = a; }
    bool pointingHandCursorOnButtons() const { return _pointingHandCursorOnButtons; }
    void setPointingHandCursorOnButtons(bool v) { _pointingHandCursorOnButtons = v; }
    QColor separatorColor() const { return _separatorColor; }
    void setSeparatorColor(const QColor& c) { _separatorColor = c; }

private:
    const NetReqFileDelegateStyle* stateFrame() const;

    QFont _fileSizeFont;
    QFont _filePathFont;
    QColor _fileSizeColor;
    QColor _filePathColor;
    int _iconVOffset = 0;
    QSize _iconSize = QSize(24, 24);
    int _fileNameVOffset = 0;
    QSize _fileNameHOffset = QSize(0, 0);
    QSize _fileSizeHOffset = QSize(0, 0);
    QSize _filePathHOffset = QSize(0, 0);
    QSize _progressBarHOffset = QSize(0, 0);
    int _progressBarVOffset = 0;
    int _button1VOffset = 0;
    int _button2VOffset = 0;
    bool _progressBarVisible = false;
    int _progressBarHeight = 20;
    QString _extraInfoFormat;
    QIcon _iconOverlay;
    QSize _iconOverlaySize = QSize(-1, -1);
    Qt::Alignment _iconOverlayAlignment = Qt::Alignment();
    QSize _iconOverlayOffset = QSize(0, 0);
    quint8 _highlightAlpha = 255;
    bool _pointingHandCursorOnButtons = true;
    QColor _separatorColor;

    NetReqFileDelegateStyle* _active = nullptr;
    NetReqFileDelegateStyle* _disabled = nullptr;
    NetReqFileDelegateStyle* _inactive = nullptr;
};

// The row caption templates: "${field}" tags, quoted literals and
// if/elseif/else blocks, expanded against one item in a single forward scan.
namespace Expresion {
extern const QString begin;
extern const QString end;
extern const QString equalSign;
extern const QString notEqualSign;
extern const QString sIf;
extern const QString sElseIf;
extern const QString sElse;
extern const QString sEndIf;
} // namespace Expresion

QString parseExpresion(const NetReqFileDelegateStyle* style, const QString& text, const NetReqFile& item);
QString __fieldIdValue(const QString& field, const NetReqFile& item);

// Paints the rows of a queue view from the skin's row styles and keeps the
// field rectangles of the last laid-out row, so the view can hit-test the
// pointer on every move without laying the row out again.
class NetReqFileStyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NetReqFileStyledItemDelegate(QTreeView* view);
    ~NetReqFileStyledItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What of the row must be repainted after its item changed: the fields
    // whose texts or bar moved since the row was last painted, or the whole
    // row when more than those changed (state, style, place) or the row was
    // not painted yet.
    QRegion changedRegion(const QModelIndex& index, const QRect& rect, QStyle::State state) const;

    void buildStyleItems();
    NetReqFileDelegateStyle* styleItem(const NetReqFile& item, QStyle::State state) const;
    NetReqFileDelegateStyle* stateStyle(NetReqFile::State state) const { return _stateStyles.value(state); }

    const QHash<QString, QRect>& activeFields(const QModelIndex& index, const QRect& rect,
                                              bool force = false);
    QRect fieldRect(const QModelIndex& index, const QRect& rect, const QString& field);
    // The row's caption as it shows in a row of that rectangle: shortened
    // where it does not fit; the whole caption into `whole`.
    QString shownCaption(const QModelIndex& index, const QRect& rect, QString* whole = nullptr) const;
    QString fieldAtPos(const QModelIndex& index, const QRect& rect, const QPoint& pos);
    void recountItem(const QModelIndex& index, const QRect& rect);

    QPixmap buttonPixmap(const QString& name, bool hovered, bool pressed, bool enabled) const;
    QPixmap actionButtonPixmap(NetReqFile::State state, bool active) const;
    QPixmap removeButtonPixmap(bool active) const;

    void setHoveredField(const QString& field) { _hoveredField = field; }
    void setPressedField(const QString& field) { _pressedField = field; }
    QString hoveredField() const { return _hoveredField; }
    QString pressedField() const { return _pressedField; }

    // The fields of a row, in the order hit tests try them.
    static const QStringList& fieldNames();

    // While false (logged out) "button2" shows its disabled picture and the
    // view ignores clicks on it.
    bool _actionButtonEnabled = false;

private:
    struct Layout;
    // A text laid out once for a font and a width: what is shown (elided
    // when it did not fit), its advance, and its glyphs for painting.
    struct ShapedText
    {
        QString shown;
        int width = 0;
        QStaticText glyphs;
    };
    void layoutRow(const NetReqFileDelegateStyle* style, const NetReqFile& item, const QRect& rect,
                   bool forPaint, Layout* out) const;
    // The text as laid out in `font`, elided on the right to `elideWidth`
    // (none when negative; as a caption gives way when `caption`). Rows
    // repaint many times a second while only their byte counts change:
    // their names and captions are shaped once.
    ShapedText shaped(const QString& text, const QFont& font, int elideWidth, bool caption = false) const;
    ShapedText shapedCaption(const NetReqFileDelegateStyle* style, const Layout& layout) const;
    // The bar on the row's background, from a picture made once per step.
    void drawProgressBar(QPainter* painter, const QStyleOptionViewItem& option, const QRect& bar,
                         const NetReqFile& item, const QColor& background) const;

    // A row as last painted: what a change of its byte count can change.
    struct PaintedRow
    {
        QRect rect;
        const NetReqFileDelegateStyle* style = nullptr;
        NetReqFile::State state = NetReqFile::None;
        QString sizeText, name, caption;
        int barStep = -1;
        QRect sizeRect, nameRect, barRect, captionRect;
    };
    PaintedRow paintedRow(const NetReqFileDelegateStyle* style, const NetReqFile& item, const QRect& rect,
                          const Layout& layout) const;
    int captionWidth(const NetReqFileDelegateStyle* style, const Layout& layout) const;

    mutable QHash<qint64, PaintedRow> _paintedRows;
    mutable QHash<QString, ShapedText> _shapedTexts;
    mutable QVector<QFont> _shapedFonts;

    QHash<NetReqFile::State, NetReqFileDelegateStyle*> _stateStyles;
    QPointer<QWidget> _viewport;
    QHash<QString, QRect> _fieldRects;
    qint64 _cachedFileLinkId = -1;
    NetReqFile::State _cachedState = NetReqFile::None;
    QRect _cachedRect;
    QString _hoveredField;
    QString _pressedField;
};
