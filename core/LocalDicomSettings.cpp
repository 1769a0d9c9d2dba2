#include "LocalDicomSettings.h"

#include "AppState.h"
#include "SiblingPrograms.h"
#include "SiblingWatch.h"

bool ApplyLocalDicomSettings(const QString &aet, qint32 port)
{
    const QString oldAet = gLocalAET;
    const qint32 oldPort = gLocalPort;
    const bool changed = aet != oldAet || port != oldPort;
    gLocalAET = aet;
    gLocalPort = port;
    if (!SaveDicomSettings()) {
        // What is in use stays what the file says.
        gLocalAET = oldAet;
        gLocalPort = oldPort;
        return false;
    }
    if (changed)
        RestartImageReceiver();
    return true;
}

void RestartImageReceiver()
{
    const bool watched = IsSiblingWatched(ReceiverProgram);
    StopReceiverService();
    LaunchImageReceiver();
    if (watched)
        WatchSibling(ReceiverProgram);
}
