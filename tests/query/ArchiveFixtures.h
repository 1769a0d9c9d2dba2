#pragma once

#include <DicomFixtureBuilder.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

// The two patients the archive tests hold: one with an apostrophe in the
// name and two studies, one with a Latin-1 name and one study.
struct ArchiveStudy
{
    QString patientId;
    QString studyUid;
    QDate date;
    std::vector<fixtures::DicomFixtureBuilder> images;
};

// One study of `images` small mammograms (R CC, L CC, R MLO, L MLO, ...),
// names in ISO_IR 100 when `latin1`.
ArchiveStudy MakeArchiveStudy(const QString &patientId, const QString &name, const QDate &date, int images, bool latin1,
                              const QString &accession);

struct ArchiveContent
{
    ArchiveStudy apostropheFirst;    // "P-APOS", 2024-03-01, 2 images
    ArchiveStudy apostropheSecond;   // "P-APOS", 2024-05-10, 2 images
    ArchiveStudy latin;              // "P-LATIN", 2024-04-02, 3 images

    static ArchiveContent Make();
    std::vector<const ArchiveStudy *> studies() const { return {&apostropheFirst, &apostropheSecond, &latin}; }
    // Writes every image into `folder`; the paths written.
    QStringList writeInto(const QString &folder) const;
};

inline const QString &ApostropheName()
{
    static const QString name = QStringLiteral("O'BRIEN^MARY");
    return name;
}
inline const QString &LatinName()
{
    static const QString name = QStringLiteral("MÜLLER^JÖRG");
    return name;
}
