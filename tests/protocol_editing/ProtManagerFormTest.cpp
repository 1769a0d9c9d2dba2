// The protocol manager on the offscreen platform: its list with the default
// marker, the preview, Duplicate, Default and Delete on the user's list, the
// editor it opens (also while the list changes under an open edit), and
// Close, which writes the user's protocols.xml.

#include "EditingSupport.h"
#include "MountNamespace.h"
#include "SystemPrivileges.h"
#include "TestIcons.h"

#include <EditorStepStrip.h>
#include <ProtEditForm.h>
#include <ProtManagerForm.h>
#include <StepContainer.h>
#include <ThumbnailStrip.h>

#include <AppState.h>
#include <DicomUtils.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>


#include <functional>

namespace {

// Builds a protocol whose steps are named "name-k" counting from 1, each with one view port per
// monitor, RCC on the left and LCC on the right. For example, AddProtocol(list, "B", 2) gives
// steps "B-1" and "B-2". The shared pointer it returns lets a test check a protocol by identity
// after deletes have moved it.
std::shared_ptr<cProtocolItem> AddProtocol(cProtocolItems &list, const QString &name, int steps, bool isDefault = false)
{
    // Tests read the list back with 1-based Item numbers in the order added, so the first
    // AddProtocol of a test is Item(1).
    auto protocol = list.Add(name, isDefault);
    for (int k = 1; k <= steps; ++k) {
        auto step = protocol->Steps()->Add(QStringLiteral("%1-%2").arg(name).arg(k), QStringLiteral("0"));
        step->LeftMonitor()->ViewPorts()->AddNew()->SetViewName(QStringLiteral("RCC"));
        step->RightMonitor()->ViewPorts()->AddNew()->SetViewName(QStringLiteral("LCC"));
    }
    return protocol;
}

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// saved content instead of stopping the test at the read.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs initTestCase once, then each private slot in declared order, with init before and
// cleanup after every one. Each test therefore starts with a fresh user, an empty protocol list
// and no protocols.xml.
class ProtManagerFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theListMarksTheDefaultAndNothingIsPreviewed();
    void theReleasedEntryIsPreviewedInRowsOfFour();
    void longNamesAndStepNamesAreShownWhole();
    void defaultClicksLeaveAtMostOneDefault();
    void standardAndCompleteCannotBeDeleted();
    void aDeleteKeepsEveryEntryOnItsProtocolAndEmptiesThePreview();
    void duplicateAppendsCopiesAtTheEnd();
    void anEditSurvivesADeleteThatMovesItsProtocol();
    void newOrModifyWhileAnEditIsOpenAsksFirst();
    void closeWritesTheProtocolsAndDropsAnOpenEdit();
    void aFailedSaveIsToldAndTheOldFileStays();
    void aFileReadInPartIsNotWrittenOverAndCloseSaysWhy();
    void aFileNotReadWholeIsWrittenOverOnlyWhenTheReaderStartsAfresh();

private:
    // Clears first so exactly one entry is selected, since Default, Duplicate, Delete and Modify
    // act on the selection.
    void select(int row);
    // Gives the shown texts, including any " (default)" suffix.
    QStringList entryTexts() const;
    // Gives EntryPosition for every row; the tests expect the 1-based position of that row's
    // protocol, e.g. {1, 2, 3} for three entries.
    QList<int> entryData() const;
    // This is the file Close writes, because init makes the temporary profile the user's
    // directory.
    QString file() const { return QDir(m_profile.path()).filePath(QStringLiteral("protocols.xml")); }

    TestIconFolder m_icons;
    QTemporaryDir m_profile;
    // Points at the EditingMessages object the message service took over in init. Tests read its
    // shown records and set its answer through it.
    EditingMessages *m_messages = nullptr;
    // Shares the current user's list, so changes the manager makes are seen here without
    // reloading.
    std::shared_ptr<cProtocolItems> m_protocols;
    std::unique_ptr<ProtManagerForm> m_manager;
    // Created with the manager as parent in MAKE_MANAGER and replaced each time a manager is made;
    // it is not deleted on its own here.
    ProtEditForm *m_editor = nullptr;
};

