/*
 * Builds the update notifications and the about window. reminder and success return notifications
 * ready to show. createAboutWindow returns an unshown message box; when it gets a change log, the
 * box also holds a toggle button and a hidden scroll area with the notes. fitAboutWindow resizes
 * the box each time that toggle changes, and once more after the box's event loop starts.
 */
#include "updatenotices.h"

#include "bmessagebox.h"
#include "itools.h"
#include "shelltext.h"
#include "uupdaterchangelog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace UpdateNotices {

Version clientVersion()
{
    return Version(QStringLiteral("2.0.5"));
}

BNotification reminder(QObject* receiver, std::function<void()> updateNow)
{
    BNotification n(QStringLiteral("new-version-available"), receiver);
    // Grouped and persistent, so it stays until dismissed or until the update button, which hides
    // it when invoked, is used.
    n.group = true;
    n.persistent = true;
    n.setTitle("New updates available");
    n.setText("There are new updates ready for download.");
    BNotificationAction update(QStringLiteral("update"));
    update.button = QDialogButtonBox::Ok;
    update.text = shellTr("&Update now");
    update.setHandler(receiver, std::move(updateNow));
    update.hideOnInvoke = true;
    n.actions << update;
    return n;
}

BNotification success(QObject* sender)
{
    BNotification n(QStringLiteral("update-success"), sender);
    n.persistent = true;
    n.setTitle("Update success");
    n.setText("New updates have been installed successfully.");
    return n;
}

Version shownRelease(const Version& repositoryRelease)
{
    const Version own = clientVersion();
    // A repository release older than the client gives the client's own version; an equal or newer
    // one is shown as given.
    return repositoryRelease.compare(own) < 0 ? own : repositoryRelease;
}

QString programName(const QString& title)
{
    // The title followed by " 2": "App" becomes "App 2".
    return QStringLiteral("%1 2").arg(title);
}

QString aboutText(const QString& title, const Version& release)
{
    const Version own = clientVersion();
    QString text =
        QStringLiteral("<center>") + QStringLiteral("<div style=\"font-size:large\"><b>%2</b><br>%1</div>")
                                         .arg(own.text(), programName(title).toHtmlEscaped());
    // The release line appears only when it differs from the client's version.
    if (release.compare(own) != 0)
        text += QStringLiteral("<div style=\"margin-top:3px\">(<i>%2</i>)</div>").arg(release.text());
    return text + QStringLiteral("</center>");
}

BMessageBox* createAboutWindow(const QString& title, const Version& release,
                               const UUpdaterChangeLog* changeLog)
{
    auto* box =
        new BMessageBox(QMessageBox::Information, shellTr("About", "window title"), aboutText(title, release),
                        QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setObjectName(QStringLiteral("AboutWindow"));
    // Without a change log the box is just the text and OK.
    if (!changeLog)
        return box;

    auto* details = new QPushButton(load_icon(QStringLiteral("arrow-down")),
                                    shellTr("changelog", "show/hide changelog in about window"));
    details->setObjectName(QStringLiteral("details"));
    details->setCheckable(true);
    box->addWidget(details);
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setText(changeLog->changelogRich(release, Version(), true));
    auto* area = new QScrollArea;
    area->setWidget(label);
    area->setWidgetResizable(true);
    // Room for a few lines of notes, however narrow the box was without them.
    area->setMinimumSize(260, 140);
    // Starts hidden; the toggle button's state shows and hides it.
    area->hide();
    box->addWidget(area);
    QObject::connect(details, &QAbstractButton::toggled, area, &QWidget::setVisible);
    // Fixed to its size with the notes hidden, so the first fit starts from the closed width.
    box->setFixedSize(box->sizeHint());

    details->setProperty("win", QVariant::fromValue<QObject*>(box));
    // The box is the connection's context, so the lambda stops running once the box is gone; each
    // fit also flips the button's arrow.
    QObject::connect(details, &QAbstractButton::toggled, box,
                     [box, details] { fitAboutWindow(box, details); });
    // Once more when the box's own loop runs and its layout has settled.
    auto* first = new QTimer(box);
    first->setSingleShot(true);
    first->setInterval(0);
    first->setProperty("win", QVariant::fromValue<QObject*>(box));
    QObject::connect(first, &QTimer::timeout, box, [box] { fitAboutWindow(box, nullptr); });
    first->start();
    return box;
}

void fitAboutWindow(QWidget* window, QPushButton* button)
{
    if (!window)
        return;
    // Never narrower than what it shows: the opened change log may need more
    // width than the box had without it.
    const QSize hint = window->sizeHint();
    // Width only grows: closing the notes keeps the width they needed, while the height follows
    // the content.
    window->setFixedSize(qMax(window->width(), hint.width()), hint.height());
    if (button)
        button->setIcon(
            load_icon(button->isChecked() ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down")));
}

} // namespace UpdateNotices
