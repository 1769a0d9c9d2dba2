// The options dialog's DICOM page: the local AE title and port, and the
// remote nodes (archives, query/retrieve nodes and printers).
#include "OptionForm.h"

#include "AppState.h"
#include "DialogSupport.h"
#include "DicomEntryChecks.h"
#include "PrinterSettings.h"
#include "UsersDatabase.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

namespace {

// The type column's cell keeps the node's RemoteType under NodeTypeRole beside its text, so
// deleting a row can tell a printer without reading the shown text.
constexpr int TypeColumn = 4;
// Roles under which a row keeps its node's database ID (on column 0) and its RemoteType (on
// TypeColumn); btnDelete_Click reads both back.
constexpr int NodeIdRole = Qt::UserRole;
constexpr int NodeTypeRole = Qt::UserRole + 1;

// The object name matters: btnAdd_Click finds the box a refusal names with findChild and moves the
// focus there.
QLineEdit *entryBox(const QString &name, QWidget *parent, bool digitsOnly = false)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    if (digitsOnly)
        // Only digits (and Backspace) reach a port box.
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    return box;
}

// An index out of range, such as -1 from a type box with nothing chosen, gives an empty cell
// instead of failing the lookup.
QString typeText(int type)
{
    const QStringList texts = OptionForm::DicomTypeTexts();
    return type >= 0 && type < texts.size() ? texts.at(type) : QString();
}

} // namespace

// Index 2 is the printer type that the load, add and delete code test for.
QStringList OptionForm::DicomTypeTexts()
{
    return {QStringLiteral("DICOM SCP"), QStringLiteral("DICOM SCP Q/R"), QStringLiteral("DICOM Printer")};
}

QWidget *OptionForm::buildDicomPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabDicom"));
    auto *grid = new QGridLayout(page);

    m_txtLocalAET = entryBox(QStringLiteral("txtLocalAET"), page);
    m_txtLocalAET->setMaxLength(MaxAeTitleLength);
    m_txtLocalPort = entryBox(QStringLiteral("txtLocalPort"), page, true);
    grid->addWidget(new QLabel(QStringLiteral("Local AET"), page), 0, 0);
    grid->addWidget(m_txtLocalAET, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Local Port"), page), 0, 2);
    grid->addWidget(m_txtLocalPort, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("DICOM Remote nodes"), page), 1, 0, 1, 5);
    m_listView1 = new QTreeWidget(page);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    m_listView1->setRootIsDecorated(false);
    m_listView1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView1->setHeaderLabels({QStringLiteral("Alias"), QStringLiteral("Remote IP/Host"),
                                  QStringLiteral("Remote Port"), QStringLiteral("Remote AET"),
                                  QStringLiteral("Remote Type")});
    grid->addWidget(m_listView1, 2, 0, 1, 5);

    m_txtAlias = entryBox(QStringLiteral("txtAlias"), page);
    m_txtRemoteHost = entryBox(QStringLiteral("txtRemoteHost"), page);
    m_txtRemotePort = entryBox(QStringLiteral("txtRemotePort"), page, true);
    m_txtRemotePort->setMaxLength(5);
    m_txtRemoteAET = entryBox(QStringLiteral("txtRemoteAET"), page);
    m_txtRemoteAET->setMaxLength(MaxAeTitleLength);
    m_cboDicomType = new QComboBox(page);
    m_cboDicomType->setObjectName(QStringLiteral("cboDicomType"));
    m_cboDicomType->addItems(DicomTypeTexts());
    // No type is chosen at first, so the entry check receives -1 until the reader picks one.
    m_cboDicomType->setCurrentIndex(-1);

    const QList<QPair<QString, QWidget *>> entries{{QStringLiteral("Alias"), m_txtAlias},
                                                   {QStringLiteral("Remote IP/Host"), m_txtRemoteHost},
                                                   {QStringLiteral("Remote Port"), m_txtRemotePort},
                                                   {QStringLiteral("Remote AET"), m_txtRemoteAET},
                                                   {QStringLiteral("Remote Type"), m_cboDicomType}};
    const int widths[] = {150, 150, 90, 130, 140};
    for (int c = 0; c < entries.size(); ++c) {
        grid->addWidget(new QLabel(entries[c].first, page), 3, c);
        entries[c].second->setMinimumWidth(widths[c]);
        grid->addWidget(entries[c].second, 4, c);
        // Each column as wide as the entry box of its value.
        m_listView1->setColumnWidth(c, widths[c]);
    }

    m_btnAdd = NamedButton(QStringLiteral("btnAdd"), QStringLiteral("Add"), page);
    m_btnDelete = NamedButton(QStringLiteral("btnDelete"), QStringLiteral("Delete"), page);
    grid->addLayout(RightAlignedRow({m_btnAdd, m_btnDelete}), 5, 0, 1, 5);

    connect(m_btnAdd, &QPushButton::clicked, this, &OptionForm::btnAdd_Click);
    connect(m_btnDelete, &QPushButton::clicked, this, &OptionForm::btnDelete_Click);
    return page;
}

// The port arrives as text, so a row added from the entry boxes shows the port as typed, while
// loaded rows show the stored number.
void OptionForm::addNodeRow(qint32 id, const QString &alias, const QString &host, const QString &port,
                            const QString &aet, int type)
{
    auto *row = new QTreeWidgetItem(m_listView1, {alias, host, port, aet, typeText(type)});
    row->setData(0, NodeIdRole, id);
    row->setData(TypeColumn, NodeTypeRole, type);
}

// The aliases shown in column 0; btnAdd_Click hands them to the entry check so a duplicate alias
// is refused.
QStringList OptionForm::listedAliases() const
{
    QStringList aliases;
    for (int i = 0; i < m_listView1->topLevelItemCount(); ++i)
        aliases << m_listView1->topLevelItem(i)->text(0);
    return aliases;
}

