/*
 * Builds mammography fixture studies through DicomFixtureBuilder. MakeArchiveStudy gives each
 * study a new study UID and one shared new series UID, and adds one builder per image.
 * ArchiveContent::Make assembles three studies, two of them for the same patient on different
 * dates. writeInto then writes every image of every study into a folder and collects the resulting
 * paths.
 */
#include "ArchiveFixtures.h"

#include <DicomData.h>

using fixtures::DicomFixtureBuilder;

ArchiveStudy MakeArchiveStudy(const QString &patientId, const QString &name, const QDate &date, int images, bool latin1,
                   const QString &accession)
{
    ArchiveStudy s;
    s.patientId = patientId;
    s.studyUid = dicom::NewUID();
    s.date = date;
    const QString series = dicom::NewUID();
    // Images take these laterality and view pairs in turn by i % 4, so a study of more than four
    // images repeats views.
    const char *views[][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    for (int i = 0; i < images; ++i) {
        DicomFixtureBuilder b;
        // Only Latin-1 studies set the character set; the others leave the builder's default.
        if (latin1)
            b.characterSet(QStringLiteral("ISO_IR 100"));
        b.patient(patientId, name)
            .sex(QStringLiteral("F"))
            .birthDate(QDate(1961, 7, 14))
            .studyUid(s.studyUid)
            .studyDate(date)
            .studyTime(QTime(9, 30, 0))
            .accessionNumber(accession)
            .seriesUid(series)
            .seriesNumber(1)
            .modality(QStringLiteral("MG"))
            .bodyPart(QStringLiteral("BREAST"))
            .view(QString::fromLatin1(views[i % 4][0]), QString::fromLatin1(views[i % 4][1]))
            .instanceNumber(i + 1)
            .size(64, 80);
        // The builder is kept rather than written; files are produced only by writeInto.
        s.images.push_back(b);
    }
    return s;
}

namespace {

// Local shorthand that forwards unchanged to MakeArchiveStudy.
ArchiveStudy study(const QString &patientId, const QString &name, const QDate &date, int images, bool latin1,
                   const QString &accession)
{
    return MakeArchiveStudy(patientId, name, date, images, latin1, accession);
}

} // namespace

ArchiveContent ArchiveContent::Make()
{
    ArchiveContent c;
    // Both studies share the patient ID and name but differ in date and accession number.
    c.apostropheFirst = study(QStringLiteral("P-APOS"), ApostropheName(), QDate(2024, 3, 1), 2, false, QStringLiteral("ACC-A1"));
    c.apostropheSecond = study(QStringLiteral("P-APOS"), ApostropheName(), QDate(2024, 5, 10), 2, false, QStringLiteral("ACC-A2"));
    c.latin = study(QStringLiteral("P-LATIN"), LatinName(), QDate(2024, 4, 2), 3, true, QStringLiteral("ACC-L1"));
    return c;
}

QStringList ArchiveContent::writeInto(const QString &folder) const
{
    QStringList paths;
    // Paths are collected study by study, in the order studies() returns them, and image by image
    // within each study.
    for (const ArchiveStudy *s : studies())
        for (const DicomFixtureBuilder &image : s->images)
            paths << image.writeInto(folder);
    return paths;
}
