// JPEG 2000 mammograms sent with DCMTK's storescu to the installed haldune,
// filed by the installed sondrix: registered with previews that show what
// the uncompressed twin of each image shows.

#include "ProgramFixture.h"

#include "IniFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>

#include <QImage>
#include <ChildProcess.h>

#include <QProcess>
#include <QStandardPaths>

#include <cmath>

using fixtures::Compression;
using fixtures::DicomFixtureBuilder;

namespace {

class Jpeg2000Receive : public ProgramFixture
{
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        storescu = QStandardPaths::findExecutable(QStringLiteral("storescu"));
        ASSERT_FALSE(storescu.isEmpty()) << "DCMTK's storescu is needed";
        port = FreeLocalPort();
        const QString ini = root + QStringLiteral("qarvel.ini");
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QStringLiteral("HALDUNE_J"), ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port), ini);
        ASSERT_TRUE(haldune.start(root + QStringLiteral("haldune"), {}, root)) << qPrintable(haldune.error());
        ASSERT_TRUE(WaitForLocalPort(port, 10000)) << "haldune does not listen: " << qPrintable(haldune.output());
        startSondrix(sondrix);
    }

    // Runs storescu with `options` on the files; its exit code and output.
    std::pair<int, QString> send(const QStringList &options, const QStringList &files)
    {
        QStringList arguments = options;
        arguments << QStringLiteral("-aec") << QStringLiteral("HALDUNE_J") << QStringLiteral("-aet")
                  << QStringLiteral("TESTSCU") << QStringLiteral("127.0.0.1") << QString::number(port) << files;
        QProcess process;
        PrepareDicomTool(process);
        process.start(storescu, arguments);
        if (!process.waitForFinished(60000))
            return {-1, QStringLiteral("storescu did not finish")};
        return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
    }

    E_TransferSyntax storedSyntax(const QString &file) const
    {
        DcmFileFormat format;
        if (format.loadFile(QFile::encodeName(file).constData()).bad())
            return EXS_Unknown;
        return format.getDataset()->getOriginalXfer();
    }

    QString storescu;
    quint16 port = 0;
    ChildProcess haldune;
    ChildProcess sondrix;
};

// Mean difference of two grey pictures of one size; a large number when the
// sizes differ or a picture is missing.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 1e9;
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < ga.height(); ++y)
        for (int x = 0; x < ga.width(); ++x)
            sum += std::abs(ga.constScanLine(y)[x] - gb.constScanLine(y)[x]);
    return sum / (ga.width() * ga.height());
}

