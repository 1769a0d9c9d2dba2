// A print against DCMTK's print SCP on 127.0.0.1 with a configuration of the
// test's own: the stored print carries the film box's settings and the
// images, the film session's values show in the SCP's message dump; a
// printer that is down and a setting the printer refuses are told with
// their reason; settings that cannot be printed are refused before anything
// is sent.

#include "AppError.h"
#include "ChildProcess.h"
#include "DicomPrintJob.h"
#include "FilmSettings.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace viewer;

namespace {

constexpr const char *kPrinterAet = "PRINTSCP";

class PrintScp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_port = FreeLocalPort();
        QDir(m_folder.path()).mkpath("db");
        QDir(m_folder.path()).mkpath("spool");
        QFile config(m_folder.filePath("printer.cfg"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream(&config) << "[[GENERAL]]\n[PRINT]\nDirectory = spool\nDetailedLog = true\nBinaryLog = false\n"
                                "DeletePrintJobs = false\n[DATABASE]\nDirectory = db\n[NETWORK]\naetitle = QARVELTEST\n"
                                "[[COMMUNICATION]]\n[PRINTSCP]\nAetitle = "
                             << kPrinterAet << "\nDescription = test printer\nHostname = localhost\nPort = " << m_port
                             << "\nType = LOCALPRINTER\n"
                                "BorderDensity = BLACK\\WHITE\n"
                                "DisplayFormat = 1,1\\1,2\\2,1\\2,2\\3,3\\4,4\n"
                                "EmptyImageDensity = BLACK\\WHITE\n"
                                "FilmDestination = MAGAZINE\\PROCESSOR\n"
                                "FilmSizeID = 8INX10IN\\8_5INX11IN\\10INX12IN\\10INX14IN\\11INX14IN\\11INX17IN\\"
                                "14INX14IN\\14INX17IN\\24CMX24CM\\24CMX30CM\\A4\\A3\n"
                                "MagnificationType = NONE\\BILINEAR\\CUBIC\\REPLICATE\n"
                                "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\\MAMMO CLEAR FILM\\MAMMO BLUE FILM\n"
                                "SmoothingType = SMOOTH\\MEDIUM\n"
                                "MaxDensity = 320\nMinDensity = 20\nMaxPDU = 65536\nImplicitOnly = false\n"
                                "DisableNewVRs = false\nOmitSOPClassUIDFromCreateResponse = false\n"
                                "PresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\n"
                                "Supports12Bit = true\nSupportsDecimateCrop = false\nSupportsImageSize = false\n"
                                "SupportsPresentationLUT = false\nSupportsTrim = true\n";
        config.close();
        ASSERT_TRUE(m_scp.start("dcmprscp", {"-c", config.fileName(), "+d", "-v"}, m_folder.path())) << m_scp.error().toStdString();
        ASSERT_TRUE(WaitForLocalPort(m_port, 10000)) << m_scp.output().toStdString();
    }

    FilmSettings settings() const
    {
        FilmSettings s;
        s.host = "127.0.0.1";
        s.port = m_port;
        s.calledAet = kPrinterAet;
        s.callingAet = "QARVEL";
        return s;
    }

    // What the SCP printed until `marker` shows (or ten seconds pass).
    QString scpOutputUntil(const QString &marker)
    {
        QElapsedTimer clock;
        clock.start();
        QString output;
        while (clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            output = m_scp.output();
            if (output.contains(marker))
                break;
            QThread::msleep(20);
        }
        return output;
    }

    // The stored print objects the SCP wrote.
    std::vector<std::unique_ptr<DcmFileFormat>> storedPrints()
    {
        std::vector<std::unique_ptr<DcmFileFormat>> found;
        QDirIterator it(m_folder.filePath("db"), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            auto file = std::make_unique<DcmFileFormat>();
            if (file->loadFile(QFile::encodeName(it.next()).constData()).bad())
                continue;
            OFString sopClass;
            file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
            if (sopClass == UID_RETIRED_StoredPrintStorage)
                found.push_back(std::move(file));
        }
        return found;
    }

    static std::vector<QImage> pictures(int count, QSize size = QSize(64, 80))
    {
        std::vector<QImage> list;
        for (int i = 0; i < count; ++i) {
            QImage picture(size, QImage::Format_Grayscale8);
            picture.fill(40 * (i + 1));
            list.push_back(picture);
        }
        return list;
    }

    QTemporaryDir m_folder;
    quint16 m_port = 0;
    ChildProcess m_scp;
};

QString textOf(DcmItem &item, const DcmTagKey &key)
{
    OFString value;
    item.findAndGetOFStringArray(key, value);
    return QString::fromLatin1(value.c_str());
}

} // namespace

