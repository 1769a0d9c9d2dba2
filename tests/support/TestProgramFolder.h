#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary program folder made by installing the build tree into it, exactly
// as `cmake --install build --prefix DIR` does. The build tree is taken from the
// QARVEL_BUILD_DIR environment variable that CTest sets.
class TestProgramFolder
{
public:
    TestProgramFolder();   // installs; check ok() / error()
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // The folder with a trailing '/'.
    QString path() const { return m_dir.path() + '/'; }
    QString file(const QString &relative) const { return path() + relative; }

private:
    QTemporaryDir m_dir;
    QString m_error;
};

// The build tree (QARVEL_BUILD_DIR), empty when unknown.
QString TestBuildDir();
