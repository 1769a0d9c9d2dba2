// Decoding once into modality-transformed codes: every supported transfer
// syntax gives the stored pixels back, JPEG 2000 is refused with a reason,
// default windows, and the shared cache of decoded images.

#include "CodeBufferPool.h"
#include "DecodedImage.h"
#include "DecodedImageCache.h"
#include "DicomFixtureBuilder.h"
#include "FragmentedJpeg.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "TestImages.h"
#include "ViewerImage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using testimages::Encoding;
using testimages::Spec;
using viewer::DecodedImage;

namespace {

// Each test writes its files into its own temporary folder, which is removed with the fixture.
class DecodeTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// A 12-bit image with a spread of values (every value distinct in a row).
Spec twelveBit()
{
    // 17 by 5 gives 85 pixels. i*37 is at most 84*37=3108, which is below 3900, so the modulo
    // never wraps. The values therefore run without repeats from 100 to 3208, inside 12 bits.
    Spec spec;
    spec.columns = 17;
    spec.rows = 5;
    for (int i = 0; i < spec.columns * spec.rows; ++i)
        spec.values.push_back(100 + (i * 37) % 3900);
    return spec;
}

std::string encodingName(const ::testing::TestParamInfo<Encoding> &info)
{
    static const char *const names[] = {"Uncompressed", "ImplicitVr", "TrailingPadding", "JpegLossless",
                                        "JpegLs",       "Rle",        "DamagedJpeg2000"};
    // The names are indexed by the enum's integer value, so their order must follow the order of
    // Encoding.
    return names[int(info.param)];
}

class EncodingTest : public DecodeTest, public ::testing::WithParamInterface<Encoding>
{
};

// Each pixel's code, turned back into a value, must equal the value written. Memory may be at most
// two bytes a pixel plus 4096: for 85 pixels, 170+4096=4266 bytes.
TEST_P(EncodingTest, GivesTheStoredValuesBack)
{
    const Spec spec = twelveBit();
    testimages::Write(spec, path("image.dcm"), GetParam());
    const auto image = DecodedImage::Decode(path("image.dcm"));
    ASSERT_EQ(image->Columns(), spec.columns);
    ASSERT_EQ(image->Rows(), spec.rows);
    for (int y = 0; y < spec.rows; ++y)
        for (int x = 0; x < spec.columns; ++x)
            ASSERT_EQ(image->ValueOfCode(image->Code(x, y)), spec.values[size_t(y * spec.columns + x)]) << x << "," << y;
    EXPECT_EQ(image->MinValue(), 100);
    EXPECT_EQ(image->MaxValue(), *std::max_element(spec.values.begin(), spec.values.end()));
    EXPECT_LE(image->MemoryBytes(), size_t(spec.columns * spec.rows) * 2 + 4096);
}

// DamagedJpeg2000 is left out of this list; DamagedJpeg2000IsRefusedWithTheDecodersReason checks
// that it is refused.
INSTANTIATE_TEST_SUITE_P(Syntaxes, EncodingTest,
                         ::testing::Values(Encoding::Uncompressed, Encoding::ImplicitVr, Encoding::TrailingPadding,
                                           Encoding::JpegLossless, Encoding::JpegLs, Encoding::Rle),
                         encodingName);

TEST_F(DecodeTest, DamagedJpeg2000IsRefusedWithTheDecodersReason)
{
    testimages::Write(twelveBit(), path("j2k.dcm"), Encoding::DamagedJpeg2000);
    try {
        DecodedImage::Decode(path("j2k.dcm"));
        FAIL() << "decoded";
    } catch (const viewer::DecodeError &e) {
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("JPEG 2000 (Lossless only) pixel data cannot be decoded (JPEG 2000: ")))
            << e.reason().toStdString();
        EXPECT_TRUE(e.reason().contains(QStringLiteral("codestream"))) << e.reason().toStdString();
    }
}

