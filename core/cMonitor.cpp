/*
 * Fills a cMonitor from a QScreen, and clears every field when there is no screen.
 */
#include "cMonitor.h"

#include <QGuiApplication>
#include <QScreen>

void cMonitor::Init(QScreen *screen)
{
    m_screen = screen;
    if (!screen) {
        m_name.clear();
        m_monitor = QRect();
        m_work = QRect();
        m_isPrimary = false;
        return;
    }
    QString name = screen->name();
    // Cuts the name at its first NUL character; a name without one is kept whole.
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    m_name = name;
    m_monitor = screen->geometry();
    m_work = screen->availableGeometry();
    m_isPrimary = screen == QGuiApplication::primaryScreen();
}
