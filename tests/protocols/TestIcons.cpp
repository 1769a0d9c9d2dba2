/*
 * Writes a temporary program folder of flat-coloured 50 × 60 BMP icons, one per library box code
 * except those listed as missing, then makes it the program folder and unloads the library views
 * so that they reload from it. The destructor unloads the views again and clears the folder
 * setting. IsPlain checks a picture against one of these colours.
 */
#include "TestIcons.h"

#include <LibraryViewForm.h>
#include <PixelBuffer.h>

#include <DicomUtils.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QImage>

TestIconFolder::TestIconFolder(const QList<int> &missing)
{
    // ok() stays false if the temporary directory or its icon folder cannot be made.
    if (!m_dir.isValid())
        return;
    const QDir mammo(path() + QStringLiteral("images/icons/mammo"));
    if (!mammo.mkpath(QStringLiteral(".")))
        return;
    m_ok = true;
    for (const int code : LibraryViewForm::BoxCodes()) {
        if (missing.contains(code))
            continue;
        // Not the icon box's size, so every load is a real scaling.
        QImage icon(50, 60, QImage::Format_RGB32);
        icon.fill(IconColour(code));
        // Once a save fails, m_ok stays false and && skips the remaining saves.
        m_ok = m_ok && icon.save(iconPath(code), "BMP");
    }
    SetProgramFolderForTesting(path());
    UnloadLibraryViews();
}

TestIconFolder::~TestIconFolder()
{
    UnloadLibraryViews();
    SetProgramFolderForTesting(QString());
}

QString TestIconFolder::iconPath(int code) const
{
    // Codes up to ViewCode::Last are stored under 100 + code, for example code 3 as 103.bmp;
    // higher codes keep their own number.
    const int number = code <= ViewCode::Last ? 100 + code : code;
    return path() + QStringLiteral("images/icons/mammo/%1.bmp").arg(number);
}

QColor TestIconFolder::IconColour(int code)
{
    // Codes above Last are renumbered from 21 on; index 2, for example, gives (38, 226, 160).
    const int index = code <= ViewCode::Last ? code : code - ViewCode::NewViews + 21;
    return QColor(20 + 9 * index, 240 - 7 * index, 60 + (index % 3) * 50);
}

bool IsPlain(const PixelBuffer &picture, const QColor &colour)
{
    // An empty picture never counts as plain.
    if (picture.IsEmpty())
        return false;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (picture.Red(x, y) != colour.red() || picture.Green(x, y) != colour.green()
                || picture.Blue(x, y) != colour.blue() || picture.Fourth(x, y) != 0)
                return false;
    return true;
}
