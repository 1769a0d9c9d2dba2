/*
 * The constructor installs the build tree named at compile time by QARVEL_BUILD_DIR into its own
 * temporary folder with cmake --install. The first failure is kept in m_error, so ok() holds only
 * after an install that exited normally with code 0 within 60 s. The folder goes with the object.
 */
#include "TestProgramFolder.h"

#include <QProcess>

QString TestBuildDir()
{
    return QStringLiteral(QARVEL_BUILD_DIR);
}

TestProgramFolder::TestProgramFolder()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return;
    }
    const QString build = TestBuildDir();
    if (build.isEmpty()) {
        m_error = QStringLiteral("the build tree is unknown");
        return;
    }
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), build, QStringLiteral("--prefix"), m_dir.path()});
    if (!install.waitForFinished(60000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        m_error = QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(install.readAll());
}