TEST_F(DecodeTest, ModalityRescaleAndSignedPixels)
{
    Spec spec;
    spec.columns = 3;
    spec.rows = 2;
    spec.bitsStored = 12;
    spec.signedPixels = true;
    spec.values = {-5, 0, 10, -2048, 2047, 1};
    // Modality values are the stored value times 2, minus 100. For example -5 gives -110, -2048
    // gives -4196 and 2047 gives 3994.
    spec.rescale = true;
    spec.slope = 2.0;
    spec.intercept = -100.0;
    testimages::Write(spec, path("signed.dcm"));
    const auto image = DecodedImage::Decode(path("signed.dcm"));
    for (size_t i = 0; i < spec.values.size(); ++i)
        EXPECT_EQ(image->ValueOfCode(image->Codes()[i]), spec.values[i] * 2.0 - 100.0) << i;
    // No window in the file: the pixel range.
    EXPECT_EQ(image->DefaultWindow().width, 2047 * 2 - (-2048 * 2) + 1);
    // With no window in the file, the default window covers the range of modality values. The
    // width is 3994-(-4196)+1=8191 and the level is (-4196+3994+1)/2=-100.5.
    EXPECT_EQ(image->DefaultWindow().level, (-4196.0 + 3994.0 + 1.0) / 2.0);
}

TEST_F(DecodeTest, EightBitPixelsThroughTheToolkitsImageLayer)
{
    Spec spec;
    spec.columns = 4;
    spec.rows = 1;
    spec.bitsAllocated = 8;
    spec.bitsStored = 8;
    spec.values = {0, 17, 200, 255};
    // The same file name is rewritten for each encoding, so each decode reads only that round's
    // file.
    for (const Encoding encoding : {Encoding::Uncompressed, Encoding::ImplicitVr, Encoding::Rle}) {
        testimages::Write(spec, path("eight.dcm"), encoding);
        const auto image = DecodedImage::Decode(path("eight.dcm"));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image->ValueOfCode(image->Code(x, 0)), spec.values[size_t(x)]) << int(encoding);
    }
}

TEST_F(DecodeTest, WindowFunctionAndPhotometricFromTheFile)
{
    Spec spec = twelveBit();
    spec.window = true;
    spec.windowCentre = 2047.5;
    spec.windowWidth = 4096;
    spec.voiFunction = QStringLiteral("SIGMOID");
    spec.photometric = QStringLiteral("MONOCHROME1");
    testimages::Write(spec, path("sigmoid.dcm"));
    const auto image = DecodedImage::Decode(path("sigmoid.dcm"));
    // The window, the function and MONOCHROME1 are taken from the file as written, not derived
    // from the pixels.
    EXPECT_EQ(image->DefaultWindow().level, 2047.5);
    EXPECT_EQ(image->DefaultWindow().width, 4096);
    EXPECT_EQ(image->Attributes().voiFunction, viewer::VoiFunction::Sigmoid);
    EXPECT_TRUE(image->Attributes().monochrome1);

    // Presentation LUT Shape: INVERSE shows MONOCHROME2 dark-high, IDENTITY
    // shows MONOCHROME1 as stored.
    const std::pair<const char *, const char *> shapes[] = {
        {"MONOCHROME2", "INVERSE"}, {"MONOCHROME1", "IDENTITY"}, {"MONOCHROME1", "INVERSE"}};
    // monochrome1 is read as "show inverted": INVERSE flips the photometric value, so only
    // MONOCHROME2 with INVERSE ends up true. These cases read the dataset directly, with no
    // decode.
    const bool shownInverted[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        auto file = testimages::Make(twelveBit());
        file->getDataset()->putAndInsertString(DCM_PhotometricInterpretation, shapes[i].first);
        file->getDataset()->putAndInsertString(DCM_PresentationLUTShape, shapes[i].second);
        EXPECT_EQ(viewer::ReadDisplayAttributes(file->getDataset()).monochrome1, shownInverted[i]) << i;
    }
}

