#pragma once

#include <QtGlobal>

// How long ago an input event (a key or a click) happened, from the time
// stamp the window system gave it. That stamp runs on the window system's
// own clock; its offset to the program's clock is learnt from the promptest
// events seen (the smallest difference), so an event that waited while the
// program was busy shows how long it waited, and a time taken for it can be
// set back to the moment of the key or click.
class InputEventAge
{
  public:
    // The event's age in ms; 0 for an event without a time stamp, for the
    // first one seen and whenever the window system's clock jumped.
    qint64 ageOf(quint64 timestamp);

    // Ages beyond this are taken as a jump of the window system's clock.
    static constexpr qint64 MaxAgeMs = 10000;

    // The program's one window system clock.
    static InputEventAge &instance();

    // The age of the key or click being handled now: 0 outside a Handling
    // scope. Code that takes a time for the user's input subtracts it.
    static qint64 handlingAge();
    class Handling
    {
      public:
        explicit Handling(qint64 ageMs);
        ~Handling();
        Handling(const Handling &) = delete;
        Handling &operator=(const Handling &) = delete;

      private:
        qint64 m_outer;
    };

  private:
    qint64 m_offset = 0;
    bool m_known = false;
};
