/*
 * Provides the navigation toolbar icons: ToolbarIconPath names each icon file under the program
 * folder, and ImageManager loads it the first time an id is asked for and keeps it in a hash. When
 * a file cannot be loaded, the failure is logged and a drawn placeholder showing the id is cached
 * in its place.
 */
#include "ToolbarIcons.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kIconSize = 48;

// A plain stand-in for a missing icon: the command number in a grey frame.
QIcon numberedIcon(int id)
{
    // A transparent 48-pixel square with a grey frame inset 3 pixels and the id in bold 16-pixel
    // text, centred.
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(210, 210, 210), 2));
    painter.drawRect(QRectF(3, 3, kIconSize - 6, kIconSize - 6));
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(id));
    painter.end();
    return QIcon(picture);
}

} // namespace

QString ToolbarIconPath(int id)
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("images/icons/toolbar/%1.png").arg(id));
}

ImageManager::ImageManager(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ImageManager"));
}

QIcon ImageManager::Icon(int id)
{
    // A cached id returns without touching the file again, so each manager logs a missing file
    // once.
    auto it = m_icons.find(id);
    if (it != m_icons.end())
        return *it;
    const QString path = ToolbarIconPath(id);
    QPixmap picture;
    QIcon icon;
    if (picture.load(path)) {
        icon = QIcon(picture);
    } else {
        LogError(ErrorNumber::FileNotFound,
                 QStringLiteral("Cannot read the toolbar icon %1; the button shows its command number").arg(path),
                 QStringLiteral("ToolbarForm Form_Load"));
        icon = numberedIcon(id);
    }
    // The placeholder is cached too, so a failed load is not retried; insert returns the stored
    // icon.
    return *m_icons.insert(id, icon);
}
