#pragma once

// The Web tab: the centre login, what the web client holds, and the upload
// options. The centre identity and the password typed here are working
// copies of the settings screen, written back when it closes.

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SettingsWebBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsWebBox(QWidget *owner = nullptr);

    QLabel *LabelLineTitle = nullptr;
    QLabel *LabelLine1 = nullptr;
    QLabel *LabelLine2 = nullptr;
    QLabel *LabelLine3 = nullptr;
    QLabel *LabelLine4 = nullptr;
    QLabel *LabelLine5 = nullptr;
    QLineEdit *EditCentreGUID = nullptr;
    QLineEdit *EditPassword = nullptr;
    QPushButton *ButtonLogin = nullptr;
    QLabel *LabelLoginStatus = nullptr;
    QCheckBox *CheckBoxClearBeforeRefresh = nullptr;
    QCheckBox *CheckBoxAutoWebSync = nullptr;
    QCheckBox *CheckBoxUploadHC = nullptr;
    QCheckBox *CheckBoxRFIDUpload = nullptr;
    QCheckBox *CheckBoxAllowRFIDUpload = nullptr;

    bool Loading = false;
    // Fills the controls from the store and the working copies.
    void Load(const QString &centreName, const QString &centreSeason, const QString &centreGUID,
              const QString &password);
    void ButtonLoginClick();

  signals:
    // The service confirmed the password for this centre.
    void LoggedIn(const QString &centreGUID, const QString &password);
};
