// Pixel data must be what the negotiated transfer syntax says: an object of
// every syntax the receiver takes is stored (and decodes), one whose pixel
// data cannot be of its syntax gets a failure status and leaves nothing.
#include "DicomData.h"
#include "FragmentedJpeg.h"
#include "Jpeg2000Encoder.h"
#include "ReceiverFixture.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int kFailureCannotUnderstand = 0xC000;

using fixtures::Compression;

class HalduneSyntaxes : public ReceiverFixture
{
protected:
    struct Object
    {
        QString instance;
        QByteArray dataSet;   // as the syntax encodes it on the wire
    };

    // A valid mammogram in `syntax`, encoded by the toolkit.
    Object valid(E_TransferSyntax syntax)
    {
        fixtures::DicomFixtureBuilder builder;
        builder.size(64, 80);
        switch (syntax) {
        case EXS_JPEGProcess1: builder.bitsAllocated(8); break;
        case EXS_JPEGProcess14SV1: builder.compression(Compression::JpegLossless); break;
        case EXS_JPEGLSLossless: builder.compression(Compression::JpegLs); break;
        case EXS_RLELossless: builder.compression(Compression::Rle); break;
        case EXS_JPEG2000LosslessOnly: builder.compression(Compression::Jpeg2000Lossless); break;
        case EXS_JPEG2000: builder.compression(Compression::Jpeg2000Lossy); break;
        default: break;
        }
        std::unique_ptr<DcmFileFormat> file = builder.build();
        DcmDataset *data = file->getDataset();
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        const DJ_RPLossy lossy(90);
        const DJ_RPLossless lossless(6, 0);
        const DJLSRepresentationParameter nearLossless(2, OFTrue);
        const DcmRepresentationParameter *parameters = nullptr;
        if (syntax == EXS_JPEGProcess1 || syntax == EXS_JPEGProcess2_4)
            parameters = &lossy;
        else if (syntax == EXS_JPEGProcess14)
            parameters = &lossless;
        else if (syntax == EXS_JPEGLSLossy)
            parameters = &nearLossless;
        if (DcmXfer(syntax).isEncapsulated()) {
            EXPECT_TRUE(data->chooseRepresentation(syntax, parameters).good()) << DcmXfer(syntax).getXferName();
            data->removeAllButCurrentRepresentations();
        }
        // Lossy compression gives the image a UID of its own.
        OFString instance;
        data->findAndGetOFString(DCM_SOPInstanceUID, instance);
        const QString path = staging + QString::fromLatin1(instance.c_str()) + QStringLiteral(".dcm");
        EXPECT_TRUE(file->saveFile(QFile::encodeName(path).constData(), syntax).good()) << DcmXfer(syntax).getXferName();
        QByteArray bytes = dataSetOf(path);
        if (bytes.size() % 2)
            bytes.append('\0');   // a deflated stream is padded to even length on the wire
        return {QString::fromLatin1(instance.c_str()), bytes};
    }

    // The bytes after the preamble and the file meta information.
    static QByteArray dataSetOf(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        const auto *length = reinterpret_cast<const unsigned char *>(bytes.constData() + 140);
        const int metaLength = int(quint32(length[3]) << 24 | quint32(length[2]) << 16 | quint32(length[1]) << 8 | length[0]);
        return bytes.mid(144 + metaLength);
    }

    // `object` sent on an association that proposes only `syntax`.
    RawAssociation::Response send(E_TransferSyntax syntax, const Object &object)
    {
        RawAssociation sender;
        associate(sender, {}, QStringLiteral("QARVEL"), QString::fromLatin1(DcmXfer(syntax).getXferID()));
        const auto response = sender.store(RawAssociation::contextId(0), QString::fromLatin1(raw::kImageClass),
                                           object.instance, object.dataSet);
        sender.release();
        return response;
    }

    // Image Pixel elements of a grey image of 64 columns and 16-bit samples.
    static QByteArray imagePixel(int rows)
    {
        auto us = [](quint16 element, quint16 value) {
            QByteArray v;
            raw::put16(v, value);
            return raw::element(0x0028, element, "US", v);
        };
        return us(0x0002, 1) + raw::element(0x0028, 0x0004, "CS", "MONOCHROME2") + us(0x0010, quint16(rows))
               + us(0x0011, 64) + us(0x0100, 16) + us(0x0101, 12) + us(0x0102, 11) + us(0x0103, 0);
    }

    static bool decodes(const QString &path)
    {
        DcmFileFormat file;
        return file.loadFile(QFile::encodeName(path).constData()).good()
               && file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good()
               && file.getDataset()->canWriteXfer(EXS_LittleEndianExplicit);
    }
};

} // namespace

