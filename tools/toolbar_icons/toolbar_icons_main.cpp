// Draws the icons of the viewer's navigation toolbars into the folder given
// as the only argument (<command id>.png).
#include "ToolbarIconPainter.h"

#include <IconFiles.h>

int main(int argc, char *argv[])
{
    return WriteIconFiles(argc, argv, ToolbarIconFileNames(), PaintToolbarIcon);
}