TEST_F(PrintScp, TheFilmBoxAndSessionCarryTheSettingsAndTheImages)
{
    FilmSettings s = settings();
    s.copies = "3";
    s.priority = "HIGH";
    s.mediumType = "MAMMO BLUE FILM";
    s.filmDestination = "PROCESSOR";
    s.displayFormat = StandardDisplayFormat(2, 2);
    s.filmSize = "14INX17IN";
    s.filmOrientation = "LANDSCAPE";
    s.magnificationType = "CUBIC";
    s.smoothingType = "MEDIUM";
    s.emptyImageDensity = "WHITE";
    s.trim = "YES";
    ASSERT_NO_THROW(PrintFilm(s, pictures(3)));

    const auto prints = storedPrints();
    ASSERT_EQ(prints.size(), 1u) << m_scp.output().toStdString();
    DcmDataset &print = *prints[0]->getDataset();
    DcmItem *box = nullptr;
    ASSERT_TRUE(print.findAndGetSequenceItem(DCM_RETIRED_FilmBoxContentSequence, box).good());
    EXPECT_EQ(textOf(*box, DCM_ImageDisplayFormat), "STANDARD\\2,2");
    EXPECT_EQ(textOf(*box, DCM_FilmSizeID), "14INX17IN");
    EXPECT_EQ(textOf(*box, DCM_FilmOrientation), "LANDSCAPE");
    EXPECT_EQ(textOf(*box, DCM_MagnificationType), "CUBIC");
    EXPECT_EQ(textOf(*box, DCM_SmoothingType), "MEDIUM");
    EXPECT_EQ(textOf(*box, DCM_EmptyImageDensity), "WHITE");
    EXPECT_EQ(textOf(*box, DCM_Trim), "YES");
    DcmSequenceOfItems *images = nullptr;
    ASSERT_TRUE(print.findAndGetSequence(DCM_RETIRED_ImageBoxContentSequence, images).good());
    EXPECT_EQ(images->card(), 3u);

    // The film session as the SCP received it.
    const QString dump = scpOutputUntil("N-DELETE RSP");
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0010\) IS \[3\])"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0020\) CS \[HIGH\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0030\) CS \[MAMMO BLUE FILM\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0040\) CS \[PROCESSOR\])")));
}

TEST_F(PrintScp, SmoothingGoesOnlyWithCubicMagnification)
{
    FilmSettings s = settings();
    s.magnificationType = "BILINEAR";
    s.smoothingType = "CUBIC";   // not a type this printer lists
    ASSERT_NO_THROW(PrintFilm(s, pictures(1)));
    const auto prints = storedPrints();
    ASSERT_EQ(prints.size(), 1u);
    DcmItem *box = nullptr;
    ASSERT_TRUE(prints[0]->getDataset()->findAndGetSequenceItem(DCM_RETIRED_FilmBoxContentSequence, box).good());
    EXPECT_EQ(textOf(*box, DCM_MagnificationType), "BILINEAR");
    // The film box the printer received has no smoothing type.
    const QString dump = scpOutputUntil("N-DELETE RSP");
    const qsizetype filmBox = dump.indexOf("Affected SOP Class UID        : BasicFilmBoxSOPClass");
    ASSERT_GE(filmBox, 0) << dump.toStdString();
    const QString request = dump.mid(filmBox, dump.indexOf("END DIMSE MESSAGE", filmBox) - filmBox);
    EXPECT_TRUE(request.contains("(2010,0060) CS [BILINEAR]")) << request.toStdString();
    EXPECT_FALSE(request.contains("(2010,0080)")) << request.toStdString();
}

