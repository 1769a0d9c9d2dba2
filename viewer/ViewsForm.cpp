/*
 * Builds one patient's view pane and handles what the reader does with it. The constructor places
 * the two buttons and the hidden drag button at design places given in twips, puts the tab control
 * to the right of Prior Files, and stores a hidden element 0 in m_pools. Strips loaded later are
 * wired to the click and press handlers through RunLogged, and each can be hosted by a tab whose
 * caption is a date and whose tag is a "|" list. A left click shows a strip's image on the viewer,
 * and a right press drags its key through pb_drag. History gathers the same view from each
 * comparison date and cycles it on the right screen.
 */
#include "ViewsForm.h"

#include "ComparsionExam.h"
#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImagePool.h"
#include "ViewerImage.h"
#include "ViewportForm.h"

#include <Twips.h>
#include <AppError.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <KeyedCollection.h>
#include <MessageService.h>

#include <QDrag>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>

#include <exception>

namespace {

// Used with the C locale both to write captions and to read them back, so a caption round-trips
// whatever the system locale.
const QString kCaptionFormat = QStringLiteral("MMM dd yyyy");

// Design places in twips (left, top, width, height).
constexpr int kPriorFiles[4] = {495, 45, 1410, 645};
constexpr int kHistory[4] = {495, 810, 1410, 645};
constexpr int kDrag[4] = {855, 2025, 1050, 600};

QRect designRect(const int (&twips)[4])
{
    return PixelRectFromTwips(twips[0], twips[1], twips[2], twips[3]);
}

} // namespace

ViewsForm::ViewsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewsForm"));

    m_btnPriorFiles = new QPushButton(QStringLiteral("Prior Files"), this);
    m_btnPriorFiles->setObjectName(QStringLiteral("btnPriorFiles"));
    m_btnPriorFiles->setGeometry(designRect(kPriorFiles));
    connect(m_btnPriorFiles, &QPushButton::clicked, this, &ViewsForm::btnPriorFiles_Click);

    m_btnHistory = new QPushButton(QStringLiteral("History"), this);
    m_btnHistory->setObjectName(QStringLiteral("btn_history"));
    m_btnHistory->setGeometry(designRect(kHistory));
    connect(m_btnHistory, &QPushButton::clicked, this, &ViewsForm::btn_history_Click);

    // The drag source is never seen: a drag shows the pressed button's place.
    m_pbDrag = new QPushButton(QStringLiteral("drag dummy"), this);
    m_pbDrag->setObjectName(QStringLiteral("pb_drag"));
    m_pbDrag->setGeometry(designRect(kDrag));
    m_pbDrag->hide();

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ViewControl"));
    m_tabs->setDocumentMode(true);
    // Starts 100 twips right of Prior Files; the 400 x 160 size holds only until the first
    // resizeEvent recomputes it.
    m_tabs->setGeometry(m_btnPriorFiles->geometry().right() + 1 + TwipsToPixels(100), 1, 400, 160);

    // One dialog for the pane's life, owned by it.
    m_compExam = new ComparsionExam(this);

    // Element 0 of ip_container is the designed strip; it hosts no images.
    auto *designed = new ImagePool(this);
    designed->setObjectName(QStringLiteral("ip_container_0"));
    designed->hide();
    // With element 0 stored, ImagePoolCount starts at 1, so the first strip loaded gets index 1.
    m_pools.emplace_back(designed);
}

QString ViewsForm::DateCaption(const QDate &date)
{
    return QLocale::c().toString(date, kCaptionFormat);
}

QString ViewsForm::DragMimeType()
{
    return QStringLiteral("application/x-qarvel-image-key");
}

void ViewsForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect inner = contentsRect();
    // Worked example: a contents rect 800 pixels wide, a button ending at x 126 and a 7-pixel gap
    // give left 134 and width 800 - 134 - 2 = 664; widths below zero are clamped to 0.
    const int left = inner.left() + m_btnPriorFiles->geometry().right() + 1 + TwipsToPixels(100);
    m_tabs->setGeometry(left, inner.top() + 1, std::max(0, inner.right() + 1 - left - 2),
                        std::max(0, inner.height() - 2));
}

int ViewsForm::FindViewControlByDate(const QDate &date) const
{
    for (int k = 0; k < m_tabs->count(); ++k)
        if (QLocale::c().toDate(m_tabs->tabText(k), kCaptionFormat) == date)
            return k;
    return -1;
}

