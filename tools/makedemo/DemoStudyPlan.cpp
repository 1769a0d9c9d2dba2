/*
 * Turns DemoOptions into a list of DicomFixtureBuilder copies, one per image file, using one
 * mt19937 seeded from the options, so each draw follows from the seed in a fixed order. A
 * per-patient builder holds the shared patient tags. Each study copies it and adds study and
 * series fields, and each screening view copies the study builder and adds instance, acquisition
 * and exposure tags. Nothing is written here; the returned builders carry all the data.
 */
#include "DemoStudyPlan.h"

#include "DicomData.h"

#include <QSet>

#include <random>

namespace {

const char *const kLastNames[] = {
    "ANDERSSON", "BAKER",    "CARVALHO", "DUBOIS",  "EVANS",    "FISCHER",  "GARCÍA",   "HANSEN",
    "IVANOVA",   "JOHNSON",  "KOWALSKA", "LINDQVIST", "MÜLLER", "NOVÁKOVÁ", "O'BRIEN", "PETERSEN",
    "QUINN",     "ROSSI",    "SCHMIDT",  "THOMPSON", "UNDERWOOD", "VAN DIJK", "WEBER",  "YILMAZ"};

const char *const kFirstNames[] = {
    "ANNA",  "BEATRICE", "CLAIRE", "DOROTHEA", "ELENA", "FRANÇOISE", "GRETA",  "HELEN",
    "INGRID", "JULIA",   "KAREN",  "LUCÍA",    "MARIA", "NORA",      "OLIVIA", "PAULA",
    "RUTH",   "SOFIA",   "THERESE", "URSULA",  "VERA",  "WILMA",     "ZOË",    "MARGARET"};

const char *const kInstitutions[] = {"Riverside Breast Centre", "St. Agnes Hospital", "Northfield Imaging",
                                     "Harbour Women's Clinic"};

// pick can return the empty last entry, so some studies get an empty referring physician.
const char *const kPhysicians[] = {"HALE^SIMON", "ORTEGA^MARTA", "NG^DAVID", "BRENNAN^LOUISE", ""};

constexpr int kBitsStored = 12;
// The drawn breast lies between 30 % (the skin line) and 78 % (dense tissue,
// the pectoral muscle) of the stored range.
constexpr double kTissueLow = 0.30 * 4095, kTissueHigh = 0.78 * 4095;
// With 4095 as the full range, low is 1228.5 and high 3194.1. That gives a window centre of about
// 2211.3 and a width of about 1965.6.
constexpr double kTissueCentre = (kTissueLow + kTissueHigh) / 2, kTissueWidth = kTissueHigh - kTissueLow;

// Draws a uniform index over the whole array, since N is deduced from the array and N - 1 is its
// last index. fromUtf8 keeps the accented names intact.
template <size_t N>
QString pick(const char *const (&list)[N], std::mt19937 &random)
{
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(random)]);
}

// The patient's age at a date as DICOM writes it ("065Y").
QString ageAt(const QDate &birth, const QDate &date)
{
    // Counts the year difference, less one if the birthday has not come yet in the date's year.
    // Born 1950-06-10, on 2015-03-01 this gives 65 - 1 = 64, written as "064Y".
    int years = date.year() - birth.year();
    if (date < birth.addYears(years))
        --years;
    return QStringLiteral("%1Y").arg(years, 3, 10, QLatin1Char('0'));
}

// True when every UTF-16 unit is at most 0x7F; an empty string counts as plain.
bool isPlainAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace

DemoPlan MakeDemoPlan(const DemoOptions &options)
{
    // All randomness goes through this one generator, so adding, removing or reordering a draw
    // below changes every later value for the same seed.
    std::mt19937 random(options.seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    DemoPlan plan;
    // Accession numbers start at a random value and count up across all patients and studies, so
    // no two repeat within one plan.
    int accession = between(10000, 90000);
    QSet<QString> usedIds;
    for (int p = 0; p < options.patients; ++p) {
        const QString lastName = pick(kLastNames, random);
        const QString firstName = pick(kFirstNames, random);
        const QString patientName = lastName + QLatin1Char('^') + firstName;
        // IDs are redrawn until unused, so each patient ID is unique within the plan; there are
        // 900000 possible numbers.
        QString patientId;
        do
            patientId = QStringLiteral("DEMO%1").arg(between(100000, 999999));
        while (usedIds.contains(patientId));
        usedIds.insert(patientId);
        // Days stop at 28 so that every month yields a valid date.
        const QDate birth(between(1942, 1984), between(1, 12), between(1, 28));
        const QString institution = pick(kInstitutions, random);

        fixtures::DicomFixtureBuilder patient;
        patient.patient(patientId, patientName)
            .sex(QStringLiteral("F"))
            .birthDate(birth)
            .institution(institution)
            .manufacturer(QStringLiteral("Demo Imaging"))
            .size(options.width, options.height)
            // 12 bits, as for-presentation mammograms are stored and as the
            // modality presets are made for, with a window from the skin to
            // the densest tissue.
            .bitsStored(kBitsStored)
            .window(kTissueCentre, kTissueWidth)
            .compression(options.compression);
        // Names with accents are written as a Latin-1 unit would write them.
        patient.characterSet(isPlainAscii(patientName) ? QString() : QStringLiteral("ISO_IR 100"));

        // The newest study within the last months, priors one to three years
        // before each other.
        const int studies = between(1, 3);
        // The first study is 0 to 120 days before newestStudy. Each later study moves back 365 to
        // 1095 days at the end of the loop, so studies run newest first.
        QDate date = options.newestStudy.addDays(-between(0, 120));
        for (int s = 0; s < studies; ++s) {
            const QTime time(between(7, 17), between(0, 59), between(0, 59));
            // Copying the patient builder gives each study its own fields and leaves the patient
            // template unchanged.
            fixtures::DicomFixtureBuilder study = patient;
            study.studyUid(dicom::NewUID())
                .seriesUid(dicom::NewUID())
                .studyDate(date)
                .studyTime(time)
                .seriesDate(date)
                .seriesTime(time)
                .accessionNumber(QStringLiteral("MG%1").arg(accession++))
                .studyDescription(s == 0 && studies > 1 && between(0, 3) == 0 ? QStringLiteral("MAMMOGRAPHY DIAGNOSTIC")
                                                                             : QStringLiteral("MAMMOGRAPHY SCREENING"))
                .referringPhysician(pick(kPhysicians, random))
                .seriesNumber(1)
                .seriesDescription(QStringLiteral("Bilateral mammography"));
            int number = 1;
            for (const fixtures::FixtureView &view : fixtures::kScreeningViews) {
                // Image n is stamped 45·n seconds after the study time; the first image is at +45
                // s.
                const QTime imageTime = time.addSecs(45 * number);
                fixtures::DicomFixtureBuilder image = study;
                image.newInstance()
                    .view(QLatin1String(view.laterality), QLatin1String(view.view))
                    .acquisitionDate(date)
                    .acquisitionTime(imageTime)
                    .contentDate(date)
                    .contentTime(imageTime)
                    .acquisitionNumber(number)
                    .instanceNumber(number)
                    .seed(static_cast<quint32>(random()));
                // What a mammography unit writes and the on-image text shows:
                // the patient's age at the exam and the exposure settings.
                image.set(0x0010, 0x1010, ageAt(birth, date))
                    .set(0x0018, 0x0060, QString::number(27 + (number + s) % 4))
                    .set(0x0018, 0x7050, QStringLiteral("RHODIUM"))
                    .set(0x0018, 0x1166, QStringLiteral("RECIPROCATING"));
                plan.images.push_back(image);
                ++number;
            }
            ++plan.studies;
            date = date.addDays(-between(365, 3 * 365));
        }
        ++plan.patients;
    }
    return plan;
}
