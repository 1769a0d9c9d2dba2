/*
 * Creates the hidden, orange, 2-pixel box that marks a step on the strip; mouse events pass
 * through it to what lies beneath.
 */
#include "StepMarker.h"

#include <QFrame>

QFrame *NewStepMarker(QWidget *strip)
{
    auto *marker = new QFrame(strip);
    marker->setObjectName(QStringLiteral("shpMarker"));
    marker->setFrameShape(QFrame::Box);
    marker->setLineWidth(2);
    QPalette colours = marker->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 128, 0));
    marker->setPalette(colours);
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->hide();
    return marker;
}
