#pragma once

// The service tool's firmware download window: the latest firmware version
// the results web service offers for each family of timing units, one
// family asked per tick, and a "Download" button that saves a family's
// firmware file where the user chooses and hands its path back to the tool.

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QTimer;
class THVStringGrid;
class TvlmFileDownload;

class TServiceLiteDownload : public QDialog
{
    Q_OBJECT
  public:
    struct Family
    {
        QString name;
        int type;
    };
    explicit TServiceLiteDownload(QWidget *owner = nullptr);
    ~TServiceLiteDownload() override;

    static const QList<Family> &Families();
    // The path of the file downloaded while the window was open; empty when none.
    QString Result() const { return m_result; }

    void FormShow();
    void TimerDownloadTimer();
    void FirmwareGridButtonClick(int col, int row);
    void LabelDriversClick();

    THVStringGrid *FirmwareGrid = nullptr;
    QLabel *LabelDrivers = nullptr;
    QLabel *LabelFirmware = nullptr;
    QTimer *TimerDownload = nullptr;
    TvlmFileDownload *Http = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void versionKnown(int row);
    QString m_result;
    bool m_asking = false;
};

extern TServiceLiteDownload *ServiceLiteDownload;
