// Shows the toolkit's widgets with the default skin, for a person to look at.
//
//   vantor-toolkit-gallery [--skin NAME] [--screenshot FILE]
//
// With --screenshot it saves the window into FILE once the first frames of
// the animations have arrived, and ends. Runs from the build tree (it uses
// the signed base settings and the packed skins there) with throw-away
// settings.
#include "animatediconcontroller.h"
#include "baseapplication.h"
#include "gallerystart.h"
#include "baseproxystyle.h"
#include "blabel.h"
#include "blayout.h"
#include "bpaintertools.h"
#include "bfiltertreeview.h"
#include "blineedit.h"
#include "bmessagebox.h"
#include "bscrollinglabel.h"
#include "bspinbox.h"
#include "bwindow.h"
#include "grabwidget.h"
#include "ibutton.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QStandardItemModel>
#include <QPainter>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QLabel* heading(const QString& text)
{
    auto* l = new QLabel(text);
    // The object name ties the label to the QLabel#heading rule of the gallery window's style
    // sheet.
    l->setObjectName("heading");
    return l;
}

// Outlined captions over a busy background.
class OutlinedSample : public QWidget
{
public:
    OutlinedSample() { setMinimumSize(260, 70); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The gradient runs left to right from dark to light, so the one caption crosses both a
        // dark and a light background.
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, QColor("#1f3d2c"));
        g.setColorAt(0.5, QColor("#57b879"));
        g.setColorAt(1, QColor("#d8f0df"));
        p.fillRect(rect(), g);
        QPalette pal;
        pal.setColor(QPalette::Text, QColor("#f4fbf6"));
        pal.setColor(QPalette::Base, QColor("#1f3d2c"));
        QFont f = font();
        f.setPointSize(f.pointSize() + 2);
        f.setBold(true);
        // The palette pairs a light text colour with the gradient's dark end as its base colour;
        // the caption is centred in the widget.
        BPainterTools::drawOutlinedText("Outlined text reads on any background", f, this, pal,
                                        Qt::AlignHCenter | Qt::AlignVCenter, QPoint(), &p);
    }
};

// The drop indicators of item views as the style paints them: a frame round
// an item and a line between items.
class DropSample : public QWidget
{
public:
    DropSample() { setMinimumSize(260, 110); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QStringList rows = {"Holiday photos", "Music", "Documents", "Backups"};
        for (int i = 0; i < rows.size(); ++i) {
            // Each row is 26 pixels high, so the four rows take 104 of the 110 pixels of minimum
            // height.
            const QRect r(0, i * 26, width(), 26);
            if (i % 2)
                p.fillRect(r, QColor("#f1f8f3"));
            p.setPen(QColor("#16301f"));
            p.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignVCenter, rows.at(i));
        }
        QStyleOption frame;
        // A rectangle of full row height round the second row (y 26 to 52) makes the style draw a
        // frame.
        frame.rect = QRect(4, 26, width() - 8, 26);
        style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &frame, &p, this);
        QStyleOption line;
        // A rectangle of zero height at y 78, the boundary between the third and fourth rows,
        // makes the style draw a line instead of a frame.
        line.rect = QRect(4, 78, width() - 8, 0);
        style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &line, &p, this);
    }
};

