#pragma once

#include <QWidget>

class QLabel;
class TClickImage;

// A borderless picture sheet of the five supported desktop RFID reader
// models. Enter, Escape or the close image close it.
class TvlmRFIDHelpForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmRFIDHelpForm(QWidget *owner = nullptr);
    ~TvlmRFIDHelpForm() override;

    TClickImage *ButtonClose;
    QLabel *Pictures[5];
    QLabel *Labels[5];

    void FormShow();
    void ButtonCloseMouseDown();
    void ButtonCloseMouseUp();
    void ButtonCloseClick();
    void FormKeyPress(int key);

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

extern TvlmRFIDHelpForm *vlmRFIDHelpForm;