void ProtManagerFormTest::initTestCase()
{
    QVERIFY(m_icons.ok());
    QVERIFY(m_profile.isValid());
    // Called once for the whole run, before any form is built.
    InitViewCodes();
}

void ProtManagerFormTest::init()
{
    // A new user per test, so protocols from one test never reach the next. "reader" is the name
    // the manager is expected to show in txtUserName.
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->SetUserName(QStringLiteral("reader"));
    gCurrentUser->SetUserDir(m_profile.path() + QLatin1Char('/'));
    m_protocols = gCurrentUser->Protocols();
    auto messages = std::make_unique<EditingMessages>();
    // Keeps a raw pointer before ownership moves, so the test talks to the same object the forms
    // use.
    m_messages = messages.get();
    SetMessageService(std::move(messages));
    // Several tests write protocols.xml through Close or SaveProtocolsToFile, so it is removed
    // before each test.
    QFile::remove(file());
}

void ProtManagerFormTest::cleanup()
{
    // Drops the manager, and with it the editor made under it, before the user whose list it
    // shows.
    m_manager.reset();
    gCurrentUser.reset();
}

void ProtManagerFormTest::select(int row)
{
    m_manager->lstProtocols()->clearSelection();
    m_manager->lstProtocols()->item(row)->setSelected(true);
}

QStringList ProtManagerFormTest::entryTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_manager->lstProtocols()->count(); ++row)
        texts << m_manager->lstProtocols()->item(row)->text();
    return texts;
}

QList<int> ProtManagerFormTest::entryData() const
{
    QList<int> data;
    for (int row = 0; row < m_manager->lstProtocols()->count(); ++row)
        data << m_manager->EntryPosition(row);
    return data;
}

// Makes the manager (its load) with an editor for the protocols there are.
#define MAKE_MANAGER()                                                                                                \
    do {                                                                                                              \
        m_manager = std::make_unique<ProtManagerForm>();                                                              \
        m_editor = new ProtEditForm(m_manager.get());                                                                 \
        m_manager->SetEditor(m_editor);                                                                               \
        m_manager->show();                                                                                            \
    } while (false)

// A name wider than the list wraps with its " (default)"; a step name wider
// than its thumbnail is drawn smaller: neither loses an end.
void ProtManagerFormTest::longNamesAndStepNamesAreShownWhole()
{
    // Only the first protocol is default, so only its entry carries " (default)" and becomes long
    // enough to wrap.
    AddProtocol(*m_protocols, QStringLiteral("SCREENING WITH PRIORS"), 1, true);
    m_protocols->Item(1)->Steps()->Item(1)->SetStepName(QStringLiteral("CC CURRENT / PRIOR"));
    AddProtocol(*m_protocols, QStringLiteral("CURRENT FOUR VIEWS"), 1);
    MAKE_MANAGER();
    QListWidget *list = m_manager->lstProtocols();
    QVERIFY(QTest::qWaitForWindowExposed(m_manager.get()));
    // The viewport's inner width is the space an entry may use.
    const int inner = list->viewport()->width();
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        const QRect place = list->visualItemRect(list->item(i));
        // Word-wrapped height that the text needs at a width a little under the viewport's.
        const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, inner - 8, 1000), Qt::TextWordWrap, text);
        // Each entry must be at least that tall and must end within the viewport (right < inner +
        // 1 means right <= inner). The text is the failure message.
        QVERIFY2(place.height() >= needed.height() && place.right() < inner + 1, qPrintable(text));
    }
    QCOMPARE(list->item(0)->text(), QStringLiteral("SCREENING WITH PRIORS (default)"));
    // The default entry being taller than the short one shows that the wrap really took place.
    QVERIFY(list->visualItemRect(list->item(0)).height() > list->visualItemRect(list->item(1)).height());

    // Previews the first protocol, whose step was renamed to the long name.
    m_manager->SetSelectedProtocol(0);
    const QLabel *name = m_manager->Preview().Element(0)->lblStepName();
    QCOMPARE(name->text(), QStringLiteral("CC CURRENT / PRIOR"));
    // The label's text fits its width with nothing cut off, so the font was made smaller to fit.
    QVERIFY(QFontMetrics(name->font()).horizontalAdvance(name->text()) <= name->width());
}

