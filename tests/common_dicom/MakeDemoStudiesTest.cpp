// qarvel-make-demo-studies, run as a user runs it.

#include "ChildProcess.h"
#include "DicomData.h"
#include "DicomRender.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace {

struct DemoImage
{
    // view joins two attribute values into a single string, compared below against RCC, LCC, RMLO
    // and LMLO.
    QString patientId, patientName, studyUid, view;
    QDate studyDate;
    int width, height;
    QDate birthDate;
    QString age, kvp;
};

// Runs the maker into `folder`; its exit code.
int runMaker(const QStringList &arguments)
{
    ChildProcess maker;
    // The program path comes from a build macro. Each failure returns -1, which never equals the 0
    // or 2 the tests expect, so the failure is counted twice: here and at the caller.
    if (!maker.start(QStringLiteral(QARVEL_MAKE_DEMO_PROGRAM), arguments)) {
        ADD_FAILURE() << maker.error().toStdString();
        return -1;
    }
    // The maker has 60 seconds to finish, and its output goes into the failure message.
    if (!maker.waitForExit(60000)) {
        ADD_FAILURE() << "the maker did not finish: " << maker.output().toStdString();
        return -1;
    }
    return maker.exitCode();
}

std::vector<DemoImage> readFolder(const QString &folder)
{
    std::vector<DemoImage> images;
    // Hidden files are listed too, and each file must be named after its instance UID, so any
    // stray or misnamed file fails the test.
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        const dicom::DicomImage image = dicom::ReadDicomImage(file.filePath());
        // A missing UID becomes an empty string, so the expected name would be just ".dcm".
        EXPECT_EQ(file.fileName(), image.InstanceUID().value_or(QString()) + QStringLiteral(".dcm"));
        images.push_back({image.PatientID().value_or(QString()), image.PatientName().value_or(QString()),
                          image.StudyUID().value_or(QString()),
                          image.Attribute(0x0020, 0x0062).Value().value_or(QString())
                              + image.Attribute(0x0018, 0x5101).Value().value_or(QString()),
                          image.Attribute(0x0008, 0x0020).DateValue().value_or(QDate()), image.PixelWidth(),
                          image.PixelHeight(), image.DateOfBirth().value_or(QDate()),
                          image.Attribute(0x0010, 0x1010).Value().value_or(QString()),
                          image.Attribute(0x0018, 0x0060).Value().value_or(QString())});
    }
    return images;
}