QWidget* buttonRow()
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setSpacing(10);

    auto* add = new IButton("toolbar/add");
    add->setToolTip("toolbar/add");
    auto* hovered = new IButton("toolbar/add");
    // Marked as under the mouse by hand, so the hover look can show without a pointer over it.
    hovered->setAttribute(Qt::WA_UnderMouse, true);
    auto* play = new IButton("toolbar/play");
    play->setCheckable(true);
    play->setChecked(true);
    auto* pressed = new IButton("toolbar/pause");
    // Held down so the pressed look stays while nothing clicks it.
    pressed->setDown(true);
    auto* disabled = new IButton("toolbar/remove");
    disabled->setEnabled(false);
    auto* badge = new IButton("toolbar/add");
    badge->setOverlayIcon("toolbar/badge");
    badge->setOverlayBGeometryValue("R,T");
    auto* status = new IButton("toolbar/play");
    status->setStatusText("7");
    // Starting from the button's own status font keeps its family; only weight and pixel size
    // change.
    QFont sf = status->statusTextFont();
    sf.setBold(true);
    sf.setPixelSize(11);
    status->setStatusTextFont(sf);
    auto* captioned = new IButton("button/wide");
    captioned->setText("Upload");
    captioned->setTextAlignment(Qt::AlignVCenter | Qt::AlignRight);
    captioned->setTextOffset(QSize(-10, 0));
    captioned->setOverlayIcon("toolbar/add");
    captioned->setOverlayBGeometryValue("L+1,C");
    // A picture name the skin has no picture for, shown under the caption "missing".
    auto* missing = new IButton("no/such/picture");
    auto* spin = new IButton("spin/wait");
    auto* close = new IButton("close");
    auto* closeHover = new IButton("close");
    closeHover->setAttribute(Qt::WA_UnderMouse, true);
    auto* logo = new IButton("logo");

    // Each button is paired with the small caption shown under it; the list order is the order of
    // the cells in the row.
    const QList<QPair<QWidget*, QString>> items = {
        {add, "normal"},        {hovered, "hover"}, {play, "checked"},           {pressed, "pressed"},
        {disabled, "disabled"}, {badge, "overlay"}, {status, "status"},          {captioned, "caption"},
        {spin, "animation"},    {close, "close"},   {closeHover, "close hover"}, {logo, "logo"},
        {missing, "missing"}};
    for (const auto& it : items) {
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(3);
        v->addWidget(it.first, 0, Qt::AlignHCenter);
        auto* cap = new QLabel(it.second);
        cap->setObjectName("small");
        v->addWidget(cap, 0, Qt::AlignHCenter);
        h->addWidget(cell);
    }
    // The stretch keeps the cells packed to the left when the row is wider than they need.
    h->addStretch();
    return row;
}

QWidget* geometryArea()
{
    auto* area = new QFrame;
    area->setObjectName("geomArea");
    area->setMinimumSize(300, 120);
    auto* layout = new BLayout(area, 4);
    // Each expression is also the label's text, so every label shows the expression that placed
    // it.
    const QStringList exprs = {"L,T", "C", "R-2,C", "10:R-10,B", "R,B-28", QString(QChar(0x2197))};
    for (const QString& e : exprs) {
        auto* l = new BLabel(e, area);
        l->setObjectName("geomItem");
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l, e);
    }
    return area;
}

// A skinned window with its chrome, two ornaments and a floating badge
// that reaches out of the frame (the window grows transparent margins).
BWindow* chromeWindow()
{
    auto* w = new BWindow("GalleryWindow", "Skinned <b>window</b>");
    w->setTitlebarTextFullyVisible(true);
    auto* v = new QVBoxLayout(w->contentFrame());
    v->setContentsMargins(14, 10, 14, 14);
    auto* text = new QLabel("Frame, title bar with logo and close button, resize grip in the corner."
                            " A leaf and a ribbon ornament sit over the frame; the badge floats"
                            " half outside it.");
    text->setWordWrap(true);
    v->addWidget(text);
    v->addStretch();
    // The badge is a child of the window, not of the content frame, so it can be placed over the
    // window's frame.
    auto* badge = new IButton("toolbar/badge", w);
    badge->setObjectName("GalleryBadge");
    badge->resize(10, 10);
    // Anchored to the frame by a geometry expression; per the comment above, it reaches half
    // outside the frame.
    w->addFloater(badge, w->frame(), "R+4,30");
    // One string holds both ornaments, each name followed by its position in parentheses.
    w->setOrnaments({"leaf(100%-64,-8) ribbon(50%-30,100%-8)"});
    w->resize(380, 200);
    return w;
}

BMessageBox* messageBox()
{
    auto* box = new BMessageBox(QMessageBox::Question, "Quit VantorKiv",
                                "Two downloads are still running. Quit anyway?"
                                " They continue at the next start.",
                                QMessageBox::Yes | QMessageBox::No);
    // No is the default button, so pressing Enter does not answer yes to quitting.
    box->setDefaultButton(QMessageBox::No);
    box->setDetailedText("holiday-photos.zip  62 %\nconcert.mp3  14 %");
    // Non-modal, so showing it does not block the gallery window or the other windows, and the
    // screenshot timer can grab them all.
    box->setWindowModality(Qt::NonModal);
    return box;
}