int ViewsForm::FindViewControl(const QString &key) const
{
    for (int k = 0; k < m_tabs->count(); ++k)
        if (TabTag(k).split(QLatin1Char('|')).contains(key))
            return k;
    return -1;
}

ImagePool *ViewsForm::GetImagePool(int index) const
{
    // Fails for a negative index, one past the loaded count, or an element whose strip has been
    // destroyed (the QPointer is then null).
    if (index < 0 || index >= ImagePoolCount() || !m_pools[size_t(index)])
        throw AppError(CollectionError::OutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_pools[size_t(index)];
}

ImagePool *ViewsForm::LoadNewImagePool()
{
    // Taken before the push, so the object name's number equals the strip's index in m_pools.
    const int index = ImagePoolCount();
    auto *strip = new ImagePool(this);
    strip->setObjectName(QStringLiteral("ip_container_%1").arg(index));
    // Each lambda captures its own strip, so the handler knows which strip sent the event;
    // RunLogged logs a failure under the given name.
    connect(strip, &ImagePool::ButtonClick, this, [this, strip](int button) {
        RunLogged(QStringLiteral("ViewsForm ip_container_ButtonClick"), [&] { ip_container_ButtonClick(strip, button); });
    });
    connect(strip, &ImagePool::ButtonMouseDown, this,
            [this, strip](int button, Qt::MouseButton mouse, Qt::KeyboardModifiers, QPoint) {
                RunLogged(QStringLiteral("ViewsForm ip_container_ButtonMouseDown"),
                       [&] { ip_container_ButtonMouseDown(strip, button, mouse); });
            });
    m_pools.emplace_back(strip);
    strip->setVisible(true);
    return strip;
}

int ViewsForm::TabCount() const
{
    return m_tabs->count();
}

int ViewsForm::AddTab(int position, const QString &caption, ImagePool *strip)
{
    // Returns the index Qt actually used, which can differ from position when position is out of
    // range.
    return m_tabs->insertTab(position, strip, caption);
}

void ViewsForm::RemoveTab(int position)
{
    // The page is fetched before removal because removeTab does not delete it; the strip stays in
    // m_pools and is only hidden.
    QWidget *page = m_tabs->widget(position);
    m_tabs->removeTab(position);
    if (page)
        page->hide();
}

QString ViewsForm::TabCaption(int position) const
{
    return m_tabs->tabText(position);
}

void ViewsForm::SetTabCaption(int position, const QString &caption)
{
    m_tabs->setTabText(position, caption);
}

QString ViewsForm::TabTag(int position) const
{
    // The tag lives in the tab bar's data for that tab, so it moves with the tab when others are
    // inserted or removed.
    return m_tabs->tabBar()->tabData(position).toString();
}

void ViewsForm::SetTabTag(int position, const QString &tag)
{
    m_tabs->tabBar()->setTabData(position, tag);
}

ImagePool *ViewsForm::ImagePoolOfTab(int position) const
{
    // Null for a position without a tab or a page that is not an ImagePool.
    return qobject_cast<ImagePool *>(m_tabs->widget(position));
}

// ------------------------------------------------------------------ strips

void ViewsForm::ip_container_ButtonClick(ImagePool *strip, int index)
{
    const QString key = strip->GetButton(index)->Tag();
    ViewportForm &viewer = DefaultViewportForm();
    // Worked example: p0 = 3 and p1 = 0 means the image is shown only in cell 3 of the left
    // screen, so that screen switches to a 1 x 1 grid at cell 3. When the image is on both screens
    // or on neither, it is shown on the left screen with that screen cleared first.
    const int p0 = viewer.IsImageOnDisplay(0, key);
    const int p1 = viewer.IsImageOnDisplay(1, key);
    if ((p0 >= 1) != (p1 >= 1)) {
        // Shown on one monitor only: it fills that monitor, fitted to the
        // whole screen rather than kept at the zoom of its smaller cell.
        const int position = p0 >= 1 ? p0 : p1;
        viewer::DicomViewer *screen = viewer.dv1(p0 >= 1 ? 0 : 1);
        screen->SetCurrentIndex(position);
        screen->SetGrid(1, 1);
        viewer.FitImage(*screen->Image(position));
        return;
    }
    viewer.ShowImage(0, key, 1, nullptr);
}

void ViewsForm::ip_container_ButtonMouseDown(ImagePool *strip, int index, Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    const ImageButton *pressed = strip->GetButton(index);
    // The key is copied onto pb_drag, so the drag no longer needs the strip button.
    m_pbDrag->setProperty("Tag", pressed->Tag());
    const QPoint at = pressed->mapTo(this, QPoint(0, 0));
    m_pbDrag->setGeometry(at.x(), at.y(), pressed->width(), pressed->height());
    pressed = nullptr;
    // An installed starter replaces the system drag; it receives pb_drag already holding the tag
    // and geometry.
    if (m_dragStarter)
        m_dragStarter(*m_pbDrag);
    else
        startDrag(*m_pbDrag);
}

void ViewsForm::startDrag(QPushButton &source)
{
    // The drag is parented to the source and carries the key as UTF-8 under DragMimeType; exec
    // returns only when the drop ends.
    auto *drag = new QDrag(&source);
    auto *data = new QMimeData;
    data->setData(DragMimeType(), source.property("Tag").toString().toUtf8());
    drag->setMimeData(data);
    drag->setPixmap(source.grab());
    drag->exec(Qt::CopyAction);
}

// ------------------------------------------------------------------ history

void ViewsForm::btn_history_Click()
{
    // The cursor is reset after RunLogged returns, including when there is no selected image.
    setCursor(Qt::WaitCursor);
    RunLogged(QStringLiteral("Viewsform btn_history_Click"), [&] {
        const auto image = DefaultViewportForm().GetSelectedImage(0);
        if (!image)
            return;
        const auto &data = image->Data();
        const QString imageUid = data.InstanceUID().value_or(QString());
        // While the same image stays selected, the cached list is reused, so repeated clicks step
        // through it; selecting another image rebuilds it.
        if (imageUid != m_historyImageUid)
            m_historyList.reset();
        if (!m_historyList) {
            const auto &lookup = viewer::InstalledOpenImageLookup();
            if (!lookup)
                throw AppError(CollectionError::InvalidArgument, QStringLiteral("No open patients"));
            const auto facts = lookup(data.PatientID().value_or(QString()), data.StudyUID().value_or(QString()),
                                      imageUid);
            if (!facts)
                throw AppError(CollectionError::InvalidArgument,
                               QStringLiteral("Image %1 is not among the open patients' images").arg(imageUid));
            // Worked example: laterality "L" and view position "CC" give "LCC", the view looked up
            // on each date's strip.
            const QString view = facts->laterality + facts->viewPosition;
            m_historyImageUid = imageUid;
            QStringList list;
            QList<QDate> seen;
            for (const QDateTime &date : m_compExam->Dates()) {
                if (seen.contains(date.date()))
                    continue;   // one strip per date
                seen << date.date();
                const int position = FindViewControlByDate(date.date());
                // A date that has no tab falls back to element 0.
                const ImagePool *strip = position >= 0 ? ImagePoolOfTab(position) : GetImagePool(0);
                const QString tag = strip ? strip->GetButtonTag(view) : QString();
                // The selected image itself is left out by comparing the image UID parsed from
                // each tag.
                if (!tag.isEmpty() && ImageKey::Parse(tag).imageUid != m_historyImageUid)
                    list << tag;
            }
            m_historyList = list;
            // Index 0 makes the ShowHistoryNext call just below show list[0].
            m_historyIndex = 0;
        }
        ShowHistoryNext();
    });
    unsetCursor();
}

void ViewsForm::ShowHistoryNext()
{
    RunLogged(QStringLiteral("ViewsForm ShowHistoryNext"), [&] {
        const QStringList list = m_historyList.value_or(QStringList());
        if (list.isEmpty())
            throw AppError(CollectionError::OutOfRange, QStringLiteral("Subscript out of range"));
        // m_historyIndex is 1-based and wraps. With 3 entries, it goes 0 to 1 (list[0]), then 2,
        // then 3 (list[2]), then 4, which resets it to 1 (list[0] again).
        ++m_historyIndex;
        if (m_historyIndex > list.size())
            m_historyIndex = 1;
        // Each history image replaces everything on the right screen.
        DefaultViewportForm().ShowImage(1, list[m_historyIndex - 1], 1, nullptr);
    });
}

void ViewsForm::btnPriorFiles_Click()
{
    Messages().execDialog(*m_compExam);
}
