#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// Reads a reply of the results service as a stream of element events in
// document order, without building a document tree:
//   - every array item is an element with an empty name,
//   - every object member is an element named by its key,
//   - a scalar value is delivered as its text between the start and the end
//     of its element: a string in double quotes (escape sequences decoded), a
//     number, true, false or null as written.
// The outermost value itself is no element. Events already delivered stay
// delivered when the text turns out to be malformed further on.
class TvlmJsonReader
{
  public:
    std::function<void(const QString &name)> StartElement;
    std::function<void(const QString &text)> Characters;
    std::function<void(const QString &name)> EndElement;
    // When set and raised (from another thread), reading stops as if the
    // body broke off: an abandoned reply is not read to its end.
    const std::atomic_bool *Stop = nullptr;

    // Hands over the next piece of a body that arrives in pieces; false
    // when the body has ended.
    using TSource = std::function<bool(QByteArray &piece)>;

    // False when the body is not JSON; an empty body holds no elements.
    bool Parse(const QByteArray &body);
    // The same for a body read piece by piece as it arrives: only the piece
    // being read (and a value that runs across its end) is held.
    bool ParseStream(TSource source);
    // Where parsing stopped and why, for the log.
    QString ErrorDetail() const { return Error; }

  private:
    bool ParseAll();
    // True when at least n bytes are left, taking further pieces if needed.
    bool Have(qsizetype n = 1) { return End - Pos >= n || Refill(n); }
    bool Refill(qsizetype n);
    bool ParseValue(int depth);
    bool ParseString(QString &out);
    bool ParseLiteral(const char *word);
    bool ParseNumber();
    void SkipBlanks();
    bool Fail(const char *why);

    // The bytes being read: the whole body, or the current piece with the
    // unread rest of the one before.
    QByteArray Buffer;
    const char *Pos = nullptr;
    const char *End = nullptr;
    // The start of the text or number being read, kept across pieces.
    const char *TokenStart = nullptr;
    // Bytes of the body before Buffer, for the error's position.
    qint64 Dropped = 0;
    TSource Source;
    QString Error;
};

// Builds a request body: members in the order they are added, every text
// escaped. Characters outside ASCII are written as \u escapes, so the bytes
// read the same to a peer that takes them as ANSI or as UTF-8.
class TvlmJsonWriter
{
  public:
    TvlmJsonWriter &BeginObject(const QString &key = QString());
    TvlmJsonWriter &EndObject();
    TvlmJsonWriter &BeginArray(const QString &key = QString());
    TvlmJsonWriter &EndArray();
    // A text member (or array item when the key is empty inside an array).
    TvlmJsonWriter &Add(const QString &key, const QString &text);
    // A number or literal written as it is (digits, true, false, null).
    TvlmJsonWriter &AddRaw(const QString &key, const QByteArray &literal);

    QByteArray Data() const { return Body; }

    // The text as a JSON string literal with its double quotes.
    static QByteArray Quote(const QString &text);

  private:
    void Separate(const QString &key);

    QByteArray Body;
    // One entry per open object or array: whether it holds a member yet.
    QList<bool> Open;
};