TEST_F(DecodeTest, TheCacheDecodesAFileOnceAndAgainWhenItChanges)
{
    viewer::DecodedImageCache cache;
    testimages::Write(twelveBit(), path("cached.dcm"));
    const auto first = cache.Get(path("cached.dcm"));
    // A second Get of an unchanged file hands back the same decoded object and adds no entry.
    EXPECT_EQ(cache.Get(path("cached.dcm")), first);
    EXPECT_EQ(cache.EntryCount(), 1);

    Spec other = twelveBit();
    other.columns = 5;
    other.rows = 5;
    other.values.resize(25);
    // The short sleep gives the rewritten file a newer modification time, which is what makes the
    // cache decode it again.
    QThread::msleep(20);   // a new modification time
    testimages::Write(other, path("cached.dcm"));
    const auto second = cache.Get(path("cached.dcm"));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Columns(), 5);

    // Bounded: a budget below one image keeps none but those in use.
    cache.SetBudgetBytes(0);
    // With a zero budget the cache drops its entries even though first and second are still held
    // here, so EntryCount counts cache entries, not images alive.
    EXPECT_EQ(cache.EntryCount(), 0);
    EXPECT_EQ(cache.HeldBytes(), 0);
}

TEST_F(DecodeTest, TheCacheKeepsNoFailureAndClearingDropsEvenRunningDecodes)
{
    viewer::DecodedImageCache cache;
    testimages::Write(twelveBit(), path("j2k.dcm"), Encoding::DamagedJpeg2000);
    EXPECT_THROW(cache.Get(path("j2k.dcm")), viewer::DecodeError);
    // WaitForAll lets any decode still running end before the entries are counted.
    cache.WaitForAll();
    EXPECT_EQ(cache.EntryCount(), 0) << "a failure is not kept";
    EXPECT_THROW(cache.Get(path("j2k.dcm")), viewer::DecodeError) << "and is tried again";

    // Cleared (log-off) while decoding: what the decodes make is not kept.
    Spec large;
    // Four images of 1500 by 1500 are large enough that their decodes are likely still running
    // when Clear is called.
    large.columns = 1500;
    large.rows = 1500;
    large.values.assign(size_t(large.columns) * large.rows, 700);
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << path(QStringLiteral("large%1.dcm").arg(i));
        testimages::Write(large, paths.last());
    }
    testimages::Write(twelveBit(), path("small.dcm"));
    cache.Get(path("small.dcm"));
    cache.Prefetch(paths);
    cache.Clear();
    EXPECT_EQ(cache.EntryCount(), 0);
    cache.WaitForAll();
    // The count is zero both at once and after the running decodes end, so results that arrive
    // after Clear are not stored.
    EXPECT_EQ(cache.EntryCount(), 0);
    EXPECT_EQ(cache.HeldBytes(), 0);

    // Afterwards the cache works as before.
    EXPECT_EQ(cache.Get(paths[0])->Columns(), 1500);
    EXPECT_EQ(cache.EntryCount(), 1);
    // HeldBytes equals the MemoryBytes of the one image the cache holds.
    EXPECT_EQ(cache.HeldBytes(), qint64(cache.Get(paths[0])->MemoryBytes()));
}

