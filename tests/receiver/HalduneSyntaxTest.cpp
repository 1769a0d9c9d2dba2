// Pixel data must be what the negotiated transfer syntax says: an object of
// every syntax the receiver takes is stored (and decodes), one whose pixel
// data cannot be of its syntax gets a failure status and leaves nothing.
#include "DicomData.h"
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
    struct Case
    {
        const char *what;
        E_TransferSyntax sentAs;
        std::function<Object()> make;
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
    }
    EXPECT_TRUE(inboundFiles().isEmpty()) << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(partFiles().isEmpty());
}
