#pragma once

// The Web tab: the login fields (user name or centre name, password), the
// hidden centre and season lists behind them, the position at the track,
// the refresh and clear commands, the status lines of what the web client
// holds, and the web options. The screen runs the login and the download;
// this box owns the controls and the completion of centre names.

#include <QGroupBox>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SettingsWebBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsWebBox(QWidget *owner = nullptr);

    QLabel *LabelCentre = nullptr;
    QComboBox *ComboBoxCentre = nullptr; // hidden: the list behind the user name
    QCheckBox *CheckBoxShowUserName = nullptr;
    QLabel *LabelUserName = nullptr;
    QLineEdit *EditUserName = nullptr;
    QLabel *LabelPassword = nullptr;
    QLineEdit *EditPassword = nullptr;
    QLabel *LabelPosition = nullptr;
    QComboBox *ComboBoxPosition = nullptr;
    QLabel *LabelSeason = nullptr;
    QComboBox *ComboBoxSeason = nullptr; // hidden: decides "Centre Season"
    QPushButton *ButtonRefresh = nullptr;
    QPushButton *ButtonClear = nullptr;
    QPushButton *ButtonClearHCData = nullptr;
    QLabel *PanelUserTypeHelp = nullptr;
    QLabel *LabelLineTitle = nullptr;
    QLabel *LabelLine1 = nullptr;
    QLabel *LabelLine2 = nullptr;
    QLabel *LabelLine3 = nullptr;
    QLabel *LabelLine4 = nullptr;
    QLabel *LabelLine5 = nullptr;
    QCheckBox *CheckBoxClearBeforeRefresh = nullptr;
    QCheckBox *CheckBoxAutoSync = nullptr;
    QCheckBox *CheckBoxStartLine = nullptr;
    // Where the start line's lanes come from ("Start Line Source" 0, 1, 2),
    // the start-line app chosen for source 2 and the tag prefix of source 1.
    QRadioButton *RadioButtonUseWebStartLine = nullptr;
    QRadioButton *RadioButtonUseAppStartLine = nullptr;
    QRadioButton *RadioButtonUseRemoteStartLine = nullptr;
    QComboBox *ComboBoxKickora = nullptr;
    QLabel *LabelStartlineRFID = nullptr;
    QLineEdit *EditStartlineRFID = nullptr;
    // The start-line app box's choice changed; set by the station network.
    std::function<void()> StartLineAppBoxChanged;
    // Asked to fill the start-line app box when the options are laid out.
    std::function<void()> FillStartLineAppBox;
    void RadioButtonStartLineSourceClick();
    void EditStartlineRFIDChange();
    // Ticks the source, enables it with the process and shows the app box
    // (source 2) or the tag prefix (source 1).
    void LayoutStartLineOptions();
    QCheckBox *CheckBoxAutoWebUpdate = nullptr;
    QCheckBox *CheckBoxCreateEvent = nullptr;
    QCheckBox *CheckBoxUploadHC = nullptr;
    QCheckBox *CheckBoxRFIDUpload = nullptr;
    QCheckBox *CheckBoxAllowRFIDUpload = nullptr;
    QLabel *LabelUploadDelay = nullptr;
    QComboBox *ComboBoxUploadDelay = nullptr;

    bool Loading = false;
    // The last change of the user name was completed from the centre list.
    bool UserNameCompleted = false;
    // Fills the option controls from the store.
    void Load();
    // The status lines: the working centre and season, then the web
    // client's counts.
    void UpdateStatusLines(const QString &centreName, const QString &centreSeason);
    // The item whose text equals `text` ignoring case; -1 for none.
    static int FindItem(const QComboBox *combo, const QString &text);
    void EditUserNameChange();
    void ComboBoxPositionExit();
    void ComboBoxUploadDelayChange();

  signals:
    // Enter in a login field, or the refresh button.
    void RefreshRequested();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