TEST_F(PrintScp, ARefusedSettingIsToldWithItsStatus)
{
    FilmSettings s = settings();
    s.magnificationType = "CUBIC";
    s.smoothingType = "CUBIC";   // the printer lists SMOOTH and MEDIUM only
    try {
        PrintFilm(s, pictures(1));
        FAIL() << "the print went through";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.description().contains("film box (N-CREATE)")) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QRegularExpression("status 0x[0-9A-F]{4}"))) << e.description().toStdString();
    }
    EXPECT_TRUE(storedPrints().empty());
}

TEST_F(PrintScp, APrinterThatIsDownIsTold)
{
    FilmSettings s = settings();
    s.port = FreeLocalPort();   // nothing listens there
    try {
        PrintFilm(s, pictures(1));
        FAIL() << "the print went through";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.description().contains("cannot be reached")) << e.description().toStdString();
    }
}

TEST(PrintRefusal, WhatCannotBePrintedIsRefusedBeforeAnythingIsSent)
{
    FilmSettings good;
    good.host = "127.0.0.1";
    good.port = 104;
    good.calledAet = "PRINTER";
    const std::vector<QImage> one{QImage(8, 8, QImage::Format_Grayscale8)};
    EXPECT_EQ(PrintRefusal(good, one), "");
    const struct
    {
        const char *what;
        FilmSettings settings;
        std::vector<QImage> pictures;
        QString reason;
    } cases[] = {
        {"no image", good, {}, "There is no image to print."},
        {"no copies", [&] { auto s = good; s.copies = "0"; return s; }(), one,
         "The number of copies must be a whole number from 1 to 99."},
        {"100 copies", [&] { auto s = good; s.copies = "100"; return s; }(), one,
         "The number of copies must be a whole number from 1 to 99."},
        {"copies as words", [&] { auto s = good; s.copies = "two"; return s; }(), one,
         "The number of copies must be a whole number from 1 to 99."},
        {"too many images", good, {one[0], one[0]}, "2 images do not fit a film of 1 images."},
        {"no port", [&] { auto s = good; s.port = 0; return s; }(), one,
         "The printer has no complete address (host, port and AE title)."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintRefusal(c.settings, c.pictures), c.reason) << c.what;
    auto ninetyNine = good;
    ninetyNine.copies = " 99 ";
    EXPECT_EQ(PrintRefusal(ninetyNine, one), "");
}

TEST(FilmSettingsOfAPrinter, IndicesPickTheTextsSent)
{
    PrinterValues printer;
    printer.host = "10.0.0.5";
    printer.port = 5040;
    printer.aet = "LASER";
    printer.mediumType = 3;
    printer.priority = 2;
    printer.filmDestination = 1;
    printer.magnificationType = 2;
    printer.smoothingType = 1;
    printer.filmSize = 11;
    printer.filmOrientation = 1;
    printer.emptyImageDensity = 1;
    printer.trim = 0;
    printer.configInfo = "GAMMA 2.2";
    const FilmSettings s = FilmSettingsFrom(printer, "QARVEL");
    EXPECT_EQ(s.host, "10.0.0.5");
    EXPECT_EQ(s.port, 5040);
    EXPECT_EQ(s.calledAet, "LASER");
    EXPECT_EQ(s.callingAet, "QARVEL");
    EXPECT_EQ(s.mediumType, "MAMMO CLEAR FILM");
    EXPECT_EQ(s.priority, "HIGH");
    EXPECT_EQ(s.filmDestination, "PROCESSOR");
    EXPECT_EQ(s.magnificationType, "CUBIC");
    EXPECT_EQ(s.smoothingType, "BILINEAR");
    EXPECT_EQ(s.filmSize, "A3");
    EXPECT_EQ(s.filmOrientation, "LANDSCAPE");
    EXPECT_EQ(s.emptyImageDensity, "WHITE");
    EXPECT_EQ(s.trim, "YES");
    EXPECT_EQ(s.configurationInformation, "GAMMA 2.2");
    printer.filmSize = 12;   // past the list: the default stays
    EXPECT_EQ(FilmSettingsFrom(printer, "QARVEL").filmSize, "8INX10IN");
}