TEST_F(DecodeTest, PrefetchesWaitBehindWhatIsAskedForAndGiveWayToTheNextPatient)
{
    viewer::DecodedImageCache cache;
    // A prefetch limit of zero lets paths queue but start no decode, so the queue can be seen as
    // it is.
    cache.SetPrefetchLimit(0);   // the queue is held: nothing decodes ahead yet
    QStringList paths;
    for (const char *name : {"a.dcm", "b.dcm", "c.dcm", "d.dcm"}) {
        paths << path(QString::fromLatin1(name));
        testimages::Write(twelveBit(), paths.last());
    }
    QStringList decoded;
    QObject::connect(&cache, &viewer::DecodedImageCache::decoded,
                     [&](const QString &key, auto, const QString &) { decoded << key; });
    auto keyOf = [&](int i) { return viewer::DecodedImageCache::KeyOf(paths[i]); };

    cache.Prefetch(paths.mid(0, 3));
    EXPECT_EQ(cache.QueuedPrefetchCount(), 3);
    // Asked for while it waits: decoded at once, out of the queue.
    EXPECT_EQ(cache.Request(paths[1], keyOf(1)), nullptr);
    // Request on a queued path returns nullptr because the image is not ready yet. It takes the
    // path out of the queue and decodes it at once, and Get then returns the result.
    EXPECT_EQ(cache.QueuedPrefetchCount(), 2);
    ASSERT_TRUE(cache.Get(paths[1]));

    // The reader moves to another patient: what still waited is dropped.
    cache.Prefetch({paths[3]});
    // A new Prefetch replaces what still waited, so a and c are dropped. The queued d counts as an
    // entry alongside the decoded b.
    EXPECT_EQ(cache.QueuedPrefetchCount(), 1);
    EXPECT_EQ(cache.EntryCount(), 2);   // b decoded, d waiting
    cache.CancelPrefetch();
    EXPECT_EQ(cache.QueuedPrefetchCount(), 0);
    EXPECT_EQ(cache.EntryCount(), 1);

    // Within the budget: once it holds the budget, no more is decoded ahead.
    cache.Clear();
    // The budget is set to exactly one image's MemoryBytes, measured by decoding a outside the
    // cache.
    const qint64 oneImage = qint64(DecodedImage::Decode(paths[0])->MemoryBytes());
    cache.SetBudgetBytes(oneImage);
    cache.Prefetch({paths[0], paths[2], paths[3]});
    // Raising the limit to 1 starts the queue. Once a fills the budget, c and d are dropped
    // without being decoded.
    cache.SetPrefetchLimit(1);
    cache.WaitForAll();
    // The decoded signals are queued events, so they reach the lambda only when events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(cache.EntryCount(), 1);
    EXPECT_EQ(cache.HeldBytes(), oneImage);
    EXPECT_EQ(cache.QueuedPrefetchCount(), 0);
    EXPECT_TRUE(decoded.contains(keyOf(0)));
    EXPECT_FALSE(decoded.contains(keyOf(0 + 2)));
    EXPECT_FALSE(decoded.contains(keyOf(3)));
}

TEST_F(DecodeTest, AViewerImageKnowsItsSizeAndWindowBeforeItsPixels)
{
    // The program folder points at the temporary folder for this test and is reset at the end.
    SetProgramFolderForTesting(m_dir.path());
    Spec spec = twelveBit();
    spec.window = true;
    spec.windowCentre = 1000;
    spec.windowWidth = 500;
    testimages::Write(spec, path("shown.dcm"));
    const auto image = viewer::ViewerImage::Read(path("shown.dcm"));
    EXPECT_EQ(image->Columns(), spec.columns);
    EXPECT_EQ(image->Rows(), spec.rows);
    EXPECT_EQ(image->WindowLevel(), 1000);
    EXPECT_EQ(image->WindowWidth(), 500);
    EXPECT_EQ(image->Data().PatientID(), QStringLiteral("VIEWER1"));
    // Read keeps the header but not the pixel data element. The pixels are reached only through
    // the decoded image.
    EXPECT_FALSE(image->Data().Attribute(0x7FE0, 0x0010).Exists()) << "the pixels live in the cache only";
    EXPECT_TRUE(image->WaitForPixels());

    // Without a window in the file the pixel range takes over once decoded.
    testimages::Write(twelveBit(), path("range.dcm"));
    const auto ranged = viewer::ViewerImage::Read(path("range.dcm"));
    ASSERT_TRUE(ranged->WaitForPixels());
    // With no window in the file, the width comes from the decoded range: 3208-100+1=3109.
    EXPECT_EQ(ranged->WindowWidth(), ranged->Pixels()->MaxValue() - ranged->Pixels()->MinValue() + 1);

    // Damaged pixel data: the image says why it cannot be shown, and the log has it.
    testimages::Write(twelveBit(), path("j2k.dcm"), Encoding::DamagedJpeg2000);
    const auto refused = viewer::ViewerImage::Read(path("j2k.dcm"));
    // WaitForPixels reports false for a failed decode. FailureMessage puts "Cannot display: " in
    // front of the decoder's reason, and the same reason is written to the error log.
    EXPECT_FALSE(refused->WaitForPixels());
    EXPECT_TRUE(refused->FailureMessage().startsWith(
        QStringLiteral("Cannot display: JPEG 2000 (Lossless only) pixel data cannot be decoded")))
        << refused->FailureMessage().toStdString();
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("JPEG 2000 (Lossless only) pixel data cannot be decoded"));
    SetProgramFolderForTesting(QString());
}