void ProtManagerFormTest::theListMarksTheDefaultAndNothingIsPreviewed()
{
    AddProtocol(*m_protocols, QStringLiteral("A"), 1);
    AddProtocol(*m_protocols, QStringLiteral("B"), 2, true);
    AddProtocol(*m_protocols, QStringLiteral("C"), 1);
    MAKE_MANAGER();

    QCOMPARE(m_manager->windowTitle(), QStringLiteral("Protocol Manager"));
    QCOMPARE(m_manager->txtUserName()->text(), QStringLiteral("reader"));
    QCOMPARE(m_manager->txtHelp()->toPlainText(),
             QStringLiteral("User New, Duplicate and Modify to customize protocols. The default protocol should be the "
                            "most used one."));
    QCOMPARE(entryTexts(), QStringList({"A", "B (default)", "C"}));
    // Each row is tied to its protocol's 1-based position.
    QCOMPARE(entryData(), QList<int>({1, 2, 3}));
    QVERIFY(m_manager->lstProtocols()->selectedItems().isEmpty());
    // -1 means that no entry is previewed.
    QCOMPARE(m_manager->ShownEntry(), qint16(-1));
    QVERIFY(m_manager->Preview().Element(0)->isHidden());

    // Buttons without a selected entry do nothing.
    m_manager->btn_default()->click();
    m_manager->btn_Dup()->click();
    m_manager->btn_delete()->click();
    m_manager->btn_Modify()->click();
    // With nothing selected, none of the four buttons may add, remove, open an editor or show a
    // message.
    QCOMPARE(m_protocols->Count(), 3);
    QVERIFY(!m_editor->IsEditing());
    QVERIFY(m_messages->shown.empty());
}

void ProtManagerFormTest::theReleasedEntryIsPreviewedInRowsOfFour()
{
    AddProtocol(*m_protocols, QStringLiteral("NINE"), 9);
    AddProtocol(*m_protocols, QStringLiteral("TWO"), 2);
    AddProtocol(*m_protocols, QStringLiteral("NONE"), 0);
    MAKE_MANAGER();
    ThumbnailStrip &preview = m_manager->Preview();

    // The first entry holds nine steps, enough for three rows.
    m_manager->SetSelectedProtocol(0);
    QCOMPARE(m_manager->ShownEntry(), qint16(0));
    QCOMPARE(preview.Count(), 9);
    // Columns step 2035 to the right and rows step 1690 down. Element 3 therefore ends the first
    // row at x 6195, element 4 opens the second row at y 1780, and element 8 opens the third row
    // at y 3470.
    QCOMPARE(preview.Place(3), QRect(90 + 3 * 2035, 90, 1935, 1590));
    QCOMPARE(preview.Place(4), QRect(90, 90 + 1690, 1935, 1590));
    QCOMPARE(preview.Place(8), QRect(90, 90 + 2 * 1690, 1935, 1590));
    // 90 + 3 * 1590 + 200 = 4860 for three rows.
    QCOMPARE(preview.ScrollHeight(), 90 + 3 * 1590 + 200);
    // Element 8 is the ninth step, so its name is "NINE-9".
    QCOMPARE(preview.Element(8)->ContainerName(), QStringLiteral("NINE-9"));
    QCOMPARE(preview.Element(8)->lblStepName()->font().family(), QStringLiteral("Calibri"));

    // A release over another entry previews it, reusing the thumbnails.
    QPointer<StepContainer> second = preview.Element(1);
    const QRect entry = m_manager->lstProtocols()->visualItemRect(m_manager->lstProtocols()->item(1));
    // A real mouse click at the centre of row 1 previews through the release, not through
    // SetSelectedProtocol.
    QTest::mouseClick(m_manager->lstProtocols()->viewport(), Qt::LeftButton, {}, entry.center());
    QCOMPARE(m_manager->ShownEntry(), qint16(1));
    QCOMPARE(preview.Count(), 2);
    QCOMPARE(preview.Element(1), second.data());
    QCOMPARE(preview.Element(1)->ContainerName(), QStringLiteral("TWO-2"));
    // With only two steps the test expects no scroll height.
    QCOMPARE(preview.ScrollHeight(), 0);

    // Below the last entry nothing changes; a protocol without steps shows none.
    QTest::mouseClick(m_manager->lstProtocols()->viewport(), Qt::LeftButton, {},
                      QPoint(10, m_manager->lstProtocols()->viewport()->height() - 3));
    QCOMPARE(m_manager->ShownEntry(), qint16(1));
    m_manager->SetSelectedProtocol(2);
    // The stepless protocol leaves even the first thumbnail hidden.
    QVERIFY(preview.Element(0)->isHidden());
}

