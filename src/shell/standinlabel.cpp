/*
 * Adds a centred, word-wrapped label to the frame, using the frame's vertical box layout or making
 * a new one otherwise.
 */
#include "standinlabel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

void addStandInLabel(QWidget* contentFrame, const QString& text)
{
    auto* layout = qobject_cast<QVBoxLayout*>(contentFrame->layout());
    if (!layout)
        layout = new QVBoxLayout(contentFrame);
    auto* label = new QLabel(text, contentFrame);
    label->setObjectName(QStringLiteral("standInLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}
