// haldune and sondrix together: several senders at once, every acknowledged
// image registered with its pixels unchanged; a hostile file crashes neither.
#include "ReceiverFixture.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <memory>
#include <vector>

namespace {

// Adds a copy of the default database and a running sondrix process to the receiver fixture, so
// tests can count registered images and compare stored pixels with the files that were sent.
class HalduneWithSondrix : public ReceiverFixture
{
protected:
    void SetUp() override
    {
        ReceiverFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this check stops
        // the copy and the sondrix start from running on a fixture that is only half set up.
        if (HasFatalFailure())
            return;
        database = profile + QStringLiteral("qarveldat.mdb");
        // The database is copied into the profile before sondrix starts, so it is already there
        // when sondrix runs.
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"), database));
        ASSERT_TRUE(sondrix.start(root + QStringLiteral("sondrix"), {}, root)) << qPrintable(sondrix.error());
    }

    // Counts the rows of tblImages through a new read-only SQLite connection under a unique UUID
    // name, so repeated polls never share a connection; returns -1 when the open or the query
    // fails.
    int imageRows() const
    {
        const QString name = QUuid::createUuid().toString();
        // -1 matches no expected count, so a WaitUntil poll simply tries again.
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database);
            // The busy timeout makes the read wait up to 5000 ms for a writer's lock instead of
            // failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM tblImages"), db);
                if (query.next())
                    rows = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    // Returns the raw PixelData bytes, or an empty array when the file does not load or has no
    // pixel data; an empty original then fails the caller's ASSERT.
    static QByteArray pixels(const QString &path)
    {
        DcmFileFormat file;
        if (file.loadFile(QFile::encodeName(path).constData()).bad())
            return {};
        const Uint8 *data = nullptr;
        unsigned long count = 0;
        if (file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).bad() || !data)
            return {};
        return QByteArray(reinterpret_cast<const char *>(data), int(count));
    }

    ChildProcess sondrix;
    QString database;
};

} // namespace

// Four storescu processes each send 20 images of their own patient and study; every acknowledged
// image must be registered and stored with unchanged pixels.
TEST_F(HalduneWithSondrix, FourSendersAtOnceLoseNoAcknowledgedImage)
{
    startHaldune();
    constexpr int kSenders = 4;
    constexpr int kImages = 20;
    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    ASSERT_FALSE(storescu.isEmpty());

    struct Sent
    {
        QString path, study, instance;
    };
    std::vector<Sent> images;
    std::vector<std::unique_ptr<QProcess>> senders;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    for (int s = 0; s < kSenders; ++s) {
        QStringList arguments{QStringLiteral("-aec"), QStringLiteral("QARVEL"), QStringLiteral("-aet"),
                              QStringLiteral("SENDER%1").arg(s), QStringLiteral("127.0.0.1"), QString::number(port)};
        fixtures::DicomFixtureBuilder study;
        study.size(96, 120).patient(QStringLiteral("LOAD%1").arg(s), QStringLiteral("LOAD^%1").arg(s));
        for (int i = 0; i < kImages; ++i) {
            // Each image copies the study builder, so it keeps the patient and study, and gets a
            // fresh instance; seed s*100+i+1 is unique because i stays below 100, e.g. sender 1,
            // image 3 gives 104.
            fixtures::DicomFixtureBuilder image = study;
            image.newInstance().seed(quint32(s * 100 + i + 1));
            const QString path = image.writeInto(staging);
            images.push_back({path, image.studyUidValue(), image.instanceUidValue()});
            arguments << path;
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProcessEnvironment(environment);
        // All four are started before any of them is awaited, so their associations overlap.
        process->start(storescu, arguments);
        senders.push_back(std::move(process));
    }
    for (auto &process : senders) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << qPrintable(QString::fromLocal8Bit(process->readAll()));
    }

    // Both conditions must hold: 80 rows registered and inbound empty, so no file is still waiting
    // to be handled.
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == kSenders * kImages && inboundFiles().isEmpty(); }, 60000))
        << imageRows() << " rows; inbound: " << qPrintable(inboundFiles().join(' '));
    for (const Sent &image : images) {
        // Stored copies are looked up as store/<study UID>/<instance UID>.dcm.
        const QString stored = store + image.study + QLatin1Char('/') + image.instance + QStringLiteral(".dcm");
        const QByteArray original = pixels(image.path);
        ASSERT_FALSE(original.isEmpty());
        EXPECT_EQ(pixels(stored), original) << qPrintable(stored);
    }
    EXPECT_TRUE(QDir(inbound + QStringLiteral("failed")).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(logSays(QStringLiteral("Refused")));
}

TEST_F(HalduneWithSondrix, NestedFileDroppedInboundIsSetAsideAndSondrixGoesOn)
{
    raw::Instance deep = newInstance();
    deep.extra = raw::nestedSequences(15000);
    const QString name = deep.sopInstance + QStringLiteral(".dcm");
    QFile file(staging + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(raw::file(deep, raw::dataSet(deep)));
    file.close();
    // Old enough that the registrar judges it at once.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    file.close();
    // Written in staging and only then renamed into inbound, so it arrives there complete.
    ASSERT_TRUE(QFile::rename(staging + name, inbound + name));

    const QString failed = inbound + QStringLiteral("failed/") + name;
    // On timeout the message shows sondrix's output.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(failed); }, 20000)) << qPrintable(sondrix.output());
    EXPECT_TRUE(sondrix.isRunning());
    QFile sondrixLog(root + QStringLiteral("Logs/sondrix_error.log"));
    ASSERT_TRUE(sondrixLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(sondrixLog.readAll()).contains(QStringLiteral("sequences nested deeper than 64 levels")));

    // An honest image after it is registered as usual.
    startHaldune();
    sendWithStorescu(1);
    EXPECT_TRUE(WaitUntil([&] { return imageRows() == 1; }, 20000));
}
