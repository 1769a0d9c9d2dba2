#include "ViewsForm.h"

#include "ComparsionExam.h"
#include "ImagePool.h"

#include <AppError.h>
#include <KeyedCollection.h>

#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const QString kCaptionFormat = QStringLiteral("MMM dd yyyy");
}

ViewsForm::ViewsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewsForm"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ViewControl"));
    m_compExam = new ComparsionExam(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_compExam);

    // Element 0 of ip_container is the designed strip; it hosts no images.
    auto *designed = new ImagePool(this);
    designed->setObjectName(QStringLiteral("ip_container_0"));
    designed->hide();
    m_pools.emplace_back(designed);
}

QString ViewsForm::DateCaption(const QDate &date)
{
    return QLocale::c().toString(date, kCaptionFormat);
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
        if (TabTag(k).contains(key, Qt::CaseSensitive))
            return k;
    return -1;
}

ImagePool *ViewsForm::GetImagePool(int index) const
{
    if (index < 0 || index >= ImagePoolCount() || !m_pools[size_t(index)])
        throw AppError(CollectionError::OutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_pools[size_t(index)];
}

ImagePool *ViewsForm::LoadNewImagePool()
{
    const int index = ImagePoolCount();
    auto *strip = new ImagePool(this);
    strip->setObjectName(QStringLiteral("ip_container_%1").arg(index));
    connect(strip, &ImagePool::imageButtonClicked, this, &ViewsForm::imageButtonClicked);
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
    return m_tabs->insertTab(position, strip, caption);
}

void ViewsForm::RemoveTab(int position)
{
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
    return m_tabs->tabBar()->tabData(position).toString();
}

void ViewsForm::SetTabTag(int position, const QString &tag)
{
    m_tabs->tabBar()->setTabData(position, tag);
}

ImagePool *ViewsForm::ImagePoolOfTab(int position) const
{
    return qobject_cast<ImagePool *>(m_tabs->widget(position));
}
