#include "folderwindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

int FolderWindow::folderDialog(int folderId, QWidget* parent, const QString& title, const QString& description)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("folderWindow"));
    dialog.setWindowTitle(title.isEmpty() ? QCoreApplication::translate("FolderWindow", "Select folder") : title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(description, &dialog);
    text->setObjectName(QStringLiteral("description"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setVisible(!description.isEmpty());
    layout->addWidget(text);
    auto* edit = new QLineEdit(QString::number(folderId), &dialog);
    edit->setObjectName(QStringLiteral("folderId"));
    edit->setValidator(new QIntValidator(-1, INT_MAX, edit));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    bool ok = false;
    const int id = edit->text().toInt(&ok);
    return ok ? id : -1;
}
