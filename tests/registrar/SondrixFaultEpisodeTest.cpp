// The installed sondrix while its image store is full: one episode, a few
// lines, no work repeated at every cycle, and everything filed once there is
// room.
#include "ProgramFixture.h"

#include <QElapsedTimer>

#include <sys/inotify.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;
// How many of the registrar's cycles the full store is watched for, told by
// its listings of the inbound folder (one a cycle, four a second): a file
// tried again on the backoff schedule instead of once there is room (1, 3, 7
// and 15 cycles after the failure) would show in the store meanwhile.
constexpr int kListingsWatched = 16;

// What happens in a folder (inotify), however soon it passes: the names made
// in it, and how often the folder itself was opened (the registrar lists its
// inbound folder at every cycle).
class FolderEvents
{
public:
    explicit FolderEvents(const QString &folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The names made since the start, in order (one entry per creation).
    QStringList Created()
    {
        drain();
        return m_created;
    }
    // How often the folder itself was opened since the start.
    int Opened()
    {
        drain();
        return m_opened;
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (const char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                at += sizeof(inotify_event) + event->len;
                if ((event->mask & IN_CREATE) && event->len > 0)
                    m_created << QFile::decodeName(event->name);
                if ((event->mask & IN_OPEN) && event->len == 0)
                    ++m_opened;
            }
        }
    }

    int m_fd = -1;
    QStringList m_created;
    int m_opened = 0;
};

// The lines of the registrar's log.
QStringList LogLines(const QString &log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.trimmed());
    return lines;
}

class SondrixFullStore : public ProgramFixture
{
};

} // namespace

