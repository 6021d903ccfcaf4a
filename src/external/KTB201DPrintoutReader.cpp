/*
 * Decodes a race printout with a state machine that the single-byte Feed moves on. An SOH starts a
 * printout in begin(); from there, tables of fixed pieces drive the header and each result line:
 * bytes gather in m_taken, store() turns them into fields and advancePiece() picks the next piece.
 * Results collect in m_printout, which finish() hands to OnPrintout, while abandon() gives the
 * attempt up. Both go back to waiting for the next SOH.
 */
#include "external/KTB201DPrintoutReader.h"

#include "core/Pc_file.h"

#include <QLoggingCategory>

#include <iterator>

Q_LOGGING_CATEGORY(lcKTB201D, "velmora.external.ktb201d", QtWarningMsg)

namespace {

constexpr quint8 SOH = 0x01;
constexpr quint8 EOT = 0x04;
constexpr quint8 LF = 0x0A;

} // namespace

void KTB201DPrintoutReader::Feed(const QByteArray &bytes)
{
    for (const char c : bytes)
        Feed(quint8(c));
}

void KTB201DPrintoutReader::Feed(quint8 byte)
{
    // The header after SOH: " AAAAA  EEEEEEE" and the rest of its line,
    // "\n DDDDDDDDxxxxxxxxxxRRR", then "\n\n" and one more line.
    static const Piece header[] = {
        {' ', 1, Into::Nothing, false},  {0, 5, Into::AgeGender, false}, {' ', 1, Into::Nothing, false},
        {' ', 1, Into::Nothing, false},  {0, 7, Into::Event, true},      {LF, 1, Into::Nothing, false},
        {' ', 1, Into::Nothing, false},  {0, 8, Into::Nothing, false},   {0, 10, Into::Nothing, false},
        {0, 3, Into::RaceNumber, false}, {LF, 1, Into::Nothing, false},  {LF, 1, Into::Nothing, true},
    };
    // A result line after its first byte: "P)  MM SS.HHxxxxxxLL".
    static const Piece result[] = {
        {0, 1, Into::Place, false},     {')', 1, Into::Nothing, false}, {' ', 1, Into::Nothing, false},
        {' ', 1, Into::Nothing, false}, {0, 2, Into::Minutes, false},   {' ', 1, Into::Nothing, false},
        {0, 2, Into::Seconds, false},   {'.', 1, Into::Nothing, false}, {0, 2, Into::Hundredths, false},
        {0, 6, Into::Nothing, false},   {0, 2, Into::Lane, false},
    };

    // Each byte of a running printout rearms the stall count. In WaitStart nothing runs, and
    // begin() sets the count when the SOH comes.
    if (m_step != Step::WaitStart)
        m_timeout = TimeoutTicks;
    switch (m_step) {
    case Step::WaitStart:
        if (byte == SOH) {
            begin();
            // The tables are static, so m_pieces stays valid from one byte to the next.
            m_pieces = header;
            m_pieceCount = int(std::size(header));
            m_piece = 0;
            m_step = Step::Header;
        }
        return;
    case Step::SkipLine:
        if (byte == LF) {
            m_skipped = 0;
            // After the event, pieces are left and the header goes on; its next piece wants a line
            // feed of its own, so an empty line must follow. After the last piece the results
            // begin.
            if (m_pieces && m_piece < m_pieceCount) {
                m_step = Step::Header;
            } else {
                m_step = Step::ResultStart;
            }
        } else if (++m_skipped > MaxSkippedBytes) {
            abandon("header line too long");
        }
        return;
    case Step::ResultStart:
        if (byte == EOT) {
            finish();
        } else if (byte != LF) {
            // Tested at the first byte of a line: 100 results are accepted, and the start of a
            // 101st drops the printout.
            if (m_printout.results.size() >= MaxResultLines) {
                abandon("too many result lines");
                return;
            }
            m_result = s_KTB201D_result();
            m_pieces = result;
            m_pieceCount = int(std::size(result));
            m_piece = 0;
            m_taken = QByteArray(1, char(byte)); // the place's first digit
            m_step = Step::ResultPieces;
        }
        return;
    case Step::ResultEnd:
        if (byte == LF)
            m_step = Step::ResultStart;
        else
            finish();
        return;
    case Step::Header:
    case Step::ResultPieces:
        break;
    }

    const Piece &piece = m_pieces[m_piece];
    if (piece.literal != 0) {
        if (byte != quint8(piece.literal)) {
            abandon(m_step == Step::Header ? "unexpected byte in the header" : "unexpected byte in a result line");
            return;
        }
    } else {
        m_taken.append(char(byte));
        // ResultStart has already put the first byte of the place in m_taken, so this one-byte
        // piece is full at two bytes: '1' and then '2' give "12".
        if (m_taken.size() < piece.count + (piece.into == Into::Place ? 1 : 0))
            return;
        store(piece.into, m_taken);
        m_taken.clear();
    }
    advancePiece();
}

