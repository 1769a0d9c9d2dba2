#pragma once

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class ComparsionExam;
class ImagePool;
class QTabWidget;

// The view pane of one open patient: one tab per study date, each hosting
// that date's image strip, and the comparison chooser. Every open patient owns
// its own instance; the viewer's Views pane shows the one of the patient in
// the patient bar.
class ViewsForm : public QWidget
{
    Q_OBJECT

public:
    explicit ViewsForm(QWidget *parent = nullptr);

    // 0-based position of the first tab whose caption, read as a date,
    // equals `date`; -1 for none.
    int FindViewControlByDate(const QDate &date) const;
    // 0-based position of the first tab whose tag contains `key` (exact,
    // case-sensitive); -1 for none.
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
    // The strip a tab hosts (also after other tabs were removed).
    ImagePool *ImagePoolOfTab(int position) const;
    // ip_container elements loaded, element 0 included.
    int ImagePoolCount() const { return static_cast<int>(m_pools.size()); }

    // The caption form of a study date.
    static QString DateCaption(const QDate &date);

signals:
    void imageButtonClicked(const QString &tag);

private:
    QTabWidget *m_tabs = nullptr;
    ComparsionExam *m_compExam = nullptr;
    std::vector<QPointer<ImagePool>> m_pools;   // ip_container; element 0 is the designed strip
};
