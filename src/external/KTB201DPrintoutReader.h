#pragma once

// The 201D timing box prints each race on a serial printer port; this reader
// takes that printout byte by byte. A printout starts with SOH, has a header
// of fixed widths (age and gender, event, the box's date, race number) and
// one line per finisher (place, time, lane), and ends with EOT or with a line
// that is not followed by a line feed. A byte out of place abandons the
// printout; so does a stall of five time-out ticks (about half a second).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

struct s_KTB201D_result
{
    int place = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
    int lane = 0;
};

struct s_KTB201D_printout
{
    QString age_gender; // five characters, trailing spaces removed
    QString event;      // seven characters, as printed
    QString race_number;
    QList<s_KTB201D_result> results; // in printed order
};

class KTB201DPrintoutReader
{
  public:
    // A printout began (an SOH arrived).
    std::function<void()> OnStarted;
    std::function<void(const s_KTB201D_printout &)> OnPrintout;
    // A printout was dropped (a byte out of place, too long, or a stall).
    std::function<void()> OnAbandoned;

    void Feed(quint8 byte);
    void Feed(const QByteArray &bytes);
    // One tick of the byte time-out (100 ms); the fifth without a byte drops
    // the printout under way.
    void TimeoutTick();
    bool Reading() const { return m_step != Step::WaitStart; }

    int Abandoned() const { return m_abandoned; }

    static constexpr int TimeoutTicks = 5;
    // What a sane printout never exceeds; beyond it the printout is dropped.
    static constexpr int MaxSkippedBytes = 256;
    static constexpr int MaxResultLines = 100;

  private:
    enum class Step {
        WaitStart,
        Header,       // the fixed header pieces, see Piece
        SkipLine,     // any bytes through a line feed
        ResultStart,  // EOT, an empty line or the first byte of a place
        ResultPieces, // the fixed pieces of a result line
        ResultEnd,    // a line feed for another line, else the end
    };
    enum class Into { Nothing, AgeGender, Event, RaceNumber, Place, Minutes, Seconds, Hundredths, Lane };
    struct Piece
    {
        char literal; // expected byte, or 0 for `count` bytes taken
        int count;
        Into into;
        bool skipLineAfter; // the header's own line ends here
    };

    void begin();
    void abandon(const char *why);
    void finish();
    void advancePiece();
    void store(Into into, const QByteArray &text);

    Step m_step = Step::WaitStart;
    const Piece *m_pieces = nullptr;
    int m_pieceCount = 0;
    int m_piece = 0;
    QByteArray m_taken;
    int m_skipped = 0;
    int m_timeout = 0;
    int m_abandoned = 0;
    s_KTB201D_printout m_printout;
    s_KTB201D_result m_result;
};