// The shortcut field, the spin box (one valid, one flagged out of range)
// and the suffix line edit, inside a skinned window.
BWindow* smallWidgetsWindow()
{
    auto* w = new BWindow("GalleryWidgets", "Small widgets");
    auto* grid = new QGridLayout(w->contentFrame());
    grid->setContentsMargins(14, 10, 14, 14);
    grid->setHorizontalSpacing(10);
    grid->addWidget(new QLabel("Play / pause"), 0, 0);
    grid->addWidget(new GrabWidget(BKeySequence(Qt::ControlModifier | Qt::Key_P),
                                   BKeySequence(Qt::Key_MediaPlay), "Default"),
                    0, 1);
    grid->addWidget(new QLabel("Next track"), 1, 0);
    grid->addWidget(new GrabWidget(BKeySequence(Qt::AltModifier | Qt::ShiftModifier | Qt::Key_Right),
                                   BKeySequence(Qt::AltModifier | Qt::ShiftModifier | Qt::Key_Right),
                                   "Default"),
                    1, 1);
    grid->addWidget(new QLabel("Connections"), 2, 0);
    auto* ok = new BSpinBox;
    ok->setRange(1, 10);
    ok->setValue(4);
    grid->addWidget(ok, 2, 1);
    grid->addWidget(new QLabel("Speed limit (out of range)"), 3, 0);
    auto* bad = new BSpinBox;
    bad->setRange(1, 100);
    bad->setSuffix(" KB/s");
    bad->setValue(25);
    // Typed as a user would: the number stays, flagged out of range.
    QTimer::singleShot(0, bad, [bad] {
        QLineEdit* edit = bad->findChild<QLineEdit*>();
        // Selects only the number: with the text "25 KB/s" (7 characters) and the suffix " KB/s"
        // (5), the selection starts at 0 and is 2 long, covering "25".
        edit->setSelection(0, edit->text().size() - bad->suffix().size());
        // The typed 250 lies above the range's maximum of 100.
        edit->insert("250");
    });
    grid->addWidget(bad, 3, 1);
    grid->addWidget(new QLabel("File name"), 4, 0);
    auto* name = new BLineEdit;
    name->setAutoSuffixList({".txt", ".log"});
    // The text ends in a partial suffix that matches the start of ".txt" and of no other suffix in
    // the list.
    name->setText("notes.t");
    grid->addWidget(name, 4, 1);
    w->resize(420, 230);
    return w;
}

BWindow* treeWindow(QObject* owner)
{
    auto* w = new BWindow("GalleryTree", "Filter tree view");
    auto* v = new QVBoxLayout(w->contentFrame());
    v->setContentsMargins(8, 8, 8, 8);
    // The model belongs to owner in main, which outlives the tree view because main deletes the
    // windows before it returns.
    auto* model = new QStandardItemModel(owner);
    const QList<QPair<QString, QStringList>> rows = {
        {"Music", {"concert.mp3", "rehearsal.ogg", "interview.mp3"}},
        {"Photos", {"beach.jpg", "concert-crowd.png", "mountains.jpg"}},
        {"Documents", {"contract.pdf", "notes.txt"}}};
    for (const auto& r : rows) {
        auto* top = new QStandardItem(r.first);
        for (const QString& c : r.second)
            top->appendRow(new QStandardItem(c));
        model->appendRow(top);
    }
    auto* view = new BFilterTreeView;
    view->setObjectName("GalleryTreeView");
    view->setHeaderHidden(true);
    view->setModel(model);
    view->setFilterTriggerVisible(true);
    v->addWidget(view);
    w->resize(340, 260);
    // Typing shows the bar and filters the rows.
    QTimer::singleShot(100, view, [view] { view->filterEdit()->setText("concert"); });
    return w;
}

// file.png -> file-<suffix>.png
QString shotName(const QString& shot, const QString& suffix)
{
    QFileInfo fi(shot);
    // For example "/tmp/shot.png" with "window" gives "/tmp/shot-window.png"; completeBaseName
    // keeps any inner dots, so "a.b.png" gives "a.b-window.png".
    return fi.absolutePath() + "/" + fi.completeBaseName() + "-" + suffix + "." + fi.suffix();
}

} // namespace

