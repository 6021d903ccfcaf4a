#pragma once

// The unit clock sync procedure, the switch-off of all units at exit, and the
// always-on-top window into which the sync procedure writes its progress.

#include <QWidget>

#include <array>

class QPlainTextEdit;
class QTableWidget;
struct s_unit_data;

class TUnitDataSyncTestForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TUnitDataSyncTestForm(QWidget *owner = nullptr);
    ~TUnitDataSyncTestForm() override;

    void AddLog(const QString &text);
    // One row of the step grid: the gate index and whether it sends (tx),
    // listens to a neighbour (rx) and needed a restart (en).
    void ShowStep(int step, int gate, bool tx, bool rx, bool en);
    void MemoEnter();

    QTableWidget *Grid = nullptr;
    QPlainTextEdit *Memo = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TUnitDataSyncTestForm *UnitDataSyncTestForm;

// False once the program is closing: a sync procedure still waiting for
// gates then ends at its next check. Nothing sets it again.
extern bool UnitSyncAllowed;

// Takes the gates of the lanes in use out of the race one after the other,
// then puts them back each after its neighbour, so that the chain ends
// synchronised. `running` is the sync state the starting screens share;
// clearing it elsewhere aborts the procedure at its next check.
void SyncUnitClocks(std::array<s_unit_data *, 20> &gates, int count, int start, bool &running);

// How long the switch-off may take at most: what its progress window says.
inline constexpr int TurnOffUnitsLimitMs = 15000;

// Sends the shutdown message to every unit still on, a round every 200 ms,
// until all are off, the rounds run out, `limitMs` has passed or the user
// cancels. True when every unit that was on has gone off. With the hub's
// port gone nothing can be sent, so nothing is waited for. A call made
// while a switch-off runs (a close request from the system during the
// user's close) starts no second one: it only shortens the running one to
// its own limit.
bool TurnOffUnits(int limitMs = TurnOffUnitsLimitMs);
