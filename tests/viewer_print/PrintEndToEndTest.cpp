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
#include "PrintScpPeer.h"

#include <cPrinter.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace viewer;

namespace {

// Each test gets its own SCP peer with a fresh temporary folder, started in SetUp; a fatal
// assertion there stops the test before its body runs, with the peer's reason as the message.
class PrintScp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString failure = m_peer.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // Settings aimed at this test's peer on its own port, with every other field at FilmSettings'
    // defaults; each test changes only the fields it checks.
    FilmSettings settings() const
    {
        FilmSettings s;
        s.host = "127.0.0.1";
        s.port = m_peer.port();
        s.calledAet = PrintScpPeer::Aet;
        s.callingAet = "QARVEL";
        return s;
    }

    QString scpOutputUntil(const QString &marker) { return m_peer.outputUntil(marker); }
    std::vector<std::unique_ptr<DcmFileFormat>> storedPrints() const { return m_peer.storedPrints(); }

    // Solid grey pictures, each a different shade so they can be told apart: three give the levels
    // 40, 80 and 120.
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

    PrintScpPeer m_peer;
};

} // namespace

// The film box attributes are read back from the stored print the SCP kept, but the film session
// ones are not in it, so those are checked in the SCP's message dump. Three pictures on a 2 x 2
// film give three image boxes, not four.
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
    // Exactly one stored print is expected; on failure the SCP's output so far is printed to show
    // why.
    ASSERT_EQ(prints.size(), 1u) << m_peer.output().toStdString();
    DcmDataset &print = *prints[0]->getDataset();
    DcmItem *box = nullptr;
    ASSERT_TRUE(print.findAndGetSequenceItem(DCM_RETIRED_FilmBoxContentSequence, box).good());
    // The C++ literal holds one backslash, the separator between the two values STANDARD and 2,2.
    EXPECT_EQ(TextOf(*box, DCM_ImageDisplayFormat), "STANDARD\\2,2");
    EXPECT_EQ(TextOf(*box, DCM_FilmSizeID), "14INX17IN");
    EXPECT_EQ(TextOf(*box, DCM_FilmOrientation), "LANDSCAPE");
    EXPECT_EQ(TextOf(*box, DCM_MagnificationType), "CUBIC");
    EXPECT_EQ(TextOf(*box, DCM_SmoothingType), "MEDIUM");
    EXPECT_EQ(TextOf(*box, DCM_EmptyImageDensity), "WHITE");
    EXPECT_EQ(TextOf(*box, DCM_Trim), "YES");
    DcmSequenceOfItems *images = nullptr;
    ASSERT_TRUE(print.findAndGetSequence(DCM_RETIRED_ImageBoxContentSequence, images).good());
    EXPECT_EQ(images->card(), 3u);

    // The film session as the SCP received it.
    const QString dump = scpOutputUntil("N-DELETE RSP");
    // Waiting for the N-DELETE response lets the whole session reach the dump before it is
    // searched. Each pattern matches a film session attribute by tag, value representation and the
    // value set above: copies, priority, medium type and film destination.
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0010\) IS \[3\])"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0020\) CS \[HIGH\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0030\) CS \[MAMMO BLUE FILM\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0040\) CS \[PROCESSOR\])")));
}

// The printer lists SMOOTH and MEDIUM only, so CUBIC smoothing would be refused if it were sent;
// the print going through shows it was left out because the magnification is not CUBIC.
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
    EXPECT_EQ(TextOf(*box, DCM_MagnificationType), "BILINEAR");
    // The film box the printer received has no smoothing type.
    const QString dump = scpOutputUntil("N-DELETE RSP");
    const qsizetype filmBox = dump.indexOf("Affected SOP Class UID        : BasicFilmBoxSOPClass");
    ASSERT_GE(filmBox, 0) << dump.toStdString();
    // The slice stops at the end of that one message, so attributes of later messages cannot
    // match; if the end marker were absent, mid would take the rest of the dump.
    const QString request = dump.mid(filmBox, dump.indexOf("END DIMSE MESSAGE", filmBox) - filmBox);
    EXPECT_TRUE(request.contains("(2010,0060) CS [BILINEAR]")) << request.toStdString();
    EXPECT_FALSE(request.contains("(2010,0080)")) << request.toStdString();
}

// With CUBIC magnification the smoothing type is sent, and the printer refuses CUBIC smoothing
// when the film box is created. The error must name that step and a four-digit hex status, and no
// print may be stored.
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

// A port that was free when picked and that nothing listens on, so no association can be made; the
// error must say the printer cannot be reached.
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

// Runs without a peer. An empty result means the settings pass; otherwise it is the exact reason
// shown to the user.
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
    // The two-image case shows that the default display format holds one image; 0, 100 and words
    // for copies all give the same reason.
    for (const auto &c : cases)
        EXPECT_EQ(PrintRefusal(c.settings, c.pictures), c.reason) << c.what;
    // Spaces around a copies number that is in range are accepted.
    auto ninetyNine = good;
    ninetyNine.copies = " 99 ";
    EXPECT_EQ(PrintRefusal(ninetyNine, one), "");
}

// FilmSettingsFrom turns the printer's stored indices into the texts sent, and copies its address,
// port, AE title and configuration text; the calling AE title comes from the second argument.
TEST(FilmSettingsOfAPrinter, IndicesPickTheTextsSent)
{
    cPrinter printer;
    printer.SetIPaddress("10.0.0.5");
    printer.SetPort(5040);
    printer.SetAET("LASER");
    printer.SetMediumType(3);
    printer.SetPriority(2);
    printer.SetFilmDestination(1);
    printer.SetMagnificationType(2);
    printer.SetSmoothType(1);
    printer.SetFilmSizeID(11);
    printer.SetFilmOrientation(1);
    printer.SetEmptyImageDensity(1);
    printer.SetTrim(0);
    printer.SetConfigInfo("GAMMA 2.2");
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
    // Past a list's end, or below it: that list's default entry.
    printer.SetFilmSizeID(12);
    printer.SetMediumType(-1);
    EXPECT_EQ(FilmSettingsFrom(printer, "QARVEL").filmSize, "8INX10IN");
    EXPECT_EQ(FilmSettingsFrom(printer, "QARVEL").mediumType, "BLUE FILM");
}
