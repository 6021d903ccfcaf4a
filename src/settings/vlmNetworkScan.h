#pragma once

// A small window that lists the computers of the local network as icons
// with their names, the user's documents folder first. The settings screen
// opens it with Ctrl+Shift+N.

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

#include "platform/PlatformNetworkScan.h"

class QLabel;
class QTimer;
class TClickImage;
class TWindowShell;

class TvlmNetworkScanForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmNetworkScanForm(QWidget *owner = nullptr);

    // One entry per icon shown: its text and its (image, name label).
    QStringList ComputerItems;
    QList<QPair<QLabel *, QLabel *>> ComputerIcons;
    QWidget *PanelForm = nullptr;
    TClickImage *ButtonClose = nullptr;
    QTimer *TimerInit = nullptr;

    // The browser the scan asks; the Avahi browser unless a test set another.
    // The window owns it.
    void SetBrowser(TNetworkBrowser *browser);
    TNetworkBrowser *Browser() const { return FBrowser; }

    void FormShow();
    void TimerInitTimer();
    void FormClose();
    void AddComputerItem(const QString &text);
    // The details shown for one computer.
    static QString ComputerDetails(const s_network_host &host);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void scanFinished(const s_network_scan_result &result);
    TNetworkBrowser *FBrowser = nullptr;
    TWindowShell *Shell = nullptr;
    bool FShownNow = false;
};

extern TvlmNetworkScanForm *vlmNetworkScanForm;
