/*
 * Builds the Protocol Manager window, a list of the user's protocols with buttons that change that
 * collection, a preview strip, and an editor set from outside. Each list entry stores the 1-based
 * position of its protocol in UserProtocols() under Qt::UserRole. Every button resolves the
 * selection through that position, and Delete renumbers the stored positions after a removal.
 * m_shownEntry records which row the preview shows, and it goes back to -1 whenever the list is
 * rebuilt or positions shift. New and Modify do nothing until SetEditor is called. Close saves
 * protocols.xml and then refreshes the protocol bar of the default viewport.
 */
#include "ProtManagerForm.h"

#include "LibraryViewForm.h"
#include "ProtEditForm.h"
#include "ProtForm.h"
#include "ProtocolList.h"
#include "ThumbnailStrip.h"
#include "Twips.h"
#include "UpdatesOff.h"
#include "WindowPlacement.h"

#include <AppError.h>
#include <AppState.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <ProtocolFileNotice.h>
#include <ViewportForm.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

// ProtocolEntryText appends this marker, and the delete handler strips the same string before it
// compares names, so both rely on it matching exactly.
const QString kDefaultMarker = QStringLiteral(" (default)");

QLabel *BoldLabel(const QString &text, QWidget *parent, const QRect &place)
{
    auto *label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Calibri"), 12, QFont::Bold));
    label->setGeometry(place);
    return label;
}

} // namespace

// For example, a default protocol named CT is listed as "CT (default)", while a protocol that is
// not the default shows its bare name.
QString ProtocolEntryText(const cProtocolItem &protocol)
{
    return protocol.IsDefault() ? protocol.ProtocolName() + kDefaultMarker : protocol.ProtocolName();
}

ProtManagerForm::ProtManagerForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // The whole load runs under one RunLogged. When there is no current user, the user name box is
    // left empty.
    RunLogged(QStringLiteral("ProtManagerForm Form_Load"), [&] {
        BuildControls();
        LoadProtocolList();
        if (gCurrentUser)
            m_userName->setText(gCurrentUser->UserName());
        m_help->setPlainText(QStringLiteral(
            "User New, Duplicate and Modify to customize protocols. The default protocol should be the most used one."));
    });
}

ProtManagerForm::~ProtManagerForm() = default;

void ProtManagerForm::BuildControls()
{
    setObjectName(QStringLiteral("ProtManagerForm"));
    setWindowTitle(QStringLiteral("Protocol Manager"));
    // A fixed size, because all the controls below are placed at absolute twip positions.
    setFixedSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));

    auto *userLabel = new QLabel(QStringLiteral("User:"), this);
    userLabel->setGeometry(PixelRectFromTwips(810, 315, 660, 300));
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("txtUserName"));
    m_userName->setGeometry(PixelRectFromTwips(1485, 225, 3525, 465));
    m_userName->setReadOnly(true);

    BoldLabel(QStringLiteral("Protocols"), this, PixelRectFromTwips(135, 945, 3030, 375));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstProtocols"));
    m_list->setGeometry(PixelRectFromTwips(135, 1350, 3030, 2670));
    // A long name (with its " (default)") takes a second line rather than
    // being cut at the list's edge.
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // The filter is installed on the viewport rather than the list, since the viewport is the
    // widget that receives mouse releases.
    m_list->viewport()->installEventFilter(this);

    auto makeButton = [this](const char *name, const char *text, int top) {
        auto *button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(PixelRectFromTwips(3420, top, 1590, 510));
        return button;
    };
    m_new = makeButton("btn_New", "New", 945);
    m_dup = makeButton("btn_Dup", "Duplicate", 1590);
    m_modify = makeButton("btn_Modify", "Modify...", 2225);
    m_default = makeButton("btn_default", "Default", 2880);
    m_delete = makeButton("btn_delete", "Delete", 3510);

    m_help = new QPlainTextEdit(this);
    m_help->setObjectName(QStringLiteral("txtHelp"));
    m_help->setGeometry(PixelRectFromTwips(5220, 945, 4245, 3075));
    m_help->setReadOnly(true);

    BoldLabel(QStringLiteral("Protocol Content"), this, PixelRectFromTwips(135, 4140, 9330, 375));
    m_rzProt = new QScrollArea(this);
    m_rzProt->setObjectName(QStringLiteral("rz_Prot"));
    m_rzProt->setFrameShape(QFrame::NoFrame);
    m_rzProt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rzProt->setWidgetResizable(false);
    // The preview shows four thumbnails per row and no other-views step, and it logs errors under
    // this form's own source name.
    ThumbnailStrip::Design preview;
    preview.width = 9330;
    preview.height = 2670;
    preview.first = QRect(90, 90, 1935, 1590);
    preview.perRow = 4;
    preview.otherViewsStep = false;
    preview.loadSource = preview.addSource = QStringLiteral("ProtManagerForm LoadProtocolInVisualBox");
    m_rzProt->setGeometry(PixelRectFromTwips(135, 4545, preview.width, preview.height));
    m_preview = new ThumbnailStrip(m_rzProt, preview);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setGeometry(PixelRectFromTwips(7875, 7380, 1590, 510));

    connect(m_new, &QPushButton::clicked, this, &ProtManagerForm::btn_New_Click);
    connect(m_dup, &QPushButton::clicked, this, &ProtManagerForm::btn_Dup_Click);
    connect(m_modify, &QPushButton::clicked, this, &ProtManagerForm::btn_Modify_Click);
    connect(m_default, &QPushButton::clicked, this, &ProtManagerForm::btn_default_Click);
    connect(m_delete, &QPushButton::clicked, this, &ProtManagerForm::btn_delete_Click);
    connect(m_close, &QPushButton::clicked, this, &ProtManagerForm::btnClose_Click);
}

