// Draws the icons of the viewer's middle-button popup into the folder given
// as the only argument (contrast.bmp, mag-glass.bmp, roaming.bmp).
#include "PopupIconPainter.h"

#include <IconFiles.h>

int main(int argc, char *argv[])
{
    return WriteIconFiles(argc, argv, PopupIconFileNames(), PaintPopupIcon);
}
