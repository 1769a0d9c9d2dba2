// haldune: a small DICOM storage receiver that drops what it receives into the
// registrar's inbound folder.
#include "AppError.h"
#include "DicomData.h"
#include "ErrorLog.h"
#include "OwnerOnlyFiles.h"
#include "StorageReceiver.h"
#include "ToolkitLog.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {
std::atomic<bool> g_stop{false};

void onTerminate(int)
{
    g_stop = true;
}
}

int main(int argc, char *argv[])
{
    // Without it every DIMSE response waits for Nagle's algorithm.
    setenv("TCP_NODELAY", "1", 0);
    MakeNewFilesOwnerOnly();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("haldune"));
    SetErrorLogProgram(ErrorLogProgram::Haldune);

    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // Without its data dictionary the toolkit cannot read a single file.
    if (!RunLogged(QStringLiteral("haldune Main"), [] { dicom::InitialiseDicomToolkit(); }))
        return 1;
    RouteToolkitLogToErrorLog();
    ReceiverSettings settings;
    try {
        settings = LoadReceiverSettings();
        QDir().mkpath(settings.inboundFolder);
    } catch (const AppError &error) {
        LogError(error.number(), error.description(), QStringLiteral("haldune Main"));
        return 1;
    }
    return RunStorageReceiver(settings, g_stop) ? 0 : 1;
}