void ProtManagerForm::SetEditor(ProtEditForm *editor)
{
    m_editor = editor;
    // UniqueConnection stops a repeated SetEditor with the same editor from connecting twice,
    // which would rebuild the list twice on each accept. A null editor keeps New and Modify inert.
    if (editor)
        connect(editor, &ProtEditForm::Accepted, this, &ProtManagerForm::LoadProtocolList, Qt::UniqueConnection);
}

int ProtManagerForm::EntryPosition(int row) const
{
    const QListWidgetItem *entry = m_list->item(row);
    // Returns 0 for a row that does not exist. Callers read 0 as "none" because stored positions
    // start at 1.
    return entry ? entry->data(Qt::UserRole).toInt() : 0;
}

// ------------------------------------------------------------------ list

void ProtManagerForm::LoadProtocolList()
{
    // The list and the preview are emptied outside RunLogged, so they are already cleared even
    // when reading the protocols fails.
    m_list->clear();
    ClearProtocolContent();
    UpdatesOff updates(m_list);
    RunLogged(QStringLiteral("ProtManagerForm LoadProtocolList"), [&] {
        const auto protocols = UserProtocols();
        // Iteration is 1-based to match Item(i), and that same i is what the entry stores.
        for (int i = 1; i <= protocols->Count(); ++i) {
            auto *entry = new QListWidgetItem(ProtocolEntryText(*protocols->Item(i)), m_list);
            entry->setData(Qt::UserRole, i);
        }
    });
    // The preview was cleared above, so no row is shown.
    m_shownEntry = -1;
}

void ProtManagerForm::RefreshEntryTexts()
{
    const auto protocols = UserProtocols();
    for (int row = 0; row < m_list->count(); ++row) {
        const int position = EntryPosition(row);
        // Entries whose stored position lies outside the collection keep their old text.
        if (position >= 1 && position <= protocols->Count())
            m_list->item(row)->setText(ProtocolEntryText(*protocols->Item(position)));
    }
}

qint16 ProtManagerForm::GetSelectedProtocolIndex() const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected())
            return static_cast<qint16>(EntryPosition(row));
    // Returns 0 when nothing is selected. Callers test for 0 and do nothing in that case.
    return 0;
}

int ProtManagerForm::GetSelectedListIndex() const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected())
            return row;
    // Returns the row itself, not the stored position, and -1 when nothing is selected.
    return -1;
}

void ProtManagerForm::SetSelectedProtocol(qint16 index)
{
    m_list->clearSelection();
    // An out-of-range index gives a null item. The selection is then left cleared, and the preview
    // and m_shownEntry stay as they were.
    QListWidgetItem *entry = m_list->item(index);
    if (!entry)
        return;
    entry->setSelected(true);
    m_list->setCurrentItem(entry);
    // m_shownEntry holds a row, whereas Item() is given the position stored in that row.
    m_shownEntry = index;
    LoadProtocolInVisualBox(UserProtocols()->Item(EntryPosition(index)));
}

// ------------------------------------------------------------------ preview

void ProtManagerForm::ClearProtocolContent()
{
    m_preview->Clear();
}