void ProtManagerFormTest::defaultClicksLeaveAtMostOneDefault()
{
    // A file may mark several protocols default.
    for (const char *name : {"P1", "P2", "P3", "P4"})
        AddProtocol(*m_protocols, QString::fromLatin1(name), 1, QByteArray(name) != "P2");
    MAKE_MANAGER();
    QCOMPARE(entryTexts(), QStringList({"P1 (default)", "P2", "P3 (default)", "P4 (default)"}));

    const struct {
        int row;
        int defaultRow;   // -1: none
    } clicks[] = {{2, -1}, {1, 1}, {1, -1}, {3, 3}, {0, 0}, {3, 3}, {3, -1}, {2, 2}};
    for (const auto &click : clicks) {
        select(click.row);
        m_manager->btn_default()->click();
        QStringList expected;
        for (int row = 0; row < 4; ++row) {
            // Item numbers are 1-based, so row 0 is Item(1).
            const auto protocol = m_protocols->Item(row + 1);
            QCOMPARE(protocol->IsDefault(), row == click.defaultRow);
            expected << (row == click.defaultRow ? protocol->ProtocolName() + " (default)" : protocol->ProtocolName());
        }
        QCOMPARE(entryTexts(), expected);
        // The click keeps the clicked entry selected.
        QVERIFY(m_manager->lstProtocols()->item(click.row)->isSelected());
    }
}

void ProtManagerFormTest::standardAndCompleteCannotBeDeleted()
{
    AddProtocol(*m_protocols, QStringLiteral("STANDARD"), 1, true);
    AddProtocol(*m_protocols, QStringLiteral("COMPLETE"), 1);
    // The lowercase name is not protected; only the exact upper-case names are refused, as the
    // deletion further down shows.
    AddProtocol(*m_protocols, QStringLiteral("standard"), 1);
    MAKE_MANAGER();

    // Both protected names are refused with an Information message, without asking first.
    for (int row : {0, 1}) {
        select(row);
        m_manager->btn_delete()->click();
    }
    QCOMPARE(m_protocols->Count(), 3);
    QCOMPARE(m_messages->shown.size(), std::size_t(2));
    QCOMPARE(m_messages->shown[0].text, QStringLiteral("STANDARD protocol cannot be deleted!"));
    QCOMPARE(m_messages->shown[0].icon, MessageIcon::Information);
    QCOMPARE(m_messages->shown[1].text, QStringLiteral("COMPLETE protocol cannot be deleted!"));

    // Any other name is asked for; No keeps it.
    select(2);
    // No to the question keeps the protocol.
    m_messages->answer = MessageResult::No;
    m_manager->btn_delete()->click();
    QCOMPARE(m_messages->shown.back().text, QStringLiteral("Are you sure you want to delete the protocol?"));
    QCOMPARE(m_messages->shown.back().icon, MessageIcon::Question);
    QCOMPARE(m_protocols->Count(), 3);
    m_messages->answer = MessageResult::Yes;
    m_manager->btn_delete()->click();
    QCOMPARE(m_protocols->Count(), 2);
    QCOMPARE(entryTexts(), QStringList({"STANDARD (default)", "COMPLETE"}));
}