TEST(MakeDemoStudiesTest, WritesPatientsWithPriorsOfTheFourViews)
{
    QTemporaryDir first, second;
    const QStringList options = {QStringLiteral("--patients"), QStringLiteral("4"), QStringLiteral("--width"),
                                 QStringLiteral("64"), QStringLiteral("--height"), QStringLiteral("80"),
                                 QStringLiteral("--seed"), QStringLiteral("11")};
    // The first run writes into "out", a path that does not exist yet, while the second writes
    // into an existing directory. Both use the same options and seed 11.
    ASSERT_EQ(runMaker(QStringList{first.filePath(QStringLiteral("out"))} + options), 0);
    ASSERT_EQ(runMaker(QStringList{second.path()} + options), 0);

    const std::vector<DemoImage> images = readFolder(first.filePath(QStringLiteral("out")));
    std::map<QString, std::map<QString, std::set<QString>>> viewsByStudyByPatient;
    std::map<QString, std::set<QDate>> datesByPatient;
    std::set<QString> names;
    for (const DemoImage &image : images) {
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 80);
        EXPECT_TRUE(image.patientName.contains(QLatin1Char('^'))) << image.patientName.toStdString();
        // The age at the exam, as the on-image text shows it, and an exposure.
        int years = image.studyDate.year() - image.birthDate.year();
        if (image.studyDate < image.birthDate.addYears(years))
            --years;
        // Pads to three digits with leading zeros.
        EXPECT_EQ(image.age, QStringLiteral("%1Y").arg(years, 3, 10, QLatin1Char('0')));
        EXPECT_FALSE(image.kvp.isEmpty());
        viewsByStudyByPatient[image.patientId][image.studyUid].insert(image.view);
        datesByPatient[image.patientId].insert(image.studyDate);
        names.insert(image.patientName);
    }
    // There must be four patients, and their names must differ.
    EXPECT_EQ(viewsByStudyByPatient.size(), 4u);
    EXPECT_EQ(names.size(), 4u);
    const std::set<QString> screening = {QStringLiteral("RCC"), QStringLiteral("LCC"), QStringLiteral("RMLO"),
                                         QStringLiteral("LMLO")};
    for (const auto &[patient, studies] : viewsByStudyByPatient) {
        // Each patient has one to three studies.
        EXPECT_GE(studies.size(), 1u);
        EXPECT_LE(studies.size(), 3u);
        // Every study holds exactly the four screening views.
        for (const auto &[study, views] : studies)
            EXPECT_EQ(views, screening) << patient.toStdString();
        // One date per study, a year or more apart.
        const std::set<QDate> &dates = datesByPatient[patient];
        // The number of distinct dates equals the number of studies, so no two studies of a
        // patient share a date.
        ASSERT_EQ(dates.size(), studies.size());
        // The dates are sorted in the set, so checking neighbours proves that every study is at
        // least 365 days after the one before it.
        for (auto later = std::next(dates.begin()); later != dates.end(); ++later)
            EXPECT_GE(std::prev(later)->daysTo(*later), 365);
    }
    // The view sets hide duplicates, so this count catches a study written with a view twice or
    // with extra files.
    EXPECT_EQ(images.size(), 4 * std::accumulate(viewsByStudyByPatient.begin(), viewsByStudyByPatient.end(), size_t{0},
                                                 [](size_t sum, const auto &entry) { return sum + entry.second.size(); }));

    // The same seed gives the same patients and dates, under new UIDs.
    const std::vector<DemoImage> again = readFolder(second.path());
    ASSERT_EQ(again.size(), images.size());
    // UIDs are left out on purpose, so the two runs are compared only on patient, name, date and
    // view.
    auto content = [](const std::vector<DemoImage> &list) {
        std::multiset<std::tuple<QString, QString, QDate, QString>> set;
        for (const DemoImage &image : list)
            set.insert({image.patientId, image.patientName, image.studyDate, image.view});
        return set;
    };
    EXPECT_EQ(content(again), content(images));
    std::set<QString> studyUids;
    for (const DemoImage &image : images)
        studyUids.insert(image.studyUid);
    // No study UID from the second run appears in the first, so each run makes new UIDs.
    for (const DemoImage &image : again)
        EXPECT_EQ(studyUids.count(image.studyUid), 0u);
}

TEST(MakeDemoStudiesTest, WritesEachCompressionItNames)
{
    // Each --compression option is paired with the transfer syntax UID that its files must
    // declare.
    const struct
    {
        const char *option;
        const char *syntax;
    } kinds[] = {{"none", "1.2.840.10008.1.2.1"},   {"jpeg", "1.2.840.10008.1.2.4.70"},
                 {"jpegls", "1.2.840.10008.1.2.4.80"}, {"rle", "1.2.840.10008.1.2.5"},
                 {"jpeg2000", "1.2.840.10008.1.2.4.90"}, {"jpeg2000-lossy", "1.2.840.10008.1.2.4.91"}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.option);
        // Each kind gets a fresh folder, so the files of one kind never mix with another.
        QTemporaryDir folder;
        ASSERT_EQ(runMaker({folder.path(), QStringLiteral("--patients"), QStringLiteral("1"), QStringLiteral("--width"),
                            QStringLiteral("48"), QStringLiteral("--height"), QStringLiteral("62"),
                            QStringLiteral("--compression"), QLatin1String(kind.option)}),
                  0);
        const QFileInfoList files = QDir(folder.path()).entryInfoList(QDir::Files);
        ASSERT_FALSE(files.isEmpty());
        for (const QFileInfo &file : files) {
            const dicom::DicomImage image = dicom::ReadDicomImage(file.filePath());
            OFString syntax;
            // The syntax is read from the file meta information, not the dataset.
            image.owner()->getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
            EXPECT_EQ(QString::fromLatin1(syntax.c_str()), QLatin1String(kind.syntax));
            // A picture, not a blank: the breast against a dark background.
            const QImage picture = dicom::RenderRegion(image, 0, 0, 48, 62, 1.0f);
            int darkest = 255, brightest = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    darkest = std::min(darkest, qGray(picture.pixel(x, y)));
                    brightest = std::max(brightest, qGray(picture.pixel(x, y)));
                }
            // A spread of more than 60 grey levels shows a real picture. No exact comparison is
            // made, so lossy kinds can pass.
            EXPECT_GT(brightest - darkest, 60);
        }
    }
}

