#pragma once

#include <QDialog>

#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class cScreenAnnotations;

// "Preferences": the logged-in user's viewing preferences. Loading it reads
// the user's tblViewing row into the current user; Close applies the
// annotation choices, stores everything in that row and hides the dialog.
// The viewer reads the changed values when it next uses them (the next
// image's on-image text, the next magnifier or windowing drag). The
// "Presets" page shows the window presets per modality and stores nothing.
class ViewerPrefsForm : public QDialog
{
    Q_OBJECT

public:
    // The three annotation groups: screen, dark mode, film.
    enum Group { Screen, Dark, Film };

    explicit ViewerPrefsForm(QWidget *parent = nullptr);

    void btnClose_Click();
    // A category radio of a group clicked (0 Full, 1 Partial, 2 Minimum,
    // 3 Custom, 4 Same As Screen for the film).
    void CategoryClick(Group group, int index);
    // Turns the three groups into the user's three sets; keepStored keeps a
    // Custom set's stored mask instead of the boxes.
    void ApplyAnnotationChoices(bool keepStored);
    void cboModality_Click(int index);

    Q_INVOKABLE void Unload();

    QTabWidget *TabControl1() const { return m_tabs; }
    QRadioButton *CategoryRadio(Group group, int index) const;
    QCheckBox *AnnotationBox(Group group, int index) const { return m_boxes[group][index]; }
    QRadioButton *rbMagnifier(int index) const;
    QRadioButton *rbWindowing(int index) const;
    QCheckBox *chkRulers() const { return m_chkRulers; }
    QComboBox *cboModality() const { return m_cboModality; }
    QLineEdit *txtWidth(int n) const { return m_txtWidth[n - 1]; }
    QLineEdit *txtLevel(int n) const { return m_txtLevel[n - 1]; }
    QPushButton *btnClose() const { return m_btnClose; }

private:
    QWidget *buildViewingPage();
    QWidget *buildDarkPage();
    QWidget *buildPresetsPage();
    QWidget *buildPrintingPage();
    QWidget *annotationGroup(Group group, const QString &name, const QString &title, int radios);
    QWidget *radioGroup(QButtonGroup *&buttons, const QString &prefix, const QStringList &captions, QWidget *parent);
    void Form_Load();
    void showScreenBoxesOnFilm();
    std::shared_ptr<cScreenAnnotations> setOf(Group group) const;
    qint16 categoryOf(Group group) const;

    QTabWidget *m_tabs = nullptr;
    std::array<QButtonGroup *, 3> m_categories = {};
    std::array<std::array<QCheckBox *, 10>, 3> m_boxes = {};
    QButtonGroup *m_magnifier = nullptr;
    QButtonGroup *m_windowing = nullptr;
    QCheckBox *m_chkRulers = nullptr;
    QComboBox *m_cboModality = nullptr;
    std::array<QLineEdit *, 6> m_txtWidth = {};
    std::array<QLineEdit *, 6> m_txtLevel = {};
    QPushButton *m_btnReset = nullptr;
    QPushButton *m_btnClose = nullptr;
    bool m_loading = false;
};

// The dialog of the login, made (loaded) on first call; log-off unloads it.
ViewerPrefsForm &DefaultViewerPrefsForm();
bool ViewerPrefsFormLoaded();
// Shows the dialog modally, owned by `owner` (the viewer window).
void ShowViewerPrefsForm(QWidget *owner);
