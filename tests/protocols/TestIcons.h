#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A temporary program folder whose images/icons/mammo/ holds one plain-coloured
// icon per view code, so a test tells by colour which icon a cell shows
// without depending on the delivered artwork. It becomes the program folder
// and the library of views is unloaded, so the next use loads these icons.
class TestIconFolder
{
public:
    // `missing` lists codes that get no file.
    explicit TestIconFolder(const QList<int> &missing = {});
    ~TestIconFolder();

    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path() + '/'; }
    QString iconPath(int code) const;

    // The colour of the icon of `code`.
    static QColor IconColour(int code);

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Every pixel of the picture has this colour (and the fourth byte 0).
class PixelBuffer;
bool IsPlain(const PixelBuffer &picture, const QColor &colour);