// Rebuilds the node list, the printer box and the global printer set from the database in alias
// order. All three are emptied first so a reload cannot duplicate entries, and the shown printer
// is dropped before the set is cleared. Clearing a box that shows a printer moves it to no entry,
// which runs cbPrinter_Click through the box's handler.
void OptionForm::Load_RemoteNodes()
{
    const QString source = QStringLiteral("OptionForm Load_RemoteNodes");
    m_listView1->clear();
    m_cbPrinter->clear();
    m_currentPrinter.reset();
    gPrinters().Clear();
    try {
        DbConnection &users = *gUsersConnection;
        users.EnsureOpen();
        for (const RemoteRecord &node : SelectRemotesOrderByAlias(users)) {
            addNodeRow(node.ID, node.Alias, node.RemoteHost, QString::number(node.RemotePort), node.RemoteAET,
                       node.RemoteType);
            // Each printer node is also offered on the print page and added to the global printer
            // set under its remote ID.
            if (node.RemoteType == 2) {
                addPrinterEntry(node.Alias, node.ID);
                gPrinters().Add(node.Alias, node.ID, node.RemoteHost, node.RemotePort, node.RemoteAET);
            }
        }
        // Stored film settings are applied only after every printer node is in the set.
        LoadStoredPrinterSettings(gPrinters(), users);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), source);
    }
}

void OptionForm::btnAdd_Click()
{
    NodeEntry entry{m_txtAlias->text(), m_txtRemoteHost->text(), m_txtRemotePort->text(), m_txtRemoteAET->text(),
                    m_cboDicomType->currentIndex()};
    // The check gets the aliases already listed; a refusal carries the object name of the control
    // to focus, the message and its icon.
    if (const auto refusal = CheckNodeEntry(entry, listedAliases())) {
        if (auto *box = findChild<QWidget *>(refusal->control))
            box->setFocus();
        ShowMessage(refusal->message, refusal->icon);
        return;
    }
    RemoteRecord node;
    node.Alias = entry.alias;
    node.RemoteHost = entry.host;
    // Dereferenced without a test: this relies on CheckNodeEntry having accepted the port text.
    node.RemotePort = *ParsePort(entry.portText);
    node.RemoteAET = entry.aet;
    node.RemoteType = entry.type;
    qint32 id = 0;
    // The database write comes first; the list, the printer box and the printer set change only
    // after it succeeds, so a failed write leaves the page as it was.
    try {
        gUsersConnection->EnsureOpen();
        id = AddRemoteNode(*gUsersConnection, node);
    } catch (const AppError &e) {
        reportFailure(e, QStringLiteral("OptionForm btnAdd_Click"));
        return;
    }
    // The ID the database returned goes on the row, so a later delete finds this node.
    addNodeRow(id, node.Alias, node.RemoteHost, entry.portText, node.RemoteAET, node.RemoteType);
    if (node.RemoteType == 2) {
        addPrinterEntry(node.Alias, id);
        gPrinters().Add(node.Alias, id, node.RemoteHost, node.RemotePort, node.RemoteAET);
    }
    // The four text boxes are emptied for the next node; the type box keeps its choice.
    m_txtAlias->clear();
    m_txtRemoteHost->clear();
    m_txtRemotePort->clear();
    m_txtRemoteAET->clear();
}

void OptionForm::btnDelete_Click()
{
    // currentItem can be a row that is not selected, so both a current row and its selection are
    // required before anything is asked.
    QTreeWidgetItem *row = m_listView1->currentItem();
    if (!row || !row->isSelected())
        return;
    if (ShowMessage(QStringLiteral("Do you really want to delete '%1'").arg(row->text(0)), MessageIcon::Question,
                    MessageButtons::YesNo) != MessageResult::Yes)
        return;
    const qint32 id = row->data(0, NodeIdRole).toInt();
    // The printer flag comes from the stored type, not the shown text, and is handed to
    // DeleteRemoteNode.
    const bool isPrinter = row->data(TypeColumn, NodeTypeRole).toInt() == 2;
    try {
        gUsersConnection->EnsureOpen();
        DeleteRemoteNode(*gUsersConnection, id, isPrinter);
    } catch (const AppError &e) {
        reportFailure(e, QStringLiteral("OptionForm btnDelete_Click"));
        return;
    }
    if (isPrinter) {
        // Dropping the current printer first keeps the later cbPrinter_Click from trying to save
        // settings of a printer just deleted.
        if (m_currentPrinter && m_currentPrinter->RemoteID() == id)
            m_currentPrinter.reset();
        // The printer leaves the global set by its position there.
        if (const auto printer = gPrinters().GetPrinterByRemoteID(id))
            gPrinters().Remove(gPrinters().PositionOf(printer.get()));
        const int entry = m_cbPrinter->findData(id);
        if (entry >= 0) {
            // The box would move on to another entry by itself: the page
            // keeps the printer it showed, or shows none.
            m_showingPrinter = true;
            // Example: with A at 0 and the shown printer B at 1, removing A shifts B to 0, and
            // findData finds B at its new index.
            m_cbPrinter->removeItem(entry);
            if (m_currentPrinter)
                m_cbPrinter->setCurrentIndex(m_cbPrinter->findData(m_currentPrinter->RemoteID()));
            else
                m_cbPrinter->setCurrentIndex(-1);
            m_showingPrinter = false;
            // With no current printer left, this call disables the film groups; it saves nothing
            // because m_currentPrinter is already empty.
            if (!m_currentPrinter)
                cbPrinter_Click(-1);
        }
    }
    // The row goes last, once the database and the printer state agree with its removal.
    delete row;
}