TEST_F(DecodeTest, AMissingFileIsAnErrorOfTheRead)
{
    try {
        // A missing file fails in Read itself, as an AppError with FileNotFound, not later while
        // waiting for pixels.
        viewer::ViewerImage::Read(path("none.dcm"));
        FAIL() << "read";
    } catch (const AppError &e) {
        EXPECT_EQ(e.number(), ErrorNumber::FileNotFound);
    }
}

} // namespace

namespace {

// Large enough for its codes to be kept: 1500 x 1500 two-byte codes.
Spec largeImage(int base)
{
    // 1500*1500 gives 2,250,000 pixels, or 4,500,000 bytes of two-byte codes. Values run from base
    // to base+1999, so bases 300 and 1700 give images whose codes differ almost everywhere.
    Spec spec;
    spec.columns = 1500;
    spec.rows = 1500;
    spec.values.resize(size_t(spec.columns) * spec.rows);
    for (size_t i = 0; i < spec.values.size(); ++i)
        spec.values[i] = base + int(i % 2000);
    return spec;
}

bool sameCodes(const DecodedImage &image, const Spec &spec)
{
    // Compares every pixel's value and stops at the first mismatch; it returns true only if all
    // pixels match.
    for (int y = 0; y < spec.rows; ++y)
        for (int x = 0; x < spec.columns; ++x)
            if (image.ValueOfCode(image.Code(x, y)) != spec.values[size_t(y) * spec.columns + x])
                return false;
    return true;
}

} // namespace

