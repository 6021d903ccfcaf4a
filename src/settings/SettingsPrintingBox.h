#pragma once

// The Printing tab: the summary tickets, their template, title, age text,
// paper and margins, the printer and the number of copies. Each control
// writes its setting through the settings store's setter when changed.

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class SettingsPrintingBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsPrintingBox(QWidget *owner = nullptr);

    QCheckBox *CheckBoxPrintRaceSummary = nullptr;
    QLabel *LabelPrintRaceSummary = nullptr;
    QCheckBox *CheckBoxPrintRaceSummaryClub = nullptr;
    QLabel *LabelPrintRaceSummaryClub = nullptr;
    QCheckBox *CheckBoxPrintLaneSummary = nullptr;
    QLabel *LabelPrintLaneSummary = nullptr;
    QCheckBox *CheckBoxPrintLaneSummaryOnSave = nullptr;
    QLabel *LabelPrintLaneSummaryOnSave = nullptr;
    QComboBox *ComboBoxTicketTemplate = nullptr;
    QGroupBox *GroupBoxSMRSettings = nullptr;
    QLineEdit *EditTitleText = nullptr;
    QComboBox *ComboBoxAgeText = nullptr;
    QComboBox *ComboBoxPaperSize = nullptr;
    QLineEdit *EditLeftMargin = nullptr;
    QLineEdit *EditTopMargin = nullptr;
    QComboBox *ComboBoxPrinters = nullptr;
    QComboBox *ComboBoxPrintCopies = nullptr;

    bool Loading = false;
    // Every control but the printer list, which the screen fills.
    void Load();
    // The installed printers in `box`, the stored one chosen (the first
    // when it is not there); nothing else happens.
    static void FillPrinterList(QComboBox *box, const QString &stored);
    // The A5 XC group shows exactly while that template is stored.
    void ShowTemplateSettings();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