void KTB201DPrintoutReader::advancePiece()
{
    // Read before the index moves, because the flag belongs to the piece just finished.
    const bool skipLine = m_pieces[m_piece].skipLineAfter;
    ++m_piece;
    if (m_step == Step::Header) {
        if (skipLine) {
            m_skipped = 0;
            m_step = Step::SkipLine;
        }
        return;
    }
    if (m_piece >= m_pieceCount) {
        // The result line is complete; the first result for a lane wins.
        m_printout.results.append(m_result);
        m_step = Step::ResultEnd;
    }
}

void KTB201DPrintoutReader::store(Into into, const QByteArray &text)
{
    // Blank, non-numeric, zero and negative text all become 0; " 7" gives 7 and "05" gives 5.
    const auto number = [&text] {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        return ok && value > 0 ? value : 0;
    };
    switch (into) {
    case Into::Nothing:
        break;
    case Into::AgeGender: {
        QByteArray trimmed = text;
        while (trimmed.endsWith(' '))
            trimmed.chop(1);
        m_printout.age_gender = FromAnsi(trimmed);
        break;
    }
    case Into::Event:
        m_printout.event = FromAnsi(text);
        break;
    case Into::RaceNumber:
        m_printout.race_number = FromAnsi(text);
        break;
    case Into::Place:
        m_result.place = number();
        break;
    case Into::Minutes:
        m_result.minutes = number();
        break;
    case Into::Seconds:
        m_result.seconds = number();
        break;
    case Into::Hundredths:
        m_result.hundredths = number();
        break;
    case Into::Lane:
        m_result.lane = number();
        break;
    }
}

// Ticks run on their own beat, so the wait varies: with a byte 10 ms before a tick, the fifth tick
// comes after 410 ms and drops the printout.
void KTB201DPrintoutReader::TimeoutTick()
{
    if (m_step == Step::WaitStart)
        return;
    if (--m_timeout <= 0)
        abandon("no byte for half a second");
}

void KTB201DPrintoutReader::begin()
{
    // m_result needs no clearing here, since each result line starts with a new one.
    m_printout = s_KTB201D_printout();
    m_taken.clear();
    m_skipped = 0;
    m_timeout = TimeoutTicks;
    if (OnStarted)
        OnStarted();
}

void KTB201DPrintoutReader::abandon(const char *why)
{
    qCWarning(lcKTB201D) << "printout dropped:" << why;
    ++m_abandoned;
    m_step = Step::WaitStart;
    m_taken.clear();
    if (OnAbandoned)
        OnAbandoned();
}

void KTB201DPrintoutReader::finish()
{
    // The state is idle before the callback runs, so Reading() is already false inside it.
    // m_printout keeps its contents until the next SOH.
    m_step = Step::WaitStart;
    if (OnPrintout)
        OnPrintout(m_printout);
}