void ProtManagerFormTest::aDeleteKeepsEveryEntryOnItsProtocolAndEmptiesThePreview()
{
    AddProtocol(*m_protocols, QStringLiteral("A"), 1);
    AddProtocol(*m_protocols, QStringLiteral("B"), 3, true);
    AddProtocol(*m_protocols, QStringLiteral("C"), 2);
    MAKE_MANAGER();
    // Selecting through SetSelectedProtocol also makes B the entry Delete acts on, so no select
    // call is needed.
    m_manager->SetSelectedProtocol(1);
    QCOMPARE(m_manager->Preview().Count(), 3);

    m_manager->btn_delete()->click();
    QCOMPARE(entryTexts(), QStringList({"A", "C"}));
    // Positions are renumbered, so C's entry now holds 2.
    QCOMPARE(entryData(), QList<int>({1, 2}));
    QCOMPARE(m_manager->ShownEntry(), qint16(-1));
    QVERIFY(m_manager->Preview().Element(0)->isHidden());

    // The entry that moved up previews its own protocol, Modify opens it.
    const QRect entry = m_manager->lstProtocols()->visualItemRect(m_manager->lstProtocols()->item(1));
    // Clicking the entry that moved up must preview C with its two steps, not the deleted B.
    QTest::mouseClick(m_manager->lstProtocols()->viewport(), Qt::LeftButton, {}, entry.center());
    QCOMPARE(m_manager->Preview().Count(), 2);
    QCOMPARE(m_manager->Preview().Element(0)->ContainerName(), QStringLiteral("C-1"));
    m_manager->btn_Modify()->click();
    QVERIFY(m_editor->isVisible());
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("C"));
    // The editor opens at the manager's position.
    QCOMPARE(m_editor->pos(), m_manager->pos());
}

void ProtManagerFormTest::duplicateAppendsCopiesAtTheEnd()
{
    AddProtocol(*m_protocols, QStringLiteral("A"), 2, true);
    AddProtocol(*m_protocols, QStringLiteral("B"), 1);
    AddProtocol(*m_protocols, QStringLiteral("C"), 1);
    MAKE_MANAGER();
    select(0);
    // Two Duplicates from the same selected entry each add a copy named "COPY OF A" at the end.
    m_manager->btn_Dup()->click();
    m_manager->btn_Dup()->click();

    QCOMPARE(entryTexts(), QStringList({"A (default)", "B", "C", "COPY OF A", "COPY OF A"}));
    QCOMPARE(entryData(), QList<int>({1, 2, 3, 4, 5}));
    QCOMPARE(m_protocols->Count(), 5);
    const auto copy = m_protocols->Item(5);
    // A copy is never default and has the same number of steps. Its steps get new InstanceUID
    // values, so the first step's UID differs from the original's.
    QVERIFY(!copy->IsDefault());
    QCOMPARE(copy->Steps()->Count(), 2);
    QVERIFY(copy->Steps()->Item(1)->InstanceUID() != m_protocols->Item(1)->Steps()->Item(1)->InstanceUID());
    // The selection stays on the original, which is why the second Duplicate copied A again.
    QVERIFY(m_manager->lstProtocols()->item(0)->isSelected());
}