TEST(MakeDemoStudiesTest, ImagesAreTwelveBitWithTheWindowTheirTissueCallsFor)
{
    QTemporaryDir folder;
    ASSERT_EQ(runMaker({folder.path(), QStringLiteral("--patients"), QStringLiteral("3"), QStringLiteral("--width"),
                        QStringLiteral("96"), QStringLiteral("--height"), QStringLiteral("120")}),
              0);
    const QFileInfoList files = QDir(folder.path()).entryInfoList({QStringLiteral("*.dcm")}, QDir::Files);
    // Three patients with at least one study of four views each give at least 12 files.
    ASSERT_GE(files.size(), 12);
    for (const QFileInfo &file : files) {
        DcmFileFormat format;
        // The file is loaded directly with DCMTK, so the stored pixel words and window attributes
        // are read as they were written.
        ASSERT_TRUE(format.loadFile(file.filePath().toLocal8Bit().constData()).good());
        DcmDataset *data = format.getDataset();
        Uint16 bits = 0, highBit = 0;
        data->findAndGetUint16(DCM_BitsStored, bits);
        data->findAndGetUint16(DCM_HighBit, highBit);
        EXPECT_EQ(bits, 12) << file.fileName().toStdString();
        EXPECT_EQ(highBit, 11);
        Float64 centre = 0, width = 0;
        ASSERT_TRUE(data->findAndGetFloat64(DCM_WindowCenter, centre).good());
        ASSERT_TRUE(data->findAndGetFloat64(DCM_WindowWidth, width).good());
        const Uint16 *pixels = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(data->findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
        // The breast (everything above the dark background): within 12 bits,
        // and its middle 90 % inside the window, neither white nor black.
        std::vector<Uint16> tissue;
        for (unsigned long k = 0; k < count; ++k) {
            EXPECT_LE(pixels[k], 4095) << "pixel " << k;
            // 4095 / 10 is 409 in integer division; brighter pixels count as tissue.
            if (pixels[k] > 4095 / 10)
                tissue.push_back(pixels[k]);
        }
        // Tissue must be more than a fifth of the pixels, so the percentiles below come from a
        // real region.
        ASSERT_GT(tissue.size(), count / 5);
        std::sort(tissue.begin(), tissue.end());
        // These are the 5th and 95th percentiles. With 1000 tissue values they are the values at
        // indices 50 and 950.
        const double low = tissue[tissue.size() / 20], high = tissue[tissue.size() * 19 / 20];
        // The window spans centre ± width / 2. Example: centre 2000 and width 1600 give 1200 to
        // 2800, which must hold both percentiles.
        EXPECT_GE(low, centre - width / 2) << file.fileName().toStdString();
        EXPECT_LE(high, centre + width / 2) << file.fileName().toStdString();
        EXPECT_LE(width, 4095 / 2) << "the window narrows to the tissue";
        // The lower edge of the window must stay at or above 409, so the background maps below it.
        EXPECT_GE(centre - width / 2, 4095 / 10) << "the background stays black";
    }
}

TEST(MakeDemoStudiesTest, RefusesBadArguments)
{
    QTemporaryDir folder;
    // Exit code 2 is expected for no arguments, for a patient count that is not a number and for
    // an unknown compression.
    EXPECT_EQ(runMaker({}), 2);
    EXPECT_EQ(runMaker({folder.path(), QStringLiteral("--patients"), QStringLiteral("none")}), 2);
    EXPECT_EQ(runMaker({folder.path(), QStringLiteral("--compression"), QStringLiteral("zip")}), 2);
    // None of the refused runs may write anything into the folder.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

} // namespace