TEST_F(HalduneSyntaxes, AnObjectOfEverySyntaxTakenIsStored)
{
    dicom::InitialiseDicomToolkit();
    startHaldune();
    const QStringList syntaxes = dicom::DecodableTransferSyntaxes();
    ASSERT_GE(syntaxes.size(), 13);
    for (const QString &uid : syntaxes) {
        const E_TransferSyntax syntax = DcmXfer(uid.toLatin1().constData()).getXfer();
        const Object object = valid(syntax);
        const auto response = send(syntax, object);
        EXPECT_EQ(response.status, 0) << qPrintable(uid) << " " << qPrintable(response.comment);
        const QString stored = inbound + object.instance + QStringLiteral(".dcm");
        EXPECT_TRUE(QFile::exists(stored)) << qPrintable(uid);
        EXPECT_TRUE(decodes(stored)) << qPrintable(uid);
    }
    EXPECT_FALSE(logSays(QStringLiteral("Refused"))) << qPrintable(logText());
}

// The codestream's header is read across fragments: valid frames whose
// headers are cut into small fragments are stored, a JP2 file among them.
// (JPEG is left out: the toolkit's JPEG decoder wants its frame header, and
// the segments before it, whole in the first fragment.)
TEST_F(HalduneSyntaxes, FramesCutIntoFragmentsAreStored)
{
    dicom::InitialiseDicomToolkit();
    startHaldune();
    // A JP2 file of the picture the fixture's JPEG 2000 image holds in a raw codestream.
    fixtures::Jpeg2000Picture picture;
    picture.columns = 64;
    picture.rows = 80;
    picture.bitsStored = 12;
    for (int k = 0; k < 64 * 80; ++k)
        picture.values.push_back(k % 4096);
    const std::vector<std::uint8_t> jp2 = fixtures::EncodeJpeg2000(picture, 0.0, true);
    const QByteArray jp2File(reinterpret_cast<const char *>(jp2.data()), qsizetype(jp2.size()));
    ASSERT_TRUE(jp2File.mid(4, 4) == "jP  ");

    const struct
    {
        E_TransferSyntax syntax;
        bool asJp2;
    } cases[] = {{EXS_JPEGLSLossless, false}, {EXS_JPEGLSLossy, false}, {EXS_JPEG2000LosslessOnly, false},
                 {EXS_JPEG2000, false}, {EXS_JPEG2000LosslessOnly, true}};
    for (const auto &c : cases) {
        Object object = valid(c.syntax);
        // The data set up to its Pixel Data, and the codestream its fragments join to.
        const qsizetype pixelData = object.dataSet.lastIndexOf(QByteArray("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF", 12));
        ASSERT_GT(pixelData, 0);
        QByteArray codestream;
        qsizetype at = pixelData + 12;
        for (int item = 0;; ++item) {
            const auto *u = reinterpret_cast<const unsigned char *>(object.dataSet.constData() + at);
            if (u[2] != 0x00 || u[3] != 0xE0)
                break;   // the sequence delimiter
            const qsizetype length = qsizetype(u[4] | u[5] << 8 | u[6] << 16 | quint32(u[7]) << 24);
            if (item > 0)
                codestream += object.dataSet.mid(at + 8, length);
            at += 8 + length;
        }
        if (c.asJp2)
            codestream = jp2File;
        // Even pieces, so that no padding lands inside the codestream.
        QList<QByteArray> pieces;
        int from = 0;
        for (const int length : {2, 4, 6, 8, 14, 16, 20}) {
            pieces << codestream.mid(from, length);
            from += length;
        }
        pieces << codestream.mid(from);
        object.dataSet = object.dataSet.left(pixelData) + raw::encapsulatedPixelData(pieces);

        const QString what = QString::fromLatin1(DcmXfer(c.syntax).getXferName()) + (c.asJp2 ? " (JP2)" : "");
        const auto response = send(c.syntax, object);
        EXPECT_EQ(response.status, 0) << qPrintable(what) << " " << qPrintable(response.comment);
        const QString stored = inbound + object.instance + QStringLiteral(".dcm");
        EXPECT_TRUE(QFile::exists(stored)) << qPrintable(what);
        EXPECT_TRUE(decodes(stored)) << qPrintable(what);
    }
    EXPECT_FALSE(logSays(QStringLiteral("Refused"))) << qPrintable(logText());
}