TEST_F(Jpeg2000Receive, LosslessAndLossyMammogramsAreRegisteredWithPreviews)
{
    // Mammograms of odd sizes, unsigned and signed, each with an uncompressed
    // twin (same pixels, its own instance) sent alongside.
    struct Image
    {
        DicomFixtureBuilder builder;
        Compression compression;
        QString twinUid;
    };
    std::vector<Image> images;
    const DicomFixtureBuilder patient =
        DicomFixtureBuilder().patient(QStringLiteral("J2K1"), QStringLiteral("JAYTOO^KAY")).size(601, 781).bitsStored(14);
    int seed = 1;
    for (const Compression compression : {Compression::Jpeg2000Lossless, Compression::Jpeg2000Lossy}) {
        for (const fixtures::FixtureView &view : fixtures::kScreeningViews) {
            DicomFixtureBuilder builder = patient;
            builder.newInstance()
                .view(QLatin1String(view.laterality), QLatin1String(view.view))
                .seed(static_cast<quint32>(seed))
                .signedPixels(seed % 2 == 0);
            images.push_back({builder, compression, QString()});
            ++seed;
        }
    }
    QStringList lossless, lossy;
    for (Image &image : images) {
        DicomFixtureBuilder compressed = image.builder;
        compressed.compression(image.compression);
        (image.compression == Compression::Jpeg2000Lossless ? lossless : lossy) << compressed.writeInto(staging);
        DicomFixtureBuilder twin = image.builder;
        twin.newInstance();
        image.twinUid = twin.instanceUidValue();
        lossless << twin.writeInto(staging);
    }

    // -xv proposes JPEG 2000 lossless (and the uncompressed syntaxes for the
    // twins), -xw JPEG 2000 lossy; each file travels as it is.
    const auto [losslessCode, losslessOutput] = send({QStringLiteral("-xv")}, lossless);
    ASSERT_EQ(losslessCode, 0) << qPrintable(losslessOutput);
    const auto [lossyCode, lossyOutput] = send({QStringLiteral("-xw")}, lossy);
    ASSERT_EQ(lossyCode, 0) << qPrintable(lossyOutput);

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 16 && inboundFiles().isEmpty(); }, 60000))
        << "rows: " << imageRows() << ", inbound: " << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_EQ(CountLogLines(log, QStringLiteral("CreatePreviewImage")), 0);

    const QString study = images.front().builder.studyUidValue();
    for (const Image &image : images) {
        const QString uid = image.builder.instanceUidValue();
        SCOPED_TRACE(uid.toStdString());
        const bool isLossless = image.compression == Compression::Jpeg2000Lossless;
        EXPECT_EQ(storedSyntax(storedPath(study, uid)), isLossless ? EXS_JPEG2000LosslessOnly : EXS_JPEG2000);
        const QImage preview(storedPath(study, uid, QStringLiteral(".jpg")));
        const QImage twinPreview(storedPath(study, image.twinUid, QStringLiteral(".jpg")));
        ASSERT_FALSE(preview.isNull());
        ASSERT_FALSE(twinPreview.isNull());
        // Previews come from the codestream's low resolution levels, lossless
        // or not: close to the twin's, not equal to it.
        EXPECT_LT(meanDifference(preview, twinPreview), 2.0);
        // A picture, not a blank: the breast is brighter than the background.
        const QImage grey = preview.convertToFormat(QImage::Format_Grayscale8);
        int darkest = 255, brightest = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                darkest = std::min<int>(darkest, grey.constScanLine(y)[x]);
                brightest = std::max<int>(brightest, grey.constScanLine(y)[x]);
            }
        EXPECT_GT(brightest - darkest, 60);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM view_exams WHERE PatientID = 'J2K1'")), 1);
}

TEST_F(Jpeg2000Receive, PixelDataThatCannotBeDecodedIsNotTakenIn)
{
    // Multi-component JPEG 2000 (ISO 15444-2) has no decoder here: haldune does
    // not accept it, so the sender learns at once that it was not stored.
    const QString path = staging + QStringLiteral("part2.dcm");
    {
        std::unique_ptr<DcmFileFormat> file = DicomFixtureBuilder()
                                                  .patient(QStringLiteral("J2K2"), QStringLiteral("PART^TWO"))
                                                  .size(64, 80)
                                                  .compression(Compression::Jpeg2000Lossless)
                                                  .build();
        DcmElement *element = nullptr;
        ASSERT_TRUE(file->getDataset()->findAndGetElement(DCM_PixelData, element).good());
        auto *pixels = static_cast<DcmPixelData *>(element);
        DcmPixelSequence *sequence = nullptr;
        ASSERT_TRUE(pixels->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence).good());
        auto *copy = new DcmPixelSequence(*sequence);
        pixels->putOriginalRepresentation(EXS_JPEG2000MulticomponentLosslessOnly, nullptr, copy);
        ASSERT_TRUE(file->saveFile(QFile::encodeName(path).constData(), EXS_JPEG2000MulticomponentLosslessOnly).good());
    }
    const DicomFixtureBuilder decodable = DicomFixtureBuilder()
                                              .patient(QStringLiteral("J2K2"), QStringLiteral("PART^TWO"))
                                              .size(64, 80)
                                              .compression(Compression::Jpeg2000Lossless);
    const QString decodablePath = decodable.writeInto(staging);

    // -R proposes the file's own transfer syntax only; storescu cannot
    // convert it to another, so the store fails at the sender.
    const auto [refusedCode, refusedOutput] = send({QStringLiteral("-R")}, {path});
    EXPECT_NE(refusedCode, 0) << qPrintable(refusedOutput);
    EXPECT_TRUE(refusedOutput.contains(QLatin1String("Store Failed"))) << qPrintable(refusedOutput);
    const auto [code, output] = send({QStringLiteral("-xv")}, {decodablePath});
    ASSERT_EQ(code, 0) << qPrintable(output);

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, 20000))
        << "rows: " << imageRows() << ", inbound: " << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(QFile::exists(storedPath(decodable.studyUidValue(), decodable.instanceUidValue(), QStringLiteral(".jpg"))));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

} // namespace