void ProtManagerForm::LoadProtocolInVisualBox(const std::shared_ptr<cProtocolItem> &protocol)
{
    UpdatesOff updates(m_rzProt);
    RunLogged(QStringLiteral("ProtManagerForm LoadProtocolInVisualBox"), [&] {
        if (!protocol)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        m_preview->Load(*protocol->Steps());
    });
}

void ProtManagerForm::lstProtocols_MouseUp(int x, int y)
{
    // A release over blank space below the entries finds no item and changes nothing.
    QListWidgetItem *entry = m_list->itemAt(x, y);
    if (!entry)
        return;
    const int row = m_list->row(entry);
    // Releasing again on the row already shown does not reload the preview.
    if (row == m_shownEntry)
        return;
    m_shownEntry = static_cast<qint16>(row);
    RunLogged(QStringLiteral("ProtManagerForm lstProtocols_MouseUp"),
              [&] { LoadProtocolInVisualBox(UserProtocols()->Item(EntryPosition(row))); });
}

bool ProtManagerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        // The list selects first, then the preview follows.
        const bool handled = QWidget::eventFilter(watched, event);
        lstProtocols_MouseUp(at.x(), at.y());
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ buttons

bool ProtManagerForm::EditorMayBeReused()
{
    // The user is asked only when an editor exists and holds an edit in progress.
    if (!m_editor || !m_editor->IsEditing())
        return true;
    const MessageResult answer =
        ShowMessage(QStringLiteral("The protocol open in the editor has not been saved. Discard its changes?"),
                    MessageIcon::Question, MessageButtons::YesNo);
    if (answer == MessageResult::Yes)
        return true;
    // When the user answers No, the editor is brought to the front with its unsaved protocol so
    // that it can be finished.
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
    return false;
}

void ProtManagerForm::OpenEditor(const std::shared_ptr<cProtocolItem> &protocol, qint16 position)
{
    // At the manager's top-left corner, as far as the screen has room.
    KeepOnScreen(*m_editor);
    m_editor->LoadProtocolConfiguration(protocol, position);
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
}

void ProtManagerForm::btn_New_Click()
{
    if (!m_editor || !EditorMayBeReused())
        return;
    // The editor is moved to the manager's position before OpenEditor keeps it on screen.
    m_editor->move(pos());
    // Passes no protocol and position -1, unlike Modify, which passes a protocol and its position.
    OpenEditor(nullptr, -1);
}

void ProtManagerForm::btn_Modify_Click()
{
    if (!m_editor)
        return;
    const qint16 position = GetSelectedProtocolIndex();
    // With nothing selected the user is not asked about the editor at all.
    if (position == 0 || !EditorMayBeReused())
        return;
    m_editor->move(pos());
    RunLogged(QStringLiteral("ProtManagerForm btn_Modify_Click"),
              [&] { OpenEditor(UserProtocols()->Item(position), position); });
}

void ProtManagerForm::btn_Dup_Click()
{
    RunLogged(QStringLiteral("ProtManagerForm btn_Dup_Click"), [&] {
        const qint16 position = GetSelectedProtocolIndex();
        if (position == 0)
            return;
        const auto protocols = UserProtocols();
        // The clone is appended, so its position is the new Count(). For example, with 3 protocols
        // the copy's entry stores 4.
        const auto copy = protocols->Item(position)->Clone();
        protocols->AddNew(copy);
        // The entry is added without reloading the list, so the current selection and preview are
        // kept.
        auto *entry = new QListWidgetItem(copy->ProtocolName(), m_list);
        entry->setData(Qt::UserRole, protocols->Count());
    });
}

void ProtManagerForm::btn_default_Click()
{
    RunLogged(QStringLiteral("ProtManagerForm btn_default_Click"), [&] {
        const qint16 position = GetSelectedProtocolIndex();
        if (position == 0)
            return;
        const auto protocols = UserProtocols();
        const auto chosen = protocols->Item(position);
        // At most one default: a file may have marked several, and every
        // one of them loses its mark; pressing Default on the default
        // protocol leaves none.
        const bool wasDefault = chosen->IsDefault();
        for (const auto &protocol : *protocols)
            protocol->SetIsDefault(false);
        // Example: if A is the default and Default is pressed on B, both flags are cleared and
        // then B is set. Pressed on A instead, A ends with !true, which is false, so no protocol
        // is the default.
        chosen->SetIsDefault(!wasDefault);
        // Only the texts change, to move the " (default)" marker. Positions and the selection stay
        // as they were.
        RefreshEntryTexts();
    });
}

