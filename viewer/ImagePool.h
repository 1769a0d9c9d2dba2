#pragma once

#include <Twips.h>

#include <QHash>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <vector>

class QMouseEvent;
class QScrollArea;
class ImagePool;

// One button of an image strip: its Tag names the image (an ImageKey with the
// view, laterality directly followed by view position, as fourth field), its
// caption shows the view and the image time.
class ImageButton : public QPushButton
{
    Q_OBJECT

public:
    ImageButton(ImagePool *pool, int index, QWidget *parent);

    int Index() const { return m_index; }
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag);
    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }

protected:
    // Every press is told to the strip (the right button starts a drag).
    void mousePressEvent(QMouseEvent *event) override;

private:
    ImagePool *m_pool;
    int m_index;
    QString m_tag;
};

// The image strip of one study date: a row of image buttons that scrolls
// sideways, by its scroll bar or by the mouse wheel turned over it. Element 0 of the button array is the designed button; it carries
// no image and stays hidden. The strip finds a button by any field of its tag
// through a hash, so filing a study with many images never walks the strip
// once per image.
class ImagePool : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePool(QWidget *parent = nullptr);

    // Study UIDs of the strip, separated by "|".
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

    // True when some button's tag holds `uid` as one of its fields.
    bool ImageButtonExists(const QString &uid) const { return m_fields.value(uid) > 0; }
    // Loads the next button, 50 twips right of the previous one at the same
    // top, shows it and returns it; the caller sets its Tag and Caption.
    ImageButton *LoadNewImageInstance();
    // Recomputes the sideways scroll range from the buttons.
    void UpdateScrollMaximum();
    // Unloads every image button (element 0 stays).
    void Clear();
    // Unloads the image button with this index and closes the gap.
    void RemoveItem(int index);
    // Unloads the first image button whose tag is `key` or holds it as one
    // of its fields (a SOP Instance UID, say; exact, case-sensitive) and
    // closes the gap; nothing when none does.
    void RemoveItem(const QString &key);
    // Lays the image buttons out one after the other in strip order.
    void AlignItems();

    // The tag of the button, the designed element 0 included, that shows the
    // view `viewName` (FindImageOfView: an exact view first, else the first
    // view that begins with it); "" for none. An empty view name thus gives
    // the designed button's empty tag.
    QString GetButtonTag(const QString &viewName) const;
    // The non-empty tags of the image buttons in strip order.
    QStringList GetButtonTags() const;
    // Element `index` of the button array (0 is the designed button);
    // AppError for an element that is not loaded.
    ImageButton *GetButton(int index) const;

    // Image buttons now loaded, element 0 not counted, in strip order.
    int ButtonCount() const { return static_cast<int>(m_buttons.size()); }
    ImageButton *Button(int position) const;   // 1-based; null outside
    QWidget *hWnd() { return this; }

    // Design sizes, in twips.
    static constexpr int ButtonWidthTwips = 1200;
    static constexpr int ButtonHeightTwips = 900;
    static constexpr int ButtonGapTwips = 50;

protected:
    // A wheel turned over the strip scrolls it sideways.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A click on image button `index` (its element index).
    void ButtonClick(int index);
    // A mouse press on image button `index`, at `point` on the button.
    void ButtonMouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);

private:
    friend class ImageButton;
    void tagChanged(const QString &oldTag, const QString &newTag);
    void realign();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    ImageButton *m_designed = nullptr;
    std::vector<ImageButton *> m_buttons;
    QHash<QString, int> m_fields;   // tag field -> buttons whose tag holds it
    QString m_tag;
    int m_nextIndex = 1;
};
