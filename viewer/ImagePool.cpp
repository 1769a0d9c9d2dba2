/*
 * Keeps a sideways-scrolling strip of image buttons for one study and answers lookups by element
 * index, strip position, view or tag field. Each button forwards its clicks and presses to the
 * strip's signals under its element index, and reports tag changes so the strip can keep a count
 * of buttons per tag field. Positions are kept in twips in each button's "leftTwips" property and
 * converted to pixels when a button is placed. Adding, removing or realigning buttons must be
 * followed by UpdateScrollMaximum, which sizes the row the scroll area scrolls over.
 */
#include "ImagePool.h"

#include <AppError.h>
#include <ImageKey.h>
#include <KeyedCollection.h>
#include <ViewMatch.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

QStringList fieldsOf(const QString &tag)
{
    QStringList fields = ImageKey::Parse(tag).Fields();
    // Empty fields are dropped so they are never counted in the field hash.
    fields.removeAll(QString());
    return fields;
}

} // namespace

ImageButton::ImageButton(ImagePool *pool, int index, QWidget *parent)
    : QPushButton(parent), m_pool(pool), m_index(index)
{
    setObjectName(QStringLiteral("ImageButton_%1").arg(index));
    connect(this, &QPushButton::clicked, this, [this] { emit m_pool->ButtonClick(m_index); });
}

void ImageButton::mousePressEvent(QMouseEvent *event)
{
    // Told before the button's own handling: a handler may start a drag,
    // which keeps the mouse until it ends.
    QPointer<ImageButton> self(this);
    emit m_pool->ButtonMouseDown(m_index, event->button(), event->modifiers(), event->position().toPoint());
    // The guard skips the base handling when a handler destroyed this button, for example by
    // removing it from the strip.
    if (self)
        QPushButton::mousePressEvent(event);
}

void ImageButton::SetTag(const QString &tag)
{
    const QString old = m_tag;
    m_tag = tag;
    // The hidden designed button, element 0, is kept out of the field counts.
    if (m_index > 0)
        m_pool->tagChanged(old, tag);
}

ImagePool::ImagePool(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImagePool"));
    m_scroll = new QScrollArea(this);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not resizable: the row keeps the size UpdateScrollMaximum gives it, which sets the scroll
    // range.
    m_scroll->setWidgetResizable(false);
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("ImagePoolRow"));
    m_scroll->setWidget(m_row);
    // Wheel turns over the buttons reach the viewport (buttons take none).
    m_scroll->viewport()->installEventFilter(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    m_designed = new ImageButton(this, 0, m_row);
    m_designed->setGeometry(0, 0, TwipsToPixels(ButtonWidthTwips), TwipsToPixels(ButtonHeightTwips));
    m_designed->hide();
    // The designed button's top is the top every loaded button takes.
    UpdateScrollMaximum();
}

bool ImagePool::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    // The strip has no vertical scroll: an up-and-down turn of the wheel
    // scrolls it sideways, as the horizontal scroll bar turns it (down or
    // towards the reader moves on to the later buttons).
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPoint delta = wheel->angleDelta();
    // A mostly sideways turn is left to the viewport's own handling.
    if (std::abs(delta.y()) <= std::abs(delta.x()))
        return false;
    QScrollBar *sideways = m_scroll->horizontalScrollBar();
    QCoreApplication::sendEvent(sideways, wheel);
    return true;
}

ImageButton *ImagePool::LoadNewImageInstance()
{
    const ImageButton *previous = m_buttons.empty() ? nullptr : m_buttons.back();
    // Element indices only grow and are never reused, so after a removal an index no longer equals
    // the strip position.
    auto *button = new ImageButton(this, m_nextIndex++, m_row);
    // Left edges add up in twips, not pixels, so rounding does not drift: the second button starts
    // at 0 + 1200 + 50 = 1250, the third at 2500.
    const int leftTwips = previous ? previous->property("leftTwips").toInt() + ButtonWidthTwips + ButtonGapTwips : 0;
    button->setProperty("leftTwips", leftTwips);
    button->setGeometry(TwipsToPixels(leftTwips), m_designed->y(), TwipsToPixels(ButtonWidthTwips),
                        TwipsToPixels(ButtonHeightTwips));
    button->show();
    m_buttons.push_back(button);
    return button;
}

ImageButton *ImagePool::Button(int position) const
{
    if (position < 1 || position > ButtonCount())
        return nullptr;
    return m_buttons[size_t(position - 1)];
}

void ImagePool::UpdateScrollMaximum()
{
    // With no buttons the row is still one button wide.
    int right = TwipsToPixels(ButtonWidthTwips);
    if (!m_buttons.empty())
        right = m_buttons.back()->geometry().right() + 1;
    m_row->resize(right, TwipsToPixels(ButtonHeightTwips));
}

void ImagePool::Clear()
{
    for (ImageButton *button : m_buttons)
        delete button;
    m_buttons.clear();
    // Every counted button is gone, so the counts are dropped at once rather than one tag at a
    // time.
    m_fields.clear();
    UpdateScrollMaximum();
}

void ImagePool::RemoveItem(int index)
{
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        if ((*it)->Index() != index)
            continue;
        // Its fields are uncounted before the button is deleted.
        tagChanged((*it)->Tag(), QString());
        delete *it;
        m_buttons.erase(it);
        realign();
        UpdateScrollMaximum();
        // The erase invalidated the iterator, so the loop must not go on.
        return;
    }
}

void ImagePool::RemoveItem(const QString &key)
{
    if (key.isEmpty())
        return;
    for (ImageButton *button : m_buttons)
        if (button->Tag() == key || fieldsOf(button->Tag()).contains(key)) {
            RemoveItem(button->Index());
            // RemoveItem changed m_buttons, so the loop must stop here.
            return;
        }
}

void ImagePool::AlignItems()
{
    realign();
    UpdateScrollMaximum();
}

QString ImagePool::GetButtonTag(const QString &viewName) const
{
    // The designed caption goes first so that list index k maps to m_buttons[k - 1].
    QStringList captions{m_designed->Caption()};
    for (const ImageButton *button : m_buttons)
        captions << button->Caption();
    const int found = FindImageOfView(captions, viewName);
    if (found < 0)
        return QString();
    return found == 0 ? m_designed->Tag() : m_buttons[size_t(found - 1)]->Tag();
}

QStringList ImagePool::GetButtonTags() const
{
    QStringList tags;
    for (const ImageButton *button : m_buttons)
        if (!button->Tag().isEmpty())
            tags << button->Tag();
    return tags;
}

ImageButton *ImagePool::GetButton(int index) const
{
    if (index == 0)
        return m_designed;
    for (ImageButton *button : m_buttons)
        if (button->Index() == index)
            return button;
    // The lookup is by element index, not by position in the strip.
    throw AppError(CollectionError::OutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
}

void ImagePool::realign()
{
    int leftTwips = 0;
    for (ImageButton *button : m_buttons) {
        // Buttons are packed from 0 in vector order, each keeping its top.
        button->setProperty("leftTwips", leftTwips);
        button->move(TwipsToPixels(leftTwips), button->y());
        leftTwips += ButtonWidthTwips + ButtonGapTwips;
    }
}

void ImagePool::tagChanged(const QString &oldTag, const QString &newTag)
{
    for (const QString &field : fieldsOf(oldTag))
        if (--m_fields[field] <= 0)
            m_fields.remove(field);
    for (const QString &field : fieldsOf(newTag))
        ++m_fields[field];
}
