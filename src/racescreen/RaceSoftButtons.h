#pragma once

#include <QObject>

#include <array>

class TClickImage;
class TImageList;

// What the soft buttons need of the race screen.
class RaceSoftButtonsHost
{
  public:
    virtual ~RaceSoftButtonsHost() = default;
    // A press on soft button 1 to 3 first closes an open cell editor.
    virtual void EndGridEditing() = 0;
};

// The pictures of SoftButton1, SoftButton2, SoftButton3 and
// ButtonStartNextRace: the race states choose a picture list per button (the
// screen's UpdateRaceButtons), a press shows the list's pressed look.
class RaceSoftButtons : public QObject
{
  public:
    RaceSoftButtons(RaceSoftButtonsHost &host, QObject *parent);

    // The four buttons, once the screen made them.
    void SetButtons(const std::array<TClickImage *, 4> &buttons);
    // From here on a press shows the pressed look.
    void ConnectPresses();

    // Per button its picture list; none: the button shows no picture.
    std::array<TImageList *, 4> SoftButtonLists{};
    std::array<bool, 4> SoftButtonPressed{};
    void SetSoftButtonPressed(int index, bool pressed);
    // Every button shows its list's picture, pressed or not. A button keeps
    // its picture when the list stays the same.
    void ShowPictures();
    // Soft button 2 shows the start picture.
    bool StartPictureShown() const;

  private:
    RaceSoftButtonsHost &m_host;
    std::array<TClickImage *, 4> m_buttons{};
};
