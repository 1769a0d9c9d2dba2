#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary program folder made by installing the build tree into it, exactly
// as `cmake --install build --prefix DIR` does, from the build tree the tests
// were built in.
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

// The build tree the tests were built in.
QString TestBuildDir();
