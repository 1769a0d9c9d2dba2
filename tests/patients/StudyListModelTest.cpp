// The study list's rows without a database: the order by name (letter case
// aside), then date, and the row found by study ID after arrivals at every
// place of the list, renames that move a row, and removals; the reader's
// selection follows its study through all of them.
#include <StudyListModel.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

StudyRow studyRow(qint64 id, const QString &name, const QDate &date)
{
    StudyRow row;
    row.id = id;
    row.patientName = name;
    row.studyDate = date;
    row.modality = QStringLiteral("MG");
    row.studyUid = QStringLiteral("1.2.3.%1").arg(id);
    return row;
}

class StudyRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.setModel(&model);
        grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    }

    // What the model is told, and the order it should list: the rows listed
    // before, then the new ones, sorted by a stable sort on the keys they
    // have now (rows that compare equal keep their order).
    void apply(std::vector<StudyRow> rows, StudyListModel::Merge merge = StudyListModel::Merge::Extend)
    {
        for (const StudyRow &row : rows) {
            const auto known = std::find_if(told.begin(), told.end(), [&](const StudyRow &r) { return r.id == row.id; });
            if (known == told.end()) {
                told.push_back(row);
                expected.push_back(row.id);
            } else if (merge == StudyListModel::Merge::Replace) {
                *known = row;
            }
        }
        auto keyOf = [this](qint64 id) {
            return *std::find_if(told.begin(), told.end(), [id](const StudyRow &r) { return r.id == id; });
        };
        std::stable_sort(expected.begin(), expected.end(), [&](qint64 a, qint64 b) {
            const StudyRow ra = keyOf(a), rb = keyOf(b);
            const int byName = ra.patientName.compare(rb.patientName, Qt::CaseInsensitive);
            return byName != 0 ? byName < 0 : ra.studyDate < rb.studyDate;
        });
        model.Apply(std::move(rows), merge);
    }
    void forget(qint64 id)
    {
        told.erase(std::find_if(told.begin(), told.end(), [id](const StudyRow &r) { return r.id == id; }));
        expected.erase(std::find(expected.begin(), expected.end(), id));
    }
    std::vector<qint64> listedOrder() const
    {
        std::vector<qint64> ids;
        for (int r = 1; r <= model.Rows(); ++r)
            ids.push_back(model.Row(r).id);
        return ids;
    }
    // Every listed study is found at its row, and nothing else is found.
    void expectEveryRowFound(const char *when) const
    {
        for (int r = 1; r <= model.Rows(); ++r)
            ASSERT_EQ(model.FindRow(model.Row(r).id), r) << when << ", row " << r;
        EXPECT_EQ(model.FindRow(999999), 0) << when;
    }
    void select(qint64 id)
    {
        grid.selectionModel()->setCurrentIndex(model.index(model.FindRow(id) - 1, 3),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    qint64 currentId() const
    {
        const QModelIndex current = grid.currentIndex();
        return current.isValid() ? model.Row(current.row() + 1).id : -1;
    }
    std::vector<qint64> selectedIds() const
    {
        std::vector<qint64> ids;
        for (const QModelIndex &index : grid.selectionModel()->selectedRows())
            ids.push_back(model.Row(index.row() + 1).id);
        return ids;
    }

    StudyListModel model;
    // Checks that rows inserted, moved and removed are announced as they
    // happen; a model that breaks the rules ends the test program.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTableView grid;
    std::vector<StudyRow> told;
    std::vector<qint64> expected;
};

TEST_F(StudyRows, ArrivalsAtEveryPlaceTakeTheirRowAndEveryStudyIsFoundAtItsRow)
{
    // A first fill with names in mixed letter case, one patient with two
    // dates and two studies that tie on name and date.
    apply({studyRow(1, QStringLiteral("MILLER ANN"), QDate(2020, 5, 1)),
           studyRow(2, QStringLiteral("baker tom"), QDate(2021, 1, 1)),
           studyRow(3, QStringLiteral("Miller Ann"), QDate(2019, 5, 1)),
           studyRow(4, QStringLiteral("STONE EVE"), QDate(2022, 2, 2)),
           studyRow(5, QStringLiteral("KING LEA"), QDate(2018, 3, 3)),
           studyRow(6, QStringLiteral("KING LEA"), QDate(2018, 3, 3))});
    ASSERT_EQ(listedOrder(), (std::vector<qint64>{2, 5, 6, 3, 1, 4}));
    expectEveryRowFound("first fill");
    select(6);

    const struct
    {
        const char *where;
        QString name;
        QDate date;
    } arrivals[] = {
        {"before every row", QStringLiteral("AARON ADA"), QDate(2024, 1, 1)},
        {"after every row", QStringLiteral("ZANE ZOE"), QDate(2024, 1, 1)},
        {"in the middle", QStringLiteral("LANE LOU"), QDate(2024, 1, 1)},
        {"after the rows it ties with", QStringLiteral("king lea"), QDate(2018, 3, 3)},
        {"between two dates of one patient", QStringLiteral("MILLER ANN"), QDate(2019, 12, 1)},
        {"before the first date of a patient", QStringLiteral("miller ann"), QDate(2010, 1, 1)},
        {"without a date", QStringLiteral("STONE EVE"), QDate()},
        {"right before the selected row", QStringLiteral("KING KAI"), QDate(2024, 1, 1)},
    };
    qint64 id = 100;
    for (const auto &arrival : arrivals) {
        apply({studyRow(++id, arrival.name, arrival.date)});
        ASSERT_EQ(listedOrder(), expected) << arrival.where;
        expectEveryRowFound(arrival.where);
        EXPECT_EQ(currentId(), 6) << arrival.where;
        EXPECT_EQ(selectedIds(), std::vector<qint64>{6}) << arrival.where;
    }
    // Several in one poll, and more than are placed one by one (sorted in).
    std::vector<StudyRow> many;
    for (int k = 0; k < 100; ++k)
        many.push_back(studyRow(++id, QStringLiteral("PATIENT %1").arg((k * 37) % 100, 3, 10, QLatin1Char('0')),
                                QDate(2000, 1, 1).addDays(k)));
    for (const std::vector<StudyRow> &poll : {std::vector<StudyRow>(many.begin(), many.begin() + 3),
                                              std::vector<StudyRow>(many.begin() + 3, many.end())}) {
        apply(poll);
        ASSERT_EQ(listedOrder(), expected) << poll.size() << " at once";
        expectEveryRowFound("many at once");
        EXPECT_EQ(currentId(), 6);
        EXPECT_EQ(selectedIds(), std::vector<qint64>{6});
    }
}

TEST_F(StudyRows, ARecordedRenameOrNewDateMovesTheRowAndTheSelectionGoesWithIt)
{
    std::vector<StudyRow> fill;
    for (int k = 0; k < 20; ++k)
        fill.push_back(studyRow(k + 1, QStringLiteral("PATIENT %1").arg(k, 2, 10, QLatin1Char('0')), QDate(2020, 1, 1)));
    apply(fill);
    select(8);

    const struct
    {
        const char *change;
        qint64 id;
        QString name;
        QDate date;
    } changes[] = {
        {"the selected study renamed to the top", 8, QStringLiteral("AAA"), QDate(2020, 1, 1)},
        {"the selected study renamed to the bottom", 8, QStringLiteral("ZZZ"), QDate(2020, 1, 1)},
        {"another study moved across the selected one", 3, QStringLiteral("ZZZ"), QDate(2030, 1, 1)},
        {"a new date within the same name", 12, QStringLiteral("PATIENT 05"), QDate(2019, 1, 1)},
        {"a new date that keeps the place", 15, QStringLiteral("PATIENT 15"), QDate(2020, 6, 1)},
        {"a change of letter case only", 17, QStringLiteral("patient 16"), QDate(2020, 1, 1)},
        {"renamed to tie with a row below it", 10, QStringLiteral("PATIENT 12"), QDate(2020, 1, 1)},
        {"renamed to tie with a row above it", 19, QStringLiteral("PATIENT 12"), QDate(2020, 1, 1)},
    };
    for (const auto &change : changes) {
        StudyRow changed = studyRow(change.id, change.name, change.date);
        changed.description = QStringLiteral("changed");
        apply({changed}, StudyListModel::Merge::Replace);
        ASSERT_EQ(listedOrder(), expected) << change.change;
        expectEveryRowFound(change.change);
        EXPECT_EQ(model.CellText(model.FindRow(change.id), 2), change.name) << change.change;
        EXPECT_EQ(model.CellText(model.FindRow(change.id), 5), QStringLiteral("changed")) << change.change;
        EXPECT_EQ(currentId(), 8) << change.change;
        EXPECT_EQ(selectedIds(), std::vector<qint64>{8}) << change.change;
    }
}

TEST_F(StudyRows, RemovedStudiesLeaveEveryOtherFoundAtItsRow)
{
    std::vector<StudyRow> fill;
    for (int k = 0; k < 12; ++k)
        fill.push_back(studyRow(k + 1, QStringLiteral("PATIENT %1").arg((k * 5 + 3) % 12, 2, 10, QLatin1Char('0')),
                                QDate(2020, 1, 1)));
    apply(fill);
    select(7);
    // The first row, the last one, the study stored last, the one stored
    // first, and a study arrived after the fill.
    apply({studyRow(50, QStringLiteral("PATIENT 04"), QDate(2021, 1, 1))});
    const qint64 removals[] = {model.Row(1).id, model.Row(model.Rows()).id, 50, 1, 12};
    for (const qint64 id : removals) {
        ASSERT_TRUE(model.RemoveStudy(id)) << id;
        forget(id);
        ASSERT_EQ(listedOrder(), expected) << "without " << id;
        expectEveryRowFound("after a removal");
        EXPECT_EQ(model.FindRow(id), 0);
        EXPECT_FALSE(model.RemoveStudy(id));
        EXPECT_EQ(currentId(), 7) << "without " << id;
    }
    // A study arriving after the removals takes its place among the rest.
    apply({studyRow(60, QStringLiteral("PATIENT 07"), QDate(2019, 1, 1))});
    ASSERT_EQ(listedOrder(), expected);
    expectEveryRowFound("an arrival after removals");
    ASSERT_TRUE(model.SetStatus(60, 2));
    EXPECT_EQ(model.Row(model.FindRow(60)).status, 2);
}

} // namespace