void ProtManagerFormTest::anEditSurvivesADeleteThatMovesItsProtocol()
{
    const auto a = AddProtocol(*m_protocols, QStringLiteral("A"), 1);
    const auto b = AddProtocol(*m_protocols, QStringLiteral("B"), 2);
    const auto c = AddProtocol(*m_protocols, QStringLiteral("C"), 1);
    // Text snapshot of C, used to prove the edit to B never lands on C.
    const QString cBefore = ProtocolText(*c);
    MAKE_MANAGER();

    // Modify B (position 2), then delete A in the manager: B moves to 1 and
    // C stands at position 2.
    select(1);
    m_manager->btn_Modify()->click();
    QVERIFY(m_editor->IsEditing());
    // A change in the editor that only OK applies.
    m_editor->txtStepName()->setText(QStringLiteral("RENAMED"));
    select(0);
    m_manager->btn_delete()->click();
    QCOMPARE(m_protocols->Count(), 2);

    // After the delete, position 2 belongs to C. OK must still apply the edit to B itself, which
    // the pointer comparisons check.
    m_editor->btnOK()->click();
    QVERIFY(!m_editor->IsEditing());
    QCOMPARE(m_protocols->Count(), 2);
    QCOMPARE(m_protocols->Item(1), b);
    QCOMPARE(b->Steps()->Item(1)->StepName(), QStringLiteral("RENAMED"));
    QCOMPARE(m_protocols->Item(2), c);
    QCOMPARE(ProtocolText(*c), cBefore);
    QCOMPARE(entryTexts(), QStringList({"B", "C"}));

    // The edited protocol is deleted meanwhile: the edit comes back as a new
    // protocol and nothing else goes.
    select(0);
    m_manager->btn_Modify()->click();
    m_editor->txtProtocolName()->setText(QStringLiteral("B2"));
    m_manager->btn_delete()->click();
    QCOMPARE(m_protocols->Count(), 1);
    m_editor->btnOK()->click();
    // OK re-adds the edit as a new protocol at the end with B's two steps; C stays first.
    QCOMPARE(m_protocols->Count(), 2);
    QCOMPARE(m_protocols->Item(1), c);
    QCOMPARE(m_protocols->Item(2)->ProtocolName(), QStringLiteral("B2"));
    QCOMPARE(m_protocols->Item(2)->Steps()->Count(), 2);
    // Marks a as used; it exists only to be deleted by position.
    Q_UNUSED(a);
}

void ProtManagerFormTest::newOrModifyWhileAnEditIsOpenAsksFirst()
{
    AddProtocol(*m_protocols, QStringLiteral("A"), 1);
    AddProtocol(*m_protocols, QStringLiteral("B"), 1);
    MAKE_MANAGER();
    select(0);
    m_manager->btn_Modify()->click();
    m_editor->txtStepName()->setText(QStringLiteral("KEEP ME"));

    // No to the question keeps the open edit. The editor still shows A, and its unapplied step
    // rename is not lost.
    m_messages->answer = MessageResult::No;
    m_manager->btn_New()->click();
    QCOMPARE(m_messages->shown.size(), std::size_t(1));
    QCOMPARE(m_messages->shown.back().icon, MessageIcon::Question);
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("A"));
    QCOMPARE(m_editor->CurrentStep()->StepName(), QStringLiteral("KEEP ME"));
    select(1);
    m_manager->btn_Modify()->click();
    // Modify on another entry is refused the same way while the answer is No.
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("A"));

    m_messages->answer = MessageResult::Yes;
    // Yes drops the edit and opens B, showing B's single step.
    m_manager->btn_Modify()->click();
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("B"));
    QCOMPARE(m_editor->Strip().ShownCount(), 1);
    m_manager->btn_New()->click();
    // One question each for New, Modify (No), Modify (Yes) and New (Yes) makes four.
    QCOMPARE(m_messages->shown.size(), std::size_t(4));
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("NEW"));
    // The dropped edit never reached A, so its step keeps its first name.
    QCOMPARE(m_protocols->Item(1)->Steps()->Item(1)->StepName(), QStringLiteral("A-1"));
}

void ProtManagerFormTest::closeWritesTheProtocolsAndDropsAnOpenEdit()
{
    AddProtocol(*m_protocols, QStringLiteral("A"), 2, true);
    MAKE_MANAGER();
    select(0);
    // Makes a second protocol so that the file must hold more than the one added.
    m_manager->btn_Dup()->click();
    select(0);
    m_manager->btn_Modify()->click();
    // An open edit with an unapplied name that Close must not write.
    m_editor->txtProtocolName()->setText(QStringLiteral("NOT APPLIED"));

    // Close hides both forms, ends the edit without asking, and saves the list.
    m_manager->btnClose()->click();
    QVERIFY(m_manager->isHidden());
    QVERIFY(m_editor->isHidden());
    QVERIFY(!m_editor->IsEditing());
    QVERIFY(m_messages->shown.empty());
    cProtocolItems written;
    written.LoadProtocolsFromFile(file());
    // The file read back must match the list in memory, in order and content.
    QCOMPARE(ProtocolDump(written), ProtocolDump(*m_protocols));
    QCOMPARE(written.Item(1)->ProtocolName(), QStringLiteral("A"));
    QCOMPARE(written.Item(2)->ProtocolName(), QStringLiteral("COPY OF A"));
    // The form stays loaded with its list.
    QCOMPARE(entryTexts(), QStringList({"A (default)", "COPY OF A"}));
}