TEST_F(SondrixFullStore, AnEpisodeIsLoggedOnceWithItsEndWritesAlmostNothingAndFilesAllOnceThereIsRoom)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // A 3 MB store on a tmpfs of the registrar's own mount namespace.
    struct Case
    {
        const char *name;
        int imageWidth, imageHeight;   // 16-bit pixels
        bool imageArrives;             // else the state is what arrives
        qint64 stateBytes;             // a received state of the image, or none
        bool stateFirst;               // filed before the image arrives
        qint64 fillerBytes;            // taken in the store by something else
    };
    const Case cases[] = {
        // The image fits, the state it is given does not.
        {"a state waiting in a full store for its image", 512, 640, true, 2000000, true, 0},
        // The file itself does not fit.
        {"an image larger than the room left", 1024, 1152, true, 0, false, 1500000},
        {"a state larger than the room left", 64, 80, false, 2000000, false, 1500000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        // Each case on an empty store and database.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(database + suffix);
        ASSERT_TRUE(QFile::copy(root + QStringLiteral("database/database_default.mdb"), database));
        const DicomFixtureBuilder image = DicomFixtureBuilder().size(c.imageWidth, c.imageHeight);
        const QString studyFolder = store + image.studyUidValue();
        const QString filler = store + QStringLiteral("filler.bin");
        ChildProcess sondrix;
        startSondrixAfterMounts(
            sondrix, QStringLiteral("mount -t tmpfs -o size=3m tmpfs '%1' && mkdir '%2' && head -c %3 /dev/zero > '%4'")
                         .arg(store, studyFolder)
                         .arg(c.fillerBytes)
                         .arg(filler));
        const QString seen = QStringLiteral("/proc/%1/root").arg(sondrix.pid());
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(seen + filler); }, kRegisterMs))
            << qPrintable(sondrix.output());

        const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue())
                                              .set(0x0040, 0xA160, QString(static_cast<int>(c.stateBytes), 'x'));
        const QString stateName = state.instanceUidValue() + QStringLiteral(".pr");
        const QString keptState = seen + storedPath(image.studyUidValue(), state.instanceUidValue(), QStringLiteral(".pr"));
        if (c.stateBytes > 0) {
            WritePresentationState(state, image.seriesUidValue(), {image.instanceUidValue()}, staging + stateName);
            ASSERT_GT(QFileInfo(staging + stateName).size(), c.stateBytes);
        }
        if (c.stateFirst) {
            Deliver(staging + stateName, inbound);
            ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(keptState) && inboundFiles().isEmpty(); },
                                  kRegisterMs));
        }

        // The file meets the full store: one line begins the episode.
        FolderEvents created(seen + studyFolder);
        ASSERT_TRUE(created.ok());
        QString arriving = stateName;
        if (c.imageArrives)
            arriving = QFileInfo(drop(image)).fileName();
        else
            Deliver(staging + stateName, inbound);
        ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, QStringLiteral("stay in the inbound folder")) == 1; },
                              kRegisterMs))
            << qPrintable(LogLines(log).join('\n'));
        // Watched for a number of the registrar's cycles, told by its
        // listings of the inbound folder (which nothing else opens meanwhile).
        FolderEvents listings(inbound);
        ASSERT_TRUE(listings.ok());
        ASSERT_TRUE(WaitUntil([&] { return listings.Opened() >= kListingsWatched; }, kRegisterMs))
            << listings.Opened() << " listings";
        ASSERT_TRUE(sondrix.isRunning()) << qPrintable(sondrix.output());
        EXPECT_EQ(inboundFiles(), QStringList{arriving});
        EXPECT_EQ(imageRows(), 0);
        EXPECT_EQ(LogLines(log).size(), 1) << qPrintable(LogLines(log).join('\n'));
        // The one attempt that met the fault: the preview and the copy, each
        // through a temporary name, and the state's copy for the image.
        const QStringList madeInFault = created.Created();
        EXPECT_LE(madeInFault.size(), 5) << qPrintable(madeInFault.mid(0, 12).join(' '));

        // Room again: the image and its state are filed.
        if (c.fillerBytes > 0) {
            ASSERT_TRUE(QFile::remove(seen + filler));
        } else {
            ChildProcess grow;
            ASSERT_TRUE(grow.start(QStringLiteral("nsenter"),
                                   {QStringLiteral("-t"), QString::number(sondrix.pid()), QStringLiteral("-m"),
                                    QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,size=16m"),
                                    store}));
            ASSERT_TRUE(grow.waitForExit(10000));
            ASSERT_EQ(grow.exitCode(), 0) << qPrintable(grow.output());
        }
        const int rows = c.imageArrives ? 1 : 0;
        ASSERT_TRUE(WaitUntil([&] { return imageRows() == rows && inboundFiles().isEmpty(); }, kRegisterMs))
            << qPrintable(LogLines(log).join('\n'));
        const QString storedImage = seen + storedPath(image.studyUidValue(), image.instanceUidValue());
        EXPECT_EQ(QFileInfo::exists(storedImage), c.imageArrives);
        EXPECT_EQ(QFileInfo::exists(storedImage.chopped(4) + QStringLiteral(".jpg")), c.imageArrives);
        EXPECT_EQ(QFileInfo::exists(keptState), c.stateBytes > 0);
        EXPECT_EQ(QFileInfo::exists(storedImage.chopped(4) + QStringLiteral(".pr")), c.imageArrives && c.stateBytes > 0)
            << "a waiting state becomes the image's";
        EXPECT_EQ(StoreDisagreements(seen + store, database).join('\n').toStdString(), "");
        EXPECT_TRUE(FilesIn(failed).isEmpty());
        // Its beginning and its end, with what it held back.
        const QStringList lines = LogLines(log);
        EXPECT_EQ(lines.size(), 2) << qPrintable(lines.join('\n'));
        EXPECT_EQ(CountLogLines(log, QStringLiteral("the fault held back 1 file for ")), 1) << qPrintable(lines.join('\n'));
        EXPECT_EQ(CountLogLines(log, QStringLiteral("is back in the inbound folder")), 0) << "nothing stopped";
        sondrix.stop(5000);
    }
}