TEST_F(HalduneSyntaxes, PixelDataThatCannotBeOfTheNegotiatedSyntaxAreRefused)
{
    dicom::InitialiseDicomToolkit();
    startHaldune();
    auto nativePixels = [this] {
        raw::Instance i = newInstance(64 * 80 * 2);
        return Object{i.sopInstance, raw::dataSet(i)};
    };
    auto fragments = [this](const QList<QByteArray> &pieces) {
        raw::Instance i = newInstance(0);
        return Object{i.sopInstance, raw::dataSet(i) + raw::encapsulatedPixelData(pieces)};
    };
    // A 64 x 80 grey image of 16-bit samples whose first fragment opens as
    // its syntax wants and goes on with garbage.
    auto garbageAfter = [this](const QByteArray &opening) {
        raw::Instance i = newInstance(0);
        i.extra = imagePixel(80);
        QByteArray garbage(6000, '\0');
        for (qsizetype k = 0; k < garbage.size(); ++k)
            garbage[k] = char(0x11 + k % 7);
        return Object{i.sopInstance, raw::dataSet(i) + raw::encapsulatedPixelData({opening + garbage})};
    };
    // A valid JPEG 2000 image whose Rows say one more than its codestream.
    auto oneRowMore = [this] {
        Object o = valid(EXS_JPEG2000LosslessOnly);
        const QByteArray rows("\x28\x00\x10\x00US\x02\x00\x50\x00", 10);
        const qsizetype at = o.dataSet.indexOf(rows);
        EXPECT_GT(at, 0);
        o.dataSet[at + 8] = char(81);
        return o;
    };
    // A lossy JPEG frame header (extended sequential, SOF1) of 16-bit
    // samples, a precision no lossy process carries, over an image of 16 bits
    // allocated.
    const QByteArray sixteenBitLossy("\xFF\xD8\xFF\xC1\x00\x0B\x10\x00\x50\x00\x40\x01\x01\x11\x00", 15);
    // A 64 x 80 grey image of 16-bit samples whose single RLE frame (two
    // segments, both starting in the first fragment) runs on into a second.
    auto rleInTwoFragments = [this] {
        raw::Instance i = newInstance(0);
        i.extra = imagePixel(80);
        QByteArray header;
        for (const quint32 v : {2u, 64u, 200u})
            raw::put32(header, v);
        header += QByteArray(64 - header.size(), '\0') + QByteArray(300, '\0');
        return Object{i.sopInstance, raw::dataSet(i) + raw::encapsulatedPixelData({header, QByteArray(6000, '\0')})};
    };
    struct Case
    {
        const char *what;
        E_TransferSyntax sentAs;
        std::function<Object()> make;
        const char *reason = "";   // in the log line, when given
    };
    const Case cases[] = {
        {"native pixels under JPEG Lossless", EXS_JPEGProcess14SV1, nativePixels},
        {"native pixels under RLE", EXS_RLELossless, nativePixels},
        {"native pixels under JPEG 2000", EXS_JPEG2000LosslessOnly, nativePixels},
        {"JPEG fragments under explicit little endian", EXS_LittleEndianExplicit,
         [this] { return valid(EXS_JPEGProcess14SV1); }},
        {"JPEG under JPEG-LS", EXS_JPEGLSLossless, [this] { return valid(EXS_JPEGProcess14SV1); }},
        {"JPEG-LS under JPEG Lossless", EXS_JPEGProcess14SV1, [this] { return valid(EXS_JPEGLSLossless); }},
        {"JPEG under JPEG 2000", EXS_JPEG2000, [this] { return valid(EXS_JPEGProcess14SV1); }},
        {"JPEG 2000 under JPEG baseline", EXS_JPEGProcess1, [this] { return valid(EXS_JPEG2000LosslessOnly); }},
        {"JPEG under RLE", EXS_RLELossless, [this] { return valid(EXS_JPEGProcess14SV1); }},
        {"a fragment that is no codestream under JPEG Lossless", EXS_JPEGProcess14SV1,
         [&] { return fragments({QByteArray(512, '\x11')}); }},
        {"only the offset table under JPEG 2000", EXS_JPEG2000LosslessOnly, [&] { return fragments({}); }},
        {"a JP2 signature box, then garbage", EXS_JPEG2000LosslessOnly,
         [&] { return garbageAfter(QByteArray("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12)); }},
        {"FF4F FF51, then garbage", EXS_JPEG2000, [&] { return garbageAfter(QByteArray("\xFF\x4F\xFF\x51", 4)); }},
        {"FFD8, then garbage", EXS_JPEGProcess14SV1, [&] { return garbageAfter(QByteArray("\xFF\xD8", 2)); }},
        {"an RLE header, then garbage", EXS_RLELossless,
         [&] { return garbageAfter(QByteArray("\x01\0\0\0\x40", 5) + QByteArray(59, '\0')); }},
        {"FFD8 FFE0 under JPEG-LS, garbage where the frame header belongs past 4096 bytes", EXS_JPEGLSLossless,
         [&] { return garbageAfter(QByteArray("\xFF\xD8\xFF\xE0\x14\x00", 6) + QByteArray(5118, '\0')); }},
        {"JPEG 2000 of one row less than Rows", EXS_JPEG2000LosslessOnly, oneRowMore},
        {"a lossy JPEG frame of 16-bit samples", EXS_JPEGProcess2_4, [&] { return garbageAfter(sixteenBitLossy); },
         "its frame header (FFC1, extended sequential) at byte 2 gives 16-bit samples, where that process carries 8 or "
         "12 bits"},
        {"an RLE frame in two fragments", EXS_RLELossless, rleInTwoFragments,
         "its pixel data hold 2 fragments for 1 frame, where RLE puts each frame in one fragment"},
    };
    for (const Case &c : cases) {
        const Object object = c.make();
        const auto response = send(c.sentAs, object);
        EXPECT_EQ(response.status, kFailureCannotUnderstand) << c.what;
        EXPECT_EQ(response.comment, QStringLiteral("Pixel data do not match the transfer syntax")) << c.what;
        EXPECT_TRUE(logSays(QStringLiteral("Refused SOP Instance \"%1\" from \"RAWSCU\" at 127.0.0.1:").arg(object.instance)))
            << c.what;
        EXPECT_TRUE(logSays(QStringLiteral("its pixel data do not match the transfer syntax %1")
                                .arg(QString::fromLatin1(DcmXfer(c.sentAs).getXferID()))))
            << c.what;
        EXPECT_TRUE(logSays(QString::fromLatin1(c.reason))) << c.what << "\n" << qPrintable(logText());
    }
    EXPECT_TRUE(inboundFiles().isEmpty()) << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(partFiles().isEmpty());
}

// Pixel data short of the image they belong to are refused, the log saying
// what disagrees; the whole image, or more, is taken in every native syntax,
// and a valid multi-frame JPEG however its frames lie in fragments.
TEST_F(HalduneSyntaxes, PixelDataShortOfTheImageAreRefusedAndWholeImagesTaken)
{
    dicom::InitialiseDicomToolkit();
    startHaldune();
    // A 256 x 320 image of 16 bits allocated (163840 bytes) with `bytes` of
    // pixel data, written by the toolkit in `syntax`.
    auto native = [this](E_TransferSyntax syntax, int bytes) {
        return [this, syntax, bytes] {
            fixtures::DicomFixtureBuilder builder;
            builder.size(256, 320).pixelDataBytes(bytes);
            const QString path = staging + builder.instanceUidValue() + QStringLiteral(".dcm");
            EXPECT_TRUE(builder.build()->saveFile(OFFilename(QFile::encodeName(path).constData()), syntax).good());
            QByteArray dataSet = dataSetOf(path);
            if (dataSet.size() % 2)
                dataSet.append('\0');   // a deflated stream is padded to even length on the wire
            return Object{builder.instanceUidValue(), dataSet};
        };
    };
    // One byte short: an odd length, which no toolkit writes; a byte of
    // trailing padding after it makes the data set even, as the network
    // layer wants it.
    auto oneByteShort = [this] {
        raw::Instance i = newInstance(0);
        i.extra = raw::greyImageModule(320, 256);
        QByteArray tail;
        for (const auto &[tag, length] : {std::pair{0x7FE0u, 163839u}, std::pair{0xFFFCu, 1u}}) {
            raw::put16(tail, quint16(tag));
            raw::put16(tail, quint16(tag == 0x7FE0u ? 0x0010 : 0xFFFC));
            tail.append(tag == 0x7FE0u ? "OW\0\0" : "OB\0\0", 4);
            raw::put32(tail, length);
            tail += QByteArray(int(length), '\x11');
        }
        return Object{i.sopInstance, raw::dataSet(i) + tail};
    };
    // A 4-frame 64 x 80 image compressed by DCMTK's dcmcjpeg (`arguments`),
    // then rewritten by `rewrite` when given.
    const QString dcmcjpeg = QStandardPaths::findExecutable(QStringLiteral("dcmcjpeg"));
    ASSERT_FALSE(dcmcjpeg.isEmpty()) << "DCMTK's dcmcjpeg is needed";
    auto jpeg = [&](const QStringList &arguments, std::function<void(const QString &, const QString &)> rewrite = {}) {
        return [&, arguments, rewrite] {
            fixtures::DicomFixtureBuilder builder;
            builder.size(64, 80);
            const QString uid = builder.instanceUidValue();
            const QString multi = staging + uid + QStringLiteral("-multi.dcm");
            const QString compressed = staging + uid + QStringLiteral("-jpeg.dcm");
            const QString rewritten = staging + uid + QStringLiteral(".dcm");
            fixtures::writeMultiFrame(builder, 4, multi);
            fixtures::runDcmtkCompressor(dcmcjpeg, arguments, multi, compressed);
            if (rewrite)
                rewrite(compressed, rewritten);
            return Object{uid, dataSetOf(rewrite ? rewritten : compressed)};
        };
    };
    const QStringList smallFragments{QStringLiteral("+fs"), QStringLiteral("1"), QStringLiteral("-ot")};
    const char *const shortOf163840 = "its pixel data hold %1 bytes where the image needs 163840: 256 x 320 pixels "
                                      "(Columns x Rows) of 1 value of 16 bits allocated, 1 frame";
    struct Case
    {
        QString what;
        E_TransferSyntax sentAs;
        std::function<Object()> make;
        QString refused;   // the reason in the log; empty: stored
    };
    std::vector<Case> cases;
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit,
                                          EXS_DeflatedLittleEndianExplicit}) {
        const QString name = QString::fromLatin1(DcmXfer(syntax).getXferName());
        cases.push_back({name + QStringLiteral(", as found"), syntax, native(syntax, 82366),
                         QString::fromLatin1(shortOf163840).arg(82366)});
        cases.push_back({name + QStringLiteral(", one value short"), syntax, native(syntax, 163838),
                         QString::fromLatin1(shortOf163840).arg(163838)});
        cases.push_back({name + QStringLiteral(", whole"), syntax, native(syntax, 163840), {}});
        cases.push_back({name + QStringLiteral(", longer"), syntax, native(syntax, 163940), {}});
    }
    cases.push_back({QStringLiteral("one byte short"), EXS_LittleEndianExplicit, oneByteShort,
                     QString::fromLatin1(shortOf163840).arg(163839)});
    cases.push_back({QStringLiteral("JPEG, a fragment per frame"), EXS_JPEGProcess14SV1, jpeg({}), {}});
    cases.push_back({QStringLiteral("JPEG, 1 KB fragments, no offset table"), EXS_JPEGProcess14SV1,
                     jpeg(smallFragments), {}});
    cases.push_back({QStringLiteral("JPEG, headers cut across 6-byte fragments"), EXS_JPEGProcess14SV1,
                     jpeg({}, [](const QString &in, const QString &out) { fixtures::writeInFragmentsOf(in, 6, false, out); }),
                     {}});
    cases.push_back({QStringLiteral("JPEG, Number of Frames 4, an offset table of 3"), EXS_JPEGProcess14SV1,
                     jpeg({}, [](const QString &in, const QString &out) { fixtures::writeWithOffsetTableOf(in, 3, out); }),
                     QStringLiteral("its Basic Offset Table has 3 entries for 4 frames (Number of Frames)")});
    cases.push_back({QStringLiteral("JPEG, Number of Frames 4, 3 fragments"), EXS_JPEGProcess14SV1,
                     jpeg({}, [](const QString &in, const QString &out) { fixtures::writeWithoutLastFragment(in, out); }),
                     QStringLiteral("its pixel data hold 3 fragments for 4 frames (Number of Frames)")});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        const Object object = c.make();
        const auto response = send(c.sentAs, object);
        const QString stored = inbound + object.instance + QStringLiteral(".dcm");
        if (c.refused.isEmpty()) {
            EXPECT_EQ(response.status, 0) << qPrintable(response.comment);
            EXPECT_TRUE(QFile::exists(stored));
            continue;
        }
        EXPECT_EQ(response.status, kFailureCannotUnderstand);
        EXPECT_EQ(response.comment.toStdString(), "Pixel data do not hold the whole image");
        EXPECT_FALSE(QFile::exists(stored));
        EXPECT_TRUE(logSays(QStringLiteral("Refused SOP Instance \"%1\" from \"RAWSCU\" at 127.0.0.1:").arg(object.instance)));
        EXPECT_TRUE(logSays(c.refused)) << qPrintable(logText());
    }
    EXPECT_TRUE(partFiles().isEmpty());
}
