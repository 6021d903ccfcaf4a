/*
 * Reads JSON by recursive descent, reporting what it finds through optional callbacks instead of
 * building a tree, and writes JSON by appending to one byte buffer. The reader takes either a
 * whole body or pieces pulled from a source; both go through the same parse, which works on the
 * window between Pos and End. Refilling that window may replace the buffer, so the shared pointers
 * are rebased there. The writer keeps one flag per open container to place commas, and uses the
 * reader to check raw literals before they go in unquoted.
 */
#include "web/vlmWebJson.h"

namespace {

// Deeper nesting than any reply of the service has; a reply that goes
// beyond it is refused instead of exhausting the stack.
constexpr int MaxDepth = 64;

// Put around texts handed to Characters, so a receiver can tell the text "true" from the literal
// true. The content is already decoded, so quotes inside it are not escaped: strip exactly one
// character at each end.
const QString QuoteText = QStringLiteral("\"");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool TvlmJsonReader::Parse(const QByteArray &body)
{
    // Without a source Refill gives up at once, so the end of body is the end of input.
    Source = nullptr;
    Buffer = body;
    return ParseAll();
}

bool TvlmJsonReader::ParseStream(TSource source)
{
    Source = std::move(source);
    Buffer.clear();
    const bool ok = ParseAll();
    // Releases the source and whatever its callable holds as soon as parsing ends, on failure too.
    // Error is a string of its own and outlives the cleared buffer.
    Source = nullptr;
    Buffer.clear();
    return ok;
}

// Input that is empty or only blanks succeeds without a single callback; a caller that needs a
// value has to count them, as AddRaw does.
bool TvlmJsonReader::ParseAll()
{
    Pos = Buffer.constData();
    End = Pos + Buffer.size();
    // A parse that failed inside a token leaves this pointing into the old buffer, and Refill
    // would then keep bytes from the wrong place.
    TokenStart = nullptr;
    Dropped = 0;
    Error.clear();
    SkipBlanks();
    if (!Have())
        return true;
    if (!ParseValue(0))
        return false;
    SkipBlanks();
    if (Have())
        return Fail("text after the value");
    return true;
}

// Pulls pieces until at least n bytes lie ahead of Pos, or returns false when the source ends
// first. Buffer is replaced on the way, so a raw pointer into it held across this call dangles;
// only Pos, End and TokenStart are carried over.
bool TvlmJsonReader::Refill(qsizetype n)
{
    if (!Source)
        return false;
    while (End - Pos < n) {
        QByteArray piece;
        if (!Source(piece))
            return false;
        // An empty piece is not the end of input; only a false return from the source is.
        if (piece.isEmpty())
            continue;
        // Only what is still to be read stays: the rest of the buffer from
        // the value under way (or the read position) on.
        const char *keep = TokenStart ? TokenStart : Pos;
        // With TokenStart at offset 10, Pos at 15 and End at 16, an 8-byte piece gives: 6 bytes
        // kept, Dropped up by 10, a new buffer of 14 bytes, and Pos at offset 5.
        const qsizetype posOffset = Pos - keep;
        const qsizetype rest = End - keep;
        Dropped += keep - Buffer.constData();
        if (rest == 0) {
            Buffer = std::move(piece);
        } else {
            QByteArray joined;
            joined.reserve(rest + piece.size());
            joined.append(keep, rest);
            joined.append(piece);
            Buffer = std::move(joined);
        }
        if (TokenStart)
            TokenStart = Buffer.constData();
        Pos = Buffer.constData() + posOffset;
        End = Buffer.constData() + Buffer.size();
    }
    return true;
}

void TvlmJsonReader::SkipBlanks()
{
    while (Have() && (*Pos == ' ' || *Pos == '\t' || *Pos == '\n' || *Pos == '\r'))
        ++Pos;
}

// Returns false so that callers can return it directly. The first reason is kept, and Dropped
// makes the position count from the start of the whole input, not of the current buffer.
bool TvlmJsonReader::Fail(const char *why)
{
    if (Error.isEmpty())
        Error = QStringLiteral("%1 at byte %2").arg(QLatin1String(why)).arg(Dropped + (Pos - Buffer.constData()));
    return false;
}

// Containers themselves are not reported: {"a":[1]} yields StartElement("a"), StartElement(""),
// Characters("1"), EndElement(""), EndElement("a"), and empty containers yield nothing. After a
// failure, elements already started get no EndElement. The outermost value has depth 0, so a value
// inside 64 containers still passes and one inside 65 is refused.
bool TvlmJsonReader::ParseValue(int depth)
{
    if (depth > MaxDepth)
        return Fail("nested too deeply");
    SkipBlanks();
    if (!Have())
        return Fail("value missing");
    switch (*Pos) {
    case '{': {
        ++Pos;
        SkipBlanks();
        if (Have() && *Pos == '}') {
            ++Pos;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (!Have() || *Pos != '"')
                return Fail("member name expected");
            QString key;
            if (!ParseString(key))
                return false;
            SkipBlanks();
            if (!Have() || *Pos != ':')
                return Fail("':' expected");
            ++Pos;
            if (StartElement)
                StartElement(key);
            if (!ParseValue(depth + 1))
                return false;
            if (EndElement)
                EndElement(key);
            SkipBlanks();
            if (Have() && *Pos == ',') {
                ++Pos;
                continue;
            }
            if (Have() && *Pos == '}') {
                ++Pos;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }
    case '[': {
        ++Pos;
        SkipBlanks();
        if (Have() && *Pos == ']') {
            ++Pos;
            return true;
        }
        for (;;) {
            // Checked before each array element, so a long list can be abandoned from another
            // thread. Relaxed order is enough because the flag guards no other data.
            if (Stop && Stop->load(std::memory_order_relaxed))
                return Fail("reading stopped");
            if (StartElement)
                StartElement(QString());
            if (!ParseValue(depth + 1))
                return false;
            if (EndElement)
                EndElement(QString());
            SkipBlanks();
            if (Have() && *Pos == ',') {
                ++Pos;
                continue;
            }
            if (Have() && *Pos == ']') {
                ++Pos;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }
    case '"': {
        QString text;
        if (!ParseString(text))
            return false;
        if (Characters)
            Characters(QuoteText + text + QuoteText);
        return true;
    }
    case 't':
        return ParseLiteral("true");
    case 'f':
        return ParseLiteral("false");
    case 'n':
        return ParseLiteral("null");
    default:
        // Any other character lands here too and fails as "value expected", including the ']'
        // after a trailing comma.
        return ParseNumber();
    }
}

bool TvlmJsonReader::ParseLiteral(const char *word)
{
    const qsizetype length = qsizetype(qstrlen(word));
    // The whole word must be in the buffer before comparing, as a piece may end inside it. What
    // follows is left to the caller: "truex" reports true, then fails at the 'x'.
    if (!Have(length) || qstrncmp(Pos, word, size_t(length)) != 0)
        return Fail("unknown literal");
    Pos += length;
    if (Characters)
        Characters(QString::fromLatin1(word, length));
    return true;
}

bool TvlmJsonReader::ParseNumber()
{
    // Marks the number's first byte so that a refill midway keeps the digits already passed.
    TokenStart = Pos;
    auto digit = [this] { return Have() && *Pos >= '0' && *Pos <= '9'; };
    if (Have() && *Pos == '-')
        ++Pos;
    if (!digit())
        return Fail("value expected");
    // A leading zero stands alone: in "012" the number ends after the 0 and the caller then fails
    // on the 1.
    if (*Pos == '0') {
        ++Pos;
    } else {
        while (digit())
            ++Pos;
    }
    if (Have() && *Pos == '.') {
        ++Pos;
        if (!digit())
            return Fail("digit expected");
        while (digit())
            ++Pos;
    }
    if (Have() && (*Pos == 'e' || *Pos == 'E')) {
        ++Pos;
        if (Have() && (*Pos == '+' || *Pos == '-'))
            ++Pos;
        if (!digit())
            return Fail("digit expected");
        while (digit())
            ++Pos;
    }
    // Passed on as written, without conversion, so no precision is lost here.
    const QString number = QString::fromLatin1(TokenStart, Pos - TokenStart);
    TokenStart = nullptr;
    if (Characters)
        Characters(number);
    return true;
}

// Expects Pos on the opening quote and appends the decoded text to out. Plain runs are cut only at
// a quote or a backslash, ASCII bytes that never occur inside a multi-byte UTF-8 sequence, so no
// character is split.
bool TvlmJsonReader::ParseString(QString &out)
{
    ++Pos; // opening quote
    // TokenStart: the start of the run of plain characters not yet taken.
    TokenStart = Pos;
    for (;;) {
        if (!Have())
            return Fail("unterminated text");
        // Unsigned, or bytes from 0x80 up could be negative and be taken for control characters.
        const unsigned char c = static_cast<unsigned char>(*Pos);
        if (c == '"') {
            out += QString::fromUtf8(TokenStart, Pos - TokenStart);
            TokenStart = nullptr;
            ++Pos;
            return true;
        }
        if (c < 0x20)
            return Fail("control character in text");
        if (c != '\\') {
            ++Pos;
            continue;
        }
        out += QString::fromUtf8(TokenStart, Pos - TokenStart);
        TokenStart = nullptr;
        ++Pos;
        if (!Have())
            return Fail("unterminated escape");
        switch (*Pos) {
        case '"':
            out += QLatin1Char('"');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case '/':
            out += QLatin1Char('/');
            break;
        case 'b':
            out += QLatin1Char('\b');
            break;
        case 'f':
            out += QLatin1Char('\f');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'u': {
            // Five bytes: the 'u' under Pos and its four digits.
            if (!Have(5))
                return Fail("short \\u escape");
            int code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int h = hexValue(Pos[k]);
                if (h < 0)
                    return Fail("bad \\u escape");
                // For 00e9 the code runs 0, 0, 14, 14 * 16 + 9 = 233.
                code = code * 16 + h;
            }
            // Surrogate halves arrive as two escapes and pair up in UTF-16.
            out += QChar(char16_t(code));
            // Stops on the last digit; the step shared by all escapes moves past it.
            Pos += 4;
            break;
        }
        default:
            return Fail("unknown escape");
        }
        ++Pos;
        TokenStart = Pos;
    }
}

QByteArray TvlmJsonWriter::Quote(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c > 0x7e) {
                char buffer[8];
                qsnprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
                out += buffer;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

// Must run before a value is written, and before a new container pushes its own flag, so that the
// comma belongs to the parent. The last flag in Open says whether the innermost container already
// has a member. An empty key writes no name, which suits array elements and the outermost value.
void TvlmJsonWriter::Separate(const QString &key)
{
    if (!Open.isEmpty()) {
        if (Open.last())
            Body += ',';
        Open.last() = true;
    }
    if (!key.isEmpty()) {
        Body += Quote(key);
        Body += ": ";
    }
}

TvlmJsonWriter &TvlmJsonWriter::BeginObject(const QString &key)
{
    Separate(key);
    Body += '{';
    Open.append(false);
    return *this;
}

// Open does not record the kind of container, so the caller has to match each Begin with its own
// End.
TvlmJsonWriter &TvlmJsonWriter::EndObject()
{
    if (!Open.isEmpty())
        Open.removeLast();
    Body += '}';
    return *this;
}

TvlmJsonWriter &TvlmJsonWriter::BeginArray(const QString &key)
{
    Separate(key);
    Body += '[';
    Open.append(false);
    return *this;
}

TvlmJsonWriter &TvlmJsonWriter::EndArray()
{
    if (!Open.isEmpty())
        Open.removeLast();
    Body += ']';
    return *this;
}

TvlmJsonWriter &TvlmJsonWriter::Add(const QString &key, const QString &text)
{
    Separate(key);
    Body += Quote(text);
    return *this;
}

TvlmJsonWriter &TvlmJsonWriter::AddRaw(const QString &key, const QByteArray &literal)
{
    Separate(key);
    // Only a number or a literal goes in unquoted; anything else is written
    // as a text so that it cannot change the body's structure.
    bool scalar = false;
    if (!literal.isEmpty() && literal.at(0) != '"' && literal.at(0) != '{' && literal.at(0) != '[') {
        TvlmJsonReader check;
        int values = 0;
        check.Characters = [&values](const QString &) { ++values; };
        // Each test catches something different: "1, 2" fails to parse, a lone blank parses with
        // no value, and " [1]" gets past the first-character test and counts one value, but its
        // leading blank gives it away.
        scalar = check.Parse(literal) && values == 1 && literal.trimmed() == literal;
    }
    if (literal.isEmpty())
        Body += "null";
    else if (scalar)
        Body += literal;
    else
        Body += Quote(QString::fromUtf8(literal));
    return *this;
}