void ProtManagerFormTest::aFailedSaveIsToldAndTheOldFileStays()
{
    // Skipped when the run cannot make private mounts.
    QARVEL_QSKIP_WITHOUT(Privilege::PrivateMounts);
    AddProtocol(*m_protocols, QStringLiteral("A"), 1, true);
    // Writes a first file so there are old bytes to keep.
    QVERIFY(m_protocols->SaveProtocolsToFile(file()));
    const QByteArray previous = ReadFile(file());
    MAKE_MANAGER();
    select(0);
    m_manager->btn_Dup()->click();

    // The profile folder is read-only for the save: a message, and the file
    // keeps every byte.
    const int status = RunInOwnMountNamespace([&] { return MountReadOnly(m_profile.path()); }, [&] {
        m_manager->btnClose_Click();
        if (m_messages->shown.size() != 1 || m_messages->shown[0].icon != MessageIcon::Exclamation
            || !m_messages->shown[0].text.contains(QStringLiteral("could not be saved")))
            return 1;
        if (ReadFile(file()) != previous)
            return 2;
        // The manager hides even though the save failed.
        return m_manager->isHidden() ? 0 : 3;
    });
    QVERIFY2(status != kNoMountNamespace, "no read-only bind mount could be made");
    QCOMPARE(status, 0);
    QCOMPARE(ReadFile(file()), previous);

    // Written at the next Close.
    m_manager->btnClose_Click();
    cProtocolItems written;
    written.LoadProtocolsFromFile(file());
    QCOMPARE(written.Count(), 2);
}

// A file damaged part-way, read at a login when no copy of it can be kept
// (here a read-only profile): Close does not write over it and says why.
void ProtManagerFormTest::aFileReadInPartIsNotWrittenOverAndCloseSaysWhy()
{
    QARVEL_QSKIP_WITHOUT(Privilege::PrivateMounts);
    AddProtocol(*m_protocols, QStringLiteral("A"), 1, true);
    AddProtocol(*m_protocols, QStringLiteral("B"), 1);
    QVERIFY(m_protocols->SaveProtocolsToFile(file()));
    QByteArray damaged = ReadFile(file());
    // Dropping B's IsDefault attribute is expected to stop the reader at B, so only A is read.
    damaged.replace("<Protocol Name=\"B\" IsDefault=\"False\">", "<Protocol Name=\"B\">");
    QFile out(file());
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(damaged) == damaged.size());
    out.close();
    MAKE_MANAGER();

    const int status = RunInOwnMountNamespace([&] { return MountReadOnly(m_profile.path()); }, [&] {
        // Reading under the read-only mount means no copy of the damaged file can be kept.
        m_protocols->LoadProtocolsFromFile(file());
        if (m_protocols->Count() != 1)
            return 1;   // not read in part
        // The reader, asked, starts afresh; the file is still not written
        // over while no copy of it exists.
        m_messages->answer = MessageResult::Yes;
        m_manager->btnClose_Click();
        // Yes is expected to give a question followed by a message saying the file was read only
        // in part; the file must then stay byte for byte.
        if (m_messages->shown.size() != 2 || m_messages->shown[0].icon != MessageIcon::Question
            || !m_messages->shown[1].text.contains(QStringLiteral("read only in part")))
            return 2;
        return ReadFile(file()) == damaged ? 0 : 3;
    });
    QVERIFY2(status != kNoMountNamespace, "no read-only bind mount could be made");
    QCOMPARE(status, 0);
}

