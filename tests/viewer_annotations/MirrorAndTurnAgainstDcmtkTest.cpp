// Mirrors and quarter turns in a saved presentation state mean what they mean
// to DCMTK: every mirror-and-turn state the reader saves is accepted by
// dcmpschk and shown by dcmp2pgm as the viewer showed it, and states DCMTK
// made (with the flip and rotation set afterwards) are shown by the viewer as
// dcmp2pgm shows them, equal within one grey level.

#include "AnnotationTestSupport.h"

#include "DcmtkTools.h"
#include "ImageStorePath.h"
#include "PresentationStateWriter.h"
#include "RecordingMessageService.h"
#include "SavedPresentationState.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace viewer;
using annotationtest::AnnotationFixture;
using dcmtktools::Pgm;
using dcmtktools::readPgm;
using dcmtktools::runTool;

namespace {

constexpr QSize kCell(500, 1000);
// Wider than high, and every pixel its own value along both axes, so that a
// transposed, mirrored or turned picture differs by many grey levels.
constexpr int kColumns = 60;
constexpr int kRows = 40;
constexpr double kCentre = 1800;
constexpr double kWidth = 3600;

quint16 valueAt(int x, int y)
{
    return quint16(100 + 40 * x + 25 * y);
}

class MirrorAndTurn : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        ASSERT_TRUE(m_profile.isValid());
        ASSERT_TRUE(m_out.isValid());
        user().SetUserDir(userDir());
        SetMessageService(std::make_unique<RecordingMessageService>());
    }
    void TearDown() override
    {
        SetMessageService(nullptr);
        AnnotationFixture::TearDown();
    }

    QString userDir() const { return m_profile.path() + QLatin1Char('/'); }
    QString out(const QString &name) const { return m_out.filePath(name); }

    fixtures::DicomFixtureBuilder patterned()
    {
        auto builder = knownImage();
        builder.newInstance().size(kColumns, kRows).window(kCentre, kWidth).pixels(valueAt);
        return builder;
    }
    QString studyFolder(const fixtures::DicomFixtureBuilder &builder) const
    {
        const QString folder = StudyFolderInStore(ImageStoreFolder(userDir()), builder.studyUidValue());
        QDir().mkpath(folder);
        return folder;
    }
    QString statePath(const fixtures::DicomFixtureBuilder &builder) const
    {
        return UserPresentationStatePath(userDir(), builder.studyUidValue(), builder.instanceUidValue());
    }
    // Shown as ShowImage shows an image of the store: its saved state merged.
    std::shared_ptr<ViewerImage> shown(const fixtures::DicomFixtureBuilder &builder)
    {
        studyFolder(builder);
        return dress(builder, kCell);
    }

    // The picture dcmp2pgm renders of `imagePath` with the state `state`.
    std::optional<Pgm> dcmtkPicture(const QString &imagePath, const QString &state, const QString &name)
    {
        const QString pgm = out(name + ".pgm");
        int code = 0;
        const QString text = runTool("dcmp2pgm", {"-p", state, imagePath, pgm}, code);
        EXPECT_EQ(code, 0) << text.toStdString();
        return readPgm(pgm);
    }

private:
    QTemporaryDir m_profile;
    QTemporaryDir m_out;
};

// The largest difference of grey between the two pictures, or a failure
// when they differ in size.
testing::AssertionResult sameWithinOneGrey(const QImage &ours, const std::optional<Pgm> &theirs)
{
    if (!theirs)
        return testing::AssertionFailure() << "dcmp2pgm made no picture";
    if (ours.width() != theirs->columns || ours.height() != theirs->rows)
        return testing::AssertionFailure() << "ours is " << ours.width() << " x " << ours.height() << ", DCMTK's "
                                           << theirs->columns << " x " << theirs->rows;
    int largest = 0, atX = 0, atY = 0;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const int difference = std::abs(qRed(ours.pixel(x, y)) - theirs->grey(x, y));
            if (difference > largest) {
                largest = difference;
                atX = x;
                atY = y;
            }
        }
    }
    if (largest > 1)
        return testing::AssertionFailure() << "grey differs by " << largest << " at (" << atX << ", " << atY
                                           << "): ours " << qRed(ours.pixel(atX, atY)) << ", DCMTK's "
                                           << theirs->grey(atX, atY);
    return testing::AssertionSuccess();
}

} // namespace