TEST_F(DecodeTest, TheProgramsCacheKeepsTheBuffersOfImagesLetGoForTheNextOnesWithinItsBudget)
{
    auto &cache = viewer::DecodedImageCache::Instance();
    auto &pool = viewer::CodeBufferPool::Instance();
    // The cache and the pool are program-wide, so each test first releases memory left by other
    // tests and saves the budget to restore it later.
    cache.ReleaseMemory();
    const qint64 budget = cache.BudgetBytes();
    ASSERT_EQ(pool.KeptBytes(), 0u);
    ASSERT_EQ(pool.Limit(), 0u) << "nothing is kept after a log-off until images are asked for";

    const Spec first = largeImage(300), second = largeImage(1700);
    testimages::Write(first, path("first.dcm"));
    testimages::Write(second, path("second.dcm"));
    const quint16 *firstCodes = nullptr;
    {
        const auto image = cache.Get(path("first.dcm"));
        QCoreApplication::processEvents();   // the cache's news of it
        firstCodes = image->Codes();
        // Once the cache has taken in news of the decode, the pool may keep only what the held
        // images leave of the budget.
        EXPECT_EQ(pool.Limit(), size_t(budget - cache.HeldBytes())) << "held images and kept buffers share the budget";
        cache.Clear();
        // Clear drops the entry, but the image is still held here, so its buffer is not given back
        // until the block ends.
        EXPECT_EQ(pool.KeptBytes(), 0u) << "still shown: not let go yet";
    }
    const size_t bufferBytes = viewer::CodeBufferPool::RoundedBytes(size_t(first.columns) * first.rows * 2);
    // When the last holder goes, the buffer goes to the pool at its rounded size.
    EXPECT_EQ(pool.KeptBytes(), bufferBytes);

    // The next image of that size takes the buffer, and its own pixels are
    // in it, nothing of the last image's.
    const auto next = cache.Get(path("second.dcm"));
    QCoreApplication::processEvents();
    // The second image has the same size, so it takes that same buffer, and the pool is empty
    // again. sameCodes shows that none of the first image's values remain in it.
    EXPECT_EQ(next->Codes(), firstCodes);
    EXPECT_EQ(pool.KeptBytes(), 0u);
    EXPECT_TRUE(sameCodes(*next, second));

    // A budget that leaves no room keeps nothing; log-off gives all back.
    cache.SetBudgetBytes(cache.HeldBytes());
    // With the budget equal to what is held, nothing fits beside it. Decoding first again still
    // gives its own values.
    cache.Clear();
    const auto again = cache.Get(path("first.dcm"));
    EXPECT_TRUE(sameCodes(*again, first));
    cache.SetBudgetBytes(budget);
    // Restores the budget, then ReleaseMemory empties the pool as a log-off would.
    cache.ReleaseMemory();
    EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST_F(DecodeTest, DecodesThatEndAfterLogOffLeaveNothingInThePoolUntilTheNextSessionDecodes)
{
    auto &cache = viewer::DecodedImageCache::Instance();
    auto &pool = viewer::CodeBufferPool::Instance();
    cache.ReleaseMemory();
    ASSERT_EQ(pool.KeptBytes(), 0u);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << path(QStringLiteral("large%1.dcm").arg(i));
        testimages::Write(largeImage(100 + 500 * i), paths.last());
    }
    int told = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&cache, &viewer::DecodedImageCache::decoded, [&](auto, auto, auto) { ++told; });

    // Log-off while one image is asked for and the others are decoded
    // ahead: whether a decode ends before or after it, its pixels are let go
    // only after it (no one holds them once its news is handed on).
    cache.Prefetch(paths.mid(1));
    // Two images are prefetched and one is requested, then memory is released at once, so some
    // decodes end after the log-off.
    cache.Request(paths[0], viewer::DecodedImageCache::KeyOf(paths[0]));
    cache.ReleaseMemory();
    cache.WaitForAll();
    QCoreApplication::processEvents();
    QObject::disconnect(counting);
    ASSERT_GE(told, 2) << "the image asked for and one decoded ahead end after the log-off";
    EXPECT_EQ(pool.KeptBytes(), 0u) << "their buffers went back to the system";
    // After the log-off the pool keeps no buffer and its limit stays at zero until the next
    // decode.
    EXPECT_EQ(pool.Limit(), 0u);

    // The next session keeps buffers again, within the budget.
    {
        const auto image = cache.Get(paths[0]);
        QCoreApplication::processEvents();
        // The first Get of the new session sets the limit again to the budget minus what is held.
        EXPECT_EQ(pool.Limit(), size_t(cache.BudgetBytes() - cache.HeldBytes()));
        cache.Clear();
    }
    // After Clear and the end of the block, one rounded 1500 by 1500 buffer is kept.
    EXPECT_EQ(pool.KeptBytes(), viewer::CodeBufferPool::RoundedBytes(size_t(1500) * 1500 * 2));
    cache.ReleaseMemory();
    EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST(CodeBufferPool, KeepsBuffersUpToItsLimitAndGivesTheRestBack)
{
    auto &pool = viewer::CodeBufferPool::Instance();
    // The pool is shared across the program, so its limit is saved here and restored at the end.
    const size_t saved = pool.Limit();
    pool.SetLimit(0);
    const size_t bytes = viewer::CodeBufferPool::RoundedBytes(viewer::CodeBufferPool::kSmallestKept + 1);
    // Rounded sizes are whole multiples of 2 MiB (2<<20 bytes).
    ASSERT_EQ(bytes % (size_t(2) << 20), 0u);

    void *a = pool.Take(bytes);
    void *b = pool.Take(bytes);
    ASSERT_TRUE(a && b);
    pool.Give(a, bytes);
    EXPECT_EQ(pool.KeptCount(), 0) << "no limit: given back at once";

    pool.SetLimit(bytes);
    a = pool.Take(bytes);
    pool.Give(a, bytes);
    // With room for a single buffer, giving b pushes out a, which was kept longer.
    pool.Give(b, bytes);   // over the limit: the one kept longest goes
    EXPECT_EQ(pool.KeptCount(), 1);
    EXPECT_EQ(pool.KeptBytes(), bytes);
    EXPECT_EQ(pool.Take(bytes), b) << "the buffer kept is used again";
    EXPECT_EQ(pool.KeptCount(), 0);
    // Only a buffer of the same size is used again.
    pool.Give(b, bytes);
    // A kept buffer serves only a request of its own size. Taking twice the size gets a different
    // buffer and leaves b in the pool.
    void *other = pool.Take(bytes * 2);
    EXPECT_NE(other, b);
    EXPECT_EQ(pool.KeptCount(), 1);
    pool.SetLimit(bytes * 3);
    pool.Give(other, bytes * 2);
    // With a limit of three buffers' worth, b (bytes) and other (2*bytes) are both kept, 3*bytes
    // in all. A limit of zero then drops both.
    EXPECT_EQ(pool.KeptBytes(), bytes * 3);
    pool.SetLimit(0);
    EXPECT_EQ(pool.KeptCount(), 0);
    pool.SetLimit(saved);
}