int main(int argc, char** argv)
{
    QString skin = "green2";
    QString shot;
    QStringList rest;
    // The skin and screenshot defaults above stay unless the arguments override them.
    readGalleryArguments(argc, argv, &skin, &shot, &rest);
    GalleryApplication gallery(argv[0], skin);
    BaseApplication& app = gallery.app();
    // Registered before the button row, which holds an animated picture, is built.
    AnimatedIconController::addDefinitionFile("animicon-common.ini");

    // A plain widget on main's stack; its style sheet rules reach only it and its children.
    QWidget window;
    window.setObjectName("Gallery");
    window.setWindowTitle("Toolkit gallery - skin " + app.skin());
    window.setStyleSheet("#Gallery { background: #eef6f0; }"
                         "QLabel#heading { color: #1f3d2c; font-weight: bold; font-size: 13px; }"
                         "QLabel#small { color: #4d6b58; font-size: 10px; }"
                         "QFrame#geomArea { background: #ffffff; border: 1px solid #9cc9ab; }"
                         "BLabel#geomItem { background: #d8f0df; color: #16301f; border: 1px solid #57b879;"
                         " padding: 1px 4px; }"
                         "BScrollingLabel { background: #ffffff; border: 1px solid #9cc9ab; }");
    auto* v = new QVBoxLayout(&window);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    v->addWidget(
        heading("Image buttons (state pictures, overlay, status text, caption, animation, placeholder)"));
    v->addWidget(buttonRow());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->addWidget(heading("Scrolling label"), 0, 0);
    auto* scrolling = new BScrollingLabel(
        "Now playing: a very long title of a song that does not fit into the label and slides");
    scrolling->setMinimumSize(260, 24);
    scrolling->setScrollEndDelay(300);
    grid->addWidget(scrolling, 1, 0);
    grid->addWidget(heading("Outlined text"), 2, 0);
    grid->addWidget(new OutlinedSample, 3, 0);
    grid->addWidget(heading("Geometry expressions"), 0, 1);
    grid->addWidget(geometryArea(), 1, 1, 3, 1);
    grid->addWidget(heading("Drop indicators (frame and line)"), 4, 0);
    grid->addWidget(new DropSample, 5, 0);
    grid->addWidget(heading("Link style of labels"), 4, 1);
    auto* link = new QLabel("Your files are in <a href=\"https://example.invalid/\">your storage space</a>;"
                            " read <a href=\"https://example.invalid/help\">the help</a> too.");
    link->setWordWrap(true);
    grid->addWidget(link, 5, 1, Qt::AlignTop);
    v->addLayout(grid);

    auto* corner = new QHBoxLayout;
    corner->addStretch();
    // The grip is parented to the gallery window, so dragging it resizes that window.
    corner->addWidget(new IButtonResize("resize", &window), 0, Qt::AlignRight | Qt::AlignBottom);
    v->addLayout(corner);

    window.resize(900, 470);
    window.show();
    app.setActiveWindow(&window);
    // No button holds the keyboard focus, so "normal" shows the plain picture.
    window.setFocus();

    // The toolkit's windows, each a window of its own.
    QObject owner;
    // Each toolkit window is paired with the suffix its screenshot file gets.
    const QList<QPair<QWidget*, QString>> windows = {{chromeWindow(), "window"},
                                                     {messageBox(), "messagebox"},
                                                     {smallWidgetsWindow(), "widgets"},
                                                     {treeWindow(&owner), "treeview"}};
    int x = 40;
    for (const auto& w : windows) {
        // The windows are cascaded 60 pixels apart at y 520: x is 40, 100, 160 and 220.
        w.first->move(x, 520);
        w.first->show();
        x += 60;
    }
    // The message box opens its details as a user would.
    if (auto* box = qobject_cast<BMessageBox*>(windows.at(1).first))
        QTimer::singleShot(50, box, [box] { box->detailsButton()->click(); });

    if (!shot.isEmpty()) {
        // Long enough for the spinner, the scrolling label and the filter bar
        // to move.
        QTimer::singleShot(1500, &window, [&] {
            // The folder of the screenshot is made first, since saving into a missing folder
            // fails.
            QDir().mkpath(QFileInfo(shot).absolutePath());
            bool ok = window.grab().save(shot);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(shot));
            for (const auto& w : windows) {
                const QString file = shotName(shot, w.second);
                const bool saved = w.first->grab().save(file);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
                // ok stays false once any image fails to save, but every remaining window is still
                // tried and reported.
                ok = ok && saved;
            }
            // Ends app.exec with 0 only when all five images were saved, else with 1.
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    // The toolkit windows have no parent, so main deletes them itself, before owner and its model
    // go out of scope.
    for (const auto& w : windows)
        delete w.first;
    return rc;
}
