// Draws the view icons of the library of views into the folder given as the
// only argument: 100.bmp to 120.bmp for the view codes 0 to 20, 998.bmp and
// 999.bmp.
#include "ViewIconPainter.h"

#include <DicomUtils.h>
#include <IconFiles.h>

#include <QHash>

int main(int argc, char *argv[])
{
    QList<int> codes;
    for (int code = ViewCode::First; code <= ViewCode::Last; ++code)
        codes.append(code);
    codes << ViewCode::NewViews << ViewCode::Capture;
    QStringList names;
    QHash<QString, int> codeOfName;
    for (const int code : codes) {
        names << ViewIconFileName(code);
        codeOfName.insert(names.back(), code);
    }
    return WriteIconFiles(argc, argv, names, [&](const QString &name) { return PaintViewIcon(codeOfName.value(name)); });
}
