#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>

// images/icons/toolbar/<id>.png below the program folder: the 48 x 48 icon of
// a navigation toolbar command, drawn at build time.
QString ToolbarIconPath(int id);

// The icon store of a toolbar: each command's icon read once, on first use,
// from its file. A file that cannot be read is logged once and the button
// shows its command number instead, so it can still be found and pressed.
class ImageManager : public QObject
{
    Q_OBJECT

public:
    explicit ImageManager(QObject *parent = nullptr);
    QIcon Icon(int id);

private:
    QHash<int, QIcon> m_icons;
};
