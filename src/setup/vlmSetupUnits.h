#pragma once

// The preconfigured unit list: the units the setup screen accepts when
// "Use Locked Units" is on. The window edits the list and, while open,
// listens to the radio itself and adds every unit that announces itself.

#include "radio/UnitMessages.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <cstdint>

class QLabel;
class QTableWidget;
class TClickImage;
struct s_unit_data;
struct xbee_port;

class TWindowShell;

class TvlmSetupUnitsForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmSetupUnitsForm(QWidget *owner = nullptr);
    ~TvlmSetupUnitsForm() override;

    // Puts the unit's identity on the list: in place of an entry with the
    // same serial, else in the first free slot. False when the list is full.
    bool AddPreconfiguredUnit(const s_unit_data &unit);
    void FillUnitGrid();
    // The window's own receive function while it is open.
    bool HandleRadioMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                            const uint8_t *address64);

    void FormShow();
    void FormClose();
    void FormActivate();
    void FormResize();
    void ButtonResetClick();
    void ButtonFinishClick();
    void ButtonCloseClick();
    void ButtonMaximizeClick();
    void ButtonMinimizeClick();
    void LabelUseCurrentClick();
    void UnitGridClickCell(int row, int column);
    void UnitGridResize();

    QLabel *BG = nullptr;
    QWidget *PanelForm = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonReset = nullptr;
    TClickImage *ButtonFinish = nullptr;
    QTableWidget *UnitGrid = nullptr;
    QLabel *LabelNoUnits = nullptr;
    QLabel *LabelUseCurrent = nullptr;
    QLabel *LabelInformation = nullptr;
    QLabel *LabelVersion = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    RadioMessageHandlerFn m_savedHandler = nullptr;
    bool m_installed = false;
    bool m_fullNoticeShown = false; // once per opening of the window
    // Moves, sizes and maximises the window.
    TWindowShell *m_shell = nullptr;
};

extern TvlmSetupUnitsForm *vlmSetupUnitsForm;

// Installed as the receive function while the window is open.
bool SetupUnitsPacketCallback(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                              const uint8_t *address64);

// The type name this list shows.
QString GetSetupUnitTypeName(int type);
