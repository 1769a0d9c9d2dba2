#include "QueryForm.h"

#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <UsersDatabase.h>
#include <WindowPlacement.h>

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>

#include <algorithm>

namespace {

const QStringList &modalities()
{
    static const QStringList list{QStringLiteral("<not set>"), QStringLiteral("MG"), QStringLiteral("US"),
                                  QStringLiteral("MR"),        QStringLiteral("DX"), QStringLiteral("CR"),
                                  QStringLiteral("CT"),        QStringLiteral("PT"), QStringLiteral("OT")};
    return list;
}

QPointer<QueryForm> &loadedForm()
{
    static QPointer<QueryForm> form;
    return form;
}

// A window of its own that belongs to its owner: the dialog type is what
// makes the window system keep it in front of the owner (X11 gives only
// dialogs and tool windows a WM_TRANSIENT_FOR), while the window stays
// non-modal and keeps the buttons of a normal window.
constexpr Qt::WindowFlags OwnedWindowFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                             Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

} // namespace

QueryForm::QueryForm(QWidget *parent) : QWidget(parent, OwnedWindowFlags)
{
    setObjectName(QStringLiteral("QueryForm"));
    setWindowTitle(QStringLiteral("Search on PACS"));
    // Before any association, on the thread that owns the environment.
    dicom::EnableTcpNoDelay();
    buildControls();
    connect(&m_searchWatcher, &QFutureWatcherBase::finished, this, &QueryForm::searchDone);
    connect(&m_retrieveWatcher, &QFutureWatcherBase::finished, this, &QueryForm::retrieveDone);
    Form_Load();
}

QueryForm::~QueryForm()
{
    // A running search or retrieve finishes on its own thread with copies of
    // everything it needs; nothing of this window is touched any more.
    m_searchWatcher.disconnect(this);
    m_retrieveWatcher.disconnect(this);
}

void QueryForm::Form_Load()
{
    RunLogged(QStringLiteral("QueryForm Form_Load"), [&] {
        m_cboModality->clear();
        m_cboModality->addItems(modalities());
        m_cboModality->setCurrentIndex(0);
        m_dtpExamDate->setDate(QDate::currentDate());
        m_dtpExamDate1->setDate(QDate::currentDate());
        m_lvRemote->setColumnCount(3);
        m_lvRemote->setHeaderLabels({QStringLiteral("Remote IP/Host"), QStringLiteral("Remote Port"),
                                     QStringLiteral("Remote AET")});
        setUpResultColumns();
        const QueryTimeouts timeouts = ReadQueryTimeouts(QarvelIniPath());
        SetTimeouts(timeouts.connectSeconds, timeouts.answerSeconds);
        LoadNodes();
    });
}

void QueryForm::LoadNodes()
{
    RunLogged(QStringLiteral("QueryForm Form_Load"), [&] {
        const QString previous = m_cboImgSrc->currentText();
        m_lvRemote->clear();
        m_cboImgSrc->clear();
        if (!gUsersConnection)
            return;
        gUsersConnection->EnsureOpen();
        for (const RemoteRecord &node : SelectQueryRetrieveNodes(*gUsersConnection)) {
            auto *item = new QTreeWidgetItem(m_lvRemote);
            item->setText(0, node.RemoteHost);
            item->setText(1, QString::number(node.RemotePort));
            item->setText(2, node.RemoteAET);
            m_cboImgSrc->addItem(node.Alias);
        }
        const int again = m_cboImgSrc->findText(previous);
        m_cboImgSrc->setCurrentIndex(again >= 0 ? again : 0);
    });
}

void QueryForm::showEvent(QShowEvent *event)
{
    // Nodes may have changed in the options dialog while the window was hidden.
    if (!event->spontaneous())
        LoadNodes();
    QWidget::showEvent(event);
}

void QueryForm::SetTimeouts(int connectSeconds, int answerSeconds)
{
    m_connectSeconds = connectSeconds;
    m_answerSeconds = answerSeconds;
}

QueryForm *LoadedQueryForm()
{
    return loadedForm();
}

QueryForm &ShowQueryForm(QWidget *owner)
{
    QPointer<QueryForm> &form = loadedForm();
    if (!form || form->parentWidget() != owner) {
        form = new QueryForm(owner);
        // First shown over the patient manager, on its monitor; afterwards
        // it stays where the reader put it.
        if (owner) {
            QRect frame(QPoint(), form->size());
            frame.moveCenter(owner->frameGeometry().center());
            PlaceFrame(*form, frame.topLeft());
        }
    }
    form->show();
    form->raise();
    form->activateWindow();
    return *form;
}