// A refused file and one read only in part, as the login leaves them: Close
// asks before it writes the protocols shown over the file, and with No the
// file keeps every byte.
void ProtManagerFormTest::aFileNotReadWholeIsWrittenOverOnlyWhenTheReaderStartsAfresh()
{
    // Twenty nested elements inside Protocols; the case table expects the reader to refuse this
    // file and read no protocol.
    const QByteArray nested = "<Protocols>" + QByteArray("<a>").repeated(20) + QByteArray("</a>").repeated(20)
                              + "</Protocols>";
    AddProtocol(*m_protocols, QStringLiteral("A"), 1, true);
    AddProtocol(*m_protocols, QStringLiteral("B"), 1);
    QVERIFY(m_protocols->SaveProtocolsToFile(file()));
    QByteArray partly = ReadFile(file());
    // The same damage as in the previous test, expected to leave one protocol read.
    partly.replace("<Protocol Name=\"B\" IsDefault=\"False\">", "<Protocol Name=\"B\">");
    struct Case {
        const char *name;
        QByteArray content;
        int protocolsRead;
    };
    const Case cases[] = {{"refused", nested, 0}, {"read in part", partly, 1}};
    for (const Case &c : cases) {
        // Removes copies left by the previous case, so that each case checks only the copy its own
        // load made.
        for (const QString &copy : QDir(m_profile.path()).entryList({QStringLiteral("protocols.xml.damaged-*")}))
            QFile::remove(QDir(m_profile.path()).filePath(copy));
        QFile out(file());
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(c.content) == c.content.size());
        out.close();
        // Loads the way a login does, before the manager exists.
        m_protocols->LoadProtocolsFromFile(file());   // as at the login
        QCOMPARE(m_protocols->Count(), c.protocolsRead);
        const QString copy = m_protocols->LastReading().copy;
        // The load must keep a copy holding exactly the bytes it could not read whole.
        QVERIFY2(!copy.isEmpty() && ReadFile(copy) == c.content, c.name);
        MAKE_MANAGER();
        // Forgets anything the load showed, so that the counts below cover Close alone.
        m_messages->shown.clear();

        m_messages->answer = MessageResult::No;
        // No leaves the file as it was, yet the manager still hides.
        m_manager->btnClose_Click();
        QCOMPARE(m_messages->shown.size(), std::size_t(1));
        QCOMPARE(m_messages->shown[0].icon, MessageIcon::Question);
        // Enter keeps the file: starting afresh is never the default.
        QCOMPARE(m_messages->shown[0].defaultButton, MessageResult::No);
        // The question names the copy by its native path.
        QVERIFY2(m_messages->shown[0].text.contains(QDir::toNativeSeparators(copy)), c.name);
        QVERIFY2(ReadFile(file()) == c.content, c.name);
        QVERIFY(m_manager->isHidden());
        // Asked again at the next Close.
        m_manager->btnClose_Click();
        QCOMPARE(m_messages->shown.size(), std::size_t(2));
        QVERIFY2(ReadFile(file()) == c.content, c.name);

        // Starting afresh writes the protocols shown; the copy stays.
        m_messages->answer = MessageResult::Yes;
        // Yes writes the protocols shown, and the file now reads whole.
        m_manager->btnClose_Click();
        QCOMPARE(m_messages->shown.size(), std::size_t(3));
        cProtocolItems written;
        written.LoadProtocolsFromFile(file());
        QCOMPARE(ProtocolDump(written), ProtocolDump(*m_protocols));
        QVERIFY(written.LastReading().whole);
        // The copy is kept after the file is written over.
        QCOMPARE(ReadFile(copy), c.content);
        // Nothing more to ask.
        m_manager->btnClose_Click();
        QCOMPARE(m_messages->shown.size(), std::size_t(3));
        // A new manager is made in the next case, so this one goes first.
        m_manager.reset();
    }
}

// QTEST_MAIN makes the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ProtManagerFormTest)
#include "ProtManagerFormTest.moc"
