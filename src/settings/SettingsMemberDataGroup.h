#pragma once

// The General tab's member-data group: member data from the results service
// or from a member file of the user's, the member file with its "..."
// chooser, the two template files and "Save As...". The screen runs the
// choices; this group owns the controls.

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SettingsMemberDataGroup : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsMemberDataGroup(QWidget *owner = nullptr);

    QRadioButton *RadioButtonUseWebData = nullptr;
    QRadioButton *RadioButtonUseMemberDataFile = nullptr;
    QLabel *LabelUseWebData = nullptr;
    QLineEdit *EditMemberFile = nullptr;
    QPushButton *ButtonMemberFile = nullptr;
    QPushButton *ButtonExportSimpleTemplate = nullptr;
    QPushButton *ButtonExportFullTemplate = nullptr;
    QPushButton *ButtonExport = nullptr;
    QGroupBox *GroupBoxMemberLoadProgress = nullptr;

    // The buttons show the stored source without running their handlers.
    void ShowSource(bool memberFile);

  signals:
    // A source button or the note was clicked.
    void SourceClicked();
};
