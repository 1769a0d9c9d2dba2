#pragma once

#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ComparsionExam;
class ImagePool;
class QPushButton;
class QTabWidget;

// The view pane of one open patient: one tab per study date, each hosting
// that date's image strip, the comparison-dates dialog ("Prior Files") and
// the history of the selected image's view through the older exams
// ("History"). Every open patient owns its own instance; the viewer's Views
// pane shows the one of the patient in the patient bar.
//
// A tab and its strip are paired by identity: the tab hosts its strip, so
// removing a tab never lets another tab reach a strip that is not its own.
class ViewsForm : public QWidget
{
    Q_OBJECT

public:
    explicit ViewsForm(QWidget *parent = nullptr);

    // 0-based position of the first tab whose caption, read as a date,
    // equals `date`; -1 for none.
    int FindViewControlByDate(const QDate &date) const;
    // 0-based position of the first tab whose tag lists the study UID `key`
    // as one of its "|" fields (exact, case-sensitive); -1 for none.
    int FindViewControl(const QString &key) const;
    // The strip with this index of ip_container; an index that is not
    // loaded is an error (AppError 9) to the caller.
    ImagePool *GetImagePool(int index) const;
    // Loads the next strip (index = the previous count), shows it, returns it.
    ImagePool *LoadNewImagePool();
    ComparsionExam *CompExamPane() const { return m_compExam; }

    // --- the tab control ViewControl
    QTabWidget *ViewControl() const { return m_tabs; }
    int TabCount() const;
    // Adds a tab at `position` hosting `strip`; returns its position.
    int AddTab(int position, const QString &caption, ImagePool *strip);
    void RemoveTab(int position);
    QString TabCaption(int position) const;
    void SetTabCaption(int position, const QString &caption);
    QString TabTag(int position) const;
    void SetTabTag(int position, const QString &tag);
    // The strip a tab hosts (also after other tabs were removed); null for
    // a position without a tab.
    ImagePool *ImagePoolOfTab(int position) const;
    // ip_container elements loaded, element 0 included.
    int ImagePoolCount() const { return static_cast<int>(m_pools.size()); }

    // The caption form of a study date.
    static QString DateCaption(const QDate &date);

    // --- controls
    QPushButton *btnPriorFiles() const { return m_btnPriorFiles; }
    QPushButton *btn_history() const { return m_btnHistory; }
    // The drag source standing in for a pressed strip button; its "Tag"
    // property is that button's tag.
    QPushButton *pb_drag() const { return m_pbDrag; }

    // --- handlers
    // A click on a strip button: the image fills the monitor that alone
    // shows it already, else it is shown alone on the left monitor.
    void ip_container_ButtonClick(ImagePool *strip, int index);
    // A press on a strip button: the right button drags the image (through
    // pb_drag) to a viewer; other buttons do nothing here.
    void ip_container_ButtonMouseDown(ImagePool *strip, int index, Qt::MouseButton button);
    // Shows the next older (then again the newest) exam's image of the
    // selected image's view alone on the right monitor. Errors are logged
    // ("Viewsform btn_history_Click").
    void btn_history_Click();
    void ShowHistoryNext();
    // Shows the comparison-dates dialog modally.
    void btnPriorFiles_Click();

    // The history now held (empty when none is) and the position last shown.
    QStringList HistoryList() const { return m_historyList.value_or(QStringList()); }
    int HistoryIndex() const { return m_historyIndex; }

    // Runs the drag of pb_drag once it holds the pressed button's tag. The
    // default starts a system drag that the viewer screens accept.
    using DragStarter = std::function<void(QPushButton &source)>;
    void SetDragStarter(DragStarter starter) { m_dragStarter = std::move(starter); }

    static QString DragMimeType();   // the image key of a dragged strip button

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startDrag(QPushButton &source);

    QTabWidget *m_tabs = nullptr;
    ComparsionExam *m_compExam = nullptr;
    QPushButton *m_btnPriorFiles = nullptr;
    QPushButton *m_btnHistory = nullptr;
    QPushButton *m_pbDrag = nullptr;
    std::vector<QPointer<ImagePool>> m_pools;   // ip_container; element 0 is the designed strip
    std::optional<QStringList> m_historyList;
    int m_historyIndex = 0;
    QString m_historyImageUid;
    DragStarter m_dragStarter;
};
