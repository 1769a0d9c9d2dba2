#include "RegistrarTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QStringList TreeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        entries << base.relativeFilePath(it.next());
    entries.sort();
    return entries;
}

int CountLogLines(const QString &logFile, const QString &text)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (QString::fromUtf8(line).contains(text))
            ++count;
    return count;
}

QList<QVariantList> QueryRows(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    DbConnection db;
    db.SetDatabasePath(databasePath);
    db.Open();
    QList<QVariantList> rows;
    DbResult result = db.Execute(sql, params);
    const QStringList columns = result.Columns();
    while (!result.EndOfData()) {
        QVariantList row;
        for (const QString &column : columns)
            row << result.Value(column).value_or(QVariant());
        rows << row;
        result.MoveNext();
    }
    db.Close();
    return rows;
}

QVariant QueryValue(const QString &databasePath, const QString &sql, const QVariantList &params)
{
    const auto rows = QueryRows(databasePath, sql, params);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

void Deliver(const QString &file, const QString &folder)
{
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    QFile::remove(target);
    QFile::rename(file, target);
}

void Age(const QString &file, int secondsAgo)
{
    QFile f(file);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}
