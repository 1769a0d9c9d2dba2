// storescu (DCMTK) -> the installed haldune -> the installed sondrix, with
// JPEG and JPEG-LS images whose frames lie in several fragments: each is
// filed, previewed, and shown on every frame as its uncompressed original.
#include "ProgramFixture.h"

#include "DicomData.h"
#include "DicomRender.h"
#include "FragmentedJpeg.h"
#include "PreviewImage.h"

#include <QProcess>
#include <QStandardPaths>

using fixtures::DicomFixtureBuilder;
using fixtures::HeaderCut;

namespace {

class FragmentedJpegFiling : public ProgramFixture
{
};

// One file sent to the program, together with what it is checked against after filing.
struct SentObject
{
    QString name;
    QString path;       // in the staging folder
    // Compressed copies are compared pixel by pixel against this file.
    QString original;   // the uncompressed image it was made from
    // The frame count the filed image must still have.
    int frames;
    QString instanceUid;
    // False for an object that must be filed with its row but without a preview.
    bool decodable = true;
};

// The mean difference of two grey pictures of one size, in grey levels.
double meanDifference(const QImage &a, const QImage &b)
{
    // Mismatched or null pictures give 255, the largest grey difference, so the tolerance check
    // below fails.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    // The sum is divided by the pixel count, giving the average absolute grey difference per
    // pixel.
    return sum / (double(a.width()) * a.height());
}

} // namespace

