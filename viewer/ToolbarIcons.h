#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>

// The 48 x 48 icons of the navigation toolbar, one per command id, drawn
// here in yellow and grey on a transparent ground.
QIcon ToolbarIcon(int id);

// The icon store of a toolbar: each icon drawn once, on first use.
class ImageManager : public QObject
{
    Q_OBJECT

public:
    explicit ImageManager(QObject *parent = nullptr) : QObject(parent)
    {
        setObjectName(QStringLiteral("ImageManager"));
    }
    QIcon Icon(int id)
    {
        auto it = m_icons.find(id);
        if (it == m_icons.end())
            it = m_icons.insert(id, ToolbarIcon(id));
        return *it;
    }

private:
    QHash<int, QIcon> m_icons;
};