TEST_F(MirrorAndTurn, EveryStateTheReaderSavesIsShownByDcmtkAsTheViewerShowedIt)
{
    for (int flip = 0; flip < 4; ++flip) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            SCOPED_TRACE(testing::Message() << "flip " << flip << " rotation " << rotation);
            auto builder = patterned();
            const QString imagePath = builder.writeInto(studyFolder(builder));
            auto image = shown(builder);
            image->SetFlipState(flip);
            image->SetRotateState(rotation);
            image->SetWindow(kCentre, kWidth);
            const QImage ours = image->RenderScaled(1.0);
            ASSERT_TRUE(SavePresentationState(*image, userDir()));

            int code = 0;
            const QString check = runTool("dcmpschk", {statePath(builder)}, code);
            EXPECT_EQ(code, 0) << check.toStdString();
            EXPECT_FALSE(check.contains("Error", Qt::CaseInsensitive)) << check.toStdString();

            const auto theirs =
                dcmtkPicture(imagePath, statePath(builder), QStringLiteral("ours-%1-%2").arg(flip).arg(rotation));
            EXPECT_TRUE(sameWithinOneGrey(ours, theirs));
            // And read back by the viewer, the same picture again.
            EXPECT_TRUE(sameWithinOneGrey(shown(builder)->RenderScaled(1.0), theirs));
        }
    }
}

TEST_F(MirrorAndTurn, StatesMadeByDcmtkAreShownAsDcmtkShowsThem)
{
    for (const bool mirrored : {false, true}) {
        for (const int degrees : {0, 90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << "flip " << mirrored << " rotation " << degrees);
            auto builder = patterned();
            const QString imagePath = builder.writeInto(studyFolder(builder));
            const QString state = out(QStringLiteral("dcmtk-%1-%2.pr").arg(int(mirrored)).arg(degrees));
            int code = 0;
            QString text = runTool("dcmpsmk", {"+Vw", imagePath, state}, code);
            ASSERT_EQ(code, 0) << text.toStdString();
            text = runTool("dcmodify", {"-nb", "-i", QStringLiteral("(0070,0041)=%1").arg(mirrored ? "Y" : "N"), "-i",
                                        QStringLiteral("(0070,0042)=%1").arg(degrees), state},
                           code);
            ASSERT_EQ(code, 0) << text.toStdString();
            const auto theirs =
                dcmtkPicture(imagePath, state, QStringLiteral("dcmtk-%1-%2").arg(int(mirrored)).arg(degrees));

            // The registrar files a received state under the image's name.
            ASSERT_TRUE(QFile::copy(state, statePath(builder)));
            EXPECT_TRUE(sameWithinOneGrey(shown(builder)->RenderScaled(1.0), theirs));
        }
    }
}

TEST(SpatialTransformOfOurs, TurnsFirstThenMirrors)
{
    // Ours mirrors in the image's axes and then turns counter-clockwise.
    EXPECT_EQ(SpatialTransformOf(0, 0), (SpatialTransform{false, 0}));
    EXPECT_EQ(SpatialTransformOf(0, 1), (SpatialTransform{false, 270}));
    EXPECT_EQ(SpatialTransformOf(1, 0), (SpatialTransform{true, 0}));
    EXPECT_EQ(SpatialTransformOf(1, 1), (SpatialTransform{true, 90}));
    EXPECT_EQ(SpatialTransformOf(1, 3), (SpatialTransform{true, 270}));
    EXPECT_EQ(SpatialTransformOf(2, 0), (SpatialTransform{true, 180}));
    EXPECT_EQ(SpatialTransformOf(2, 1), (SpatialTransform{true, 270}));
    EXPECT_EQ(SpatialTransformOf(3, 1), (SpatialTransform{false, 90}));
    int flip = -1, rotation = -1;
    MirrorAndRotationOf(SpatialTransform{true, 90}, flip, rotation);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(rotation, 1);
    MirrorAndRotationOf(SpatialTransform{false, 90}, flip, rotation);
    EXPECT_EQ(flip, 0);
    EXPECT_EQ(rotation, 3);
}