TEST_F(FragmentedJpegFiling, EachObjectIsFiledPreviewedAndShownOnEveryFrame)
{
    const QString storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
    const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
    const QString dcmcjpls = QStandardPaths::findExecutable(QStringLiteral("dcmcjpls"));
    // The DCMTK tools are located on the search path; without all three the test stops.
    ASSERT_FALSE(storescu.isEmpty() || dcmcjpeg.isEmpty() || dcmcjpls.isEmpty()) << "DCMTK's tools are needed";
    const QString work = root + QStringLiteral("made/");
    ASSERT_TRUE(QDir().mkpath(work));

    // One patient and study; each object a new instance of its own.
    DicomFixtureBuilder base = DicomFixtureBuilder()
                                   .size(200, 240)
                                   .patient(QStringLiteral("FRAG1"), QStringLiteral("FRAG^MENTS"));
    std::vector<SentObject> objects;
    auto make = [&](const QString &name, int frames, const std::function<void(const QString &, const QString &)> &how,
                    bool decodable = true) {
        // Each object gets a new instance UID but keeps the same patient and study, so all of them
        // land in one study folder.
        base.newInstance();
        const QString original = work + QStringLiteral("original-%1.dcm").arg(objects.size());
        if (frames > 1)
            fixtures::writeMultiFrame(base, frames, original);
        else
            base.write(original);
        // The staged file is named by its instance UID, which storedPath later uses to find it in
        // the store.
        const QString path = staging + base.instanceUidValue() + QStringLiteral(".dcm");
        how(original, path);
        objects.push_back({name, path, original, frames, base.instanceUidValue(), decodable});
    };
    // Compressor arguments shared by the two multi-frame objects, matching the options named in
    // their labels.
    const QStringList small{QStringLiteral("+fs"), QStringLiteral("1"), QStringLiteral("-ot")};
    make(QStringLiteral("JPEG lossless, 4 frames, dcmcjpeg +fs 1 -ot"), 4,
         [&](const QString &in, const QString &out) { fixtures::runDcmtkCompressor(dcmcjpeg, small, in, out); });
    make(QStringLiteral("JPEG-LS lossless, 4 frames, dcmcjpls +fs 1 -ot"), 4,
         [&](const QString &in, const QString &out) { fixtures::runDcmtkCompressor(dcmcjpls, small, in, out); });
    // One single-frame object for each HeaderCut: the file is compressed whole, rewritten with its
    // JPEG header cut at that point, and the whole copy is then removed.
    for (HeaderCut cut : {HeaderCut::AfterStartOfImage, HeaderCut::InsideApp0, HeaderCut::InsideFrameHeader,
                          HeaderCut::InsideHuffmanTable, HeaderCut::EmptyFirstFragment})
        make(QStringLiteral("JPEG lossless, 1 frame, ") + fixtures::headerCutName(cut), 1,
             [&](const QString &in, const QString &out) {
                 fixtures::runDcmtkCompressor(dcmcjpeg, {}, in, out + QStringLiteral(".whole"));
                 fixtures::writeWithHeaderCut(out + QStringLiteral(".whole"), cut, out);
                 QFile::remove(out + QStringLiteral(".whole"));
             });
    // Zero lines with a DNL segment after the scan; this is the only object marked not decodable.
    make(QStringLiteral("JPEG lossless, 1 frame, 0 lines and a DNL segment"), 1,
         [&](const QString &in, const QString &out) {
             fixtures::runDcmtkCompressor(dcmcjpeg, {}, in, out + QStringLiteral(".whole"));
             fixtures::writeWithLinesAfterScan(out + QStringLiteral(".whole"), out);
             QFile::remove(out + QStringLiteral(".whole"));
         },
         false);

    // The chosen port and the AE title HALDUNE_T go into qarvel.ini under DICOM before haldune
    // starts; storescu calls that title with -aec.
    const quint16 port = FreeLocalPort();
    const QString ini = root + QStringLiteral("qarvel.ini");
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("HALDUNE_T"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port), ini);
    ChildProcess haldune;
    ASSERT_NO_FATAL_FAILURE(startHaldune(haldune, port));
    ChildProcess sondrix;
    startSondrix(sondrix);

    // Each file travels as it is: JPEG lossless and JPEG-LS lossless each
    // proposed in a context of their own.
    for (const auto &[proposal, isJpegLs] : {std::pair{QStringLiteral("-xs"), false}, std::pair{QStringLiteral("-xt"), true}}) {
        QStringList arguments{proposal, QStringLiteral("-R"), QStringLiteral("-aec"), QStringLiteral("HALDUNE_T"),
                              QStringLiteral("-aet"), QStringLiteral("TESTSCU"), QStringLiteral("127.0.0.1"),
                              QString::number(port)};
        for (const SentObject &object : objects)
            if (object.name.startsWith(QStringLiteral("JPEG-LS")) == isJpegLs)
                arguments << object.path;
        QProcess send;
        PrepareDicomTool(send);
        send.start(storescu, arguments);
        ASSERT_TRUE(send.waitForFinished(60000));
        // On failure, storescu's output is shown with the exit code.
        ASSERT_EQ(send.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(send.readAll()));
    }

    // Waits up to 30 s for one image row per object and an empty inbound folder.
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == int(objects.size()) && inboundFiles().isEmpty(); }, 30000))
        << "rows " << imageRows() << ", inbound: " << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    const QString study = base.studyUidValue();
    QFile logFile(log);
    // The log is read once for every object; if it cannot be opened, the text stays empty and the
    // log checks fail.
    const QString logText = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();

    for (const SentObject &object : objects) {
        SCOPED_TRACE(object.name.toStdString());
        const QString stored = storedPath(study, object.instanceUid);
        ASSERT_TRUE(QFile::exists(stored));
        // Exactly one row per instance UID, so a duplicate filing fails here.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"), {object.instanceUid}),
                  1);
        const QString previewPath = storedPath(study, object.instanceUid, QStringLiteral(".jpg"));
        // For the undecodable object, the checks are that it has no preview and that the log names
        // its file; no rendering is tried.
        if (!object.decodable) {
            // Filed with its row, without a preview, and the log names the file.
            EXPECT_FALSE(QFile::exists(previewPath));
            EXPECT_TRUE(logText.contains(object.instanceUid + QStringLiteral(".dcm"))) << qPrintable(logText);
            continue;
        }
        const dicom::DicomImage image = dicom::ReadDicomImage(stored);
        const dicom::DicomImage original = dicom::ReadDicomImage(object.original);
        ASSERT_EQ(image.FrameCount(), object.frames);
        const QImage preview(previewPath);
        EXPECT_FALSE(preview.isNull()) << "no preview";
        // The preview is compared with RenderPreview of the original and must be within 3 grey
        // levels on average, allowing for small differences in the JPEG preview.
        EXPECT_LT(meanDifference(preview.convertToFormat(QImage::Format_Grayscale8), RenderPreview(original)), 3.0);
        const int w = image.PixelWidth(), h = image.PixelHeight();
        // Frames are counted from 1 here, up to and including the object's frame count.
        for (int frame = 1; frame <= object.frames; ++frame) {
            try {
                // Rendering at scale 1 and at scale 2 (with the region doubled to match) must give
                // exactly what the uncompressed original gives.
                EXPECT_EQ(dicom::RenderRegion(image, 0, 0, w, h, 1.0f, frame),
                          dicom::RenderRegion(original, 0, 0, w, h, 1.0f, frame))
                    << "frame " << frame;
                EXPECT_EQ(dicom::RenderRegion(image, 0, 0, w * 2, h * 2, 2.0f, frame),
                          dicom::RenderRegion(original, 0, 0, w * 2, h * 2, 2.0f, frame))
                    << "frame " << frame;
            } catch (const AppError &error) {
                // An AppError raised while rendering is recorded as a failure for that frame, and
                // the loop goes on to the next frame.
                ADD_FAILURE() << "frame " << frame << ": " << qPrintable(error.description());
            }
        }
    }
    // Haldune is stopped with a 5000 ms limit and must exit with code 0.
    haldune.stop(5000);
    EXPECT_EQ(haldune.exitCode(), 0);
}