TEST_F(DecodeTest, JpegFramesCutIntoFragmentsInsideTheirHeaderGiveTheStoredValuesBack)
{
    const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
    const QString dcmcjpls = QStandardPaths::findExecutable(QStringLiteral("dcmcjpls"));
    // The DCMTK command-line compressors must be on the PATH. Without them the test fails rather
    // than skips.
    ASSERT_FALSE(dcmcjpeg.isEmpty() || dcmcjpls.isEmpty()) << "DCMTK's dcmcjpeg and dcmcjpls are needed";
    const fixtures::DicomFixtureBuilder base = fixtures::DicomFixtureBuilder().size(90, 110);
    base.write(path("single.dcm"));
    fixtures::writeMultiFrame(base, 3, path("multi.dcm"));
    fixtures::runDcmtkCompressor(dcmcjpeg, {}, path("single.dcm"), path("jpeg.dcm"));
    const auto expected = DecodedImage::Decode(path("single.dcm"));
    std::vector<std::pair<QString, QString>> objects;   // name, path
    // Each way of cutting the JPEG header across fragments is written to its own file, named by
    // the cut's number.
    for (fixtures::HeaderCut cut : {fixtures::HeaderCut::AfterStartOfImage, fixtures::HeaderCut::InsideApp0,
                                    fixtures::HeaderCut::InsideFrameHeader, fixtures::HeaderCut::InsideHuffmanTable,
                                    fixtures::HeaderCut::EmptyFirstFragment}) {
        const QString cutPath = path(QStringLiteral("cut-%1.dcm").arg(int(cut)));
        fixtures::writeWithHeaderCut(path("jpeg.dcm"), cut, cutPath);
        objects.push_back({fixtures::headerCutName(cut), cutPath});
    }
    // The option "+fs 1" gives the multi-frame compressions a one-kilobyte fragment size, so each
    // frame spans many fragments.
    const QStringList small{QStringLiteral("+fs"), QStringLiteral("1"), QStringLiteral("-ot")};
    fixtures::runDcmtkCompressor(dcmcjpeg, small, path("multi.dcm"), path("multi-jpeg.dcm"));
    fixtures::runDcmtkCompressor(dcmcjpls, small, path("multi.dcm"), path("multi-jpls.dcm"));
    const auto expectedFirst = DecodedImage::Decode(path("multi.dcm"));
    for (const auto &[name, file] : objects) {
        SCOPED_TRACE(name.toStdString());
        // A decode error is recorded with its description instead of ending the loop, so every cut
        // is tried.
        try {
            const auto image = DecodedImage::Decode(file);
            ASSERT_EQ(image->Columns(), 90);
            ASSERT_EQ(image->Rows(), 110);
            for (int y = 0; y < 110; ++y)
                for (int x = 0; x < 90; ++x)
                    ASSERT_EQ(image->ValueOfCode(image->Code(x, y)), expected->ValueOfCode(expected->Code(x, y)));
        } catch (const AppError &error) {
            ADD_FAILURE() << qPrintable(error.description());
        }
    }
    // What the decoder still does not take (0 lines, the number given after
    // the first scan) is refused naming the file, which the viewer logs.
    fixtures::writeWithLinesAfterScan(path("jpeg.dcm"), path("lines-after-scan.dcm"));
    try {
        DecodedImage::Decode(path("lines-after-scan.dcm"));
        ADD_FAILURE() << "decoded";
    } catch (const viewer::DecodeError &error) {
        // The refusal's description must name the file it came from.
        EXPECT_TRUE(error.description().contains(path("lines-after-scan.dcm"))) << qPrintable(error.description());
    }
    // Both compressed multi-frame files must decode to the same values as the uncompressed
    // multi-frame file.
    for (const QString &file : {path("multi-jpeg.dcm"), path("multi-jpls.dcm")}) {
        const auto image = DecodedImage::Decode(file);
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 90; ++x)
                ASSERT_EQ(image->ValueOfCode(image->Code(x, y)), expectedFirst->ValueOfCode(expectedFirst->Code(x, y)))
                    << qPrintable(file);
    }
}
