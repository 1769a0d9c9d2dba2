// storescu (DCMTK) -> the installed haldune -> the installed sondrix.
#include "ProgramFixture.h"
#include "AppError.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "StorageReceiver.h"

#include <ChildProcess.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using fixtures::DicomFixtureBuilder;

// InboundFileName builds a file name from a class UID and an instance UID. It gives "<instance
// UID>.dcm", or "<instance UID>.pr" for the second class UID here. An empty result means the name
// is refused.
TEST(InboundFileName, InstanceUidNamesTheFileAndPresentationStatesGetPr)
{
    EXPECT_EQ(InboundFileName(QStringLiteral("1.2.840.10008.5.1.4.1.1.1.2"), QStringLiteral("1.2.3")),
              QStringLiteral("1.2.3.dcm"));
    EXPECT_EQ(InboundFileName(QStringLiteral("1.2.840.10008.5.1.4.1.1.11.1"), QStringLiteral("1.2.4")),
              QStringLiteral("1.2.4.pr"));
    // Each of these instance UIDs must give an empty name, so it never becomes a file name: the
    // empty one, the dot segments, the absolute path, the one with a trailing space, and "1..2"
    // with its empty component.
    for (const char *hostile : {"", "..", "../../x", "/tmp/x", "1.2.3 ", "1..2"})
        EXPECT_TRUE(InboundFileName(QStringLiteral("1.2.840.10008.5.1.4.1.1.1.2"), QString::fromLatin1(hostile)).isEmpty())
            << hostile;
}

TEST(ReceiverSettings, PortAndTitleComeFromTheIniWithTheirDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both the ini path and the default inbound folder are derived from the program folder, which
    // here is the temporary directory. The folder is set back to empty at the end, so later tests
    // see the default.
    SetProgramFolderForTesting(dir.path());
    const QString ini = dir.filePath(QStringLiteral("qarvel.ini"));

    // With no ini, port 705 is used, the AE title is empty and the inbound folder is "<program
    // folder>/temp/".
    ReceiverSettings defaults = LoadReceiverSettings();   // no qarvel.ini
    EXPECT_EQ(defaults.port, 705);
    EXPECT_TRUE(defaults.aeTitle.isEmpty());
    EXPECT_EQ(defaults.inboundFolder, dir.path() + QStringLiteral("/temp/"));

    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("QARVEL"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QStringLiteral("11112"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("Inbound"), dir.filePath(QStringLiteral("in")), ini);
    const ReceiverSettings set = LoadReceiverSettings();
    EXPECT_EQ(set.port, 11112);
    EXPECT_EQ(set.aeTitle, QStringLiteral("QARVEL"));
    // The Inbound value is read back with a trailing slash added: "in" becomes "in/".
    EXPECT_EQ(set.inboundFolder, dir.filePath(QStringLiteral("in/")));

    // A port that is empty, not a number, zero or above 65535 makes loading throw AppError instead
    // of falling back to 705.
    for (const char *bad : {"", "abc", "0", "70000"}) {
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::fromLatin1(bad), ini);
        EXPECT_THROW(LoadReceiverSettings(), AppError) << bad;
    }

    // The error log's file name follows the program that is set: Haldune writes to
    // Logs/haldune_error.log. Qarvel is set back afterwards.
    SetErrorLogProgram(ErrorLogProgram::Haldune);
    EXPECT_EQ(ErrorLogPath(), dir.path() + QStringLiteral("/Logs/haldune_error.log"));
    SetErrorLogProgram(ErrorLogProgram::Qarvel);
    SetProgramFolderForTesting(QString());
}

namespace {
class Haldune : public ProgramFixture
{
};
}

TEST_F(Haldune, StorescuSendsAStudyThatSondrixRegisters)
{
    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    ASSERT_FALSE(storescu.isEmpty()) << "DCMTK's storescu is needed";
    // Haldune reads the port and the AE title from qarvel.ini. storescu must call that same title
    // with -aec.
    const quint16 port = FreeLocalPort();
    const QString ini = root + QStringLiteral("qarvel.ini");
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("HALDUNE_T"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port), ini);

    // Four views, one more JPEG lossless compressed, and a presentation state.
    const auto images = fixtures::writePatientStudies(
        staging, DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("NET1"), QStringLiteral("NET^WORK")),
        {QDate(2024, 1, 15)});
    ASSERT_EQ(images.size(), 4u);
    // A fifth image in the same study and for the same patient, JPEG lossless compressed, with its
    // own instance UID.
    DicomFixtureBuilder compressed = DicomFixtureBuilder()
                                         .size(64, 80)
                                         .patient(QStringLiteral("NET1"), QStringLiteral("NET^WORK"))
                                         .studyUid(images[0].studyUid)
                                         .compression(fixtures::Compression::JpegLossless);
    const QString compressedPath = compressed.writeInto(staging);
    // A presentation state of the first image.
    const DicomFixtureBuilder state = PresentationStateOf(images[0].studyUid);
    const QString statePath = staging + QStringLiteral("state.dcm");
    // The state refers to the first image's instance in that image's series.
    WritePresentationState(state, images[0].seriesUid, {images[0].instanceUid}, statePath);

    ChildProcess haldune;
    // startHaldune returns only once the port accepts a connection, so storescu does not race the
    // receiver's start-up.
    ASSERT_NO_FATAL_FAILURE(startHaldune(haldune, port));
    ChildProcess sondrix;
    startSondrix(sondrix);

    QStringList arguments{QStringLiteral("-xs"), QStringLiteral("-R"), QStringLiteral("-aec"), QStringLiteral("HALDUNE_T"), QStringLiteral("-aet"), QStringLiteral("TESTSCU"),
                          QStringLiteral("127.0.0.1"), QString::number(port)};
    for (const auto &image : images)
        arguments << image.path;
    arguments << compressedPath << statePath;
    // JPEG lossless proposed in a context of its own (-xs -R), so the
    // compressed image travels as it is.
    QProcess send;
    PrepareDicomTool(send);
    send.start(storescu, arguments);
    ASSERT_TRUE(send.waitForFinished(30000));
    // A failure prints storescu's output, to show which transfer was refused.
    ASSERT_EQ(send.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(send.readAll()));

    // Five rows means the four views plus the compressed image; the presentation state adds no
    // image row. An empty inbound folder means sondrix has taken every file haldune wrote. The
    // condition is polled for up to 20 s.
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 5 && inboundFiles().isEmpty(); }, 20000))
        << "inbound: " << qPrintable(inboundFiles().join(' '));
    for (const auto &image : images)
        EXPECT_TRUE(QFile::exists(storedPath(image.studyUid, image.instanceUid)));
    EXPECT_TRUE(QFile::exists(storedPath(images[0].studyUid, compressed.instanceUidValue())));
    // A .jpg preview of the compressed image shows that the registrar decoded the JPEG lossless
    // pixels as received.
    EXPECT_TRUE(QFile::exists(storedPath(images[0].studyUid, compressed.instanceUidValue(), QStringLiteral(".jpg"))));
    // The state is stored under the UID of the image it refers to, with ".pr", and not under its
    // own instance UID.
    EXPECT_TRUE(QFile::exists(storedPath(images[0].studyUid, images[0].instanceUid, QStringLiteral(".pr"))))
        << "a received state is the state of the image it refers to";
    // One exam for the patient: all five images joined the single study.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM view_exams WHERE PatientID = 'NET1'")), 1);
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    haldune.stop(5000);
    // Haldune is asked to stop with up to 5 s to exit, and must then exit with code 0.
    EXPECT_EQ(haldune.exitCode(), 0);
}
