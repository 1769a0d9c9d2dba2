// An image whose uncompressed pixel data are shorter than the image needs,
// dropped inbound by anyone but the receiver (which refuses it): filed
// without a preview, with one line naming the file and the byte counts.
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"
#include "RegistrationCycle.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

namespace {

class ShortPixelData : public SondrixFolderTest
{
};

} // namespace

TEST_F(ShortPixelData, AnImageShortOfItsPixelsIsFiledWithoutAPreviewAndOneLineWithTheByteCounts)
{
    const SondrixConfig config = MakeSondrixProfile(m_dir.path());
    const QString staging = m_dir.filePath(QStringLiteral("staging/"));
    ASSERT_TRUE(QDir().mkpath(staging));
    // 256 x 320 pixels of 16 bits need 163840 bytes.
    struct Case
    {
        const char *what;
        int bytes;
        bool preview;
    };
    // 256 × 320 pixels × 2 bytes = 163840. Each case below that needs no preview: one pixel short
    // is 163838, two bytes under. A whole or longer pixel data gets a preview.
    const Case cases[] = {
        {"short, as found", 82366, false},
        {"one pixel short", 163838, false},
        {"whole", 163840, true},
        {"longer", 163940, true},
    };
    std::vector<DicomFixtureBuilder> images;
    for (const Case &c : cases) {
        DicomFixtureBuilder image = DicomFixtureBuilder().size(256, 320).pixelDataBytes(c.bytes);
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        image.write(staging + name);
        // Each file is written in staging first and then delivered, so the inbound folder only
        // ever sees whole files.
        Deliver(staging + name, config.inboundPath);
        images.push_back(image);
    }
    CycleOptions options;
    // With steadyMs at 0, a file counts as settled at the next call, without waiting.
    options.steadyMs = 0;
    RegistrationCycle cycle(config, options);
    // Each poll runs one cycle, until every file has left the inbound folder or 20 s have passed.
    ASSERT_TRUE(WaitUntil([&] {
        cycle.Timer1_Timer();
        return FilesIn(config.inboundPath).isEmpty();
    }, 20000));

    const QString log = ErrorLogPath();
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QString study = config.imageStorePath + images[i].studyUidValue() + QLatin1Char('/');
        const QString uid = images[i].instanceUidValue();
        EXPECT_TRUE(QFile::exists(study + uid + QStringLiteral(".dcm"))) << "filed";
        EXPECT_EQ(QueryValue(config.databasePath, QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"),
                             {uid})
                      .toInt(),
                  1)
            << "its row";
        EXPECT_EQ(QFile::exists(study + uid + QStringLiteral(".jpg")), cases[i].preview);
        const QString line = QStringLiteral("its pixel data hold %1 bytes where the image needs 163840").arg(cases[i].bytes);
        // Only a short image logs the byte count line, and exactly once. That same line holds its
        // instance UID.
        EXPECT_EQ(CountLogLines(log, line), cases[i].preview ? 0 : 1);
        EXPECT_EQ(CountLogLines(log, uid), cases[i].preview ? 0 : 1) << "the line names the file";
    }
    // The geometry line appears once for each of the two short cases.
    EXPECT_EQ(CountLogLines(log, QStringLiteral("256 x 320 pixels (Columns x Rows) of 1 value of 16 bits allocated, 1 frame")), 2);
}
