/*
 * Clears the group and other permission bits from the process umask.
 */
#include "OwnerOnlyFiles.h"

#include <sys/stat.h>

void MakeNewFilesOwnerOnly()
{
    ::umask(S_IRWXG | S_IRWXO);
}