void ProtManagerForm::btn_delete_Click()
{
    RunLogged(QStringLiteral("ProtManagerForm btn_delete_Click"), [&] {
        const int row = GetSelectedListIndex();
        if (row < 0)
            return;
        // The marker is removed first, so a STANDARD or COMPLETE protocol is refused even while it
        // is the default.
        QString name = m_list->item(row)->text();
        if (name.endsWith(kDefaultMarker))
            name.chop(kDefaultMarker.size());
        if (name == QLatin1String("STANDARD") || name == QLatin1String("COMPLETE")) {
            ShowMessage(name + QStringLiteral(" protocol cannot be deleted!"), MessageIcon::Information);
            return;
        }
        const int position = EntryPosition(row);
        if (position == 0)
            return;
        if (ShowMessage(QStringLiteral("Are you sure you want to delete the protocol?"), MessageIcon::Question,
                        MessageButtons::YesNo)
            != MessageResult::Yes)
            return;
        // Removal moves every later protocol down one position. Example: deleting position 2 of 4
        // renumbers the entries holding 3 and 4 to 2 and 3.
        UserProtocols()->Remove(position);
        delete m_list->takeItem(row);
        for (int other = 0; other < m_list->count(); ++other) {
            const int data = EntryPosition(other);
            if (data > position)
                m_list->item(other)->setData(Qt::UserRole, data - 1);
        }
        // The preview showed the removed protocol or one whose entry moved.
        ClearProtocolContent();
        m_shownEntry = -1;
    });
}

void ProtManagerForm::btnClose_Click()
{
    // The library views window is hidden along with the manager.
    if (LibraryViewFormLoaded())
        LibraryViews().hide();
    // An edit still open in the editor is dropped, not applied.
    if (m_editor) {
        if (m_editor->IsEditing())
            m_editor->ResetControls();
        m_editor->hide();
    }
    RunLogged(QStringLiteral("ProtManagerForm btnClose_Click"), [&] {
        if (!gCurrentUser)
            return;
        // The user's protocols are saved to protocols.xml in the user's directory.
        const QString file = QDir(gCurrentUser->UserDir()).filePath(QStringLiteral("protocols.xml"));
        const auto protocols = gCurrentUser->Protocols();
        // A file not read whole at the login is written over only when the
        // reader, asked, chooses to start afresh; Enter keeps it.
        if (protocols->IsKeptAsItIs(file)) {
            // No is the default answer, so pressing Enter leaves the file untouched.
            if (ShowMessageWithDefault(ProtocolFileWriteOverQuestion(protocols->LastReading()), MessageIcon::Question,
                                       MessageButtons::YesNo, MessageResult::No)
                != MessageResult::Yes)
                return;
            protocols->StartAfresh();
        }
        // A true result means the save worked and nothing more is shown. Otherwise the user is
        // told the path and, when it applies, the read-in-part reason.
        if (protocols->SaveProtocolsToFile(file))
            return;
        // A file read only in part is not written over before a copy of it
        // is kept: the reader learns why.
        const QString why = protocols->IsReadInPartFrom(file)
                                ? QStringLiteral(" It could be read only in part at the login, and no copy of it "
                                                 "could be kept (is the disk full?): it is not written over, so "
                                                 "that nothing it holds is lost.")
                                : QString();
        ShowMessage(QStringLiteral("The protocols could not be saved to %1.%2 The changes stay in effect until "
                                   "you log off; close the Protocol Manager again to save them.")
                        .arg(QDir::toNativeSeparators(file), why),
                    MessageIcon::Exclamation);
    });
    // This runs in its own block, so an early return from the save block, including a declined
    // overwrite, still refreshes the bar.
    RunLogged(QStringLiteral("ProtManagerForm btnClose_Click"), [&] {
        if (!ViewportFormLoaded())
            return;
        // When the pane is not a ProtForm, qobject_cast gives null and nothing is refreshed.
        if (auto *bar = qobject_cast<ProtForm *>(DefaultViewportForm().ProtocolPane()))
            bar->UpdateProtocolView();
    });
    // The window is hidden rather than destroyed, so the same form is shown again later.
    hide();
}

void ProtManagerForm::closeEvent(QCloseEvent *event)
{
    // Closing the window is Close: the protocols are saved.
    btnClose_Click();
    // The close is accepted whether or not the save worked, because the changes stay in memory.
    event->accept();
}
